/*
 * Stands in for the SDK's tunnel and HTTP request calls, keeping each record and its texts in
 * g_sdk; each stop records the handle, zeroes the caller's variable and answers 1.
 */
#pragma once
// The fake network SDK (fake_vlnet.h), tunnels: P2P tunnels and single HTTP requests.
#include "sdk.h"

namespace fake
{

inline int VLNET_CALL start_p2p_tunnel(const VLNET_P2P_TUNNEL_START* start)
{
    g_sdk->tunnel_starts.push_back({ *start, copy(start->ip_or_id), copy(start->ddns_server) });
    // Not incremented: every start answers the same next_tunnel, 900 by default, and 0 refuses.
    return g_sdk->next_tunnel;
}

inline int VLNET_CALL stop_p2p_tunnel(int* tunnel)
{
    g_sdk->tunnel_stops.push_back(*tunnel);
    *tunnel = 0;
    return 1;
}

inline int VLNET_CALL start_http_client(const VLNET_HTTP_CLIENT_REQUEST* request)
{
    g_sdk->http_starts.push_back({ *request, copy(request->url), copy(request->body) });
    // Likewise a fixed next_http, 950 unless a test changes it.
    return g_sdk->next_http;
}

inline int VLNET_CALL stop_http_client(int* request)
{
    g_sdk->http_stops.push_back(*request);
    *request = 0;
    return 1;
}

// The family's calls, filled by name.
inline vlsdk::vlnet_tunnel_calls tunnel_calls()
{
    vlsdk::vlnet_tunnel_calls calls {};
    calls.start_p2p_tunnel = &start_p2p_tunnel;
    calls.stop_p2p_tunnel = &stop_p2p_tunnel;
    calls.start_http_client = &start_http_client;
    calls.stop_http_client = &stop_http_client;
    return calls;
}

} // namespace fake
