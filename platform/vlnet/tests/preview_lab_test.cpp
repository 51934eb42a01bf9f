// The stand-in's live streams against simulated devices: states and frames
// of the stream asked for, refusals, the control channel's states, texts,
// corrupt frames, drops and closes, auto connect, a stop from inside a
// handler, and the bound on frames waiting for a slow handler.
#include "events.h"
#include "frame.h"
#include "support/vlnet_lab.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace preview_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

const char* kPassword = "Admin_123";
// Upper bound for every wait on a Stream; a wait that outlasts it returns false, so a test fails
// instead of hanging.
constexpr auto kPatient = std::chrono::seconds(30);

// What one stream's handlers saw.
struct Stream {
    // Guards every field below except slowMs, which is atomic so the test can change it while a
    // frame handler sleeps outside the lock.
    std::mutex lock;
    // Each handler notifies after recording, and wait re-checks its predicate on each wakeup.
    std::condition_variable changed;
    std::vector<uint32_t> states;
    std::vector<std::string> texts;
    std::vector<vlmedia::frame_header> frames; // frames that check
    int bad = 0; // frames that do not
    // Counts handler calls of every kind; note increments it.
    int calls = 0;
    bool afterStop = false; // a handler ran after the stop returned
    // Set by the test only after its stop has returned, so any later handler call turns afterStop
    // on.
    bool stopped = false;
    std::atomic<int> slowMs { 0 }; // each frame handler sleeps this long
    // Stops the stream from inside the frame handler, once.
    int* stopInside = nullptr;
    // Stays -1 until the handler that took stopInside records what VLNetStopPreview returned; the
    // test waits on that change.
    int insideResult = -1;

    // Must run with lock held: it counts the call and flags it if the test had already marked the
    // stream stopped.
    void note()
    {
        ++calls;
        if (stopped)
            afterStop = true;
    }
    // Sleeps before taking the lock, so a slow handler delays delivery without blocking the test's
    // reads. It sorts the frame into frames or bad by check_frame, then either performs the one
    // pending stop or just notifies.
    static void VLNET_CALL onFrame(const void* data, int32_t length, void* context)
    {
        auto* s = static_cast<Stream*>(context);
        if (s->slowMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(s->slowMs.load()));
        vlmedia::frame_header h;
        const bool ok = vlmedia::check_frame(data, std::size_t(length), &h) == vlmedia::frame_check::ok;
        int* inside = nullptr;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->note();
            if (ok)
                s->frames.push_back(h);
            else
                ++s->bad;
            // Taking the pointer and clearing it under the lock means only one frame call ever
            // performs the stop.
            inside = s->stopInside;
            s->stopInside = nullptr;
        }
        // The stop runs with the lock released, so other handlers of this stream are not blocked
        // on it meanwhile; connection handle 0 is passed here, and the test expects a result of 1.
        if (inside) {
            const int r = VLNetStopPreview(0, inside);
            std::lock_guard<std::mutex> hold(s->lock);
            s->insideResult = r;
            // Notified under the lock: a handler that stopped its own
            // stream is not waited for, and the test may end the record
            // as soon as it sees the result.
            s->changed.notify_all();
            // Returns early because the notify above has already woken the test.
            return;
        }
        std::lock_guard<std::mutex> hold(s->lock);
        s->changed.notify_all();
    }
    // Keeps every state code in arrival order; waitState searches this list.
    static void VLNET_CALL onState(uint32_t code, void* context)
    {
        auto* s = static_cast<Stream*>(context);
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->note();
            s->states.push_back(code);
            s->changed.notify_all();
        }
    }
    // Copies the text into a string, so nothing keeps the caller's pointer after the handler
    // returns.
    static void VLNET_CALL onText(const char* text, void* context)
    {
        auto* s = static_cast<Stream*>(context);
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->note();
            s->texts.emplace_back(text);
            s->changed.notify_all();
        }
    }

    // The predicate runs with lock held, so it can read any field directly; returns false if
    // kPatient passes before it becomes true.
    template <class Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatient, [&] { return pred(*this); });
    }
    // from skips states already recorded: with three states stored, from = 3 ignores them all and
    // waits for a later one.
    bool waitState(uint32_t code, size_t from = 0)
    {
        return wait([&](Stream& s) {
            for (size_t i = from; i < s.states.size(); ++i)
                if (s.states[i] == code)
                    return true;
            return false;
        });
    }
    // Only frames that passed the check count; corrupt ones never satisfy this.
    bool waitFrames(size_t n)
    {
        return wait([&](Stream& s) { return s.frames.size() >= n; });
    }
};

