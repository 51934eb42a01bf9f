/*
 * Plays one channel's live video: start parses the JSON request into a preview_request, creates a
 * live player, attaches the caller's callbacks and starts the network stream with a request record
 * that points back at this instance. The network SDK then calls on_frame, on_stream_state and
 * on_pass_through, and the player calls on_play_message, on_text and on_zoom; all of them find the
 * preview through the context pointer. Statuses reach the caller as {"status": text} through
 * report_status. The stream and player handles and the active flag are atomics, so stop and the
 * frame handler can read them without a lock, and the start gate orders the first stream states
 * after the handle is stored.
 */
#include "instances/preview.h"

#include "core/device.h"

#include <cstring>

namespace
{

// One row of a code-to-text lookup table; both tables are searched linearly, first match wins.
struct stream_code_text {
    std::uint32_t code;
    const char* text;
};

// The device's own texts, misspellings included: callers compare them.
constexpr stream_code_text kStreamStates[] = {
    { 201, "start open stream" },
    { 202, "open stream success" },
    { 203, "open stream failed" },
    { 204, "preivew closed" },
    { 208, "max preivew number" },
    { 209, "network frame arrieved" },
    { 306, "device playback" },
    { 308, "not enough bandwidth" },
    { 309, "no authority" },
    { 323, "preview active failed" },
    { 326, "4k frame" },
};

// Player message texts: codes not listed answer "unknown error", so every player message sends a
// status.
constexpr stream_code_text kPreviewPlayMessages[] = {
    { 21, "create decoder failed" },
    { 34, "fisheye frame" },
    { 35, "normal frame" },
    { 40, "render picture" },
    { 41, "device lost" },
    { 42, "device reset" },
    { 43, "file play next" },
};

// The context given to every handler is the preview itself (m_request.context and the handlers
// record).
preview* preview_of(void* context)
{
    return static_cast<preview*>(context);
}

} // namespace

// Exact, case-sensitive matches only: "Sub Stream" or "sub stream " reads as 0, the main stream.
std::uint8_t preview_stream_code(const std::string& text)
{
    if (text == "sub stream")
        return 1;
    if (text == "mobile stream")
        return 2;
    if (text == "zero stream" || text == "zero channel stream")
        return 4;
    if (text == "fourth stream")
        return 6;
    return 0; // "main stream", and any text not in the table
}

const char* preview_play_message_text(int code)
{
    // The table code is widened to 64 bits before the compare, so a negative message code is
    // compared as negative and matches no row.
    for (const auto& entry : kPreviewPlayMessages)
        if (std::int64_t(entry.code) == code)
            return entry.text;
    return "unknown error";
}

const char* preview_stream_state_text(std::uint32_t code)
{
    for (const auto& entry : kStreamStates)
        if (entry.code == code)
            return entry.text;
    // An empty text makes report_status send nothing, so stream states not in the table never
    // reach the caller.
    return "";
}

int read_preview_request(const char* json, preview_request& out)
{
    // Filled in a local copy and moved out only on success, so out is untouched when parsing
    // fails.
    preview_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    std::string stream;
    in.read("channel", r.channel);
    in.read("stream type", stream);
    in.read("auto connect", r.auto_connect);
    in.read("disable hardware decode", r.disable_hardware_decode);
    in.read("cached decoded frame", r.cached_decoded_frame);
    // One check after all reads: any key of a wrong type fails the whole request, while missing
    // keys keep their defaults.
    if (!in.ok())
        return vl_parse_json_error;
    // The stream name is mapped only after the reads succeed, e.g. "zero channel stream" becomes 4
    // and an unknown name 0.
    r.stream_type = preview_stream_code(stream);
    out = std::move(r);
    return vl_success;
}

int read_stream_switch(const char* json, std::uint8_t& code, Json::Value* root)
{
    Json::Value parsed;
    if (!base_instance::parse_request(json, parsed))
        return vl_parse_json_error;
    vljson::reader in(parsed, base_instance::kRequestPolicy);
    std::string stream;
    in.read("stream type", stream);
    if (!in.ok())
        return vl_parse_json_error;
    code = preview_stream_code(stream);
    // root is optional: the switch passes it only to log the styled request.
    if (root)
        *root = std::move(parsed);
    return vl_success;
}

// The login handle is copied now; a later login of the device does not change it for this preview.
preview::preview(device* owner)
    : base_instance(owner, instance_type::preview, "preview", owner->label().c_str())
    , m_calls(owner->conn().sdk())
    , m_login_handle(owner->login_handle())
{
}

preview::~preview()
{
    // Ends the stream and the player before the members they point into are destroyed.
    stop();
}

