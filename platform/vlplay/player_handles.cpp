// The table of play handles and the player-handle calls that answer from
// a player's state (vlplay.h, "Player handles"), with the test control's
// setters and the call recorder.
#include "player.h"

#include <cstring>
#include <set>

namespace
{

using vlplay::Player;
using vlplay::player_ptr;

// New players and the library's own volume start at 50 (VLPlayTestReset restores it), and the
// volume setters refuse anything outside 0 to 100.
constexpr int32_t kInitialVolume = 50;
constexpr int32_t kMaxVolume = 100;

// Guards the table, the failing names, the recorder text and the library volume; it is taken alone
// or before a player's lock, never while one is held.
std::mutex g_players_lock;
// Guarded by g_players_lock.
std::map<int32_t, player_ptr> g_players;
// The next id to give; 0 once every positive id has been given, after which add_player answers
// null.
int32_t g_next_handle = 1;
// Names switched to fail by VLPlayTestFailCall: lookup, lookup_line and lookup_quiet return null
// for them, so those calls answer -1 after being recorded.
std::set<std::string> g_failing;
// One line per recorded call: the name, then each argument after a space, then a newline;
// VLPlayTestTakeCalls hands it out and empties it.
std::string g_calls;
// The library's own play volume, bound to no handle.
int32_t g_play_volume = kInitialVolume;

// The recorder keeps the most recent calls only: a program that never
// takes them must not grow without end.
constexpr size_t kMaxCallText = 1u << 20;

// Notes the call (under g_players_lock).
void record(const char* name, std::initializer_list<long long> args)
{
    // The trim runs before appending, so the text may pass the cap by one line. Past 1 MiB it
    // drops whole lines up to the first newline at or after the middle: at 1,048,600 bytes,
    // everything through the first newline at or after byte 524,300 goes. With no newline there,
    // all of it goes.
    if (g_calls.size() > kMaxCallText) {
        const size_t cut = g_calls.find('\n', g_calls.size() / 2);
        g_calls.erase(0, cut == std::string::npos ? g_calls.size() : cut + 1);
    }
    // For example record("VLPlaySetColor", {3, 255}) appends "VLPlaySetColor 3 255\n".
    g_calls += name;
    for (long long a : args) {
        g_calls += ' ';
        g_calls += std::to_string(a);
    }
    g_calls += '\n';
}

// Finds a player without recording and without honouring the failing switch; the test control and
// the second look in VLPlayStoplocalrecord use it.
player_ptr known(int32_t handle)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    auto it = g_players.find(handle);
    return it == g_players.end() ? nullptr : it->second;
}

// The common shape of a call on a player's state: recorded, then -1 for an
// unknown handle or a failing call, else `change` under the player's lock
// and 0.
template <class Change>
int state_call(const char* name, int32_t handle, std::initializer_list<long long> args, Change&& change)
{
    // The call is recorded even when the handle is unknown or the call is switched to fail.
    player_ptr p = vlplay::lookup(name, handle, args);
    if (!p)
        return -1;
    // The table's lock is already released here; the pointer held by p keeps the player alive
    // while change runs, even if another thread destroys the handle.
    std::lock_guard<std::mutex> hold(p->m);
    change(*p);
    return 0;
}

// Records the handle and one value. Calls with no value of their own pass 0, so VLPlayOpenSound(7)
// records "VLPlayOpenSound 7 0".
template <class Change> int simple_call(const char* name, int32_t handle, long long arg, Change&& change)
{
    return state_call(name, handle, { handle, arg }, change);
}

// args: the handle and the drawing's words.
int draw(const char* name, int32_t handle, std::initializer_list<long long> args)
{
    // The drawing calls only record their words and check the handle; no player state changes.
    return vlplay::lookup(name, handle, args) ? 0 : -1;
}

// Copies one of the two snapshots set by VLPlayTestSetFrameInfo; a null info still leaves the call
// recorded before answering -1.
int frame_info(const char* name, int32_t handle, VLPLAY_FRAME_INFO* info, bool net)
{
    player_ptr p = vlplay::lookup(name, handle, { handle });
    if (!p || !info)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    *info = net ? p->net : p->decoded;
    return 0;
}

// The test control's setters: no record, no failing.
template <class Change> int control(int32_t handle, Change&& change)
{
    // Uses known, so these setters work even on calls switched to fail and leave the recorder
    // untouched.
    player_ptr p = known(handle);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    change(*p);
    return 0;
}

} // namespace

