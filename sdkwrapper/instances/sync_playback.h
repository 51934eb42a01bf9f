#pragma once
// Plays several playbacks in step: a player of the group kind holds the
// members' players, and its clock paces them all. Members are remote and
// local playbacks started with "sync play" (their players made, not
// started); the group starts a remote member's stream (start_net) and its
// own player, which starts the members'. Belongs to no device.
//
// Ownership: a member belongs to the group from the moment it is appended
// to the member list (marked with base_instance::set_owning_group). From
// then on the group stops it, takes it out of its device's set and deletes
// it when the group is stopped or deleted; the caller must not free it
// (vl_stop_playback only deactivates an owned remote member and refuses an
// owned local one). A start that fails takes no member: the list is looked
// at whole before any is taken (a member given twice is refused there),
// and those taken before the player or a stream refused go back to the
// caller as they came.
//
// The member list keeps the order of joining; the member set holds those
// that belong to the player's group now. Removing a member takes it out of
// the set only (its stream runs on, the group deletes it at the end);
// removing the last but one tears the group down and keeps every member in
// the list, stopped, until the group's stop deletes them.
//
// Refused as members, at the start and when added: a playback started
// without "sync play" (it runs its own stream and player already: the
// group would start a second stream over it) and one that a group owns
// already (this one or another: it would be deleted twice).
//
// Threads: the operations run on the caller's thread and drive the
// members' operations there; the group takes no lock of its own. The
// group player's play messages reach the caller's status callback as
// {"channel": 4294967295, "status": "..."} (styled) on the player's
// thread, without a lock while the group is active.
#include "core/base_instance.h"
#include "core/instance_records.h"
#include "vlplay.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The text of a play message of the group's player: "file play end" (11,
// every member played to its end), "create decoder failed" (21), "file
// create failed" (31), "file write failed" (32), else "unknown error".
const char* sync_play_message_text(int code);
// The report of one play message: {"channel": 4294967295, "status": text},
// styled.
std::string sync_play_report(int code);

class sync_playback : public base_instance
{
public:
    sync_playback();
    // Tears the group down and deletes every member it owns.
    ~sync_playback() override;

    // Takes the members of the record in order and starts the group: 0, or
    // vl_fail (logged "result:fail") for no record, no member or a count
    // of 0 or less, no group player, a null member, one without a player,
    // one that is no "sync play" playback or that a group owns already, one
    // given twice, one the player does not take, or a remote member whose
    // stream does not start. On vl_fail every member of the record is the
    // caller's, as it was given.
    int start(const vl_sync_playback_param* param);
    // The teardown: every member stopped, taken out of its device's set and
    // deleted. 0.
    int stop() override;
    // Every member seeks, in list order, whatever each answers: 0, or
    // vl_fail without a group player.
    int seek_by_time(const char* time) override;
    int seek_by_time_v1(const char* json) override;
    // {"operation type"}: normal, pause, single frame, two to sixteen times
    // slower or faster, for the group's clock (the members' own modes and
    // streams stay): 0, vl_fail (no group player, another text, reverse),
    // vl_parse_json_error.
    int set_play_mode(const char* json) override;
    // A remote playback joins (its stream started); without a group player
    // the group starts anew with it alone, reporting nothing more to the
    // caller. vl_fail for null, a member of no device, or a refused one.
    int sync_playback_add_session(base_instance* member) override;
    // vl_fail for null, a member of no device, or one not in the list.
    int sync_playback_del_session(base_instance* member) override;

    int player() const { return m_play.load(); }
    const std::vector<base_instance*>& members() const { return m_members; }
    std::size_t joined() const { return m_joined.size(); }

private:
    static void VLPLAY_CALL on_play_message(int32_t code, void* context);

    // Stops every member's stream, the group player and the members; with
    // keep_members the members stay in the list, else they are deleted.
    int teardown(bool keep_members);
    int fail_start();
    // Whether the group may take the member (it is one of the refusals
    // above otherwise).
    bool acceptable(base_instance* member) const;
    // Every entry of the record acceptable, none twice.
    bool acceptable_list(const vl_sync_playback_param& param) const;
    // Undoes the taking of `taken` (in reverse): out of the player's group
    // and the lists, no group's, a remote member's stream stopped.
    void give_back(int play, const std::vector<base_instance*>& taken);
    void append(base_instance* member);
    bool listed(const base_instance* member) const;

    std::atomic<int> m_play { 0 };
    std::vector<base_instance*> m_members; // the order of joining; owned
    std::set<base_instance*> m_joined; // in the player's group now
    // Set by start before the player's handler is registered; changed only
    // while no group player exists.
    vl_json_callback m_status_callback = nullptr;
    void* m_user = nullptr;
};
