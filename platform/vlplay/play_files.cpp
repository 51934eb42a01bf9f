// The recording files the players open and play. A player holds at most
// one open file or list of files: for each file the facts its check learnt
// (every file is read whole once, at the open) and the part of it that
// plays; for the file playing, a reader its render thread reads the frames
// with, a few ahead of the one shown.
#include "player.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace
{

using vlplay::play_entry;
using vlplay::Player;
using vlplay::player_ptr;

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Frames of one group of pictures kept when reading backwards: a file of
// one key frame in a long stream must not fill the memory.
constexpr std::size_t kMaxGopFrames = 256;
constexpr std::size_t kMaxGopBytes = 64u * 1024u * 1024u;

// The file that plays (under p.m, while a file is open).
const play_entry& current(const Player& p)
{
    return p.entries[p.cur];
}

std::size_t key_count(const play_entry& e)
{
    return e.end_key - e.first_key;
}

// A seek can land in the file's part: it has a key frame to start from.
bool seekable(const play_entry& e)
{
    return !e.empty && key_count(e) > 0;
}

bool key_before(uint64_t t, const vlplay::record_key& k)
{
    return t < k.time_us;
}

// The part of the file between begin and end (0: the file's own first or
// last frame), and its key frames.
void select_part(play_entry& e, uint64_t begin, uint64_t end)
{
    e.lo = begin ? std::max(begin, e.facts.begin_us) : e.facts.begin_us;
    e.hi = end ? std::min(end, e.facts.end_us) : e.facts.end_us;
    e.empty = e.lo > e.hi;
    e.first_key = e.end_key = 0;
    if (e.empty)
        return;
    const auto& keys = e.facts.keys;
    const auto from = std::upper_bound(keys.begin(), keys.end(), e.lo, key_before);
    e.first_key = from == keys.begin() ? 0 : std::size_t(from - keys.begin()) - 1;
    const auto to = std::upper_bound(keys.begin(), keys.end(), e.hi, key_before);
    e.end_key = std::max(e.first_key, std::size_t(to - keys.begin()));
}

// The last key frame of the part at or before the time (its first when
// none is).
std::size_t key_at(const play_entry& e, uint64_t time_us)
{
    if (key_count(e) == 0)
        return e.first_key;
    const auto& keys = e.facts.keys;
    const auto first = keys.begin() + std::ptrdiff_t(e.first_key);
    const auto it = std::upper_bound(first, keys.begin() + std::ptrdiff_t(e.end_key), time_us, key_before);
    return it == first ? e.first_key : std::size_t(it - keys.begin()) - 1;
}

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

// Playing goes on forwards from key frame k of the current file, frames
// before `from` (and before its part) passed over; backwards from the
// frames before `before` of key frame k's group and the groups before it
// (under p.m).
void position(Player& p, std::size_t k, uint64_t from, uint64_t before)
{
    const play_entry& e = current(p);
    p.skip_until = std::max(from, e.lo);
    p.file_rev_key = e.first_key;
    p.file_rev_end = e.facts.size;
    p.file_rev_before = 0;
    if (e.empty) {
        p.file_next = e.facts.size;
        return;
    }
    if (key_count(e) == 0) {
        // Its part holds no key frame (audio only): forwards from the start.
        p.file_next = vlplay::kRecordHeaderSize;
        return;
    }
    const auto& keys = e.facts.keys;
    p.file_next = keys[k].offset;
    p.file_rev_key = k + 1;
    p.file_rev_end = k + 1 < keys.size() ? keys[k + 1].offset : e.facts.size;
    p.file_rev_before = std::min(before, e.hi == kNoLimit ? kNoLimit : e.hi + 1);
}

// File i of the list becomes the current one; its reader is opened when it
// is read (under p.m).
void go_to(Player& p, std::size_t i)
{
    if (i == p.cur)
        return;
    p.cur = i;
    p.file.reset();
}

// Playing goes on in file i from the start of its part, or backwards from
// its end (under p.m).
void enter(Player& p, std::size_t i)
{
    go_to(p, i);
    drop_ahead(p);
    const play_entry& e = current(p);
    if (p.reverse)
        position(p, key_at(e, e.hi), 0, kNoLimit);
    else
        position(p, e.first_key, 0, kNoLimit);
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

// Where a time plays in the list: the first file whose part holds it; else
// the start of the part that begins soonest after it; else the last frame
// of the part that ends latest. False when no part can be sought in.
bool find_time(const Player& p, uint64_t t, std::size_t* index, uint64_t* at)
{
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const play_entry& e = p.entries[i];
        if (seekable(e) && e.lo <= t && t <= e.hi) {
            *index = i;
            *at = t;
            return true;
        }
    }
    std::size_t after = kNone;
    std::size_t latest = kNone;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const play_entry& e = p.entries[i];
        if (!seekable(e))
            continue;
        if (e.lo > t && (after == kNone || e.lo < p.entries[after].lo))
            after = i;
        if (latest == kNone || e.hi > p.entries[latest].hi)
            latest = i;
    }
    if (after != kNone) {
        *index = after;
        *at = p.entries[after].lo;
        return true;
    }
    if (latest == kNone)
        return false;
    *index = latest;
    *at = p.entries[latest].hi;
    return true;
}

