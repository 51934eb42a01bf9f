#pragma once
// Two-way audio between the caller and a logged-in device: the network SDK
// carries the audio both ways (VLNetStartDualtalk), the player (a VLPlay
// player of the talk kind) plays the device's audio and captures, encodes
// and hands back the local audio, which the talk sends to the device; the
// caller may feed audio it captured itself (talk_send_record_data). The
// device's end of the talk reaches the caller as {"status":"talk close"},
// its texts unchanged, and with "enable db" the audio levels as
// {"record db": n, "play db": n}.
//
// Threads and locks (base_instance.h for what every class shares):
// - start, stop and talk_send_record_data run on the caller's thread.
// - the status, text and level handlers deliver under the instance lock;
//   the data and dual handlers take no lock and read only the active flag
//   and the handles, which are atomics.
// - the active flag is set before VLNetStartDualtalk, so that what the
//   device sends at once finds the talk active.
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "vlnet.h"
#include "vlplay.h"

#include <atomic>
#include <cstdint>
#include <json/value.h>
#include <string>

// What a talk request asks (its keys; missing keys read as 0, false or
// empty), and what the start works out of it.
struct talk_request {
    std::uint32_t channel = 0;
    int sample_rate = 8000; // "sample rate", 0 read as 8000
    std::int32_t format = 1; // the "audio format" code
    bool enable_aec = false;
    bool enable_vl_aec = false;
    bool disable_record = false;
    bool enable_db = false;
    // By "talk mode": the dual-talk record's mode flags and the word Z.
    std::uint8_t mode_a = 1, mode_b = 0, mode_c = 0, mode_d = 0;
    std::int32_t word_z = 2;
    // By Z and the echo options: the echo-cancel word Y and the word X.
    std::int32_t word_y = 0, word_x = 1;
    Json::Value root; // the parsed request
};

// "aac lc" 10, "g726 asf 40" 39, "g726 asf" and "g726 asf 32" 38, "g726
// asf 24" 37, "g726 asf 16" 36, "opus" 40; any other text 1.
std::int32_t talk_audio_format_code(const std::string& text);

// The start request as a pure function: vl_success, or
// vl_parse_json_error for a text that does not parse or a value of a type
// that does not convert.
int read_talk_request(const char* json, talk_request& out);
// The player's talk record of a request.
VLPLAY_TALK_RECORD talk_play_record(const talk_request& request);

class talk : public base_instance
{
public:
    explicit talk(device* owner);
    ~talk() override;

    // 0 when the talk runs; vl_fail when the player or the network SDK
    // refuses (or the player's start fails otherwise), vl_talk_start_error
    // when the player cannot start its talk (-4), vl_parse_json_error.
    int start(const char* json, vl_json_callback callback, void* user, vl_data_callback data_callback,
        vl_play_callback play_callback);
    int stop() override;
    // Hands the caller's own audio to the player, which sends it on: 0, or
    // vl_fail without a running talk, for null data, a length below 1, or a
    // block the player does not take.
    int talk_send_record_data(const void* data, int length) override;

    int login_handle() const { return m_login_handle; }
    int dualtalk_handle() const { return m_dualtalk.load(); }

private:
    // Handlers (context: the talk).
    static void VLNET_CALL on_data(const char* data, int32_t length, void* context);
    static void VLNET_CALL on_status(int32_t code, void* context);
    static void VLNET_CALL on_text(const char* text, void* context);
    static void VLPLAY_CALL on_level(int32_t record_db, int32_t play_db, void* context);
    static int32_t VLPLAY_CALL on_dual(uintptr_t first, uintptr_t second, void* context);

    const vlsdk::vlnet_calls& m_calls;
    const int m_login_handle; // the device's, when it was made
    std::atomic<int> m_play { 0 };
    std::atomic<int> m_dualtalk { 0 };
    // Set by start before any handler is registered, cleared by stop after
    // every handler has ended.
    vl_json_callback m_status_callback = nullptr;
    vl_data_callback m_data_callback = nullptr;
    void* m_user = nullptr;
    bool m_level_reports = false;
    VLNET_DUALTALK_REQUEST m_request {};
    std::string m_request_text; // m_request points into it
};
