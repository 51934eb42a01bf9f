/*
 * Plays one channel's recording from a logged-in device: start parses the JSON request, creates a
 * remote player, fills the record-play request m_record and opens the record stream, or for a
 * synchronised group leaves the opening to start_net. Seek, stream switch and play mode changes
 * stop the stream, clear the player's buffer and reopen it from a new position, flagging the
 * reopen in m_record. m_handles_lock guards the stream and player handles and the count of players
 * being closed by play message 33, which stop waits on before the instance can go. Frames flow
 * without a lock from on_frame into the player, and their return value tells the network SDK
 * whether to hold the stream.
 */
#include "instances/remote_playback.h"

#include "core/device.h"
#include "instances/play_modes.h"
#include "instances/player_attach.h"
#include "instances/search_record.h"

#include <cstring>

namespace
{

// Code-to-text row: text_of searches a table linearly and takes the first match.
struct playback_code_text {
    int code;
    const char* text;
};

// The device's own texts, misspellings included: callers compare them.
constexpr playback_code_text kRemotePlayMessages[] = {
    { 1, "" }, // acts: more data
    { 11, "file play end" },
    { 21, "create decoder failed" },
    { 31, "file create failed" },
    { 32, "file write failed" },
    { 33, "" }, // acts: the stream and the player close
    { 34, "fisheye frame" },
    { 35, "normal frame" },
    { 40, "render picture" },
    { 41, "device lost" },
    { 42, "device reset" },
    { 43, "file play next" },
};

// Network message texts; 302 has an empty text and sends nothing, and codes not listed send
// "unknown error".
constexpr playback_code_text kNetMessages[] = {
    { 300, "preivew closed" },
    { 301, "record no data" },
    { 302, "" },
    { 303, "start open stream" },
    { 304, "open stream success" },
    { 305, "open stream failed" },
    { 306, "device playback" },
    { 307, "hdd format" },
    { 308, "not enough bandwidth" },
    { 309, "record I frame end" },
    { 310, "no authority" },
    { 311, "modify hdd" },
    { 323, "preview active failed" },
    { 324, "network frame arrieved" },
    { 325, "max playback number" },
};

const char* text_of(const playback_code_text* table, std::size_t n, int code)
{
    for (std::size_t i = 0; i < n; ++i)
        if (table[i].code == code)
            return table[i].text;
    // Unlike the preview's stream states, an unknown code still sends a status.
    return "unknown error";
}

remote_playback* remote_playback_of(void* context)
{
    return static_cast<remote_playback*>(context);
}

// Whole seconds since 1970 (UTC) as a record time.
record_time utc_record_time(uint64_t seconds)
{
    // Formatted as text and parsed back so the record time gets the same fields parse_time_string
    // gives for caller times.
    const std::string text = vlsdk::format_utc_seconds(static_cast<int64_t>(seconds));
    record_time t {};
    parse_time_string(text.c_str(), &t);
    return t;
}

std::string record_time_text(const record_time& t)
{
    char text[64];
    // snprintf bounds the text to 63 characters even for out-of-range field values.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
        t.minute, t.second);
    return text;
}

} // namespace

std::uint8_t playback_stream_code(const std::string& text)
{
    // A recording is played by the stream names it is searched by.
    return vlsdk::search_stream_code(text);
}

const char* playback_play_message_text(int code)
{
    return text_of(kRemotePlayMessages, sizeof kRemotePlayMessages / sizeof kRemotePlayMessages[0], code);
}

const char* playback_net_message_text(int code)
{
    return text_of(kNetMessages, sizeof kNetMessages / sizeof kNetMessages[0], code);
}