namespace vlplay
{

player_ptr add_player(int kind)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    // Once ids run out the counter stays at 0, so every later call answers null rather than
    // reusing an id.
    if (g_next_handle <= 0)
        return nullptr;
    const int32_t handle = g_next_handle;
    // Counts up to the largest id and then stays at 0: a value is never
    // given twice in a process.
    g_next_handle = handle == INT32_MAX ? 0 : handle + 1;
    auto p = std::make_shared<Player>(handle, kind);
    // A new player starts at volume 50 with fish_kind -1, which VLPlayFishControl replaces with
    // the kind it takes.
    p->state.volume = kInitialVolume;
    p->state.fish_kind = -1;
    g_players[handle] = p;
    return p;
}

// The returned pointer keeps the player alive after it leaves the table, so the caller can end its
// thread without the table's lock; later lookups of the handle answer null.
player_ptr take_player(int32_t handle)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    auto it = g_players.find(handle);
    if (it == g_players.end())
        return nullptr;
    player_ptr p = std::move(it->second);
    g_players.erase(it);
    return p;
}

// Order matters: record first, then the failing switch, then the table, so a failing call still
// appears in the recorder.
player_ptr lookup(const char* name, int32_t handle, std::initializer_list<long long> args)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    record(name, args);
    if (g_failing.count(name))
        return nullptr;
    auto it = g_players.find(handle);
    return it == g_players.end() ? nullptr : it->second;
}

// record with no arguments leaves "name\n"; the newline is taken off so the prepared text follows
// a space, e.g. "VLPlayFishControl 3 1 2 0.5 0.25 1\n".
player_ptr lookup_line(const char* name, int32_t handle, const std::string& args)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    record(name, {});
    g_calls.pop_back();
    g_calls += ' ';
    g_calls += args;
    g_calls += '\n';
    if (g_failing.count(name))
        return nullptr;
    auto it = g_players.find(handle);
    return it == g_players.end() ? nullptr : it->second;
}

// The text is wrapped as it stands; quotes or newlines inside it are not escaped.
std::string quoted_or_null(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : std::string("null");
}

// Honours the failing switch but leaves no line in the recorder.
player_ptr lookup_quiet(const char* name, int32_t handle)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    if (g_failing.count(name))
        return nullptr;
    auto it = g_players.find(handle);
    return it == g_players.end() ? nullptr : it->second;
}

bool call_fails(const char* name)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    return g_failing.count(name) != 0;
}

void record_call(const char* name, std::initializer_list<long long> args)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    record(name, args);
}

// A copy of the pointers, so the caller can walk the players without the table's lock; players
// removed after the copy stay alive until it is dropped.
std::vector<player_ptr> all_players()
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    std::vector<player_ptr> out;
    out.reserve(g_players.size());
    for (auto& entry : g_players)
        out.push_back(entry.second);
    return out;
}

} // namespace vlplay

extern "C" {

// ---- Player handles ---------------------------------------------------

int VLPLAY_CALL VLPlayOpenSound(int32_t handle)
{
    return simple_call("VLPlayOpenSound", handle, 0, [](Player& p) { p.state.sound_on = 1; });
}

int VLPLAY_CALL VLPlayCloseSound(int32_t handle)
{
    return simple_call("VLPlayCloseSound", handle, 0, [](Player& p) { p.state.sound_on = 0; });
}

int VLPLAY_CALL VLPlaySetPlayVolume_s(int32_t handle, int32_t volume)
{
    // An out-of-range volume is recorded and refused before the handle or the failing switch is
    // looked at.
    if (volume < 0 || volume > kMaxVolume) {
        vlplay::record_call("VLPlaySetPlayVolume_s", { handle, volume });
        return -1;
    }
    return simple_call(
        "VLPlaySetPlayVolume_s", handle, volume, [volume](Player& p) { p.state.volume = volume; });
}

int VLPLAY_CALL VLPlayGetPlayVolume_s(int32_t handle)
{
    // Stays -1 when the handle is unknown or the call fails, since the lambda then never runs.
    int32_t volume = -1;
    state_call("VLPlayGetPlayVolume_s", handle, { handle }, [&](Player& p) { volume = p.state.volume; });
    return volume;
}

int VLPLAY_CALL VLPlayGetPlayVolume(void)
{
    // The library volume belongs to no handle; the call is recorded with no arguments.
    std::lock_guard<std::mutex> hold(g_players_lock);
    record("VLPlayGetPlayVolume", {});
    return g_failing.count("VLPlayGetPlayVolume") ? -1 : g_play_volume;
}

int VLPLAY_CALL VLPlaySetPlayVolume(int32_t volume)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    record("VLPlaySetPlayVolume", { volume });
    // A failing call or an out-of-range volume both answer -1 and leave the volume as it was.
    if (g_failing.count("VLPlaySetPlayVolume") || volume < 0 || volume > kMaxVolume)
        return -1;
    g_play_volume = volume;
    return 0;
}

