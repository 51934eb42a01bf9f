#pragma once
// The base of every feature instance (preview, playback, download, record
// search, talk, upgrade, face alarms, conversion, tunnel, HTTP client,
// configuration transfer). A pointer to it is the opaque instance handle of
// the start and stop exports.
//
// A device-bound instance has its device as owner and copies the device's
// label; it lives in the device's instance set from its successful start
// until the device stops it (device::stop_instance) or logs out. A
// device-less instance has no owner and ends only through its stop export.
// The library alone deletes instances, through the virtual destructor.
//
// Threads and locks:
// - start, stop and the slot operations run on the caller's thread.
// - the network SDK and the player call an instance's handlers on their own
//   threads. A handler that reports to the caller builds its JSON first,
//   then delivers through deliver(): under the instance lock it tests the
//   active flag and, while still holding the lock, calls the caller. So
//   once deactivate() (or a stop that clears the flag and then takes the
//   lock) has returned, no such report starts. The caller's callback runs
//   under the instance lock: it must not stop its own instance. A stop
//   export, vl_device_logout or vl_destroy_device called from inside a
//   delivery of the instance (of one of the device's instances) would wait
//   for that very delivery: they answer vl_fail and do nothing
//   (delivering_on_this_thread).
// - the active flag is atomic: handlers that deliver without the lock read
//   it as well.
// - the device lock is never taken on those threads; handlers take only
//   their instance lock.
// - no instance lock is held while SDK work starts, nor across a blocking
//   SDK stop or destroy: under a lock a class only swaps a handle into a
//   local (take_handle) and stops it after leaving the lock.
//
// What every class does alike:
// - start: its own stop first (a start on a running instance restarts it
//   from rest); then the request: parse_request (lenient), read with a
//   vljson::reader under kRequestPolicy; a text that does not parse or a
//   value of a wrong type is refused with vl_parse_json_error and the
//   class's parse-error line (log_parse_error); then the player and the
//   handlers with the instance as context, the SDK work, the start line.
// - stop: nothing when at rest; else clear the active flag, stop the
//   network work, stop and destroy the player, clear the callbacks, the
//   stop line.
// - handlers: a null context returns at once; the body runs inside
//   guard_handler, so that no exception reaches the SDK's thread.
// - log lines: "dev:%p, this:%p, [label] ..." (log_line), "[label ch:n]"
//   (log_channel_line), "[:]" for device-less classes (log_unbound_line).
#include "common/json.h"
#include "core/callback_scope.h"
#include "core/live_handles.h"
#include "vl_sdk_wrapper.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <exception>
#include <json/value.h>
#include <memory>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#define VL_INSTANCE_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define VL_INSTANCE_PRINTF(fmt, first)
#endif

// Type numbers of the instance classes; 15 serves import_param and
// export_param alike.
enum class instance_type : int {
    convert_file_type = 0,
    download_record = 1,
    human_face_alarm_report = 2,
    human_face_remote_param = 3,
    local_playback = 4,
    local_playback_thumbnails = 5,
    preview = 6,
    remote_playback = 7,
    remote_playback_thumbnails = 8,
    search_record = 9,
    talk = 10,
    upgrade = 11,
    sync_playback = 12,
    p2p_tunnel = 13,
    vl_wrapper_http_client = 14,
    import_param = 15,
};

struct base_instance {
public:
    // Null texts are stored as empty ones.
    base_instance(device* owner, instance_type type, const char* class_name, const char* label);
    virtual ~base_instance();
    base_instance(const base_instance&) = delete;
    base_instance& operator=(const base_instance&) = delete;
    // An instance handle's memory is held back once freed (live_handles.h).
    VL_HANDLE_MEMORY

