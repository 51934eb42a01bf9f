// The exports that start and stop feature instances. A device-bound start
// goes through its starter (instances/starters.h), or device::start_instance
// for the classes without one, and the device keeps the instance in its set;
// a device-less start keeps nothing. Stops follow the three stop rules
// (base_instance.h).
#include "core/base_instance.h"
#include "core/device.h"
#include "core/export_guard.h"
#include "instances/convert_file_type.h"
#include "instances/local_playback.h"
#include "instances/local_playback_thumbnails.h"
#include "instances/p2p_tunnel.h"
#include "instances/remote_playback.h"
#include "instances/starters.h"
#include "instances/sync_playback.h"
#include "instances/upgrade.h"
#include "instances/vl_wrapper_http_client.h"
#include "vl_sdk_wrapper.h"

#include <memory>

namespace
{

// A start export's frame: null for a null device or one the library does
// not hold, and null for anything the start throws.
template <class Body> base_instance* start_on(const char* name, device* dev, Body&& body)
{
    // One check covers both a null device and one the library does not hold. Callers with a null
    // param pass a null device, so they return here before their body reads param.
    if (!vlsdk::live_device(dev))
        return nullptr;
    // The body gets the device by reference and returns the started instance, or null when the
    // start fails.
    return vlsdk::export_guard<base_instance*>(name, nullptr, [&]() -> base_instance* { return body(*dev); });
}

template <class Body> base_instance* start_alone(const char* name, Body&& body)
{
    return vlsdk::export_guard<base_instance*>(name, nullptr, [&]() -> base_instance* { return body(); });
}

} // namespace

// ---- Device-bound starts ----------------------------------------------------

VL_API base_instance* vl_start_preview(vl_preview_param* param)
{
    // Preview has its own starter, which gets the whole param.
    return start_on("start_preview", param ? param->dev : nullptr,
        [&](device& dev) { return start_preview(dev, param); });
}

VL_API base_instance* vl_start_remote_playback(vl_remote_playback_param* param)
{
    return start_on("start_remote_playback", param ? param->dev : nullptr, [&](device& dev) {
        // remote_playback has no starter: the device takes a newly built instance and the call
        // that starts it, and keeps it in its set.
        return dev.start_instance(
            std::make_unique<remote_playback>(&dev), [&](remote_playback& r) { return r.start(param); });
    });
}

VL_API base_instance* vl_search_record_by_month(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    // The days found reach no one without a callback; and with none the
    // start would read as a day search, which empties the channel's record
    // index: refused before anything is sent.
    if (!callback)
        return nullptr;
    // The month callback fills the first callback slot and the day slot stays null. That slot is
    // what makes this a month search, which is why a missing callback is refused above.
    return start_on("search_record_by_month", dev,
        [&](device& d) { return start_search_record(d, json, callback, nullptr, user, false); });
}

VL_API base_instance* vl_search_record_by_day(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    // A day search replaces the channel's record index; without a callback
    // no one learns the keys of the new records: refused before that.
    if (!callback)
        return nullptr;
    return start_on("search_record_by_day", dev, [&](device& d) {
        // Whether the device is asked for the new record search is decided per start, from that
        // device's ability.
        const bool new_search = d.has_ability(R"({"term": "new record search"})");
        // The day callback fills the second slot, with the first left null.
        return start_search_record(d, json, nullptr, callback, user, new_search);
    });
}

VL_API base_instance* vl_start_download_by_file(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    // The plain download forms pass no data callback; the _v1 forms below take it from param.
    return start_on("start_download_by_file", dev,
        [&](device& d) { return start_download_by_file(d, json, callback, user, nullptr); });
}

VL_API base_instance* vl_start_download_by_time(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    return start_on("start_download_by_time", dev,
        [&](device& d) { return start_download_by_time(d, json, callback, user, nullptr); });
}

