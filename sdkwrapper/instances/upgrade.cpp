#include "instances/upgrade.h"

#include "core/device.h"
#include "core/login_tables.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{

constexpr int kMaxChannel = VLNET_UPGRADE_MAX_CHANNEL;

bool for_cameras(int32_t file_type)
{
    return file_type == VLNET_UPGRADE_TYPE_CUSTOMER_IPC || file_type == VLNET_UPGRADE_TYPE_IPC;
}

// A piece of the channel text read as the C library's atoi reads it
// (leading blanks, a sign, the digits that follow; 0 without digits), held
// just past the channel range so that a long run of digits cannot overflow.
long channel_number(const std::string& piece)
{
    size_t at = 0;
    while (at < piece.size()
        && (piece[at] == '\t' || piece[at] == '\n' || piece[at] == '\v' || piece[at] == '\f'
            || piece[at] == '\r'))
        ++at;
    bool negative = false;
    if (at < piece.size() && (piece[at] == '+' || piece[at] == '-'))
        negative = piece[at++] == '-';
    long value = 0;
    for (; at < piece.size() && piece[at] >= '0' && piece[at] <= '9'; ++at)
        value = std::min<long>(value * 10 + (piece[at] - '0'), kMaxChannel + 1);
    return negative ? -value : value;
}

} // namespace

int read_upgrade_request(const char* json, upgrade_request& out)
{
    Json::Value root;
    if (!base_instance::parse_request(json, root))
        return vl_parse_json_error;
    upgrade_request r;
    std::string file_type;
    std::string channels;
    vljson::reader in(root, base_instance::kRequestPolicy);
    in.read("file name", r.file_name);
    in.read("file type", file_type);
    in.read("channel", channels);
    in.read("sleep time", r.sleep_time);
    if (!in.ok())
        return vl_parse_json_error;
    r.file_type = vlsdk::upgrade_file_type_number(file_type);
    if (r.file_type == 0)
        return vl_fail;
    if (for_cameras(r.file_type)) {
        if (channels.empty() || channels == "all")
            return vl_invalid_argument;
        // Cut at every single space: "3 " names 3 and 0.
        size_t begin = 0;
        for (;;) {
            const size_t space = channels.find(' ', begin);
            const long channel = channel_number(channels.substr(begin, space - begin));
            if (channel < 0 || channel > kMaxChannel)
                return vl_invalid_argument;
            const uint32_t bit = 1u << (channel % 32);
            if (channel < 32)
                r.channel_mask |= bit;
            else
                r.channel_mask_ex[channel / 32] |= bit;
            if (space == std::string::npos)
                break;
            begin = space + 1;
        }
    }
    out = std::move(r);
    return vl_success;
}

namespace vlsdk
{

const char* upgrade_status_text(uint32_t code, uint8_t state)
{
    switch (code) {
    case VLNET_UPGRADE_FAILED:
        return "upgrade close";
    case VLNET_UPGRADE_DONE:
        return "upgrade ok";
    case VLNET_UPGRADE_FILE_UNREADABLE:
        return "read file error";
    case VLNET_UPGRADE_FILE_BAD:
        return "invalid file";
    case VLNET_UPGRADE_PROGRESS:
        return "percent";
    case VLNET_UPGRADE_TYPE_REFUSED:
        return "version error";
    case VLNET_UPGRADE_UPGRADING:
        return "upgrading";
    case VLNET_UPGRADE_VERSION_SAME:
        return "version same";
    case VLNET_UPGRADE_LANGUAGE:
        return "language error";
    case VLNET_UPGRADE_INTERFACE:
        return "user interface";
    case VLNET_UPGRADE_WRITE_FLASH:
        return "write flash progress";
    case VLNET_UPGRADE_IPC:
        switch (state) {
        case 0:
            return "ipc upgrade percent";
        case 1:
            return "ipc upgrade success";
        case 254:
            return "ipc upgrade error";
        case 255:
            return "ipc upgrade fail";
        default:
            return "ipc upgrade unknown error";
        }
    default:
        return "unknown error";
    }
}

std::string upgrade_status_report(uint32_t code, const void* data)
{
    int32_t percent = -1;
    int32_t channel = -1;
    uint8_t state = 0;
    if (code == VLNET_UPGRADE_IPC) {
        if (!data)
            return std::string();
        const auto* report = static_cast<const uint8_t*>(data);
        std::memcpy(&channel, report + 4, sizeof channel);
        state = report[8];
        if (state == 0)
            percent = static_cast<int8_t>(report[9]);
    } else if (code == VLNET_UPGRADE_PROGRESS) {
        percent = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    }
    Json::Value v(Json::objectValue);
    v["status"] = upgrade_status_text(code, state);
    if (percent != -1)
        v["percent"] = percent;
    if (channel != -1)
        v["channel"] = channel;
    return base_instance::write_styled(v);
}

} // namespace vlsdk