int read_remote_playback_request(const char* json, remote_playback_request& out)
{
    remote_playback_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    std::string stream;
    in.read("channel", r.channel);
    in.read("begin time", r.begin_time);
    // found() reports only the read just done, so it is taken right after each key of interest.
    const bool has_begin = in.found();
    in.read("end time", r.end_time);
    const bool has_end = in.found();
    in.read("record type", r.record_type);
    in.read("stream type", stream);
    in.read("sync play", r.sync_play);
    in.read("strategy", r.strategy);
    in.read("cached decoded frame", r.cached_decoded_frame);
    in.read("disable hardware decode", r.disable_hardware_decode);
    bool dst = false;
    in.read("dst flag", dst);
    // dst_flag is set only when the key is present: true gives 1 and false gives 2, and a missing
    // key leaves the value the request struct starts with.
    if (in.found())
        r.dst_flag = dst ? 1 : 2;
    if (!in.ok())
        return vl_parse_json_error;
    // A range needs both keys present and both non-empty; otherwise start sends the record with
    // its times zero-filled.
    r.has_range = has_begin && has_end && !r.begin_time.empty() && !r.end_time.empty();
    r.stream_type = playback_stream_code(stream);

    const Json::Value& words = vljson::member(r.root, "record_type_ex");
    if (words.isArray()) {
        // At most the first four words are read; extra elements are ignored and null elements
        // leave their word as it was.
        for (Json::ArrayIndex i = 0; i < 4 && i < words.size(); ++i) {
            const Json::Value& w = words[i];
            if (w.isNull())
                continue;
            // Both checks must pass: 1.5 and -1 each fail the whole request.
            if (!w.isIntegral() || !w.isUInt())
                return vl_parse_json_error;
            r.type_words[i] = w.asUInt();
        }
    }
    const Json::Value& types = vljson::member(r.root, "record type arr");
    if (types.isArray()) {
        r.has_type_array = true;
        // Any array is passed on as compact JSON text; the record points at a copy of it kept by
        // the instance.
        r.type_array = base_instance::write_compact(types);
    }
    out = std::move(r);
    return vl_success;
}

int read_seek_request(const char* json, std::string& time, Json::Value* root)
{
    Json::Value parsed;
    if (!base_instance::parse_request(json, parsed))
        return vl_parse_json_error;
    vljson::reader in(parsed, base_instance::kRequestPolicy);
    std::string t;
    in.read("time", t);
    if (!in.ok())
        return vl_parse_json_error;
    // Written only after the reads succeed, so time is untouched on failure.
    time = t;
    if (root)
        *root = std::move(parsed);
    return vl_success;
}

int read_playback_switch(const char* json, std::uint8_t& code, Json::Value* root)
{
    Json::Value parsed;
    if (!base_instance::parse_request(json, parsed))
        return vl_parse_json_error;
    vljson::reader in(parsed, base_instance::kRequestPolicy);
    std::string stream;
    in.read("stream type", stream);
    if (!in.ok())
        return vl_parse_json_error;
    code = playback_stream_code(stream);
    if (root)
        *root = std::move(parsed);
    return vl_success;
}

int read_play_mode_request(const char* json, std::string& text, Json::Value* root)
{
    Json::Value parsed;
    if (!base_instance::parse_request(json, parsed))
        return vl_parse_json_error;
    vljson::reader in(parsed, base_instance::kRequestPolicy);
    in.read("operation type", text);
    if (!in.ok())
        return vl_parse_json_error;
    if (root)
        *root = std::move(parsed);
    return vl_success;
}

remote_playback::remote_playback(device* owner)
    : base_instance(owner, instance_type::remote_playback, "remote_playback", owner->label().c_str())
    , m_calls(owner->conn().sdk())
    , m_login_handle(owner->login_handle())
{
}

remote_playback::~remote_playback()
{
    stop();
}

// Strategy 1, or an instance whose device is gone, counts as no capability.
int remote_playback::capability() const
{
    device* const dev = owner();
    if (m_strategy == 1 || !dev)
        return 0;
    return dev->conn().record().playback_capability;
}

void remote_playback::owner_forgotten()
{
    // Also cleared, open_stream still checks the owner before using it.
    m_login_handle.store(0);
}

