// The two-way talk end to end: vl_start_talk_to_channel_v1 against devsim
// through the VLNet and VLPlay stand-ins: the player's captured audio
// reaches the device in order, the device's audio reaches the player, the
// caller's own blocks arrive intact, the device's texts and its end of the
// talk reach the caller, refusals give null, and a stop leaves nothing
// running while the device keeps sending.
#include "frame.h"
#include "player_lab.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talk_lab_test
{

using lab_session::Session;

namespace
{

// What a talk's caller saw.
struct Talker {
    // Guards statuses; every predicate helper below takes it too, and changed is notified after
    // each status is appended.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> statuses;
    std::atomic<int> blocks { 0 }; // device audio the data callback saw
    // Set by a test only after vl_stop_talk has returned, so any callback that still runs
    // afterwards is counted in after_stop.
    std::atomic<bool> stopped { false };
    std::atomic<int> after_stop { 0 };

    // Reads stopped before taking the lock so that a late call is counted even if it then waits on
    // the lock. It notifies after releasing the lock, so a woken waiter can take it at once.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* t = static_cast<Talker*>(user);
        if (t->stopped.load())
            ++t->after_stop;
        {
            std::lock_guard<std::mutex> hold(t->lock);
            t->statuses.emplace_back(json);
        }
        t->changed.notify_all();
    }
    // Answers 1 for every block, so each block of device audio goes on to the player. The
    // full-duplex test relies on this when it checks the player's audio count.
    static int VL_CALL on_data(const char*, int, void* user)
    {
        auto* t = static_cast<Talker*>(user);
        if (t->stopped.load())
            ++t->after_stop;
        ++t->blocks;
        return 1;
    }
    int count(const std::string& json)
    {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const auto& s : statuses)
            n += s == json;
        return n;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> hold(lock);
        return statuses.size();
    }
    int levels()
    {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const auto& s : statuses)
            n += s.rfind("{\"record db\": ", 0) == 0;
        return n;
    }
    // count, size and levels each lock the same non-recursive mutex. The lambda therefore unlocks
    // around pred, because the predicate would deadlock if it ran while this wait holds the lock.
    // Returns false if pred is still unmet after 30 seconds.
    template <class Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] {
            hold.unlock();
            const bool done = pred(*this);
            hold.lock();
            return done;
        });
    }
};

// Polls every 20 ms for up to 30 seconds. It is used for state that can only be read by asking
// devsim, since nothing notifies when that state changes.
template <class Pred> bool eventually(Pred pred)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class TalkLab : public lab_session::PlayerLab
{
protected:
    static void SetUpTestSuite()
    {
        // Eight generated devices with a fixed seed, none of them inactive or onvif, so that
        // first("nvr") finds a device that answers.
        startPlayerLab(
            { "--generate", "8", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    void SetUp() override
    {
        n = first("nvr");
        // ASSERT_NO_FATAL_FAILURE ends SetUp, and so the test, if open_session itself asserted.
        ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n));
    }
    void TearDown() override
    {
        // The device is destroyed before the base TearDown runs.
        vl_destroy_device(dev);
        PlayerLab::TearDown();
    }
    base_instance* start(Talker& talker, const char* json)
    {
        // Both callbacks get the same Talker as user. A refused talk makes the call return null.
        vl_talk_param p {};
        p.dev = dev;
        p.json = json;
        p.status_callback = &Talker::on_status;
        p.data_callback = &Talker::on_data;
        p.user = &talker;
        return vl_start_talk_to_channel_v1(&p);
    }
    // The device's talks (one per channel), as its control answers.
    static Json::Value talks(int device, Json::Value fields = Json::Value(Json::objectValue))
    {
        // The extra fields ride on the talk command, so the same call both lists the talks and
        // makes the device send a text, a state or a close.
        fields["cmd"] = "talk";
        fields["device"] = device;
        return sim->must(fields)["talks"];
    }
    static Json::Value talk_on(int device, int channel)
    {
        const Json::Value list = talks(device);
        for (const auto& t : list)
            if (t["channel"].asInt() == channel)
                return t;
        // A null value means that channel has no talk, which is how the refusal test sees the
        // channel free again.
        return Json::Value();
    }

    int n = 0;
    device* dev = nullptr;
    Session session;
};

} // namespace

