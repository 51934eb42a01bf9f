// The stand-in's two-way talk against simulated devices: the start copies
// its record and waits for the device, refusals, the device's audio,
// statuses and texts, 350 once when the device ends the talk or its
// connection drops, the bounded send queue while the device reads nothing,
// and a stop from inside a handler.
#include "common/json.h"
#include "events.h"
#include "frame.h"
#include "support/vlnet_lab.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talk_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

const char* kPassword = "Admin_123";
// Upper bound for every wait in this file, both in Talk::wait and in eventually. A wait that runs
// past it returns false, so the test fails instead of hanging.
constexpr auto kPatient = std::chrono::seconds(30);

// What one talk's handlers saw.
struct Talk {
    // Every field is read and written under this lock. The handlers run on the library's threads,
    // the test reads them here, and changed is notified after each update so that wait() checks
    // its predicate again.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> statuses;
    std::vector<std::string> texts;
    int frames = 0; // audio frames that check
    int other = 0; // blocks that do not
    // Set when any handler runs after stopped has become true. This lets a test check that no
    // callback arrives once the stop has returned.
    bool afterStop = false;
    bool stopped = false;
    int* stopInside = nullptr; // stops the talk from inside the data handler, once
    // Stays -1 until the stop from inside the handler has run, so -1 means that stop has not
    // happened yet.
    int insideResult = -1;

    // Each handler calls this under lock as its first step, which marks any call that comes after
    // the stop.
    void note()
    {
        if (stopped)
            afterStop = true;
    }
    // The block is classified before the lock is taken. Only a block that passes check_frame with
    // audio kind counts in frames; every other block, including one that fails the check, counts
    // in other.
    static void VLNET_CALL onData(const char* data, int32_t length, void* context)
    {
        auto* t = static_cast<Talk*>(context);
        vlmedia::frame_header h;
        const bool ok = vlmedia::check_frame(data, std::size_t(length), &h) == vlmedia::frame_check::ok
            && h.kind == vlmedia::frame_kind::audio;
        // The pending stop pointer is taken and cleared under the lock, so only the first data
        // block after stopInside is set performs the stop.
        int* inside = nullptr;
        {
            std::lock_guard<std::mutex> hold(t->lock);
            t->note();
            ok ? ++t->frames : ++t->other;
            inside = t->stopInside;
            t->stopInside = nullptr;
        }
        // The lock is released before the stop runs. Other handlers take it, so this thread does
        // not block them while VLNetStopDualtalk works.
        if (inside) {
            const int r = VLNetStopDualtalk(inside);
            std::lock_guard<std::mutex> hold(t->lock);
            t->insideResult = r;
            // Set only after the stop has returned. Any note() after this point sets afterStop.
            t->stopped = true;
        }
        // Notifies after every block, including the one that stopped the talk, so a waiter on
        // frames or insideResult wakes.
        std::lock_guard<std::mutex> hold(t->lock);
        t->changed.notify_all();
    }
    static void VLNET_CALL onStatus(int32_t code, void* context)
    {
        auto* t = static_cast<Talk*>(context);
        std::lock_guard<std::mutex> hold(t->lock);
        t->note();
        t->statuses.push_back(code);
        t->changed.notify_all();
    }
    static void VLNET_CALL onText(const char* text, void* context)
    {
        auto* t = static_cast<Talk*>(context);
        std::lock_guard<std::mutex> hold(t->lock);
        t->note();
        t->texts.emplace_back(text);
        t->changed.notify_all();
    }
    // Returns true as soon as pred holds under lock, and false if kPatient passes first. pred gets
    // this Talk, so callers read fields without locking again.
    template <class Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatient, [&] { return pred(*this); });
    }
};

