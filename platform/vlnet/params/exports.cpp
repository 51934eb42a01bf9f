// The exported C functions of the parameters of a media login (params.h):
// the parameter queries and writes, the JSON pages, the device log and the
// remote tests: argument checks and hand-over to the login's session.
#include "params/json_pages.h"
#include "params/param_commands.h"
#include "params/remote_tests.h"
#include "session/session.h"
#include "vlnet.h"

using vlnet::mediaSession;

extern "C" {

int VLNET_CALL VLNetSetParamEx(int handle, const VLNET_SET_PARAM_EX* request)
{
    // Noted before any check, so a call refused here for a null request or a handle with no media
    // session leaves VLNET_ERROR_NOT_SENT as the value noted last.
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::setParam(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryParam(int handle, const VLNET_QUERY_PARAM* request)
{
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryParam(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryParamEx(int handle, const VLNET_QUERY_PARAM_EX* request)
{
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryParamEx(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryChannelParamEx(int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* request)
{
    // This call notes nothing before its checks, so a refusal here does not change what
    // VLNetGetLastError reads.
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryChannelParamEx(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryDefaultParam(int handle, const VLNET_QUERY_PARAM* request, int kind)
{
    // Only VLNET_FACTORY_DEFAULTS is accepted as kind. The query is the same as VLNetQueryParam's,
    // with true as queryParam's third argument.
    if (!request || kind != VLNET_FACTORY_DEFAULTS)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryParam(*session, *request, true) : 0;
}

int VLNET_CALL VLNetQueryDefaultParamEx(int handle, const VLNET_QUERY_PARAM_EX* request, int kind)
{
    // Like VLNetQueryDefaultParam, any kind other than VLNET_FACTORY_DEFAULTS returns 0 before a
    // session is looked up.
    if (!request || kind != VLNET_FACTORY_DEFAULTS)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryParamEx(*session, *request, true) : 0;
}

int VLNET_CALL VLNetQueryTemporaryParam(int handle, const VLNET_QUERY_TEMPORARY_PARAM* request)
{
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryTemporaryParam(*session, *request) : 0;
}

int VLNET_CALL VLNetSetParam(int handle, const VLNET_SET_PARAM* request)
{
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::setParam(*session, *request) : 0;
}

int VLNET_CALL VLNetGetLastError(void)
{
    // Returns whatever the parameter calls last passed to noteParamCall.
    return vlnet::lastParamCall();
}

int VLNET_CALL VLNetQueryParamJson(int handle, const VLNET_JSON_QUERY_REQUEST* request)
{
    // There is no check here; queryJsonPage itself refuses a null request or a missing callback.
    return vlnet::queryJsonPage(handle, request);
}

int VLNET_CALL VLNetSetParamJson(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    // setJsonPage refuses a null request itself, and this call needs no callback.
    return vlnet::setJsonPage(handle, request);
}

int VLNET_CALL VLNetAsyncStartSetParamJsonRequest(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    // Returns the set's number, at least kFirstSetNumber, or 0 when refused (see startJsonSet).
    return vlnet::startJsonSet(handle, request);
}

int VLNET_CALL VLNetQueryLog(int handle, const VLNET_LOG_QUERY* request)
{
    // queryDeviceLog checks the request, its condition and its callback.
    return vlnet::queryDeviceLog(handle, request);
}

int VLNET_CALL VLNetRemoteTest(int handle, const VLNET_REMOTE_TEST* request)
{
    // Only the plain remote test notes VLNET_ERROR_NOT_SENT first; the Ex form below passes true
    // and notes nothing.
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    if (!request)
        return 0;
    auto session = vlnet::remoteTestSession(handle);
    return session ? vlnet::startRemoteTest(*session, *request, false) : 0;
}

int VLNET_CALL VLNetRemoteTestEx(int handle, const VLNET_REMOTE_TEST* request)
{
    if (!request)
        return 0;
    auto session = vlnet::remoteTestSession(handle);
    return session ? vlnet::startRemoteTest(*session, *request, true) : 0;
}

int VLNET_CALL VLNetRemoteTestStopEx(int handle, const VLNET_REMOTE_TEST* /*request*/, int test)
{
    // The request is ignored, and the test is named by its number alone.
    auto session = vlnet::remoteTestSession(handle);
    return session ? vlnet::stopRemoteTest(*session, test) : 0;
}

} // extern "C"