// Zeroes the whole request first, so every field not set here is 0; all three handlers get &s as
// context, so s must outlive the stream.
VLNET_PREVIEW_REQUEST request(Stream& s, uint32_t channel, uint8_t stream, bool autoConnect = false)
{
    VLNET_PREVIEW_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.channel = channel;
    r.stream_type = stream;
    r.auto_connect = autoConnect ? 1 : 0;
    r.frame_callback = &Stream::onFrame;
    r.state_callback = &Stream::onState;
    r.text_callback = &Stream::onText;
    r.context = &s;
    return r;
}

class PreviewLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // One lab serves the whole suite: four generated devices, a fixed seed, none inactive and
        // none ONVIF; TearDown loops over exactly these four.
        startLab(vltest::kPatientTimes,
            { "--generate", "4", "--seed", "8", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
    // Adds cmd and device to the caller's command, replacing any keys of those names, and sends it
    // through sim->must.
    static Json::Value control(int n, Json::Value command)
    {
        command["cmd"] = "stream";
        command["device"] = n;
        return sim->must(command);
    }
    // Restores max_previews and no_authority on every device after each test, because
    // RefusalsComeAsStates lowers both on device 1 and later tests must not depend on test order.
    void TearDown() override
    {
        for (int n = 0; n < 4; ++n) {
            Json::Value reset(Json::objectValue);
            reset["max_previews"] = 64;
            reset["no_authority"] = false;
            control(n, reset);
        }
        vltest::VlnetLabSuite::TearDown();
    }
    // A logged-in media connection to device n.
    int login(Events& ev, int n)
    {
        // Status 101 is what these tests wait for after a login; if it never comes the failure is
        // recorded but the handle is still returned.
        const int h = startV1(ev, ip(n), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
};

} // namespace

TEST_F(PreviewLab, AStreamOpensWithItsStatesAndCarriesFramesOfItsChannel)
{
    Events ev;
    int h = login(ev, 0);
    Stream s;
    VLNET_PREVIEW_REQUEST r = request(s, 0, VLNET_STREAM_SUB);
    int stream = VLNetStartPreviewV1(h, &r);
    ASSERT_NE(stream, 0);
    // Thirty good frames are needed so the per-frame checks below cover a run long enough to show
    // sequence gaps.
    ASSERT_TRUE(s.waitFrames(30));
    {
        std::lock_guard<std::mutex> hold(s.lock);
        ASSERT_GE(s.states.size(), 2u);
        EXPECT_EQ(s.states[0], uint32_t(VLNET_STREAM_OPENING));
        EXPECT_EQ(s.states[1], uint32_t(VLNET_STREAM_OPENED));
        EXPECT_EQ(s.frames[0].kind, vlmedia::frame_kind::key) << "an I-frame starts each group";
        EXPECT_EQ(s.bad, 0);
        const std::string resolution = state(0)["channels"][0]["streams"]["sub"]["resolution"].asString();
        for (const auto& f : s.frames) {
            EXPECT_EQ(f.channel, 0);
            EXPECT_EQ(f.stream, VLNET_STREAM_SUB);
            // Width and height are joined as the lab states them, e.g. 704 wide and 576 high gives
            // 704*576.
            EXPECT_EQ(std::to_string(f.width) + "*" + std::to_string(f.height), resolution);
        }
        // Good frames must number consecutively: a dropped or reordered frame breaks this.
        for (size_t i = 1; i < s.frames.size(); ++i)
            EXPECT_EQ(s.frames[i].sequence, s.frames[i - 1].sequence + 1);
    }
    // Exactly one open request must have reached the device for this start.
    auto opens = takeReceived(0, "STREAM_OPEN");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["stream"].asInt(), VLNET_STREAM_SUB);

    // A stop from inside the frame handler ends the stream; nothing runs
    // after the stop returns.
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The next frame handler call stops the stream through this variable; a successful stop
        // sets it to 0, which is checked below.
        s.stopInside = &stream;
    }
    ASSERT_TRUE(s.wait([](Stream& x) { return x.insideResult != -1; }));
    EXPECT_EQ(s.insideResult, 1);
    EXPECT_EQ(stream, 0);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopped = true;
    }
    // Leaves room for any late handler call to set afterStop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> hold(s.lock);
        EXPECT_FALSE(s.afterStop);
    }
    // A handle the library does not know returns 0 and leaves the variable untouched, unlike a
    // successful stop, which zeroes it.
    int again = 12345;
    EXPECT_EQ(VLNetStopPreview(h, &again), 0) << "an unknown stream";
    EXPECT_EQ(again, 12345);
    VLNetConnectionStop(&h);
}

