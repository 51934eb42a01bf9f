/*
 * Turns a file-conversion request into a run of a file-kind player and passes its progress reports
 * to the caller's callback. start stops any earlier conversion, parses the request, keeps the
 * callback, creates the player and marks the instance active before starting it, so the first
 * report is not lost; on a refused start the player stays until stop or the destructor. stop stops
 * and destroys the player before it clears the callback. on_progress turns each progress into a
 * styled report and delivers it.
 */
#include "instances/convert_file_type.h"

int read_convert_file_request(const char* json, convert_file_request& out)
{
    // Filled in a local and moved out only on success, so `out` is untouched on any error.
    convert_file_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    in.read("source file", r.source);
    in.read("target file", r.target);
    if (!in.ok())
        return vl_parse_json_error;
    out = std::move(r);
    return vl_success;
}

std::string convert_progress_report(std::int32_t progress)
{
    Json::Value report(Json::objectValue);
    report["progress"] = progress;
    return base_instance::write_styled(report);
}

// No owning device and no label: the conversion belongs to no device.
convert_file_type::convert_file_type()
    : base_instance(nullptr, instance_type::convert_file_type, "convert_file_type", nullptr)
{
}

convert_file_type::~convert_file_type()
{
    // Also releases the player of a start that failed.
    convert_file_type::stop();
}

int convert_file_type::start(const char* json, vl_json_callback callback, void* user)
{
    // A new start first ends the one before, so one instance runs at most one conversion.
    stop();
    convert_file_request request;
    if (read_convert_file_request(json, request) != vl_success) {
        log_unbound_line("call <convert_file_type start> error:vl_parse_json_error\n");
        return vl_parse_json_error;
    }
    m_callback = callback;
    m_user = user;
    const int play = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
    m_play.store(play);
    set_play_handle(play);
    // Active before the conversion starts: its first report (0) comes at
    // once from the player's thread. A refused start ran no handler.
    set_active(play != 0);
    // A player handle of 0 short-circuits the start: no conversion call is made and started is
    // false.
    const bool started = play
        && VLPlayConvertFileStart(
               play, request.source.c_str(), request.target.c_str(), this, &convert_file_type::on_progress)
            == 0;
    if (!started)
        set_active(false);
    log_unbound_line("call <convert_file_type start> result:%s\n", started ? "success" : "fail");
    return started ? vl_success : vl_fail;
}

int convert_file_type::stop()
{
    // Nothing running and no player left: a repeated stop returns success at once.
    if (!active() && m_play.load() == 0)
        return vl_success;
    set_active(false);
    const int play = take_handle(m_play);
    if (play) {
        set_play_handle(0);
        // Stopped before destroyed, so the player is not destroyed with a conversion still
        // running.
        VLPlayConvertFileStop(play);
        VLPlayDestroyPlayInstance(play);
    }
    // No handler runs any more: the callback can go.
    m_callback = nullptr;
    m_user = nullptr;
    log_unbound_line("call <convert_file_type stop> result:success\n");
    return vl_success;
}

// Context is the instance given by start; the answer is 0 in every case, null context included.
int32_t VLPLAY_CALL convert_file_type::on_progress(int32_t progress, void* context)
{
    if (!context)
        return 0;
    auto* self = static_cast<convert_file_type*>(context);
    self->guard_handler("convert_progress", [&] {
        const std::string json = convert_progress_report(progress);
        self->deliver_unlocked([&] {
            if (self->m_callback)
                self->m_callback(json.c_str(), self->m_user);
        });
    });
    return 0;
}
