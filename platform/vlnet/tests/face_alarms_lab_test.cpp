// The stand-in's face subscriptions against simulated devices in the lab:
// the device's status, reports and parameter answers handed to the
// subscription's handlers on the connection's callback thread, the text
// copied before the send returns, a stop that waits for a handler still
// running and after which nothing arrives, and subscriptions asked for
// again once a device that went away is back.
#include "common/json.h"
#include "events.h"
#include "support/devsim.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace face_alarms_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

// Password that login() pairs with the user admin for every device of this suite.
const char* kPassword = "Admin_123";

// What a subscription's handlers got, and on which threads.
struct Faces {
    // Guards every vector and flag below; each handler takes it, and a test that reads the vectors
    // outside waitFor must hold it too, as the first test does before checking the reports.
    std::mutex lock;
    // Notified after every handler call so that waitFor re-checks its predicate; the held report
    // handler also sleeps on it until release is set.
    std::condition_variable changed;
    std::vector<int> statuses;
    // One report as the handler got it: the bytes are copied into data, and the first two bytes of
    // info become kind and version.
    struct Report {
        std::string data;
        int kind, version;
    };
    std::vector<Report> reports;
    std::vector<std::string> answers;
    // One entry per handler call of any kind, in call order, so a test can match every entry
    // against the connection's callback threads.
    std::vector<std::thread::id> threads;
    // Set by a test: the report handler waits here until `release` is set.
    bool hold = false;
    // Set by the held report handler once it is inside, so the test knows a handler is running
    // before it calls the stop.
    bool entered = false;
    // Set by the test under lock to let the held handler return.
    bool release = false;
    // Atomic because the stopping thread reads it without the lock, right after its stop returns.
    std::atomic<bool> finished { false };

    // Copies length bytes into a string before returning, so nothing refers to the library's
    // buffer afterwards; info must point to at least two bytes. With hold set, it announces
    // entered and then waits on changed until release, which keeps a handler running while the
    // test calls the stop.
    static void VLNET_CALL onReport(
        const void* data, std::int32_t length, const std::uint8_t* info, void* ctx)
    {
        auto* f = static_cast<Faces*>(ctx);
        std::unique_lock<std::mutex> hold(f->lock);
        f->reports.push_back(
            { std::string(static_cast<const char*>(data), std::size_t(length)), info[0], info[1] });
        f->threads.push_back(std::this_thread::get_id());
        if (f->hold) {
            f->entered = true;
            f->changed.notify_all();
            // wait() gives up the lock while sleeping, so the test can take it to set release; the
            // predicate guards against spurious wake-ups.
            f->changed.wait(hold, [&] { return f->release; });
            f->finished = true;
        }
        f->changed.notify_all();
    }
    // Copies each parameter answer's text, then records the thread and wakes any waiter.
    static void VLNET_CALL onParam(const void* data, std::int32_t length, void* ctx)
    {
        auto* f = static_cast<Faces*>(ctx);
        std::lock_guard<std::mutex> hold(f->lock);
        f->answers.emplace_back(static_cast<const char*>(data), std::size_t(length));
        f->threads.push_back(std::this_thread::get_id());
        f->changed.notify_all();
    }
    // Records every status in order; the tests read the first as the device's answer to the
    // subscription and a later one as the answer after a reconnect.
    static void VLNET_CALL onStatus(std::int32_t state, void* ctx)
    {
        auto* f = static_cast<Faces*>(ctx);
        std::lock_guard<std::mutex> hold(f->lock);
        f->statuses.push_back(state);
        f->threads.push_back(std::this_thread::get_id());
        f->changed.notify_all();
    }
    // Waits with the lock held whenever the predicate runs, so the predicate can read the vectors
    // directly; returns false if it still fails after ms milliseconds, 15000 by default.
    bool waitFor(const std::function<bool()>& pred, int ms = 15000)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), pred);
    }
};