// index: a file of the list, or -1 for the one whose part holds the time.
// capture: a player with a capture handler takes a picture there.
int seek_time(const char* name, int32_t handle, std::initializer_list<long long> args, uint64_t time_us,
    int32_t index, bool capture = false)
{
    player_ptr p = vlplay::lookup(name, handle, args);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    capture = capture && p->on_capture;
    if (!p->file_open || index < -1 || (capture && p->captures.size() >= VLPLAY_MAX_CAPTURES))
        return -1;
    std::size_t i = 0;
    uint64_t t = 0;
    if (index == -1) {
        if (!find_time(*p, time_us, &i, &t))
            return -1;
    } else {
        i = std::size_t(index);
        if (i >= p->entries.size() || !seekable(p->entries[i]))
            return -1;
        // Past the end: the last frame is shown.
        t = std::min(std::max(time_us, p->entries[i].lo), p->entries[i].hi);
    }
    go_to(*p, i);
    const std::size_t k = key_at(current(*p), t);
    if (capture)
        p->captures.push_back({ current(*p).path, current(*p).facts.keys[k].offset });
    seek(*p, k, t, t + 1);
    return 0;
}

// What a caller asked to open: one file of the list.
struct wanted_file {
    std::string path;
    std::string password;
    uint64_t begin = 0;
    uint64_t end = 0;
};

// Closes what the player held (under p.m).
void close_files(Player& p)
{
    p.file_open = false;
    p.file.reset();
    p.entries.clear();
    p.cur = 0;
    drop_ahead(p);
}

int open_files(const char* name, int handle, const std::vector<wanted_file>& files, bool auto_next)
{
    player_ptr p = vlplay::lookup_quiet(name, handle);
    if (!p)
        return -1;
    {
        std::lock_guard<std::mutex> hold(p->m);
        close_files(*p);
    }
    // Checked outside the lock: long files must not hold up the player.
    std::vector<play_entry> entries;
    entries.reserve(files.size());
    for (const wanted_file& w : files) {
        play_entry e;
        e.path = w.path;
        const int result = vlplay::check_record_file(w.path.c_str(), w.password.c_str(), &e.facts);
        if (result != vlplay::open_ok)
            return result;
        select_part(e, w.begin, w.end);
        entries.push_back(std::move(e));
    }
    std::shared_ptr<vlplay::record_file_reader> reader = vlplay::record_file_reader::open(entries[0].path);
    if (!reader)
        return vlplay::open_unreadable;
    std::lock_guard<std::mutex> hold(p->m);
    close_files(*p);
    p->file_open = true;
    p->entries = std::move(entries);
    p->auto_next = auto_next;
    p->file = std::move(reader);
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

// The recorder's line of a list: handle, count, the auto-next switch, and
// of each file (the first 16) its name, times, password and index.
std::string list_line(int handle, const VLPLAY_PLAY_FILE_LIST* list)
{
    std::string line = std::to_string(handle);
    if (!list)
        return line;
    line += ' ' + std::to_string(list->count) + ' ' + std::to_string(int(list->disable_auto_goto_next_file));
    if (!list->entries)
        return line;
    const int shown = std::min(std::max(list->count, 0), 16);
    for (int i = 0; i < shown; ++i) {
        const VLPLAY_PLAY_FILE& e = list->entries[i];
        line += " \"" + slot_text(e.file_name, sizeof e.file_name) + "\" " + std::to_string(e.begin_time)
            + ' ' + std::to_string(e.end_time) + " \"" + slot_text(e.password, sizeof e.password) + "\" "
            + std::to_string(e.comv_index);
    }
    if (list->count > shown)
        line += " ...";
    return line;
}

} // namespace

