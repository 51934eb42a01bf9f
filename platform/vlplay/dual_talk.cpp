// The two-way talk of a player of kind 3 (vlplay.h, "Two-way talk"): a
// thread of its own captures synthetic local audio at the record's sample
// rate, passes the caller's own blocks on, and reports levels, all through
// the talk's handlers. The device's audio goes through the player's queue
// and render thread like any frame, which counts it as played.
//
// The talk's thread waits on the player's condition (so the test control's
// clock moves it too) and calls handlers without the player's lock.
#include "player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vlplay
{

namespace
{

constexpr std::size_t kMaxFedBlocks = 32;
constexpr int32_t kMaxFedLength = 64 * 1024;
// Far behind its pace (a stalled process) the capture starts the pace anew
// instead of making up for the gap at once.
constexpr uint64_t kMaxLagUs = 1000000;

std::atomic<int32_t> g_start_result { 0 };

// The talk a thread runs a handler of now: a stop from inside it must not
// wait for itself.
thread_local const talk_state* t_in_talk = nullptr;

uint64_t wall_us()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// The level of 16-bit little-endian samples in dB full scale, -90 to 0.
int32_t level_db(const uint8_t* data, std::size_t size)
{
    const std::size_t n = size / 2;
    if (n == 0)
        return -90;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = int16_t(uint16_t(data[2 * i] | uint16_t(data[2 * i + 1]) << 8));
        sum += double(v) * double(v);
    }
    const double rms = std::sqrt(sum / double(n)) / 32768.0;
    if (rms <= 0)
        return -90;
    return int32_t(std::clamp(std::lround(20.0 * std::log10(rms)), -90L, 0L));
}

bool valid_record(const VLPLAY_TALK_RECORD& r)
{
    static const int32_t kFormats[] = { 1, 10, 36, 37, 38, 39, 40 };
    for (uint8_t b : r.reserved)
        if (b)
            return false;
    return r.sample_rate >= 8000 && r.sample_rate <= 48000 && r.sample_bits == 16
        && std::find(std::begin(kFormats), std::end(kFormats), r.audio_format) != std::end(kFormats)
        && (r.word_x == 0 || r.word_x == 1) && r.reserved16 == 0
        && (r.disable_record == 0 || r.disable_record == 1) && (r.word_z == 1 || r.word_z == 2)
        && r.echo_cancel >= 0 && r.echo_cancel <= 2;
}

} // namespace

struct talk_state {
    VLPLAY_TALK_RECORD record {};
    uint64_t interval_us = 20000;
    std::thread worker;
    bool running = true; // cleared by stop_talk
    int in_handler = 0;
    std::deque<std::vector<uint8_t>> fed; // the caller's blocks, in order
    uint32_t sequence = 0;
    uint64_t start_now = 0; // the players' clock when frame 0 was due
    uint64_t start_wall = 0; // its time stamp
    uint64_t captured = 0; // frames due since start_now, made
    uint64_t audio_seen = 0; // the player's played audio at the last report
    int32_t last_record_db = -90;
};

namespace
{

// Runs a handler without the player's lock; false once the talk stops.
template <class F> bool talk_out(std::unique_lock<std::mutex>& lk, Player& p, talk_state& t, F&& f)
{
    if (!t.running)
        return false;
    ++t.in_handler;
    const talk_state* outer = t_in_talk;
    t_in_talk = &t;
    lk.unlock();
    f();
    lk.lock();
    t_in_talk = outer;
    --t.in_handler;
    p.cv.notify_all();
    return t.running;
}

// Hands a block to the dual handler (under lk, which talk_out releases).
bool hand_on(std::unique_lock<std::mutex>& lk, Player& p, talk_state& t, const std::vector<uint8_t>& block)
{
    const VLPLAY_DUAL_CALLBACK on_dual = p.on_dual;
    void* context = p.dual_context;
    if (!on_dual)
        return t.running;
    return talk_out(lk, p, t,
        [&] { on_dual(uintptr_t(block.size()), reinterpret_cast<uintptr_t>(block.data()), context); });
}

void talk_thread(player_ptr pp, std::shared_ptr<talk_state> tp)
{
    Player& p = *pp;
    talk_state& t = *tp;
    std::unique_lock<std::mutex> lk(p.m);
    while (t.running) {
        if (!t.fed.empty()) {
            std::vector<uint8_t> block = std::move(t.fed.front());
            t.fed.pop_front();
            t.last_record_db = level_db(block.data(), block.size());
            ++p.talk_seen.fed;
            if (!hand_on(lk, p, t, block))
                break;
            continue;
        }
        const uint64_t now = now_us();
        uint64_t due = t.start_now + t.captured * t.interval_us;
        if (now > due && now - due > kMaxLagUs) {
            t.start_now = now;
            t.start_wall = wall_us();
            t.captured = 0;
            due = now;
        }
        if (now < due) {
            p.cv.wait_for(lk, std::chrono::microseconds(std::min<uint64_t>(due - now, 1000000)));
            continue;
        }
        vlmedia::frame_header h;
        h.kind = vlmedia::frame_kind::audio;
        h.sequence = t.sequence++;
        h.timestamp_us = t.start_wall + t.captured * t.interval_us;
        h.width = h.height = 0;
        h.payload_length = vlmedia::payload_length_for(vlmedia::frame_kind::audio, 0, 0);
        ++t.captured;
        const std::vector<uint8_t> frame = vlmedia::encode_frame(h);
        t.last_record_db = level_db(frame.data() + vlmedia::kFrameHeaderSize, h.payload_length);
        ++p.talk_seen.captured;
        if (!hand_on(lk, p, t, frame))
            break;
        if (t.captured % VLPLAY_TALK_LEVEL_FRAMES != 0 || !p.on_db)
            continue;
        const int32_t play_db = p.audio > t.audio_seen ? -20 : -90;
        t.audio_seen = p.audio;
        const int32_t record_db = t.last_record_db;
        const VLPLAY_AUDIO_DB_CALLBACK on_db = p.on_db;
        void* context = p.db_context;
        ++p.talk_seen.levels;
        if (!talk_out(lk, p, t, [&] { on_db(record_db, play_db, context); }))
            break;
    }
}

} // namespace

