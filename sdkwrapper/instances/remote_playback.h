#pragma once
// Plays recordings that a logged-in device stores: the network SDK streams
// the recorded frames of one channel and time range (a record-play stream,
// VLNetStartRecordPlayV2), a VLPlay player of the remote kind decodes and
// shows them, and playback messages reach the caller as
// {"channel": n, "status": "..."}. The caller seeks, switches streams and
// asks for more data. Started with "sync play" it only makes its player and
// waits for its synchronised group, which starts the stream (start_net).
//
// Threads and locks (base_instance.h for what every class shares):
// - start, stop and the slot operations run on the caller's thread; the
//   network SDK runs the frame, playback-message and pass-through handlers,
//   the player the play-message, text, pass-through and zoom handlers.
// - three locks, never two held at once, none across an SDK call that
//   waits for handlers (a stop or destroy):
//   - the instance lock: the active flag and the callbacks of the locked
//     deliveries;
//   - the handles lock: whoever takes a handle out (stop, play message 33,
//     the restarts of seek, stream switch and play mode) swaps it to 0 under this
//     lock and stops or destroys it afterwards through its own copy, so one
//     handle is stopped once; a new stream's handle is stored under it.
//     A stop waits (on it) for a play message 33 that took the player and
//     is still destroying it, so that no handler outlives the instance;
//   - the frame-queue lock (decoded_frames.h): the decoded-frame queue,
//     which no handler fills: get_decoded_frame answers null.
// - a player that asks for more data (play message 1) while a restart has
//   not stored the new stream's handle yet leaves a note, which the restart
//   answers once the handle is stored (m_want_more): the request is never
//   lost, or the new stream would stay held.
// - the handles the frame handler and play message 1 read without a lock
//   (the stream, the player) are atomics.
// - flow control: the frame handler answers 0 when the player is full (or
//   the caller's frame callback answered 2): the stream is held until the
//   player's play message 1 asks for more (VLNetReqRecordData).
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "core/time_text.h"
#include "instances/decoded_frames.h"
#include "vlnet.h"
#include "vlplay.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <json/value.h>
#include <mutex>
#include <string>

// What a playback request asks (its keys; missing keys read as 0, false or
// empty).
struct remote_playback_request {
    std::uint32_t channel = 0;
    bool has_range = false; // both "begin time" and "end time" given, not empty
    std::string begin_time, end_time;
    std::uint32_t record_type = 0;
    std::uint32_t type_words[4] = {}; // "record_type_ex"
    std::uint8_t dst_flag = 0; // 1 true, 2 false, 0 absent
    bool has_type_array = false;
    std::string type_array; // "record type arr", compact
    std::uint8_t stream_type = 0;
    bool sync_play = false;
    std::uint32_t strategy = 0;
    int cached_decoded_frame = 0;
    bool disable_hardware_decode = false;
    Json::Value root;
};

// "main stream" 0, "sub stream" 1, "mobile stream" 2, "fourth stream" 6;
// any other text 0.
std::uint8_t playback_stream_code(const std::string& text);
// The texts of the play messages (1 and 33 act and have none: empty) and of
// the playback messages (302: empty; codes not in the tables: "unknown
// error").
const char* playback_play_message_text(int code);
const char* playback_net_message_text(int code);

// The start request and the seek request ({"time"}), as pure functions:
// vl_success, or vl_parse_json_error for a text that does not parse or a
// value of a type that does not convert.
int read_remote_playback_request(const char* json, remote_playback_request& out);
int read_seek_request(const char* json, std::string& time, Json::Value* root = nullptr);
// The stream switch ({"stream type"}) by the playback's table.
int read_playback_switch(const char* json, std::uint8_t& code, Json::Value* root = nullptr);
// The play-mode request ({"operation type"}).
int read_play_mode_request(const char* json, std::string& text, Json::Value* root = nullptr);

class remote_playback : public base_instance
{
public:
    explicit remote_playback(device* owner);
    ~remote_playback() override;

