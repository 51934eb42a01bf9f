/*
 * Downloads a recording from a device, by file or by time range, through the connection's SDK, and
 * passes status, text and data to the caller's callbacks. read_download_request parses the JSON
 * request; start decodes the caller's binary descriptor, fills one of two SDK request structures
 * whose handlers point back at this instance, and keeps the handle it returns. stop takes that
 * handle and stops the download before it clears the callbacks. pause_download and resume_download
 * act on the current handle. download_status_text turns an SDK status code into the status text of
 * a report.
 */
#include "instances/download_record.h"

#include "core/device.h"
#include "core/record_index.h"

#include <cstdio>
#include <cstring>

namespace
{

// Longer names are cut to this many bytes before they are copied into the SDK's request.
constexpr size_t kFileNameBytes = 255;

// A record time from "%d-%d-%d %d:%d:%d"; fields not read stay 0.
VLNET_TIME download_time(const std::string& text)
{
    int v[6] = {};
    // sscanf stops at the first mismatch; v starts zeroed, so unread fields stay 0.
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    VLNET_TIME t;
    // Clears every other field and the padding, so only the six fields carry values.
    std::memset(&t, 0, sizeof t);
    t.year = uint16_t(v[0]);
    t.month = uint8_t(v[1]);
    t.day = uint8_t(v[2]);
    t.hour = uint8_t(v[3]);
    t.minute = uint8_t(v[4]);
    t.second = uint8_t(v[5]);
    return t;
}

} // namespace

namespace vlsdk
{

// Any code not listed becomes "unknown error".
const char* download_status_text(int32_t code)
{
    switch (code) {
    case VLNET_DOWNLOAD_CLOSE:
        return "download close";
    case VLNET_DOWNLOAD_OK:
        return "download ok";
    case VLNET_DOWNLOAD_NO_FILE:
        return "no file";
    case VLNET_DOWNLOAD_STORAGE_ERROR:
        return "storage record file err";
    case VLNET_DOWNLOAD_PERCENT:
        return "download percent";
    case VLNET_DOWNLOAD_DEVICE_PLAYBACK:
        return "device playback";
    case VLNET_DOWNLOAD_HDD_FORMAT:
        return "hdd format";
    case VLNET_DOWNLOAD_NO_BANDWIDTH:
        return "not enough bandwidth";
    case VLNET_DOWNLOAD_NO_AUTHORITY:
        return "no authority";
    case VLNET_DOWNLOAD_MODIFY_HDD:
        return "modify hdd";
    default:
        return "unknown error";
    }
}

// Takes either an array text, kept as given, or an object holding record_type_arr, which is
// rewritten styled; null, unparsable or any other text gives false with `out` untouched.
bool download_record_types(const char* text, std::string& out)
{
    if (!text)
        return false;
    Json::Value parsed;
    if (!vljson::parse(text, parsed))
        return false;
    if (parsed.isArray()) {
        out = text;
        return true;
    }
    if (parsed.isObject() && parsed.isMember("record_type_arr")) {
        out = base_instance::write_styled(parsed["record_type_arr"]);
        return true;
    }
    return false;
}

} // namespace vlsdk

// With by_file, begin and end are not read and stay as the request's defaults; `out` is set only
// on success.
int read_download_request(const char* json, bool by_file, download_request& out)
{
    Json::Value root;
    if (!base_instance::parse_request(json, root))
        return vl_parse_json_error;
    download_request r;
    std::string begin_time, end_time;
    vljson::reader in(root, base_instance::kRequestPolicy);
    in.read("file name", r.file_name);
    in.read("password", r.password);
    in.read("exe name", r.exe_name);
    in.read("max single file size", r.max_file_size);
    if (!by_file) {
        in.read("begin time", begin_time);
        in.read("end time", end_time);
    }
    if (!in.ok())
        return vl_parse_json_error;
    if (r.file_name.size() > kFileNameBytes)
        r.file_name.resize(kFileNameBytes);
    if (!by_file) {
        r.begin = download_time(begin_time);
        r.end = download_time(end_time);
    }
    out = std::move(r);
    return vl_success;
}

