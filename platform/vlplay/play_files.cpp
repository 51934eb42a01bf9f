// The recording files the players open and play. A player holds at most
// one open file: the facts its check learnt (the whole file is read once, at
// the open), and a reader its render thread reads the frames with, a few
// ahead of the one shown.
#include "player.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace
{

using vlplay::Player;
using vlplay::player_ptr;

// Frames of one group of pictures kept when reading backwards: a file of
// one key frame in a long stream must not fill the memory.
constexpr std::size_t kMaxGopFrames = 256;
constexpr std::size_t kMaxGopBytes = 64u * 1024u * 1024u;

// Drops what was read ahead and what is kept: the next picture comes from
// where the file is read next (under p.m).
void drop_ahead(Player& p)
{
    ++p.file_epoch;
    p.queue.clear();
    p.queued_bytes = 0;
    p.file_end = false;
    p.end_sent = false;
    p.anchored = false;
}

// The last key frame at or before the time (the first when none is).
std::size_t key_at(const Player& p, uint64_t time_us)
{
    const auto& keys = p.facts.keys;
    auto it = std::upper_bound(keys.begin(), keys.end(), time_us,
        [](uint64_t t, const vlplay::record_key& k) { return t < k.time_us; });
    return it == keys.begin() ? 0 : std::size_t(it - keys.begin()) - 1;
}

// Playing goes on forwards from key frame k, frames before `from` passed
// over; backwards from the frames before `before` (under p.m).
void position(Player& p, std::size_t k, uint64_t from, uint64_t before)
{
    const auto& keys = p.facts.keys;
    p.file_next = keys.empty() ? vlplay::kRecordHeaderSize : keys[k].offset;
    p.skip_until = from;
    p.file_rev_key = keys.empty() ? 0 : k + 1;
    p.file_rev_end = k + 1 < keys.size() ? keys[k + 1].offset : p.facts.size;
    p.file_rev_before = before;
}

// A seek: the queue and the kept pictures go, message 40 follows the next
// picture (under p.m).
void seek(Player& p, std::size_t k, uint64_t from, uint64_t before)
{
    drop_ahead(p);
    p.kept.clear();
    p.pos = 0;
    p.first_pending = true;
    position(p, k, from, before);
    if (p.group)
        vlplay::member_seeked(p);
    vlplay::poke(p);
}

int seek_time(const char* name, int32_t handle, std::initializer_list<long long> args, uint64_t time_us)
{
    player_ptr p = vlplay::lookup(name, handle, args);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->file || p->facts.keys.empty())
        return -1;
    // Past the end: the last frame is shown.
    const uint64_t t = std::min(std::max(time_us, p->facts.begin_us), p->facts.end_us);
    seek(*p, key_at(*p, t), t, t + 1);
    return 0;
}

int open_file(const char* name, int handle, const char* file, const char* password)
{
    if (!file)
        return -1;
    player_ptr p = vlplay::lookup_quiet(name, handle);
    if (!p)
        return -1;
    {
        std::lock_guard<std::mutex> hold(p->m);
        p->file_open = false;
        p->file.reset();
        drop_ahead(*p);
    }
    // Checked outside the lock: a long file must not hold up the player.
    vlplay::record_file_facts facts;
    int result = vlplay::check_record_file(file, password, &facts);
    std::shared_ptr<vlplay::record_file_reader> reader;
    if (result == vlplay::open_ok) {
        reader = vlplay::record_file_reader::open(file);
        if (!reader)
            result = vlplay::open_unreadable;
    }
    if (result != vlplay::open_ok)
        return result;
    std::lock_guard<std::mutex> hold(p->m);
    p->file_open = true;
    p->facts = std::move(facts);
    p->file = std::move(reader);
    drop_ahead(*p);
    p->kept.clear();
    p->pos = 0;
    p->first_pending = true;
    p->reverse = false;
    vlplay::rewind_file(*p);
    vlplay::poke(*p);
    return VLPLAY_OPEN_OK;
}

