// The stand-in's remote tests against simulated devices in the lab: the
// request and its block copied before the call returns, replies handed over
// on the connection's callback thread (several for one test, none of no
// bytes with a null pointer), the asynchronous tests and their stop, and a
// logout that cancels what is still to come.
#include "common/json.h"
#include "events.h"
#include "support/devsim.h"
#include "support/vlnet_lab.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace remote_test_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

const char* kPassword = "Admin_123";

// What the reply callback got, and on which thread.
struct Replies {
    // Guards every field except finished; the callback and the waiting test both take it.
    std::mutex lock;
    // Signals both a new reply and each step of the hold handshake (entered, release), so waiters
    // always recheck their own predicate.
    std::condition_variable changed;
    struct Reply {
        int command;
        std::vector<std::uint8_t> bytes;
        // Kept apart from bytes because a null pointer and a non-null pointer with length 0 both
        // leave bytes empty, and only this flag tells them apart.
        bool nullBytes;
        // Compared with the test's own thread to show that replies arrive on another thread, not
        // inside the call that sent the request.
        std::thread::id thread;
    };
    std::vector<Reply> got;
    // Set by a test: the callback waits here until `release` is set.
    bool hold = false;
    bool entered = false;
    bool release = false;
    // Atomic because the stopper thread reads it without taking lock.
    std::atomic<bool> finished { false };

    // Copies the reply under lock so the test can inspect it after the callback returns. With hold
    // set it announces entered, blocks until release, then sets finished before returning, so a
    // stop that waits for running callbacks sees finished already true.
    static void VLNET_CALL onReply(std::uint16_t command, const char* reply, std::int32_t length, void* user)
    {
        auto* r = static_cast<Replies*>(user);
        std::unique_lock<std::mutex> hold(r->lock);
        // A null pointer or a length of 0 or less stores an empty vector; length 16 copies exactly
        // 16 bytes.
        r->got.push_back({ command,
            reply && length > 0 ? std::vector<std::uint8_t>(reply, reply + length)
                                : std::vector<std::uint8_t>(),
            reply == nullptr, std::this_thread::get_id() });
        if (r->hold) {
            r->entered = true;
            r->changed.notify_all();
            // The wait releases lock while blocked, which lets the test take it to set release.
            r->changed.wait(hold, [&] { return r->release; });
            r->finished = true;
        }
        r->changed.notify_all();
    }
    // The count is cumulative over the test, so wait(5) means five replies in total. It returns
    // false when ms elapses first.
    bool wait(std::size_t n, int ms = 15000)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> hold(lock);
        return got.size();
    }
};

// The memset zeroes every field this helper does not set. The struct only points at data; the
// caller keeps ownership of the block.
VLNET_REMOTE_TEST request(
    int command, Replies& replies, const void* data = nullptr, int size = 0, int timeout = 0)
{
    VLNET_REMOTE_TEST r;
    std::memset(&r, 0, sizeof r);
    r.command = command;
    r.data = data;
    r.data_size = size;
    r.user = &replies;
    r.callback = &Replies::onReply;
    r.timeout_ms = timeout;
    return r;
}

class RemoteTests : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Eight generated devices with a fixed seed and none inactive; each test uses its own
        // device number so their switches and notes never mix.
        startLab(vltest::kPatientTimes, { "--generate", "8", "--seed", "11", "--inactive-percent", "0" });
    }
    // The EXPECTs record a failure but still return the handle, so the test goes on and later
    // checks show what broke.
    static int login(Events& ev, int n)
    {
        const int h = startV1(ev, state(n)["network"]["ip"].asString(), "admin", kPassword);
        EXPECT_NE(h, 0);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
    // Adds cmd and device to the given switches. A failed ASSERT here leaves only this helper, not
    // the calling test.
    static void switches(int n, const std::string& json)
    {
        Json::Value r;
        ASSERT_TRUE(vljson::parse(json, r)) << json;
        r["cmd"] = "remote_test";
        r["device"] = n;
        sim->must(r);
    }
};

