// The players: creation and destruction, handlers, the input queue with its
// back-pressure, the render thread with its pacing and play modes, and the
// captures (vlplay.h, "Players").
#include "player.h"

#include "image_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace
{

using vlplay::Player;
using vlplay::player_event;
using vlplay::player_ptr;

// ---- The clock -----------------------------------------------------------

std::atomic<bool> g_manual { false };
std::atomic<uint64_t> g_manual_now { 0 };

uint64_t real_now_us()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

uint64_t clock_now()
{
    return g_manual.load() ? g_manual_now.load() : real_now_us();
}

// The handler a thread runs now: a stop from inside it must not wait for
// itself.
thread_local const Player* t_in_handler = nullptr;

// A frame time stamp further than this from the pace's anchor is a jump
// (a seek, a gap): shown at once and the pace starts anew from it.
constexpr uint64_t kMaxGapUs = 10u * 1000000u;

// Frames of an open file read ahead of the one shown.
constexpr std::size_t kFileAhead = 8;

bool valid_kind(int kind)
{
    return kind == VLPLAY_KIND_FILE || kind == VLPLAY_KIND_REMOTE || kind == VLPLAY_KIND_LIVE
        || kind == VLPLAY_KIND_TALK || kind == VLPLAY_KIND_GROUP || kind == VLPLAY_KIND_THUMBNAILS;
}

// Runs f (a call of the caller's handlers) without the player's lock, while
// the render thread's generation is current; false when it no longer is.
template <class F> bool call_out(std::unique_lock<std::mutex>& lk, Player& p, uint64_t gen, F&& f)
{
    if (p.generation != gen)
        return false;
    ++p.in_handler;
    const Player* outer = t_in_handler;
    t_in_handler = &p;
    lk.unlock();
    f();
    lk.lock();
    t_in_handler = outer;
    --p.in_handler;
    p.cv.notify_all();
    return p.generation == gen;
}

void push_message(Player& p, int32_t code)
{
    player_event e;
    e.kind = player_event::message;
    e.code = code;
    p.events.push_back(std::move(e));
}

// One event to its handlers (under lk, which call_out releases).
void deliver(std::unique_lock<std::mutex>& lk, Player& p, uint64_t gen, const player_event& e)
{
    const int32_t handle = p.handle;
    switch (e.kind) {
    case player_event::message: {
        const VLPLAY_MESSAGE_CALLBACK on_message = p.on_message;
        void* context = p.message_context;
        const auto copy = reinterpret_cast<VLPLAY_MESSAGE_COPY_CALLBACK>(p.many.callbacks[0]);
        void* user = p.many.user;
        if (on_message && !call_out(lk, p, gen, [&] { on_message(e.code, context); }))
            return;
        if (copy)
            call_out(lk, p, gen, [&] { copy(handle, e.code, user); });
        return;
    }
    case player_event::text_to_handler: {
        const VLPLAY_TEXT_CALLBACK on_text = p.on_text;
        void* context = p.text_context;
        if (on_text)
            call_out(lk, p, gen, [&] { on_text(e.text.c_str(), context); });
        return;
    }
    case player_event::pass_text: {
        const VLPLAY_TEXT_CALLBACK pass = p.many.pass_through;
        void* context = p.many.context;
        if (pass)
            call_out(lk, p, gen, [&] { pass(e.text.c_str(), context); });
        return;
    }
    case player_event::zoom: {
        const VLPLAY_ZOOM_CALLBACK on_zoom = p.on_zoom;
        void* context = p.zoom_context;
        if (on_zoom)
            call_out(lk, p, gen, [&] { on_zoom(&e.report, context); });
        return;
    }
    case player_event::stream: {
        const auto on_stream = reinterpret_cast<VLPLAY_STREAM_CALLBACK>(p.many.callbacks[1]);
        void* user = p.many.user;
        if (on_stream)
            call_out(lk, p, gen,
                [&] { on_stream(handle, e.report.picture_width, e.report.picture_height, e.code, user); });
        return;
    }
    }
}

bool deliver_events(std::unique_lock<std::mutex>& lk, Player& p, uint64_t gen)
{
    while (p.generation == gen && !p.events.empty()) {
        const player_event e = std::move(p.events.front());
        p.events.pop_front();
        deliver(lk, p, gen, e);
    }
    return p.generation == gen;
}

// Takes the picture of the position that waits longest and hands it to
// the capture handler (under lk, which it leaves while it decodes); false
// when the player was stopped meanwhile.
bool capture_next(std::unique_lock<std::mutex>& lk, Player& p, uint64_t gen)
{
    const vlplay::capture_request request = std::move(p.captures.front());
    p.captures.pop_front();
    const int32_t type = p.capture_type;
    vlplay::captured_picture taken;
    lk.unlock();
    const bool ok = vlplay::take_capture(request, type, &taken);
    lk.lock();
    if (p.generation != gen)
        return false;
    if (!ok) {
        // The file changed under the player since it was opened.
        push_message(p, VLPLAY_MSG_UNREADABLE_FRAME);
        return true;
    }
    const VLPLAY_CAPTURE_PICTURE_CALLBACK handler = p.on_capture;
    void* context = p.capture_context;
    const vlmedia::picture& pic = taken.picture;
    if (handler && !call_out(lk, p, gen, [&] {
            handler(reinterpret_cast<uintptr_t>(taken.bytes.data()), int32_t(taken.bytes.size()), pic.width,
                pic.height, context);
        }))
        return false;
    // The picture taken is the one shown.
    p.played_us = taken.time_us;
    p.width = pic.width;
    p.height = pic.height;
    p.shown = std::move(taken.picture);
    ++p.rendered;
    return true;
}

// What the render thread does next.
struct next_step {
    enum { wait, take_kept, take_queue } what = wait;
    uint64_t due = 0; // wait: 0 for "until something changes"
    bool fresh = false; // take: the pace starts anew from this frame
    bool uses_step = false; // take: a single frame asked for while paused
};

// What comes next, and whether it is paced by its time stamp.
struct next_frame {
    bool any = false;
    bool from_kept = false;
    bool timed = false;
    vlmedia::frame_header h;
};

next_frame peek_next(const Player& p)
{
    next_frame n;
    n.from_kept = p.reverse ? (!p.kept.empty() && p.pos > 0) : (p.pos + 1 < p.kept.size());
    if (!n.from_kept && p.queue.empty())
        return n;
    n.any = true;
    n.timed = true;
    if (n.from_kept) {
        n.h = p.kept[p.reverse ? p.pos - 1 : p.pos + 1];
    } else {
        const std::vector<uint8_t>& bytes = p.queue.front();
        // Unreadable frames, audio and frames passed over after a seek go
        // at once: nothing to pace.
        n.timed = vlmedia::peek_frame(bytes.data(), bytes.size(), &n.h) && n.h.video()
            && !(!p.reverse && n.h.timestamp_us < p.skip_until);
    }
    return n;
}

// A member of a group is paced by the group's clock, not its own.
next_step plan_grouped(Player& p, vlplay::sync_group& g, uint64_t now)
{
    next_step step;
    // What the member holds now, for the clock (before the clock's lock).
    vlplay::member_fed(p);
    std::lock_guard<std::mutex> hold(g.m);
    const bool paused = g.paused || !g.running;
    if (paused && p.steps == 0)
        return step;
    const next_frame n = peek_next(p);
    if (!n.any)
        return step;
    step.what = n.from_kept ? next_step::take_kept : next_step::take_queue;
    if (!n.timed)
        return step;
    const uint64_t ts = n.h.timestamp_us;
    if (paused) {
        // One frame more: the clock stands at the latest frame stepped to.
        step.uses_step = true;
        if (!g.anchored || ts > g.anchor_ts) {
            g.anchored = true;
            g.anchor_now = now;
            g.anchor_ts = ts;
        }
        return step;
    }
    uint64_t deadline = 0;
    if (!g.anchored && !g.try_anchor(now, ts, &deadline)) {
        // The clock starts once every member has a frame to show.
        step.what = next_step::wait;
        step.due = deadline;
        return step;
    }
    const uint64_t t = g.advance(now, &deadline);
    // A frame behind the clock is late: shown at once.
    if (ts <= t)
        return step;
    step.what = next_step::wait;
    // A clock that stands for a member's frames moves again when they come
    // (that member wakes the others) or when its wait ends.
    step.due = g.frozen ? deadline : now + (ts - t) * uint64_t(g.speed_den) / uint64_t(g.speed_num);
    return step;
}

// A frame further than kMaxGapUs from the one shown, or on the wrong side
// of it, is a jump.
bool is_jump(const Player& p, uint64_t ts)
{
    if (!p.anchored)
        return true;
    const uint64_t last = p.kept.empty() ? p.anchor_ts : p.kept[p.pos].timestamp_us;
    const int64_t d = p.reverse ? int64_t(last - ts) : int64_t(ts - last);
    return d < 0 || uint64_t(d) > kMaxGapUs;
}

next_step plan(Player& p, uint64_t now)
{
    if (p.group && p.kind != VLPLAY_KIND_GROUP)
        return plan_grouped(p, *p.group, now);
    next_step step;
    if (p.paused && p.steps == 0)
        return step;
    const next_frame n = peek_next(p);
    if (!n.any)
        return step;
    const vlmedia::frame_header& h = n.h;
    step.what = n.from_kept ? next_step::take_kept : next_step::take_queue;
    if (!n.timed)
        return step; // due now
    step.uses_step = p.paused;
    if (p.paused || is_jump(p, h.timestamp_us)) {
        step.fresh = true;
        return step;
    }
    const int64_t d
        = p.reverse ? int64_t(p.anchor_ts - h.timestamp_us) : int64_t(h.timestamp_us - p.anchor_ts);
    const uint64_t due
        = p.anchor_now + uint64_t(std::max<int64_t>(d, 0)) * uint64_t(p.speed_den) / uint64_t(p.speed_num);
    if (due > now) {
        step.what = next_step::wait;
        step.due = due;
    }
    return step;
}

// The pace starts anew at `now` from the frame shown (under p.m).
void reanchor(Player& p)
{
    if (p.played_us == 0 && p.kept.empty()) {
        p.anchored = false;
        return;
    }
    p.anchored = true;
    p.anchor_now = clock_now();
    p.anchor_ts = p.kept.empty() ? p.played_us : p.kept[p.pos].timestamp_us;
}

void render_thread(player_ptr pp, uint64_t gen)
{
    Player& p = *pp;
    vlmedia::renderer renderer;
    vlmedia::picture back;
    std::unique_lock<std::mutex> lk(p.m);
    while (p.generation == gen) {
        if (!deliver_events(lk, p, gen))
            break;
        if (p.wake_group) {
            // What this member holds lets the others of its group go on.
            p.wake_group = false;
            const std::shared_ptr<vlplay::sync_group> group = p.group;
            lk.unlock();
            vlplay::wake_other_members(group, &p);
            lk.lock();
            continue;
        }
        // What a local recording got is written before anything is shown.
        if (p.recording && vlplay::record_pending(*p.recording)) {
            const std::shared_ptr<vlplay::local_recording> rec = p.recording;
            lk.unlock();
            const std::vector<int32_t> messages = vlplay::record_drain(*rec);
            lk.lock();
            for (int32_t code : messages)
                push_message(p, code);
            continue;
        }
        if (!p.captures.empty()) {
            if (!capture_next(lk, p, gen))
                break;
            continue;
        }
        // A thumbnail player shows only the pictures it takes.
        if (p.kind != VLPLAY_KIND_THUMBNAILS && p.file_open && !p.file_end && p.queue.size() < kFileAhead) {
            if (!vlplay::fill_from_file(lk, p, gen))
                break;
            continue;
        }
        if (p.want_drain && p.queue.size() < std::size_t(std::max(1, p.high_water / 2))) {
            p.want_drain = false;
            push_message(p, VLPLAY_MSG_MORE_DATA);
            continue;
        }
        const uint64_t now = clock_now();
        const next_step step = plan(p, now);
        if (step.what == next_step::wait) {
            if (step.due == 0 && vlplay::file_done(p) && !p.end_sent) {
                vlplay::file_finished(p);
                continue;
            }
            const bool manual = g_manual.load();
            p.idle = manual || step.due == 0;
            p.cv.notify_all();
            if (step.due == 0 || manual)
                p.cv.wait(lk);
            else
                p.cv.wait_for(lk, std::chrono::microseconds(step.due - now));
            p.idle = false;
            continue;
        }
        if (step.uses_step)
            --p.steps;

        // Take the frame.
        vlmedia::frame_header h;
        bool good = true;
        if (step.what == next_step::take_kept) {
            p.pos = p.reverse ? p.pos - 1 : p.pos + 1;
            h = p.kept[p.pos];
        } else {
            std::vector<uint8_t> bytes = std::move(p.queue.front());
            p.queue.pop_front();
            p.queued_bytes -= bytes.size();
            vlplay::member_fed(p);
            lk.unlock();
            const vlmedia::frame_check check = vlmedia::check_frame(bytes.data(), bytes.size(), &h);
            bytes.clear();
            lk.lock();
            if (p.generation != gen)
                break;
            if (check != vlmedia::frame_check::ok) {
                ++p.bad;
                push_message(p,
                    check == vlmedia::frame_check::bad_crc ? VLPLAY_MSG_BAD_CHECKSUM
                                                           : VLPLAY_MSG_UNREADABLE_FRAME);
                good = false;
            } else if (!p.reverse && h.timestamp_us < p.skip_until) {
                ++p.passed; // decoded towards a seek's time, not shown or heard
                good = false;
            } else if (!h.video()) {
                ++p.audio;
                good = false;
            } else if (p.reverse) {
                p.kept.push_front(h);
                p.pos = 0;
                while (p.kept.size() > vlplay::kKeptFrames)
                    p.kept.pop_back();
            } else {
                p.kept.push_back(h);
                while (p.kept.size() > vlplay::kKeptFrames)
                    p.kept.pop_front();
                p.pos = p.kept.size() - 1;
            }
            if (good && !p.reverse)
                p.skip_until = 0;
            if (good)
                p.render_meter.add(h, vlmedia::kFrameHeaderSize + h.payload_length);
        }
        if (!good)
            continue;

        // Pace from this frame when there was none, or after a jump.
        if (step.fresh) {
            p.anchored = true;
            p.anchor_now = clock_now();
            p.anchor_ts = h.timestamp_us;
        }
        // The stream's kind or size first known, or changed.
        const int kind = h.fisheye() ? 1 : 0;
        if (kind != p.known_kind)
            push_message(p, kind ? VLPLAY_MSG_FISHEYE_FRAME : VLPLAY_MSG_NORMAL_FRAME);
        if (kind != p.known_kind || h.width != p.known_width || h.height != p.known_height) {
            player_event e;
            e.kind = player_event::stream;
            e.code = kind;
            e.report.picture_width = h.width;
            e.report.picture_height = h.height;
            p.events.push_back(e);
        }
        p.known_kind = kind;
        p.known_width = h.width;
        p.known_height = h.height;
        if (!deliver_events(lk, p, gen))
            break;

        // Render, then let the caller draw over it and see it.
        const VLPLAY_DRAW_CALLBACK on_draw = p.on_draw;
        void* draw_user = p.draw_user;
        const VLPLAY_PICTURE_CALLBACK on_picture = p.on_picture;
        void* picture_user = p.picture_user;
        lk.unlock();
        renderer.render(h, back);
        lk.lock();
        if (on_draw) {
            VLPLAY_SURFACE surface { back.rgb.data(), back.width, back.height, back.width * 3,
                h.timestamp_us };
            if (!call_out(lk, p, gen, [&] { on_draw(p.handle, &surface, draw_user); }))
                break;
        }
        if (on_picture && !call_out(lk, p, gen, [&] {
                on_picture(p.handle, back.rgb.data(), back.width, back.height, h.timestamp_us, picture_user);
            }))
            break;
        std::swap(back, p.shown);
        p.played_us = h.timestamp_us;
        p.width = h.width;
        p.height = h.height;
        ++p.rendered;
        p.render_meter.fill(p.decoded);
        if (p.first_pending) {
            p.first_pending = false;
            push_message(p, VLPLAY_MSG_RENDER_PICTURE);
        }
    }
    p.idle = true;
    p.cv.notify_all();
}

// Applies a play mode (under p.m); false for an unknown one.
bool apply_mode(Player& p, int32_t mode)
{
    switch (mode) {
    case VLPLAY_MODE_NORMAL:
        p.speed_num = p.speed_den = 1;
        p.paused = false;
        break;
    case VLPLAY_MODE_FORWARD:
        if (p.reverse && p.file_open) {
            p.reverse = false;
            vlplay::turn_file(p);
        }
        p.reverse = false;
        break;
    case VLPLAY_MODE_PAUSE:
        p.paused = true;
        break;
    case VLPLAY_MODE_SINGLE_FRAME:
        p.paused = true;
        ++p.steps;
        break;
    case VLPLAY_MODE_REVERSE:
        if (!p.reverse && p.file_open) {
            p.reverse = true;
            vlplay::turn_file(p);
        }
        p.reverse = true;
        break;
    default:
        if (mode >= VLPLAY_MODE_SLOW2 && mode <= VLPLAY_MODE_SLOW16) {
            p.speed_num = 1;
            p.speed_den = 1 << (mode - VLPLAY_MODE_SLOW2 + 1);
        } else if (mode >= VLPLAY_MODE_FAST2 && mode <= VLPLAY_MODE_FAST16) {
            p.speed_num = 1 << (mode - VLPLAY_MODE_FAST2 + 1);
            p.speed_den = 1;
        } else {
            return false;
        }
        p.paused = false;
        break;
    }
    if (mode != VLPLAY_MODE_SINGLE_FRAME)
        p.steps = 0;
    reanchor(p);
    return true;
}

int set_mode(const char* name, int32_t handle, int32_t mode, int32_t strategy)
{
    player_ptr p = vlplay::lookup(name, handle, { handle, mode, strategy });
    if (!p)
        return -1;
    if (p->kind == VLPLAY_KIND_GROUP) {
        if (vlplay::group_set_mode(p, mode) != 0)
            return -1;
        std::lock_guard<std::mutex> hold(p->m);
        p->last_mode = mode;
        ++p->modes_set;
        p->strategy = strategy;
        return 0;
    }
    std::lock_guard<std::mutex> hold(p->m);
    if (!apply_mode(*p, mode))
        return -1;
    p->last_mode = mode;
    ++p->modes_set;
    p->strategy = strategy;
    vlplay::poke(*p);
    return 0;
}

// A copy of the picture shown; false when there is none.
bool shown_picture(
    const char* name, int32_t handle, std::initializer_list<long long> args, vlmedia::picture* out)
{
    player_ptr p = vlplay::lookup(name, handle, args);
    if (!p)
        return false;
    std::lock_guard<std::mutex> hold(p->m);
    if (p->shown.width <= 0 || p->shown.height <= 0)
        return false;
    *out = p->shown;
    return true;
}

template <class Change> int handler_call(const char* name, int32_t handle, Change&& change)
{
    player_ptr p = vlplay::lookup(name, handle, { handle });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    return change(*p) ? 0 : -1;
}

int inject(int32_t handle, player_event e)
{
    player_ptr p = vlplay::lookup_quiet("", handle);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->playing)
        return -1;
    p->events.push_back(std::move(e));
    vlplay::poke(*p);
    return 0;
}

} // namespace

