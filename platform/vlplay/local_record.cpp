// Local recording (vlplay.h, "Local recording"): what a player receives is
// copied, as it arrives, into the recording's pending frames; the player's
// render thread writes them into recording files (RECORD_FILE.md), each
// frame of the synthetic format (FRAMES.md) stored whole as one frame of
// the file.
//
// Locks: `m` guards the pending frames and is a leaf (taken under a
// player's lock); `io` guards the files and is taken without a player's
// lock, before `m`. Whoever takes pending frames holds `io` from before
// taking them until they are written, so frames reach the files in the
// order they came.
#include "image_file.h"
#include "player.h"

#include <algorithm>
#include <atomic>

namespace vlplay
{

namespace
{

// Frames waiting to be written: beyond these the newest are dropped and
// the recording says so (message 32) rather than grow without end.
constexpr std::size_t kMaxPendingFrames = 1024;
constexpr std::size_t kMaxPendingBytes = 128u * 1024u * 1024u;

// "name.ext" -> "name_<n>.ext".
std::string part_name(const std::string& name, int n)
{
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : std::string();
    return stem + "_" + std::to_string(n) + ext;
}

} // namespace

// One recording file being written under a name of its own; only a
// complete file is renamed to the name asked for. Outside the anonymous
// namespace: local_recording, which holds it, is not file-local.
struct recording_output : record_file_output {
    uint64_t last_us = 0;
};

struct local_recording {
    std::string name;
    std::string password;
    std::string picture;
    int64_t max_size = 0;

    std::mutex m;
    std::deque<std::vector<uint8_t>> pending;
    std::size_t pending_bytes = 0;
    bool closed = false;
    bool overflowed = false; // frames were dropped; message 32 not sent yet
    std::size_t peak_bytes = 0;
    std::atomic<uint32_t> written { 0 };
    std::atomic<uint32_t> dropped { 0 };

    std::mutex io;
    std::unique_ptr<recording_output> current;
    std::unique_ptr<recording_output> next; // a switch waits for a key frame
    bool key_seen = false;
    bool picture_done = false;
    int parts = 0;
    uint64_t first_us = 0;
    uint64_t last_us = 0;
    bool any = false;

    // Writes frames (under io); the play messages to send.
    std::vector<int32_t> write(std::deque<std::vector<uint8_t>>& frames);
};

std::vector<int32_t> local_recording::write(std::deque<std::vector<uint8_t>>& frames)
{
    std::vector<int32_t> messages;
    for (std::vector<uint8_t>& bytes : frames) {
        vlmedia::frame_header h;
        if (vlmedia::check_frame(bytes.data(), bytes.size(), &h) != vlmedia::frame_check::ok)
            continue;
        const bool key = h.kind == vlmedia::frame_kind::key;
        // A switch takes effect at a key frame, the new file's first.
        if (key && next) {
            if (current && !current->commit())
                messages.push_back(VLPLAY_MSG_FILE_WRITE_FAILED);
            current = std::move(next);
        }
        // A file begins with a key frame: what comes before the first is
        // not recorded.
        if (!current || (!key && !key_seen))
            continue;
        if (key) {
            if (max_size > 0 && current->writer.frames() > 0
                && current->writer.bytes() + kRecordFrameHead + bytes.size() + 4 > uint64_t(max_size)) {
                if (!current->commit())
                    messages.push_back(VLPLAY_MSG_FILE_WRITE_FAILED);
                current.reset(new recording_output);
                if (!current->open(part_name(name, ++parts), password)) {
                    current.reset();
                    messages.push_back(VLPLAY_MSG_FILE_CREATE_FAILED);
                    continue;
                }
            }
            key_seen = true;
            if (!picture_done && !picture.empty()) {
                picture_done = true;
                vlmedia::picture pic;
                vlmedia::renderer().render(h, pic);
                vlmedia::save_picture(pic, picture);
            }
        }
        // A stream that jumps back in time (a device played backwards) is
        // not recorded until it goes forwards again: a file's times never
        // go back.
        if (current->writer.frames() > 0 && h.timestamp_us < current->last_us)
            continue;
        const frame_type type = key ? frame_type::key : h.video() ? frame_type::video : frame_type::audio;
        if (!current->writer.add_frame(type, h.timestamp_us, bytes.data(), bytes.size())) {
            // The disk is full or gone: the file keeps the whole frames
            // before the failure, never a half-written one; the recording
            // writes no more.
            current->salvage();
            current.reset();
            messages.push_back(VLPLAY_MSG_FILE_WRITE_FAILED);
            continue;
        }
        ++written;
        current->last_us = h.timestamp_us;
        if (!any)
            first_us = h.timestamp_us;
        any = true;
        last_us = h.timestamp_us;
    }
    frames.clear();
    // What was written reaches the file as it comes, not when it closes.
    if (current && !current->writer.flush()) {
        current->salvage();
        current.reset();
        messages.push_back(VLPLAY_MSG_FILE_WRITE_FAILED);
    }
    return messages;
}

void record_input(local_recording& r, const uint8_t* data, std::size_t size)
{
    std::lock_guard<std::mutex> hold(r.m);
    if (r.closed)
        return;
    if (r.pending.size() >= kMaxPendingFrames || r.pending_bytes + size > kMaxPendingBytes) {
        // The disk does not keep up: the frame is dropped whole, and
        // counted.
        r.overflowed = true;
        ++r.dropped;
        return;
    }
    r.pending.emplace_back(data, data + size);
    r.pending_bytes += size;
    r.peak_bytes = std::max(r.peak_bytes, r.pending_bytes);
}

bool record_pending(local_recording& r)
{
    std::lock_guard<std::mutex> hold(r.m);
    return !r.pending.empty() || r.overflowed;
}

std::vector<int32_t> record_drain(local_recording& r)
{
    std::lock_guard<std::mutex> io(r.io);
    std::deque<std::vector<uint8_t>> frames;
    bool overflowed = false;
    {
        std::lock_guard<std::mutex> hold(r.m);
        frames.swap(r.pending);
        r.pending_bytes = 0;
        overflowed = r.overflowed;
        r.overflowed = false;
    }
    std::vector<int32_t> messages = r.write(frames);
    if (overflowed)
        messages.push_back(VLPLAY_MSG_FILE_WRITE_FAILED);
    return messages;
}

void record_finish(local_recording& r, uint64_t* first, uint64_t* second)
{
    std::lock_guard<std::mutex> io(r.io);
    std::deque<std::vector<uint8_t>> frames;
    {
        std::lock_guard<std::mutex> hold(r.m);
        frames.swap(r.pending);
        r.pending_bytes = 0;
        r.closed = true;
    }
    r.write(frames);
    if (r.current)
        r.current->commit();
    r.current.reset();
    // A switch that found no key frame made a file without frames.
    if (r.next)
        r.next->discard();
    r.next.reset();
    if (first)
        *first = r.any ? r.first_us : 0;
    if (second)
        *second = r.any ? r.last_us : 0;
}

void record_counts(local_recording& r, VLPLAY_TEST_STATE* state)
{
    std::lock_guard<std::mutex> hold(r.m);
    state->record_written = r.written.load();
    state->record_dropped = r.dropped.load();
    state->record_peak_bytes = uint32_t(std::min<std::size_t>(r.peak_bytes, UINT32_MAX));
}

} // namespace vlplay