// The login handle is taken once here; when it is 0 every start fails with vl_fail.
download_record::download_record(device* owner, vlsdk::connection& connection)
    : base_instance(owner, instance_type::download_record, "download_record", owner->label().c_str())
    , m_sdk(connection.sdk())
    , m_login_handle(connection.login_handle())
{
}

download_record::~download_record()
{
    stop();
}

int download_record::start(const void* descriptor, const char* json, vl_json_callback callback, void* user,
    bool by_file, bool extended, uint64_t total_bytes, vl_data_callback data_callback, int form2_marker)
{
    // A new start first ends the download before it.
    stop();
    download_request request;
    // A null descriptor counts as a parse error.
    if (!descriptor || read_download_request(json, by_file, request) != vl_success) {
        log_parse_error("download_record start");
        return vl_parse_json_error;
    }
    const std::string& name = request.file_name;
    const std::string& password = request.password;
    const std::string& exe_name = request.exe_name;
    const int32_t max_size = request.max_file_size;
    m_callback = callback;
    m_data_callback = data_callback;
    m_user = user;
    // Form 2 when form2_marker is 3, else 1 when extended, else 0; the SDK gets form + 1. For
    // example extended with marker 0 gives form 1, sent as 2.
    const int form = form2_marker == 3 ? 2 : extended ? 1 : 0;

    // The descriptor: channel, stream type, then the record.
    const auto* d = static_cast<const uint8_t*>(descriptor);
    int32_t channel = 0;
    int32_t stream = 0;
    std::memcpy(&channel, d, 4);
    std::memcpy(&stream, d + 4, 4);
    // The record starts 8 bytes in, behind the two 32-bit words.
    const uint8_t* record = d + 8;
    uint32_t type_words[4] = {};
    // Where the four type words lie depends on the form: 28 bytes into the record in form 0, 48 in
    // forms 1 and 2; the record type is always at 20.
    std::memcpy(type_words, record + (form == 0 ? 28 : 48), sizeof type_words);
    uint32_t record_type = 0;
    std::memcpy(&record_type, record + 20, 4);
    std::string types;
    bool has_types = false;
    // Only form 2 records carry a pointer to record-type text, copied out with memcpy since the
    // record may be unaligned.
    if (form == 2) {
        const char* text = nullptr;
        std::memcpy(&text, record + offsetof(VLNET_RECORD_INFO_ARR, record_type_json), sizeof text);
        has_types = vlsdk::download_record_types(text, types);
    }
    // Kept for the channel of stop's log line.
    m_channel = channel;

    int handle = 0;
    // Active before the SDK starts so status handlers that run during the start pass the active
    // check; reset to handle != 0 afterwards.
    set_active(true);
    if (by_file) {
        VLNET_DOWNLOAD_BY_FILE r;
        std::memset(&r, 0, sizeof r);
        // Zero-filled, and the name holds at most 255 bytes, so the copy stays terminated.
        char name_buffer[512] = {};
        std::memcpy(name_buffer, name.data(), name.size());
        r.channel = channel;
        r.stream_type = uint8_t(stream);
        r.form = form + 1;
        r.record = record;
        r.file_name = name_buffer;
        r.one = 1;
        r.status_callback = &download_record::on_status;
        r.context = this;
        r.max_file_size = max_size;
        r.text_callback = &download_record::on_text;
        r.data_callback = &download_record::on_data;
        // An empty password or exe name goes to the SDK as null.
        r.password = password.empty() ? nullptr : password.c_str();
        std::memcpy(r.type_words, type_words, sizeof r.type_words);
        r.record_type_arr = has_types ? types.c_str() : nullptr;
        r.request = json;
        r.exe_name = exe_name.empty() ? nullptr : exe_name.c_str();
        handle = m_login_handle ? m_sdk.start_download_by_file(m_login_handle, &r) : 0;
    } else {
        VLNET_DOWNLOAD_BY_TIME r;
        std::memset(&r, 0, sizeof r);
        r.channel = channel;
        r.record_type = record_type;
        r.stream_type = uint8_t(stream);
        r.begin = request.begin;
        r.end = request.end;
        std::memcpy(r.file_name, name.data(), name.size());
        r.one = 1;
        r.total_bytes = total_bytes;
        r.status_callback = &download_record::on_status;
        r.context = this;
        r.max_file_size = max_size;
        r.text_callback = &download_record::on_text;
        r.data_callback = &download_record::on_data;
        r.password = password.empty() ? nullptr : password.c_str();
        std::memcpy(r.type_words, type_words, sizeof r.type_words);
        r.record_type_arr = has_types ? types.c_str() : nullptr;
        r.request = json;
        r.exe_name = exe_name.empty() ? nullptr : exe_name.c_str();
        handle = m_login_handle ? m_sdk.start_download_by_time(m_login_handle, &r) : 0;
    }
    set_download_handle(handle);
    set_active(handle != 0);
    log_channel_line(channel, "call <download_record start> result:%s\n", handle ? "success" : "fail");
    return handle ? vl_success : vl_fail;
}

