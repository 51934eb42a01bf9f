// The program's calls of the device libraries (VLNet, VLOnvifs,
// VLSDKWrapper), each through a wrapper of its own name (DeviceIo.h), made
// from the rows of the transports' entries (TransportEntries.h).
//
// The link hands every call of the program of a wrapped entry to its
// wrapper `__wrap_<name>` (the linker's --wrap, set for each name by
// app/devices/CMakeLists.txt, which reads the names from the rows), and
// the wrapper calls the library's function as `__real_<name>`. So a call
// cannot pass by the wrapper, whatever road it takes in the program's
// code: by name, through a pointer taken of the function, through a
// helper's member.
//
// - A row that waits (VL_WAITS): its wrapper, made below from the row,
//   checks the thread first (DeviceIo::check).
// - A connection's start or stop, a login (VL_CONNECTS): a wrapper of its
//   own below, for the close, which stops every open connection and
//   refuses new ones.
// - A row that returns at once (VL_RETURNS) has no wrapper: the GUI thread
//   may call it.
// The test transport_calls_check fails on a call of those libraries that
// the program makes and that is on no row, and on a wrapped call that the
// program calls without its wrapper.
#include "devices/DeviceIo.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#if defined(__GNUC__) && !defined(_WIN32) && !defined(__APPLE__)

// The wrapper of each row that waits, of the row's own parameters: an
// entry of that type must be declared (a C++ overload of the name aside),
// or the build stops here.
#define VL_RETURNS(name, effect)
#define VL_CONNECTS(name, effect)
#define VL_WAITS(name, effect, result, params, args)                                                         \
    extern "C" result __real_##name params;                                                                  \
    extern "C" result __wrap_##name params;                                                                  \
    extern "C" result __wrap_##name params                                                                   \
    {                                                                                                        \
        DeviceIo::check(#name);                                                                              \
        return __real_##name args;                                                                           \
    }                                                                                                        \
    [[maybe_unused]] constexpr result(*vlRowOf_##name) params = &name;
#include "devices/TransportEntries.h"

// The connections: the close stops those still open and refuses new ones;
// one that starts while the close begins is stopped again at once.

extern "C" int VLNET_CALL __real_VLNetConnectionStartV1(const VLNET_CONNECTION_START_V1* start);
extern "C" int VLNET_CALL __real_VLNetConnectionStartEx(const VLNET_CONNECTION_START_EX* start);
extern "C" int VLNET_CALL __real_VLNetConnectionStop(int* handle);
extern "C" int VLNET_CALL __wrap_VLNetConnectionStartV1(const VLNET_CONNECTION_START_V1* start);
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

extern "C" int VLNET_CALL __wrap_VLNetConnectionStartV1(const VLNET_CONNECTION_START_V1* start)
{
    return startListed(
        DeviceIo::Transport::VLNet, &__real_VLNetConnectionStartV1, &__real_VLNetConnectionStop, start);
}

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

// Every connection's row has its wrapper here, of its entry's type.
#define VL_RETURNS(name, effect)
#define VL_WAITS(name, effect, result, params, args)
#define VL_CONNECTS(name, effect)                                                                            \
    [[maybe_unused]] constexpr decltype(&name) vlWrapperOf_##name = &__wrap_##name;
#include "devices/TransportEntries.h"

#endif