namespace vlplay
{

bool fill_from_file(std::unique_lock<std::mutex>& lk, Player& p, uint64_t gen)
{
    const play_entry& e = current(p);
    if (e.empty) {
        p.file_end = true;
        return true;
    }
    const uint64_t epoch = p.file_epoch;
    if (!p.file) {
        // The list's next file, opened as its turn comes: a long list does
        // not hold every file open.
        const std::string path = e.path;
        lk.unlock();
        std::shared_ptr<record_file_reader> reader = record_file_reader::open(path);
        lk.lock();
        if (p.generation != gen)
            return false;
        if (p.file_epoch != epoch)
            return true;
        if (reader) {
            p.file = std::move(reader);
        } else {
            // Gone or unreadable since it was opened.
            player_event ev;
            ev.code = VLPLAY_MSG_UNREADABLE_FRAME;
            p.events.push_back(ev);
            p.file_end = true;
        }
        return true;
    }
    const std::shared_ptr<record_file_reader> reader = p.file;
    const uint64_t lo = e.lo;
    const uint64_t hi = e.hi;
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
        if (ok && f.time_us <= hi) {
            p.file_next = next;
            got.push_back(std::move(f.payload));
        } else {
            end = true;
            damaged = !ok && at < reader->size();
        }
    } else if (p.file_rev_key <= e.first_key) {
        end = true;
    } else {
        // Backwards: a whole group of pictures is read forwards, its video
        // frames of the part before the limit queued newest first.
        const uint64_t from = e.facts.keys[p.file_rev_key - 1].offset;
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
            if (f.type == frame_type::audio || f.time_us >= before || f.time_us < lo)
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
        player_event ev;
        ev.code = VLPLAY_MSG_UNREADABLE_FRAME;
        p.events.push_back(ev);
        p.file_end = true;
    }
    return true;
}

void rewind_file(Player& p)
{
    if (!p.file_open)
        return;
    enter(p, p.reverse ? p.entries.size() - 1 : 0);
}

void turn_file(Player& p)
{
    // From the picture shown; before any, from the part's start or end.
    const bool shown = !p.kept.empty();
    const uint64_t t = shown ? p.kept[p.pos].timestamp_us : 0;
    if (shown) {
        const vlmedia::frame_header h = p.kept[p.pos];
        p.kept.clear();
        p.kept.push_back(h);
        p.pos = 0;
    }
    drop_ahead(p);
    const play_entry& e = current(p);
    if (p.reverse)
        position(p, key_at(e, shown ? t : e.hi), 0, shown ? t : kNoLimit);
    else
        position(p, shown ? key_at(e, t) : e.first_key, shown ? t + 1 : 0, 0);
    // The pace goes on from the picture shown.
    p.anchored = shown;
    p.anchor_now = now_us();
    p.anchor_ts = t;
}

bool file_done(const Player& p)
{
    if (!p.file_open || !p.file_end || !p.queue.empty())
        return false;
    return p.reverse ? p.pos == 0 : p.kept.empty() || p.pos + 1 >= p.kept.size();
}

void file_finished(Player& p)
{
    const bool more = p.reverse ? p.cur > 0 : p.cur + 1 < p.entries.size();
    player_event ev;
    if (more && p.auto_next) {
        // The next file follows at the same pace from the picture shown,
        // which alone is kept.
        if (!p.kept.empty()) {
            const vlmedia::frame_header h = p.kept[p.pos];
            p.kept.clear();
            p.kept.push_back(h);
            p.pos = 0;
        }
        const bool anchored = p.anchored;
        const uint64_t anchor_now = p.anchor_now;
        const uint64_t anchor_ts = p.anchor_ts;
        enter(p, p.reverse ? p.cur - 1 : p.cur + 1);
        p.anchored = anchored;
        p.anchor_now = anchor_now;
        p.anchor_ts = anchor_ts;
        ev.code = VLPLAY_MSG_FILE_NEXT;
        p.events.push_back(ev);
        return;
    }
    p.end_sent = true;
    ev.code = VLPLAY_MSG_FILE_END;
    p.events.push_back(ev);
    if (p.group)
        member_ended(p);
}

} // namespace vlplay

