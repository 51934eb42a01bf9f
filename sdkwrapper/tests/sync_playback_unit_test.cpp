// Synchronised playback groups over remote playbacks of fake devices (the
// fake network SDK's record-play calls) and local playbacks of recordings
// written by the player stand-in's writer, with the stand-in's test
// control: who owns a member and who frees it (the group, its device's
// stop and logout, vl_stop_playback), the start's failures, members added
// and removed, seeks and play modes fanned out, and the group's reports.
#include "connection_fixture.h"
#include "core/device.h"
#include "frame.h"
#include "instances/remote_playback.h"
#include "instances/sync_playback.h"
#include "player_calls.h"
#include "recordings.h"
#include "test_dir.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace connection_test;
using vlplay_calls::gone;

// 2024-05-01 12:00:00 UTC.
constexpr uint64_t kSyncNoonUs = 1714564800ull * 1000000ull;

// Collects every status JSON string a callback delivers, in arrival order. The fixture keeps two
// of these, one for the group's reports and one for its members' reports, so a test can tell which
// side spoke. The mutex is there because the callback and the test body can touch the vector at
// the same time.
struct SyncReports {
    std::mutex lock;
    std::vector<std::string> statuses;

    // Returns a copy taken under the lock, so callers can scan it while the callback keeps
    // appending.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return statuses;
    }
    // Polls through wait_for until one stored string equals json exactly. A report that differs
    // only in whitespace never matches, which is why expected texts are built with styled_report.
    bool wait(const std::string& json)
    {
        return wait_for([&] {
            const std::vector<std::string> now = seen();
            return std::find(now.begin(), now.end(), json) != now.end();
        });
    }
    // Has the callback signature used for status_callback; user must be the SyncReports passed as
    // the param's user, and each json text is stored as an owned std::string.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* r = static_cast<SyncReports*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->statuses.emplace_back(json);
    }
};

// A recording of `frames` frames from noon on, a key frame every ten.
void write_sync_recording(const std::string& path, uint32_t frames)
{
    // The gop of 10 gives a key frame every ten frames, so the 30-frame recording made in SetUp
    // has key frames at frames 0, 10 and 20.
    vlmedia::stream_params s;
    s.width = 320;
    s.height = 180;
    s.gop = 10;
    s.start_us = kSyncNoonUs;
    vlplay_tests::write_recording(path, s, 0, frames);
}

// Builds the exact text the group reports: tab indent, " : " separators, and the channel
// 4294967295, the largest 32-bit unsigned value. For example, text "file play end" yields
// {\n\t"channel" : 4294967295,\n\t"status" : "file play end"\n}. The channel key starts at index
// 3, after "{\n\t", which the report test checks.
std::string styled_report(const std::string& text)
{
    return "{\n\t\"channel\" : 4294967295,\n\t\"status\" : \"" + text + "\"\n}";
}

bool playing(int play)
{
    // Zero-initialised, so a failed query still reads as not playing.
    VLPLAY_TEST_PLAYER p {};
    // True only when the test player's query succeeds (returns 0) and reports the player as
    // playing. An unknown or destroyed handle therefore counts as not playing.
    return VLPlayTestGetPlayer(play, &p) == 0 && p.playing;
}

// Returns the index of the first line that starts with prefix, or lines.size() when none does.
// Callers use EXPECT_LT(index, size) as a presence check and compare two indices to check call
// order.
size_t index_of(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    return lines.size();
}

class SyncPlaybackTest : public PlayerTest
{
protected:
    SyncPlaybackTest()
        : PlayerTest(true)
    {
    }
    // Each test begins with a device logged in on the fake SDK and a fresh 30-frame recording in
    // the test directory. The ASSERT ends the test at once if login fails.
    void SetUp() override
    {
        PlayerTest::SetUp();
        dev = std::make_unique<device>(fake::kCalls);
        ASSERT_EQ(dev->login(param(R"({"ip or id": "nvr-1", "port": 9000})")), vl_success);
        file = dir.file("a.vlr");
        write_sync_recording(file, 30);
    }
    void TearDown() override
    {
        // The device is destroyed before the base fixture tears down, so its teardown still runs
        // under the fixture. After a test has already reset dev, this is a no-op.
        dev.reset();
        PlayerTest::TearDown();
    }

