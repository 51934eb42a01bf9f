/*
 * Runs a face-parameter channel on a logged-in device. start stops any earlier channel, keeps the
 * caller's callbacks and user value, and subscribes through the shared base with this class's
 * parameter handler and the shared status handler. Answers from the device come back through
 * on_param to the caller's parameter callback. send_human_face_param passes a text over the open
 * subscription.
 */
#include "instances/human_face_remote_param.h"

#include "core/device.h"

#include <cstring>

human_face_remote_param::human_face_remote_param(device* owner)
    : human_face_subscription(owner, instance_type::human_face_remote_param, "human_face_remote_param")
{
}

human_face_remote_param::~human_face_remote_param()
{
    stop();
}

int human_face_remote_param::start(const vl_human_face_param_param* param)
{
    // Stopping first means a second start gives up the earlier handle before a new one is taken.
    stop();
    if (!param)
        return vl_fail;
    // The callbacks are stored before the start call, since the device may answer while that call
    // still runs.
    m_param_callback = param->param_callback;
    m_status_callback = param->status_callback;
    m_user = param->user;
    VLNET_ALARM_PARAM_INFO request;
    std::memset(&request, 0, sizeof request);
    request.param_callback = &human_face_remote_param::on_param;
    request.status_callback = &human_face_subscription::on_status;
    // The status handler, shared, takes its context as the shared base.
    request.context = static_cast<human_face_subscription*>(this);
    return subscribe([&] { return owner()->conn().sdk().start_alarm_param_info(login_handle(), &request); });
}

void human_face_remote_param::unsubscribe(int* handle)
{
    owner()->conn().sdk().stop_alarm_param_info(handle);
}

void VLNET_CALL human_face_remote_param::on_param(const void* data, int32_t length, void* context)
{
    // Cast back through the base, the same way start stored the context, so the pointer comes back
    // to the derived object.
    auto* self = static_cast<human_face_remote_param*>(static_cast<human_face_subscription*>(context));
    if (!self)
        return;
    self->guard_handler("param", [&] {
        if (self->active() && self->m_param_callback)
            self->deliver_unlocked([&] { self->m_param_callback(data, int(length), self->m_user); });
    });
}

int human_face_remote_param::send_human_face_param(const void* data, int length)
{
    // Answered 0 whatever happens: the device's answer is what tells.
    if (!active() || !subscription() || !data || length <= 0)
        return vl_success;
    VLNET_ALARM_PARAM_JSON record;
    std::memset(&record, 0, sizeof record);
    record.json = static_cast<const char*>(data);
    record.length = length;
    owner()->conn().sdk().send_alarm_param_json(subscription(), &record);
    return vl_success;
}
