// The recording files the players open. A player holds at most one open
// file: the facts its check learnt (the file itself is read once, at the
// open, and not kept open).
#include "player.h"

#include <cstring>
#include <string>

namespace
{

using vlplay::player_ptr;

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
    }
    // Checked outside the lock: a long file must not hold up the player.
    vlplay::record_file_facts facts;
    const int result = vlplay::check_record_file(file, password, &facts);
    if (result == vlplay::open_ok) {
        std::lock_guard<std::mutex> hold(p->m);
        p->file_open = true;
        p->facts = facts;
    }
    return result;
}

// A slot's text up to its first NUL, or the whole slot.
std::string slot_text(const char* slot, std::size_t size)
{
    return std::string(slot, strnlen(slot, size));
}

} // namespace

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
    return 1;
}

} // extern "C"
