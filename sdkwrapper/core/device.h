#pragma once
// The object behind a device handle (vl_create_device .. vl_destroy_device):
// one login session (`connection`), the copy of its login password, the
// record index that record searches fill and downloads read, the
// remote-test runner, the caller's report callbacks, and the set of live
// feature instances started on the device.
//
// Every instance started on the device is stopped and deleted at the latest
// when the device logs out (a second login logs out first) or is destroyed.
// A stop through the device (stop_instance) takes the instance out of the
// set and then stops and deletes it, except a member that a synchronised
// playback group owns (base_instance::owning_group), which is only
// deactivated: the group deletes it. A logout leaves such a member to its
// group too, its stream stopped and its device forgotten.
//
// Threads and locks, in the order they are taken (a later one is never
// held while an earlier one is waited for):
// 1. The device's calls (m_gate, call_turns.h): its parameter queries and
//    sets run one at a time, under the device's call lock; its session
//    changes (login, logout, teardown) one at a time in the order they
//    began, each under the call lock, so once the device's call that runs
//    has ended: a set the device took answers what the device answered,
//    never a failure made by the session's end. Calls of other devices have
//    their own and never wait for this device's. A change refuses the
//    parameter calls that begin from its start on. Nothing that waits for the device's calls holds the
//    device lock, and nothing of m_gate is taken on the network SDK's
//    callback threads except by a call the caller makes there.
// 2. The device lock (m_lock), re-entrant: the instance set, login, logout
//    and teardown, never across a wait for a turn. It is never taken on
//    VLNet's callback threads, so logout may hold it while
//    VLNetConnectionStop and the instances' stops wait for their callbacks
//    to end; a caller's status or message callback must therefore not start
//    or stop the device's instances, and instance callbacks take only
//    their instance lock.
// 3. The connection's own locks (connection.h), the instance locks
//    (base_instance.h), the report lock (m_report_lock) and the finishers'
//    lock (m_finish_lock): each guards its own fields, none is held while
//    a caller's callback runs or the device's calls are waited for.
//
// A logout from inside a callback the library makes on a thread of the
// SDKs (callback_scope.h), which many devices' callbacks share, does not
// wait there: it takes its place among the changes, silences the session's
// callbacks (none starts once the logout has returned) and refuses the
// device's new parameter calls at once, and leaves the rest (waiting for
// the device's calls in flight, stopping its instances and its
// connection) to a thread of its own, the finisher. A login, logout or
// teardown made afterwards waits for it in turn; the teardown also
// waits until every finisher has left the device.
//
// Starters (instances/starters.h, and the start exports for the classes
// without a starter of their own) create and start an instance outside the
// lock and insert it under the lock through start_instance; an instance
// whose session ended meanwhile (a logout ran while it started) is stopped
// and deleted instead of inserted.
//
// The report callbacks (remote test, device reports) have their own lock,
// which is never held while a callback runs: replies arrive on VLNet's
// threads.
#include "core/base_instance.h"
#include "core/call_turns.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "core/live_handles.h"
#include "core/record_index.h"
#include "vl_sdk_wrapper.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <json/value.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class CParamRemoteTest;

struct device {
public:
    // A logged-out device: empty texts, port 0, a closed connection, an
    // empty instance set and its remote-test runner. Tests hand it network
    // SDK calls of their own.
    explicit device(const vlsdk::vlnet_calls& calls = vlsdk::sdk_vlnet_calls());
    // Logs out (stopping every instance), then tears the connection down.
    ~device();
    device(const device&) = delete;
    device& operator=(const device&) = delete;
    // A device handle's memory is held back once freed (live_handles.h).
    VL_HANDLE_MEMORY

