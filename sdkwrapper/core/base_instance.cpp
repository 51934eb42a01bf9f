#include "core/base_instance.h"

#include "core/device.h"
#include "core/log.h"

#include <cstdio>

namespace
{
// The instance whose delivery this thread is inside; null elsewhere.
thread_local const base_instance* t_delivering = nullptr;
} // namespace

base_instance::base_instance(device* owner, instance_type type, const char* class_name, const char* label)
    : m_owner(owner)
    , m_label(label ? label : "")
    , m_type(type)
    , m_class_name(class_name ? class_name : "")
{
    (void)m_reserved;
    vlsdk::handles().add(vlsdk::handle_kind::instance, this);
}

base_instance::~base_instance()
{
    // A derived class's destructor has run its stop already; the base
    // members stay intact until this returns.
    vlsdk::handles().remove(this);
}

void* base_instance::get_decoded_frame()
{
    return nullptr;
}

int base_instance::switch_stream_type(const char*)
{
    return vl_fail;
}

int base_instance::seek_by_time(const char*)
{
    return vl_fail;
}

int base_instance::seek_by_time_v1(const char*)
{
    return vl_fail;
}

int base_instance::set_play_mode(const char*)
{
    return vl_fail;
}

int base_instance::seek_by_key_frame_index(int)
{
    return vl_fail;
}

int base_instance::input_local_playback_time(int, int)
{
    return vl_fail;
}

int base_instance::send_human_face_param(const void*, int)
{
    return vl_fail;
}

int base_instance::start_net()
{
    return vl_fail;
}

int base_instance::stop_net()
{
    return vl_fail;
}

bool base_instance::is_sync_play()
{
    return false;
}

void base_instance::detach_from_device()
{
}

int base_instance::sync_playback_add_session(base_instance*)
{
    return vl_fail;
}

int base_instance::sync_playback_del_session(base_instance*)
{
    return vl_fail;
}

int base_instance::deactivate()
{
    return vl_fail;
}

int base_instance::delete_playback_thumbnails(const char*)
{
    return vl_fail;
}

int base_instance::request_more_frame()
{
    return vl_fail;
}

int base_instance::talk_send_record_data(const void*, int)
{
    return vl_fail;
}

void base_instance::forget_owner()
{
    m_owner.store(nullptr);
    owner_forgotten();
}

void base_instance::clear_active_locked()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_active.store(false);
}

void base_instance::log_result(const char* what, bool success) const
{
    write_log("dev:%p, this:%p, [%s] call <%s> result:%s\n", static_cast<const void*>(m_owner.load()),
        static_cast<const void*>(this), m_label.c_str(), what, success ? "success" : "fail");
}

void base_instance::log_parse_error(const char* what) const
{
    write_log("dev:%p, this:%p, [%s] call <%s> error:vl_parse_json_error\n",
        static_cast<const void*>(m_owner.load()), static_cast<const void*>(this), m_label.c_str(), what);
}

void base_instance::log_prefixed(const char* tag, const char* format, va_list args) const
{
    char text[vlsdk::kLogLineSize];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    // A line that does not fit whole is dropped, as write_log drops one.
    if (n < 0 || n >= int(sizeof text))
        return;
    write_log("dev:%p, this:%p, %s %s", static_cast<const void*>(m_owner.load()),
        static_cast<const void*>(this), tag, text);
}

void base_instance::log_line(const char* format, ...) const
{
    const std::string tag = "[" + m_label + "]";
    va_list args;
    va_start(args, format);
    log_prefixed(tag.c_str(), format, args);
    va_end(args);
}

void base_instance::log_channel_line(int channel, const char* format, ...) const
{
    const std::string tag = "[" + m_label + " ch:" + std::to_string(channel) + "]";
    va_list args;
    va_start(args, format);
    log_prefixed(tag.c_str(), format, args);
    va_end(args);
}

void base_instance::log_unbound_line(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    log_prefixed("[:]", format, args);
    va_end(args);
}

void base_instance::log_handler_exception(const char* name, const char* what) const noexcept
{
    write_log("dev:%p, this:%p, [%s] <%s> error:exception %s\n", static_cast<const void*>(m_owner.load()),
        static_cast<const void*>(this), m_label.c_str(), name, what);
}

bool base_instance::parse_request(const char* json, Json::Value& root)
{
    // The library's one rule for requests: one JSON object.
    return json && vljson::parse_object(json, root, vljson::syntax::lenient);
}

std::string base_instance::write_compact(const Json::Value& value)
{
    return vljson::write_compact(value);
}

std::string base_instance::write_styled(const Json::Value& value)
{
    return vljson::write_styled(value);
}

base_instance::delivery_mark::delivery_mark(const base_instance* instance)
    : m_previous(t_delivering)
    , m_scope(instance->owner())
{
    t_delivering = instance;
}

base_instance::delivery_mark::~delivery_mark()
{
    t_delivering = m_previous;
}

bool base_instance::delivering_on_this_thread(const base_instance* instance)
{
    return instance && t_delivering == instance;
}

bool base_instance::delivering_for_device(const device* dev)
{
    return dev && t_delivering && t_delivering->owner() == dev;
}

namespace vlsdk
{

int stop_bound_instance(base_instance* instance)
{
    if (!instance)
        return vl_invalid_instance;
    // Claimed under the live handles' lock: of two stops of one handle
    // (also from two threads at once) exactly one goes on. What the claim
    // reads of the instance it reads there, while the instance is sure to
    // exist.
    device* dev = nullptr;
    const int claimed = handles().claim(handle_kind::instance, instance, vl_invalid_handle, [&] {
        dev = instance->owner();
        if (!dev)
            return static_cast<int>(vl_invalid_instance);
        // Inside the instance's own delivery the stop would wait for itself.
        if (base_instance::delivering_on_this_thread(instance))
            return static_cast<int>(vl_fail);
        return 0;
    });
    if (claimed != vl_success)
        return claimed;
    return dev->stop_instance(instance);
}

int stop_playback_instance(base_instance* instance)
{
    if (!instance)
        return vl_invalid_instance;
    device* dev = nullptr;
    const int claimed = handles().claim(handle_kind::instance, instance, vl_invalid_handle, [&] {
        if (base_instance::delivering_on_this_thread(instance))
            return static_cast<int>(vl_fail);
        dev = instance->owner();
        // Its group stops and deletes it.
        if (!dev && instance->owning_group())
            return static_cast<int>(vl_invalid_instance);
        return 0;
    });
    if (claimed != vl_success)
        return claimed;
    if (dev)
        return dev->stop_instance(instance);
    // One that no group owns (never taken, or left to the caller by a
    // failed group start) ends here.
    const int result = instance->stop();
    delete instance;
    return result;
}

int stop_unbound_instance(base_instance* instance)
{
    if (!instance)
        return vl_invalid_instance;
    const int claimed = handles().claim(handle_kind::instance, instance, vl_invalid_handle, [&] {
        // A device-bound instance lives in its device's set, which stops
        // and deletes it: deleting it here would leave the set a freed
        // pointer.
        if (instance->owner())
            return static_cast<int>(vl_invalid_instance);
        if (base_instance::delivering_on_this_thread(instance))
            return static_cast<int>(vl_fail);
        return 0;
    });
    if (claimed != vl_success)
        return claimed;
    const int result = instance->stop();
    delete instance;
    return result;
}

} // namespace vlsdk