int remote_playback::start(const vl_remote_playback_param* param)
{
    if (!param)
        return vl_fail;
    // A second start replaces the first: stream and player are ended first.
    stop();

    remote_playback_request request;
    if (read_remote_playback_request(param->json, request) != vl_success) {
        log_parse_error("remote_playback start");
        return vl_parse_json_error;
    }
    m_request_text = param->json;
    m_disable_hardware_decode = request.disable_hardware_decode;
    // Atomic: stop resets it while handlers may still be reading.
    m_sync_play.store(request.sync_play);
    m_strategy = request.strategy;
    m_frames.set_cached(request.cached_decoded_frame);
    m_status_callback = param->status_callback;
    m_frame_callback = param->frame_callback;
    m_user = param->user;

    const int play = VLPlayCreatePlayInstance(VLPLAY_KIND_REMOTE);
    if (!play)
        return vl_fail;
    m_play.store(play);
    set_play_handle(play);
    m_channel = request.channel;

    const player_callbacks callbacks = caller_player_callbacks(*param);
    m_zoom_callback = param->zoom_callback;
    player_handlers handlers;
    handlers.message = &remote_playback::on_play_message;
    handlers.text = &remote_playback::on_text;
    handlers.zoom = &remote_playback::on_zoom;
    handlers.pass_through = &remote_playback::on_pass_through;
    handlers.context = this;
    attach_player(play,
        player_window { m_disable_hardware_decode, &label(), m_channel, m_request_text.c_str() }, callbacks,
        handlers);
    register_player_callbacks(play, callbacks, handlers);
    // In a synchronised group the player is not started here.
    if (!request.sync_play)
        VLPlayStartPlay(play);

    // Rebuilt on each start; seek, switch and mode changes edit fields of this record and reopen
    // with it.
    std::memset(&m_record, 0, sizeof m_record);
    m_record.request = m_request_text.c_str();
    if (request.has_range) {
        record_time begin {};
        record_time end {};
        // A time that does not parse fails the start before any stream opens; the player stays
        // attached until stop.
        if (parse_time_string(request.begin_time.c_str(), &begin) != 0
            || parse_time_string(request.end_time.c_str(), &end) != 0)
            return vl_fail;
        // Playing starts at the range's begin; seek and switch later move only play_from and leave
        // begin and end.
        m_record.play_from = begin;
        m_record.begin = begin;
        m_record.play_to = end;
        m_record.end = end;
    }
    m_record.channel = m_channel;
    m_record.record_type = request.record_type;
    m_record.frame_callback = &remote_playback::on_frame;
    m_record.message_callback = &remote_playback::on_net_message;
    m_record.text_callback = &remote_playback::on_pass_through;
    m_record.context = this;
    m_record.stream_type = request.stream_type;
    for (int i = 0; i < 4; ++i)
        m_record.type_words[i] = request.type_words[i];
    m_record.dst_flag = request.dst_flag;
    // The copy must outlive the stream because m_record.record_type_arr points into it; without an
    // array the pointer is null.
    m_record_type_arr = request.type_array;
    m_record.record_type_arr = request.has_type_array ? m_record_type_arr.c_str() : nullptr;

    const std::string styled = write_styled(request.root);
    if (request.sync_play) {
        // The group starts the stream (start_net).
        set_active(true);
        log_channel_line(int(m_channel),
            "call <remote_playback start> result:success, wind:%p, play:%p, param:%s\n", param->window,
            reinterpret_cast<void*>(static_cast<std::intptr_t>(play)), styled.c_str());
        return vl_success;
    }
    // Active before the stream exists: its first frames must not find the
    // instance inactive (that would hold the stream for good). No handler
    // runs before the start call has returned, and none when it fails.
    set_active(true);
    const int stream = open_stream();
    // Only a failed open clears the flag again, so a failed start leaves no active instance.
    if (!stream)
        set_active(false);
    log_channel_line(int(m_channel), "call <remote_playback start> result:%s, wind:%p, play:%p, param:%s\n",
        stream ? "success" : "fail", param->window, reinterpret_cast<void*>(static_cast<std::intptr_t>(play)),
        styled.c_str());
    return stream ? vl_success : vl_fail;
}

int remote_playback::open_stream()
{
    // A session that ended (its device forgot the instance) streams nothing.
    const int stream = owner() ? m_calls.start_record_play(m_login_handle.load(), &m_record) : 0;
    {
        std::lock_guard<std::mutex> hold(m_handles_lock);
        // Stored under the lock so stop, close_on_player_request and mode changes take the handle
        // only once.
        m_stream.store(stream);
    }
    // Keeps the speed the record carried into this open; seek and mode changes compare against it
    // on the next change.
    m_net_speed.store(m_record.net_speed);
    // The player may have asked for more while the handle was not stored
    // yet (on_play_message): ask for it now.
    if (stream && m_want_more.exchange(false))
        m_calls.req_record_data(stream);
    return stream;
}

void remote_playback::stop_stream()
{
    int stream = 0;
    {
        std::lock_guard<std::mutex> hold(m_handles_lock);
        // The handle leaves the member under the lock and is stopped outside it, so the stop never
        // waits while holding the lock.
        stream = take_handle(m_stream);
    }
    if (stream)
        m_calls.stop_record_play(&stream);
}

int remote_playback::stop_net()
{
    stop_stream();
    return vl_success;
}