int VLPLAY_CALL VLPlaySetMute_s(int32_t handle, int32_t on)
{
    // Any nonzero value mutes.
    return simple_call("VLPlaySetMute_s", handle, on, [on](Player& p) { p.state.mute = on != 0; });
}

int VLPLAY_CALL VLPlayStoplocalrecord(int32_t handle, uint64_t* first, uint64_t* second)
{
    // Two kinds of recording are stopped: a real one the player holds, or one started by
    // VLPlayTestStartRecording, whose times are reported; with neither the answer is -1.
    int result = -1;
    std::shared_ptr<vlplay::local_recording> rec;
    state_call("VLPlayStoplocalrecord", handle, { handle }, [&](Player& p) {
        if (p.recording) {
            // Taking the recording out means a second stop finds none and the render thread no
            // longer feeds it.
            rec = std::move(p.recording);
            p.state.recording = 0;
            return;
        }
        if (!p.state.recording)
            return;
        p.state.recording = 0;
        if (first)
            *first = p.record_first;
        if (second)
            *second = p.record_second;
        result = 0;
    });
    // The files are completed outside the player's lock: the render thread
    // may be writing the frames before the last.
    if (rec) {
        vlplay::record_finish(*rec, first, second);
        result = 0;
        // The counts go into the state under the player's lock, taken again after finishing; if
        // the handle was destroyed meanwhile they are skipped, though the answer is still 0.
        if (player_ptr p = known(handle)) {
            std::lock_guard<std::mutex> hold(p->m);
            vlplay::record_counts(*rec, &p->state);
        }
    }
    return result;
}

uint64_t VLPLAY_CALL VLPlayGetCurPlayedTime(int32_t handle)
{
    uint64_t played = 0;
    // A group player's time comes from its group's clock, which group_played reads under this
    // player's lock as it requires.
    state_call("VLPlayGetCurPlayedTime", handle, { handle },
        [&](Player& p) { played = p.kind == VLPLAY_KIND_GROUP ? vlplay::group_played(p) : p.played_us; });
    return played;
}

int VLPLAY_CALL VLPlayFishSetMode(int32_t handle, int32_t mode)
{
    return simple_call("VLPlayFishSetMode", handle, mode, [mode](Player& p) { p.state.fish_mode = mode; });
}

int VLPLAY_CALL VLPlayRenderActualProportion(int32_t handle, int32_t proportion)
{
    player_ptr p = vlplay::lookup("VLPlayRenderActualProportion", handle, { handle, proportion });
    // Only proportions 0 to 3 are taken; others are recorded, then refused.
    if (!p || proportion < 0 || proportion > 3)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    p->state.proportion = proportion;
    return 0;
}

int VLPLAY_CALL VLPlayFishControl(int32_t handle, const VLPLAY_FISH_CONTROL* control)
{
    // The recorder line carries the handle, kind, code, first, second and a third value: the delta
    // for a mouse control, the start otherwise.
    std::string line = std::to_string(handle);
    if (control) {
        const bool mouse = control->kind == VLPLAY_FISH_MOUSE;
        char text[160];
        std::snprintf(text, sizeof text, " %d %d %g %g %g", int(control->kind), int(control->code),
            double(control->first), double(control->second),
            mouse ? double(control->third.delta) : double(control->third.start));
        line += text;
    }
    player_ptr p = vlplay::lookup_line("VLPlayFishControl", handle, line);
    // Kinds other than mouse and PTZ are recorded, then refused without changing the state.
    if (!p || !control || (control->kind != VLPLAY_FISH_MOUSE && control->kind != VLPLAY_FISH_PTZ))
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    p->state.fish_kind = control->kind;
    p->state.fish_code = control->code;
    p->state.fish_first = control->first;
    p->state.fish_second = control->second;
    p->state.fish_third
        = control->kind == VLPLAY_FISH_MOUSE ? control->third.delta : float(control->third.start);
    return 0;
}

int VLPLAY_CALL VLPlayWindowInZoomStatus(int32_t handle)
{
    // 0 for an unknown handle or a failing call, the same as not zoomed.
    int zoomed = 0;
    state_call("VLPlayWindowInZoomStatus", handle, { handle }, [&](Player& p) { zoomed = p.state.zoomed; });
    return zoomed;
}