int preview::start(const vl_preview_param* param)
{
    if (!param)
        return vl_fail;
    // A second start replaces the first: the running stream and player are ended before the new
    // request is read.
    stop();

    preview_request request;
    if (read_preview_request(param->json, request) != vl_success) {
        log_parse_error("preview start");
        return vl_parse_json_error;
    }
    // Kept as a member because m_request.request and the player window record point into this text
    // for the life of the stream.
    m_request_text = param->json;
    m_channel = request.channel;
    m_disable_hardware_decode = request.disable_hardware_decode;
    m_frames.set_cached(request.cached_decoded_frame);

    const int play = VLPlayCreatePlayInstance(VLPLAY_KIND_LIVE);
    // Nothing is stored yet, so a failed creation leaves the preview idle.
    if (!play)
        return vl_fail;
    m_play.store(play);
    set_play_handle(play);

    m_status_callback = param->status_callback;
    m_frame_callback = param->frame_callback;
    m_user = param->user;

    player_callbacks callbacks = caller_player_callbacks(*param);
    // The pictures go to the caller's picture callback, not to a window.
    if (param->picture_callback)
        callbacks.window = nullptr;
    m_zoom_callback = param->zoom_callback;
    attach_player(play,
        player_window { m_disable_hardware_decode, &label(), m_channel, m_request_text.c_str() }, callbacks,
        handlers());
    VLPlaySetCushionRange(play, 1, 200);
    // The second and third picture callbacks are used only as a pair; one of them alone is
    // ignored.
    const bool pair = param->picture_callback2 && param->picture_callback3;
    if (param->picture_callback || pair) {
        // Zero-filled so that an unused slot (only a pair, or only the single callback) is
        // registered as null.
        VLPLAY_PICTURE_CALLBACK_RECORD pictures {};
        if (param->picture_callback) {
            pictures.picture = reinterpret_cast<VLPLAY_PICTURE_CALLBACK>(param->picture_callback);
            pictures.user = m_user;
        }
        if (pair) {
            pictures.pair[0] = reinterpret_cast<VLPLAY_CALLBACK>(param->picture_callback2);
            pictures.pair[1] = reinterpret_cast<VLPLAY_CALLBACK>(param->picture_callback3);
        }
        VLPlayRegisterPictureCallback(play, &pictures);
    }
    register_player_callbacks(play, callbacks, handlers());
    // The player starts before the stream opens, so the first frames on_frame hands over find a
    // started player.
    VLPlayStartPlay(play);

    // The record is rebuilt on each start, and switch_stream_type reuses it with only stream_type
    // changed.
    std::memset(&m_request, 0, sizeof m_request);
    m_request.channel = m_channel;
    m_request.stream_type = request.stream_type;
    // The SDK record takes the flag as 1 or 0.
    m_request.auto_connect = request.auto_connect ? 1 : 0;
    m_request.frame_callback = &preview::on_frame;
    m_request.context = this;
    m_request.state_callback = &preview::on_stream_state;
    m_request.text_callback = &preview::on_pass_through;
    m_request.request = m_request_text.c_str();

    int stream = 0;
    {
        // The device's first states may come at once: they wait here until
        // the handle and the active flag are stored.
        std::lock_guard<std::mutex> gate(m_start_gate);
        stream = m_calls.start_preview(m_login_handle, &m_request);
        m_stream.store(stream);
        set_active(stream != 0);
    }
    // The play handle is an int, widened through intptr_t so it can print with %p beside the
    // window pointer.
    log_channel_line(int(m_channel), "call <preview start> result:%s, wind:%p, play:%p, param:%s\n",
        stream ? "success" : "fail", param->window, reinterpret_cast<void*>(static_cast<std::intptr_t>(play)),
        write_styled(request.root).c_str());
    return stream ? vl_success : vl_fail;
}

int preview::stop()
{
    // Nothing is running: a stop after a stop, or one from the destructor after stop, does no
    // work.
    if (!active() && !m_stream.load() && !m_play.load())
        return vl_success;
    // Cleared first so on_frame and on_stream_state drop what still arrives while the handles are
    // taken down.
    set_active(false);
    // Each handle is taken out before it is stopped: a stop that waits for
    // the handlers holds no lock of ours.
    int stream = take_handle(m_stream);
    if (stream)
        m_calls.stop_preview(m_login_handle, &stream);
    const int play = take_handle(m_play);
    set_play_handle(0);
    end_player(play);
    // Callbacks are cleared only after end_player has returned, so a handler still running finds
    // them set.
    m_status_callback = nullptr;
    m_zoom_callback = nullptr;
    m_frame_callback = nullptr;
    m_user = nullptr;
    m_frames.clear();
    log_channel_line(int(m_channel), "call <preview stop> result:success\n");
    return vl_success;
}

void* preview::get_decoded_frame()
{
    return m_frames.take();
}

