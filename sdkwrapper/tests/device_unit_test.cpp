// The device object and its instance set, with the fake network SDK: the
// stop rules, logout and destruction with running instances, the starters,
// the face subscriptions, remote tests and reports, and a frame fetch that
// races a logout.
#include "connection_fixture.h"
#include "core/base_instance.h"
#include "core/device.h"
#include "core/remote_test.h"
#include "instances/human_face_alarm_report.h"
#include "instances/starters.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// What happened to the test's instances, in order, from any thread.
struct Journal {
    // Events from the probes' stops, deactivations and destructors are appended here under a
    // mutex, because some tests stop instances on another thread.
    std::mutex lock;
    std::vector<std::string> events;

    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(e);
    }
    // A copy taken under the lock; has() searches such a copy and does not check order.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    bool has(const std::string& e)
    {
        const auto v = all();
        return std::find(v.begin(), v.end(), e) != v.end();
    }
};

// A test-only instance whose start succeeds; it notes its stop,
// deactivation and deletion, and answers is_sync_play as told.
class probe : public base_instance
{
public:
    // The probe's label is its device's label, or null when it has no device. Its type is always
    // preview.
    probe(device* owner, Journal& journal, const std::string& name, bool sync = false)
        : base_instance(owner, instance_type::preview, name.c_str(), owner ? owner->label().c_str() : nullptr)
        , m_journal(journal)
        , m_name(name)
        , m_sync(sync)
    {
    }
    // Recording the deletion lets a test tell an instance that was stopped and freed from one that
    // was only deactivated.
    ~probe() override { m_journal.add(m_name + " deleted"); }

    // This is the start function the tests pass to start_instance: it only marks the probe active.
    int start()
    {
        set_active(true);
        return vl_success;
    }
    // on_stop runs first, so a test can capture the fake network SDK's state at the moment of the
    // stop. The stop returns 7 rather than vl_success, so a test can see whether a caller passes
    // the instance's own stop result through.
    int stop() override
    {
        if (on_stop)
            on_stop();
        m_journal.add(m_name + " stopped");
        set_active(false);
        return 7;
    }
    bool is_sync_play() override { return m_sync; }
    // Clears the active flag and records it without stopping. The group-owned member paths expect
    // this instead of stop.
    int deactivate() override
    {
        clear_active_locked();
        m_journal.add(m_name + " deactivated");
        return vl_success;
    }
    int stop_net() override
    {
        m_journal.add(m_name + " stream stopped");
        return vl_success;
    }
    // Returns null unless a test has installed a frame hook.
    void* get_decoded_frame() override { return frame ? frame() : nullptr; }
    // Exposes log_result to the tests with a success result, so a log line's format can be
    // checked.
    void log_start() const { log_result("probe start", true); }

    std::function<void()> on_stop;
    std::function<void*()> frame;
    // A small buffer the probe owns, whose address the frame hooks return, so the pointer a fetch
    // gives back can be compared exactly.
    char buffer[4] = {};

private:
    Journal& m_journal;
    const std::string m_name;
    const bool m_sync;
};

// A base instance that overrides nothing but stop.
class bare : public base_instance
{
public:
    // A device-less p2p_tunnel instance with a null name and a null label. It serves as the owning
    // group passed to set_owning_group, and as the object whose base answers are checked.
    bare()
        : base_instance(nullptr, instance_type::p2p_tunnel, nullptr, nullptr)
    {
    }
    int stop() override { return vl_success; }
    void log_start() const { log_result("bare start", false); }
};

// A remote-test runner that records each command and request it is given and always answers
// m_answer.
class runner : public CParamRemoteTest
{
public:
    runner(device* dev, int answer)
        : CParamRemoteTest(dev)
        , m_answer(answer)
    {
    }
    int RemoteTest(int command, const Json::Value& request) override
    {
        calls.emplace_back(command, request);
        return m_answer;
    }
    std::vector<std::pair<int, Json::Value>> calls;

private:
    const int m_answer;
};

