// Handles callers pass back after they are gone: every kind (device,
// instance of a device or of none, multicast operation, LAN search), never
// given out, destroyed or stopped already, or freed with its device's
// logout, gives its documented answer and touches nothing; a second stop
// frees nothing twice, also when eight threads stop one handle at once. Run
// in the ASan build, a read of a freed handle would be reported (the
// memory the library holds back is poisoned there); in the TSan build, the
// racing stops are checked for data races.
#include "connection_fixture.h"
#include "core/base_instance.h"
#include "core/live_handles.h"
#include "core/search.h"
#include "multicast/operations.h"
#include "vl_sdk_wrapper.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace connection_test;

namespace
{

// How often each test instance was stopped and deleted (any thread).
struct Counts {
    std::atomic<int> stops { 0 };
    std::atomic<int> deletes { 0 };
};

class counted : public base_instance
{
public:
    counted(device* owner, Counts& counts)
        : base_instance(owner, owner ? instance_type::preview : instance_type::convert_file_type, "counted",
            owner ? owner->label().c_str() : nullptr)
        , m_counts(counts)
    {
    }
    ~counted() override { ++m_counts.deletes; }
    int start()
    {
        set_active(true);
        return vl_success;
    }
    int stop() override
    {
        if (active())
            ++m_counts.stops;
        set_active(false);
        return vl_success;
    }

private:
    Counts& m_counts;
};

// Holds eight threads until all are there, then lets them run the body at
// once, and collects what each answered.
std::vector<int> race(const std::function<int()>& body)
{
    // Eight threads give every thread a fair chance to reach the same handle. Each thread writes
    // only its own slot of `answers`, so the slots need no lock. The 1 each slot starts with is
    // not vl_success, so a slot can never count as a winner unless its thread wrote a success.
    constexpr int kThreads = 8;
    std::mutex lock;
    std::condition_variable ready;
    int waiting = 0;
    std::vector<int> answers(kThreads, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each arrival bumps `waiting` and wakes the threads already waiting, so they check the
        // count again. Only the eighth arrival makes the predicate true. Leaving the scope
        // releases the lock, so all eight bodies run at the same moment instead of one after
        // another.
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> hold(lock);
                ++waiting;
                ready.notify_all();
                ready.wait(hold, [&] { return waiting == kThreads; });
            }
            answers[size_t(t)] = body();
        });
    }
    for (auto& t : threads)
        t.join();
    return answers;
}

// One 0 and the rest vl_invalid_handle.
void expect_one_winner(const std::vector<int>& answers, const char* what)
{
    // Both counts must hold. Any answer other than these two codes, such as vl_invalid_instance or
    // a second success, fails at least one of them.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), int(vl_success)), 1) << what;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), int(vl_invalid_handle)), long(answers.size()) - 1)
        << what;
}

multicast_environment no_network()
{
    multicast_environment env;
    // With no local addresses, a multicast operation can start without using a real interface. The
    // handle tests only need it to exist and to be stopped.
    env.local_addresses = [] { return std::vector<local_address> {}; };
    return env;
}

// An address the library never gave out: a block of the C heap, freed, so
// that the sanitizer reports any read through it.
void* never_given()
{
    // The address is kept as an integer across the free. It is returned only as a value: the
    // library must judge it by lookup alone. Reading through it would touch poisoned memory and be
    // reported under ASan.
    void* p = std::malloc(512);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    std::free(p);
    return reinterpret_cast<void*>(address);
}