int download_record::stop()
{
    // Nothing running and no handle: repeated stops return success at once.
    if (!active() && !m_download_handle.load())
        return vl_success;
    set_active(false);
    int handle = take_handle(m_download_handle);
    // Once it returns no handler of the download runs.
    if (handle)
        m_sdk.stop_download_file(&handle);
    // Cleared only after stop_download_file, when no handler can read them any more.
    m_callback = nullptr;
    m_user = nullptr;
    log_channel_line(int(m_channel.load()), "call <download_record stop> result:success\n");
    return vl_success;
}

// False without a download; otherwise true, whatever the SDK call did.
bool download_record::pause_download()
{
    int handle = m_download_handle.load();
    if (handle == 0)
        return false;
    m_sdk.pause_download_file(&handle);
    return true;
}

bool download_record::resume_download()
{
    int handle = m_download_handle.load();
    if (handle == 0)
        return false;
    m_sdk.resume_download_file(&handle);
    return true;
}

// Reports are dropped once inactive or without a callback. For example code VLNET_DOWNLOAD_PERCENT
// with value 40 gives {"percent": 40, "status": "download percent"}.
void VLNET_CALL download_record::on_status(int32_t code, uint32_t value, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<download_record*>(context);
    self->guard_handler("download_record_status", [&] {
        const vl_json_callback callback = self->m_callback.load();
        if (!self->active() || !callback)
            return;
        Json::Value v(Json::objectValue);
        v["percent"] = Json::UInt(value);
        v["status"] = vlsdk::download_status_text(code);
        const std::string report = write_styled(v);
        void* user = self->m_user.load();
        self->deliver_unlocked([&] { callback(report.c_str(), user); });
    });
}

// Passes the SDK's text unchanged; unlike on_status it does not check the active flag.
void VLNET_CALL download_record::on_text(const char* text, void* context)
{
    if (!context || !text)
        return;
    auto* self = static_cast<download_record*>(context);
    self->guard_handler("download_record_text", [&] {
        const vl_json_callback callback = self->m_callback.load();
        if (!callback)
            return;
        void* user = self->m_user.load();
        self->deliver_unlocked([&] { callback(text, user); });
    });
}

// Answers 1 when nobody takes the data (no context, null data, inactive, no callback); otherwise
// answer starts at 1 and takes the caller's return when the callback runs.
int32_t VLNET_CALL download_record::on_data(const char* data, int32_t length, void* context)
{
    if (!context || !data)
        return 1;
    auto* self = static_cast<download_record*>(context);
    const vl_data_callback callback = self->m_data_callback.load();
    if (!self->active() || !callback)
        return 1;
    int answer = 1;
    void* user = self->m_user.load();
    self->guard_handler("download_record_data",
        [&] { self->deliver_unlocked([&] { answer = callback(data, int(length), user); }); });
    return answer;
}