TEST_F(RemoteTests, TheBlockIsCopiedAndRepliesComeInOrderOnTheCallbackThread)
{
    Events ev;
    int h = login(ev, 1);
    switches(1, R"({"clear": true, "format_step_ms": 10})");
    // Discards earlier notes so the later take holds only this test's request.
    takeReceived(1, "REMOTE_TEST");
    Replies replies;
    {
        std::vector<std::uint8_t> block(20, 0);
        block[0] = 0x02; // disk 1
        block[4] = 0x01;
        VLNET_REMOTE_TEST r = request(309, replies, block.data(), int(block.size()), 10000);
        EXPECT_EQ(VLNetRemoteTest(h, &r), 1);
        // The caller may reuse both at once.
        std::fill(block.begin(), block.end(), 0xEE);
        std::memset(&r, 0xEE, sizeof r);
    }
    ASSERT_TRUE(replies.wait(5));
    std::vector<int> percents;
    for (const auto& reply : replies.got) {
        EXPECT_EQ(reply.command, 309);
        ASSERT_EQ(reply.bytes.size(), 16u);
        EXPECT_EQ(reply.bytes[0], 1);
        percents.push_back(reply.bytes[1]);
        EXPECT_NE(reply.thread, std::this_thread::get_id());
    }
    // Steps of 25 with format_step_ms 10 give five replies, and their order proves delivery in
    // sequence.
    EXPECT_EQ(percents, (std::vector<int> { 0, 25, 50, 75, 100 }));
    const auto got = takeReceived(1, "REMOTE_TEST");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["command"].asInt(), 309);
    EXPECT_EQ(got[0]["timeout"].asInt(), 10000);
    // Twenty bytes as hex: 02 at byte 0, 01 at byte 4, the rest zero.
    EXPECT_EQ(got[0]["data"].asString(), "0200000001000000000000000000000000000000");

    // Refused before anything is sent: no block for a size, a size past a
    // frame, a command past 16 bits; and by the device: a command it does
    // not know, a block of the wrong size.
    VLNET_REMOTE_TEST bad = request(302, replies, nullptr, 252);
    EXPECT_EQ(VLNetRemoteTest(h, &bad), 0);
    // 5 << 20 is 5242880 bytes. The call must refuse on size alone, since "x" holds only two
    // bytes.
    bad = request(302, replies, "x", 5 << 20);
    EXPECT_EQ(VLNetRemoteTest(h, &bad), 0);
    // 70000 is past 65535, the largest 16-bit command.
    bad = request(70000, replies);
    EXPECT_EQ(VLNetRemoteTest(h, &bad), 0);
    EXPECT_EQ(VLNetRemoteTest(h, nullptr), 0);
    EXPECT_EQ(VLNetRemoteTestEx(h, nullptr), 0);
    EXPECT_TRUE(takeReceived(1, "REMOTE_TEST").empty());
    // Unlike the cases above, these two reach the device and are refused there, so the take below
    // holds exactly two notes, in call order.
    bad = request(999, replies);
    EXPECT_EQ(VLNetRemoteTest(h, &bad), 0);
    bad = request(302, replies, "short", 5);
    EXPECT_EQ(VLNetRemoteTest(h, &bad), 0);
    const auto refused = takeReceived(1, "REMOTE_TEST");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0]["result"].asInt(), -4);
    EXPECT_EQ(refused[1]["result"].asInt(), -2);
    // An offset handle matches no login.
    EXPECT_EQ(VLNetRemoteTest(h + 1000, &bad), 0) << "no such login";
    VLNetConnectionStop(&h);
    // Still five after the stop: refused requests produced no replies.
    EXPECT_EQ(replies.size(), 5u);
}

TEST_F(RemoteTests, AReplyOfNoBytesComesWithAPointer)
{
    Events ev;
    int h = login(ev, 2);
    // Makes the device answer commands 425 and 333 with zero bytes.
    switches(2, R"({"clear": true, "lengths": {"425": 0, "333": 0}})");
    Replies replies;
    for (int command : { 425, 333 }) {
        VLNET_REMOTE_TEST r = request(command, replies, nullptr, 0, 60000);
        EXPECT_EQ(VLNetRemoteTest(h, &r), 1);
    }
    ASSERT_TRUE(replies.wait(2));
    for (const auto& reply : replies.got) {
        EXPECT_TRUE(reply.bytes.empty());
        // Even an empty reply must arrive with a non-null pointer.
        EXPECT_FALSE(reply.nullBytes);
    }
    EXPECT_EQ(replies.got[0].command, 425);
    EXPECT_EQ(replies.got[1].command, 333);
    switches(2, R"({"clear": true})");
    VLNetConnectionStop(&h);
}

