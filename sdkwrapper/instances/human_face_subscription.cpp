/*
 * Holds the subscription life shared by the face classes. subscribe hands the start call's handle
 * to subscribed, stop undoes it in a fixed order, and on_status turns the device's state number
 * into a JSON status for the caller.
 */
#include "instances/human_face_subscription.h"

#include "core/device.h"
#include "core/log.h"

#include <json/value.h>
#include <string>

human_face_subscription::human_face_subscription(device* owner, instance_type type, const char* class_name)
    : base_instance(owner, type, class_name, owner->label().c_str())
    , m_login_handle(owner->login_handle())
{
}

int human_face_subscription::subscribed(int handle)
{
    m_subscription = handle;
    set_active(handle != 0);
    log_result((class_name() + " start").c_str(), handle != 0);
    return handle ? vl_success : vl_fail;
}

int human_face_subscription::stop()
{
    // With neither the flag nor a handle there is nothing to undo, so the stop that start makes
    // and the one the destructor makes cost nothing when they repeat.
    if (!active() && !m_subscription)
        return vl_success;
    // Cleared before the network SDK stop, so handlers that run meanwhile find the instance
    // inactive and pass nothing on.
    set_active(false);
    if (m_subscription)
        unsubscribe(&m_subscription);
    m_subscription = 0;
    // Only now: no handler runs any more.
    forget_data_callback();
    m_status_callback = nullptr;
    m_user = nullptr;
    log_result((class_name() + " stop").c_str(), true);
    return vl_success;
}

void VLNET_CALL human_face_subscription::on_status(int32_t state, void* context)
{
    auto* self = static_cast<human_face_subscription*>(context);
    // States other than 1 and 2 are dropped before any JSON is built.
    if (!self || (state != 1 && state != 2))
        return;
    self->guard_handler("status", [self, state] {
        if (!self->active() || !self->m_status_callback)
            return;
        Json::Value status(Json::objectValue);
        status["status"] = state == 1 ? "success" : "fail";
        const std::string text = write_styled(status);
        self->deliver_unlocked([&] { self->m_status_callback(text.c_str(), self->m_user); });
    });
}
