// The stand-in's record-play streams against simulated devices: playback
// messages and frames of the range asked for along the recordings' time
// line, a range without recordings, refusals, the control channel's
// messages, texts, drops and closes, and flow control: a frame handler that
// answers 0 holds the stream until VLNetReqRecordData, and a request that
// comes before the hold lets it through.
#include "events.h"
#include "frame.h"
#include "support/vlnet_lab.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace record_play_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

// The password every login in this suite uses.
const char* kPassword = "Admin_123";
// Bounds every wait below; a wait that runs out returns false and fails its assertion.
constexpr auto kPatient = std::chrono::seconds(30);
// 2024-05-01 00:00:00 UTC.
constexpr uint64_t kDayUs = 1714521600ull * 1000000ull;

// Collects one playback's callbacks under one mutex. Every handler notifies `changed`, so the wait
// helpers recheck their predicate on any change; `stopped` is set by the test and `afterStop`
// records any handler that ran after it.
struct Play {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> messages;
    std::vector<std::string> texts;
    std::vector<vlmedia::frame_header> frames;
    // Counts frames that check_frame rejected.
    int bad = 0;
    bool stopped = false;
    // Once set it stays set: each handler ORs `stopped` into it.
    bool afterStop = false;
    // Flow control: answer 0 for frame numbers in `holdAt` (counted from
    // 1); with `askFirst` the handler asks for more before it answers 0.
    std::vector<size_t> holdAt;
    bool askFirst = false;
    // Written by the test thread after VLNetStartRecordPlayV2 returns and read in onFrame on the
    // callback thread, hence atomic.
    std::atomic<int> handle { 0 };

    // Validates the frame, records it, and decides the answer. Hold is true when the number of
    // good frames, this one included, equals an entry of holdAt; with holdAt {30}, the 30th good
    // frame returns 0.
    static int32_t VLNET_CALL onFrame(const void* data, int32_t length, void* context)
    {
        auto* p = static_cast<Play*>(context);
        vlmedia::frame_header h;
        const bool ok = vlmedia::check_frame(data, std::size_t(length), &h) == vlmedia::frame_check::ok;
        bool hold = false;
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->afterStop = p->afterStop || p->stopped;
            if (ok)
                p->frames.push_back(h);
            else
                ++p->bad;
            // The count is taken after the push, which is why holdAt counts from 1; a rejected
            // frame does not advance it.
            for (size_t n : p->holdAt)
                hold = hold || n == p->frames.size();
        }
        // The request is made with the lock released and before the 0 is returned, which is the
        // early-request case the second flow-control test exercises.
        if (hold && p->askFirst)
            VLNetReqRecordData(p->handle.load());
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->changed.notify_all();
        }
        // 0 holds the stream until VLNetReqRecordData; 1 lets it go on.
        return hold ? 0 : 1;
    }
    static void VLNET_CALL onMessage(int32_t code, void* context)
    {
        auto* p = static_cast<Play*>(context);
        std::lock_guard<std::mutex> guard(p->lock);
        p->afterStop = p->afterStop || p->stopped;
        p->messages.push_back(code);
        p->changed.notify_all();
    }
    static void VLNET_CALL onText(const char* text, void* context)
    {
        auto* p = static_cast<Play*>(context);
        std::lock_guard<std::mutex> guard(p->lock);
        p->texts.emplace_back(text);
        p->changed.notify_all();
    }
    // Waits up to kPatient for pred on this Play, rechecking after each notify; returns false if
    // it runs out.
    template <class Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kPatient, [&] { return pred(*this); });
    }
    // True once the code appears anywhere in messages, not only as the latest one.
    bool waitMessage(int32_t code)
    {
        return wait([&](Play& p) {
            for (int32_t m : p.messages)
                if (m == code)
                    return true;
            return false;
        });
    }
    bool waitFrames(size_t n)
    {
        return wait([&](Play& p) { return p.frames.size() >= n; });
    }
    size_t frameCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return frames.size();
    }
};

// Builds a VLNET_TIME on the given day of the fixed year and month the simulated recordings cover;
// the brace init zeroes the other fields.
VLNET_TIME timeOf(int day, int h, int m, int s)
{
    VLNET_TIME t {};
    t.year = 2024;
    t.month = 5;
    t.day = uint8_t(day);
    t.hour = uint8_t(h);
    t.minute = uint8_t(m);
    t.second = uint8_t(s);
    return t;
}