int remote_playback::stop()
{
    // Frames arriving from now on are refused by on_frame before the stream is taken down.
    clear_active_locked();
    stop_net();
    int play = 0;
    {
        std::unique_lock<std::mutex> hold(m_handles_lock);
        play = take_handle(m_play);
        set_play_handle(0);
        // A play message 33 that took the player is destroying it: its
        // handler must end before the instance can go.
        m_handles_idle.wait(hold, [this] { return m_closing_players == 0; });
    }
    end_player(play);
    m_frames.clear();
    // Mode state goes back to its starting values, with play mode 1, so the next start compares
    // against them.
    m_play_mode = 1;
    m_net_speed.store(0);
    m_sync_play.store(false);
    m_reverse = false;
    m_want_more.store(false);
    log_channel_line(int(m_channel), "call <remote_playback stop> result:success\n");
    return vl_success;
}

void remote_playback::close_on_player_request()
{
    {
        std::lock_guard<std::mutex> hold(m_handles_lock);
        // Counted before anything else, so a stop that starts now waits for this close to end.
        ++m_closing_players;
    }
    stop_net();
    int play = 0;
    {
        std::lock_guard<std::mutex> hold(m_handles_lock);
        play = take_handle(m_play);
        // A stop that took the player first leaves play at 0 here, and nothing more is ended.
        if (play)
            set_play_handle(0);
    }
    // From inside the player's own handler: both calls allow it.
    end_player(play);
    std::lock_guard<std::mutex> hold(m_handles_lock);
    --m_closing_players;
    // Under the lock: a stop waiting for this may delete the instance as
    // soon as it gets the lock back.
    m_handles_idle.notify_all();
}

// The header's decoded-frame rules hold here too: m_frames is only cleared and taken from.
void* remote_playback::get_decoded_frame()
{
    return m_frames.take();
}

void remote_playback::interrupt_stream(bool clear_time)
{
    stop_stream();
    const int play = m_play.load();
    VLPlayClearFrameBuffer(play);
    VLPlayClearFlagEx(play, 1);
    // Only a seek clears the player's time; a stream switch keeps it to read the played position.
    if (clear_time)
        VLPlayClearTime(play);
}

int remote_playback::seek_by_time(const char* time)
{
    if (!m_stream.load() || !m_play.load())
        return vl_fail;
    record_time at {};
    // A bad time fails before anything is stopped, so the running stream is kept.
    if (parse_time_string(time, &at) != 0)
        return vl_fail;
    m_record.play_from = at;
    interrupt_stream(true);
    const int cap = capability();
    // The speed is worked out from the current play mode, capability, strategy and the last opened
    // speed.
    m_record.net_speed = std::uint8_t(playback_net_speed(m_play_mode, cap, m_strategy, m_net_speed.load()));
    // Set only for this open: the flag tells the device the stream is a repositioned one.
    m_record.reposition = 1;
    const int stream = open_stream();
    m_record.reposition = 0;
    log_line("<remote_seek>, need_change_net, cap:%d, speed:%d, time:%s, result:%s\n", cap,
        int(m_record.net_speed), time, stream ? "success" : "fail");
    return stream ? vl_success : vl_fail;
}

int remote_playback::seek_by_time_v1(const char* json)
{
    std::string time;
    if (read_seek_request(json, time) != vl_success) {
        log_parse_error("remote_playback seek");
        return vl_parse_json_error;
    }
    return seek_by_time(time.c_str());
}

int remote_playback::switch_stream_type(const char* json)
{
    if (!m_stream.load() || !m_play.load())
        return vl_fail;
    std::uint8_t code = 0;
    Json::Value root;
    if (read_playback_switch(json, code, &root) != vl_success)
        return vl_parse_json_error;
    // The same stream type asks for no restart and answers vl_success.
    if (code == m_record.stream_type)
        return vl_success;
    m_record.stream_type = code;
    interrupt_stream(false);
    // The played position, rounded to the nearest second, is where the
    // other stream starts.
    const uint64_t played = VLPlayGetCurPlayedTime(m_play.load());
    std::string at = "0";
    if (played) {
        // Rounded to the nearest whole unit: played 12600000 gives (12600000 + 500000) / 1000000 =
        // 13, while 12400000 gives 12.
        const uint64_t seconds = (played + 500000u) / 1000000u;
        // With played 0 the stream restarts from the play_from it already had and the log shows
        // "0".
        m_record.play_from = utc_record_time(seconds);
        at = format_time_ms(seconds * 1000000u);
    }
    m_record.reposition = 1;
    const int stream = open_stream();
    m_record.reposition = 0;
    log_line("<remote_switch_stream>, time:%s, result:%s, param:%s\n", at.c_str(),
        stream ? "success" : "fail", write_styled(root).c_str());
    return stream ? vl_success : vl_fail;
}

