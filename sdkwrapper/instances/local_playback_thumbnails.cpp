/*
 * Reads a start request, opens the named local file in a player of the thumbnail kind, and
 * forwards each picture that player captures to the caller's picture callback. start first stops
 * any earlier player. It then parses the request, creates the player and stores it both in m_play
 * and as the instance's play handle, opens a one-entry file list, registers the handlers, marks
 * the instance active and starts play. input_local_playback_time turns the caller's seconds into
 * milliseconds and moves the player there. stop clears the flag, ends the player and only then
 * drops the callback.
 */
#include "instances/local_playback_thumbnails.h"

#include "core/session_requests.h"
#include "instances/local_playback.h"
#include "instances/player_attach.h"

#include <cstring>
#include <limits>

// Parses into a local copy and moves it into out only on success, so a failed read leaves out
// untouched; the reader's result is checked once, after all three keys.
int read_local_thumbnails_request(const char* json, local_thumbnails_request& out)
{
    local_thumbnails_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    std::string type;
    in.read("file name", r.file_name);
    in.read("password", r.password);
    in.read("picture type", type);
    if (!in.ok())
        return vl_parse_json_error;
    r.picture_type = thumbnail_picture_type(type);
    out = std::move(r);
    return vl_success;
}

std::int32_t thumbnail_picture_type(const std::string& text)
{
    // The comparison is exact: "PNG" asks for JPEG.
    return text == "png" ? VLPLAY_PICTURE_PNG : VLPLAY_PICTURE_JPEG;
}

bool thumbnail_position_ms(int low, int high, std::uint64_t& milliseconds)
{
    // Each word goes through uint32_t before widening so a negative int is not sign-extended: low
    // -1, high 0 gives 4294967295 seconds, that is 4294967295000 ms.
    const std::uint64_t seconds
        = (std::uint64_t(std::uint32_t(high)) << 32) | std::uint64_t(std::uint32_t(low));
    // The check keeps seconds * 1000 inside 64 bits; high -1 gives a count near 2^64, which is
    // refused here instead of wrapping.
    if (seconds > std::numeric_limits<std::uint64_t>::max() / 1000u)
        return false;
    milliseconds = seconds * 1000u;
    return true;
}

int thumbnails_open_result(int result)
{
    // The raw open result is translated first, and only the listed codes pass through unchanged.
    const int code = vlsdk::play_file_open_error(result);
    switch (code) {
    case vl_success:
    case vl_file_not_found:
    case vl_file_access_error:
    case vl_need_input_password:
    case vl_hk_mp4_file:
    case vl_unknown_mp4_file:
        return code;
    default:
        // A file that does not decode, or whose checksum fails, is one
        // this class has no code of its own for.
        return vl_unknown_error;
    }
}

local_playback_thumbnails::local_playback_thumbnails()
    : base_instance(nullptr, instance_type::local_playback_thumbnails, "local_playback_thumbnails", nullptr)
{
}

local_playback_thumbnails::~local_playback_thumbnails()
{
    // Ends the player before the object goes, so no handler is left holding this as its context;
    // the qualified name calls this class's stop directly.
    local_playback_thumbnails::stop();
}

int local_playback_thumbnails::start(const char* json, vl_picture_callback callback, void* user)
{
    // Stopping first lets start run again on a live instance, and even a failed parse below leaves
    // it stopped, with no player and no callback.
    stop();
    local_thumbnails_request request;
    if (read_local_thumbnails_request(json, request) != vl_success) {
        log_unbound_line("call <local_playback_thumbnails start> error:vl_parse_json_error\n");
        return vl_parse_json_error;
    }
    const int play = VLPlayCreatePlayInstance(VLPLAY_KIND_THUMBNAILS);
    if (!play) {
        log_unbound_line("call <local_playback_thumbnails start> result:fail\n");
        return vl_fail;
    }
    // The player is stored before the open, so an open that fails still leaves it here for stop or
    // the destructor to end.
    m_play.store(play);
    set_play_handle(play);
    m_callback = callback;
    m_user = user;

    VLPLAY_PLAY_FILE entry;
    fill_local_play_file(request.file_name, request.password, 0, 0, 0, entry);
    VLPLAY_PLAY_FILE_LIST list;
    // Zeroed so that every list field other than entries and count reaches the player as 0.
    std::memset(&list, 0, sizeof list);
    list.entries = &entry;
    list.count = 1;
    const int opened = thumbnails_open_result(VLPlayNewOpenPlayFileListExV1(play, &list));
    // The early return does not end the player; active is still false, so positions are refused
    // until the next start.
    if (opened != vl_success) {
        log_unbound_line(
            "call <local_playback_thumbnails start> error:%s\n", vlsdk::play_file_open_error_name(opened));
        return opened;
    }
    // Registered only after m_callback and m_user are set; on_capture reads both without the lock.
    VLPlaySetCapturePictureCallback(play, request.picture_type, &local_playback_thumbnails::on_capture, this);
    VLPlaySetCallbackMessageEx(play, &local_playback_thumbnails::on_play_message, this);
    // Active before the player starts: a position may follow at once.
    set_active(true);
    VLPlayStartPlay(play);
    log_unbound_line("call <local_playback_thumbnails start> result:success\n");
    return vl_success;
}

int local_playback_thumbnails::stop()
{
    // Idle instances return at once, which keeps the calls from start and the destructor cheap.
    if (!active() && m_play.load() == 0)
        return vl_success;
    clear_active_locked();
    const int play = take_handle(m_play);
    if (play)
        set_play_handle(0);
    // end_player stops and then destroys the player; only after it returns may the callback be
    // dropped.
    end_player(play);
    // No handler runs any more: the callback can go.
    m_callback = nullptr;
    m_user = nullptr;
    log_unbound_line("call <local_playback_thumbnails stop> result:success\n");
    return vl_success;
}

int local_playback_thumbnails::input_local_playback_time(int low, int high)
{
    const int play = m_play.load();
    std::uint64_t milliseconds = 0;
    // Inactive, without a player, or with seconds that overflow: the player is not called at all.
    if (!active() || !play || !thumbnail_position_ms(low, high, milliseconds))
        return vl_fail;
    return VLPlaySetCurPlayedTime(play, milliseconds) == 0 ? vl_success : vl_fail;
}

void VLPLAY_CALL local_playback_thumbnails::on_capture(
    uintptr_t picture, int32_t length, int32_t /*width*/, int32_t /*height*/, void* context)
{
    // A null context, a null picture or a zero length is dropped rather than handed on.
    if (!context || !picture || !length)
        return;
    auto* self = static_cast<local_playback_thumbnails*>(context);
    self->guard_handler("local_thumbnail_capture", [&] {
        self->deliver_unlocked([&] {
            // The caller gets the player's picture pointer and length with 0 as the third
            // argument; width and height are not passed on.
            if (self->m_callback)
                self->m_callback(reinterpret_cast<const void*>(picture), length, 0, self->m_user);
        });
    });
}

void VLPLAY_CALL local_playback_thumbnails::on_play_message(int32_t /*code*/, void* /*context*/)
{
    // The player's messages stop here: the caller hears only pictures.
}
