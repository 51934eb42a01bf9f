#pragma once
// Plays a recorded file, or an ordered list of them, from the local disk
// into the caller's window through a player of the file kind; belongs to
// no device. Reports reach the caller's status callback as {"status": "..."}
// (styled). The caller seeks by time or key frame and changes the play
// mode. Started with "sync play" it opens its files and waits for its
// synchronised group, which starts the player; vl_stop_playback then
// refuses it (the group owns it).
//
// The start request:
//   "file name"        the one file to play; when empty, "file list" is
//   "file list"        [{"path", "comv_index", "begin time", "end time"}]:
//                      the files in the order they play; each file's
//                      "begin time" and "end time" (microseconds since 1970,
//                      UTC; 0: the file's own first or last frame) select
//                      the part of it that plays
//   "password"         of the file or files (at most 63 bytes are used)
//   "comv_index"       of the one file
//   "channel", "cached decoded frame", "disable hardware decode",
//   "sync play", "strategy" (passed with every play mode),
//   "disable_auto_goto_next_file" (a list stops after each file)
// Paths are cut to 1023 bytes and the password to 63, as the player's file
// entry holds them.
//
// Threads and locks (base_instance.h for what every class shares):
// - start, stop and the slot operations run on the caller's thread; the
//   player runs the handlers.
// - the text and pass-through handlers deliver under the instance lock, the
//   play-message and zoom handlers without it; the callbacks they read are
//   set before the handlers are registered and cleared only after the
//   player is destroyed, when no handler runs any more.
// - the frame-queue lock (decoded_frames.h) guards the decoded-frame
//   queue, which no handler fills: get_decoded_frame answers null.
#include "core/base_instance.h"
#include "core/instance_records.h"
#include "instances/decoded_frames.h"
#include "vlplay.h"

#include <atomic>
#include <cstdint>
#include <json/value.h>
#include <string>
#include <vector>

// One file of a "file list".
struct local_playback_file {
    std::string path;
    std::int32_t comv_index = 0;
    std::uint64_t begin_time = 0;
    std::uint64_t end_time = 0;
};

// What a start request asks (missing keys read as 0, false or empty).
struct local_playback_request {
    std::string file_name;
    std::string password;
    std::int32_t comv_index = 0;
    // "file list", read only when "file name" is empty; `unordered` when it
    // is an object with members, whose order means nothing: refused.
    std::vector<local_playback_file> files;
    bool unordered = false;
    std::uint32_t channel = 0;
    int cached_decoded_frame = 0;
    bool disable_hardware_decode = false;
    bool sync_play = false;
    std::uint32_t strategy = 0;
    bool disable_auto_goto_next_file = false;
    Json::Value root;
};

// The request parsers and conversions, as pure functions (the fuzz target
// reads with them too). The start request: vl_success, or
// vl_parse_json_error for a text that does not parse or a value of a type
// that does not convert (a file of the list that is no object, a time that
// is no whole number from 0 to 2^64 - 1).
int read_local_playback_request(const char* json, local_playback_request& out);
// The player's file entry: the path cut to 1023 bytes, the password to 63.
void fill_local_play_file(const std::string& path, const std::string& password, std::int32_t comv_index,
    std::uint64_t begin_time, std::uint64_t end_time, VLPLAY_PLAY_FILE& entry);
// The seek request {"time", "index"}: index -1 when absent. vl_success or
// vl_parse_json_error.
int read_local_seek_request(const char* json, std::string& time, std::int32_t& index);
// "year-month-day hour:minute:second" as microseconds since 1970 read as
// UTC, the player's time base: six decimal numbers, those missing counting
// as 0. False (no time) for a month outside 1 to 12, a day below 1, a time
// before 1970, or one that does not fit a signed 64-bit count.
bool local_playback_time(const char* text, std::int64_t& microseconds);
// The play-mode code of an "operation type" (normal, pause, single frame,
// two to sixteen times slower or faster), or -1: a file plays no reverse
// here.
int local_play_mode_code(const std::string& text);
// The play-mode request {"operation type"} of a player that plays forwards
// only (a local file, a synchronised group): vl_success with the mode's
// code (local_play_mode_code), vl_parse_json_error, or vl_fail for a
// reverse mode or a text not in the table.
int read_forward_play_mode(const char* json, int& code);
// The text of a play message; "unknown error" for codes without one.
const char* local_play_message_text(int code);

class local_playback : public base_instance
{
public:
    local_playback();
    ~local_playback() override;

    // 0 when the files are open and (unless "sync play") playing;
    // vl_fail (no record, no player, no file to play), vl_parse_json_error,
    // vl_unknown_error, or the open's own code (vl_file_not_found,
    // vl_file_access_error, vl_need_input_password, vl_hk_mp4_file,
    // vl_unknown_mp4_file, vl_decode_failed, vl_frame_check_crc_failed).
    int start(const vl_local_playback_param* param);
    int stop() override;
    void* get_decoded_frame() override;
    int seek_by_time(const char* time) override;
    int seek_by_time_v1(const char* json) override;
    int set_play_mode(const char* json) override;
    int seek_by_key_frame_index(int index) override;
    bool is_sync_play() override { return m_sync_play.load(); }

    int player() const { return m_play.load(); }
    std::uintptr_t kept_word() const { return m_kept_word; }

private:
    static void VLPLAY_CALL on_play_message(int32_t code, void* context);
    static void VLPLAY_CALL on_text(const char* text, void* context);
    static void VLPLAY_CALL on_pass_through(const char* text, void* context);
    static void VLPLAY_CALL on_zoom(const VLPLAY_ZOOM_REPORT* report, void* context);

    // The files of the request as the player's entries, opened on the
    // player: the start's result (0 when they opened).
    int open_files(int play, const local_playback_request& request);

    std::atomic<int> m_play { 0 };
    // Set by start before any handler is registered; cleared by stop once
    // the player is gone.
    vl_json_callback m_status_callback = nullptr;
    vl_json_callback m_zoom_callback = nullptr;
    std::uintptr_t m_kept_word = 0;
    void* m_user = nullptr;
    std::atomic<bool> m_sync_play { false };
    decoded_frames m_frames;
    bool m_disable_hardware_decode = false;
    std::uint32_t m_strategy = 0;
    std::uint32_t m_channel = 0;
    std::string m_request_text; // the play-window record points into it
};