// Sets both play_from/play_to and begin/end to the same range and routes all three callbacks to p;
// the memset leaves stream_type, record_type_arr and the rest zero unless the caller sets them.
VLNET_RECORD_PLAY_REQUEST request(Play& p, uint32_t channel, VLNET_TIME from, VLNET_TIME to)
{
    VLNET_RECORD_PLAY_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.channel = channel;
    r.play_from = from;
    r.play_to = to;
    r.begin = from;
    r.end = to;
    r.frame_callback = &Play::onFrame;
    r.message_callback = &Play::onMessage;
    r.text_callback = &Play::onText;
    r.context = &p;
    return r;
}

class RecordPlayLab : public vltest::VlnetLabSuite
{
protected:
    // Starts the lab with three generated devices from seed 8, with the inactive and onvif shares
    // set to 0, then gives each device two days of recordings starting at first_day.
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "3", "--seed", "8", "--inactive-percent", "0", "--onvif-percent", "0" });
        for (int n = 0; n < 3; ++n) {
            Json::Value set(Json::objectValue);
            set["cmd"] = "set";
            set["device"] = n;
            set["state"]["recordings"]["first_day"] = "2024-05-01";
            set["state"]["recordings"]["days"] = 2;
            sim->must(set);
        }
    }
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
    // Sends a "playback" command for device n to the simulator and returns its answer, which the
    // tests use to read the open playbacks.
    static Json::Value control(int n, Json::Value command)
    {
        command["cmd"] = "playback";
        command["device"] = n;
        return sim->must(command);
    }
    // Puts every device's playback controls back before each test; RefusalsAndTheControlChannel
    // changes max_playbacks, fail_open, no_authority and pace, and without this a later test would
    // inherit them.
    void SetUp() override
    {
        vltest::VlnetLabSuite::SetUp();
        for (int n = 0; n < 3; ++n) {
            Json::Value reset(Json::objectValue);
            reset["max_playbacks"] = 16;
            reset["no_authority"] = false;
            reset["fail_open"] = false;
            reset["pace"] = "client";
            control(n, reset);
        }
    }
    // Status 101 is what these tests wait for as the sign the login is up.
    int login(Events& ev, int n)
    {
        const int h = startV1(ev, ip(n), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
};

} // namespace

TEST_F(RecordPlayLab, ARangePlaysItsFramesAlongTheTimeLineAndEnds)
{
    Events ev;
    int h = login(ev, 0);
    Play p;
    // The range runs from ten seconds before an hour to ten seconds after it, so its frames come
    // from two hourly files.
    VLNET_RECORD_PLAY_REQUEST r = request(p, 0, timeOf(1, 12, 59, 50), timeOf(1, 13, 0, 10));
    r.stream_type = VLNET_STREAM_SUB;
    // record_type_arr and a type word are set so the PLAY_OPEN check can show they reach the
    // device.
    r.record_type_arr = "[1,2]";
    r.type_words[3] = 77;
    int stream = VLNetStartRecordPlayV2(h, &r);
    ASSERT_NE(stream, 0);
    ASSERT_TRUE(p.waitMessage(VLNET_PLAYBACK_END));
    {
        std::lock_guard<std::mutex> guard(p.lock);
        ASSERT_GE(p.messages.size(), 3u);
        EXPECT_EQ(p.messages[0], VLNET_PLAYBACK_OPENING);
        EXPECT_EQ(p.messages[1], VLNET_PLAYBACK_OPENED);
        EXPECT_EQ(p.bad, 0);
        ASSERT_FALSE(p.frames.empty());
        const auto& first = p.frames.front();
        EXPECT_EQ(first.kind, vlmedia::frame_kind::key);
        // The first frame is a key frame stamped exactly at the range start: the day's base plus
        // 46790 seconds (12*3600 + 59*60 + 50).
        EXPECT_EQ(first.timestamp_us, kDayUs + (12 * 3600 + 59 * 60 + 50) * 1000000ull);
        EXPECT_LT(p.frames.back().timestamp_us, kDayUs + 13 * 3600 * 1000000ull + 10 * 1000000ull);
        // Twenty seconds across two hourly files, at the stream's rate.
        const uint64_t fps = 1000000u / (p.frames[1].timestamp_us - first.timestamp_us);
        EXPECT_EQ(p.frames.size(), 20u * fps);
        for (size_t i = 0; i < p.frames.size(); ++i) {
            // Sequence numbers run from 0 without a gap across the file boundary.
            EXPECT_EQ(p.frames[i].sequence, i);
            EXPECT_EQ(p.frames[i].stream, VLNET_STREAM_SUB);
        }
    }
    // takeReceived returns what device 0 received of the given kind; one PLAY_OPEN for one
    // playback.
    auto opens = takeReceived(0, "PLAY_OPEN");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["from"].asString(), "2024-05-01 12:59:50");
    EXPECT_EQ(opens[0]["to"].asString(), "2024-05-01 13:00:10");
    EXPECT_EQ(opens[0]["record_types"].asString(), "[1,2]");
    // A fresh start is sent with reposition 0.
    EXPECT_EQ(opens[0]["reposition"].asInt(), 0);
    // The stop returns 1 and zeroes the caller's handle through the pointer.
    EXPECT_EQ(VLNetStopRecordPlay(&stream), 1);
    EXPECT_EQ(stream, 0);

    // A range without recordings: 301.
    Play none;
    r = request(none, 0, timeOf(20, 10, 0, 0), timeOf(20, 11, 0, 0));
    // The start still returns a handle; the missing recordings are reported only by message.
    int empty = VLNetStartRecordPlayV2(h, &r);
    ASSERT_TRUE(none.waitMessage(VLNET_PLAYBACK_NO_DATA));
    EXPECT_EQ(none.frameCount(), 0u);
    EXPECT_EQ(VLNetStopRecordPlay(&empty), 1);

    // A zero or null handle, an unknown login (987654) and a null request are all refused with 0.
    int zero = 0;
    EXPECT_EQ(VLNetStopRecordPlay(&zero), 0);
    EXPECT_EQ(VLNetStopRecordPlay(nullptr), 0);
    EXPECT_EQ(VLNetReqRecordData(987654), 0);
    EXPECT_EQ(VLNetStartRecordPlayV2(987654, &r), 0);
    EXPECT_EQ(VLNetStartRecordPlayV2(h, nullptr), 0);
    VLNetConnectionStop(&h);
}