    // Starts a remote playback of channel 1 over a one-hour window on device d, reporting to
    // member_reports. With sync true the request carries "sync play", so no stream starts until a
    // group takes the playback. With sync false the stream starts at once.
    remote_playback* remote(device& d, bool sync = true)
    {
        vl_remote_playback_param p {};
        p.dev = &d;
        p.json = sync
            ? R"({"channel": 1, "sync play": true,
            "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 13:00:00"})"
            : R"({"channel": 1, "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 13:00:00"})";
        p.status_callback = &SyncReports::on_status;
        p.user = &member_reports;
        // If the start fails, r is null and its baseline is still recorded under the null key.
        auto* r = static_cast<remote_playback*>(vl_start_remote_playback(&p));
        // Its start stops it first (a line); an earlier instance may have
        // had its address.
        started_stops[r] = stop_lines(r);
        return r;
    }
    // Starts a local playback of the fixture's recording, reporting to member_reports. The request
    // is kept in a field rather than a temporary, so the pointer in p.json stays valid after the
    // call. Each later call overwrites it.
    base_instance* local(bool sync = true)
    {
        request = "{\"file name\": \"" + file + "\", \"sync play\": " + (sync ? "true" : "false") + "}";
        vl_local_playback_param p {};
        p.json = request.c_str();
        p.status_callback = &SyncReports::on_status;
        p.user = &member_reports;
        return vl_start_local_playback(&p);
    }
    // Starts a group over members in list order, with the group's own reports going to `reports`.
    // The vector is a by-value copy, so its data() pointer is valid for the duration of the call.
    sync_playback* group(std::vector<base_instance*> members)
    {
        vl_sync_playback_param r {};
        r.members = members.data();
        r.count = int(members.size());
        r.status_callback = &SyncReports::on_status;
        r.user = &reports;
        return static_cast<sync_playback*>(vl_start_sync_playback(&r));
    }
    // The stop lines of a remote playback since it was started: it writes
    // one at each stop, and once more when deleted.
    static int stop_lines(const void* instance)
    {
        // The trailing comma in the tag keeps one address from matching a longer address that
        // begins with the same digits.
        char tag[64];
        std::snprintf(tag, sizeof tag, "this:%p,", instance);
        int n = 0;
        // Counts the log lines that carry both this instance's tag and the remote_playback stop
        // call; lines about other instances or other calls add 0.
        for (const std::string& line : log_lines())
            n += line.find(tag) != std::string::npos
                && line.find("call <remote_playback stop>") != std::string::npos;
        return n;
    }
    // Subtracts the baseline taken at start, because a freed instance's address can come back for
    // a new one. For an address that remote() never recorded, operator[] inserts 0, so the raw
    // count is returned.
    int stops(const void* instance) { return stop_lines(instance) - started_stops[instance]; }
    // Counts the fake SDK's play records beginning with "start " (6 characters), covering every
    // stream start it recorded.
    size_t stream_starts()
    {
        size_t n = 0;
        for (const std::string& c : sdk.plays())
            n += c.compare(0, 6, "start ") == 0;
        return n;
    }
    // Counts play records that equal call exactly, e.g. "stop " followed by a stream handle from
    // stream_of.
    int count_play_calls(const std::string& call)
    {
        int n = 0;
        for (const std::string& c : sdk.plays())
            n += c == call;
        return n;
    }
    // Gives the stream handle as decimal text, to build "stop N" records; it must be read while
    // the instance still exists.
    static std::string stream_of(const remote_playback* r) { return std::to_string(r->stream_handle()); }

    std::unique_ptr<device> dev;
    TestDir dir;
    std::string file;
    std::string request;
    SyncReports reports;
    SyncReports member_reports;
    // Per-instance stop-line counts at start, keyed by address and read by stops().
    std::map<const void*, int> started_stops;
};

} // namespace