// Zeroes the whole record so that every field not set here is 0, then sets the report and status
// handlers with f as their context; f must outlive the subscription.
VLNET_ALARM_REQUEST_INFO reportRecord(Faces& f)
{
    VLNET_ALARM_REQUEST_INFO r;
    std::memset(&r, 0, sizeof r);
    r.report_callback = &Faces::onReport;
    r.status_callback = &Faces::onStatus;
    r.context = &f;
    return r;
}

// Builds the same kind of record as reportRecord, but for the parameter subscription, with onParam
// in place of the report handler.
VLNET_ALARM_PARAM_INFO paramRecord(Faces& f)
{
    VLNET_ALARM_PARAM_INFO r;
    std::memset(&r, 0, sizeof r);
    r.param_callback = &Faces::onParam;
    r.status_callback = &Faces::onStatus;
    r.context = &f;
    return r;
}

class FaceAlarms : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Four generated devices from a fixed seed with none inactive, so devices 0 to 3 that the
        // tests name are generated the same way on each run.
        startLab(vltest::kPatientTimes, { "--generate", "4", "--seed", "12", "--inactive-percent", "0" });
    }
    // Starts an admin session and waits for status 101 before returning; failures are EXPECTs, so
    // the test carries on even with a handle of 0.
    static int login(Events& ev, int n)
    {
        const int h = startV1(ev, state(n)["network"]["ip"].asString(), "admin", kPassword);
        EXPECT_NE(h, 0);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
    // Parses the JSON text and sends it through sim->must, returning the simulator's reply; if
    // parsing fails, the text is printed with the failure.
    static Json::Value command(const std::string& json)
    {
        Json::Value r;
        EXPECT_TRUE(vljson::parse(json, r)) << json;
        return sim->must(r);
    }
    // Counts the entries in device n's own list of face subscriptions, which is how the tests
    // check what the device was told, apart from the library's handles.
    static int subscriptions(int n)
    {
        return int(command(R"({"cmd": "face", "device": )" + std::to_string(n) + "}")["face"]["subscriptions"]
                       .size());
    }
};

TEST_F(FaceAlarms, StatusAndReportsOnTheCallbackThreadUntilTheStop)
{
    Events ev;
    int h = login(ev, 0);
    Faces faces;
    const auto record = reportRecord(faces);
    int sub = VLNetStartAlarmRequestInfo(h, &record);
    ASSERT_NE(sub, 0);
    // The first status is the device's answer to the subscription request: 1 when it accepts, and
    // the device then lists exactly one subscription.
    ASSERT_TRUE(faces.waitFor([&] { return !faces.statuses.empty(); }));
    EXPECT_EQ(faces.statuses[0], 1);
    EXPECT_EQ(subscriptions(0), 1);

    // A raw report must reach the handler with its text, kind and version unchanged; the second
    // one is packed by the simulator from items, and its reply gives the packed length that the
    // handler's copy must match.
    Json::Value sent
        = command(R"({"cmd": "face_report", "device": 0, "raw": {"kind": 6, "version": 7, "text": "abc"}})");
    EXPECT_EQ(sent["sent"].asInt(), 1);
    sent = command(R"({"cmd": "face_report", "device": 0, "items": [{"picture": {"size": 64}}]})");
    ASSERT_TRUE(faces.waitFor([&] { return faces.reports.size() >= 2; }));
    {
        std::lock_guard<std::mutex> hold(faces.lock);
        EXPECT_EQ(faces.reports[0].data, "abc");
        EXPECT_EQ(faces.reports[0].kind, 6);
        EXPECT_EQ(faces.reports[0].version, 7);
        EXPECT_EQ(faces.reports[1].kind, 0);
        EXPECT_EQ(faces.reports[1].data.size(), sent["report"]["length"].asUInt())
            << "the packed report unchanged";
        // Holds both locks, faces' first, so that neither the handler list nor the connection's
        // thread set changes during the comparison.
        std::lock_guard<std::mutex> evHold(ev.lock);
        for (const auto& t : faces.threads)
            EXPECT_TRUE(ev.threads.count(t)) << "the connection's callback thread";
    }

    // A copy of the report handle passed to the parameter stop is refused with 0 and leaves the
    // subscription alone; the matching stop returns 1 and zeroes sub.
    int wrongKind = sub;
    EXPECT_EQ(VLNetStopAlarmParamInfo(&wrongKind), 0);
    EXPECT_EQ(VLNetStopAlarmRequestInfo(&sub), 1);
    EXPECT_EQ(sub, 0);
    // The unsubscription reaches the device after the stop returns, so the device's count is
    // polled rather than read once.
    EXPECT_TRUE(vltest::pollUntil([] { return subscriptions(0) == 0; }, 15000)) << "the device was told";
    const auto before = faces.reports.size();
    // Once the device no longer lists the subscription it sends nothing (sent is 0), and the
    // handler's report count stays where it was.
    EXPECT_EQ(
        command(R"({"cmd": "face_report", "device": 0, "raw": {"kind": 1, "text": "late"}})")["sent"].asInt(),
        0);
    std::lock_guard<std::mutex> hold(faces.lock);
    EXPECT_EQ(faces.reports.size(), before);
    VLNetConnectionStop(&h);
}