class LiveHandlesTest : public ConnectionTest
{
protected:
    device* make_device()
    {
        // A device made through the export, with no login. The tests use it where only the device
        // handle itself matters.
        device* d = vl_create_device();
        EXPECT_NE(d, nullptr);
        return d;
    }
    device* logged_in_device()
    {
        // A device built directly on the fixture's fake calls and logged in to "cam-1". It can
        // therefore own instances. The tests expect the handle exports to accept it, for example
        // vl_destroy_device(d) returning vl_success.
        device* d = new device(fake::kCalls);
        vl_login_param p = param(R"({"ip or id": "cam-1", "password": "pw"})");
        EXPECT_EQ(d->login(p), vl_success);
        return d;
    }
    base_instance* start_bound(device* d) { return start_on(d); }
    base_instance* start_alone()
    {
        // A counted with no owner takes the convert-file type and no label. It is started through
        // the lambda, so it is active and its first stop is counted.
        return vlsdk::start_unbound_instance(
            std::make_unique<counted>(nullptr, counts), [](counted& c) { return c.start(); });
    }
    base_instance* start_on(device* d)
    {
        // The instance is made the device's own, so the device's destroy or logout stops and frees
        // it. With an owner, counted takes the preview type.
        return d->start_instance(std::make_unique<counted>(d, counts), [](counted& c) { return c.start(); });
    }

    Counts counts;
};

// Every export that takes a handle, with the answer it gives one the
// library does not hold.
struct Use {
    const char* name;
    // Each export's answer is widened to long long, so int codes and bool or pointer results fit
    // one type. Bool and pointer results become 1 or 0, with 0 as the stale answer.
    std::function<long long(void* handle)> call;
    long long stale;
};

std::vector<Use> device_uses()
{
    // Static, so the capture-free lambdas can reach the buffer and it outlives the returned
    // vector. At 64 bytes it is far smaller than the 65536-byte buffer of a real login answer. A
    // stale handle is expected to be refused before anything would need to be written into it.
    static char out[64];
    return {
        { "vl_destroy_device", [](void* h) { return vl_destroy_device(static_cast<device*>(h)); },
            vl_invalid_handle },
        { "vl_device_logout", [](void* h) { return vl_device_logout(static_cast<device*>(h)); },
            vl_invalid_handle },
        { "vl_device_login_ex",
            [](void* h) {
                vl_login_param p {};
                p.dev = static_cast<device*>(h);
                p.json = "{}";
                return vl_device_login_ex(&p);
            },
            vl_invalid_handle },
        { "vl_get_device_type", [](void* h) { return vl_get_device_type(static_cast<device*>(h)); },
            vl_invalid_handle },
        { "vl_get_channel_number", [](void* h) { return vl_get_channel_number(static_cast<device*>(h)); },
            vl_invalid_handle },
        { "vl_get_login_rsp",
            [](void* h) { return vl_get_login_rsp(static_cast<device*>(h), out, int(sizeof out)); },
            vl_invalid_handle },
        { "vl_has_ability",
            [](void* h) { return vl_has_ability(static_cast<device*>(h), R"({"term": "ptz"})") ? 1 : 0; },
            0 },
        { "vl_query_param",
            [](void* h) {
                return vl_query_param(
                    static_cast<device*>(h), R"({"message": 508, "type": 1000})", out, int(sizeof out));
            },
            vl_invalid_handle },
        { "vl_set_param",
            [](void* h) {
                return vl_set_param(static_cast<device*>(h), R"({"message": 508, "type": 2000})", "[]");
            },
            vl_invalid_handle },
        { "vl_reset_connection", [](void* h) { return vl_reset_connection(static_cast<device*>(h)); },
            vl_invalid_handle },
        { "vl_ptz_control", [](void* h) { return vl_ptz_control(static_cast<device*>(h), "{}"); },
            vl_invalid_handle },
        { "vl_remote_test",
            [](void* h) { return vl_remote_test(static_cast<device*>(h), 403, "{}", nullptr, nullptr); },
            vl_invalid_handle },
        { "vl_start_async_query_json",
            [](void* h) {
                vl_async_json_request r {};
                return vl_start_async_query_json(static_cast<device*>(h), &r);
            },
            0 },
        { "vl_search_record_by_day",
            [](void* h) {
                return vl_search_record_by_day(
                           static_cast<device*>(h), "{}", [](const char*, void*) {}, nullptr)
                    ? 1
                    : 0;
            },
            0 },
        { "vl_start_preview",
            [](void* h) {
                vl_preview_param p {};
                p.dev = static_cast<device*>(h);
                return vl_start_preview(&p) ? 1 : 0;
            },
            0 },
        { "vl_remote_export",
            [](void* h) {
                vl_remote_export_param p { static_cast<device*>(h), nullptr, nullptr };
                return vl_remote_export(&p);
            },
            vl_invalid_handle },
    };
}