int preview::switch_stream_type(const char* json)
{
    // Without both a running stream and a player there is nothing to switch.
    if (!m_stream.load() || !m_play.load())
        return vl_fail;
    std::uint8_t code = 0;
    Json::Value root;
    if (read_stream_switch(json, code, &root) != vl_success)
        return vl_parse_json_error;
    // Asking for the stream already running restarts nothing.
    if (code == m_request.stream_type)
        return vl_success;
    // Stored before the restart: start_preview reads the new type from the same record.
    m_request.stream_type = code;
    int old = take_handle(m_stream);
    if (old)
        m_calls.stop_preview(m_login_handle, &old);
    const int play = m_play.load();
    // Frames of the old stream still queued in the player are dropped before the new stream
    // begins.
    VLPlayClearFrameBuffer(play);
    VLPlayClearFlagEx(play, 1);
    int stream = 0;
    {
        std::lock_guard<std::mutex> gate(m_start_gate);
        stream = m_calls.start_preview(m_login_handle, &m_request);
        // The active flag is left as it was; when the restart fails m_stream stays 0, so every
        // later switch answers vl_fail until start runs again.
        m_stream.store(stream);
    }
    log_line("<live_switch_stream>, result:%s, param:%s\n", stream ? "success" : "fail",
        write_styled(root).c_str());
    return stream ? vl_success : vl_fail;
}

player_handlers preview::handlers()
{
    // One record serves attach_player and register_player_callbacks, so both route to the same
    // handlers with this preview as context.
    player_handlers h;
    h.message = &preview::on_play_message;
    h.text = &preview::on_text;
    h.zoom = &preview::on_zoom;
    h.pass_through = &preview::on_pass_through;
    h.context = this;
    return h;
}

void preview::pass_start_gate()
{
    // Locks and unlocks at once: it returns only after a start or switch holding the gate has
    // stored its handle.
    std::lock_guard<std::mutex> gate(m_start_gate);
}

void preview::report_status(const char* text)
{
    if (!text || !*text)
        return;
    Json::Value report(Json::objectValue);
    report["status"] = text;
    // The JSON text is built before taking the instance lock, so only the caller's callback runs
    // under it.
    const std::string json = write_compact(report);
    deliver([&] {
        // Checked inside the delivery, under the lock, since stop clears the callback.
        if (!m_status_callback)
            return;
        log_line("<live_callback>, param:%s\n", json.c_str());
        m_status_callback(json.c_str(), m_user);
    });
}

void VLPLAY_CALL preview::on_play_message(int32_t code, void* context)
{
    if (!context)
        return;
    preview* self = preview_of(context);
    self->guard_handler("live_play_message", [&] { self->report_status(preview_play_message_text(code)); });
}

void VLPLAY_CALL preview::on_text(const char* text, void* context)
{
    if (!context || !text)
        return;
    preview* self = preview_of(context);
    self->guard_handler("live_text", [&] { self->report_status(text); });
}

void VLNET_CALL preview::on_stream_state(uint32_t code, void* context)
{
    if (!context)
        return;
    preview* self = preview_of(context);
    self->guard_handler("live_stream_state", [&] {
        // A state that arrives while start_preview is still running waits here, then sees the
        // active flag that start stored.
        self->pass_start_gate();
        if (!self->active() || !self->m_status_callback)
            return;
        self->report_status(preview_stream_state_text(code));
    });
}

void VLNET_CALL preview::on_pass_through(const char* text, void* context)
{
    if (!context || !text)
        return;
    preview* self = preview_of(context);
    self->guard_handler("live_pass_through", [&] {
        self->pass_start_gate();
        // The device text goes to the caller as it came, not wrapped in {"status"}.
        self->deliver([&] {
            if (!self->m_status_callback)
                return;
            self->log_line("<live_callback>, param:%s\n", text);
            self->m_status_callback(text, self->m_user);
        });
    });
}

void VLNET_CALL preview::on_frame(const void* data, int32_t length, void* context)
{
    if (!context)
        return;
    preview* self = preview_of(context);
    // No lock and no copy: frames go from the network SDK's thread straight
    // into the player.
    const int play = self->m_play.load();
    // After stop has cleared the flag or taken the player, frames are dropped.
    if (!self->active() || !play)
        return;
    if (self->m_frame_callback) {
        // Starts at 0: any answer other than 1, including no answer at all, drops the frame
        // instead of handing it to the player.
        int pass = 0;
        self->guard_handler("live_frame", [&] {
            self->deliver_unlocked([&] { pass = self->m_frame_callback(data, length, self->m_user); });
        });
        if (pass != 1)
            return;
    }
    VLPlayInputNetFrame(play, data, length);
}

void VLPLAY_CALL preview::on_zoom(const VLPLAY_ZOOM_REPORT* report, void* context)
{
    if (!context || !report)
        return;
    preview* self = preview_of(context);
    self->guard_handler("live_zoom", [&] {
        if (!self->m_zoom_callback)
            return;
        // Built before the delivery; zoom reports reach the caller without the instance lock.
        const std::string json = zoom_report_json(*report);
        self->deliver_unlocked([&] { self->m_zoom_callback(json.c_str(), self->m_user); });
    });
}
