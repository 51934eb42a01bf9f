#include "core/device.h"

#include "common/json.h"
#include "core/callback_scope.h"
#include "core/export_guard.h"
#include "core/log.h"
#include "core/remote_test.h"
#include "core/remote_test_blocks.h"

#include <system_error>
#include <thread>

device::device(const vlsdk::vlnet_calls& calls)
    : m_connection(this, calls)
    , m_remote_test(std::make_unique<CParamRemoteTest>(this))
{
    vlsdk::handles().add(vlsdk::handle_kind::device, this);
}

class device::change
{
public:
    change(device& dev, uint64_t ticket)
        : m_gate(dev.m_gate)
        , m_ticket(ticket)
    {
        m_gate.wait_change(m_ticket);
    }
    ~change() { m_gate.end_change(m_ticket, m_reopened); }
    change(const change&) = delete;
    change& operator=(const change&) = delete;
    // The device's calls may begin again before the change ends.
    void reopen()
    {
        m_gate.reopen();
        m_reopened = true;
    }

private:
    vlsdk::call_gate& m_gate;
    const uint64_t m_ticket;
    bool m_reopened = false;
};

device::~device()
{
    // No export finds the device any more from here on.
    vlsdk::handles().remove(this);
    {
        const change teardown(*this, m_gate.begin_change());
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        logout_locked();
        m_remote_test.reset();
        m_connection.destroy();
        m_record_index.clear();
    }
    // A finisher ends its change before it leaves: wait until it has.
    std::unique_lock<std::mutex> hold(m_finish_lock);
    m_finished.wait(hold, [&] { return m_finishers.load() == 0; });
}

bool device::login_readable(const char* json) const
{
    return m_connection.login_readable(json);
}

int device::login(const vl_login_param& param)
{
    if (!login_readable(param.json))
        return vl_parse_json_error;
    // Its turn comes only after that logout's, which may wait for the
    // device's calls in flight, or for this very callback to end.
    if (logout_pending() && vlsdk::in_callback())
        return vl_fail;
    change relogin(*this, m_gate.begin_change());
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    logout_locked();
    relogin.reopen();
    const int result = m_connection.login(param);
    m_password = m_connection.password();
    m_record_index.set_identity(m_connection.address(), m_connection.port());
    return result;
}

int device::logout(const std::function<void()>& end_calls)
{
    if (vlsdk::in_callback()) {
        logout_later(end_calls);
        return vl_success;
    }
    logout_in_turn(m_gate.begin_change(), end_calls);
    return vl_success;
}

void device::logout_in_turn(uint64_t ticket, const std::function<void()>& end_calls)
{
    // Before its turn: what the pages end may wait for a report whose
    // callback makes a parameter call of the device (refused now, but it
    // must not wait for the device's calls).
    // A change begun is waited for and ended whatever befalls: a ticket
    // never ended would hold every later change of the device.
    if (end_calls) {
        vlsdk::export_guard("connection logout", 0, [&] {
            end_calls();
            return 0;
        });
    }
    const change logout(*this, ticket);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    logout_locked();
}

void device::logout_later(const std::function<void()>& end_calls)
{
    // Its place among the changes now, on this thread: a login or logout
    // the caller makes after this one returned comes after it, and the
    // device's calls that begin from now on are refused.
    const uint64_t ticket = m_gate.begin_change();
    m_connection.silence();
    m_finishers.fetch_add(1);
    auto finish = [this, ticket, end_calls] {
        vlsdk::export_guard("connection logout", 0, [&] {
            logout_in_turn(ticket, end_calls);
            return 0;
        });
        // The device may go once this is seen: nothing of it is touched
        // after the lock is left.
        std::lock_guard<std::mutex> hold(m_finish_lock);
        m_finishers.fetch_sub(1);
        m_finished.notify_all();
    };
    try {
        std::thread(finish).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the logout waits here, as one outside a
        // callback does, rather than leave the session running.
        finish();
    }
}

int device::logout_locked()
{
    // Taken out first: an instance's stop may reach the device again.
    auto instances = std::move(m_instances);
    m_instances.clear();
    for (auto& entry : instances)
        clear_instance(entry.first);
    ++m_session;
    m_record_index.clear_records();
    m_record_index.clear_identity();
    m_password.clear();
    return m_connection.logout();
}

