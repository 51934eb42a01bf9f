#pragma once
// Opens a P2P tunnel to a device named by address or P2P id and reports
// its state; belongs to no device. The caller reaches the device through
// the local address and port that the "success" report names.
//
// The request: "ip or id" (also the instance's label, so that its log lines
// name the target), "port" (else "media port", else 0), the protocols
// ("enable_http_check": true all three, false the media port; "protocol"
// replaces that: tunnel_protocol_mask), "p2p type" and "oem type" (the login
// tables' numbers), "ddns id server addr", "enable_http_api_version_check".
//
// Reports, styled: {"status": "connecting"} (state 0), "close" (2 to 4),
// "success" (101, with "info": real_ip_or_id, real_port, protocol, ip, port,
// each only when the SDK set it), "" for every other state.
//
// Threads (base_instance.h for what every class shares): start and stop on
// the caller's thread; the status handler on the SDK's tunnel thread,
// without a lock (it reads the active flag and the callback, which change
// only while no handler runs: before the SDK start and after its stop).
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "vlnet.h"

#include <atomic>
#include <cstdint>
#include <string>

// What a tunnel request asks.
struct tunnel_request {
    std::string ip_or_id;
    std::int32_t port = 0;
    std::uint8_t protocol_mask = 0;
    std::int32_t p2p_type = 0;
    std::uint8_t oem_type = 0;
    std::string ddns_server; // empty: none
    bool enable_http_api_version_check = false;
};

// The protocol mask of a "protocol" text: 7 when it contains "auto"; else
// bit 0 for "media", bit 2 for "https" and bit 1 for "http", the first
// "media" and the first "https" blanked out before the next search (so
// that "https" alone is not "http" too); 0 for none of them.
std::uint8_t tunnel_protocol_mask(const std::string& protocol);
// The request as a pure function: vl_success, or vl_parse_json_error for a
// text that does not parse or a value of a type that does not convert.
int read_tunnel_request(const char* json, tunnel_request& out);
// The status text of a tunnel state ("" for the states the caller is not
// told about).
const char* tunnel_state_text(std::int32_t state);
// The report of a status, as the caller gets it (styled).
std::string tunnel_report(const VLNET_P2P_TUNNEL_STATUS& status);

class p2p_tunnel : public base_instance
{
public:
    explicit p2p_tunnel(const vlsdk::vlnet_calls& calls = vlsdk::sdk_vlnet_calls());
    ~p2p_tunnel() override;

    // 0 when the SDK took the tunnel; vl_fail when it refused;
    // vl_parse_json_error.
    int start(const char* json, vl_json_callback callback, void* user);
    int stop() override;

    int tunnel_handle() const { return m_tunnel.load(); }

private:
    static void VLNET_CALL on_status(const VLNET_P2P_TUNNEL_STATUS* status);

    const vlsdk::vlnet_calls& m_calls;
    std::atomic<int> m_tunnel { 0 };
    vl_json_callback m_callback = nullptr;
    void* m_user = nullptr;
};