extern "C" {

int VLPLAY_CALL VLPlayOpenPlayFile(int handle, const char* file)
{
    if (!file)
        return -1;
    std::vector<wanted_file> files(1);
    files[0].path = file;
    return open_files("VLPlayOpenPlayFile", handle, files, true);
}

int VLPLAY_CALL VLPlayNewOpenPlayFileListExV1(int handle, const VLPLAY_PLAY_FILE_LIST* list)
{
    player_ptr p = vlplay::lookup_line("VLPlayNewOpenPlayFileListExV1", handle, list_line(handle, list));
    if (!p || !list || !list->entries || list->count < 1 || list->count > VLPLAY_MAX_PLAY_FILES)
        return -1;
    // Copied before anything else: the caller's entries may go once the call
    // returns.
    std::vector<wanted_file> files(std::size_t(list->count));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const VLPLAY_PLAY_FILE& entry = list->entries[i];
        files[i].path = slot_text(entry.file_name, sizeof entry.file_name);
        files[i].password = slot_text(entry.password, sizeof entry.password);
        files[i].begin = entry.begin_time;
        files[i].end = entry.end_time;
    }
    return open_files("VLPlayNewOpenPlayFileListExV1", handle, files, list->disable_auto_goto_next_file == 0);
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
    bool any = false;
    uint64_t lo = kNoLimit;
    uint64_t hi = 0;
    for (const play_entry& e : p->entries) {
        if (e.empty)
            continue;
        any = true;
        lo = std::min(lo, e.lo);
        hi = std::max(hi, e.hi);
    }
    if (!any)
        return 0;
    *begin = lo;
    *end = hi;
    return 1;
}

int VLPLAY_CALL VLPlayGetKeyFrameCount(int handle)
{
    player_ptr p = vlplay::lookup_quiet("VLPlayGetKeyFrameCount", handle);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->file_open)
        return 0;
    uint64_t count = 0;
    for (const play_entry& e : p->entries)
        count += key_count(e);
    return int(std::min<uint64_t>(count, uint64_t(std::numeric_limits<int>::max())));
}

int VLPLAY_CALL VLPlayClosePlayFile(int handle)
{
    player_ptr p = vlplay::lookup_quiet("VLPlayClosePlayFile", handle);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->file_open)
        return 0;
    close_files(*p);
    return 1;
}

int VLPLAY_CALL VLPlaySetCurPlayedTime(int32_t handle, uint64_t milliseconds)
{
    const uint64_t us = milliseconds > UINT64_MAX / 1000u ? UINT64_MAX : milliseconds * 1000u;
    return seek_time(
        "VLPlaySetCurPlayedTime", handle, { handle, static_cast<long long>(milliseconds) }, us, -1, true);
}

int VLPLAY_CALL VLPlaySetCurPlayedTimeEX(int32_t handle, uint32_t low, uint32_t high)
{
    return seek_time(
        "VLPlaySetCurPlayedTimeEX", handle, { handle, low, high }, (uint64_t(high) << 32) | low, -1);
}

int VLPLAY_CALL VLPlaySetCurPlayedTimeV1(int32_t handle, const VLPLAY_SEEK* seek)
{
    if (!seek) {
        vlplay::record_call("VLPlaySetCurPlayedTimeV1", { handle });
        return -1;
    }
    return seek_time("VLPlaySetCurPlayedTimeV1", handle,
        { handle, static_cast<long long>(seek->time_us), seek->index }, seek->time_us, seek->index);
}

int VLPLAY_CALL VLPlaySeekByKeyFrameIndex(int32_t handle, int32_t index)
{
    player_ptr p = vlplay::lookup("VLPlaySeekByKeyFrameIndex", handle, { handle, index });
    if (!p)
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    if (!p->file_open || index < 0)
        return -1;
    // The list's key frames counted one file after the other.
    std::size_t left = std::size_t(index);
    for (std::size_t i = 0; i < p->entries.size(); ++i) {
        const play_entry& e = p->entries[i];
        if (left >= key_count(e)) {
            left -= key_count(e);
            continue;
        }
        const std::size_t k = e.first_key + left;
        const uint64_t t = e.facts.keys[k].time_us;
        go_to(*p, i);
        seek(*p, k, 0, t + 1);
        return 0;
    }
    return -1;
}

} // extern "C"