upgrade::upgrade(device* owner, vlsdk::connection& connection)
    : base_instance(owner, instance_type::upgrade, "upgrade", owner->label().c_str())
    , m_sdk(connection.sdk())
    , m_login_handle(connection.login_handle())
{
}

upgrade::~upgrade()
{
    stop();
}

int upgrade::start(const char* json, vl_upgrade_callback callback, void* user)
{
    stop();
    upgrade_request request;
    const int read = read_upgrade_request(json, request);
    if (read == vl_parse_json_error) {
        log_parse_error("upgrade start");
        return vl_parse_json_error;
    }
    m_callback = callback;
    m_user = user;
    // An unlisted file type and missing channels fail without a line.
    if (read != vl_success)
        return read;

    VLNET_UPGRADE_PARAM_EX record;
    std::memset(&record, 0, sizeof record);
    record.file_path = request.file_name.c_str();
    record.callback = &upgrade::on_status;
    record.user = this;
    record.file_type = request.file_type;
    record.channel_mask = request.channel_mask;
    record.sleep_time = request.sleep_time;
    std::memcpy(record.channel_mask_ex, request.channel_mask_ex, sizeof record.channel_mask_ex);
    // No image in memory: the network SDK reads the file by its name.
    int handle = 0;
    {
        // The flag is set once the SDK's start has returned; a status the
        // SDK's thread reports as it returns waits here for the flag
        // (on_status), else an upgrade that ends at once (a file that
        // cannot be read) would lose its only report.
        std::lock_guard<std::mutex> gate(m_start_gate);
        m_start_thread = std::this_thread::get_id();
        m_starting = true;
        handle = m_sdk.start_remote_upgrade_ex(m_login_handle, &record);
        m_upgrade_handle = handle;
        set_active(handle != 0);
        m_starting = false;
    }
    log_result("upgrade start", handle != 0);
    return handle ? vl_success : vl_fail;
}

int upgrade::stop()
{
    if (!active() && !m_upgrade_handle.load())
        return vl_success;
    set_active(false);
    int handle = take_handle(m_upgrade_handle);
    // Once it returns no status handler of the upgrade runs.
    if (handle)
        m_sdk.stop_remote_upgrade(&handle);
    m_callback = nullptr;
    m_user = nullptr;
    log_result("upgrade stop", true);
    return vl_success;
}

void VLNET_CALL upgrade::on_status(uint32_t code, void* data, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<upgrade*>(context);
    self->guard_handler("upgrade_status", [&] {
        // A status from the SDK's own thread while a start stores its
        // handle waits for the start's end; one reported inside the start
        // call itself (on the starting thread) is dropped. The SDK reports
        // nothing before its start call has returned, so this wait never
        // holds up the start.
        if (!self->active() && self->m_starting.load()
            && self->m_start_thread.load() != std::this_thread::get_id()) {
            std::lock_guard<std::mutex> wait(self->m_start_gate);
        }
        const vl_upgrade_callback callback = self->m_callback.load();
        if (!self->active() || !callback)
            return;
        const std::string report = vlsdk::upgrade_status_report(code, data);
        if (report.empty())
            return;
        void* user = self->m_user.load();
        self->deliver_unlocked([&] { callback(report.c_str(), 0, user); });
    });
}