namespace
{

std::string text_of(const char* s)
{
    return s ? std::string(s) : std::string();
}

} // namespace

extern "C" {

int VLPLAY_CALL VLPlayStartlocalrecordFileEx(int32_t handle, const VLPLAY_LOCAL_RECORD* record)
{
    std::string line = std::to_string(handle);
    if (record)
        line += " " + vlplay::quoted_or_null(record->file_name) + " "
            + vlplay::quoted_or_null(record->picture_name) + " " + std::to_string(record->max_file_size) + " "
            + vlplay::quoted_or_null(record->password);
    vlplay::player_ptr p = vlplay::lookup_line("VLPlayStartlocalrecordFileEx", handle, line);
    if (!p || !record || !record->file_name || !*record->file_name)
        return -1;
    auto rec = std::make_shared<vlplay::local_recording>();
    rec->name = record->file_name;
    rec->password = text_of(record->password);
    rec->picture = text_of(record->picture_name);
    rec->max_size = record->max_file_size;
    {
        std::lock_guard<std::mutex> hold(p->m);
        if (p->recording || p->state.recording)
            return -1;
    }
    // The file is made on the caller's thread: a name that cannot be
    // written fails here, not later.
    rec->current.reset(new vlplay::recording_output);
    if (!rec->current->open(rec->name, rec->password))
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    if (p->recording || p->state.recording) {
        rec->current->discard();
        return -1;
    }
    p->recording = std::move(rec);
    p->state.recording = 1;
    return 0;
}

int VLPLAY_CALL VLPlaySwitchRecordFileV1(int32_t handle, const VLPLAY_RECORD_SWITCH* record)
{
    std::string line = std::to_string(handle);
    if (record)
        line += " " + vlplay::quoted_or_null(record->file_name) + " "
            + vlplay::quoted_or_null(record->password);
    vlplay::player_ptr p = vlplay::lookup_line("VLPlaySwitchRecordFileV1", handle, line);
    if (!p || !record || !record->file_name || !*record->file_name)
        return -1;
    std::shared_ptr<vlplay::local_recording> rec;
    {
        std::lock_guard<std::mutex> hold(p->m);
        rec = p->recording;
    }
    if (!rec)
        return -1;
    std::unique_ptr<vlplay::recording_output> next(new vlplay::recording_output);
    if (!next->open(record->file_name, text_of(record->password)))
        return -1;
    std::lock_guard<std::mutex> io(rec->io);
    {
        std::lock_guard<std::mutex> hold(rec->m);
        if (rec->closed) {
            next->discard();
            return -1;
        }
    }
    rec->name = record->file_name;
    rec->password = text_of(record->password);
    rec->parts = 0;
    // A switch asked for again before a key frame came replaces the one
    // waiting.
    if (rec->next)
        rec->next->discard();
    // Before the first key frame nothing was written: the new file is the
    // recording's file at once.
    if (!rec->key_seen) {
        if (rec->current)
            rec->current->discard();
        rec->current = std::move(next);
    } else {
        rec->next = std::move(next);
    }
    return 0;
}

} // extern "C"