namespace vlplay
{

void rate_meter::add(const vlmedia::frame_header& h, std::size_t bytes)
{
    if (h.video()) {
        m_marks.push_back({ h.timestamp_us, m_bytes });
        while (m_marks.size() > kWindow)
            m_marks.pop_front();
    }
    m_bytes += bytes;
}

void rate_meter::clear()
{
    m_marks.clear();
    m_bytes = 0;
}

void rate_meter::fill(VLPLAY_FRAME_INFO& info) const
{
    if (m_marks.size() < 2)
        return;
    const uint64_t a = m_marks.front().time_us;
    const uint64_t b = m_marks.back().time_us;
    const uint64_t span = a < b ? b - a : a - b;
    if (span == 0)
        return;
    info.frame_rate = int32_t(((m_marks.size() - 1) * 1000000u + span / 2) / span);
    // The bytes from the window's first frame to its last, the last's own
    // left out: one frame interval each.
    const uint64_t bytes = m_marks.back().bytes_before - m_marks.front().bytes_before;
    info.bit_rate = int32_t(bytes * 8u * 1000u / span);
}

uint64_t now_us()
{
    return clock_now();
}

void enqueue_frame(Player& p, std::vector<uint8_t> bytes)
{
    if (p.recording)
        record_input(*p.recording, bytes.data(), bytes.size());
    p.queued_bytes += bytes.size();
    p.queue.push_back(std::move(bytes));
    p.peak_queued = std::max(p.peak_queued, int32_t(p.queue.size()));
    member_fed(p);
}

bool start_player(const player_ptr& p)
{
    std::lock_guard<std::mutex> hold(p->m);
    if (p->playing)
        return true;
    p->playing = true;
    const uint64_t gen = ++p->generation;
    p->first_pending = true;
    p->known_kind = -1;
    p->known_width = p->known_height = 0;
    p->anchored = false;
    p->idle = false;
    p->end_sent = false;
    member_fed(*p);
    // A thread stopped from inside its own handler may still be finishing
    // that handler; it was detached then and ends by itself.
    if (p->worker.joinable())
        p->worker.detach();
    p->worker = std::thread(render_thread, p, gen);
    return true;
}

void forget_player(const player_ptr& p)
{
    stop_conversion(p);
    stop_talk(p);
    stop_player(p);
    leave_groups(p);
    std::shared_ptr<local_recording> rec;
    {
        std::lock_guard<std::mutex> hold(p->m);
        rec = std::move(p->recording);
        p->state.recording = 0;
        p->file.reset();
        p->file_open = false;
        p->entries.clear();
    }
    if (rec)
        record_finish(*rec, nullptr, nullptr);
}

void poke(Player& p)
{
    p.idle = false;
    p.cv.notify_all();
}

void stop_player(const player_ptr& p)
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(p->m);
        p->playing = false;
        ++p->generation;
        worker = std::move(p->worker);
        p->queue.clear();
        p->queued_bytes = 0;
        p->kept.clear();
        p->pos = 0;
        p->events.clear();
        p->captures.clear();
        p->want_drain = false;
        // A file stopped plays from its start when started again, not on
        // from behind what was read ahead.
        rewind_file(*p);
        p->cv.notify_all();
    }
    if (worker.joinable()) {
        // From inside one of its own handlers the render thread cannot be
        // joined: it ends by itself once the handler returns, and calls no
        // other (its generation is gone). It holds the player meanwhile.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    // A render thread stopped from inside its handler earlier may still be
    // in that handler: wait for it, not for ourselves.
    std::unique_lock<std::mutex> lk(p->m);
    const int mine = t_in_handler == p.get() ? 1 : 0;
    p->cv.wait(lk, [&] { return p->in_handler <= mine; });
    // A member that no longer plays is no longer waited for.
    member_fed(*p);
    if (!p->wake_group)
        return;
    p->wake_group = false;
    const std::shared_ptr<sync_group> group = p->group;
    lk.unlock();
    wake_other_members(group, p.get());
}

} // namespace vlplay

