/*
 * Turns a JSON request into the SDK's tunnel start record, starts the tunnel through the injected
 * vlnet calls, and relays each status to the caller as styled JSON. read_tunnel_request and
 * tunnel_protocol_mask build the request. start stops any earlier tunnel, stores the caller's
 * callback, marks the instance active and only then asks the SDK for a tunnel, undoing the flag if
 * none comes back. on_status receives the instance through the record's context and builds each
 * report with tunnel_report. stop clears the flag, stops the tunnel and then drops the callback.
 */
#include "instances/p2p_tunnel.h"

#include "core/login_tables.h"

#include <cstring>

namespace
{

// Blanks the first `word` in `text`; true when there was one.
bool take_word(std::string& text, const char* word)
{
    const auto at = text.find(word);
    if (at == std::string::npos)
        return false;
    // The word is overwritten with as many spaces as it has letters: "https,http" becomes "
    // ,http", so the later "http" search still finds the second word.
    text.replace(at, std::strlen(word), std::strlen(word), ' ');
    return true;
}

} // namespace

std::uint8_t tunnel_protocol_mask(const std::string& protocol)
{
    // "auto" anywhere wins over every other word in the text.
    if (protocol.find("auto") != std::string::npos)
        return VLNET_TUNNEL_MEDIA | VLNET_TUNNEL_HTTP | VLNET_TUNNEL_HTTPS;
    std::string rest = protocol;
    std::uint8_t mask = 0;
    if (take_word(rest, "media"))
        mask |= VLNET_TUNNEL_MEDIA;
    if (take_word(rest, "https"))
        mask |= VLNET_TUNNEL_HTTPS;
    // "http" is only searched, not blanked, as no search follows it; "media,https" leaves only
    // spaces and a comma here, so this bit stays clear.
    if (rest.find("http") != std::string::npos)
        mask |= VLNET_TUNNEL_HTTP;
    return mask;
}

int read_tunnel_request(const char* json, tunnel_request& out)
{
    Json::Value root;
    if (!base_instance::parse_request(json, root))
        return vl_parse_json_error;
    vljson::reader in(root, base_instance::kRequestPolicy);
    tunnel_request r;
    std::string protocol, p2p_type, oem_type;
    bool http_check = false;
    in.read("ip or id", r.ip_or_id);
    in.read("media port", r.port);
    // Read after "media port", so "port" wins when both are present; with neither, port stays 0.
    in.read("port", r.port);
    in.read("enable_http_api_version_check", r.enable_http_api_version_check);
    in.read("enable_http_check", http_check);
    // Each found() is taken right after the read it belongs to.
    const bool has_http_check = in.found();
    in.read("protocol", protocol);
    const bool has_protocol = in.found();
    in.read("p2p type", p2p_type);
    in.read("oem type", oem_type);
    in.read("ddns id server addr", r.ddns_server);
    if (!in.ok())
        return vl_parse_json_error;
    // Order matters: enable_http_check sets the mask first and a present "protocol" overwrites it,
    // so {"enable_http_check": true, "protocol": "media"} gives only the media bit; with neither
    // key the mask stays 0.
    if (has_http_check)
        r.protocol_mask
            = http_check ? VLNET_TUNNEL_MEDIA | VLNET_TUNNEL_HTTP | VLNET_TUNNEL_HTTPS : VLNET_TUNNEL_MEDIA;
    if (has_protocol)
        r.protocol_mask = tunnel_protocol_mask(protocol);
    r.p2p_type = vlsdk::p2p_type_number(p2p_type);
    r.oem_type = vlsdk::oem_type_number(oem_type);
    out = std::move(r);
    return vl_success;
}

const char* tunnel_state_text(std::int32_t state)
{
    switch (state) {
    case VLNET_TUNNEL_CONNECTING:
        return "connecting";
    case VLNET_TUNNEL_DEVICE_GONE:
    case VLNET_TUNNEL_UNREACHABLE:
    // The device-gone, unreachable and failed states all reach the caller as "close".
    case VLNET_TUNNEL_FAILED:
        return "close";
    case VLNET_TUNNEL_OPEN:
        return "success";
    default:
        // Unlisted states still produce a report, with an empty status.
        return "";
    }
}

