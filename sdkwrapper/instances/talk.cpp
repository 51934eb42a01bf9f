#include "instances/talk.h"

#include "core/device.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace
{

talk* talk_of(void* context)
{
    return static_cast<talk*>(context);
}

// The device's code for the end of a talk, the only status that reaches
// the caller.
constexpr int32_t kTalkClose = 350;

struct format_code {
    const char* text;
    std::int32_t code;
};

constexpr format_code kFormats[] = {
    { "aac lc", 10 },
    { "g726 asf 40", 39 },
    { "g726 asf", 38 },
    { "g726 asf 32", 38 },
    { "g726 asf 24", 37 },
    { "g726 asf 16", 36 },
    { "opus", 40 },
};

// The mode flags A to D and the word Z of a "talk mode".
void apply_mode(const std::string& mode, talk_request& r)
{
    r.mode_a = 1;
    r.mode_b = r.mode_c = r.mode_d = 0;
    r.word_z = 1;
    if (mode == "full duplex") {
        r.mode_b = 1;
    } else if (mode == "old mode") {
        r.mode_a = 0;
    } else if (mode == "analogue audio") {
        r.mode_a = 0;
        r.mode_c = 1;
    } else if (mode == "speaker audio") {
        r.mode_a = 0;
        r.mode_d = 1;
    } else {
        // "half duplex", and any text not in the table.
        r.word_z = 2;
    }
}

// The echo-cancel word Y and the word X of Z and the echo options; the VL
// echo cancellation goes before the player's own.
void apply_echo(talk_request& r)
{
    if (r.word_z == 1) {
        r.word_y = r.enable_vl_aec ? 2 : r.enable_aec ? 1 : 0;
        r.word_x = r.enable_vl_aec || r.enable_aec ? 0 : 1;
    } else {
        r.word_y = r.enable_vl_aec || r.enable_aec ? 1 : 0;
        r.word_x = 1;
    }
}

} // namespace

std::int32_t talk_audio_format_code(const std::string& text)
{
    for (const auto& entry : kFormats)
        if (text == entry.text)
            return entry.code;
    return 1;
}

int read_talk_request(const char* json, talk_request& out)
{
    talk_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    std::string mode;
    std::string format;
    int rate = 0;
    in.read("enable db", r.enable_db);
    in.read("enable aec", r.enable_aec);
    in.read("enable vl aec", r.enable_vl_aec);
    in.read("disable record", r.disable_record);
    in.read("channel", r.channel);
    in.read("talk mode", mode);
    in.read("sample rate", rate);
    in.read("audio format", format);
    if (!in.ok())
        return vl_parse_json_error;
    r.sample_rate = rate == 0 ? 8000 : rate;
    r.format = talk_audio_format_code(format);
    apply_mode(mode, r);
    apply_echo(r);
    out = std::move(r);
    return vl_success;
}

VLPLAY_TALK_RECORD talk_play_record(const talk_request& request)
{
    VLPLAY_TALK_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.sample_rate = request.sample_rate;
    record.sample_bits = 16;
    record.audio_format = request.format;
    record.word_x = request.word_x;
    record.disable_record = request.disable_record ? 1 : 0;
    record.word_z = request.word_z;
    record.echo_cancel = request.word_y;
    return record;
}

talk::talk(device* owner)
    : base_instance(owner, instance_type::talk, "talk", owner->label().c_str())
    , m_calls(owner->conn().sdk())
    , m_login_handle(owner->login_handle())
{
}

talk::~talk()
{
    stop();
}

int talk::start(const char* json, vl_json_callback callback, void* user, vl_data_callback data_callback,
    vl_play_callback play_callback)
{
    stop();

    talk_request request;
    if (read_talk_request(json, request) != vl_success) {
        log_parse_error("talk start");
        return vl_parse_json_error;
    }

    const int play = VLPlayCreatePlayInstance(VLPLAY_KIND_TALK);
    if (!play)
        return vl_fail;
    m_play.store(play);
    set_play_handle(play);

    m_status_callback = callback;
    m_data_callback = data_callback;
    m_user = user;
    VLPLAY_MANY_CALLBACKS many {};
    many.user = m_user;
    many.callbacks[3] = reinterpret_cast<VLPLAY_CALLBACK>(play_callback);
    VLPlayRegisterManyCallbacks(play, &many);

    m_level_reports = request.enable_db;
    m_request_text = json;
    std::memset(&m_request, 0, sizeof m_request);
    m_request.data_callback = &talk::on_data;
    m_request.context = this;
    m_request.mode_a = request.mode_a;
    m_request.mode_b = request.mode_b;
    m_request.mode_c = request.mode_c;
    m_request.mode_d = request.mode_d;
    m_request.channel = request.channel;
    m_request.status_callback = &talk::on_status;
    m_request.text_callback = &talk::on_text;
    m_request.request = m_request_text.c_str();

    // What the device sends at once must find the talk active.
    set_active(true);
    const int dualtalk = m_calls.start_dualtalk(m_login_handle, &m_request);
    m_dualtalk.store(dualtalk);
    if (!dualtalk) {
        set_active(false);
        log_result("talk start", false);
        return vl_fail;
    }

    VLPlayRegisterSetDualCallback(play, &talk::on_dual, this);
    VLPlayRegisterSetAudioDbCallback(play, &talk::on_level, this);
    const VLPLAY_TALK_RECORD record = talk_play_record(request);
    const int started = VLPlayStartDualTalk_V1(play, &record);
    log_result("talk start", started == 0);
    // A failed player start leaves the network side running until the
    // instance goes, which its starter does at once.
    return started == 0 ? vl_success : started == VLPLAY_TALK_START_FAILED ? vl_talk_start_error : vl_fail;
}