int VLPLAY_CALL VLPlaySetColor(int32_t handle, int32_t colour)
{
    return simple_call("VLPlaySetColor", handle, colour, [colour](Player& p) { p.state.colour = colour; });
}

int VLPLAY_CALL VLPlayDrawLine(int32_t handle, intptr_t a, intptr_t b)
{
    return draw("VLPlayDrawLine", handle, { handle, a, b });
}

int VLPLAY_CALL VLPlayDrawRect(int32_t handle, intptr_t a, intptr_t b)
{
    return draw("VLPlayDrawRect", handle, { handle, a, b });
}

int VLPLAY_CALL VLPlayDrawSolidRect(int32_t handle, intptr_t a, intptr_t b, intptr_t c)
{
    return draw("VLPlayDrawSolidRect", handle, { handle, a, b, c });
}

int VLPLAY_CALL VLPlayDrawHollowCircle(int32_t handle, intptr_t a, intptr_t b)
{
    return draw("VLPlayDrawHollowCircle", handle, { handle, a, b });
}

int VLPLAY_CALL VLPlayDrawText(int32_t handle, intptr_t a, intptr_t b)
{
    return draw("VLPlayDrawText", handle, { handle, a, b });
}

int VLPLAY_CALL VLPlayUploadPictureFromMemory(int32_t handle, const void* data, int32_t size)
{
    int id = -1;
    state_call("VLPlayUploadPictureFromMemory", handle, { handle, size }, [&](Player& p) {
        // Ids start at 1 and grow with each upload, so a deleted id is not given again; none is
        // given once next_picture is not positive.
        if (!data || size <= 0 || p.next_picture <= 0)
            return;
        const auto* bytes = static_cast<const unsigned char*>(data);
        id = p.next_picture++;
        // The bytes are copied, so the caller may free its buffer after the call.
        p.pictures[id].assign(bytes, bytes + size);
        p.state.pictures = static_cast<int32_t>(p.pictures.size());
    });
    return id;
}

int VLPLAY_CALL VLPlayDeletePicture(int32_t handle, int32_t id)
{
    int result = -1;
    state_call("VLPlayDeletePicture", handle, { handle, id }, [&](Player& p) {
        // erase returns 0 for an id never given or already deleted, leaving the answer at -1.
        if (!p.pictures.erase(id))
            return;
        p.state.pictures = static_cast<int32_t>(p.pictures.size());
        result = 0;
    });
    return result;
}

int VLPLAY_CALL VLPlayDrawPicture(int32_t handle, int32_t id, intptr_t a, intptr_t b)
{
    int result = -1;
    // Only checks that the picture exists; nothing is drawn.
    state_call("VLPlayDrawPicture", handle, { handle, id, a, b },
        [&](Player& p) { result = p.pictures.count(id) ? 0 : -1; });
    return result;
}

int VLPLAY_CALL VLPlayGetPlayPicSize(int32_t handle, int32_t* width, int32_t* height)
{
    int result = -1;
    state_call("VLPlayGetPlayPicSize", handle, { handle }, [&](Player& p) {
        if (!width || !height)
            return;
        *width = p.width;
        *height = p.height;
        result = 0;
    });
    return result;
}

int VLPLAY_CALL VLPlayAdjustViewArea(int32_t handle, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    return state_call("VLPlayAdjustViewArea", handle, { handle, left, right, top, bottom }, [&](Player& p) {
        p.state.view_left = left;
        p.state.view_right = right;
        p.state.view_top = top;
        p.state.view_bottom = bottom;
        // The zoom report the caller asked for, from the render thread.
        if (p.playing && p.on_zoom) {
            vlplay::player_event e;
            e.kind = vlplay::player_event::zoom;
            e.report = { p.width, p.height, left, top, right - left, bottom - top };
            p.events.push_back(e);
            vlplay::poke(p);
        }
    });
}

int VLPLAY_CALL VLPlayGetFrameInfo(int32_t handle, VLPLAY_FRAME_INFO* info)
{
    return frame_info("VLPlayGetFrameInfo", handle, info, false);
}

int VLPLAY_CALL VLPlayGetNetFrameInfo(int32_t handle, VLPLAY_FRAME_INFO* info)
{
    return frame_info("VLPlayGetNetFrameInfo", handle, info, true);
}

int VLPLAY_CALL VLPlayLostPlay(int32_t handle, const VLPLAY_PLAY_RESET* info)
{
    // A null info answers -1 without recording the call.
    if (!info)
        return -1;
    return simple_call("VLPlayLostPlay", handle, 0, [](Player& p) { ++p.state.lost; });
}