TEST_F(PreviewLab, RefusalsComeAsStates)
{
    Events ev;
    int h = login(ev, 1);
    const int channels = state(1)["channels"].size();

    Stream outside;
    // Channels are numbered from 0, so the channel count is one past the last.
    VLNET_PREVIEW_REQUEST r = request(outside, uint32_t(channels), VLNET_STREAM_MAIN);
    int a = VLNetStartPreviewV1(h, &r);
    ASSERT_NE(a, 0) << "the device refuses, not the call";
    EXPECT_TRUE(outside.waitState(VLNET_STREAM_OPEN_FAILED));
    Stream unknown;
    r = request(unknown, 0, 3);
    int b = VLNetStartPreviewV1(h, &r);
    EXPECT_TRUE(unknown.waitState(VLNET_STREAM_OPEN_FAILED)) << "stream 3 is not served";

    Json::Value limit(Json::objectValue);
    limit["max_previews"] = 1;
    // With a limit of one preview, the first stream opens and the second is refused as
    // MAX_PREVIEWS.
    control(1, limit);
    Stream first, second;
    r = request(first, 0, VLNET_STREAM_MAIN);
    int c = VLNetStartPreviewV1(h, &r);
    ASSERT_TRUE(first.waitState(VLNET_STREAM_OPENED));
    r = request(second, 0, VLNET_STREAM_MOBILE);
    int d = VLNetStartPreviewV1(h, &r);
    EXPECT_TRUE(second.waitState(VLNET_STREAM_MAX_PREVIEWS));

    Json::Value rights(Json::objectValue);
    rights["max_previews"] = 0;
    rights["no_authority"] = true;
    control(1, rights);
    Stream denied;
    r = request(denied, 0, VLNET_STREAM_FOURTH);
    int e = VLNetStartPreviewV1(h, &r);
    EXPECT_TRUE(denied.waitState(VLNET_STREAM_NO_AUTHORITY));
    {
        std::lock_guard<std::mutex> hold(denied.lock);
        EXPECT_TRUE(denied.frames.empty());
    }
    // Every handle, refused or open, is still known and stops with 1.
    for (int* stream : { &a, &b, &c, &d, &e })
        EXPECT_EQ(VLNetStopPreview(h, stream), 1);

    // No stream without a login that answered.
    EXPECT_EQ(VLNetStartPreviewV1(987654, &r), 0);
    // A null request is rejected by the call itself.
    EXPECT_EQ(VLNetStartPreviewV1(h, nullptr), 0);
    VLNetConnectionStop(&h);
}

