#pragma once
// Takes pictures from a recorded file on the local disk at the positions
// the caller steers to; belongs to no device. The file opens in a player of
// the thumbnail kind, which plays nothing but the pictures it takes: each
// position given with vl_input_local_playback_time (whole seconds since
// 1970, UTC, as the low and high words of a 64-bit count) makes the player
// decode the key frame at or before it, and the encoded picture reaches the
// caller's picture callback as (picture, length, 0, user). The player is
// also the instance's play handle, so the player-handle operations work on
// it.
//
// The start request (missing keys read as empty):
//   "file name"     the file to open (at most 1023 bytes are used)
//   "password"      of the file (at most 63 bytes are used)
//   "picture type"  "png" gives PNG pictures; anything else JPEG
//
// Threads and locks (base_instance.h for what every class shares):
// - start, stop and the position run on the caller's thread; the player's
//   thread runs the capture and play-message handlers.
// - the capture handler delivers without the instance lock, testing the
//   active flag only: the callback and user value it reads are set before
//   the handler is registered and cleared only after the player is
//   destroyed, when no handler runs any more.
// - the play-message handler keeps the player's messages to itself: the
//   caller gets no status texts from this class.
#include "core/base_instance.h"
#include "core/instance_records.h"
#include "vlplay.h"

#include <atomic>
#include <cstdint>
#include <json/value.h>
#include <string>

// What a start request asks.
struct local_thumbnails_request {
    std::string file_name;
    std::string password;
    std::int32_t picture_type = VLPLAY_PICTURE_JPEG;
    Json::Value root;
};

// The request parsers and conversions, as pure functions (the fuzz target
// reads with them too). The start request: vl_success, or
// vl_parse_json_error for a text that does not parse or a key of another
// type than a text.
int read_local_thumbnails_request(const char* json, local_thumbnails_request& out);
// The player's picture type of a "picture type" text: PNG for exactly
// "png", else JPEG.
std::int32_t thumbnail_picture_type(const std::string& text);
// A position of vl_input_local_playback_time: the seconds of the low and
// high words as the player's milliseconds; false when they do not fit 64
// bits (the player would be sent somewhere else).
bool thumbnail_position_ms(int low, int high, std::uint64_t& milliseconds);
// The start result of the player's open result: 0, vl_file_not_found,
// vl_file_access_error, vl_need_input_password, vl_hk_mp4_file,
// vl_unknown_mp4_file, else vl_unknown_error.
int thumbnails_open_result(int result);

class local_playback_thumbnails : public base_instance
{
public:
    local_playback_thumbnails();
    ~local_playback_thumbnails() override;

    // 0 when the file is open and the player waits for positions;
    // vl_parse_json_error, vl_fail (no player), or the open's code
    // (thumbnails_open_result). A failed open leaves the player with the
    // instance until it stops or goes.
    int start(const char* json, vl_picture_callback callback, void* user);
    int stop() override;
    // Seconds since 1970 as two words: 0 when the player took the position,
    // vl_fail when it refused it, the instance is not active, or the
    // seconds do not fit the player's 64-bit milliseconds.
    int input_local_playback_time(int low, int high) override;

    int player() const { return m_play.load(); }

private:
    static void VLPLAY_CALL on_capture(
        uintptr_t picture, int32_t length, int32_t width, int32_t height, void* context);
    static void VLPLAY_CALL on_play_message(int32_t code, void* context);

    std::atomic<int> m_play { 0 };
    // Set by start before the handlers are registered; cleared by stop once
    // the player is gone.
    vl_picture_callback m_callback = nullptr;
    void* m_user = nullptr;
};