std::vector<Use> instance_uses()
{
    auto i = [](void* h) { return static_cast<base_instance*>(h); };
    return {
        { "vl_stop_preview", [=](void* h) { return vl_stop_preview(i(h)); }, vl_invalid_handle },
        { "vl_stop_playback", [=](void* h) { return vl_stop_playback(i(h)); }, vl_invalid_handle },
        { "vl_stop_convert_file", [=](void* h) { return vl_stop_convert_file(i(h)); }, vl_invalid_handle },
        { "vl_switch_stream_type", [=](void* h) { return vl_switch_stream_type(i(h), "{}"); },
            vl_invalid_handle },
        { "vl_set_play_mode", [=](void* h) { return vl_set_play_mode(i(h), "{}"); }, vl_invalid_handle },
        { "vl_delete_playback_thumbnails", [=](void* h) { return vl_delete_playback_thumbnails(i(h), "{}"); },
            vl_invalid_handle },
        { "vl_sync_playback_add_session", [=](void* h) { return vl_sync_playback_add_session(i(h), i(h)); },
            vl_invalid_handle },
        { "vl_start_record", [=](void* h) { return vl_start_record(i(h), "{}"); }, vl_invalid_handle },
        { "vl_talk_send_record_data",
            [=](void* h) {
                vl_talk_data_param p { i(h), "x", 1 };
                return vl_talk_send_record_data(&p);
            },
            vl_invalid_handle },
        { "vl_get_decoded_frame",
            [=](void* h) {
                // Starts true, so the expected stale answer of 0 needs both a null frame and the
                // export clearing `valid`.
                bool valid = true;
                void* frame = vl_get_decoded_frame(i(h), &valid);
                return frame || valid ? 1 : 0;
            },
            0 },
        // The player handle's exports.
        { "vl_open_sound", [=](void* h) { return vl_open_sound(i(h)); }, vl_invalid_handle },
        { "vl_get_volume", [=](void* h) { return vl_get_volume(i(h)); }, vl_invalid_handle },
        { "vl_stop_record", [=](void* h) { return vl_stop_record(i(h)); }, vl_invalid_handle },
        { "vl_draw_line", [=](void* h) { return vl_draw_line(i(h), 1, 2); }, vl_invalid_handle },
        { "vl_get_play_handle", [=](void* h) { return vl_get_play_handle(i(h)); }, 0 },
        { "vl_window_in_zoom_status", [=](void* h) { return vl_window_in_zoom_status(i(h)); }, 0 },
        { "vl_upload_picture_from_memory",
            [=](void* h) { return vl_upload_picture_from_memory(i(h), "x", 1); }, 0 },
        { "vl_get_current_time_millisecond", [=](void* h) { return vl_get_current_time_millisecond(i(h)); },
            0 },
        { "vl_enable_pos_frame",
            [=](void* h) {
                // Returns nothing, so the stale answer it can be checked against is fixed at 0.
                // Only a sanitizer report would show that it used the handle.
                vl_enable_pos_frame(i(h), 1);
                return 0;
            },
            0 },
        { "vl_pause_download", [=](void* h) { return vl_pause_download(i(h)); }, vl_invalid_handle },
    };
}

} // namespace