VL_API base_instance* vl_start_download_by_file_v1(vl_download_param* param)
{
    // Uses the same guard label as the plain form, so both read alike wherever the label shows.
    return start_on("start_download_by_file", param ? param->dev : nullptr, [&](device& d) {
        return start_download_by_file(
            d, param->json, param->status_callback, param->user, param->data_callback);
    });
}

VL_API base_instance* vl_start_download_by_time_v1(vl_download_param* param)
{
    return start_on("start_download_by_time", param ? param->dev : nullptr, [&](device& d) {
        return start_download_by_time(
            d, param->json, param->status_callback, param->user, param->data_callback);
    });
}

VL_API base_instance* vl_start_talk_to_device(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    // The plain talk start passes neither a data nor a play callback.
    return start_on(
        "start_talk", dev, [&](device& d) { return start_talk(d, json, callback, user, nullptr, nullptr); });
}

VL_API base_instance* vl_start_talk_to_channel(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    // Talk to a channel is the same start as talk to the device: nothing here tells the two apart,
    // so whatever differs is in json.
    return vl_start_talk_to_device(dev, json, callback, user);
}

VL_API base_instance* vl_start_talk_to_device_v1(vl_talk_param* param)
{
    return start_on("start_talk", param ? param->dev : nullptr, [&](device& d) {
        // The _v1 form passes all three of param's callbacks: status, data and play.
        return start_talk(
            d, param->json, param->status_callback, param->user, param->data_callback, param->play_callback);
    });
}

VL_API base_instance* vl_start_talk_to_channel_v1(vl_talk_param* param)
{
    // Like the plain forms, the channel and device starts of _v1 are one start.
    return vl_start_talk_to_device_v1(param);
}

VL_API base_instance* vl_start_playback_thumbnails(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    // The plain and index thumbnail starts differ only in the last flag, false here and true
    // below.
    return start_on("start_playback_thumbnails", dev,
        [&](device& d) { return start_playback_thumbnails(d, json, callback, user, false); });
}

VL_API base_instance* vl_start_playback_thumbnails_index(
    device* dev, const char* json, vl_json_callback callback, void* user)
{
    return start_on("start_playback_thumbnails_index", dev,
        [&](device& d) { return start_playback_thumbnails(d, json, callback, user, true); });
}

VL_API base_instance* vl_start_upgrade(
    device* dev, const char* json, vl_upgrade_callback callback, void* user)
{
    return start_on("start_upgrade", dev, [&](device& d) {
        // The upgrade instance gets the device and its connection when built, and the device keeps
        // it like any bound start.
        return d.start_instance(std::make_unique<upgrade>(&d, d.conn()),
            [&](upgrade& u) { return u.start(json, callback, user); });
    });
}

VL_API base_instance* vl_start_human_face_alarm_report(vl_human_face_report_param* param)
{
    return start_on("start_human_face_alarm_report", param ? param->dev : nullptr,
        [&](device& d) { return start_human_face_alarm_report(d, param); });
}

VL_API base_instance* vl_start_human_face_param(vl_human_face_param_param* param)
{
    return start_on("start_human_face_param", param ? param->dev : nullptr,
        [&](device& d) { return start_human_face_param(d, param); });
}

// ---- Device-less starts -----------------------------------------------------

VL_API base_instance* vl_start_local_playback(vl_local_playback_param* param)
{
    return start_alone("start_local_playback", [&] {
        // A device-less start goes through start_unbound_instance, and no device keeps the
        // instance.
        return vlsdk::start_unbound_instance(
            std::make_unique<local_playback>(), [&](local_playback& p) { return p.start(param); });
    });
}

VL_API base_instance* vl_start_sync_playback(vl_sync_playback_param* param)
{
    // A member the library does not hold (stopped, freed with its device)
    // refuses the start before the group takes any.
    if (param && param->members) {
        // Null members are skipped here and left to the group's start. A count of zero or less
        // checks no member, and a null members list skips the loop.
        for (int i = 0; i < param->count; ++i) {
            if (param->members[i] && !vlsdk::live_instance(param->members[i]))
                return nullptr;
        }
    }
    // The member check runs outside the guard, so a refused start never builds the group.
    return start_alone("start_sync_playback", [&] {
        return vlsdk::start_unbound_instance(
            std::make_unique<sync_playback>(), [&](sync_playback& p) { return p.start(param); });
    });
}