// A slot's text up to its first NUL, or the whole slot.
std::string slot_text(const char* slot, std::size_t size)
{
    return std::string(slot, strnlen(slot, size));
}

} // namespace

namespace vlplay
{

bool fill_from_file(std::unique_lock<std::mutex>& lk, Player& p, uint64_t gen)
{
    const std::shared_ptr<record_file_reader> reader = p.file;
    const uint64_t epoch = p.file_epoch;
    std::vector<std::vector<uint8_t>> got;
    bool end = false;
    bool damaged = false;
    if (!p.reverse) {
        const uint64_t at = p.file_next;
        uint64_t next = 0;
        record_frame f;
        lk.unlock();
        const bool ok = reader->read(at, &f, &next);
        lk.lock();
        if (p.generation != gen)
            return false;
        if (p.file_epoch != epoch)
            return true;
        if (ok) {
            p.file_next = next;
            got.push_back(std::move(f.payload));
        } else {
            end = true;
            damaged = at < reader->size();
        }
    } else if (p.file_rev_key == 0) {
        end = true;
    } else {
        // Backwards: a whole group of pictures is read forwards, its video
        // frames before the limit queued newest first.
        const uint64_t from = p.facts.keys[p.file_rev_key - 1].offset;
        const uint64_t to = p.file_rev_end;
        const uint64_t before = p.file_rev_before;
        std::deque<std::vector<uint8_t>> gop;
        std::size_t bytes = 0;
        lk.unlock();
        for (uint64_t at = from, next = 0; at < to; at = next) {
            record_frame f;
            if (!reader->read(at, &f, &next)) {
                damaged = true;
                break;
            }
            if (f.type == frame_type::audio || f.time_us >= before)
                continue;
            bytes += f.payload.size();
            gop.push_back(std::move(f.payload));
            while (gop.size() > kMaxGopFrames || (bytes > kMaxGopBytes && gop.size() > 1)) {
                bytes -= gop.front().size();
                gop.pop_front();
            }
        }
        lk.lock();
        if (p.generation != gen)
            return false;
        if (p.file_epoch != epoch)
            return true;
        p.file_rev_end = from;
        --p.file_rev_key;
        got.assign(std::make_move_iterator(gop.rbegin()), std::make_move_iterator(gop.rend()));
    }
    for (std::vector<uint8_t>& bytes : got)
        enqueue_frame(p, std::move(bytes));
    if (end)
        p.file_end = true;
    if (damaged) {
        // The file changed under the player since it was opened.
        player_event e;
        e.code = VLPLAY_MSG_UNREADABLE_FRAME;
        p.events.push_back(e);
        p.file_end = true;
    }
    return true;
}

void rewind_file(Player& p)
{
    if (!p.file)
        return;
    drop_ahead(p);
    if (p.reverse)
        position(
            p, p.facts.keys.empty() ? 0 : p.facts.keys.size() - 1, 0, std::numeric_limits<uint64_t>::max());
    else
        position(p, 0, 0, std::numeric_limits<uint64_t>::max());
}

void turn_file(Player& p)
{
    // From the picture shown; before any, from the file's start or end.
    const bool shown = !p.kept.empty();
    const uint64_t t = shown ? p.kept[p.pos].timestamp_us : 0;
    if (shown) {
        const vlmedia::frame_header h = p.kept[p.pos];
        p.kept.clear();
        p.kept.push_back(h);
        p.pos = 0;
    }
    drop_ahead(p);
    if (p.reverse)
        position(p,
            shown                      ? key_at(p, t)
                : p.facts.keys.empty() ? 0
                                       : p.facts.keys.size() - 1,
            0, shown ? t : std::numeric_limits<uint64_t>::max());
    else
        position(p, shown ? key_at(p, t) : 0, shown ? t + 1 : 0, 0);
    // The pace goes on from the picture shown.
    p.anchored = shown;
    p.anchor_now = now_us();
    p.anchor_ts = t;
}

bool file_done(const Player& p)
{
    if (!p.file || !p.file_end || !p.queue.empty())
        return false;
    return p.reverse ? p.pos == 0 : p.kept.empty() || p.pos + 1 >= p.kept.size();
}

} // namespace vlplay