    // The twenty operations, in their slot order; a class overrides what it
    // supports and keeps the base answer for the rest (-1, null or false),
    // so an export that reaches an unsupported operation changes nothing.
    // Ends the instance's SDK work; a stop on a stopped instance returns 0.
    virtual int stop() = 0;
    // A decoded frame the caller frees with free(), or null.
    virtual void* get_decoded_frame();
    virtual int switch_stream_type(const char* json);
    // time: "year-month-day hour:minute:second".
    virtual int seek_by_time(const char* time);
    virtual int seek_by_time_v1(const char* json);
    virtual int set_play_mode(const char* json);
    virtual int seek_by_key_frame_index(int index);
    // The low and high halves of a 64-bit value.
    virtual int input_local_playback_time(int low, int high);
    virtual int send_human_face_param(const void* data, int length);
    virtual int start_net();
    virtual int stop_net();
    // True for a member of a synchronised playback group, which owns it.
    virtual bool is_sync_play();
    virtual void detach_from_device();
    virtual int sync_playback_add_session(base_instance* member);
    virtual int sync_playback_del_session(base_instance* member);
    // Clears the active flag under the instance lock, where a class
    // supports it (an instance that outlives its place in the device's set).
    virtual int deactivate();
    virtual int delete_playback_thumbnails(const char* json);
    virtual int request_more_frame();
    virtual int talk_send_record_data(const void* data, int length);

    // The operations on the instance's player that take a JSON request,
    // alike for every class with a player: local recording and its switch
    // to a new file, a snapshot to a file, the picture's proportion, and
    // the fisheye view by mouse or by PTZ. 0, vl_fail (no player, or the
    // player refused) or vl_parse_json_error (player_operations.cpp).
    int start_record(const char* json);
    int manual_switch_record(const char* json);
    int capture_picture(const char* json);
    int set_video_proportion(const char* json);
    int fisheye_mouse_control(const char* json);
    int fisheye_ptz_control(const char* json);

    device* owner() const { return m_owner.load(); }
    bool active() const { return m_active.load(); }
    int play_handle() const { return m_play_handle.load(); }
    const std::string& label() const { return m_label; }
    instance_type type() const { return m_type; }
    const std::string& class_name() const { return m_class_name; }

    // The synchronised playback group that owns this playback as a member
    // (null: none). The group sets it when it takes the member, which it
    // owns from then on until it deletes it; the stops and the device's
    // logout leave an owned member to its group.
    base_instance* owning_group() const { return m_owning_group.load(); }
    void set_owning_group(base_instance* group) { m_owning_group.store(group); }
    // The device's logout leaves a member that a group owns to the group,
    // which may delete it after the device is gone: the member forgets its
    // device, so that nothing of it reaches the device again
    // (detach_from_device does nothing, no stream starts on the ended
    // session).
    void forget_owner();

    // True on a thread that is inside a delivery of `instance` (a caller
    // callback it runs); with a device, of any instance of that device.
    static bool delivering_on_this_thread(const base_instance* instance);
    static bool delivering_for_device(const device* dev);

    // How requests are read: a member of another type than the one read
    // (a text where a number is read, an object where a text is) fails the
    // read, and the request is refused as one that does not parse.
    static constexpr vljson::policy kRequestPolicy = vljson::policy::convert;
    // Parses a request leniently (comments, trailing commas); false for null,
    // a text that does not parse, and a value that is no object.
    static bool parse_request(const char* json, Json::Value& root);
    // The two writers of instance reports: {"status":"..."} and the JSON
    // library's default layout.
    static std::string write_compact(const Json::Value& value);
    static std::string write_styled(const Json::Value& value);

protected:
    void set_active(bool active) { m_active.store(active); }
    void set_play_handle(int handle) { m_play_handle.store(handle); }
    // For a class whose label comes from its request (a device-less tunnel
    // names its target): set in start, before the SDK work that may log
    // from its threads begins, never while a handler of the instance runs.
    void set_label(const std::string& label) { m_label = label; }
    // Clears the active flag under the instance lock: when it returns, no
    // locked delivery runs or starts.
    void clear_active_locked();
    // What a class drops of its device when the device forgets it
    // (forget_owner): its copy of the session's handle, for one.
    virtual void owner_forgotten() { }

