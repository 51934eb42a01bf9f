// The parameter exports: thin bodies over the registry (ParamRegistry.h).
#include "core/copy_out.h"
#include "core/export_guard.h"
#include "core/live_handles.h"
#include "core/session_requests.h"
#include "params/ParamRegistry.h"
#include "vl_sdk_wrapper.h"

VL_API int vl_query_param(device* dev, const char* json, char* out, int size)
{
    // Nothing may be written through a null buffer, and no device asked for
    // an answer that cannot be handed over.
    if (vlsdk::check_out_buffer(out, size) != vl_success)
        return vl_invalid_argument;
    return vlsdk::export_guard("query_param", static_cast<int>(vl_fail), [&] {
        // Called on every query, so the registry is filled again after vl_sdk_wrapper_uninit
        // clears it.
        InitParamRegistry();
        // Null is told apart from stale: a null device answers vl_invalid_device, a pointer the
        // library does not hold answers vl_invalid_handle, and neither is dereferenced.
        if (!dev)
            return static_cast<int>(vl_invalid_device);
        if (!vlsdk::live_device(dev))
            return static_cast<int>(vl_invalid_handle);
        vlsdk::param_request request;
        // Any failure to read the request JSON answers vl_parse_json_error, whatever code
        // read_param_request gave.
        if (vlsdk::read_param_request(json, request) != vl_success)
            return static_cast<int>(vl_parse_json_error);
        // RunParamQuery's answer is the export's answer; the caller's buffer and size go to it
        // after check_out_buffer accepted them.
        return RunParamQuery(dev, request.message, request.type, request.data, out, size);
    });
}

VL_API int vl_set_param(device* dev, const char* json, const char* data)
{
    // Checked before the guard and the device checks, so a null data with a null device answers
    // vl_invalid_argument.
    if (!data)
        return vl_invalid_argument;
    return vlsdk::export_guard("set_param", static_cast<int>(vl_fail), [&] {
        InitParamRegistry();
        if (!dev)
            return static_cast<int>(vl_invalid_device);
        if (!vlsdk::live_device(dev))
            return static_cast<int>(vl_invalid_handle);
        vlsdk::param_request request;
        if (vlsdk::read_param_request(json, request) != vl_success)
            return static_cast<int>(vl_parse_json_error);
        // The separate data argument is what gets set; request.data from the JSON is not passed.
        return RunParamSet(dev, request.message, request.type, data);
    });
}
