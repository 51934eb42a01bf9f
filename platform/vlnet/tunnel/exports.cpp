// The exported C functions of the tunnel room (tunnel.h, calls.h): P2P
// tunnels and single HTTP requests, and the P2P, network-state and
// asynchronous JSON calls the stand-in records: argument checks and
// hand-over to the room.
#include "params/json_pages.h"
#include "tunnel/http_request.h"
#include "tunnel/p2p_calls.h"
#include "tunnel/tunnel.h"
#include "vlnet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

// A null start record is refused with 0 here, before the tunnel code is reached; every other check
// belongs to startP2PTunnel.
int VLNET_CALL VLNetStartP2PTunnel(const VLNET_P2P_TUNNEL_START* start)
{
    return start ? vlnet::startP2PTunnel(*start) : 0;
}

int VLNET_CALL VLNetStopP2PTunnel(int* handle)
{
    return vlnet::stopP2PTunnel(handle);
}

int VLNET_CALL VLNetStandInTunnelStats(int handle, VLNET_TUNNEL_STATS* stats)
{
    return vlnet::tunnelStats(handle, stats);
}

// A null request is refused with 0 here; URL, handler and address checks belong to
// startHttpRequest.
int VLNET_CALL VLNetStartHttpClient(const VLNET_HTTP_CLIENT_REQUEST* request)
{
    return request ? vlnet::startHttpRequest(*request) : 0;
}

int VLNET_CALL VLNetStopHttpClient(int* handle)
{
    return vlnet::stopHttpRequest(handle);
}

// Returns -1 for a null argument, for a refusal forced by VLNET_P2P_CHECK_REFUSE=1, or when no
// probe could start. Otherwise it returns 0 and sets *status. VLNET_P2P_CHECK_STATUS=-22 sets
// VLNET_P2P_REFUSED without probing. The call is recorded before either variable is looked at.
int VLNET_CALL VLNetCheckP2POnlineStatus(const VLNET_P2P_CHECK* check, int* status)
{
    if (!check || !status)
        return -1;
    // The id field need not end in a NUL: strnlen bounds it to the array's size.
    const std::string id(check->p2p_id, strnlen(check->p2p_id, sizeof check->p2p_id));
    vlnet::recordCall("VLNetCheckP2POnlineStatus %s %d %d", id.c_str(), check->timeout_ms, check->kind);
    const char* refuse = std::getenv("VLNET_P2P_CHECK_REFUSE");
    if (refuse && std::strcmp(refuse, "1") == 0)
        return -1;
    const char* forced = std::getenv("VLNET_P2P_CHECK_STATUS");
    if (forced && std::strcmp(forced, "-22") == 0) {
        *status = VLNET_P2P_REFUSED;
        return 0;
    }
    // A timeout outside 1..60000 ms, such as 0 or 70000, becomes 3000 ms. The probe then waits for
    // at most that long.
    const int timeout = check->timeout_ms >= 1 && check->timeout_ms <= 60000 ? check->timeout_ms : 3000;
    const int result = vlnet::probeP2P(id, timeout);
    if (result == -1)
        return -1;
    *status = result;
    return 0;
}

int VLNET_CALL VLNetInitP2P(const char* type, int kind, int flags)
{
    if (!type)
        return -1;
    vlnet::recordCall("VLNetInitP2P %s %d %d", type, kind, flags);
    return 0;
}

int VLNET_CALL VLNetRegisterP2PProcessCallback(VLNET_P2P_PROCESS_CALLBACK callback, void* user)
{
    vlnet::recordCall("VLNetRegisterP2PProcessCallback %s %p", callback ? "callback" : "null", user);
    return 0;
}

int VLNET_CALL VLNetP2PEnterBackgroundDestroy(void)
{
    vlnet::recordCall("VLNetP2PEnterBackgroundDestroy");
    return 0;
}

int VLNET_CALL VLNetEnableTutkManyConnection(int enable)
{
    vlnet::recordCall("VLNetEnableTutkManyConnection %d", enable);
    return 0;
}

int VLNET_CALL VLNetP2PRegisterId(int id)
{
    vlnet::recordCall("VLNetP2PRegisterId %d", id);
    return 0;
}

// Only whether the reserved bytes are all zero is recorded, never their contents.
int VLNET_CALL VLNetNetworkStatusChanged(const VLNET_NETWORK_STATUS* status)
{
    if (!status)
        return -1;
    bool zero = true;
    for (std::uint8_t b : status->reserved)
        zero = zero && b == 0;
    vlnet::recordCall("VLNetNetworkStatusChanged %s", zero ? "zero" : "data");
    return 0;
}

int VLNET_CALL VLNetSetOperatorPlmn(int plmn)
{
    vlnet::recordCall("VLNetSetOperatorPlmn %d", plmn);
    return 0;
}

int VLNET_CALL VLNetAsyncStartQueryParamJson(int handle, const VLNET_ASYNC_JSON_QUERY* query)
{
    return vlnet::startAsyncJson("VLNetAsyncStartQueryParamJson", handle, query ? &query->request : nullptr);
}

int VLNET_CALL VLNetAsyncStartSetParamJson(int handle, const VLNET_ASYNC_JSON_SET* set)
{
    return vlnet::startAsyncJson("VLNetAsyncStartSetParamJson", handle, set ? &set->request : nullptr);
}

// The JSON-page sets are asked first, since they number their requests on their own. A number they
// do not own falls through to the requests of startAsyncJson, and stopAsyncJson records the stop
// itself, whether or not the request was running.
int VLNET_CALL VLNetAsyncStopQueryParamJson(int handle, int request)
{
    // An asynchronous set of a JSON page (json_pages.h) has a number of its own.
    if (vlnet::stopJsonSet(handle, request)) {
        vlnet::recordCall("VLNetAsyncStopQueryParamJson %d %d", handle, request);
        return 1;
    }
    return vlnet::stopAsyncJson(handle, request);
}

// A nonzero clear empties the record after the copy. The result is the record's length, or -1 when
// the record and its terminator do not fit in size bytes.
int VLNET_CALL VLNetStandInCalls(char* out, int size, int clear)
{
    return vlnet::copyRecordedCalls(out, size, clear != 0);
}

} // extern "C"