// Starts from a zeroed request, so every field not set here is zero. All three handlers share t as
// context. With mode_a and mode_d both 1, the first test expects the device to record the flags
// [1,0,0,1]. The request field points at the caller's text; the first test checks that the start
// copies it.
VLNET_DUALTALK_REQUEST request(Talk& t, uint32_t channel, const char* text)
{
    VLNET_DUALTALK_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.data_callback = &Talk::onData;
    r.status_callback = &Talk::onStatus;
    r.text_callback = &Talk::onText;
    r.context = &t;
    r.channel = channel;
    r.mode_a = 1;
    r.mode_d = 1;
    r.request = text;
    return r;
}

// The most a TCP connection can hold in flight: the largest send and
// receive buffers the kernel grants.
long socketCapacity()
{
    // Adds the third value, the maximum, of tcp_wmem and tcp_rmem. A file that cannot be read or
    // gives no positive maximum counts as 8L << 20, which is 8 MiB. For example, if both files are
    // missing the result is 16 MiB.
    long total = 0;
    for (const char* path : { "/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem" }) {
        std::ifstream in(path);
        long low = 0, normal = 0, high = 0;
        in >> low >> normal >> high;
        total += high > 0 ? high : 8L << 20;
    }
    return total;
}

// Polls pred every 10 ms until it holds (true) or kPatient passes (false). It is used for states
// that no handler reports, such as the device's own counters or refused sends.
template <class Pred> bool eventually(Pred pred)
{
    const auto until = std::chrono::steady_clock::now() + kPatient;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class TalkLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // One lab serves the whole suite: four generated devices, a fixed seed, and 0 for the
        // inactive and onvif percentages. Each test uses its own device index (0, 1 or 2), so one
        // test's talks never meet another's.
        startLab(vltest::kPatientTimes,
            { "--generate", "4", "--seed", "8", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
    // Sends a talk command for device n, with any extra fields given in command, and returns what
    // sim->must answers.
    static Json::Value control(int n, Json::Value command = Json::Value(Json::objectValue))
    {
        command["cmd"] = "talk";
        command["device"] = n;
        return sim->must(command);
    }
    // Starts a media-protocol session and expects status 101. The handle is returned even if that
    // wait fails.
    int login(Events& ev, int n)
    {
        const int h = startV1(ev, ip(n), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
};

} // namespace

TEST_F(TalkLab, AStartCopiesItsRecordAndTheDevicesAudioTextsAndEndReachTheHandlers)
{
    Events ev;
    int h = login(ev, 0);
    Talk t;
    // Clears device 0's earlier TALK_OPEN records, so the count below sees only this start.
    takeReceived(0, "TALK_OPEN");
    std::string text = R"({"sample rate": 16000, "talk mode": "speaker audio"})";
    VLNET_DUALTALK_REQUEST r = request(t, 0, text.c_str());
    // A nonzero handle means the talk started; the second test shows the refusals that return 0.
    int talk = VLNetStartDualtalk(h, &r);
    ASSERT_NE(talk, 0);
    const std::string sent = text;
    // The caller's text and channel are overwritten after the start. The device must still see the
    // original request and channel 0, which shows both were taken at the start.
    text.assign(text.size(), 'x'); // the stand-in copied it
    r.channel = 3;
    const auto opens = takeReceived(0, "TALK_OPEN");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["request"].asString(), sent);
    EXPECT_EQ(opens[0]["channel"].asInt(), 0);
    EXPECT_EQ(vljson::write_compact(opens[0]["flags"]), "[1,0,0,1]");
    // The sample rate in the request's JSON text reaches the device's talk record.
    EXPECT_EQ(control(0)["talks"][0]["sample_rate"].asInt(), 16000);

    // Waits for 20 blocks from the device that pass as audio frames.
    ASSERT_TRUE(t.wait([](Talk& k) { return k.frames >= 20; }));
    Json::Value say(Json::objectValue);
    say["text"] = "hello";
    // Asks the device to send the text "hello" and status 351; each must reach onText and
    // onStatus.
    say["state"] = 351;
    control(0, say);
    ASSERT_TRUE(t.wait([](Talk& k) { return !k.texts.empty() && !k.statuses.empty(); }));
    Json::Value close(Json::objectValue);
    close["close"] = true;
    // The device ends the talk. The test then waits for a second status, which the checks below
    // require to be VLNET_TALK_CLOSED.
    control(0, close);
    ASSERT_TRUE(t.wait([](Talk& k) { return k.statuses.size() >= 2; }));
    // Blocks of the caller are refused once the device has ended the talk.
    const char block[] = "late";
    // A send may still be taken for a moment after the close is reported, so the test polls until
    // one returns 0.
    ASSERT_TRUE(eventually([&] { return VLNetSendDualtalkData(talk, block, 4) == 0; }));
    // Leaves time for late callbacks, so a repeated status or text would show in the checks below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> hold(t.lock);
        EXPECT_EQ(t.texts, std::vector<std::string> { "hello" });
        EXPECT_EQ(t.statuses, (std::vector<int32_t> { 351, VLNET_TALK_CLOSED })) << "350 once";
        EXPECT_EQ(t.other, 0);
    }
    // A stop after the device has ended the talk still returns 1 and zeroes the handle. A second
    // stop on the zeroed handle returns 0.
    EXPECT_EQ(VLNetStopDualtalk(&talk), 1);
    EXPECT_EQ(talk, 0);
    EXPECT_EQ(VLNetStopDualtalk(&talk), 0);
    EXPECT_EQ(VLNetConnectionStop(&h), 1);
}

TEST_F(TalkLab, RefusalsAndADroppedConnectionReportedOnce)
{
    Events ev;
    int h = login(ev, 1);
    Talk t;
    // Three refusals: channel 999 on device 1's session, a null request, and an unknown session
    // handle.
    VLNET_DUALTALK_REQUEST r = request(t, 999, nullptr);
    EXPECT_EQ(VLNetStartDualtalk(h, &r), 0) << "no such channel";
    EXPECT_EQ(VLNetStartDualtalk(h, nullptr), 0);
    EXPECT_EQ(VLNetStartDualtalk(987654, &r), 0) << "no such login";
    r.channel = 0;
    int talk = VLNetStartDualtalk(h, &r);
    ASSERT_NE(talk, 0);
    Talk second;
    VLNET_DUALTALK_REQUEST r2 = request(second, 0, nullptr);
    // A second talk on a channel that already talks is refused while the first talk runs.
    EXPECT_EQ(VLNetStartDualtalk(h, &r2), 0) << "the channel talks already";

    const char block[] = "abc";
    // Each of these sends returns 0: null data, length 0 or -1, 65537 bytes, or an unknown handle.
    // The third test sends 65536 bytes, which is taken.
    EXPECT_EQ(VLNetSendDualtalkData(talk, nullptr, 3), 0);
    EXPECT_EQ(VLNetSendDualtalkData(talk, block, 0), 0);
    EXPECT_EQ(VLNetSendDualtalkData(talk, block, -1), 0);
    EXPECT_EQ(VLNetSendDualtalkData(talk, block, 65537), 0);
    EXPECT_EQ(VLNetSendDualtalkData(talk + 1000, block, 3), 0);
    EXPECT_EQ(VLNetSendDualtalkData(talk, block, 3), 1);
    // The one valid 3-byte block shows in the device's raw_blocks counter.
    ASSERT_TRUE(eventually([&] { return control(1)["talks"][0]["received"]["raw_blocks"].asInt() == 1; }));

    Json::Value drop(Json::objectValue);
    drop["drop"] = true;
    // The simulator drops the connection. The talk must then report VLNET_TALK_CLOSED exactly
    // once, since the device sent no close.
    control(1, drop);
    ASSERT_TRUE(t.wait([](Talk& k) { return !k.statuses.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> hold(t.lock);
        EXPECT_EQ(t.statuses, std::vector<int32_t> { VLNET_TALK_CLOSED })
            << "the stand-in's own report, once";
    }
    // A stop after the drop still returns 1.
    EXPECT_EQ(VLNetStopDualtalk(&talk), 1);
    EXPECT_EQ(VLNetConnectionStop(&h), 1);
}

TEST_F(TalkLab, TheSendQueueRefusesPastItsBoundWhileTheDeviceReadsNothing)
{
    Events ev;
    int h = login(ev, 2);
    Talk t;
    VLNET_DUALTALK_REQUEST r = request(t, 0, nullptr);
    int talk = VLNetStartDualtalk(h, &r);
    ASSERT_NE(talk, 0);
    int bound = 0;
    long long dropped = -1;
    // With last argument 1, this call stores the queue bound in bound. dropped is read again after
    // the loop and must equal that loop's refusals.
    VLNetStandInTalkPeak(&bound, &dropped, 1);

    // The device stops reading: the connection fills, then the queue.
    constexpr int kBlock = 65536;
    // Enough blocks to fill both kernel buffers and then twice the queue bound, plus 64. For
    // example, 4 MiB and 6 MiB maximums with a bound of 32 give 10485760 / 65536 + 64 + 64 = 288
    // blocks.
    const long blocks = socketCapacity() / kBlock + 2 * bound + 64;
    // SIGSTOP freezes the simulator so no device reads. The EXPECT checks wait until after
    // SIGCONT, so no failure can end the test while the simulator is still frozen for later tests.
    ASSERT_EQ(kill(sim->pid(), SIGSTOP), 0);
    std::vector<char> block(kBlock);
    long taken = 0, refused = 0;
    uint32_t crc = 0;
    for (long i = 0; i < blocks; ++i) {
        // Each block is filled from i & 0x7F, so a lost or reordered block changes the CRC the
        // device reports.
        std::memset(block.data(), int(i & 0x7F), block.size());
        block[0] = 'B'; // not a frame's magic
        if (VLNetSendDualtalkData(talk, block.data(), kBlock) == 1) {
            ++taken;
            // The CRC covers only the blocks that were taken, in sending order, to match the
            // device's raw_crc.
            crc = vlmedia::crc32(crc, block.data(), block.size());
        } else {
            ++refused;
        }
    }
    // The peak is read after all sends, while the device still reads nothing.
    const int peak = VLNetStandInTalkPeak(nullptr, &dropped, 0);
    ASSERT_EQ(kill(sim->pid(), SIGCONT), 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(dropped, refused);
    EXPECT_LE(peak, bound);
    EXPECT_GT(peak, 0);

    // What was taken arrives whole and in order once the device reads again.
    ASSERT_TRUE(eventually([&] {
        // Waits until the device has counted every taken block.
        return control(2)["talks"][0]["received"]["raw_blocks"].asInt64() == taken;
    })) << vljson::write_compact(control(2));
    const Json::Value got = control(2)["talks"][0]["received"];
    EXPECT_EQ(got["raw_bytes"].asInt64(), taken * kBlock);
    EXPECT_EQ(got["raw_crc"].asUInt(), crc);

    // A stop from inside the talk's own handler.
    {
        std::lock_guard<std::mutex> hold(t.lock);
        // Arms the stop from inside the handler: the next block the device sends makes onData stop
        // the talk.
        t.stopInside = &talk;
    }
    ASSERT_TRUE(t.wait([](Talk& k) { return k.insideResult != -1; }));
    // The stop inside onData zeroed the caller's handle.
    EXPECT_EQ(talk, 0);
    // Leaves time for any callback that would come after the stop; afterStop must stay false.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> hold(t.lock);
        EXPECT_EQ(t.insideResult, 1);
        EXPECT_FALSE(t.afterStop);
    }
    EXPECT_EQ(VLNetConnectionStop(&h), 1);
}

} // namespace talk_lab_test