void stop_talk(const player_ptr& p)
{
    std::shared_ptr<talk_state> t;
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(p->m);
        t = std::move(p->talk);
        if (!t)
            return;
        t->running = false;
        t->fed.clear();
        p->talk_seen.talking = 0;
        worker = std::move(t->worker);
        p->cv.notify_all();
    }
    if (worker.joinable()) {
        // From inside its own handler the thread cannot be joined: it ends
        // by itself once the handler returns.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    std::unique_lock<std::mutex> lk(p->m);
    const int mine = t_in_talk == t.get() ? 1 : 0;
    p->cv.wait(lk, [&] { return t->in_handler <= mine; });
}

void reset_talk_switch()
{
    g_start_result = 0;
}

} // namespace vlplay

using vlplay::Player;
using vlplay::player_ptr;

extern "C" {

int VLPLAY_CALL VLPlayRegisterSetDualCallback(int32_t handle, VLPLAY_DUAL_CALLBACK handler, void* context)
{
    player_ptr p = vlplay::lookup("VLPlayRegisterSetDualCallback", handle, { handle });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    p->on_dual = handler;
    p->dual_context = context;
    return 0;
}

int VLPLAY_CALL VLPlayRegisterSetAudioDbCallback(
    int32_t handle, VLPLAY_AUDIO_DB_CALLBACK handler, void* context)
{
    player_ptr p = vlplay::lookup("VLPlayRegisterSetAudioDbCallback", handle, { handle });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    p->on_db = handler;
    p->db_context = context;
    return 0;
}

int VLPLAY_CALL VLPlayStartDualTalk_V1(int32_t handle, const VLPLAY_TALK_RECORD* record)
{
    player_ptr p;
    if (record)
        p = vlplay::lookup("VLPlayStartDualTalk_V1", handle,
            { handle, record->sample_rate, record->sample_bits, record->audio_format, record->word_x,
                record->reserved16, record->disable_record, record->word_z, record->echo_cancel });
    else
        vlplay::record_call("VLPlayStartDualTalk_V1", { handle });
    if (!p || p->kind != VLPLAY_KIND_TALK || !vlplay::valid_record(*record))
        return -1;
    {
        std::lock_guard<std::mutex> hold(p->m);
        if (p->talk)
            return -1;
        p->talk_seen.record = *record;
        if (const int32_t forced = vlplay::g_start_result.load())
            return forced;
    }
    // The device's audio plays through the render thread.
    vlplay::start_player(p);
    std::lock_guard<std::mutex> hold(p->m);
    if (p->talk)
        return -1; // another thread started one meanwhile
    auto t = std::make_shared<vlplay::talk_state>();
    t->record = *record;
    t->interval_us = vlmedia::talk_frame_interval_us(record->sample_rate);
    t->start_now = vlplay::now_us();
    t->start_wall = vlplay::wall_us();
    t->audio_seen = p->audio;
    p->talk = t;
    p->talk_seen.talking = 1;
    t->worker = std::thread(vlplay::talk_thread, p, t);
    return 0;
}

int VLPLAY_CALL VLPlaySendDualTalkData(int32_t handle, const void* data, int32_t length)
{
    player_ptr p = vlplay::lookup("VLPlaySendDualTalkData", handle, { handle, length });
    if (!p)
        return -1;
    const bool readable = data && length >= 1 && length <= vlplay::kMaxFedLength;
    std::vector<uint8_t> block;
    if (readable)
        block.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    std::lock_guard<std::mutex> hold(p->m);
    if (!readable || !p->talk || p->talk->fed.size() >= vlplay::kMaxFedBlocks) {
        ++p->talk_seen.fed_refused;
        return -1;
    }
    p->talk->fed.push_back(std::move(block));
    vlplay::poke(*p);
    return 0;
}

int VLPLAY_CALL VLPlayStopDualTalk(int32_t handle)
{
    player_ptr p = vlplay::lookup("VLPlayStopDualTalk", handle, { handle });
    if (!p)
        return -1;
    vlplay::stop_talk(p);
    vlplay::stop_player(p);
    return 0;
}

int VLPLAY_CALL VLPlayTestGetTalk(int32_t handle, VLPLAY_TEST_TALK* talk)
{
    if (!talk)
        return -1;
    player_ptr p = vlplay::lookup_quiet("", handle);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    *talk = p->talk_seen;
    return 0;
}

void VLPLAY_CALL VLPlayTestSetTalkStartResult(int32_t result)
{
    vlplay::g_start_result = result;
}

} // extern "C"