// Collects (message, JSON) pairs from a report callback. It has no lock, so only callbacks made on
// the caller's thread should use it.
struct Reports {
    std::vector<std::pair<int, std::string>> got;
    static void VL_CALL on_report(int msg, const char* json, void* user)
    {
        static_cast<Reports*>(user)->got.emplace_back(msg, json);
    }
};

class DeviceTest : public ConnectionTest
{
protected:
    // Each test gets a new device over the fake calls. TearDown destroys it before the base
    // fixture's own teardown, so anything the device does as it goes still runs against the
    // fixture.
    void SetUp() override
    {
        ConnectionTest::SetUp();
        dev = std::make_unique<device>(fake::kCalls);
    }
    void TearDown() override
    {
        dev.reset();
        ConnectionTest::TearDown();
    }

    // Port 9000 and password "pw" are fixed. A failing ASSERT here returns only from this helper,
    // not from the calling test.
    void login(const char* ip = "cam-1")
    {
        const std::string json
            = std::string(R"({"ip or id": ")") + ip + R"(", "port": 9000, "password": "pw"})";
        ASSERT_EQ(dev->login(param(json.c_str())), vl_success);
    }
    // The device takes ownership of the probe; the returned pointer is the instance the device
    // holds, or null if the start was refused.
    probe* start_probe(const std::string& name, bool sync = false)
    {
        return dev->start_instance(
            std::make_unique<probe>(dev.get(), journal, name, sync), [](probe& p) { return p.start(); });
    }
    vl_human_face_report_param report_param()
    {
        return vl_human_face_report_param { dev.get(), nullptr, nullptr, nullptr };
    }

    Journal journal;
    std::unique_ptr<device> dev;
};

TEST_F(DeviceTest, ASecondLoginStopsTheFirstSessionsInstancesBeforeItStarts)
{
    login();
    probe* a = start_probe("a");
    probe* b = start_probe("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->label(), "cam-1");
    EXPECT_EQ(dev->instance_count(), 2u);
    size_t starts_at_stop = 0;
    // Started at 99, a value the check never expects, so the check fails if on_stop never ran.
    size_t stops_at_stop = 99;
    a->on_stop = [&] {
        starts_at_stop = sdk.starts.size();
        stops_at_stop = sdk.stopped.size();
    };

    login("cam-2");
    // One recorded start at the moment of the stop is the first login's own, so the instances stop
    // before the second login starts.
    EXPECT_EQ(starts_at_stop, 1u) << "the instance stops before the second login starts";
    EXPECT_EQ(stops_at_stop, 0u) << "and before the first connection is stopped";
    EXPECT_TRUE(journal.has("a stopped") && journal.has("a deleted"));
    EXPECT_TRUE(journal.has("b stopped") && journal.has("b deleted"));
    EXPECT_EQ(dev->instance_count(), 0u);
    EXPECT_TRUE(logged("[cam-1] call <logout_clear_instance> name:a"));
    // The stored address, port and password now come from the second login.
    EXPECT_EQ(dev->record_address(), "cam-2");
    EXPECT_EQ(dev->record_port(), 9000);
    EXPECT_EQ(dev->password(), "pw");
}

TEST_F(DeviceTest, StopRules)
{
    login();
    // Device-bound stop.
    EXPECT_EQ(vlsdk::stop_bound_instance(nullptr), vl_invalid_instance);
    auto loose = std::make_unique<probe>(nullptr, journal, "loose");
    EXPECT_EQ(vlsdk::stop_bound_instance(loose.get()), vl_invalid_instance);
    // stop_bound_instance refuses an instance with no device and neither stops nor deletes it.
    EXPECT_TRUE(journal.all().empty()) << "a device-less instance is left alone";
    probe* bound = start_probe("bound");
    EXPECT_EQ(vlsdk::stop_bound_instance(bound), vl_success);
    // A bound instance is stopped, then deleted, in that order, and leaves the device's set.
    EXPECT_EQ(journal.all(), (std::vector<std::string> { "bound stopped", "bound deleted" }));
    EXPECT_EQ(dev->instance_count(), 0u);

    // A member that a synchronised group owns, stopped through its device:
    // only deactivated, and out of the set; its group still owns it.
    probe* member = start_probe("member", true);
    bare group;
    member->set_owning_group(&group);
    EXPECT_EQ(vlsdk::stop_bound_instance(member), vl_success);
    EXPECT_TRUE(journal.has("member deactivated"));
    EXPECT_FALSE(journal.has("member stopped"));
    EXPECT_FALSE(member->active());
    // Only deactivated and taken out of the set. The test deletes the member itself, because this
    // group object deletes nothing.
    EXPECT_FALSE(dev->holds_instance(member));
    // The device no longer holds it: a second stop touches nothing.
    EXPECT_EQ(dev->stop_instance(member), vl_success);
    EXPECT_FALSE(journal.has("member deleted"));
    delete member;
    // A "sync play" instance that no group took is the caller's: freed.
    probe* unowned = start_probe("unowned", true);
    EXPECT_EQ(vlsdk::stop_bound_instance(unowned), vl_success);
    EXPECT_TRUE(journal.has("unowned stopped") && journal.has("unowned deleted"));
    EXPECT_FALSE(journal.has("unowned deactivated"));

    // Playback stop.
    EXPECT_EQ(vlsdk::stop_playback_instance(nullptr), vl_invalid_instance);
    probe* playback = start_probe("playback");
    EXPECT_EQ(vlsdk::stop_playback_instance(playback), vl_success);
    EXPECT_TRUE(journal.has("playback deleted"));
    auto grouped = std::make_unique<probe>(nullptr, journal, "grouped", true);
    grouped->set_owning_group(&group);
    // A device-less instance that a group owns is refused, not stopped: its group decides when it
    // goes.
    EXPECT_EQ(vlsdk::stop_playback_instance(grouped.get()), vl_invalid_instance);
    EXPECT_FALSE(journal.has("grouped stopped"));
    // Owned, whatever its "sync play": the group deletes it.
    auto kept_member = std::make_unique<probe>(nullptr, journal, "kept member", false);
    kept_member->set_owning_group(&group);
    EXPECT_EQ(vlsdk::stop_playback_instance(kept_member.get()), vl_invalid_instance);
    // Here 7 is the probe's own stop result, passed through by stop_playback_instance, which then
    // frees the instance.
    EXPECT_EQ(vlsdk::stop_playback_instance(new probe(nullptr, journal, "loose sync", true)), 7)
        << "a device-less \"sync play\" instance that no group took is freed";
    EXPECT_TRUE(journal.has("loose sync stopped") && journal.has("loose sync deleted"));
    EXPECT_EQ(vlsdk::stop_playback_instance(new probe(nullptr, journal, "local")), 7)
        << "a device-less playback answers its stop's result";
    EXPECT_TRUE(journal.has("local stopped") && journal.has("local deleted"));

    // Device-less stop.
    EXPECT_EQ(vlsdk::stop_unbound_instance(nullptr), vl_invalid_instance);
    // release() hands ownership to stop_unbound_instance, which stops and deletes the instance and
    // answers the stop's 7.
    EXPECT_EQ(vlsdk::stop_unbound_instance(loose.release()), 7);
    EXPECT_TRUE(journal.has("loose deleted"));
    probe* kept = start_probe("kept");
    EXPECT_EQ(vlsdk::stop_unbound_instance(kept), vl_invalid_instance)
        << "its device owns a device-bound instance: deleting it would leave the set a freed pointer";
    EXPECT_TRUE(dev->holds_instance(kept));
    EXPECT_FALSE(journal.has("kept stopped"));
}

TEST_F(DeviceTest, ALogoutLeavesAMemberThatAGroupOwnsToTheGroup)
{
    login();
    bare group;
    probe* owned = start_probe("owned", true);
    ASSERT_NE(start_probe("unowned", true), nullptr);
    ASSERT_NE(start_probe("plain"), nullptr);
    owned->set_owning_group(&group);
    EXPECT_EQ(dev->logout(), vl_success);
    // Six events: the group-owned member only has its stream stopped and is deactivated; each of
    // the other two is stopped and deleted.
    EXPECT_EQ(journal.all().size(), 6u);
    for (const char* e : { "owned stream stopped", "owned deactivated", "unowned stopped", "unowned deleted",
             "plain stopped", "plain deleted" })
        EXPECT_TRUE(journal.has(e)) << e;
    EXPECT_FALSE(journal.has("owned stopped")) << "its group stops and deletes it";
    // The logout cuts the member off from the device, so destroying the device afterwards leaves
    // the member no dangling owner.
    EXPECT_EQ(owned->owner(), nullptr) << "it forgot the device";
    EXPECT_EQ(dev->instance_count(), 0u);
    EXPECT_TRUE(logged("[cam-1] call <logout_clear_instance> name:owned"));
    // The device may go: the member no longer reaches it.
    dev.reset();
    // A second detach, after the device has gone, must not touch the device.
    owned->detach_from_device();
    EXPECT_EQ(vlsdk::stop_playback_instance(owned), vl_invalid_instance) << "still its group's";
    delete owned;
}

TEST_F(DeviceTest, DestroyWhileLoggedInStopsEverythingThenLogsOut)
{
    login();
    start_probe("a");
    start_probe("b");
    auto report = report_param();
    ASSERT_NE(start_human_face_alarm_report(*dev, &report), nullptr);
    // The connection is stopped after the instances.
    bool stopped_before_logout = false;
    // When c stops, the fake has not logged out the connection yet, so the instances stop while
    // the connection is still up.
    start_probe("c")->on_stop = [&] { stopped_before_logout = sdk.stopped.empty(); };

    // vl_destroy_device takes ownership of the device, so the unique_ptr releases it to avoid a
    // second delete.
    EXPECT_EQ(vl_destroy_device(dev.release()), vl_success);
    for (const char* name : { "a", "b", "c" })
        EXPECT_TRUE(journal.has(std::string(name) + " deleted")) << name;
    EXPECT_TRUE(stopped_before_logout);
    EXPECT_EQ(sdk.stopped, std::vector<int> { 7 }) << "the connection is logged out";
    EXPECT_EQ(sdk.alarms().back(), "stop report 500") << "the face subscription ends";
    EXPECT_TRUE(logged("call <logout_clear_instance> name:human_face_alarm_report"));
}

TEST_F(DeviceTest, AStartThatALogoutOvertakesIsStoppedNotKept)
{
    login();
    base_instance* raced
        = dev->start_instance(std::make_unique<probe>(dev.get(), journal, "raced"), [&](probe& p) {
              // The logout runs while the start is still in progress; the start that then succeeds
              // must be stopped and deleted, not added to the set.
              dev->logout(); // another thread's logout, while the start runs
              return p.start();
          });
    EXPECT_EQ(raced, nullptr);
    EXPECT_TRUE(journal.has("raced stopped") && journal.has("raced deleted"));
    EXPECT_EQ(dev->instance_count(), 0u);
}

TEST_F(DeviceTest, StartsThatFailLeaveNothing)
{
    login();
    EXPECT_EQ(start_preview(*dev, nullptr), nullptr);
    sdk.refuse_talk = true; // the network SDK refuses the talk
    EXPECT_EQ(start_talk(*dev, "{}", nullptr, nullptr, nullptr, nullptr), nullptr);
    // A start function that answers -1 deletes the instance without ever calling its stop.
    EXPECT_EQ(dev->start_instance(
                  std::make_unique<probe>(dev.get(), journal, "refused"), [](probe&) { return -1; }),
        nullptr);
    EXPECT_TRUE(journal.has("refused deleted"));
    EXPECT_FALSE(journal.has("refused stopped"));

    // Downloads name a record of the record index by channel and key.
    for (const char* request : { "{", "[]", "{}", R"({"channel": null, "index": 1})", R"({"channel": -1})",
             R"({"channel": "x"})", R"({"channel": 2, "index": 1})" }) {
        EXPECT_EQ(start_download_by_file(*dev, request, nullptr, nullptr, nullptr), nullptr) << request;
        EXPECT_EQ(start_download_by_time(*dev, request, nullptr, nullptr, nullptr), nullptr) << request;
    }
    EXPECT_EQ(start_download_by_file(*dev, nullptr, nullptr, nullptr, nullptr), nullptr);
    std::vector<uint32_t> keys;
    record_info r {};
    r.size = sizeof r;
    r.file_size = 1000;
    // Stores one record for channel 2; keys receives the key that found then uses, so the lookup
    // succeeds and only the network SDK's refusal is left to fail.
    ASSERT_TRUE(dev->records().store(2, 0, &r, 1, keys));
    const std::string found = R"({"channel": 2, "index": )" + std::to_string(keys[0]) + "}";
    sdk.refuse_download = true; // the network SDK refuses the download the record leads to
    EXPECT_EQ(start_download_by_file(*dev, found.c_str(), nullptr, nullptr, nullptr), nullptr);
    sdk.refuse_download = false;
    EXPECT_TRUE(logged("call <download_record start> result:fail"))
        << "the record was found and the start ran";
    EXPECT_EQ(dev->instance_count(), 0u);
}

TEST_F(DeviceTest, OneFaceReportPerDeviceAndAnyNumberOfParameterChannels)
{
    login();
    vl_human_face_report_param report = report_param();
    base_instance* first = start_human_face_alarm_report(*dev, &report);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->active());
    EXPECT_EQ(first->type(), instance_type::human_face_alarm_report);
    // 500 is the subscription handle the fake hands out, and the stop calls below name the same
    // handle.
    EXPECT_EQ(static_cast<human_face_alarm_report*>(first)->subscription(), 500);
    {
        // The fake's last request is read under its own lock.
        std::lock_guard<std::mutex> hold(sdk.alarm_lock);
        EXPECT_EQ(sdk.last_request.context, first);
        EXPECT_NE(sdk.last_request.report_callback, nullptr);
        EXPECT_NE(sdk.last_request.status_callback, nullptr);
    }
    EXPECT_TRUE(logged("[cam-1] call <human_face_alarm_report start> result:success"));
    // While a face report runs, a second start on the same device gives null and never subscribes.
    EXPECT_EQ(start_human_face_alarm_report(*dev, &report), nullptr)
        << "a second report while the first runs";
    EXPECT_EQ(sdk.alarms(), std::vector<std::string> { "report 7" }) << "the second never subscribes";

    vl_human_face_param_param channel { dev.get(), nullptr, nullptr, nullptr };
    base_instance* p1 = start_human_face_param(*dev, &channel);
    base_instance* p2 = start_human_face_param(*dev, &channel);
    ASSERT_TRUE(p1 && p2);
    EXPECT_NE(p1, p2);
    EXPECT_EQ(dev->instance_count(), 3u);

    EXPECT_EQ(vlsdk::stop_bound_instance(first), vl_success);
    EXPECT_EQ(vlsdk::stop_bound_instance(p1), vl_success);
    // Parameter channels may run in any number side by side; each start subscribes once, and each
    // stop ends only its own subscription.
    EXPECT_EQ(sdk.alarms(),
        (std::vector<std::string> { "report 7", "param 7", "param 7", "stop report 500", "stop param 501" }));
    EXPECT_TRUE(logged("call <human_face_alarm_report stop> result:success"));
    EXPECT_NE(start_human_face_alarm_report(*dev, &report), nullptr)
        << "once the first is stopped, another starts";

    // A refused subscription gives null and leaves the set as it was.
    sdk.refuse_alarm = true;
    EXPECT_EQ(start_human_face_param(*dev, &channel), nullptr);
    EXPECT_TRUE(logged("call <human_face_remote_param start> result:fail"));
    // Two are left: the second parameter channel and the report started again; the refused start
    // added nothing.
    EXPECT_EQ(dev->instance_count(), 2u);
    EXPECT_EQ(start_human_face_alarm_report(*dev, nullptr), nullptr);
}

TEST_F(DeviceTest, TwoFaceReportsStartedAtOnceGiveOne)
{
    login();
    // Each subscription takes a while, so both starts are under way at once.
    sdk.on_alarm_start = [] { std::this_thread::sleep_for(30ms); };
    vl_human_face_report_param report = report_param();
    base_instance* got[2] = {};
    std::thread one([&] { got[0] = start_human_face_alarm_report(*dev, &report); });
    std::thread two([&] { got[1] = start_human_face_alarm_report(*dev, &report); });
    one.join();
    two.join();
    EXPECT_EQ((got[0] != nullptr) + (got[1] != nullptr), 1);
    EXPECT_EQ(dev->instance_count(), 1u);
    EXPECT_EQ(sdk.alarms().size(), 1u);
}

TEST_F(DeviceTest, DecodedFrameFetchHoldsOffALogout)
{
    login();
    probe* p = start_probe("frame");
    ASSERT_NE(p, nullptr);
    void* const expected = p->buffer;
    std::atomic<bool> entered { false };
    p->frame = [&, p] {
        entered = true;
        std::this_thread::sleep_for(50ms);
        journal.add("frame fetched");
        return static_cast<void*>(p->buffer); // the instance is still there
    };
    void* got = nullptr;
    bool valid = false;
    std::thread fetch([&] { got = vl_get_decoded_frame(p, &valid); });
    // Spins until the fetch is inside the frame hook, so the logout begins while the fetch is
    // still running.
    while (!entered)
        std::this_thread::yield();
    dev->logout();
    fetch.join();
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(valid);
    const auto events = journal.all();
    // Three events: the fetch, then the stop and the deletion the logout brings. The fetch coming
    // first shows that the logout waited for it.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "frame fetched") << "the logout waited for the fetch";
    EXPECT_EQ(events[2], "frame deleted");
}

TEST_F(DeviceTest, DecodedFrameValidity)
{
    bool valid = true;
    // A null instance gives null and a false valid flag; a null valid pointer is accepted as well.
    EXPECT_EQ(vl_get_decoded_frame(nullptr, &valid), nullptr);
    EXPECT_FALSE(valid);
    EXPECT_EQ(vl_get_decoded_frame(nullptr, nullptr), nullptr);

    probe loose(nullptr, journal, "loose");
    loose.frame = [&] { return static_cast<void*>(loose.buffer); };
    EXPECT_EQ(vl_get_decoded_frame(&loose, &valid), loose.buffer);
    EXPECT_TRUE(valid) << "a device-less instance answers itself";

    login();
    probe* member = start_probe("member", true);
    bare group;
    member->set_owning_group(&group);
    member->frame = [member] { return static_cast<void*>(member->buffer); };
    EXPECT_EQ(vl_get_decoded_frame(member, &valid), member->buffer);
    EXPECT_TRUE(valid);
    dev->stop_instance(member);
    // Once the device has let go of the member, the fetch is refused even though the member object
    // still exists; the test then frees it itself.
    EXPECT_EQ(vl_get_decoded_frame(member, &valid), nullptr);
    EXPECT_FALSE(valid) << "its device no longer holds it";
    delete member;
}

TEST_F(DeviceTest, BaseAnswersOfTheTwentyOperations)
{
    bare b;
    EXPECT_EQ(b.get_decoded_frame(), nullptr);
    EXPECT_EQ(b.switch_stream_type("{}"), vl_fail);
    EXPECT_EQ(b.seek_by_time("2024-01-01 00:00:00"), vl_fail);
    EXPECT_EQ(b.seek_by_time_v1("{}"), vl_fail);
    EXPECT_EQ(b.set_play_mode("{}"), vl_fail);
    EXPECT_EQ(b.seek_by_key_frame_index(3), vl_fail);
    EXPECT_EQ(b.input_local_playback_time(1, 0), vl_fail);
    EXPECT_EQ(b.send_human_face_param("x", 1), vl_fail);
    EXPECT_EQ(b.start_net(), vl_fail);
    EXPECT_EQ(b.stop_net(), vl_fail);
    EXPECT_FALSE(b.is_sync_play());
    b.detach_from_device();
    EXPECT_EQ(b.sync_playback_add_session(&b), vl_fail);
    EXPECT_EQ(b.sync_playback_del_session(&b), vl_fail);
    EXPECT_EQ(b.deactivate(), vl_fail);
    EXPECT_EQ(b.delete_playback_thumbnails("{}"), vl_fail);
    EXPECT_EQ(b.request_more_frame(), vl_fail);
    EXPECT_EQ(b.talk_send_record_data("x", 1), vl_fail);
    EXPECT_EQ(b.owner(), nullptr);
    EXPECT_FALSE(b.active());
    EXPECT_EQ(b.play_handle(), 0);
    EXPECT_EQ(b.type(), instance_type::p2p_tunnel);
    EXPECT_EQ(b.class_name(), "");
    b.log_start();
    // The null name and null label are logged as empty text, giving "[]" and "<bare start>".
    EXPECT_TRUE(logged("[] call <bare start> result:fail")) << "null texts log empty brackets";
}

TEST_F(DeviceTest, RemoteTestsAndReports)
{
    Reports tests, reports, earlier;
    EXPECT_EQ(vl_remote_test(nullptr, 301, "{}", &Reports::on_report, &tests), vl_invalid_device);
    // The fake's next remote-test answer is 0, which the device's own runner turns into vl_fail.
    sdk.next_remote_test = 0;
    EXPECT_EQ(vl_remote_test(dev.get(), 301, "{}", &Reports::on_report, &tests), vl_fail)
        << "an e-mail test that VLNet does not start";

    auto owned = std::make_unique<runner>(dev.get(), 0);
    runner* r = owned.get();
    // The device owns the runner from here on, so r keeps a plain pointer to read its recorded
    // calls.
    dev->replace_remote_test_runner(std::move(owned));
    EXPECT_EQ(vl_remote_test(dev.get(), 302, R"({"HostName": "h"})", &Reports::on_report, &earlier), vl_fail)
        << "a runner answering 0 gives -1";
    ASSERT_EQ(r->calls.size(), 1u);
    EXPECT_EQ(r->calls[0].first, 302);
    EXPECT_EQ(r->calls[0].second["HostName"].asString(), "h");

    auto owned1 = std::make_unique<runner>(dev.get(), 1);
    dev->replace_remote_test_runner(std::move(owned1));
    // The parser accepts a trailing comment, so this test parses, runs, and makes earlier the
    // callback that receives replies.
    EXPECT_EQ(vl_remote_test(dev.get(), 303, "{} // a comment", &Reports::on_report, &earlier), vl_success);
    // Requests that fail to parse never reach the runner and do not replace the reply callback, as
    // the reply below shows.
    EXPECT_EQ(vl_remote_test(dev.get(), 303, "{", &Reports::on_report, &tests), vl_parse_json_error);
    EXPECT_EQ(vl_remote_test(dev.get(), 303, nullptr, &Reports::on_report, &tests), vl_parse_json_error);

    // Replies go to the callback of the last test that parsed.
    Json::Value reply;
    reply["RetVal"] = 1;
    dev->notify_param_report(367, 7, reply);
    ASSERT_EQ(earlier.got.size(), 1u);
    EXPECT_EQ(earlier.got[0].first, 367);
    // The reply is passed on in the styled form: tab-indented, with spaces around the colon.
    EXPECT_EQ(earlier.got[0].second, "{\n\t\"RetVal\" : 1\n}");
    EXPECT_TRUE(tests.got.empty());

    // Device reports: message 35 of type 5, once registered.
    dev->notify_param_report(35, 5, reply);
    EXPECT_TRUE(reports.got.empty());
    vl_report_callback_param registration { &Reports::on_report, &reports };
    EXPECT_EQ(vl_cms_register_callback(nullptr, &registration), vl_invalid_instance);
    EXPECT_EQ(vl_cms_register_callback(dev.get(), nullptr), vl_invalid_argument);
    // Only after registration, and only for message 35 of type 5, does a report reach the
    // registered callback; the remote-test callback gets none of these.
    EXPECT_EQ(vl_cms_register_callback(dev.get(), &registration), vl_success);
    dev->notify_param_report(35, 5, reply);
    dev->notify_param_report(35, 4, reply);
    dev->notify_param_report(36, 5, reply);
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].first, 35);
    EXPECT_EQ(earlier.got.size(), 1u);
}

} // namespace
