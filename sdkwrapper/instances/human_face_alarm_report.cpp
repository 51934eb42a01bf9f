/*
 * Turns face alarm reports from a device's subscription into calls of the caller's report
 * callback. start keeps the caller's callbacks and user value, then subscribes with this
 * instance's handlers; on_report receives each report on the network SDK's thread and passes it to
 * report. Report kinds 1, 2 and 6 go on with a JSON header, kind 0 is read and rewritten as up to
 * two JSON texts, and any other kind is dropped.
 */
#include "instances/human_face_alarm_report.h"

#include "core/device.h"
#include "instances/face_snapshot_report.h"

#include <cstring>
#include <string>
#include <utility>

human_face_alarm_report::human_face_alarm_report(device* owner)
    : human_face_subscription(owner, instance_type::human_face_alarm_report, "human_face_alarm_report")
{
}

human_face_alarm_report::~human_face_alarm_report()
{
    stop();
}

int human_face_alarm_report::start(const vl_human_face_report_param* param)
{
    // Ends any earlier subscription before the callbacks it used are replaced.
    stop();
    if (!param)
        return vl_fail;
    m_report_callback = param->report_callback;
    m_status_callback = param->status_callback;
    m_user = param->user;
    VLNET_ALARM_REQUEST_INFO request;
    std::memset(&request, 0, sizeof request);
    request.report_callback = &human_face_alarm_report::on_report;
    request.status_callback = &human_face_subscription::on_status;
    // The status handler, shared, takes its context as the shared base.
    request.context = static_cast<human_face_subscription*>(this);
    return subscribe(
        [&] { return owner()->conn().sdk().start_alarm_request_info(login_handle(), &request); });
}

void human_face_alarm_report::unsubscribe(int* handle)
{
    owner()->conn().sdk().stop_alarm_request_info(handle);
}

void VLNET_CALL human_face_alarm_report::on_report(
    const void* data, int32_t length, const uint8_t* info, void* context)
{
    // The context was stored as the shared base pointer, so it is cast back through that base, in
    // the same order as in start.
    auto* self = static_cast<human_face_alarm_report*>(static_cast<human_face_subscription*>(context));
    // info holds two bytes, the report kind and its version, so a null info is refused before
    // either is read.
    if (!self || !data || length <= 0 || !info)
        return;
    self->guard_handler(
        "report", [&] { self->report(static_cast<const uint8_t*>(data), length, info[0], info[1]); });
}

void human_face_alarm_report::report(const uint8_t* data, int32_t length, int kind, int version)
{
    if (!active() || !m_report_callback)
        return;
    switch (kind) {
    case 1:
    case 2:
    case 6: {
        // Reports the library does not read go on as the device sent them.
        const std::string header = vlsdk::snapshot_report_header(kind, version);
        deliver_unlocked([&] { m_report_callback(data, length, header.c_str(), m_user); });
        return;
    }
    case 0:
        break;
    default:
        return;
    }
    // A report whose lengths do not hold is dropped whole, without a log line.
    const auto parsed = vlsdk::read_snapshot_report(data, std::size_t(length));
    if (!parsed)
        return;
    const auto texts = vlsdk::snapshot_report_json(*parsed);
    if (!texts) {
        log_line("<human_face_alarm_report> a report of %d bytes would make texts too large: dropped\n",
            int(length));
        return;
    }
    // Faces first, then the other objects.
    const std::pair<int, const std::string*> parts[] = { { 1, &texts->faces }, { 2, &texts->objects } };
    // An empty text means its list had no snapshots, so no header-only call is made for it.
    for (const auto& part : parts) {
        const std::string* text = part.second;
        if (text->empty())
            continue;
        const std::string header = vlsdk::snapshot_report_header(part.first, parsed->version);
        deliver_unlocked([&] { m_report_callback(text->data(), int(text->size()), header.c_str(), m_user); });
    }
}