TEST_F(RecordPlayLab, AHeldStreamWaitsForARequestAndAnEarlyRequestLetsTheHoldThrough)
{
    Events ev;
    int h = login(ev, 1);
    int bound = 0;
    int held = 0;
    // The first call, with 1 as its last argument, fills bound; after the hold the later peak and
    // held are compared against it.
    VLNetStandInRecordPlayPeak(&bound, &held, 1);

    Play p;
    p.holdAt = { 30 };
    VLNET_RECORD_PLAY_REQUEST r = request(p, 0, timeOf(1, 6, 0, 0), timeOf(1, 7, 0, 0));
    int stream = VLNetStartRecordPlayV2(h, &r);
    // Stored only for completeness here: without askFirst, onFrame never uses the handle.
    p.handle = stream;
    ASSERT_TRUE(p.waitFrames(30));
    // Held: nothing more comes, however long the device would send.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(p.frameCount(), 30u);
    // The request releases the hold.
    EXPECT_EQ(VLNetReqRecordData(stream), 1);
    ASSERT_TRUE(p.waitFrames(200));
    EXPECT_LE(VLNetStandInRecordPlayPeak(nullptr, &held, 0), bound);
    EXPECT_LE(held, bound) << "what was read before the hold waits; nothing more is read";
    {
        std::lock_guard<std::mutex> guard(p.lock);
        // Consecutive sequences after the resume show frames read before the hold were neither
        // dropped nor handed over twice.
        for (size_t i = 0; i < p.frames.size(); ++i)
            ASSERT_EQ(p.frames[i].sequence, i) << "nothing lost or repeated";
    }
    EXPECT_EQ(VLNetStopRecordPlay(&stream), 1);

    // The player drains and asks before the handler has answered 0: the
    // hold that follows is let through, and the stream goes on by itself.
    Play early;
    early.holdAt = { 20 };
    // With askFirst, onFrame calls VLNetReqRecordData on frame 20 before it returns 0.
    early.askFirst = true;
    r = request(early, 0, timeOf(1, 6, 0, 0), timeOf(1, 7, 0, 0));
    stream = VLNetStartRecordPlayV2(h, &r);
    early.handle = stream;
    // No request follows frame 20, so reaching 100 frames means the early request covered the
    // hold.
    ASSERT_TRUE(early.waitFrames(100)) << "a request before the hold does not stall the stream";
    EXPECT_EQ(VLNetStopRecordPlay(&stream), 1);
    {
        std::lock_guard<std::mutex> guard(early.lock);
        // Marked only after the stop has returned; any handler that runs from here on sets
        // afterStop.
        early.stopped = true;
    }
    // A 200 ms window for a late handler to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> guard(early.lock);
        EXPECT_FALSE(early.afterStop) << "no handler runs after the stop";
    }
    VLNetConnectionStop(&h);
}

