#pragma once
// One player of the stand-in: everything a play handle holds, and the
// render thread that plays its frames (vlplay.h, "Players"). The table of
// handles (player_handles.cpp) owns the players through shared pointers; a
// call keeps its own pointer while it works, so a destroy on another thread
// never frees a player under it.
//
// Locks: the table's lock (player_handles.cpp) guards the table, the
// failing calls and the call recorder; each player's `m` guards the player.
// A thread holding a player's lock never takes the table's; no handler of
// the caller's runs under either.
#include "frame.h"
#include "picture.h"
#include "record_file.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlplay
{

struct Player;
struct local_recording; // local_record.cpp
struct talk_state; // dual_talk.cpp
struct conversion; // file_convert.cpp

// A picture a player is to take (file_capture.cpp): of the key frame at
// `offset` of the file at `path`.
struct capture_request {
    std::string path;
    uint64_t offset = 0;
};

// What the clock of a group knows of one member's frames, kept by the
// member itself (under its lock, then the clock's) so that the clock can
// wait for a member without taking its lock.
struct member_feed {
    bool network = true; // its frames come through VLPlayInputNetFrame, not from a file it reads
    bool playing = false;
    bool has_next = false; // a frame waits to be shown
    uint64_t next_ts = 0; // the first of them (at or after a seek's time)
    uint64_t newest_ts = 0; // the latest frame it holds: queued, else shown
    bool waiting = false; // the clock waits for it, since waiting_since
    uint64_t waiting_since = 0;
    bool stalled = false; // waited for past the bound: not waited for until it catches up
};

// The clock of a synchronised group (a player of kind 4): a media time
// that runs at the group's pace from an anchor, and the members it paces.
// The clock starts once every member has a frame to show, from the
// earliest of them, and never runs past the frames a network member has
// received: it stands until they arrive, for at most
// VLPLAY_SYNC_WAIT_MS of the players' clock per member, after which that
// member is not waited for until it has caught up. Its lock is a leaf:
// taken under a player's lock, never the reverse.
struct sync_group {
    std::mutex m;
    std::weak_ptr<Player> owner; // the group's own player
    std::vector<std::weak_ptr<Player>> members;
    std::map<int32_t, member_feed> feeds; // by member handle
    std::vector<int32_t> ended; // members that played their file to its end
    bool running = false; // the group was started and not stopped
    // The group starts its members one by one: until the last plays, the
    // clock does not start (a member not playing yet is not waited for).
    bool starting = false;
    bool paused = false;
    int32_t speed_num = 1;
    int32_t speed_den = 1;
    // The media time anchor_ts was (or is taken as) current at anchor_now;
    // not anchored until every member has a frame to show.
    bool anchored = false;
    uint64_t anchor_now = 0;
    uint64_t anchor_ts = 0;
    // The clock stands at anchor_ts: a member it waits for lacks frames.
    bool frozen = false;

    // The media time at `now` at the pace alone (under m); 0 before the
    // first frame.
    uint64_t media(uint64_t now) const;
    // The media time at `now`, held where a member it waits for has no
    // more frames (under m). *deadline: when the first such wait ends
    // (0: none).
    uint64_t advance(uint64_t now, uint64_t* deadline);
    // Anchors again at `now` from the media time then (under m).
    void reanchor(uint64_t now);
    // Starts the clock when every member waited for has a frame to show
    // (under m); false while one lacks it, *deadline being when that wait
    // ends. `fallback`: the time to start from when no member tells one.
    bool try_anchor(uint64_t now, uint64_t fallback, uint64_t* deadline);
    // Whether the clock waits for the member's frames at all.
    bool waits_for(int32_t handle, const member_feed& f) const;
};

// One file of what a player opened: the facts its check learnt and the
// part of it that plays.
struct play_entry {
    std::string path;
    record_file_facts facts;
    bool empty = false; // the part holds no frame: nothing of the file plays
    uint64_t lo = 0; // the part: frames from lo to hi (times) play
    uint64_t hi = 0;
    // Its key frames: [first_key, end_key) of facts.keys, first_key the one
    // at or before lo; end_key == first_key when none.
    std::size_t first_key = 0;
    std::size_t end_key = 0;
};

// Frames per second and kilobits per second over the last video frames,
// measured by their time stamps.
class rate_meter
{
public:
    void add(const vlmedia::frame_header& h, std::size_t bytes);
    void clear();
    void fill(VLPLAY_FRAME_INFO& info) const;

private:
    static constexpr std::size_t kWindow = 32;
    struct mark {
        std::uint64_t time_us;
        std::uint64_t bytes_before; // bytes of all frames before this one
    };
    std::deque<mark> m_marks;
    std::uint64_t m_bytes = 0;
};

// Something a handler is told, in order, on the render thread.
struct player_event {
    enum kind_t { message, text_to_handler, pass_text, zoom, stream } kind = message;
    int32_t code = 0;
    std::string text;
    VLPLAY_ZOOM_REPORT report {};
};

struct Player {
    explicit Player(int32_t h, int k)
        : handle(h)
        , kind(k)
    {
    }

    const int32_t handle;
    const int kind; // VLPLAY_KIND_..., -1 for a handle of the test control

    std::mutex m;
    std::condition_variable cv;

    // ---- What the player-handle calls read and set.
    VLPLAY_TEST_STATE state {};
    uint64_t played_us = 0;
    int32_t width = 0;
    int32_t height = 0;
    VLPLAY_FRAME_INFO decoded {};
    VLPLAY_FRAME_INFO net {};
    uint64_t record_first = 0;
    uint64_t record_second = 0;
    std::map<int32_t, std::vector<unsigned char>> pictures;
    int32_t next_picture = 1;

    // ---- The recording files the player opened (one, or a list), and how
    // far playing them has got. The render thread reads the current file
    // ahead of what it shows (play_files.cpp).
    bool file_open = false;
    std::vector<play_entry> entries; // the files, in the order they play
    std::size_t cur = 0; // the file playing
    bool auto_next = true; // a list goes on with its next file by itself
    // The current file's reader; null until the render thread opens it
    // (kept across a rewind of the same file).
    std::shared_ptr<record_file_reader> file;
    uint64_t file_epoch = 0; // counts repositionings: a read begun before one is dropped
    uint64_t file_next = 0; // forwards: the offset of the next frame to queue
    std::size_t file_rev_key = 0; // backwards: the group of pictures of key frame file_rev_key - 1 is next
    uint64_t file_rev_end = 0; // ... and it ends before this offset
    uint64_t file_rev_before = 0; // backwards: only frames before this time
    bool file_end = false; // every frame of the current file in the direction played is queued
    bool end_sent = false; // play message 11 went for this end
    uint64_t skip_until = 0; // after a seek: video frames before this time are passed over
    uint64_t passed = 0; // frames passed over

    // ---- A synchronised group: a player of kind 4 holds its own clock, a
    // member the clock of the group it belongs to (play_sync.cpp).
    std::shared_ptr<sync_group> group;
    // A member's frames changed what the other members may show: its
    // render thread wakes them (without its own lock).
    bool wake_group = false;

    // ---- The local recording of what the player receives (local_record.cpp).
    std::shared_ptr<local_recording> recording;

    // ---- The two-way talk of a player of kind 3 (dual_talk.cpp): its
    // state while one runs, its handlers, and what the last one took.
    std::shared_ptr<talk_state> talk;
    VLPLAY_DUAL_CALLBACK on_dual = nullptr;
    void* dual_context = nullptr;
    VLPLAY_AUDIO_DB_CALLBACK on_db = nullptr;
    void* db_context = nullptr;
    VLPLAY_TEST_TALK talk_seen {};

    // ---- Pictures taken at positions (file_capture.cpp), and the
    // conversion of a file (file_convert.cpp).
    VLPLAY_CAPTURE_PICTURE_CALLBACK on_capture = nullptr;
    void* capture_context = nullptr;
    int32_t capture_type = 0;
    std::deque<capture_request> captures; // in the order the positions were set
    std::shared_ptr<conversion> convert;

    // ---- Window and handlers.
    void* window = nullptr;
    uint32_t channel = 0;
    int32_t disable_hardware_decode = 0;
    VLPLAY_MESSAGE_CALLBACK on_message = nullptr;
    void* message_context = nullptr;
    VLPLAY_TEXT_CALLBACK on_text = nullptr;
    void* text_context = nullptr;
    VLPLAY_ZOOM_CALLBACK on_zoom = nullptr;
    void* zoom_context = nullptr;
    VLPLAY_MANY_CALLBACKS many {};
    VLPLAY_DRAW_CALLBACK on_draw = nullptr;
    void* draw_user = nullptr;
    VLPLAY_PICTURE_CALLBACK on_picture = nullptr;
    void* picture_user = nullptr;

    // ---- Playing.
    bool playing = false;
    // Counts starts and stops: a render thread plays while the generation
    // it was started with is current, and calls no handler after.
    uint64_t generation = 0;
    std::thread worker;
    int in_handler = 0; // handlers of this player running now
    bool idle = true; // the render thread waits for input, a mode or the clock

    std::deque<std::vector<uint8_t>> queue; // frames not played yet, in arrival order
    std::size_t queued_bytes = 0;
    // Video frames shown, kept for reverse play (their pictures are made
    // again from the headers); `pos` is the one shown.
    std::deque<vlmedia::frame_header> kept;
    std::size_t pos = 0;
    std::deque<player_event> events;
    bool want_drain = false; // answered VLPLAY_E_QUEUE_FULL, message 1 not sent yet
    bool first_pending = true; // message 40 after the next picture
    int known_kind = -1; // 0 normal, 1 fisheye, -1 not known yet
    int known_width = 0;
    int known_height = 0;

    int32_t low_mark = 1;
    int32_t high_water = 100;

    // Play mode.
    int32_t last_mode = 0;
    int32_t modes_set = 0;
    int32_t strategy = 0;
    bool paused = false;
    bool reverse = false;
    int32_t speed_num = 1;
    int32_t speed_den = 1;
    int32_t steps = 0; // single frames asked for and not shown yet

    // Pacing: the frame at anchor_ts was (or is taken as) shown at
    // anchor_now of the clock.
    bool anchored = false;
    uint64_t anchor_now = 0;
    uint64_t anchor_ts = 0;

    // Counters.
    uint64_t accepted = 0;
    uint64_t refused = 0;
    uint64_t rendered = 0;
    uint64_t bad = 0;
    uint64_t audio = 0;
    int32_t peak_queued = 0;
    rate_meter net_meter;
    rate_meter render_meter;

    // The picture shown (the render thread draws the next one in a picture
    // of its own and swaps): a player holds two pictures at most.
    vlmedia::picture shown;
};

using player_ptr = std::shared_ptr<Player>;

constexpr int32_t kMaxHighWater = 512;
constexpr std::size_t kHardCapFrames = 1024;
constexpr std::size_t kHardCapBytes = 128u * 1024u * 1024u;
constexpr std::size_t kKeptFrames = 64;

// ---- The table (player_handles.cpp).

// A new player at rest; null when the 32-bit ids are used up.
player_ptr add_player(int kind);
// Takes the player out of the table; null for an unknown handle.
player_ptr take_player(int32_t handle);
// Records the call with its arguments and finds the player: null for an
// unknown handle or a call switched to fail.
player_ptr lookup(const char* name, int32_t handle, std::initializer_list<long long> args);
// The same without recording.
player_ptr lookup_quiet(const char* name, int32_t handle);
// As lookup, the call recorded with its arguments as a text of their own.
player_ptr lookup_line(const char* name, int32_t handle, const std::string& args);
// "\"text\"", or "null" for a null text (the recorder's lines).
std::string quoted_or_null(const char* text);
bool call_fails(const char* name);
void record_call(const char* name, std::initializer_list<long long> args);
std::vector<player_ptr> all_players();

// ---- Playing (player.cpp).

// Starts the render thread; true also when it runs.
bool start_player(const player_ptr& p);

// Ends the render thread and drops the queue; returns when no handler of
// the player runs or will run, the calling handler excepted.
void stop_player(const player_ptr& p);
// Tells the render thread something changed (under p.m).
void poke(Player& p);
// Ends everything a destroyed handle holds: rendering, its local
// recording, its place in a group or the group it is.
void forget_player(const player_ptr& p);
// The players' clock (microseconds, real or the test's).
uint64_t now_us();
// Queues a frame the player received (under p.m): the local recording gets
// a copy.
void enqueue_frame(Player& p, std::vector<uint8_t> bytes);

// ---- Recorded files (play_files.cpp).

// Reads ahead in the current file, opening it first when it is not open
// yet (render thread, under lk): false when the player was stopped
// meanwhile.
bool fill_from_file(std::unique_lock<std::mutex>& lk, Player& p, uint64_t gen);
// The file, or the list from its first file, plays again from its start
// (from its end, backwards) (under p.m).
void rewind_file(Player& p);
// Reading the file goes on from the picture shown in the new direction
// (under p.m).
void turn_file(Player& p);
// True when every frame of the current file in the direction played is
// shown.
bool file_done(const Player& p);
// The current file is done (render thread, under p.m): a list goes on with
// its next file (message 43), else message 11 (and a group hears of it).
void file_finished(Player& p);

// ---- Groups (play_sync.cpp).

// What a member holds changed (a frame came or was taken, a clear, a
// start or stop): its feed for the group's clock is brought up to date
// (under the member's lock; takes the clock's). Sets wake_group when the
// other members may show more now.
void member_fed(Player& member);
// The members of the member's group but the member itself are woken (no
// lock held).
void wake_other_members(const std::shared_ptr<sync_group>& group, const Player* member);

// The member played its file to the end (render thread, under the
// member's lock: it takes the group player's lock).
void member_ended(Player& member);
// A member is repositioned (a seek, or a network member's frames
// cleared): the group's clock anchors again once every member has its
// next frame (under the member's lock).
void member_seeked(Player& member);
// The group's played time (under the group player's lock).
uint64_t group_played(Player& group);
// Play modes of a group player; -1 for one a group does not take.
int group_set_mode(const player_ptr& group, int32_t mode);
// The group was started or stopped (no lock held).
void group_started(const player_ptr& group);
void group_stopped(const player_ptr& group);
// Leaves the group the player is in, or dissolves the group it is (no lock
// held).
void leave_groups(const player_ptr& p);

// ---- Two-way talk (dual_talk.cpp).

// Ends the player's talk; returns when no talk handler runs or will run,
// the calling one excepted (no lock held).
void stop_talk(const player_ptr& p);
// The test control's start result back to 0.
void reset_talk_switch();

// ---- Pictures at positions (file_capture.cpp).

// A picture taken: the key frame's rendered picture, its file's bytes.
struct captured_picture {
    vlmedia::picture picture;
    std::vector<uint8_t> bytes;
    uint64_t time_us = 0;
};
// Decodes the key frame of the request and encodes its picture as the type
// says (no lock held); false when the frame no longer reads.
bool take_capture(const capture_request& request, int32_t type, captured_picture* out);

// ---- File conversion (file_convert.cpp).

// Ends the player's conversion; returns when its thread has ended, unless
// called from its own handler (no lock held).
void stop_conversion(const player_ptr& p);
// The test control's hold taken off.
void reset_conversion_hold();

// ---- Local recording (local_record.cpp).

// A copy of a frame the player received (under p.m; never blocks).
void record_input(local_recording& r, const uint8_t* data, std::size_t size);
bool record_pending(local_recording& r);
// Writes what is pending (render thread, no lock held); the play messages
// to send (31 a file could not be made, 32 a write failed).
std::vector<int32_t> record_drain(local_recording& r);
// Ends the recording: writes what is pending and completes its file. The
// times of its first and last frame (0 for none).
void record_finish(local_recording& r, uint64_t* first, uint64_t* second);
// The recording's counts (frames written, dropped, peak bytes waiting)
// into a test state.
void record_counts(local_recording& r, VLPLAY_TEST_STATE* state);

} // namespace vlplay