    // Logs out first (stopping every instance of the earlier session), then
    // logs in with the record (connection::login); takes the connection's
    // password, address and port over. 0, -1 or -3 as connection::login; a
    // JSON the login cannot read is refused (-3) before the logout, and the
    // session that runs stays. Inside a callback, while a logout made there
    // is still finishing, vl_fail: the login would wait for it on a shared
    // thread (and, inside the device's own callback, for itself).
    int login(const vl_login_param& param);
    // Whether login() would read the JSON (connection::login_readable).
    bool login_readable(const char* json) const;
    // `end_calls` (what the parameter pages still run for the device), then
    // in its turn among the device's changes, once the device's call that
    // runs has ended, and under the device lock: stops and deletes every instance of the set
    // (a member that a synchronised group owns only loses its stream and
    // this device: the group deletes it), empties every record-index slot,
    // clears the password copy and the record-index address and port, then
    // logs the connection out. Inside a callback of the SDKs' threads
    // (callback_scope.h) it returns at once with the session silenced and
    // the device's new parameter calls refused, and a finisher thread does
    // the rest. Always 0.
    int logout(const std::function<void()>& end_calls = nullptr);
    // Whether a logout made inside a callback has not finished yet.
    bool logout_pending() const { return m_finishers.load() != 0; }

    // What the logged-in device can do, and what its user may do on a
    // channel: {"term": name, "channel": n} (device_abilities.h). False for
    // a request that does not parse and for an unknown term. They answer
    // from the connection's state at the moment of the call and take no
    // device lock: any thread, also inside the device's callbacks.
    bool has_ability(const char* json) const;
    bool has_authority(const char* json) const;

    // ---- Feature instances ----------------------------------------------

    // Takes the instance out of the set and stops and deletes it (a member
    // that a synchronised playback group owns is only deactivated). An
    // instance the set does not hold is left alone. Always 0.
    int stop_instance(base_instance* instance);
    // Takes the instance out of the set without stopping it (a playback
    // that its synchronised group takes over); false when the set does not
    // hold it.
    bool detach_instance(base_instance* instance);

    // Runs `start` on an instance made for this device (by a start export
    // of its own) and inserts it on success (0); null otherwise, the
    // instance deleted. The pattern of every starter.
    template <class T, class Start> T* start_instance(std::unique_ptr<T> instance, Start&& start)
    {
        const uint64_t session = session_id();
        if (!instance || start(*instance) != vl_success)
            return nullptr;
        return static_cast<T*>(insert_started(std::move(instance), session));
    }
    // Like start_instance, for a kind the device runs at most one of: null
    // while an instance of `type` is in the set or being started. `make`
    // makes and starts the instance (null when that fails); the kind stays
    // reserved until its instance is in the set or has failed, so that two
    // starts at once cannot both pass.
    template <class Make> base_instance* start_single_instance(instance_type type, Make&& make)
    {
        uint64_t session = 0;
        if (!reserve_single(type, &session))
            return nullptr;
        const single_reservation reserved { *this, type };
        std::unique_ptr<base_instance> instance = make();
        if (!instance)
            return nullptr;
        return insert_started(std::move(instance), session);
    }
    // The session that instances made now belong to; a logout ends it.
    uint64_t session_id() const;
    // Inserts a started instance of `session` into the set; when that
    // session has ended, stops and deletes it and returns null.
    base_instance* insert_started(std::unique_ptr<base_instance> instance, uint64_t session);

    // A decoded frame of an instance of the set, fetched under the device
    // lock so that a logout cannot delete the instance meanwhile; null and
    // *held false when the set does not hold it.
    void* get_decoded_frame(base_instance* instance, bool* held);
    // Whether the set holds the instance, and how many it holds.
    bool holds_instance(const base_instance* instance) const;
    size_t instance_count() const;

    // ---- Reports and remote tests ---------------------------------------

    // A report of the parameter layer: type 7 goes to the remote-test
    // callback, message 35 of type 5 to the device report callback, each as
    // styled JSON; anything else, or no callback, calls nothing.
    void notify_param_report(int msg, int type, const Json::Value& value);
    // Parses json, which must be an object whose values the command's
    // request takes (vl_parse_json_error, callbacks unchanged), keeps the
    // callback and user as the remote-test callback and runs the test:
    // 0 when the runner answers 1 or more, else vl_fail.
    int remote_test(int command, const char* json, vl_report_callback callback, void* user);
    // The device report callback (vl_cms_register_callback).
    void set_report_callback(vl_report_callback callback, void* user);
    // Replaces the remote-test runner (tests); it must hold this device.
    void replace_remote_test_runner(std::unique_ptr<CParamRemoteTest> runner);