int talk::stop()
{
    if (!active() && !m_dualtalk.load() && !m_play.load())
        return vl_success;
    set_active(false);
    // Each handle is taken out before it is stopped: a stop that waits for
    // the handlers holds no lock of ours.
    int dualtalk = take_handle(m_dualtalk);
    if (dualtalk)
        m_calls.stop_dualtalk(&dualtalk);
    const int play = take_handle(m_play);
    set_play_handle(0);
    if (play) {
        VLPlayStopDualTalk(play);
        VLPlayDestroyPlayInstance(play);
    }
    m_status_callback = nullptr;
    m_data_callback = nullptr;
    m_user = nullptr;
    m_level_reports = false;
    log_line("call <talk stop> result:success\n");
    return vl_success;
}

int talk::talk_send_record_data(const void* data, int length)
{
    // A length below 1 would read as a huge block further on: nothing is
    // sent.
    const int play = m_play.load();
    if (!m_dualtalk.load() || !play || !data || length < 1)
        return vl_fail;
    return VLPlaySendDualTalkData(play, data, length) == 0 ? vl_success : vl_fail;
}

void VLNET_CALL talk::on_data(const char* data, int32_t length, void* context)
{
    if (!context)
        return;
    talk* self = talk_of(context);
    // No lock and no copy: the device's audio goes from the network SDK's
    // thread straight into the player.
    const int play = self->m_play.load();
    if (!self->active() || !play)
        return;
    if (self->m_data_callback) {
        int pass = 0;
        self->guard_handler("talk_data", [&] {
            self->deliver_unlocked([&] { pass = self->m_data_callback(data, length, self->m_user); });
        });
        if (pass != 1)
            return;
    }
    VLPlayInputNetFrame(play, data, length);
}

void VLNET_CALL talk::on_status(int32_t code, void* context)
{
    if (!context || code != kTalkClose)
        return;
    talk* self = talk_of(context);
    self->guard_handler("talk_status", [&] {
        Json::Value report(Json::objectValue);
        report["status"] = "talk close";
        const std::string json = write_compact(report);
        self->deliver([&] {
            if (!self->m_status_callback)
                return;
            self->log_line("<talk_callback>, param:%s\n", json.c_str());
            self->m_status_callback(json.c_str(), self->m_user);
        });
    });
}

void VLNET_CALL talk::on_text(const char* text, void* context)
{
    if (!context || !text)
        return;
    talk* self = talk_of(context);
    self->guard_handler("talk_text", [&] {
        self->deliver([&] {
            if (!self->m_status_callback)
                return;
            self->log_line("<talk_callback>, param:%s\n", text);
            self->m_status_callback(text, self->m_user);
        });
    });
}

void VLPLAY_CALL talk::on_level(int32_t record_db, int32_t play_db, void* context)
{
    if (!context)
        return;
    talk* self = talk_of(context);
    char text[64];
    std::snprintf(text, sizeof text, "{\"record db\": %d, \"play db\": %d}", int(record_db), int(play_db));
    self->guard_handler("talk_level", [&] {
        self->deliver([&] {
            if (!self->m_level_reports || !self->m_status_callback)
                return;
            self->m_status_callback(text, self->m_user);
        });
    });
}

int32_t VLPLAY_CALL talk::on_dual(uintptr_t first, uintptr_t second, void* context)
{
    if (!context)
        return 0;
    talk* self = talk_of(context);
    const int dualtalk = self->m_dualtalk.load();
    if (!self->active() || !dualtalk || first > uintptr_t(INT32_MAX))
        return 0;
    // The player hands the length first and the block second; the network
    // SDK takes the block first.
    self->m_calls.send_dualtalk_data(dualtalk, reinterpret_cast<const char*>(second), int32_t(first));
    return 0;
}