TEST_F(FaceAlarms, ARefusingDeviceAnswersStatusTwo)
{
    // The refusal is set before login and cleared at the end, so device 1 accepts subscriptions
    // again afterwards.
    command(R"({"cmd": "face", "device": 1, "refuse": true})");
    Events ev;
    int h = login(ev, 1);
    Faces faces;
    const auto record = reportRecord(faces);
    int sub = VLNetStartAlarmRequestInfo(h, &record);
    ASSERT_NE(sub, 0);
    ASSERT_TRUE(faces.waitFor([&] { return !faces.statuses.empty(); }));
    // A refusing device produces one status, 2, and keeps no subscription, yet the handle is
    // nonzero and its stop still returns 1.
    EXPECT_EQ(faces.statuses, std::vector<int> { 2 });
    EXPECT_EQ(subscriptions(1), 0);
    EXPECT_EQ(VLNetStopAlarmRequestInfo(&sub), 1);
    command(R"({"cmd": "face", "device": 1, "clear": true})");
    VLNetConnectionStop(&h);
}

TEST_F(FaceAlarms, ParameterTextsAreCopiedAndAnswered)
{
    Events ev;
    int h = login(ev, 2);
    Faces faces;
    const auto record = paramRecord(faces);
    int channel = VLNetStartAlarmParamInfo(h, &record);
    ASSERT_NE(channel, 0);
    ASSERT_TRUE(faces.waitFor([&] { return !faces.statuses.empty(); }));

    // A writable array, so the test can overwrite it after the send and show that the library kept
    // its own copy.
    char text[] = R"({"FaceDetect": {"Enable": 1}})";
    VLNET_ALARM_PARAM_JSON param;
    std::memset(&param, 0, sizeof param);
    param.json = text;
    param.length = std::int32_t(std::strlen(text));
    EXPECT_EQ(VLNetSendAlarmParamJson(channel, &param), 1);
    std::memset(text, 'x', sizeof text - 1); // the caller's buffer is its own again
    // Without the copy, the device would have seen the row of x written over the caller's buffer
    // instead of the original text.
    ASSERT_TRUE(faces.waitFor([&] { return !faces.answers.empty(); }));
    // The answer echoes the request with its spaces removed and adds the result, while the
    // device's log keeps the text exactly as sent.
    EXPECT_EQ(faces.answers[0], R"({"request":{"FaceDetect":{"Enable":1}},"result":"success"})");
    const Json::Value noted = command(R"({"cmd": "face", "device": 2})")["face"]["params"];
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0]["text"].asString(), R"({"FaceDetect": {"Enable": 1}})");

    // A copy of the accepted request with a bad length: 0 and VLNET_PARAM_JSON_MAX + 1 are both
    // refused, as is a null request.
    VLNET_ALARM_PARAM_JSON bad = param;
    bad.length = 0;
    EXPECT_EQ(VLNetSendAlarmParamJson(channel, &bad), 0);
    bad.length = VLNET_ALARM_PARAM_JSON_MAX + 1;
    EXPECT_EQ(VLNetSendAlarmParamJson(channel, &bad), 0);
    EXPECT_EQ(VLNetSendAlarmParamJson(channel, nullptr), 0);
    Faces other;
    const auto reports = reportRecord(other);
    // A report subscription on the same connection, used only to show that its handle does not
    // accept parameter text.
    int sub = VLNetStartAlarmRequestInfo(h, &reports);
    EXPECT_EQ(VLNetSendAlarmParamJson(sub, &param), 0) << "a report subscription takes no text";
    EXPECT_EQ(VLNetStopAlarmRequestInfo(&sub), 1);
    EXPECT_EQ(VLNetStopAlarmParamInfo(&channel), 1);
    // After its stop, the channel handle no longer accepts text.
    EXPECT_EQ(VLNetSendAlarmParamJson(channel, &param), 0);
    VLNetConnectionStop(&h);
}