    // ---- Parameter calls --------------------------------------------------

    // A parameter query or set of the device runs between enter and leave
    // of the device's calls (param_call below): the device's calls one at a
    // time, other devices' at the same time. Refused (enter false) while
    // the device logs out: such a call asks the device nothing.
    vlsdk::call_gate& calls() { return m_gate; }

    // ---- Session facts --------------------------------------------------

    vlsdk::connection& conn() { return m_connection; }
    const vlsdk::connection& conn() const { return m_connection; }
    ::record_index& records() { return m_record_index; }
    // The label of the login ("ip or id"), which instances copy.
    std::string label() const;
    int login_handle() const { return m_connection.login_handle(); }

    std::string password() const;
    std::string record_address() const;
    int record_port() const;

    // The contexts the network SDK hands back to the PTZ controls and the
    // snapshot: pointers back to this device.
    void* ptz_context() const { return m_ptz_self; }
    void* new_ptz_context() const { return m_new_ptz_self; }
    void* snapshot_context() const { return m_snapshot_self; }

private:
    // Holds the reservation of a single kind until its start has ended.
    struct single_reservation {
        device& dev;
        instance_type type;
        ~single_reservation() { dev.release_single(type); }
    };

    // A session change of the device in its turn (call_turns.h), begun as
    // `ticket`: it waits for its turn on construction and ends it when it
    // goes.
    class change;
    // The logout of a call made inside a callback: see logout().
    void logout_later(const std::function<void()>& end_calls);
    // The logout begun as `ticket`.
    void logout_in_turn(uint64_t ticket, const std::function<void()>& end_calls);
    int logout_locked();
    // Stops and deletes, logging it as a logout does (a member that a
    // group owns: its stream stopped, deactivated, its device forgotten).
    void clear_instance(base_instance* instance);
    // Reserves `type` for one start, with the session that start belongs
    // to; false while an instance of `type` is in the set or being started.
    bool reserve_single(instance_type type, uint64_t* session);
    void release_single(instance_type type);

    std::string m_password; // the login password; empty when logged out
    ::record_index m_record_index;
    vlsdk::connection m_connection;
    device* const m_ptz_self = this;
    device* const m_new_ptz_self = this;
    device* const m_snapshot_self = this;

    mutable std::recursive_mutex m_lock;
    // Guarded by m_lock.
    std::map<base_instance*, base_instance*> m_instances;
    uint64_t m_session = 1; // counts logouts
    std::set<instance_type> m_single_starting; // single kinds being started

    std::unique_ptr<CParamRemoteTest> m_remote_test;

    // The device's parameter calls and session changes.
    vlsdk::call_gate m_gate;
    // Finisher threads of logouts made inside callbacks that have not left
    // the device yet; the teardown waits for none to be left.
    std::atomic<int> m_finishers { 0 };
    std::mutex m_finish_lock;
    std::condition_variable m_finished;

    mutable std::mutex m_report_lock;
    // Guarded by m_report_lock.
    vl_report_callback m_remote_test_callback = nullptr;
    void* m_remote_test_user = nullptr;
    vl_report_callback m_report_callback = nullptr;
    void* m_report_user = nullptr;
};

namespace vlsdk
{

// One parameter call of a device: true while it may run, holding the
// device's call lock (device::calls) until it goes; the device's logout
// waits for it. A call that begins while the device logs out is refused at
// once (false) and holds nothing. A call with no device (the exports
// refuse one before) has nothing to wait for.
class param_call
{
public:
    explicit param_call(device* dev)
        : m_dev(dev)
        , m_begun(!dev || dev->calls().enter())
    {
    }
    ~param_call()
    {
        if (m_dev && m_begun)
            m_dev->calls().leave();
    }
    param_call(const param_call&) = delete;
    param_call& operator=(const param_call&) = delete;
    explicit operator bool() const { return m_begun; }

private:
    device* const m_dev;
    const bool m_begun;
};

} // namespace vlsdk
