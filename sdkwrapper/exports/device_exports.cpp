// The exports of device sessions: create, log in, log out, destroy, the
// device facts of a login, remote tests and the device report callback.
#include "core/callback_scope.h"
#include "core/copy_out.h"
#include "core/device.h"
#include "core/device_record.h"
#include "core/export_guard.h"
#include "params/ParamRegistry.h"
#include "vl_sdk_wrapper.h"

#include <new>

VL_API device* vl_create_device(void)
{
    return vlsdk::export_guard<device*>("create_device", nullptr, [] { return new (std::nothrow) device(); });
}

VL_API int vl_destroy_device(device* dev)
{
    if (!dev)
        return vl_success;
    return vlsdk::export_guard("destroy_device", static_cast<int>(vl_success), [&] {
        // Taken out of the live handles first: of two destroys (also from
        // two threads) one frees the device, the other finds it gone.
        // Inside one of the device's own callbacks (its login's, its
        // instances', its reports') the teardown would wait for that very
        // callback, and free the device under it: refused, the device
        // stays.
        const int claimed = vlsdk::handles().claim(vlsdk::handle_kind::device, dev, vl_invalid_handle,
            [&] { return vlsdk::in_callback_of(dev) ? static_cast<int>(vl_fail) : 0; });
        if (claimed != vl_success)
            return claimed;
        // A later device at the same address must not find this one's
        // parameter records, and no report of a set it started may reach
        // it once it is gone.
        param_registry().ForgetDevice(dev);
        delete dev;
        return static_cast<int>(vl_success);
    });
}

VL_API int vl_device_login_ex(vl_login_param* param)
{
    if (!param || !param->dev)
        return vl_invalid_device;
    if (!vlsdk::live_device(param->dev))
        return vl_invalid_handle;
    // A login logs out first: inside an instance's delivery it would wait
    // for that very delivery.
    if (base_instance::delivering_for_device(param->dev))
        return vl_fail;
    return vlsdk::export_guard("connection login", static_cast<int>(vl_fail), [&] {
        // A request the login cannot read is refused before anything of the
        // session that runs is ended.
        if (!param->dev->login_readable(param->json))
            return static_cast<int>(vl_parse_json_error);
        // The login logs out first: what the parameter objects run for the
        // earlier session ends with it.
        param_registry().EndDeviceCalls(param->dev);
        return param->dev->login(*param);
    });
}

VL_API int vl_device_logout(device* dev)
{
    if (!dev)
        return vl_invalid_device;
    if (!vlsdk::live_device(dev))
        return vl_invalid_handle;
    if (base_instance::delivering_for_device(dev))
        return vl_fail;
    return vlsdk::export_guard("connection logout", static_cast<int>(vl_fail), [&] {
        // An asynchronous parameter set of the session ends with it: no
        // report of it comes, and the device's next set goes out.
        return dev->logout([dev] { param_registry().EndDeviceCalls(dev); });
    });
}

VL_API int vl_get_device_type(device* dev)
{
    if (!dev)
        return vl_fail;
    if (!vlsdk::live_device(dev))
        return vl_invalid_handle;
    return vlsdk::export_guard(
        "get_device_type", static_cast<int>(vl_fail), [&] { return dev->conn().device_type(); });
}

VL_API int vl_get_login_rsp(device* dev, char* out, int size)
{
    if (!dev)
        return vl_invalid_device;
    if (!vlsdk::live_device(dev))
        return vl_invalid_handle;
    if (vlsdk::check_out_buffer(out, size) != vl_success)
        return vl_invalid_argument;
    return vlsdk::export_guard("get_login_rsp", static_cast<int>(vl_fail),
        [&] { return vlsdk::copy_out(dev->conn().get_login_rsp(), out, size); });
}

VL_API bool vl_has_ability(device* dev, const char* json)
{
    if (!dev)
        return false;
    if (!vlsdk::live_device(dev))
        return false;
    return vlsdk::export_guard("has_ability", false, [&] { return dev->has_ability(json); });
}

VL_API bool vl_has_authority(device* dev, const char* json)
{
    if (!dev)
        return false;
    if (!vlsdk::live_device(dev))
        return false;
    return vlsdk::export_guard("has_authority", false, [&] { return dev->has_authority(json); });
}

VL_API int vl_cms_register_callback(device* dev, vl_report_callback_param* param)
{
    if (!dev)
        return vl_invalid_instance;
    if (!vlsdk::live_device(dev))
        return vl_invalid_handle;
    if (!param)
        return vl_invalid_argument;
    return vlsdk::export_guard("cms_register_callback", static_cast<int>(vl_fail), [&] {
        dev->set_report_callback(param->callback, param->user);
        return static_cast<int>(vl_success);
    });
}

VL_API int vl_remote_test(device* dev, int command, const char* json, vl_report_callback callback, void* user)
{
    if (!dev)
        return vl_invalid_device;
    if (!vlsdk::live_device(dev))
        return vl_invalid_handle;
    return vlsdk::export_guard("remote_test", static_cast<int>(vl_fail),
        [&] { return dev->remote_test(command, json, callback, user); });
}