    // A handler's report: under the instance lock, when the instance is
    // active, runs `call` (which calls the caller) and returns true.
    template <class Call> bool deliver(Call&& call)
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_active.load())
            return false;
        const delivery_mark mark(this);
        call();
        return true;
    }
    // A handler's report without the lock: when the instance is active,
    // runs `call` and returns true. A stop that clears the flag meanwhile
    // does not wait for it: the class's stop must end the handler's SDK
    // work (which waits for its handlers) before the instance goes.
    template <class Call> bool deliver_unlocked(Call&& call)
    {
        if (!m_active.load())
            return false;
        const delivery_mark mark(this);
        call();
        return true;
    }
    // Runs a handler's body: an exception (the JSON library on a value it
    // cannot convert, an allocation) is logged and goes no further than the
    // handler, which must not throw into the SDK's thread.
    template <class Body> void guard_handler(const char* name, Body&& body) const noexcept
    {
        try {
            body();
        } catch (const std::exception& e) {
            log_handler_exception(name, e.what());
        } catch (...) {
            log_handler_exception(name, "unknown");
        }
    }
    // Swaps a handle out of an atomic field: the thread that gets a
    // non-zero handle stops it, after leaving any lock.
    static int take_handle(std::atomic<int>& field) { return field.exchange(0); }

    // "dev:%p, this:%p, [label] call <what> result:success" (or fail).
    void log_result(const char* what, bool success) const;
    // "dev:%p, this:%p, [label] call <what> error:vl_parse_json_error".
    void log_parse_error(const char* what) const;
    // A line that begins "dev:%p, this:%p, [label] " followed by the
    // formatted text (which carries its own line end).
    void log_line(const char* format, ...) const VL_INSTANCE_PRINTF(2, 3);
    // The same with "[label ch:n] ".
    void log_channel_line(int channel, const char* format, ...) const VL_INSTANCE_PRINTF(3, 4);
    // The same with "[:] " (the device-less classes).
    void log_unbound_line(const char* format, ...) const VL_INSTANCE_PRINTF(2, 3);

private:
    // Marks this thread as inside a delivery of the instance while it
    // lives (and inside a callback of its device: callback_scope.h);
    // restores the mark it found (deliveries may nest).
    class delivery_mark
    {
    public:
        explicit delivery_mark(const base_instance* instance);
        ~delivery_mark();
        delivery_mark(const delivery_mark&) = delete;
        delivery_mark& operator=(const delivery_mark&) = delete;

    private:
        const base_instance* m_previous;
        vlsdk::callback_scope m_scope;
    };
    void log_handler_exception(const char* name, const char* what) const noexcept;
    void log_prefixed(const char* tag, const char* format, va_list args) const;

    std::atomic<device*> m_owner; // cleared only by forget_owner
    std::atomic<base_instance*> m_owning_group { nullptr };
    std::atomic<bool> m_active { false };
    // Re-entrant, as a handler may report more than once while it holds it.
    std::recursive_mutex m_lock;
    std::atomic<int> m_play_handle { 0 };
    std::string m_label; // changes only at rest (set_label)
    int m_reserved = 0; // kept for the derived classes
    const instance_type m_type;
    const std::string m_class_name;
};

namespace vlsdk
{

// The start of an instance that belongs to no device: `start` runs on the
// new instance; on any answer but 0 the instance is deleted and the result
// is null, else the caller gets it.
template <class T, class Start> T* start_unbound_instance(std::unique_ptr<T> instance, Start&& start)
{
    if (!instance || start(*instance) != vl_success)
        return nullptr;
    return instance.release();
}

// The three stop rules of the instance stop exports. Each claims the handle
// from the live handles (live_handles.h) before it stops anything: a handle
// the library does not hold (never given out, stopped already, freed with
// its device's logout) gives vl_invalid_handle and nothing happens, and of
// two stops of one handle, also from two threads, one stops it and the
// other gets vl_invalid_handle. A stop refused by its rule leaves the handle
// live.
// Device-bound stop (preview, download, record search, thumbnails, talk,
// upgrade, face alarms): vl_invalid_instance for null or a device-less
// instance; else the owner stops and deletes it (device::stop_instance), 0.
int stop_bound_instance(base_instance* instance);
// Playback stop: null gives vl_invalid_instance; a device-bound playback
// goes to its owner (0); a device-less member that a synchronised group
// owns is left alone (vl_invalid_instance: the group deletes it); any
// other device-less instance (a "sync play" one that no group took
// included) is stopped and deleted, and its stop's result is returned.
int stop_playback_instance(base_instance* instance);
// Device-less stop (conversion, tunnel, HTTP client, local thumbnails):
// vl_invalid_instance for null and for a device-bound instance (its device
// owns it); else stop, delete, and the stop's result.
int stop_unbound_instance(base_instance* instance);

} // namespace vlsdk