    // 0 when the stream runs (with "sync play": the player is made and the
    // instance waits for its group), vl_fail when the player or the network
    // SDK refuses or a time text does not convert, vl_parse_json_error.
    int start(const vl_remote_playback_param* param);
    // Always runs all its steps and logs; keeps the callbacks.
    int stop() override;
    void* get_decoded_frame() override;
    int switch_stream_type(const char* json) override;
    int seek_by_time(const char* time) override;
    int seek_by_time_v1(const char* json) override;
    // {"operation type": text}: 0, vl_fail (no player, a text not in the
    // table, a restart the network SDK refused), vl_parse_json_error, or
    // vl_not_support_reverse for reverse on a device without it.
    int set_play_mode(const char* json) override;
    int start_net() override;
    int stop_net() override;
    bool is_sync_play() override { return m_sync_play.load(); }
    void detach_from_device() override;
    int deactivate() override;
    int request_more_frame() override;

    // The device's session handle, 0 once the device forgot the instance.
    int login_handle() const { return m_login_handle.load(); }
    std::uint32_t channel() const { return m_channel; }
    int stream_handle() const { return m_stream.load(); }
    int player() const { return m_play.load(); }
    int net_speed() const { return m_net_speed.load(); }
    int play_mode() const { return m_play_mode; }
    bool reverse() const { return m_reverse; }
    // The record as last sent (tests).
    const VLNET_RECORD_PLAY_REQUEST& record() const { return m_record; }
    // 0 with strategy 1 or without a device, else the device's
    // playback-capability byte.
    int capability() const;

protected:
    // A member of a synchronised group outlives its device's session: no
    // stream starts on it any more.
    void owner_forgotten() override;

private:
    // Handlers (context: the instance).
    static void VLPLAY_CALL on_play_message(int32_t code, void* context);
    static void VLPLAY_CALL on_text(const char* text, void* context);
    static void VLNET_CALL on_net_message(int32_t code, void* context);
    static void VLNET_CALL on_pass_through(const char* text, void* context);
    static int32_t VLNET_CALL on_frame(const void* data, int32_t length, void* context);
    static void VLPLAY_CALL on_zoom(const VLPLAY_ZOOM_REPORT* report, void* context);

    void report_status(const char* text);
    // Play message 33: the stream and the player close; the instance stays
    // active.
    void close_on_player_request();
    // Starts the stream of the record as it stands, storing its handle and
    // net speed; the handle or 0.
    int open_stream();
    // Takes the stream's handle out under the handles lock and stops it.
    void stop_stream();
    // A seek or switch: stops the stream and clears the player's buffers.
    void interrupt_stream(bool clear_time);
    // The player mode of a play-mode code, turning the player's direction
    // first where the code needs the other one.
    int player_mode_of(int play, int code);

    const vlsdk::vlnet_calls& m_calls; // lives as long as the process
    std::atomic<int> m_login_handle; // the device's, when it was made; 0 once forgotten
    VLNET_RECORD_PLAY_REQUEST m_record {};
    std::string m_request_text; // the record and the play-window record point into it
    int m_play_mode = 1;
    std::atomic<int> m_net_speed { 0 };
    decoded_frames m_frames;
    std::atomic<int> m_play { 0 };
    std::atomic<int> m_stream { 0 };
    std::uint32_t m_channel = 0;
    // Set by start before any handler is registered; kept by stop.
    vl_json_callback m_status_callback = nullptr;
    vl_json_callback m_zoom_callback = nullptr;
    vl_frame_callback m_frame_callback = nullptr;
    void* m_user = nullptr;
    std::atomic<bool> m_sync_play { false };
    std::uint32_t m_strategy = 0;
    std::mutex m_handles_lock;
    std::condition_variable m_handles_idle;
    int m_closing_players = 0; // guarded by m_handles_lock: message 33 destroying a player
    bool m_reverse = false;
    bool m_disable_hardware_decode = false;
    std::string m_record_type_arr;
    std::atomic<bool> m_want_more { false };
};