TEST_F(RecordPlayLab, RefusalsAndTheControlChannel)
{
    Events ev;
    int h = login(ev, 2);
    // Channel indexes start at 0, so one equal to the channel count is just past the last channel.
    const uint32_t channels = state(2)["channels"].size();
    const VLNET_TIME from = timeOf(1, 9, 0, 0);
    const VLNET_TIME to = timeOf(1, 9, 30, 0);

    Play outside;
    VLNET_RECORD_PLAY_REQUEST r = request(outside, channels, from, to);
    int a = VLNetStartRecordPlayV2(h, &r);
    // The call returns a handle; the device's refusal arrives later as a message.
    ASSERT_NE(a, 0) << "the device refuses, not the call";
    EXPECT_TRUE(outside.waitMessage(VLNET_PLAYBACK_OPEN_FAILED));

    Json::Value fail(Json::objectValue);
    fail["fail_open"] = true;
    // fail_open makes the device fail the open of a valid channel.
    control(2, fail);
    Play failed;
    r = request(failed, 0, from, to);
    int b = VLNetStartRecordPlayV2(h, &r);
    EXPECT_TRUE(failed.waitMessage(VLNET_PLAYBACK_OPEN_FAILED));

    Json::Value rights(Json::objectValue);
    rights["fail_open"] = false;
    rights["no_authority"] = true;
    // fail_open is cleared so that only the missing authority causes this refusal.
    control(2, rights);
    Play denied;
    r = request(denied, 0, from, to);
    int c = VLNetStartRecordPlayV2(h, &r);
    EXPECT_TRUE(denied.waitMessage(VLNET_PLAYBACK_NO_AUTHORITY));
    EXPECT_EQ(denied.frameCount(), 0u);

    // An open playback at the recorded pace: messages, texts, a drop.
    Json::Value open(Json::objectValue);
    open["no_authority"] = false;
    // max_playbacks 1 makes a second open fail while one runs, and the recorded pace keeps that
    // one running long enough for the commands below.
    open["max_playbacks"] = 1;
    open["pace"] = "recorded";
    control(2, open);
    Play running, second;
    r = request(running, 0, from, to);
    int d = VLNetStartRecordPlayV2(h, &r);
    ASSERT_TRUE(running.waitFrames(5));
    r = request(second, 0, from, to);
    int e = VLNetStartRecordPlayV2(h, &r);
    EXPECT_TRUE(second.waitMessage(VLNET_PLAYBACK_MAX));

    Json::Value say(Json::objectValue);
    // A state code and a text pushed by the device; code 312 must reach the message handler
    // unchanged and the text verbatim.
    say["state"] = 312;
    say["text"] = R"({"pass":"through"})";
    // The simulator's answer lists one open playback, so the refused second one was never opened.
    ASSERT_EQ(control(2, say)["playbacks"].size(), 1u);
    EXPECT_TRUE(running.waitMessage(312));
    EXPECT_TRUE(running.wait([](Play& p) { return !p.texts.empty(); }));
    EXPECT_EQ(running.texts.front(), R"({"pass":"through"})");
    Json::Value drop(Json::objectValue);
    drop["drop"] = true;
    // drop ends the stream from the device's side, which is reported as CLOSED.
    control(2, drop);
    EXPECT_TRUE(running.waitMessage(VLNET_PLAYBACK_CLOSED)) << "a stream that drops reports 300";

    // The device closes a playback: 300, once.
    Play closing;
    r = request(closing, 0, from, to);
    int f = VLNetStartRecordPlayV2(h, &r);
    ASSERT_TRUE(closing.waitFrames(2));
    Json::Value close(Json::objectValue);
    close["close"] = true;
    control(2, close);
    ASSERT_TRUE(closing.waitMessage(VLNET_PLAYBACK_CLOSED));
    // 300 ms lets a second CLOSED arrive, if one would, before the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> guard(closing.lock);
        EXPECT_EQ(std::count(closing.messages.begin(), closing.messages.end(), VLNET_PLAYBACK_CLOSED), 1);
    }
    // Each handle, including those of refused and failed opens, still needs its stop, and each
    // stop returns 1.
    for (int* s : { &a, &b, &c, &d, &e, &f })
        EXPECT_EQ(VLNetStopRecordPlay(s), 1);
    VLNetConnectionStop(&h);
}

} // namespace record_play_lab_test