TEST(SyncPlaybackReports, PlayMessagesAreStyledForEveryChannel)
{
    // Each row pairs a play message code with the status text the group reports for it; codes with
    // no text of their own fall back to "unknown error".
    const struct {
        int code;
        const char* text;
    } rows[] = {
        { 11, "file play end" },
        { 21, "create decoder failed" },
        { 31, "file create failed" },
        { 32, "file write failed" },
        { 0, "unknown error" },
        { 40, "unknown error" },
        { 43, "unknown error" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(sync_play_report(row.code), styled_report(row.text)) << row.code;
}

TEST_F(SyncPlaybackTest, AStartWithoutMembersFailsAndLeavesNoPlayer)
{
    // A one-entry array holding null: with count 1 it gives the "null member" row, while with
    // count 0 or -1 the array is valid but the count is not.
    base_instance* one[1] = { nullptr };
    struct Row {
        const char* what;
        base_instance** members;
        int count;
    };
    for (const Row& row : { Row { "count 0", one, 0 }, Row { "a negative count", one, -1 },
             Row { "no array", nullptr, 1 }, Row { "a null member", one, 1 } }) {
        vl_sync_playback_param r {};
        r.members = row.members;
        r.count = row.count;
        // None of the four rows may yield a group.
        EXPECT_EQ(vl_start_sync_playback(&r), nullptr) << row.what;
    }
    // A missing param is the fifth failing start.
    EXPECT_EQ(vl_start_sync_playback(nullptr), nullptr);
    EXPECT_TRUE(logged("[:] call <sync_playback start> result:fail"));
    const std::vector<std::string> calls = vlplay_calls::take();
    int made = 0;
    int destroyed = 0;
    for (const std::string& c : calls) {
        // Each of the five failing starts created a group player (26 characters is the length of
        // the whole prefix) and destroyed it again (25 characters), so the made and destroyed
        // counts must match.
        made += c.compare(0, 26, "VLPlayCreatePlayInstance 4") == 0;
        destroyed += c.compare(0, 25, "VLPlayDestroyPlayInstance") == 0;
    }
    EXPECT_EQ(made, 5);
    EXPECT_EQ(destroyed, 5) << "each group's player goes with it";
}

TEST_F(SyncPlaybackTest, TheGroupStartsItsMembersAndOwnsThemUntilItsStop)
{
    remote_playback* r1 = remote(*dev);
    base_instance* l = local();
    remote_playback* r2 = remote(*dev);
    ASSERT_TRUE(r1 && l && r2);
    // Members started with sync play have no stream until a group takes them.
    EXPECT_EQ(stream_starts(), 0u) << "sync play: no stream before the group";
    sync_playback* g = group({ r1, l, r2 });
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(logged("[:] call <sync_playback start> result:success"));
    // Two starts, one each for r1 and r2; the local member has no stream.
    EXPECT_EQ(stream_starts(), 2u) << "each remote member's stream started";
    for (base_instance* m : { static_cast<base_instance*>(r1), l, static_cast<base_instance*>(r2) }) {
        EXPECT_EQ(m->owning_group(), g);
        // A member's player may start a little after the group's start returns, hence the wait.
        EXPECT_TRUE(wait_for([&] { return playing(m->play_handle()); })) << "the group's start starts them";
    }
    EXPECT_TRUE(playing(g->player()));
    EXPECT_EQ(vl_get_play_handle(g), g->player());
    EXPECT_EQ(g->members(), (std::vector<base_instance*> { r1, l, r2 }));
    EXPECT_EQ(g->joined(), 3u);
    // Ownership by the group does not yet take the member out of its device's set.
    EXPECT_TRUE(dev->holds_instance(r1)) << "in its device's set while the group runs";

    // The caller's stops: an owned remote member is only deactivated, an
    // owned local one refused.
    const int r1_play = r1->player();
    // Owned remote member: the stop succeeds but only deactivates it and takes it off the device.
    // No stop line is written, and its player survives.
    EXPECT_EQ(vl_stop_playback(r1), vl_success);
    EXPECT_FALSE(r1->active());
    EXPECT_FALSE(dev->holds_instance(r1));
    EXPECT_EQ(stops(r1), 0) << "not stopped: the group owns it";
    EXPECT_FALSE(gone(r1_play));
    // An owned local member is refused outright and keeps playing.
    EXPECT_EQ(vl_stop_playback(l), vl_invalid_instance);
    EXPECT_TRUE(playing(l->play_handle()));

    // The handles are captured before the group's stop frees the members they belong to.
    const std::string s1 = stream_of(r1);
    const std::string s2 = stream_of(r2);
    const int l_play = l->play_handle();
    const int g_play = g->player();
    EXPECT_EQ(vl_stop_playback(g), vl_success);
    // The group's stop ends each remote stream exactly once, including r1's, which was already
    // deactivated.
    EXPECT_EQ(count_play_calls("stop " + s1), 1);
    EXPECT_EQ(count_play_calls("stop " + s2), 1);
    for (int play : { r1_play, l_play, g_play })
        EXPECT_TRUE(gone(play)) << play;
    EXPECT_EQ(dev->instance_count(), 0u);
    // r2 wrote one stop line at the group's stop and one more at its deletion.
    EXPECT_EQ(stops(r2), 2) << "stopped, then deleted";
    EXPECT_TRUE(logged("[:] call <sync_playback stop> result:success"));
}

TEST_F(SyncPlaybackTest, AListWithARefusedEntryTakesNothingAndTheCallersStopsWork)
{
    // The entries the group refuses; each list begins with good members
    // that must come through untouched.
    enum class bad {
        repeat_first,
        repeat_last,
        null_entry,
        other_group,
        group_itself,
        preview,
        no_player,
        no_sync_play
    };
    struct Row {
        const char* what;
        bad entry;
    };
    for (const Row& row : { Row { "the first member again", bad::repeat_first },
             Row { "the last good member again", bad::repeat_last }, Row { "a null entry", bad::null_entry },
             Row { "a member of another group", bad::other_group },
             Row { "a group, no playback", bad::group_itself }, Row { "a preview", bad::preview },
             Row { "a playback whose player closed", bad::no_player },
             Row { "a playback without sync play", bad::no_sync_play } }) {
        SCOPED_TRACE(row.what);
        remote_playback* r1 = remote(*dev);
        base_instance* l1 = local();
        ASSERT_TRUE(r1 && l1);
        // Every row's list starts with one good remote and one good local member; the bad entry is
        // appended last, after both.
        std::vector<base_instance*> list = { r1, l1 };
        // What the caller holds beside the list's good members, to free
        // in its own way afterwards.
        sync_playback* other = nullptr;
        remote_playback* owned = nullptr;
        base_instance* held = nullptr;
        switch (row.entry) {
        case bad::repeat_first:
            list.push_back(r1);
            break;
        case bad::repeat_last:
            list.push_back(l1);
            break;
        case bad::null_entry:
            list.push_back(nullptr);
            break;
        case bad::other_group:
            // owned is a member of another running group, so this group may not take it.
            owned = remote(*dev);
            ASSERT_NE(owned, nullptr);
            other = group({ owned });
            ASSERT_NE(other, nullptr);
            list.push_back(owned);
            break;
        case bad::group_itself:
            owned = remote(*dev);
            ASSERT_NE(owned, nullptr);
            other = group({ owned });
            ASSERT_NE(other, nullptr);
            list.push_back(other);
            break;
        // A live preview with a nonzero play handle, so its refusal comes from its kind and not
        // from a missing player.
        case bad::preview: {
            vl_preview_param p {};
            p.dev = dev.get();
            p.json = R"({"channel": 1, "stream type": "main stream"})";
            held = vl_start_preview(&p);
            ASSERT_NE(held, nullptr);
            ASSERT_NE(held->play_handle(), 0);
            list.push_back(held);
            break;
        }
        case bad::no_player: {
            remote_playback* r = remote(*dev);
            ASSERT_NE(r, nullptr);
            // The player is started by hand first; the injected message then ends it, and the wait
            // confirms that gone() sees the handle destroyed. The playback object lives on without
            // a player.
            ASSERT_EQ(VLPlayStartPlay(r->player()), 0);
            const int play = r->player();
            ASSERT_EQ(VLPlayTestInjectMessage(play, 33), 0);
            ASSERT_TRUE(wait_for([&] { return gone(play); }));
            held = r;
            list.push_back(held);
            break;
        }
        case bad::no_sync_play:
            // Started without sync play, so its stream is already running when the list is
            // offered.
            held = remote(*dev, false);
            ASSERT_NE(held, nullptr);
            list.push_back(held);
            break;
        }
        // Baselines are taken, and the call log is drained, so that only what the failing start
        // did is seen afterwards.
        const size_t starts = stream_starts();
        const size_t member_reports_before = member_reports.seen().size();
        vlplay_calls::take();
        EXPECT_EQ(group(list), nullptr);
        EXPECT_TRUE(logged("[:] call <sync_playback start> result:fail"));
        EXPECT_EQ(stream_starts(), starts) << "no member's stream started";
        for (const std::string& c : vlplay_calls::take())
            EXPECT_NE(c.rfind("VLPlayAddSyncPlayInstance", 0), 0u) << c << ": nothing taken";
        EXPECT_TRUE(reports.seen().empty()) << "no report";
        EXPECT_EQ(member_reports.seen().size(), member_reports_before) << "no member's report";
        // The good members come back exactly as they were: no owner, still active, and still
        // marked for sync play.
        for (base_instance* m : { static_cast<base_instance*>(r1), l1 }) {
            EXPECT_EQ(m->owning_group(), nullptr);
            EXPECT_TRUE(m->active());
            EXPECT_TRUE(m->is_sync_play()) << "still ready to join a group";
        }
        EXPECT_TRUE(dev->holds_instance(r1));

        // Every stop of the caller's works, each once.
        const int l1_play = l1->play_handle();
        EXPECT_EQ(vl_stop_playback(r1), vl_success);
        // Stopped and deleted by this stop, so the refused start left r1 untouched.
        EXPECT_EQ(stops(r1), 2) << "stopped and deleted by its stop, not before";
        EXPECT_EQ(vl_stop_playback(l1), vl_success);
        EXPECT_TRUE(gone(l1_play));
        // A preview is freed through its own stop call rather than vl_stop_playback.
        if (row.entry == bad::preview) {
            EXPECT_EQ(vl_stop_preview(held), vl_success);
        } else if (held) {
            EXPECT_EQ(vl_stop_playback(held), vl_success);
        }
        if (other) {
            // Freeing the other group frees owned with it, so owned needs no stop of its own.
            EXPECT_EQ(owned->owning_group(), other) << "the other group keeps its member";
            EXPECT_EQ(vl_stop_playback(other), vl_success);
        }
        // Nothing is left on the device, so the next row starts clean.
        EXPECT_EQ(dev->instance_count(), 0u);
    }
}

TEST_F(SyncPlaybackTest, AStartThePlayerOrAStreamRefusesGivesTheMembersTakenBackAsTheyCame)
{
    enum class refusal { player, stream };
    for (refusal by : { refusal::player, refusal::stream }) {
        SCOPED_TRACE(by == refusal::player ? "the player refuses the third" : "the third's stream fails");
        remote_playback* r1 = remote(*dev);
        base_instance* l1 = local();
        ASSERT_TRUE(r1 && l1);
        base_instance* third = nullptr;
        int other_player = 0;
        if (by == refusal::player) {
            // A player of another group: the group player does not take it.
            third = local();
            ASSERT_NE(third, nullptr);
            // third's player is placed in a separate group player, so the new group's player
            // cannot add it and the start fails at the third member.
            other_player = VLPlayCreatePlayInstance(VLPLAY_KIND_GROUP);
            ASSERT_EQ(VLPlayAddSyncPlayInstance(other_player, third->play_handle()), 0);
        } else {
            third = remote(*dev);
            ASSERT_NE(third, nullptr);
        }
        const size_t starts = stream_starts();
        if (by == refusal::stream) {
            // The first remote member's stream starts, the third's does not.
            sdk.on_play_start = [this, starts] { sdk.refuse_play = stream_starts() > starts; };
        }
        EXPECT_EQ(group({ r1, l1, third }), nullptr);
        // The hooks are cleared before the group built further down, which must succeed.
        sdk.on_play_start = nullptr;
        sdk.refuse_play = false;
        EXPECT_TRUE(logged("[:] call <sync_playback start> result:fail"));
        // Player row: only r1's stream was started (+1). Stream row: the refused start of third is
        // recorded too (+2).
        EXPECT_EQ(stream_starts(), starts + (by == refusal::player ? 1u : 2u));
        // r1's stream was started and is stopped again; nothing else of
        // the members changed.
        EXPECT_EQ(r1->stream_handle(), 0);
        for (base_instance* m : { static_cast<base_instance*>(r1), l1, third }) {
            EXPECT_EQ(m->owning_group(), nullptr);
            EXPECT_TRUE(m->active());
            EXPECT_NE(m->play_handle(), 0);
        }
        // The rollback stopped r1's stream but did not stop the playback itself.
        EXPECT_EQ(stops(r1), 0);
        EXPECT_TRUE(dev->holds_instance(r1));

        // As they came: the first two make a group of their own.
        sync_playback* g = group({ r1, l1 });
        ASSERT_NE(g, nullptr);
        EXPECT_NE(r1->stream_handle(), 0);
        EXPECT_EQ(vl_stop_playback(g), vl_success);
        EXPECT_EQ(stops(r1), 2);
        const int third_play = third->play_handle();
        EXPECT_EQ(vl_stop_playback(third), vl_success);
        EXPECT_TRUE(gone(third_play));
        // The extra group player is destroyed only after third's stop has freed its member.
        if (other_player)
            VLPlayDestroyPlayInstance(other_player);
        EXPECT_EQ(dev->instance_count(), 0u);
    }
}

TEST_F(SyncPlaybackTest, AStopOfAMemberFreedAlreadyGivesTheInvalidHandleCode)
{
    // Freed with the group that took them: the caller's stops of the
    // members, and of the group, find nothing to free.
    remote_playback* r1 = remote(*dev);
    base_instance* l1 = local();
    ASSERT_TRUE(r1 && l1);
    sync_playback* g = group({ r1, l1 });
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(vl_stop_playback(g), vl_success);
    EXPECT_EQ(stops(r1), 2);
    for (base_instance* freed : { static_cast<base_instance*>(r1), l1, static_cast<base_instance*>(g) })
        EXPECT_EQ(vl_stop_playback(freed), vl_invalid_handle);
    EXPECT_EQ(stops(r1), 2) << "not stopped again";
    // Nor does a group take them.
    const size_t starts = stream_starts();
    // Freed entries are refused without starting any stream.
    EXPECT_EQ(group({ r1, l1 }), nullptr);
    EXPECT_EQ(stream_starts(), starts);

    // A list with a repeat leaves the member the caller's: its own stop
    // frees it once, a second stop gets the code.
    remote_playback* r2 = remote(*dev);
    ASSERT_NE(r2, nullptr);
    // The repeat rejects the whole list, so r2 stays the caller's to free.
    EXPECT_EQ(group({ r2, r2 }), nullptr);
    EXPECT_EQ(vl_stop_playback(r2), vl_success);
    EXPECT_EQ(vl_stop_playback(r2), vl_invalid_handle);
    EXPECT_EQ(stops(r2), 2) << "stopped and deleted once";
    EXPECT_EQ(dev->instance_count(), 0u);
}

TEST_F(SyncPlaybackTest, MembersOfNoSyncPlayOrOfAGroupAlreadyAreRefused)
{
    // A playback that streams by itself: its stream is not started again.
    remote_playback* own = remote(*dev, false);
    ASSERT_NE(own, nullptr);
    // own's stream was started by its own start; the group's refusal does not start it a second
    // time, so the count stays 1.
    EXPECT_EQ(group({ own }), nullptr);
    EXPECT_EQ(stream_starts(), 1u);
    EXPECT_TRUE(own->active());
    EXPECT_TRUE(dev->holds_instance(own)) << "still the caller's";
    base_instance* plain_local = local(false);
    ASSERT_NE(plain_local, nullptr);
    // A local playback without sync play is refused too, and remains stoppable by its caller.
    EXPECT_EQ(group({ plain_local }), nullptr);
    EXPECT_EQ(vl_stop_playback(plain_local), vl_success);

    // One member twice would be deleted twice: refused, still the caller's.
    remote_playback* r1 = remote(*dev);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(group({ r1, r1 }), nullptr);
    EXPECT_EQ(stops(r1), 0);
    EXPECT_EQ(vl_stop_playback(r1), vl_success);
    EXPECT_EQ(stops(r1), 2);

    // A member of another group, at the start and when added.
    remote_playback* r2 = remote(*dev);
    remote_playback* r3 = remote(*dev);
    ASSERT_TRUE(r2 && r3);
    sync_playback* g = group({ r2 });
    ASSERT_NE(g, nullptr);
    // A second group cannot take r2; it stays with g and keeps playing.
    EXPECT_EQ(group({ r2 }), nullptr);
    EXPECT_EQ(r2->owning_group(), g);
    EXPECT_TRUE(r2->active());
    base_instance* l = local();
    ASSERT_NE(l, nullptr);
    struct Add {
        const char* what;
        base_instance* member;
    };
    // Each refused add leaves the group's list at r2 alone. A local playback can join only at the
    // start.
    for (const Add& add : { Add { "a member already", r2 }, Add { "no sync play", own },
             Add { "no device: a local playback joins only at the start", l }, Add { "no member", nullptr },
             Add { "the group itself", g } })
        EXPECT_EQ(vl_sync_playback_add_session(g, add.member), vl_fail) << add.what;
    EXPECT_EQ(g->members(), std::vector<base_instance*> { r2 });
    // The two starts are own's and r2's; no refused add started one.
    EXPECT_EQ(stream_starts(), 2u) << "no stream started for a refused member (own, r2)";

    // A remote "sync play" playback joins the running group with its stream.
    EXPECT_EQ(vl_sync_playback_add_session(g, r3), vl_success);
    EXPECT_EQ(r3->owning_group(), g);
    EXPECT_NE(r3->stream_handle(), 0);
    EXPECT_EQ(g->joined(), 2u);
    EXPECT_TRUE(wait_for([&] { return playing(r3->player()); })) << "a running group starts it";

    EXPECT_EQ(vl_stop_playback(g), vl_success);
    EXPECT_EQ(vl_stop_playback(l), vl_success);
    EXPECT_EQ(vl_stop_playback(own), vl_success);
    EXPECT_EQ(dev->instance_count(), 0u);
}

TEST_F(SyncPlaybackTest, RemovingMembersLeavesTheListToTheFinalStop)
{
    remote_playback* r1 = remote(*dev);
    remote_playback* r2 = remote(*dev);
    remote_playback* r3 = remote(*dev);
    remote_playback* foreign = remote(*dev);
    base_instance* l = local();
    ASSERT_TRUE(r1 && r2 && r3 && foreign && l);
    sync_playback* g = group({ r1, l, r2, r3 });
    ASSERT_NE(g, nullptr);

    // Not members: the group plays on.
    EXPECT_EQ(vl_sync_playback_del_session(g, foreign), vl_fail);
    // A local member can never be removed, because removal goes through a device.
    EXPECT_EQ(vl_sync_playback_del_session(g, l), vl_fail) << "a local member has no device";
    EXPECT_EQ(vl_sync_playback_del_session(g, nullptr), vl_fail);
    EXPECT_TRUE(g->active());
    EXPECT_EQ(g->joined(), 4u);

    // Out of step: its stream runs on, the group keeps it.
    const std::string s3 = stream_of(r3);
    // Removal drops joined from 4 to 3, but r3 stays in members() and its stream keeps running.
    EXPECT_EQ(vl_sync_playback_del_session(g, r3), vl_success);
    EXPECT_EQ(g->joined(), 3u);
    EXPECT_EQ(g->members().size(), 4u);
    EXPECT_EQ(count_play_calls("stop " + s3), 0);
    EXPECT_EQ(vl_sync_playback_del_session(g, l), vl_fail);
    EXPECT_EQ(vl_sync_playback_del_session(g, r2), vl_success);
    EXPECT_EQ(g->joined(), 2u);
    EXPECT_TRUE(g->active());

    // From a group of two: the group comes to rest, every member stays in
    // the list, stopped and out of its device's set.
    const int r1_play = r1->player();
    // joined was 2 (r1 and l); removing r1 leaves only the local member, and the group stops. Its
    // player is destroyed and every remote member is stopped once, r3's stream included.
    EXPECT_EQ(vl_sync_playback_del_session(g, r1), vl_success);
    EXPECT_FALSE(g->active());
    EXPECT_EQ(g->player(), 0);
    EXPECT_EQ(g->members().size(), 4u);
    EXPECT_TRUE(gone(r1_play));
    EXPECT_EQ(count_play_calls("stop " + s3), 1);
    for (remote_playback* r : { r1, r2, r3 }) {
        EXPECT_EQ(stops(r), 1) << "stopped, not deleted";
        EXPECT_FALSE(dev->holds_instance(r));
    }
    // With no group player, seeks and play modes fail.
    EXPECT_EQ(vl_seek_by_time(g, "2024-05-01 12:00:05"), vl_fail) << "no player";
    EXPECT_EQ(vl_set_play_mode(g, R"({"operation type": "normal"})"), vl_fail);
    // r1 is no longer in its device's set, so its caller's stop succeeds without writing a stop
    // line.
    EXPECT_EQ(vl_stop_playback(r1), vl_success) << "no longer its device's: nothing happens";
    EXPECT_EQ(stops(r1), 1);

    // A member added now starts the group anew with it alone; the caller
    // hears nothing more.
    EXPECT_EQ(vl_sync_playback_add_session(g, foreign), vl_success);
    EXPECT_TRUE(g->active());
    EXPECT_NE(g->player(), 0);
    EXPECT_EQ(g->members().size(), 5u);
    EXPECT_EQ(g->joined(), 1u);
    // Code 11 is the "file play end" message in the report table; after waiting for the player to
    // go idle, no report has reached the caller.
    ASSERT_EQ(VLPlayTestInjectMessage(g->player(), 11), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(g->player(), 20000), 0);
    EXPECT_TRUE(reports.seen().empty());

    EXPECT_EQ(vl_stop_playback(g), vl_success);
    // r1, r2 and r3 already had one stop line each, so the final stop brings them to 3 (stopped
    // again, then deleted); foreign reaches 2.
    for (remote_playback* r : { r1, r2, r3, foreign })
        EXPECT_EQ(stops(r), r == foreign ? 2 : 3) << "the final stop stops them again and deletes them all";
    EXPECT_EQ(dev->instance_count(), 0u);
}

TEST_F(SyncPlaybackTest, SeeksReachEveryMemberInOrderAndPlayModesPaceTheGroup)
{
    remote_playback* r1 = remote(*dev);
    base_instance* l = local();
    remote_playback* r2 = remote(*dev);
    ASSERT_TRUE(r1 && l && r2);
    sync_playback* g = group({ r1, l, r2 });
    ASSERT_NE(g, nullptr);
    // The first member answers -1: its player closed itself.
    ASSERT_TRUE(wait_for([&] { return playing(r1->player()); }));
    const int r1_play = r1->player();
    ASSERT_EQ(VLPlayTestInjectMessage(r1_play, 33), 0);
    // The handle is cleared before the player is destroyed: the calls
    // counted below must not catch that late destroy.
    ASSERT_TRUE(wait_for([&] { return gone(r1_play); }));
    ASSERT_EQ(r1->player(), 0);
    // Without a player, r1's own seek fails, so the group's seek must pass over it.
    EXPECT_EQ(r1->seek_by_time("2024-05-01 12:00:05"), vl_fail);

    vlplay_calls::take();
    const size_t starts = stream_starts();
    EXPECT_EQ(vl_seek_by_time(g, "2024-05-01 12:00:05"), vl_success);
    const std::vector<std::string> calls = vlplay_calls::take();
    // The local member is sought by setting its played time; the remote member has its frame
    // buffer cleared and its stream restarted.
    const size_t local_seek = index_of(calls, "VLPlaySetCurPlayedTimeEX " + std::to_string(l->play_handle()));
    const size_t remote_clear = index_of(calls, "VLPlayClearFrameBuffer " + std::to_string(r2->player()));
    EXPECT_LT(local_seek, calls.size());
    EXPECT_LT(remote_clear, calls.size());
    // The calls follow the list order r1, l, r2, with r1 skipped because it has no player.
    EXPECT_LT(local_seek, remote_clear) << "in the order of joining";
    ASSERT_EQ(stream_starts(), starts + 1) << "the second remote member's stream restarts";
    // The restarted stream asks the SDK to reposition, and its start second equals the seconds of
    // the seek time, 5.
    EXPECT_EQ(sdk.last_play().request.reposition, 1);
    EXPECT_EQ(sdk.last_play().request.play_from.second, 5);

    // The JSON form of the seek carries its time in "time"; the restart's second follows it, 9.
    EXPECT_EQ(vl_seek_by_time_v1(g, R"({"time": "2024-05-01 12:00:09"})"), vl_success);
    EXPECT_EQ(sdk.last_play().request.play_from.second, 9);
    // Malformed JSON, or a "time" that is not a string, is a parse error and is logged under the
    // group's seek call.
    for (const char* bad : { "{", R"({"time": {}})" })
        EXPECT_EQ(vl_seek_by_time_v1(g, bad), vl_parse_json_error) << bad;
    EXPECT_TRUE(logged("[:] call <sync_remote_playback seek> error:vl_parse_json_error"));

    // Play modes: the group's clock only, forwards only.
    struct Mode {
        const char* request;
        int result;
        // The expected VLPlaySetPlayMode code is taken as given; -1 means the mode must make no
        // player call at all.
        int code; // of the group's VLPlaySetPlayMode, -1 none
    };
    const std::vector<Mode> modes = {
        { R"({"operation type": "2 times faster"})", vl_success, 16 },
        { R"({"operation type": "16 times slower"})", vl_success, 7 },
        { R"({"operation type": "single frame"})", vl_success, 48 },
        { R"({"operation type": "pause"})", vl_success, 3 },
        { R"({"operation type": "normal"})", vl_success, 1 },
        { R"({"operation type": "1 times reverse"})", vl_fail, -1 },
        { R"({"operation type": "16 times reverse"})", vl_fail, -1 },
        { R"({"operation type": "fast"})", vl_fail, -1 },
        { R"({"operation type": [16]})", vl_parse_json_error, -1 },
        { "{", vl_parse_json_error, -1 },
    };
    // The call log is drained before each mode, so that the log read afterwards holds only that
    // mode's calls.
    for (const Mode& m : modes) {
        vlplay_calls::take();
        EXPECT_EQ(vl_set_play_mode(g, m.request), m.result) << m.request;
        std::vector<std::string> expected;
        // A succeeding mode makes exactly one call, on the group's player with a trailing 0, and
        // none on any member. Reverse or unknown modes fail with no call, and bad JSON is a parse
        // error.
        if (m.code >= 0)
            expected.push_back(
                "VLPlaySetPlayMode " + std::to_string(g->player()) + " " + std::to_string(m.code) + " 0");
        EXPECT_EQ(vlplay_calls::take(), expected) << m.request << ": the members' own modes are not touched";
    }

    // Once the group is stopped, seeks and modes fail, but vl_stop_playback still succeeds and
    // frees it.
    EXPECT_EQ(g->stop(), vl_success);
    EXPECT_EQ(vl_seek_by_time(g, "2024-05-01 12:00:05"), vl_fail);
    EXPECT_EQ(vl_seek_by_time_v1(g, R"({"time": "2024-05-01 12:00:05"})"), vl_fail);
    EXPECT_EQ(vl_set_play_mode(g, R"({"operation type": "normal"})"), vl_fail);
    EXPECT_EQ(vl_stop_playback(g), vl_success);
}

TEST_F(SyncPlaybackTest, TheGroupsPlayMessagesReachTheCallerStyled)
{
    base_instance* l = local();
    ASSERT_NE(l, nullptr);
    sync_playback* g = group({ l });
    ASSERT_NE(g, nullptr);
    // Its only member plays its thirty frames to the end: the group says so.
    ASSERT_EQ(VLPlayTestWaitIdle(l->play_handle(), 20000), 0);
    VLPlayTestAdvanceClock(2000000);
    EXPECT_TRUE(reports.wait(styled_report("file play end")));
    // Code 21 is the "create decoder failed" message in the report table; injected into the
    // group's player, it reaches the group's reports.
    ASSERT_EQ(VLPlayTestInjectMessage(g->player(), 21), 0);
    EXPECT_TRUE(reports.wait(styled_report("create decoder failed")));
    EXPECT_EQ(vl_stop_playback(g), vl_success);
    for (const std::string& s : reports.seen())
        EXPECT_EQ(s.find("\"channel\" : 4294967295"), 3u) << s;
}

TEST_F(SyncPlaybackTest, ALogoutLeavesOwnedMembersToTheGroupWhichOutlivesTheDevice)
{
    auto second = std::make_unique<device>(fake::kCalls);
    ASSERT_EQ(second->login(param(R"({"ip or id": "nvr-2", "port": 9000})")), vl_success);
    remote_playback* r1 = remote(*dev);
    remote_playback* r2 = remote(*second);
    base_instance* l = local();
    ASSERT_TRUE(r1 && r2 && l);
    sync_playback* g = group({ r1, r2, l });
    ASSERT_NE(g, nullptr);
    const std::string s2 = stream_of(r2);
    const int r2_play = r2->player();

    // Logging out the second device ends r2's stream and detaches r2 from that device. r2 is
    // neither stopped nor deleted, and its player stays with the group.
    EXPECT_EQ(vl_device_logout(second.get()), vl_success);
    EXPECT_TRUE(logged("[nvr-2] call <logout_clear_instance> name:remote_playback"));
    EXPECT_EQ(count_play_calls("stop " + s2), 1) << "its stream ends with the session";
    EXPECT_FALSE(r2->active());
    EXPECT_EQ(r2->owner(), nullptr) << "it forgot its device";
    EXPECT_EQ(r2->login_handle(), 0);
    EXPECT_EQ(stops(r2), 0) << "neither stopped nor deleted: the group's";
    EXPECT_FALSE(gone(r2_play));
    EXPECT_EQ(r2->owning_group(), g);
    // With no device and a group owner, the caller's stop is refused.
    EXPECT_EQ(vl_stop_playback(r2), vl_invalid_instance) << "a member of no device that a group owns";

    // Ownership of the device passes from the unique_ptr to vl_destroy_device, which destroys it
    // while the group keeps r2.
    EXPECT_EQ(vl_destroy_device(second.release()), vl_success);
    EXPECT_TRUE(g->active()) << "the group plays on";
    const size_t starts = stream_starts();
    // Only r1 still has a device session, so it alone gets a new stream; r2 has none to restart.
    EXPECT_EQ(vl_seek_by_time(g, "2024-05-01 12:00:05"), vl_success);
    EXPECT_EQ(stream_starts(), starts + 1) << "only the first remote member streams again";
    EXPECT_EQ(vl_set_play_mode(g, R"({"operation type": "4 times faster"})"), vl_success);
    // Removal needs a device, which r2 no longer has.
    EXPECT_EQ(vl_sync_playback_del_session(g, r2), vl_fail) << "no device any more";

    EXPECT_EQ(vl_stop_playback(g), vl_success);
    // The stream already ended at logout is not stopped again, yet r2 is still stopped and deleted
    // (2 lines) and its player destroyed.
    EXPECT_EQ(count_play_calls("stop " + s2), 1) << "not stopped twice";
    EXPECT_EQ(stops(r2), 2);
    EXPECT_TRUE(gone(r2_play));
    EXPECT_EQ(dev->instance_count(), 0u);

    // The group's own device logs out as well, then the group stops.
    remote_playback* r3 = remote(*dev);
    ASSERT_NE(r3, nullptr);
    g = group({ r3 });
    ASSERT_NE(g, nullptr);
    // dev is destroyed while the group runs; r3 loses its owner but stays the group's. TearDown's
    // reset of the now-empty pointer does nothing.
    dev.reset();
    EXPECT_EQ(r3->owner(), nullptr);
    EXPECT_EQ(vl_stop_playback(g), vl_success);
    // The group's stop still stops and deletes r3 once.
    EXPECT_EQ(stops(r3), 2);
}