TEST_F(TalkLab, AFullDuplexTalkCarriesAudioBothWaysUntilTheDeviceEndsIt)
{
    Talker talker;
    // Drains earlier TALK_OPEN records so that the take after the start sees only this talk's
    // open.
    takeReceived(n, "TALK_OPEN");
    const char* json
        = R"({"talk mode": "full duplex", "channel": 2, "enable db": true, "audio format": "opus"})";
    base_instance* t = start(talker, json);
    ASSERT_NE(t, nullptr);

    // The device noted the record's flags, channel and request text.
    const auto opens = takeReceived(n, "TALK_OPEN");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["channel"].asInt(), 2);
    // Full duplex gives the flags 1,1,0,0, the same as the mode table in the unit tests.
    EXPECT_EQ(vljson::write_compact(opens[0]["flags"]), "[1,1,0,0]");
    EXPECT_EQ(opens[0]["request"].asString(), json);

    // The player's capture reaches the device in order, the device's audio
    // reaches the player, and levels come.
    ASSERT_TRUE(eventually([&] { return talk_on(n, 2)["received"]["frames"].asUInt64() >= 25; }));
    const Json::Value got = talk_on(n, 2)["received"];
    EXPECT_EQ(got["in_order"], got["frames"]) << vljson::write_compact(got);
    EXPECT_EQ(got["out_of_order"].asUInt64(), 0u);
    EXPECT_EQ(got["bad"].asUInt64(), 0u);
    const int play = vl_get_play_handle(t);
    ASSERT_TRUE(eventually([&] {
        VLPLAY_TEST_PLAYER player {};
        return VLPlayTestGetPlayer(play, &player) == 0 && player.audio >= 10;
    }));
    // The data callback sees each block before the player does, so it has seen at least the
    // player's 10.
    EXPECT_GE(talker.blocks.load(), 10);
    // Levels come because the request has enable db set.
    ASSERT_TRUE(talker.wait([](Talker& k) { return k.levels() >= 2; }));

    // The caller's own blocks arrive intact and in order.
    uint32_t crc = 0;
    uint64_t bytes = 0;
    // Blocks of 100, 137, 174, 211 and 248 bytes, 870 in all. Byte k of block i is (7k+i)&0xFF.
    // The CRC is chained across the blocks, so it matches only if every byte arrives in order.
    for (int i = 0; i < 5; ++i) {
        std::string block(size_t(100 + 37 * i), '\0');
        for (size_t k = 0; k < block.size(); ++k)
            block[k] = char((k * 7 + size_t(i)) & 0xFF);
        vl_talk_data_param p { t, block.data(), int(block.size()) };
        ASSERT_EQ(vl_talk_send_record_data(&p), vl_success);
        crc = vlmedia::crc32(crc, block.data(), block.size());
        bytes += block.size();
    }
    ASSERT_TRUE(eventually([&] { return talk_on(n, 2)["received"]["raw_blocks"].asUInt64() == 5; }));
    const Json::Value raw = talk_on(n, 2)["received"];
    EXPECT_EQ(raw["raw_bytes"].asUInt64(), bytes);
    EXPECT_EQ(raw["raw_crc"].asUInt(), crc);

    // The device's text comes unchanged, another status nothing, its end
    // of the talk once.
    Json::Value text(Json::objectValue);
    // The text goes together with state 351. Only the text may reach the caller.
    text["text"] = R"({"talk": "from device"})";
    text["state"] = 351;
    talks(n, text);
    ASSERT_TRUE(talker.wait([](Talker& k) { return k.count(R"({"talk": "from device"})") == 1; }));
    Json::Value close(Json::objectValue);
    close["close"] = true;
    talks(n, close);
    ASSERT_TRUE(talker.wait([](Talker& k) { return k.count(R"({"status":"talk close"})") == 1; }));
    // Waits a further 200 ms and counts again, so that a second close would be caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(talker.count(R"({"status":"talk close"})"), 1);
    {
        std::lock_guard<std::mutex> hold(talker.lock);
        // Every status must be a level report, the device's text or the single close.
        for (const auto& s : talker.statuses)
            EXPECT_TRUE(s.rfind("{\"record db\": ", 0) == 0 || s == R"({"talk": "from device"})"
                || s == R"({"status":"talk close"})")
                << s;
    }
    // Stopping after the device has ended the talk still succeeds.
    EXPECT_EQ(vl_stop_talk(t), vl_success);
}

TEST_F(TalkLab, ARefusedTalkGivesNull)
{
    Talker talker;
    // The first start is refused, and so it leaves channel 1 free for the start that follows.
    EXPECT_EQ(start(talker, R"({"channel": 999})"), nullptr) << "no such channel";
    base_instance* t = start(talker, R"({"channel": 1})");
    ASSERT_NE(t, nullptr);
    Talker second;
    EXPECT_EQ(start(second, R"({"channel": 1})"), nullptr) << "the channel talks already";
    EXPECT_EQ(vl_stop_talk(t), vl_success);
    // The channel is free again once the device has seen the talk go.
    ASSERT_TRUE(eventually([&] { return talk_on(n, 1).isNull(); }));
    t = start(second, R"({"channel": 1})");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(vl_stop_talk(t), vl_success);
}

TEST_F(TalkLab, NothingReachesTheCallerAfterAStopWhileTheDeviceKeepsSending)
{
    // Three rounds, each a fresh talk, so that a late callback has more chances to show up.
    for (int round = 0; round < 3; ++round) {
        Talker talker;
        base_instance* t = start(talker, R"({"talk mode": "full duplex", "channel": 0, "enable db": true})");
        ASSERT_NE(t, nullptr);
        std::atomic<bool> run { true };
        // Sends device texts on channel 0 without a pause until run is cleared, so callbacks are
        // in flight when the stop comes.
        std::thread pusher([&] {
            Json::Value text(Json::objectValue);
            text["text"] = R"({"from":"device"})";
            text["channel"] = 0;
            while (run.load())
                talks(n, text);
        });
        // More than 20 statuses shows the talk is busy before the stop.
        ASSERT_TRUE(talker.wait([](Talker& k) { return k.size() > 20; }));
        EXPECT_EQ(vl_stop_talk(t), vl_success);
        talker.stopped = true;
        // The pusher goes on sending for 200 ms after the stop. Any callback in that time
        // increments after_stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run = false;
        pusher.join();
        EXPECT_EQ(talker.after_stop.load(), 0) << "round " << round;
    }
}

} // namespace talk_lab_test
