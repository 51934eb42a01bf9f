#pragma once
// The live video of one channel of a logged-in device: the network SDK
// delivers the stream (VLNetStartPreviewV1), the player decodes and shows it
// (a VLPlay player of the live kind), and stream states and player messages
// reach the caller as {"status":"..."}.
//
// Threads and locks (base_instance.h for what every class shares):
// - start, stop, the stream switch and get_decoded_frame run on the
//   caller's thread.
// - the play-message, text, stream-state and pass-through handlers deliver
//   under the instance lock; the frame and zoom handlers take no lock. The
//   handles those read without a lock (stream, player, active flag) are
//   atomics.
// - the start gate is held across VLNetStartPreviewV1 and the storing of
//   its handle and of the active flag, and the stream-state and
//   pass-through handlers pass through it first: the device's first states
//   ("start open stream") may come at once and must find the preview
//   active. That call never waits for a handler, so holding it there
//   cannot deadlock; nothing else holds it.
// - the frame-queue lock (decoded_frames.h) guards the decoded-frame
//   queue, which no handler fills: get_decoded_frame answers null (the
//   public header says so).
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "instances/decoded_frames.h"
#include "instances/player_attach.h"
#include "vlnet.h"
#include "vlplay.h"

#include <atomic>
#include <cstdint>
#include <json/value.h>
#include <mutex>
#include <string>

// What a preview request asks (its keys; missing keys read as 0, false or
// empty).
struct preview_request {
    std::uint32_t channel = 0;
    std::uint8_t stream_type = 0; // by the "stream type" table
    bool auto_connect = false;
    bool disable_hardware_decode = false;
    int cached_decoded_frame = 0;
    Json::Value root; // the parsed request
};

// "main stream" 0, "sub stream" 1, "mobile stream" 2, "zero stream" and
// "zero channel stream" 4, "fourth stream" 6; any other text 0.
std::uint8_t preview_stream_code(const std::string& text);
// The texts of the play messages (every code has one: "unknown error"
// for codes not in the table) and of the stream states (empty for codes
// that send nothing).
const char* preview_play_message_text(int code);
const char* preview_stream_state_text(std::uint32_t code);

// The start request and the switch request ({"stream type"}), as pure
// functions: vl_success, or vl_parse_json_error for a text that does not
// parse or a value of a type that does not convert.
int read_preview_request(const char* json, preview_request& out);
int read_stream_switch(const char* json, std::uint8_t& code, Json::Value* root = nullptr);

class preview : public base_instance
{
public:
    explicit preview(device* owner);
    ~preview() override;

    // 0 when the stream runs, vl_fail when the player or the network SDK
    // refuses (or a null record), vl_parse_json_error for a request that
    // does not parse.
    int start(const vl_preview_param* param);
    int stop() override;
    // Always null: no handler fills the decoded-frame queue.
    void* get_decoded_frame() override;
    // 0 (also for the stream already running), vl_fail without a stream or
    // player or when the restart fails, vl_parse_json_error.
    int switch_stream_type(const char* json) override;

    int login_handle() const { return m_login_handle; }
    std::uint32_t channel() const { return m_channel; }
    int stream_handle() const { return m_stream.load(); }

private:
    // Handlers (context: the preview).
    static void VLPLAY_CALL on_play_message(int32_t code, void* context);
    static void VLPLAY_CALL on_text(const char* text, void* context);
    static void VLNET_CALL on_stream_state(uint32_t code, void* context);
    static void VLNET_CALL on_pass_through(const char* text, void* context);
    static void VLNET_CALL on_frame(const void* data, int32_t length, void* context);
    static void VLPLAY_CALL on_zoom(const VLPLAY_ZOOM_REPORT* report, void* context);

    // The status report {"status": text} by locked delivery; nothing for an
    // empty text.
    void report_status(const char* text);
    // Waits for a start or restart that is storing its handle.
    void pass_start_gate();
    player_handlers handlers();

    const vlsdk::vlnet_calls& m_calls;
    const int m_login_handle; // the device's, when it was made
    VLNET_PREVIEW_REQUEST m_request {};
    std::string m_request_text; // m_request and the play-window record point into it
    std::atomic<int> m_play { 0 };
    std::atomic<int> m_stream { 0 };
    // Set by start before any handler is registered, cleared by stop after
    // every handler has ended.
    vl_json_callback m_status_callback = nullptr;
    vl_json_callback m_zoom_callback = nullptr;
    vl_frame_callback m_frame_callback = nullptr;
    void* m_user = nullptr;
    std::uint32_t m_channel = 0;
    decoded_frames m_frames;
    bool m_disable_hardware_decode = false;
    std::mutex m_start_gate;
};