int remote_playback::player_mode_of(int play, int code)
{
    // A reverse mode turns the player's direction only once; the code returned is its forward
    // counterpart.
    if (is_reverse_mode(code)) {
        if (!m_reverse) {
            VLPlaySetPlayModeEx(play, VLPLAY_MODE_REVERSE, int32_t(m_strategy));
            m_reverse = true;
        }
        return forward_player_mode(code);
    }
    // Pause and single frame keep whatever direction the player has.
    if (code == VLPLAY_MODE_PAUSE || code == VLPLAY_MODE_SINGLE_FRAME)
        return code;
    // Any other mode turns a reversed player forward again.
    if (m_reverse) {
        VLPlaySetPlayModeEx(play, VLPLAY_MODE_FORWARD, int32_t(m_strategy));
        m_reverse = false;
    }
    return code;
}

int remote_playback::set_play_mode(const char* json)
{
    const int play = m_play.load();
    if (!play)
        return vl_fail;
    std::string text;
    Json::Value root;
    if (read_play_mode_request(json, text, &root) != vl_success)
        return vl_parse_json_error;
    const int code = play_mode_code(text);
    // An operation text not in the mode table fails without touching the player.
    if (code < 0)
        return vl_fail;
    device* const dev = owner();
    // Reverse modes need the device to report the reverse playback ability; without a device they
    // are refused.
    if (is_reverse_mode(code) && !(dev && dev->has_ability(R"({"term": "reverse playback"})"))) {
        log_line("<remote_set_mode>, not_support_reverse, result:%s, param:%s\n", "fail",
            write_styled(root).c_str());
        return vl_not_support_reverse;
    }
    const int cap = capability();
    if (!play_mode_needs_restart(code, m_play_mode, cap, m_strategy, m_net_speed.load())) {
        log_line("<remote_set_mode>, no_need_change_net, cap:%d, result:%s, param:%s\n", cap, "success",
            write_styled(root).c_str());
        // Pause is never stored: the mode after it compares with the one
        // before it.
        if (code != VLPLAY_MODE_PAUSE)
            m_play_mode = code;
        // No restart: only the player's mode changes and the stream keeps running.
        VLPlaySetPlayModeEx(play, player_mode_of(play, code), int32_t(m_strategy));
        return vl_success;
    }
    if (code != VLPLAY_MODE_PAUSE)
        m_play_mode = code;
    // The device sends at another pace or direction: its stream restarts
    // where the picture stands.
    int stream = 0;
    {
        std::lock_guard<std::mutex> hold(m_handles_lock);
        stream = take_handle(m_stream);
    }
    // Stopped outside the lock, as in stop_stream.
    m_calls.stop_record_play(&stream);
    VLPlayClearFrameBuffer(play);
    VLPlayClearFlagEx(play, 1);
    // Read after the buffer is cleared and before the mode changes, so the new stream starts where
    // the shown picture stands.
    const uint64_t played = VLPlayGetCurPlayedTime(play);
    VLPlaySetPlayModeEx(play, player_mode_of(play, code), int32_t(m_strategy));
    std::string at = "0";
    if (played) {
        const uint64_t seconds = (played + 500000u) / 1000000u;
        m_record.play_from = utc_record_time(seconds);
        at = format_time_ms(seconds * 1000000u);
    }
    // The speed is computed for the new mode code, which for a pause differs from the stored
    // m_play_mode.
    m_record.net_speed = std::uint8_t(playback_net_speed(code, cap, m_strategy, m_net_speed.load()));
    // Set only for this open: the device sees a mode change instead of a fresh start.
    m_record.mode_change = 1;
    const int opened = open_stream();
    m_record.mode_change = 0;
    log_line("<remote_set_mode>, need_change_net, cap:%d, speed:%d, time:%s, result:%s, param:%s\n", cap,
        int(m_record.net_speed), at.c_str(), opened ? "success" : "fail", write_styled(root).c_str());
    return opened ? vl_success : vl_fail;
}

int remote_playback::start_net()
{
    const int stream = open_stream();
    // The range shown is the one the record was opened with, from play_from to play_to.
    const std::string range
        = record_time_text(m_record.play_from) + " - " + record_time_text(m_record.play_to);
    log_line("<start_net>, need_change_net, speed:%d, time:%s, result:%s\n", int(m_record.net_speed),
        range.c_str(), stream ? "success" : "fail");
    return stream ? vl_success : vl_fail;
}

void remote_playback::detach_from_device()
{
    if (device* dev = owner())
        dev->detach_instance(this);
}

