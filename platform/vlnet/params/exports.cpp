// The exported C functions of the parameters of a media login (params.h):
// argument checks and hand-over to the login's session.
#include "params/param_commands.h"
#include "session/session.h"
#include "vlnet.h"

using vlnet::mediaSession;

extern "C" {

int VLNET_CALL VLNetSetParamEx(int handle, const VLNET_SET_PARAM_EX* request)
{
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::setParam(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryParam(int handle, const VLNET_QUERY_PARAM* request)
{
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryParam(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryParamEx(int handle, const VLNET_QUERY_PARAM_EX* request)
{
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryParamEx(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryChannelParamEx(int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* request)
{
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryChannelParamEx(*session, *request) : 0;
}

int VLNET_CALL VLNetQueryDefaultParam(int handle, const VLNET_QUERY_PARAM* request, int kind)
{
    if (!request || kind != VLNET_FACTORY_DEFAULTS)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::queryParam(*session, *request, true) : 0;
}

int VLNET_CALL VLNetQueryDefaultParamEx(int handle, const VLNET_QUERY_PARAM_EX* request, int kind)
{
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
    if (!request)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::setParam(*session, *request) : 0;
}

} // extern "C"