TEST_F(PreviewLab, TheControlChannelSendsStatesTextsAndCorruptFramesAndEndsStreams)
{
    Events ev;
    int h = login(ev, 2);
    Stream s;
    VLNET_PREVIEW_REQUEST r = request(s, 0, VLNET_STREAM_MAIN);
    int stream = VLNetStartPreviewV1(h, &r);
    ASSERT_TRUE(s.waitFrames(5));

    Json::Value command(Json::objectValue);
    // One command asks the device for state 209, a pass-through text and two corrupt frames on
    // every stream it serves.
    command["state"] = 209;
    command["text"] = R"({"pass":"through"})";
    command["corrupt"] = 2;
    const Json::Value answer = control(2, command);
    // The answer lists the device's streams; only this one is open.
    ASSERT_EQ(answer["streams"].size(), 1u);
    EXPECT_TRUE(s.waitState(209));
    EXPECT_TRUE(s.wait([](Stream& x) { return !x.texts.empty(); }));
    EXPECT_TRUE(s.wait([](Stream& x) { return x.bad >= 2; })) << "corrupt frames fail their checksum";
    EXPECT_EQ(s.texts.front(), R"({"pass":"through"})");

    // The device closes the stream: 204.
    Json::Value close(Json::objectValue);
    close["close"] = true;
    control(2, close);
    EXPECT_TRUE(s.waitState(VLNET_STREAM_CLOSED));
    // A stream the device closed keeps its handle until it is stopped.
    EXPECT_EQ(VLNetStopPreview(h, &stream), 1);
    VLNetConnectionStop(&h);
}

TEST_F(PreviewLab, AutoConnectReopensADroppedStream)
{
    Events ev;
    int h = login(ev, 3);
    // Same channel, two streams: only kept asks for auto connect, so the drop should split their
    // fates.
    Stream kept, lost;
    VLNET_PREVIEW_REQUEST r = request(kept, 0, VLNET_STREAM_MAIN, true);
    int a = VLNetStartPreviewV1(h, &r);
    r = request(lost, 0, VLNET_STREAM_SUB, false);
    int b = VLNetStartPreviewV1(h, &r);
    ASSERT_TRUE(kept.waitFrames(3));
    ASSERT_TRUE(lost.waitFrames(3));

    Json::Value drop(Json::objectValue);
    drop["drop"] = true;
    control(3, drop);
    size_t before = 0;
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        // Counting states before waiting makes waitState ignore the OPENED from the first open and
        // wait for the reopen.
        before = kept.states.size();
    }
    EXPECT_TRUE(kept.waitState(VLNET_STREAM_OPENED, before)) << "opened again";
    const size_t frames = kept.frames.size();
    // Five more good frames must arrive after the reopen, not just a state.
    EXPECT_TRUE(kept.waitFrames(frames + 5));
    EXPECT_TRUE(lost.waitState(VLNET_STREAM_CLOSED)) << "without auto connect the stream ends";

    // A logout ends the login's streams too.
    VLNetConnectionStop(&h);
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        kept.stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        EXPECT_FALSE(kept.afterStop);
    }
    // Ending the connection ended both streams, so their handles are no longer known.
    EXPECT_EQ(VLNetStopPreview(0, &a), 0) << "already ended with its connection";
    EXPECT_EQ(VLNetStopPreview(0, &b), 0);
}

TEST_F(PreviewLab, ASlowHandlerHoldsTheStreamBackWithinItsBound)
{
    Events ev;
    int h = login(ev, 0);
    int bound = 0;
    // The test expects bound to be filled with a positive number, and a later call with nullptr
    // and 0 to return no more than it.
    VLNetStandInStreamPeak(&bound, 1);
    Stream s;
    s.slowMs = 200; // five frames a second against the stream's 25
    VLNET_PREVIEW_REQUEST r = request(s, 0, VLNET_STREAM_MAIN);
    int stream = VLNetStartPreviewV1(h, &r);
    // At 200 ms a frame, fifteen frames take about three seconds, long enough for frames to back
    // up at the device.
    ASSERT_TRUE(s.waitFrames(15));
    EXPECT_GT(bound, 0);
    EXPECT_LE(VLNetStandInStreamPeak(nullptr, 0), bound);
    // The device dropped what it could not send (its answer counts them).
    const auto until = std::chrono::steady_clock::now() + kPatient;
    Json::Value dropped;
    // An empty command only adds cmd and device; the device's answer is polled every 100 ms until
    // its dropped count is positive or kPatient runs out.
    do {
        dropped = control(0, Json::Value(Json::objectValue))["streams"][0]["dropped"];
        if (dropped.asUInt64() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_GT(dropped.asUInt64(), 0u);
    // Cleared before the stop so frame handlers still running return without sleeping.
    s.slowMs = 0;
    EXPECT_EQ(VLNetStopPreview(h, &stream), 1);
    VLNetConnectionStop(&h);
}

} // namespace preview_lab_test