TEST_F(RemoteTests, AsynchronousTestsRunUntilStopped)
{
    Events ev;
    int h = login(ev, 3);
    // A 600000 ms delay keeps the first test's reply pending for the whole test.
    switches(3, R"({"clear": true, "email_delay_ms": 600000})");
    takeReceived(3, "REMOTE_TEST");
    Replies slow, quick;
    std::vector<std::uint8_t> mail(308, 0);
    // The SMTP field starts at byte 4; the device reports it back as fields.SMTP below.
    std::memcpy(mail.data() + 4, "smtp.lab", 8);
    std::memcpy(mail.data() + 76, "to@lab", 6);
    VLNET_REMOTE_TEST r = request(413, slow, mail.data(), int(mail.size()), 60000);
    const int first = VLNetRemoteTestEx(h, &r);
    EXPECT_GT(first, 0);
    // Switched after the first request, so only the second test answers at once.
    switches(3, R"({"email_delay_ms": 0})");
    r = request(301, quick, mail.data(), int(mail.size()), 60000);
    const int second = VLNetRemoteTestEx(h, &r);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(quick.wait(1));
    EXPECT_EQ(quick.got[0].command, 301);
    EXPECT_EQ(quick.got[0].bytes[0], 0) << "RetVal 0";

    // The first stop succeeds, a second stop of the same id returns 0, and id 0 is never a test.
    EXPECT_EQ(VLNetRemoteTestStopEx(h, nullptr, first), 1);
    EXPECT_EQ(VLNetRemoteTestStopEx(h, nullptr, first), 0) << "stopped already";
    EXPECT_EQ(VLNetRemoteTestStopEx(h, nullptr, 0), 0);
    // What the device received of both kinds, in one take (a take clears).
    Json::Value ask(Json::objectValue);
    ask["cmd"] = "received";
    ask["device"] = 3;
    ask["clear"] = true;
    std::vector<Json::Value> stops, tests;
    // A single take with clear, since separate takes for each kind would lose whatever the first
    // take cleared.
    const Json::Value received = sim->must(ask)["received"];
    for (const auto& entry : received) {
        if (entry["what"] == "REMOTE_TEST_STOP")
            stops.push_back(entry);
        else if (entry["what"] == "REMOTE_TEST")
            tests.push_back(entry);
    }
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["test"].asInt(), first);
    EXPECT_TRUE(stops[0]["stopped"].asBool()) << "the device dropped its pending reply";
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0]["test"].asInt(), first);
    EXPECT_EQ(tests[0]["fields"]["SMTP"].asString(), "smtp.lab");
    EXPECT_EQ(tests[1]["test"].asInt(), second);
    // The stopped test never delivered a reply.
    EXPECT_EQ(slow.size(), 0u);
    switches(3, R"({"clear": true})");
    VLNetConnectionStop(&h);
}

TEST_F(RemoteTests, AStopWaitsForTheReplyRunning)
{
    Events ev;
    int h = login(ev, 4);
    switches(4, R"({"clear": true, "email_delay_ms": 0})");
    Replies replies;
    // Makes the callback block inside itself until release is set.
    replies.hold = true;
    std::vector<std::uint8_t> mail(308, 0);
    std::memcpy(mail.data() + 4, "smtp.lab", 8);
    VLNET_REMOTE_TEST r = request(413, replies, mail.data(), int(mail.size()), 60000);
    const int test = VLNetRemoteTestEx(h, &r);
    ASSERT_GT(test, 0);
    {
        // Waits until the callback is blocked, so the stop below starts while a reply is running.
        std::unique_lock<std::mutex> hold(replies.lock);
        ASSERT_TRUE(
            replies.changed.wait_for(hold, std::chrono::seconds(15), [&] { return replies.entered; }));
    }
    std::atomic<bool> finishedWhenStopped { false };
    // Records finished right after the stop returns; it can only be true if the stop waited for
    // the callback.
    std::thread stopper([&] {
        VLNetRemoteTestStopEx(h, nullptr, test);
        finishedWhenStopped = replies.finished.load();
    });
    {
        // Set under lock so the callback's wait predicate cannot miss it.
        std::lock_guard<std::mutex> hold(replies.lock);
        replies.release = true;
    }
    replies.changed.notify_all();
    stopper.join();
    EXPECT_TRUE(finishedWhenStopped) << "the stop returned while the reply still ran";
    switches(4, R"({"clear": true})");
    VLNetConnectionStop(&h);
}

TEST_F(RemoteTests, ALogoutCancelsRepliesStillToCome)
{
    // Device 6 answers later (400 ms) than device 5 (200 ms).
    switches(5, R"({"clear": true, "email_delay_ms": 200})");
    switches(6, R"({"clear": true, "email_delay_ms": 400})");
    std::vector<std::uint8_t> mail(308, 0);
    std::memcpy(mail.data() + 4, "smtp.lab", 8);
    Replies cancelled, later;
    {
        Events ev;
        int h = login(ev, 5);
        // One asynchronous and one plain request, both feeding cancelled.
        VLNET_REMOTE_TEST r = request(301, cancelled, mail.data(), int(mail.size()), 60000);
        ASSERT_GT(VLNetRemoteTestEx(h, &r), 0);
        r = request(301, cancelled, mail.data(), int(mail.size()), 60000);
        ASSERT_EQ(VLNetRemoteTest(h, &r), 1);
        // Logs out before device 5's 200 ms delay can elapse.
        VLNetConnectionStop(&h);
    }
    // A test that starts later and replies later than those would have.
    Events ev;
    int h = login(ev, 6);
    VLNET_REMOTE_TEST r = request(301, later, mail.data(), int(mail.size()), 60000);
    ASSERT_GT(VLNetRemoteTestEx(h, &r), 0);
    // Device 6's reply starts later and waits longer than device 5's would have, so once it
    // arrives, any uncancelled device-5 reply would already be here.
    ASSERT_TRUE(later.wait(1));
    EXPECT_EQ(cancelled.size(), 0u);
    switches(5, R"({"clear": true})");
    switches(6, R"({"clear": true})");
    VLNetConnectionStop(&h);
}

} // namespace

} // namespace remote_test_lab_test