TEST_F(LiveHandlesTest, AHandleNeverGivenOutIsRefusedByEveryExport)
{
    // The same stale address is tried as a device, an instance, a multicast operation and a LAN
    // search.
    void* unknown = never_given();
    for (const Use& use : device_uses())
        EXPECT_EQ(use.call(unknown), use.stale) << use.name;
    for (const Use& use : instance_uses())
        EXPECT_EQ(use.call(unknown), use.stale) << use.name;
    EXPECT_EQ(vl_stop_multi_search(static_cast<multicast_handle*>(unknown)), vl_invalid_handle);
    EXPECT_EQ(vl_stop_multi_update(static_cast<multicast_handle*>(unknown)), vl_invalid_handle);
    EXPECT_EQ(vl_stop_search_device(static_cast<vl_search_handle*>(unknown)), vl_invalid_handle);
    // A live handle of another kind is not one of this kind.
    device* d = make_device();
    // `d` is live but is a device. Both exports refusing it shows that a handle is checked for its
    // kind as well as for being held.
    EXPECT_EQ(vl_stop_preview(reinterpret_cast<base_instance*>(d)), vl_invalid_handle);
    EXPECT_EQ(vl_stop_multi_search(reinterpret_cast<multicast_handle*>(d)), vl_invalid_handle);
    EXPECT_EQ(vl_destroy_device(d), vl_success);
}

TEST_F(LiveHandlesTest, ADestroyedDeviceAndItsInstancesAreRefused)
{
    device* d = logged_in_device();
    base_instance* instance = start_bound(d);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(vl_destroy_device(d), vl_success);
    // `instance` was active when the destroy came. Its stop count rising from 0 to 1 shows the
    // destroy stopped it, and the delete count shows it was freed too.
    EXPECT_EQ(counts.stops, 1) << "the destroy stopped its instance";
    EXPECT_EQ(counts.deletes, 1);
    for (const Use& use : device_uses())
        EXPECT_EQ(use.call(d), use.stale) << use.name;
    for (const Use& use : instance_uses())
        EXPECT_EQ(use.call(instance), use.stale) << use.name << " of an instance its device's destroy freed";
    // Still 1 after every export was tried on both freed handles: none of them freed anything a
    // second time.
    EXPECT_EQ(counts.deletes, 1) << "nothing freed twice";
}

TEST_F(LiveHandlesTest, ASecondStopOrDestroyFreesNothingTwice)
{
    device* d = logged_in_device();
    base_instance* bound = start_bound(d);
    base_instance* alone = start_alone();
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(vl_stop_preview(bound), vl_success);
    EXPECT_EQ(vl_stop_convert_file(alone), vl_success);
    // One delete each for `bound` and `alone`. The later stale stops must leave both counters
    // where they are.
    EXPECT_EQ(counts.deletes, 2);
    for (auto stop : { vl_stop_preview, vl_stop_download, vl_stop_playback, vl_stop_convert_file })
        EXPECT_EQ(stop(bound), vl_invalid_handle);
    EXPECT_EQ(vl_stop_convert_file(alone), vl_invalid_handle);
    EXPECT_EQ(vl_stop_playback(alone), vl_invalid_handle);
    EXPECT_EQ(counts.stops, 2);
    EXPECT_EQ(counts.deletes, 2);

    // A stop its rule refuses leaves the handle live.
    base_instance* other = start_bound(d);
    // `other` has an owner, so it has the preview type. The convert-file stop refuses it as the
    // wrong instance, not as an unknown handle. The preview stop then frees it, bringing deletes
    // to 3.
    EXPECT_EQ(vl_stop_convert_file(other), vl_invalid_instance);
    EXPECT_EQ(vl_stop_preview(other), vl_success);

    // An instance freed by its device's logout.
    base_instance* logged_out = start_bound(d);
    ASSERT_EQ(vl_device_logout(d), vl_success);
    EXPECT_EQ(vl_stop_preview(logged_out), vl_invalid_handle);
    // The fourth delete is `logged_out`, freed by the logout, so stopping it afterwards finds no
    // handle.
    EXPECT_EQ(counts.deletes, 4);

    EXPECT_EQ(vl_destroy_device(d), vl_success);
    EXPECT_EQ(vl_destroy_device(d), vl_invalid_handle);

    multicast_handle* operation
        = vlsdk::multi_search_start(R"({"timeout": 10000})", nullptr, nullptr, no_network());
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(vl_stop_multi_search(operation), vl_success);
    EXPECT_EQ(vl_stop_multi_search(operation), vl_invalid_handle);
    // Once the search operation is freed, the update export treats it as unknown rather than as
    // the wrong kind of multicast operation.
    EXPECT_EQ(vl_stop_multi_update(operation), vl_invalid_handle);

    vl_search_handle* search = new vl_search_handle();
    // The test expects a handle made with new, and never started, to be accepted by the first stop
    // and refused by the second.
    EXPECT_EQ(vl_stop_search_device(search), vl_success);
    EXPECT_EQ(vl_stop_search_device(search), vl_invalid_handle);
}