void device::clear_instance(base_instance* instance)
{
    write_log("dev:%p, this:%p, [%s] call <logout_clear_instance> name:%s\n", static_cast<void*>(this),
        static_cast<void*>(this), m_connection.label().c_str(), instance->class_name().c_str());
    if (instance->owning_group()) {
        // Its synchronised group deletes it, maybe after this device is
        // gone: its stream ends with the session, and it forgets the
        // device.
        instance->stop_net();
        instance->deactivate();
        instance->forget_owner();
        return;
    }
    instance->stop();
    delete instance;
}

std::string device::label() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_connection.label();
}

std::string device::password() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_password;
}

std::string device::record_address() const
{
    return m_record_index.label();
}

int device::record_port() const
{
    return m_record_index.port();
}

// ---- Feature instances ------------------------------------------------------

int device::stop_instance(base_instance* instance)
{
    if (!instance)
        return vl_success;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_instances.erase(instance))
            return vl_success;
    }
    if (instance->owning_group()) {
        // Its synchronised group stops and deletes it. A "sync play"
        // playback that no group took is the caller's, and ends here.
        instance->deactivate();
        return vl_success;
    }
    instance->stop();
    delete instance;
    return vl_success;
}

bool device::detach_instance(base_instance* instance)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return instance && m_instances.erase(instance) > 0;
}

uint64_t device::session_id() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_session;
}

base_instance* device::insert_started(std::unique_ptr<base_instance> instance, uint64_t session)
{
    if (!instance)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (session != m_session) {
        // The device logged out while it started: no set would ever stop it.
        clear_instance(instance.release());
        return nullptr;
    }
    base_instance* raw = instance.get();
    m_instances.emplace(raw, raw);
    return instance.release();
}

void* device::get_decoded_frame(base_instance* instance, bool* held)
{
    // Held across the fetch: a logout deletes instances under this lock.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_instances.count(instance)) {
        *held = false;
        return nullptr;
    }
    *held = true;
    return instance->get_decoded_frame();
}

bool device::holds_instance(const base_instance* instance) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_instances.count(const_cast<base_instance*>(instance)) != 0;
}

size_t device::instance_count() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_instances.size();
}

bool device::reserve_single(instance_type type, uint64_t* session)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_single_starting.count(type))
        return false;
    for (const auto& entry : m_instances) {
        if (entry.first->type() == type)
            return false;
    }
    m_single_starting.insert(type);
    *session = m_session;
    return true;
}

void device::release_single(instance_type type)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_single_starting.erase(type);
}

// ---- Reports and remote tests -------------------------------------------------

void device::notify_param_report(int msg, int type, const Json::Value& value)
{
    vl_report_callback callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_report_lock);
        if (type == 7 && m_remote_test_callback) {
            callback = m_remote_test_callback;
            user = m_remote_test_user;
        } else if (msg == 35 && type == 5 && m_report_callback) {
            callback = m_report_callback;
            user = m_report_user;
        }
    }
    if (!callback)
        return;
    const std::string text = vljson::write_styled(value);
    const vlsdk::callback_scope scope(this);
    callback(msg, text.c_str(), user);
}

int device::remote_test(int command, const char* json, vl_report_callback callback, void* user)
{
    // A request refused by the library's rule (no object, a value of a
    // wrong type for its command) changes nothing, the callback included.
    Json::Value root;
    if (!json || !vljson::parse_object(json, root) || !vlsdk::build_remote_test_request(command, root))
        return vl_parse_json_error;
    {
        std::lock_guard<std::mutex> hold(m_report_lock);
        m_remote_test_callback = callback;
        m_remote_test_user = user;
    }
    return m_remote_test->RemoteTest(command, root) >= 1 ? vl_success : vl_fail;
}

void device::set_report_callback(vl_report_callback callback, void* user)
{
    std::lock_guard<std::mutex> hold(m_report_lock);
    m_report_callback = callback;
    m_report_user = user;
}

void device::replace_remote_test_runner(std::unique_ptr<CParamRemoteTest> runner)
{
    m_remote_test = std::move(runner);
}