int remote_playback::deactivate()
{
    // The stream stays open, but on_frame refuses its frames while inactive.
    clear_active_locked();
    return vl_success;
}

int remote_playback::request_more_frame()
{
    // Returns vl_fail with no stream; any running stream is asked for more at once.
    const int stream = m_stream.load();
    if (!stream)
        return vl_fail;
    m_calls.req_record_data(stream);
    return vl_success;
}

void remote_playback::report_status(const char* text)
{
    if (!text || !*text)
        return;
    Json::Value report(Json::objectValue);
    // Unlike the preview's statuses, each report also carries the channel.
    report["channel"] = m_channel;
    report["status"] = text;
    const std::string json = write_compact(report);
    deliver([&] {
        if (!m_status_callback)
            return;
        log_line("<remote_callback>, param:%s\n", json.c_str());
        m_status_callback(json.c_str(), m_user);
    });
}

void VLPLAY_CALL remote_playback::on_play_message(int32_t code, void* context)
{
    if (!context)
        return;
    remote_playback* self = remote_playback_of(context);
    self->guard_handler("remote_play_message", [&] {
        if (code == VLPLAY_MSG_MORE_DATA) {
            // Noted first, then the handle read: a restart that stores its
            // new handle meanwhile sees the note and asks itself.
            self->m_want_more.store(true);
            const int stream = self->m_stream.load();
            if (stream && self->m_want_more.exchange(false))
                self->m_calls.req_record_data(stream);
            return;
        }
        // Closes the stream and the player from inside the player's handler; no status is sent.
        if (code == 33) {
            self->close_on_player_request();
            return;
        }
        // Any other code is looked up, and rows with empty text send nothing.
        self->report_status(playback_play_message_text(code));
    });
}

void VLPLAY_CALL remote_playback::on_text(const char* text, void* context)
{
    if (!context || !text)
        return;
    remote_playback* self = remote_playback_of(context);
    self->guard_handler("remote_text", [&] { self->report_status(text); });
}

void VLNET_CALL remote_playback::on_net_message(int32_t code, void* context)
{
    if (!context)
        return;
    remote_playback* self = remote_playback_of(context);
    // Every network message goes through the table; unknown codes send "unknown error".
    self->guard_handler("remote_net_message", [&] { self->report_status(playback_net_message_text(code)); });
}

void VLNET_CALL remote_playback::on_pass_through(const char* text, void* context)
{
    if (!context || !text)
        return;
    remote_playback* self = remote_playback_of(context);
    self->guard_handler("remote_pass_through", [&] {
        // The device text reaches the caller as it came, not wrapped in a status.
        self->deliver([&] {
            if (!self->m_status_callback)
                return;
            self->log_line("<remote_callback>, param:%s\n", text);
            self->m_status_callback(text, self->m_user);
        });
    });
}

int32_t VLNET_CALL remote_playback::on_frame(const void* data, int32_t length, void* context)
{
    // Answering 0 holds the stream; this also happens for every frame while the instance is
    // inactive or has no player.
    if (!context)
        return 0;
    remote_playback* self = remote_playback_of(context);
    // No lock and no copy: frames go from the network SDK's thread straight
    // into the player.
    const int play = self->m_play.load();
    if (!self->active() || !play)
        return 0;
    if (self->m_frame_callback) {
        // Starts at 1: if the callback gives no answer, the frame still goes to the player.
        int answer = 1;
        self->guard_handler("remote_frame", [&] {
            self->deliver_unlocked([&] { answer = self->m_frame_callback(data, length, self->m_user); });
        });
        if (answer == 2)
            return 0; // kept back: no more until the caller asks
        if (answer != 1)
            return 1; // dropped
    }
    // A full player queue answers 0, so the network SDK holds the frame and sends more only after
    // a request.
    return VLPlayInputNetFrame(play, data, length) == VLPLAY_E_QUEUE_FULL ? 0 : 1;
}

void VLPLAY_CALL remote_playback::on_zoom(const VLPLAY_ZOOM_REPORT* report, void* context)
{
    if (!context || !report)
        return;
    remote_playback* self = remote_playback_of(context);
    self->guard_handler("remote_zoom", [&] {
        if (!self->m_zoom_callback)
            return;
        // Built before the delivery; zoom reports reach the caller without the instance lock.
        const std::string json = zoom_report_json(*report);
        self->deliver_unlocked([&] { self->m_zoom_callback(json.c_str(), self->m_user); });
    });
}
