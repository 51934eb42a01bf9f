// The conversion of a recording into a new one (vlplay.h, "Pictures at
// positions and file conversion"): a thread of its own reads the source
// frame by frame, checks each frame and writes it into the target under a
// name of its own (record_file_output), renamed into place at the end.
//
// Locks: the player's lock guards only the player's pointer to its
// conversion; a conversion's own fields are set before its thread starts
// and read by that thread alone, but for `cancel`. The hold's lock is a
// leaf, taken by a held conversion and by whoever ends or releases it.
#include "frame.h"
#include "player.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>

namespace vlplay
{

struct conversion {
    std::shared_ptr<record_file_reader> reader;
    uint64_t size = 0; // of the source
    record_file_output out;
    VLPLAY_CONVERT_CALLBACK handler = nullptr;
    void* context = nullptr;
    std::atomic<bool> cancel { false };
    std::thread worker;
};

namespace
{

// The test control's hold: conversions wait before each frame while it is
// on, or until they are cancelled.
std::atomic<bool> g_hold { false };
std::mutex g_hold_lock;
std::condition_variable g_hold_changed;

// False when the conversion was cancelled.
bool wait_hold(conversion& c)
{
    if (g_hold.load()) {
        std::unique_lock<std::mutex> lk(g_hold_lock);
        g_hold_changed.wait(lk, [&] { return !g_hold.load() || c.cancel.load(); });
    }
    return !c.cancel.load();
}

void report(conversion& c, int32_t percent)
{
    if (c.handler && !c.cancel.load())
        c.handler(percent, c.context);
}

// A frame as the open checks it, with its synthetic frame: a known type
// that agrees with the frame's kind, and no picture before the first key
// frame. (The reader checked its checksum and length; the writer refuses a
// time that goes back.)
bool frame_checks(const record_frame& f, bool& key_seen)
{
    vlmedia::frame_header h;
    if (vlmedia::check_frame(f.payload.data(), f.payload.size(), &h) != vlmedia::frame_check::ok)
        return false;
    switch (f.type) {
    case frame_type::key:
        key_seen = true;
        return h.kind == vlmedia::frame_kind::key;
    case frame_type::video:
        return key_seen && h.kind == vlmedia::frame_kind::predicted;
    case frame_type::audio:
        return h.kind == vlmedia::frame_kind::audio;
    }
    return false;
}

// The target complete under its name; false when it has no frame or cannot
// be completed or renamed.
bool finish(conversion& c)
{
    return c.out.writer.close() && c.out.writer.frames() > 0 && c.out.rename_into_place();
}

void run(std::shared_ptr<conversion> cp)
{
    conversion& c = *cp;
    report(c, 0);
    uint64_t at = kRecordHeaderSize;
    int32_t told = 0;
    bool key_seen = false;
    bool ok = true;
    while (at < c.size) {
        if (!wait_hold(c)) {
            ok = false;
            break;
        }
        record_frame f;
        uint64_t next = 0;
        if (!c.reader->read(at, &f, &next) || !frame_checks(f, key_seen)
            || !c.out.writer.add_frame(f.type, f.time_us, f.payload.data(), f.payload.size())) {
            ok = false;
            break;
        }
        at = next;
        // 100 only once the target has its name.
        const auto percent = int32_t(std::min(99.0, double(at) * 100.0 / double(c.size)));
        if (percent > told) {
            told = percent;
            report(c, percent);
        }
    }
    // Closed before the rename: a target that is the source replaces it.
    c.reader.reset();
    if (!ok || c.cancel.load() || !finish(c)) {
        c.out.discard();
        return;
    }
    report(c, 100);
}

} // namespace

void stop_conversion(const player_ptr& p)
{
    std::shared_ptr<conversion> c;
    {
        std::lock_guard<std::mutex> hold(p->m);
        c = std::move(p->convert);
    }
    if (!c)
        return;
    {
        // Under the hold's lock: a held conversion cannot miss it.
        std::lock_guard<std::mutex> hold(g_hold_lock);
        c->cancel = true;
    }
    g_hold_changed.notify_all();
    if (!c->worker.joinable())
        return;
    // From inside its own handler the thread cannot be joined: it ends by
    // itself once the handler returns, removing what it wrote.
    if (c->worker.get_id() == std::this_thread::get_id())
        c->worker.detach();
    else
        c->worker.join();
}

void reset_conversion_hold()
{
    VLPlayTestHoldConversions(0);
}

} // namespace vlplay

extern "C" {

int VLPLAY_CALL VLPlayConvertFileStart(
    int32_t handle, const char* source, const char* target, void* context, VLPLAY_CONVERT_CALLBACK handler)
{
    vlplay::player_ptr p = vlplay::lookup_line("VLPlayConvertFileStart", handle,
        std::to_string(handle) + " " + vlplay::quoted_or_null(source) + " " + vlplay::quoted_or_null(target));
    if (!p || !source || !*source || !target || !*target || (p->kind != VLPLAY_KIND_FILE && p->kind != -1))
        return -1;
    {
        std::lock_guard<std::mutex> hold(p->m);
        if (p->convert)
            return -1;
    }
    auto c = std::make_shared<vlplay::conversion>();
    c->handler = handler;
    c->context = context;
    // The source's header and the target are tried on the caller's thread:
    // a file that does not open, or a name that cannot be written, fails
    // here rather than ending the reports later.
    const int opened = vlplay::check_record_header(source, nullptr, &c->size);
    if (opened != vlplay::open_ok)
        return opened;
    c->reader = vlplay::record_file_reader::open(source);
    if (!c->reader)
        return vlplay::open_unreadable;
    // A folder at the target would take no file at the end.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::u8path(target), ec)
        || !c->out.open(target, std::string(), vlplay::kRecordFlagConverted))
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    if (p->convert) {
        c->out.discard();
        return -1;
    }
    p->convert = c;
    c->worker = std::thread(vlplay::run, c);
    return 0;
}

int VLPLAY_CALL VLPlayConvertFileStop(int32_t handle)
{
    vlplay::player_ptr p = vlplay::lookup("VLPlayConvertFileStop", handle, { handle });
    if (!p)
        return -1;
    vlplay::stop_conversion(p);
    return 0;
}

void VLPLAY_CALL VLPlayTestHoldConversions(int32_t on)
{
    {
        std::lock_guard<std::mutex> hold(vlplay::g_hold_lock);
        vlplay::g_hold = on != 0;
    }
    vlplay::g_hold_changed.notify_all();
}

} // extern "C"