VL_API base_instance* vl_start_local_playback_thumbnails(
    const char* json, vl_picture_callback callback, void* user)
{
    return start_alone("start_local_playback_thumbnails", [&] {
        return vlsdk::start_unbound_instance(std::make_unique<local_playback_thumbnails>(),
            [&](local_playback_thumbnails& t) { return t.start(json, callback, user); });
    });
}

VL_API base_instance* vl_start_convert_file(const char* json, vl_json_callback callback, void* user)
{
    return start_alone("start_convert_file", [&] {
        return vlsdk::start_unbound_instance(std::make_unique<convert_file_type>(),
            [&](convert_file_type& c) { return c.start(json, callback, user); });
    });
}

VL_API base_instance* vl_start_p2p_tunnel(const char* json, vl_json_callback callback, void* user)
{
    return start_alone("start_p2p_tunnel", [&] {
        return vlsdk::start_unbound_instance(
            std::make_unique<p2p_tunnel>(), [&](p2p_tunnel& t) { return t.start(json, callback, user); });
    });
}

VL_API base_instance* vl_start_http_client(vl_http_client_param* param)
{
    return start_alone("start_http_client", [&] {
        return vlsdk::start_unbound_instance(std::make_unique<vl_wrapper_http_client>(),
            [&](vl_wrapper_http_client& h) { return h.start(param); });
    });
}

// ---- Stops --------------------------------------------------------------------

VL_API int vl_stop_download(base_instance* instance)
{
    // Every device-bound instance stops through stop_bound_instance under the one label
    // stop_instance. The stop exports below for preview, search, talk, upgrade, thumbnails and
    // face reports only forward here.
    return vlsdk::export_guard(
        "stop_instance", static_cast<int>(vl_fail), [&] { return vlsdk::stop_bound_instance(instance); });
}

VL_API int vl_stop_human_face_alarm_report(base_instance* instance)
{
    return vl_stop_download(instance);
}

VL_API int vl_stop_human_face_param(base_instance* instance)
{
    return vl_stop_download(instance);
}

VL_API int vl_stop_playback_thumbnails(base_instance* instance)
{
    return vl_stop_download(instance);
}

VL_API int vl_stop_preview(base_instance* instance)
{
    // The example client calls this export and reads the frame count only after it returns.
    return vl_stop_download(instance);
}

VL_API int vl_stop_search_record(base_instance* instance)
{
    return vl_stop_download(instance);
}

VL_API int vl_stop_talk(base_instance* instance)
{
    return vl_stop_download(instance);
}

VL_API int vl_stop_upgrade(base_instance* instance)
{
    return vl_stop_download(instance);
}

VL_API int vl_stop_playback(base_instance* instance)
{
    // Playback instances have a stop of their own, separate from both bound and unbound stops.
    return vlsdk::export_guard(
        "stop_playback", static_cast<int>(vl_fail), [&] { return vlsdk::stop_playback_instance(instance); });
}

VL_API int vl_stop_convert_file(base_instance* instance)
{
    // Device-less instances stop through stop_unbound_instance; the HTTP client, local thumbnail
    // and tunnel stops below forward here.
    return vlsdk::export_guard("stop_unbound_instance", static_cast<int>(vl_fail),
        [&] { return vlsdk::stop_unbound_instance(instance); });
}

VL_API int vl_stop_http_client(base_instance* instance)
{
    return vl_stop_convert_file(instance);
}

VL_API int vl_stop_local_playback_thumbnails(base_instance* instance)
{
    return vl_stop_convert_file(instance);
}

VL_API int vl_stop_p2p_tunnel(base_instance* instance)
{
    // The tunnel stops like the other device-less instances, through the convert-file stop.
    return vl_stop_convert_file(instance);
}