TEST_F(FaceAlarms, TheStopWaitsForAHandlerStillRunning)
{
    Events ev;
    int h = login(ev, 3);
    Faces faces;
    // Set before subscribing; only onReport checks it, so the status answer still arrives at once.
    faces.hold = true;
    const auto record = reportRecord(faces);
    int sub = VLNetStartAlarmRequestInfo(h, &record);
    ASSERT_NE(sub, 0);
    ASSERT_TRUE(faces.waitFor([&] { return !faces.statuses.empty(); }));
    // This report enters the held handler; waiting for entered makes sure the handler is running
    // before the stop starts.
    command(R"({"cmd": "face_report", "device": 3, "raw": {"kind": 1, "text": "held"}})");
    ASSERT_TRUE(faces.waitFor([&] { return faces.entered; }));
    std::atomic<bool> stopped { false };
    bool handlerDoneFirst = false;
    // The stop runs on its own thread because it should block until the handler returns; reading
    // finished right after it returns shows which of the two finished first.
    std::thread stopper([&] {
        VLNetStopAlarmRequestInfo(&sub);
        handlerDoneFirst = faces.finished.load();
        stopped = true;
    });
    // While the handler is held, the stop cannot have returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load());
    {
        std::lock_guard<std::mutex> hold(faces.lock);
        // Set under the lock so the handler's wait predicate sees it, then all waiters are woken.
        faces.release = true;
    }
    faces.changed.notify_all();
    stopper.join();
    // finished was already true when the stop returned, so the stop waited for the handler.
    EXPECT_TRUE(handlerDoneFirst);
    EXPECT_EQ(sub, 0);
    VLNetConnectionStop(&h);
}

TEST_F(FaceAlarms, ADeviceThatCameBackIsAskedAgain)
{
    Events ev;
    int h = login(ev, 0);
    Faces faces;
    const auto record = reportRecord(faces);
    int sub = VLNetStartAlarmRequestInfo(h, &record);
    // Exactly one status before the reboot; ev is cleared so that the next waitStatus sees the new
    // login and not the first one.
    ASSERT_TRUE(faces.waitFor([&] { return faces.statuses.size() == 1; }));
    ev.clear();
    // The device reboots for one second; the session logs in again, and the subscription is asked
    // for again, which gives a second status of 1.
    command(R"({"cmd": "reboot", "device": 0, "seconds": 1})");
    ASSERT_TRUE(ev.waitStatus(101, 30000)) << "logged in again";
    ASSERT_TRUE(faces.waitFor([&] { return faces.statuses.size() == 2; }, 30000));
    EXPECT_EQ(faces.statuses[1], 1);
    // After the device is back it accepts reports for the renewed subscription, and they reach the
    // same handlers.
    EXPECT_EQ(command(R"({"cmd": "face_report", "device": 0, "raw": {"kind": 2, "text": "again"}})")["sent"]
                  .asInt(),
        1);
    ASSERT_TRUE(faces.waitFor([&] { return !faces.reports.empty(); }));
    EXPECT_EQ(VLNetStopAlarmRequestInfo(&sub), 1);
    VLNetConnectionStop(&h);
}

} // namespace

} // namespace face_alarms_lab_test