std::string tunnel_report(const VLNET_P2P_TUNNEL_STATUS& status)
{
    Json::Value report(Json::objectValue);
    report["status"] = tunnel_state_text(status.state);
    // Only an open tunnel carries "info", and each field appears only when the SDK set it to
    // something other than null or zero.
    if (status.state == VLNET_TUNNEL_OPEN) {
        Json::Value info(Json::objectValue);
        if (status.real_ip_or_id)
            info["real_ip_or_id"] = status.real_ip_or_id;
        if (status.real_port)
            info["real_port"] = Json::UInt(status.real_port);
        if (status.protocol)
            info["protocol"] = status.protocol;
        if (status.ip)
            info["ip"] = status.ip;
        if (status.port)
            info["port"] = Json::UInt(status.port);
        report["info"] = info;
    }
    return base_instance::write_styled(report);
}

p2p_tunnel::p2p_tunnel(const vlsdk::vlnet_calls& calls)
    : base_instance(nullptr, instance_type::p2p_tunnel, "p2p_tunnel", nullptr)
    , m_calls(calls)
{
}

p2p_tunnel::~p2p_tunnel()
{
    stop();
}

int p2p_tunnel::start(const char* json, vl_json_callback callback, void* user)
{
    // Any earlier tunnel is stopped and its callback dropped before the new request is read.
    stop();

    tunnel_request request;
    if (read_tunnel_request(json, request) != vl_success) {
        log_parse_error("p2p_tunnel start");
        return vl_parse_json_error;
    }
    // Stored before the SDK start so the first status can already reach the caller.
    m_callback = callback;
    m_user = user;
    set_label(request.ip_or_id);

    VLNET_P2P_TUNNEL_START record;
    std::memset(&record, 0, sizeof record);
    // The record points into request's strings, which live only until start returns.
    record.ip_or_id = request.ip_or_id.c_str();
    record.port = request.port;
    record.p2p_type = request.p2p_type;
    // An empty DDNS address goes to the SDK as null.
    record.ddns_server = request.ddns_server.empty() ? nullptr : request.ddns_server.c_str();
    record.status_callback = &p2p_tunnel::on_status;
    record.context = this;
    record.oem_type = request.oem_type;
    record.protocol_mask = request.protocol_mask;
    record.enable_http_api_version_check = request.enable_http_api_version_check ? 1 : 0;

    // The first report may come as soon as the SDK has the tunnel: it must
    // find the instance active.
    set_active(true);
    const int tunnel = m_calls.start_p2p_tunnel(&record);
    m_tunnel.store(tunnel);
    // A zero handle means the SDK refused, so the flag set above is undone; the callback stays
    // stored until the next stop.
    if (!tunnel)
        set_active(false);
    log_result("p2p_tunnel start", tunnel != 0);
    return tunnel ? vl_success : vl_fail;
}

int p2p_tunnel::stop()
{
    // Idle instances return at once, so the calls from start and the destructor cost nothing.
    if (!active() && !m_tunnel.load())
        return vl_success;
    set_active(false);
    int tunnel = take_handle(m_tunnel);
    if (tunnel)
        m_calls.stop_p2p_tunnel(&tunnel);
    // No handler runs any more: the SDK's stop has returned.
    m_callback = nullptr;
    m_user = nullptr;
    log_line("call <p2p_tunnel stop> result:success\n");
    return vl_success;
}

void VLNET_CALL p2p_tunnel::on_status(const VLNET_P2P_TUNNEL_STATUS* status)
{
    // A status without a record or without a context cannot be tied to an instance and is dropped.
    if (!status || !status->context)
        return;
    auto* self = static_cast<p2p_tunnel*>(status->context);
    self->guard_handler("p2p_tunnel_status", [&] {
        // Nothing is built once the instance is inactive or has no callback.
        if (!self->active() || !self->m_callback)
            return;
        const std::string json = tunnel_report(*status);
        self->deliver_unlocked([&] { self->m_callback(json.c_str(), self->m_user); });
    });
}