extern "C" {

int VLPLAY_CALL VLPlayOpenPlayFile(int handle, const char* file)
{
    return open_file("VLPlayOpenPlayFile", handle, file, nullptr);
}

int VLPLAY_CALL VLPlayNewOpenPlayFileListExV1(int handle, const VLPLAY_PLAY_FILE_LIST* list)
{
    if (!list || !list->entries || list->count != 1)
        return -1;
    const VLPLAY_PLAY_FILE& entry = list->entries[0];
    const std::string name = slot_text(entry.file_name, sizeof entry.file_name);
    const std::string password = slot_text(entry.password, sizeof entry.password);
    return open_file("VLPlayNewOpenPlayFileListExV1", handle, name.c_str(), password.c_str());
}

int VLPLAY_CALL VLPlayGetPlayFileTimeRange(int handle, uint64_t* begin, uint64_t* end)
{
    if (!begin || !end)
        return 0;
    player_ptr p = vlplay::lookup_quiet("VLPlayGetPlayFileTimeRange", handle);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->file_open)
        return 0;
    *begin = p->facts.begin_us;
    *end = p->facts.end_us;
    return 1;
}

int VLPLAY_CALL VLPlayGetKeyFrameCount(int handle)
{
    player_ptr p = vlplay::lookup_quiet("VLPlayGetKeyFrameCount", handle);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> hold(p->m);
    return p->file_open ? int(p->facts.key_frames) : 0;
}

int VLPLAY_CALL VLPlayClosePlayFile(int handle)
{
    player_ptr p = vlplay::lookup_quiet("VLPlayClosePlayFile", handle);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->file_open)
        return 0;
    p->file_open = false;
    p->file.reset();
    drop_ahead(*p);
    return 1;
}

int VLPLAY_CALL VLPlaySetCurPlayedTime(int32_t handle, uint64_t milliseconds)
{
    const uint64_t us = milliseconds > UINT64_MAX / 1000u ? UINT64_MAX : milliseconds * 1000u;
    return seek_time("VLPlaySetCurPlayedTime", handle, { handle, static_cast<long long>(milliseconds) }, us);
}

int VLPLAY_CALL VLPlaySetCurPlayedTimeEX(int32_t handle, uint32_t low, uint32_t high)
{
    return seek_time("VLPlaySetCurPlayedTimeEX", handle, { handle, low, high }, (uint64_t(high) << 32) | low);
}

int VLPLAY_CALL VLPlaySetCurPlayedTimeV1(int32_t handle, const VLPLAY_SEEK* seek)
{
    if (!seek) {
        vlplay::record_call("VLPlaySetCurPlayedTimeV1", { handle });
        return -1;
    }
    if (seek->index != -1 && seek->index != 0) {
        vlplay::record_call(
            "VLPlaySetCurPlayedTimeV1", { handle, static_cast<long long>(seek->time_us), seek->index });
        return -1;
    }
    return seek_time("VLPlaySetCurPlayedTimeV1", handle,
        { handle, static_cast<long long>(seek->time_us), seek->index }, seek->time_us);
}

int VLPLAY_CALL VLPlaySeekByKeyFrameIndex(int32_t handle, int32_t index)
{
    player_ptr p = vlplay::lookup("VLPlaySeekByKeyFrameIndex", handle, { handle, index });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->file || index < 0 || std::size_t(index) >= p->facts.keys.size())
        return -1;
    const uint64_t t = p->facts.keys[std::size_t(index)].time_us;
    seek(*p, std::size_t(index), 0, t + 1);
    return 0;
}

} // extern "C"