int VLPLAY_CALL VLPlayResetPlay(int32_t handle, const VLPLAY_PLAY_RESET* info)
{
    if (!info)
        return -1;
    return simple_call("VLPlayResetPlay", handle, 0, [](Player& p) { ++p.state.resets; });
}

int VLPLAY_CALL VLPlayEnablePosFrame(int32_t handle, int32_t enable)
{
    return simple_call(
        "VLPlayEnablePosFrame", handle, enable, [enable](Player& p) { p.state.pos_frame = enable != 0; });
}

// ---- Test control -------------------------------------------------------

int32_t VLPLAY_CALL VLPlayTestCreateHandle(void)
{
    // Kind -1 marks a handle of the test control; 0 is returned once ids are used up.
    player_ptr p = vlplay::add_player(-1);
    return p ? p->handle : 0;
}

int VLPLAY_CALL VLPlayTestDestroyHandle(int32_t handle)
{
    // The player leaves the table first, then its threads are ended with no lock held.
    player_ptr p = vlplay::take_player(handle);
    if (!p)
        return -1;
    vlplay::forget_player(p);
    return 0;
}

void VLPLAY_CALL VLPlayTestReset(void)
{
    // Swapping empties the table in one step, so no lookup finds a player being forgotten.
    std::map<int32_t, player_ptr> players;
    {
        std::lock_guard<std::mutex> hold(g_players_lock);
        players.swap(g_players);
        g_failing.clear();
        g_calls.clear();
        g_play_volume = kInitialVolume;
    }
    // Outside the table's lock: a stop waits for the players' handlers.
    for (auto& entry : players)
        vlplay::forget_player(entry.second);
    vlplay::reset_talk_switch();
    vlplay::reset_conversion_hold();
}

int32_t VLPLAY_CALL VLPlayTestGetPlayVolume(void)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    return g_play_volume;
}

void VLPLAY_CALL VLPlayTestSetPlayVolume(int32_t volume)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    g_play_volume = volume;
}

int VLPLAY_CALL VLPlayTestSetPlayedTime(int32_t handle, uint64_t microseconds)
{
    return control(handle, [&](Player& p) { p.played_us = microseconds; });
}

int VLPLAY_CALL VLPlayTestSetPictureSize(int32_t handle, int32_t width, int32_t height)
{
    return control(handle, [&](Player& p) {
        p.width = width;
        p.height = height;
    });
}

int VLPLAY_CALL VLPlayTestSetFrameInfo(
    int32_t handle, const VLPLAY_FRAME_INFO* decoded, const VLPLAY_FRAME_INFO* net)
{
    return control(handle, [&](Player& p) {
        if (decoded)
            p.decoded = *decoded;
        if (net)
            p.net = *net;
    });
}

int VLPLAY_CALL VLPlayTestSetZoomed(int32_t handle, int32_t zoomed)
{
    return control(handle, [&](Player& p) { p.state.zoomed = zoomed != 0; });
}

int VLPLAY_CALL VLPlayTestStartRecording(int32_t handle, uint64_t first, uint64_t second)
{
    return control(handle, [&](Player& p) {
        p.state.recording = 1;
        p.record_first = first;
        p.record_second = second;
    });
}

// Counts from a live recording are laid over the copied state after the player's lock is released.
int VLPLAY_CALL VLPlayTestGetState(int32_t handle, VLPLAY_TEST_STATE* state)
{
    if (!state)
        return -1;
    std::shared_ptr<vlplay::local_recording> rec;
    const int result = control(handle, [&](Player& p) {
        *state = p.state;
        rec = p.recording;
    });
    if (rec)
        vlplay::record_counts(*rec, state);
    return result;
}

void VLPLAY_CALL VLPlayTestFailCall(const char* name, int fail)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> hold(g_players_lock);
    if (fail)
        g_failing.insert(name);
    else
        g_failing.erase(name);
}

// Copies only when the buffer holds the text and its terminating zero (size > length): with 40
// bytes recorded, size 40 copies nothing and keeps the text, size 41 copies and empties it. Either
// way the length is returned.
int VLPLAY_CALL VLPlayTestTakeCalls(char* out, int size)
{
    std::lock_guard<std::mutex> hold(g_players_lock);
    const int length = static_cast<int>(g_calls.size());
    if (out && size > length) {
        std::memcpy(out, g_calls.c_str(), g_calls.size() + 1);
        g_calls.clear();
    }
    return length;
}

} // extern "C"