extern "C" {

int VLPLAY_CALL VLPlayCreatePlayInstance(int kind)
{
    vlplay::record_call("VLPlayCreatePlayInstance", { kind });
    if (vlplay::call_fails("VLPlayCreatePlayInstance") || !valid_kind(kind))
        return 0;
    player_ptr p = vlplay::add_player(kind);
    return p ? p->handle : 0;
}

int VLPLAY_CALL VLPlayDestroyPlayInstance(int handle)
{
    vlplay::record_call("VLPlayDestroyPlayInstance", { handle });
    player_ptr p = vlplay::take_player(handle);
    if (!p)
        return 0;
    vlplay::forget_player(p);
    return 1;
}

int VLPLAY_CALL VLPlaySetPlayWndEx(int32_t handle, void* window, const VLPLAY_PLAY_WND* wnd)
{
    return handler_call("VLPlaySetPlayWndEx", handle, [&](Player& p) {
        if (!wnd)
            return false;
        p.window = window;
        p.channel = wnd->channel;
        p.disable_hardware_decode = wnd->disable_hardware_decode;
        return true;
    });
}

int VLPLAY_CALL VLPlaySetCallbackMessageEx(int32_t handle, VLPLAY_MESSAGE_CALLBACK handler, void* context)
{
    return handler_call("VLPlaySetCallbackMessageEx", handle, [&](Player& p) {
        p.on_message = handler;
        p.message_context = context;
        return true;
    });
}

int VLPLAY_CALL VLPlaySetCallbackMessageV1(int32_t handle, const VLPLAY_TEXT_CALLBACK_RECORD* record)
{
    return handler_call("VLPlaySetCallbackMessageV1", handle, [&](Player& p) {
        if (!record)
            return false;
        p.on_text = record->handler;
        p.text_context = record->context;
        return true;
    });
}

int VLPLAY_CALL VLPlaySetZoomCallback(int32_t handle, const VLPLAY_ZOOM_CALLBACK_RECORD* record)
{
    return handler_call("VLPlaySetZoomCallback", handle, [&](Player& p) {
        if (!record)
            return false;
        p.on_zoom = record->handler;
        p.zoom_context = record->context;
        return true;
    });
}

int VLPLAY_CALL VLPlayRegisterManyCallbacks(int32_t handle, const VLPLAY_MANY_CALLBACKS* record)
{
    return handler_call("VLPlayRegisterManyCallbacks", handle, [&](Player& p) {
        if (!record)
            return false;
        p.many = *record;
        return true;
    });
}

int VLPLAY_CALL VLPlayRegisterSdkwrapperDrawCallback(
    int32_t handle, VLPLAY_DRAW_CALLBACK callback, void* user)
{
    return handler_call("VLPlayRegisterSdkwrapperDrawCallback", handle, [&](Player& p) {
        p.on_draw = callback;
        p.draw_user = user;
        return true;
    });
}

int VLPLAY_CALL VLPlayRegisterPictureCallback(int32_t handle, const VLPLAY_PICTURE_CALLBACK_RECORD* record)
{
    return handler_call("VLPlayRegisterPictureCallback", handle, [&](Player& p) {
        if (!record)
            return false;
        p.on_picture = record->picture;
        p.picture_user = record->user;
        return true;
    });
}

int VLPLAY_CALL VLPlaySetCushionRange(int32_t handle, int32_t low, int32_t high)
{
    player_ptr p = vlplay::lookup("VLPlaySetCushionRange", handle, { handle, low, high });
    if (!p || low < 0 || high < 1 || high > vlplay::kMaxHighWater || low > high)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    p->low_mark = low;
    p->high_water = high;
    vlplay::poke(*p);
    return 0;
}

int VLPLAY_CALL VLPlayStartPlay(int32_t handle)
{
    player_ptr p = vlplay::lookup("VLPlayStartPlay", handle, { handle });
    if (!p)
        return -1;
    vlplay::start_player(p);
    if (p->kind == VLPLAY_KIND_GROUP)
        vlplay::group_started(p);
    return 0;
}

int VLPLAY_CALL VLPlayStopPlay(int32_t handle)
{
    player_ptr p = vlplay::lookup("VLPlayStopPlay", handle, { handle });
    if (!p)
        return -1;
    vlplay::stop_player(p);
    if (p->kind == VLPLAY_KIND_GROUP)
        vlplay::group_stopped(p);
    // The local recording ends with the playing, its file complete.
    std::shared_ptr<vlplay::local_recording> rec;
    {
        std::lock_guard<std::mutex> hold(p->m);
        rec = std::move(p->recording);
        if (rec)
            p->state.recording = 0;
    }
    if (rec) {
        vlplay::record_finish(*rec, nullptr, nullptr);
        std::lock_guard<std::mutex> hold(p->m);
        vlplay::record_counts(*rec, &p->state);
    }
    return 0;
}

int VLPLAY_CALL VLPlayInputNetFrame(int32_t handle, const void* data, int32_t length)
{
    if (!data || length <= 0 || std::size_t(length) > vlmedia::kMaxFrameSize)
        return -1;
    player_ptr p = vlplay::lookup_quiet("VLPlayInputNetFrame", handle);
    if (!p)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The copy is made before the lock: the render thread is never held up
    // by a large frame, nor is the caller by the render thread.
    std::vector<uint8_t> frame(bytes, bytes + length);
    vlmedia::frame_header h;
    const bool readable = vlmedia::peek_frame(frame.data(), frame.size(), &h);
    std::lock_guard<std::mutex> hold(p->m);
    if (p->kind == VLPLAY_KIND_GROUP || p->queue.size() >= vlplay::kHardCapFrames
        || p->queued_bytes + frame.size() > vlplay::kHardCapBytes) {
        ++p->refused;
        return -1;
    }
    vlplay::enqueue_frame(*p, std::move(frame));
    ++p->accepted;
    if (readable) {
        p->net_meter.add(h, std::size_t(length));
        p->net_meter.fill(p->net);
    }
    vlplay::poke(*p);
    if (p->queue.size() >= std::size_t(p->high_water)) {
        p->want_drain = true;
        return VLPLAY_E_QUEUE_FULL;
    }
    return 0;
}

int VLPLAY_CALL VLPlayClearFrameBuffer(int32_t handle)
{
    player_ptr p = vlplay::lookup("VLPlayClearFrameBuffer", handle, { handle });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    // A file's frames read ahead are read again: the file plays on from
    // the picture shown, at its pace, without a gap.
    if (p->file_open) {
        vlplay::turn_file(*p);
        p->net_meter.clear();
        vlplay::poke(*p);
        return 0;
    }
    p->queue.clear();
    p->queued_bytes = 0;
    p->kept.clear();
    p->pos = 0;
    p->anchored = false;
    p->net_meter.clear();
    p->render_meter.clear();
    // A network member starts anew (a seek, another stream): its group's
    // clock starts again from the frames to come.
    if (p->group && p->kind != VLPLAY_KIND_GROUP)
        vlplay::member_seeked(*p);
    vlplay::poke(*p);
    return 0;
}

int VLPLAY_CALL VLPlayClearFlagEx(int32_t handle, int32_t flag)
{
    player_ptr p = vlplay::lookup("VLPlayClearFlagEx", handle, { handle, flag });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    if (flag == 1)
        p->first_pending = true;
    return 0;
}

int VLPLAY_CALL VLPlayClearTime(int32_t handle)
{
    player_ptr p = vlplay::lookup("VLPlayClearTime", handle, { handle });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    p->played_us = 0;
    p->anchored = false;
    if (p->group && p->kind != VLPLAY_KIND_GROUP && !p->file_open)
        vlplay::member_seeked(*p);
    vlplay::poke(*p);
    return 0;
}

int VLPLAY_CALL VLPlaySetPlayModeEx(int32_t handle, int32_t mode, int32_t strategy)
{
    return set_mode("VLPlaySetPlayModeEx", handle, mode, strategy);
}

int VLPLAY_CALL VLPlaySetPlayMode(int32_t handle, int32_t mode, int32_t reserved)
{
    return set_mode("VLPlaySetPlayMode", handle, mode, reserved);
}

int VLPLAY_CALL VLPlayCapturePicture(int32_t handle, const char* name)
{
    vlmedia::picture pic;
    if (!shown_picture("VLPlayCapturePicture", handle, { handle }, &pic) || !name || !*name)
        return -1;
    return vlmedia::save_picture(pic, name) ? 0 : -1;
}

int VLPLAY_CALL VLPlayCapturePictureToBuf(int32_t handle, uintptr_t word1, uintptr_t word2, uintptr_t word0)
{
    vlmedia::picture pic;
    if (!shown_picture("VLPlayCapturePictureToBuf", handle,
            { handle, static_cast<long long>(word1), static_cast<long long>(word2),
                static_cast<long long>(word0) },
            &pic)) {
        // A handle of the test control with a picture size set shows a
        // picture it never rendered: a capture of it succeeds and writes
        // nothing.
        player_ptr p = vlplay::lookup_quiet("VLPlayCapturePictureToBuf", handle);
        if (!p)
            return -1;
        std::lock_guard<std::mutex> hold(p->m);
        return p->kind == -1 && p->rendered == 0 && p->width > 0 && p->height > 0 ? 0 : -1;
    }
    std::vector<uint8_t> jpeg;
    if (!vlmedia::encode_jpeg(pic, &jpeg))
        return -1;
    auto* length = reinterpret_cast<int32_t*>(word2);
    if (length)
        *length = int32_t(jpeg.size());
    if (word0 == 0 || jpeg.size() > word1)
        return -1;
    std::memcpy(reinterpret_cast<void*>(word0), jpeg.data(), jpeg.size());
    return 0;
}

// ---- Test control -------------------------------------------------------

int VLPLAY_CALL VLPlayTestGetPlayer(int32_t handle, VLPLAY_TEST_PLAYER* out)
{
    if (!out)
        return -1;
    player_ptr p = vlplay::lookup_quiet("", handle);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    VLPLAY_TEST_PLAYER t {};
    t.kind = p->kind;
    t.playing = p->playing;
    t.last_mode = p->last_mode;
    t.modes_set = p->modes_set;
    t.strategy = p->strategy;
    t.paused = p->paused;
    t.reverse = p->reverse;
    t.speed_num = p->speed_num;
    t.speed_den = p->speed_den;
    t.high_water = p->high_water;
    t.hard_cap = int32_t(vlplay::kHardCapFrames);
    t.queued = int32_t(p->queue.size());
    t.peak_queued = p->peak_queued;
    t.kept = int32_t(p->kept.size());
    t.channel = p->channel;
    t.disable_hardware_decode = p->disable_hardware_decode;
    t.accepted = p->accepted;
    t.refused = p->refused;
    t.rendered = p->rendered;
    t.bad = p->bad;
    t.audio = p->audio;
    t.window = reinterpret_cast<uintptr_t>(p->window);
    *out = t;
    return 0;
}

int VLPLAY_CALL VLPlayTestInjectMessage(int32_t handle, int32_t code)
{
    player_event e;
    e.kind = player_event::message;
    e.code = code;
    return inject(handle, std::move(e));
}

int VLPLAY_CALL VLPlayTestInjectText(int32_t handle, int32_t pass_through, const char* text)
{
    if (!text)
        return -1;
    player_event e;
    e.kind = pass_through ? player_event::pass_text : player_event::text_to_handler;
    e.text = text;
    return inject(handle, std::move(e));
}

void VLPLAY_CALL VLPlayTestUseManualClock(int32_t on)
{
    g_manual_now = 0;
    g_manual = on != 0;
    for (const player_ptr& p : vlplay::all_players()) {
        std::lock_guard<std::mutex> hold(p->m);
        vlplay::poke(*p);
    }
}

void VLPLAY_CALL VLPlayTestAdvanceClock(uint64_t microseconds)
{
    g_manual_now += microseconds;
    // Under each player's lock: a render thread that read the clock before
    // it waits cannot miss the wake-up.
    for (const player_ptr& p : vlplay::all_players()) {
        std::lock_guard<std::mutex> hold(p->m);
        vlplay::poke(*p);
    }
}

int VLPLAY_CALL VLPlayTestWaitIdle(int32_t handle, int32_t timeout_ms)
{
    player_ptr p = vlplay::lookup_quiet("", handle);
    if (!p)
        return -1;
    std::unique_lock<std::mutex> lk(p->m);
    const bool done = p->cv.wait_for(lk, std::chrono::milliseconds(std::max(0, timeout_ms)),
        [&] { return p->in_handler == 0 && p->events.empty() && (!p->playing || p->idle); });
    return done ? 0 : -1;
}

} // extern "C"