TEST_F(LiveHandlesTest, AFreedHandlesAddressIsNotTheNextHandles)
{
    // The caller's error path stops a preview, a new one starts, and the
    // caller's destructor stops the first again: that must not reach the
    // second.
    device* d = logged_in_device();
    for (int round = 0; round < 20; ++round) {
        base_instance* first = start_bound(d);
        ASSERT_EQ(vl_stop_preview(first), vl_success);
        base_instance* second = start_bound(d);
        // Under a plain allocator, `second` could land at the freed address of `first`. The
        // assertion depends on the library holding that memory back. If it didn't, the stale stop
        // below would reach `second`.
        ASSERT_NE(second, first) << round;
        EXPECT_EQ(vl_stop_preview(first), vl_invalid_handle);
        // The stale stop of `first` must leave `second` live, so the real stop that follows still
        // succeeds.
        EXPECT_TRUE(vlsdk::live_instance(second));
        ASSERT_EQ(vl_stop_preview(second), vl_success);
    }
    for (int round = 0; round < 20; ++round) {
        device* gone = make_device();
        ASSERT_EQ(vl_destroy_device(gone), vl_success);
        device* next = make_device();
        ASSERT_NE(next, gone);
        EXPECT_EQ(vl_destroy_device(gone), vl_invalid_handle);
        EXPECT_EQ(vl_destroy_device(next), vl_success);
    }
    EXPECT_EQ(vl_destroy_device(d), vl_success);
}

TEST_F(LiveHandlesTest, EightThreadsStoppingOneHandleStopItOnce)
{
    for (int round = 0; round < 25; ++round) {
        device* d = logged_in_device();
        base_instance* bound = start_bound(d);
        // The device is still live while its instance is raced, so exactly one of the eight stops
        // is expected to win.
        expect_one_winner(race([&] { return vl_stop_preview(bound); }), "device-bound instance");
        base_instance* alone = start_alone();
        expect_one_winner(race([&] { return vl_stop_convert_file(alone); }), "instance of no device");
        base_instance* playback = start_alone();
        // An instance with no device, like `alone`, stopped here through the playback export.
        // Exactly one of the eight stops is expected to succeed.
        expect_one_winner(race([&] { return vl_stop_playback(playback); }), "playback of no device");
        // Raced after `bound` is gone, so the device's destroy has no instance of its own left to
        // stop.
        expect_one_winner(race([&] { return vl_destroy_device(d); }), "device");

        multicast_handle* operation
            = vlsdk::multi_search_start(R"({"timeout": 10000})", nullptr, nullptr, no_network());
        ASSERT_NE(operation, nullptr);
        expect_one_winner(race([&] { return vl_stop_multi_search(operation); }), "multicast operation");
        vl_search_handle* search = new vl_search_handle();
        expect_one_winner(race([&] { return vl_stop_search_device(search); }), "LAN search");
    }
    // Three counted instances per round (`bound`, `alone`, `playback`) over 25 rounds gives 75.
    // Each is counted only once, however many threads stopped it.
    EXPECT_EQ(counts.stops.load(), 3 * 25);
    EXPECT_EQ(counts.deletes.load(), 3 * 25);
    // After the last round, no instance and no multicast operation may remain in the library's
    // handle table.
    EXPECT_EQ(vlsdk::handles().count(vlsdk::handle_kind::instance), 0u);
    EXPECT_EQ(vlsdk::handles().count(vlsdk::handle_kind::multicast), 0u);
}
