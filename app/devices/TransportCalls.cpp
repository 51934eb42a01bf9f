// The program's calls of the device libraries (VLNet, VLOnvifs,
// VLSDKWrapper), each through a wrapper of its own name (DeviceIo.h).
//
// The link hands every call of the program of a function listed here to
// its wrapper `__wrap_<name>` (the linker's --wrap, set for each name by
// app/devices/CMakeLists.txt, which reads the names from this file), and
// the wrapper calls the library's function as `__real_<name>`. So a call
// cannot pass by the wrapper, whatever road it takes in the program's
// code: by name, through a pointer taken of the function, through a
// helper's member.
//
// - VL_WAITS: a call that sends to a device and waits for its answer (or
//   for the device to accept it): DeviceIo::check first.
// - The connections' start and stop (below): listed for the close, which
//   stops every open connection and refuses new ones.
// - VL_STARTS_OR_STOPS (a list, not wrappers): the calls that return at
//   once, their outcome coming later through a callback, or that end work
//   already running. The GUI thread may make them.
// The test transport_calls_check fails on a call of those libraries that
// the program makes and that is on none of these lists, and on a listed
// waiting call that the program calls without its wrapper.
#include "devices/DeviceIo.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#if defined(__GNUC__) && !defined(_WIN32) && !defined(__APPLE__)

#define VL_WAITS(Ret, Conv, name, params, args)                                                              \
    extern "C" Ret Conv __real_##name params;                                                                \
    extern "C" Ret Conv __wrap_##name params;                                                                \
    extern "C" Ret Conv __wrap_##name params                                                                 \
    {                                                                                                        \
        DeviceIo::check(#name);                                                                              \
        return __real_##name args;                                                                           \
    }

// One line each: the build reads the names from these lines.
// clang-format off
VL_WAITS(int, VLNET_CALL, VLNetGetDevInfo, (int handle, VLNET_DEVICE_INFO* info, int size), (handle, info, size))
VL_WAITS(int, VLNET_CALL, VLNetQueryParam, (int handle, const VLNET_QUERY_PARAM* request), (handle, request))
VL_WAITS(int, VLNET_CALL, VLNetQueryParamEx, (int handle, const VLNET_QUERY_PARAM_EX* request), (handle, request))
VL_WAITS(int, VLNET_CALL, VLNetSetParam, (int handle, const VLNET_SET_PARAM* request), (handle, request))
VL_WAITS(int, VLNET_CALL, VLNetSetParamEx, (int handle, const VLNET_SET_PARAM_EX* request), (handle, request))
VL_WAITS(int, VLNET_CALL, VLNetPTZControl, (int handle, int command, const VLNET_PTZ_CONTROL* control), (handle, command, control))
VL_WAITS(int, VLNET_CALL, VLNetRemoteTest, (int handle, const VLNET_REMOTE_TEST* request), (handle, request))
VL_WAITS(int, VLNET_CALL, VLNetSetNewDevInfoEx, (const VLNET_NEW_DEV_INFO* info), (info))
VL_WAITS(int, VLNET_CALL, VLNetExportBackupNew, (int handle, const VLNET_EXPORT_BACKUP* request), (handle, request))
VL_WAITS(int, VLNET_CALL, VLNetRemoteParamImportNew, (int handle, const VLNET_PARAM_IMPORT* record), (handle, record))
VL_WAITS(int, VLONVIFS_CALL, VLOnvifQueryParamEx, (int handle, VLONVIF_QUERY_PARAM_EX* request), (handle, request))
VL_WAITS(int, VLONVIFS_CALL, VLOnvifSetParam, (int handle, const VLONVIF_SET_PARAM* request), (handle, request))
// clang-format on

// The connections: the close stops those still open and refuses new ones;
// one that starts while the close begins is stopped again at once.

extern "C" int VLNET_CALL __real_VLNetConnectionStartEx(const VLNET_CONNECTION_START_EX* start);
extern "C" int VLNET_CALL __real_VLNetConnectionStop(int* handle);
extern "C" int VLNET_CALL __wrap_VLNetConnectionStartEx(const VLNET_CONNECTION_START_EX* start);
extern "C" int VLNET_CALL __wrap_VLNetConnectionStop(int* handle);
extern "C" int VLONVIFS_CALL __real_VLOnvifConnectionStart(const VLONVIF_CONNECTION_START* start);
extern "C" int VLONVIFS_CALL __real_VLOnvifConnectionStop(int* handle);
extern "C" int VLONVIFS_CALL __wrap_VLOnvifConnectionStart(const VLONVIF_CONNECTION_START* start);
extern "C" int VLONVIFS_CALL __wrap_VLOnvifConnectionStop(int* handle);

namespace
{

template <class Start>
int startListed(
    DeviceIo::Transport transport, int (*realStart)(const Start*), int (*realStop)(int*), const Start* start)
{
    if (DeviceIo::closing())
        return 0;
    int handle = realStart(start);
    if (!DeviceIo::connectionStarted(transport, handle)) {
        realStop(&handle);
        return 0;
    }
    return handle;
}

int stopListed(DeviceIo::Transport transport, int (*realStop)(int*), int* handle)
{
    if (handle)
        DeviceIo::connectionStopped(transport, *handle);
    return realStop(handle);
}

} // namespace

extern "C" int VLNET_CALL __wrap_VLNetConnectionStartEx(const VLNET_CONNECTION_START_EX* start)
{
    return startListed(
        DeviceIo::Transport::VLNet, &__real_VLNetConnectionStartEx, &__real_VLNetConnectionStop, start);
}

extern "C" int VLNET_CALL __wrap_VLNetConnectionStop(int* handle)
{
    return stopListed(DeviceIo::Transport::VLNet, &__real_VLNetConnectionStop, handle);
}

extern "C" int VLONVIFS_CALL __wrap_VLOnvifConnectionStart(const VLONVIF_CONNECTION_START* start)
{
    return startListed(
        DeviceIo::Transport::VLOnvif, &__real_VLOnvifConnectionStart, &__real_VLOnvifConnectionStop, start);
}

extern "C" int VLONVIFS_CALL __wrap_VLOnvifConnectionStop(int* handle)
{
    return stopListed(DeviceIo::Transport::VLOnvif, &__real_VLOnvifConnectionStop, handle);
}

// A web login of the library's: none starts once the close has begun (a
// read-back's login then ends as not started).
extern "C" int __real_vl_device_login_ex(vl_login_param* param);
extern "C" int __wrap_vl_device_login_ex(vl_login_param* param);

extern "C" int __wrap_vl_device_login_ex(vl_login_param* param)
{
    if (DeviceIo::closing())
        return vl_fail;
    return __real_vl_device_login_ex(param);
}

#endif

// The calls the program makes that neither wait on a device nor open a
// connection (the test transport_calls_check reads this list):
// VL_STARTS_OR_STOPS:
//   VLNetInit VLNetRelease VLNetSetEncription VLNetGetLastError
//   VLNetSearchDev VLNetSearchDevPoint2Point VLNetStartSavePasword
//   VLNetStartRemoteUpgrade VLNetStartRemoteUpgradeEx VLNetStopRemoteUpgrade
//   VLOnvifInit VLOnvifRelease VLOnvifSetSearchTimeout VLOnvifGetLastError
//   VLOnvifSearchDevStart VLOnvifSearchDevStop
//   vl_create_device vl_destroy_device vl_device_logout vl_get_device_type
//   vl_start_multi_search vl_stop_multi_search vl_start_multi_activate
//   vl_stop_multi_activate vl_start_multi_update vl_stop_multi_update
//   vl_search_device
