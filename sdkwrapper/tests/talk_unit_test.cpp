// The two-way talk on the fake network SDK and the VLPlay stand-in: the
// request tables as the dual-talk record and the player's talk record
// carry them, the player's start results, which statuses, texts and levels
// reach the caller, the data callback's say over the device's audio, the
// caller's own audio, and the stop.
#include "connection_fixture.h"
#include "core/device.h"
#include "frame.h"
#include "instances/talk.h"
#include "player_calls.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace connection_test;

// blocks and answer are read and written in on_data under lock. answer is the value on_data
// returns to the talk.
struct Listener {
    std::mutex lock;
    std::vector<std::string> statuses;
    int blocks = 0;
    int answer = 1;

    // Returns a copy taken under the lock, so callers can iterate while callbacks keep appending.
    // levels uses it rather than locking again.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return statuses;
    }
    int levels()
    {
        int n = 0;
        for (const auto& s : seen())
            n += s.rfind("{\"record db\": ", 0) == 0;
        return n;
    }
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* l = static_cast<Listener*>(user);
        std::lock_guard<std::mutex> hold(l->lock);
        l->statuses.emplace_back(json);
    }
    static int VL_CALL on_data(const char*, int, void* user)
    {
        auto* l = static_cast<Listener*>(user);
        std::lock_guard<std::mutex> hold(l->lock);
        ++l->blocks;
        return l->answer;
    }
};

// The player's calls of one name since the last take, the name left out.
std::vector<std::string> player_calls(const std::string& name)
{
    std::vector<std::string> out;
    for (const std::string& line : vlplay_calls::take_of(name))
        out.push_back(line.substr(name.size() + 1));
    return out;
}

class TalkTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        // Each test logs in on the fake SDK as nvr-1. The default record is full duplex on channel
        // 2, with no data callback unless a test sets one.
        dev = std::make_unique<device>(fake::kCalls);
        ASSERT_EQ(dev->login(param(R"({"ip or id": "nvr-1", "port": 9000})")), vl_success);
        record.dev = dev.get();
        record.json = R"({"talk mode": "full duplex", "channel": 2})";
        record.status_callback = &Listener::on_status;
        record.user = &listener;
    }
    void TearDown() override
    {
        dev.reset();
        PlayerTest::TearDown();
    }
    talk* start() { return static_cast<talk*>(vl_start_talk_to_device_v1(&record)); }
    // On failure, EXPECT records the error and the zeroed struct is still returned.
    static VLPLAY_TEST_TALK talk_of(int play)
    {
        VLPLAY_TEST_TALK t {};
        EXPECT_EQ(VLPlayTestGetTalk(play, &t), 0);
        return t;
    }

    std::unique_ptr<device> dev;
    vl_talk_param record {};
    Listener listener;
};

} // namespace

TEST(TalkRequests, ModesEchoOptionsFormatsAndRatesAsTheTablesGiveThem)
{
    // The columns a to d are the record's mode flags, then the z, y and x words, the format code
    // and the sample rate.
    const struct {
        const char* json;
        int a, b, c, d, z, y, x, format, rate;
    } cases[] = {
        { R"({"talk mode": "half duplex"})", 1, 0, 0, 0, 2, 0, 1, 1, 8000 },
        { R"({"talk mode": "walkie talkie"})", 1, 0, 0, 0, 2, 0, 1, 1, 8000 },
        { R"({})", 1, 0, 0, 0, 2, 0, 1, 1, 8000 },
        { R"({"talk mode": "full duplex"})", 1, 1, 0, 0, 1, 0, 1, 1, 8000 },
        { R"({"talk mode": "old mode"})", 0, 0, 0, 0, 1, 0, 1, 1, 8000 },
        { R"({"talk mode": "analogue audio"})", 0, 0, 1, 0, 1, 0, 1, 1, 8000 },
        { R"({"talk mode": "speaker audio"})", 0, 0, 0, 1, 1, 0, 1, 1, 8000 },
        { R"({"talk mode": "full duplex", "enable vl aec": true, "enable aec": true})", 1, 1, 0, 0, 1, 2, 0,
            1, 8000 },
        { R"({"talk mode": "full duplex", "enable aec": true})", 1, 1, 0, 0, 1, 1, 0, 1, 8000 },
        { R"({"talk mode": "old mode", "enable vl aec": true})", 0, 0, 0, 0, 1, 2, 0, 1, 8000 },
        { R"({"enable aec": true})", 1, 0, 0, 0, 2, 1, 1, 1, 8000 },
        { R"({"enable vl aec": true})", 1, 0, 0, 0, 2, 1, 1, 1, 8000 },
        { R"({"sample rate": 0, "audio format": "g726 asf"})", 1, 0, 0, 0, 2, 0, 1, 38, 8000 },
        { R"({"sample rate": 16000, "audio format": "g726 asf 32"})", 1, 0, 0, 0, 2, 0, 1, 38, 16000 },
        { R"({"audio format": "g726 asf 40"})", 1, 0, 0, 0, 2, 0, 1, 39, 8000 },
        { R"({"audio format": "g726 asf 24"})", 1, 0, 0, 0, 2, 0, 1, 37, 8000 },
        { R"({"audio format": "g726 asf 16"})", 1, 0, 0, 0, 2, 0, 1, 36, 8000 },
        { R"({"audio format": "aac lc"})", 1, 0, 0, 0, 2, 0, 1, 10, 8000 },
        { R"({"audio format": "opus"})", 1, 0, 0, 0, 2, 0, 1, 40, 8000 },
        { R"({"audio format": "G726 ASF"})", 1, 0, 0, 0, 2, 0, 1, 1, 8000 },
    };
    // Worked rows: half duplex, walkie talkie and an empty request all give flags 1,0,0,0 with z
    // 2, while full duplex gives 1,1,0,0 with z 1. With full duplex, both echo options give y 2
    // and x 0, and enable aec alone gives y 1 and x 0. A sample rate of 0 becomes 8000. Upper-case
    // "G726 ASF" falls back to format 1, so format names are matched by case.
    for (const auto& c : cases) {
        talk_request r;
        ASSERT_EQ(read_talk_request(c.json, r), vl_success) << c.json;
        EXPECT_EQ(std::vector<int>({ r.mode_a, r.mode_b, r.mode_c, r.mode_d, r.word_z, r.word_y, r.word_x }),
            std::vector<int>({ c.a, c.b, c.c, c.d, c.z, c.y, c.x }))
            << c.json;
        EXPECT_EQ(r.format, c.format) << c.json;
        EXPECT_EQ(r.sample_rate, c.rate) << c.json;
    }
    // Empty or truncated text, a negative channel and values of the wrong type are all parse
    // errors, not fallbacks.
    for (const char* bad : { "", "{", R"({"channel": -1})", R"({"talk mode": ["full duplex"]})",
             R"({"sample rate": "fast"})", R"({"enable db": {"on": 1}})" }) {
        talk_request r;
        EXPECT_EQ(read_talk_request(bad, r), vl_parse_json_error) << bad;
    }
    talk_request r;
    EXPECT_EQ(read_talk_request(nullptr, r), vl_parse_json_error);
}

TEST_F(TalkTest, TheRecordsCarryTheTablesAsThePlayerAndTheNetworkSdkReceiveThem)
{
    // What the dual-talk record and the player's record (as the call
    // recorder decodes it: handle rate bits format x 0 disable z y) carry
    // for each request; the network side's request text is the caller's.
    struct seen {
        int a, b, c, d;
        uint32_t channel;
        std::string text;
        std::string player; // the record's words after the handle
    };
    // Reads the network start that was just recorded. It checks the start went out on the login
    // handle with the talk instance as context, then takes the player's start call and stops
    // again. A failed start returns an empty seen.
    auto start_with = [&](const char* json) {
        record.json = json;
        talk* t = start();
        EXPECT_NE(t, nullptr) << json;
        seen s {};
        if (!t)
            return s;
        const auto& r = sdk.talk_starts.back();
        s = { r.request.mode_a, r.request.mode_b, r.request.mode_c, r.request.mode_d, r.request.channel,
            r.text, "" };
        EXPECT_EQ(r.handle, dev->login_handle());
        EXPECT_EQ(r.request.context, t);
        const auto calls = player_calls("VLPlayStartDualTalk_V1");
        EXPECT_EQ(calls.size(), 1u);
        if (!calls.empty())
            s.player = calls[0].substr(calls[0].find(' ') + 1);
        EXPECT_EQ(vl_stop_talk(t), vl_success);
        return s;
    };
    const seen half = start_with(R"({"talk mode": "half duplex", "channel": 2})");
    EXPECT_EQ(std::vector<int>({ half.a, half.b, half.c, half.d }), std::vector<int>({ 1, 0, 0, 0 }));
    EXPECT_EQ(half.channel, 2u);
    // Read by the recorder's order: rate 8000, 16 bits, format 1, x 1, 0, disable 0, z 2, y 0.
    EXPECT_EQ(half.player, "8000 16 1 1 0 0 2 0");
    // An unknown mode and a missing mode both give half duplex's flags and player record. The
    // network side receives the caller's text unchanged.
    for (const char* same : { R"({"talk mode": "shout", "channel": 2})", R"({"channel": 2})" }) {
        const seen s = start_with(same);
        EXPECT_EQ(
            std::vector<int>({ s.a, s.b, s.c, s.d }), std::vector<int>({ half.a, half.b, half.c, half.d }));
        EXPECT_EQ(s.player, half.player) << same;
        EXPECT_EQ(s.text, same);
    }
    const seen full = start_with(
        R"({"talk mode": "full duplex", "enable aec": true, "enable vl aec": true, "disable record": true})");
    EXPECT_EQ(std::vector<int>({ full.a, full.b, full.c, full.d }), std::vector<int>({ 1, 1, 0, 0 }));
    // Full duplex with disable record: x 0, disable 1, z 1 and y 2.
    EXPECT_EQ(full.player, "8000 16 1 0 0 1 1 2") << "Y 2: the VL echo cancellation goes first";
    EXPECT_EQ(start_with(R"({"sample rate": 0, "audio format": "g726 asf"})").player, "8000 16 38 1 0 0 2 0");
    EXPECT_EQ(start_with(R"({"sample rate": 16000, "audio format": "g726 asf 32"})").player,
        "16000 16 38 1 0 0 2 0");
    const seen speaker = start_with(R"({"talk mode": "speaker audio", "enable aec": true})");
    EXPECT_EQ(
        std::vector<int>({ speaker.a, speaker.b, speaker.c, speaker.d }), std::vector<int>({ 0, 0, 0, 1 }));
    // Speaker audio with enable aec alone gives flags 0,0,0,1 and a record with x 0, z 1 and y 1.
    EXPECT_EQ(speaker.player, "8000 16 1 0 0 0 1 1");
    EXPECT_TRUE(logged("[nvr-1] call <talk start> result:success"));
    EXPECT_TRUE(logged("[nvr-1] call <talk stop> result:success"));
}

TEST_F(TalkTest, ThePlayersStartResultsAndRefusals)
{
    // -4 from the player: the talk's own start answers -20, the export null.
    VLPlayTestSetTalkStartResult(VLPLAY_TALK_START_FAILED);
    EXPECT_EQ(start(), nullptr);
    EXPECT_TRUE(logged("[nvr-1] call <talk start> result:fail"));
    {
        // A talk built directly gives the start's own error codes, which the export turns into
        // null. The same instance is started again after each failure.
        talk t(dev.get());
        EXPECT_EQ(
            t.start(record.json, &Listener::on_status, &listener, nullptr, nullptr), vl_talk_start_error);
        // Any other player failure, -9 here, gives vl_fail rather than the talk start error.
        VLPlayTestSetTalkStartResult(-9);
        EXPECT_EQ(t.start(record.json, &Listener::on_status, &listener, nullptr, nullptr), vl_fail);
        VLPlayTestSetTalkStartResult(0);
        // A record the player refuses (a sample rate it does not take).
        EXPECT_EQ(
            t.start(R"({"sample rate": -5})", &Listener::on_status, &listener, nullptr, nullptr), vl_fail);
        EXPECT_EQ(t.start("{", &Listener::on_status, &listener, nullptr, nullptr), vl_parse_json_error);
        EXPECT_TRUE(logged("[nvr-1] call <talk start> error:vl_parse_json_error"));
        // After every failed start no dual-talk handle is left.
        EXPECT_EQ(t.dualtalk_handle(), 0);
    }
    // Every network side started was stopped with its instance.
    EXPECT_EQ(sdk.talk_stops.size(), sdk.talk_starts.size());

    player_calls("");
    // With the network side refusing, the player is never started.
    sdk.refuse_talk = true;
    EXPECT_EQ(start(), nullptr);
    EXPECT_TRUE(player_calls("VLPlayStartDualTalk_V1").empty()) << "the player starts after the network side";
    sdk.refuse_talk = false;
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 1);
    EXPECT_EQ(start(), nullptr);
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 0);
    // A null device, a null device in the record and a null record each give null.
    EXPECT_EQ(vl_start_talk_to_device(nullptr, "{}", &Listener::on_status, &listener), nullptr);
    record.dev = nullptr;
    EXPECT_EQ(vl_start_talk_to_channel_v1(&record), nullptr);
    EXPECT_EQ(vl_start_talk_to_channel_v1(nullptr), nullptr);
}

TEST_F(TalkTest, OnlyTheCloseStatusAndTheDevicesTextsReachTheCaller)
{
    base_instance* t = vl_start_talk_to_channel(dev.get(), record.json, &Listener::on_status, &listener);
    ASSERT_NE(t, nullptr);
    // Of these five status codes and one text, the caller gets only one close status and the text,
    // in that order, and both are logged.
    for (int32_t code : { 0, 349, 351, 204, 350 })
        sdk.talk_status(code);
    sdk.talk_text(R"({"talk": "busy"})");
    EXPECT_EQ(
        listener.seen(), (std::vector<std::string> { R"({"status":"talk close"})", R"({"talk": "busy"})" }));
    EXPECT_TRUE(logged(R"([nvr-1] <talk_callback>, param:{"status":"talk close"})"));
    EXPECT_TRUE(logged(R"([nvr-1] <talk_callback>, param:{"talk": "busy"})"));
    EXPECT_EQ(vl_stop_talk(t), vl_success);
}

TEST_F(TalkTest, LevelsComeOnlyWithEnableDb)
{
    talk* quiet = start();
    ASSERT_NE(quiet, nullptr);
    const int play = quiet->play_handle();
    // The player does make level reports, but without enable db none of them reach the listener.
    ASSERT_TRUE(wait_for([&] { return talk_of(play).levels >= 3; })) << "the player made level reports";
    EXPECT_EQ(listener.levels(), 0);
    EXPECT_EQ(vl_stop_talk(quiet), vl_success);

    record.json = R"({"talk mode": "full duplex", "enable db": true})";
    talk* loud = start();
    ASSERT_NE(loud, nullptr);
    ASSERT_TRUE(wait_for([&] { return listener.levels() >= 2; }));
    // With enable db the first status is a level report. The record level lies between -90 and 0,
    // and the play level is -90 while nothing has played.
    const std::string level = listener.seen().front();
    int record_db = 1, play_db = 1;
    ASSERT_EQ(std::sscanf(level.c_str(), "{\"record db\": %d, \"play db\": %d}", &record_db, &play_db), 2)
        << level;
    EXPECT_LE(record_db, 0);
    EXPECT_GE(record_db, -90);
    EXPECT_EQ(play_db, -90) << "nothing played yet";
    EXPECT_EQ(vl_stop_talk(loud), vl_success);
}

TEST_F(TalkTest, ADataCallbackAnsweringZeroSilencesTheDeviceAndTheTalkGoesOn)
{
    record.data_callback = &Listener::on_data;
    talk* t = start();
    ASSERT_NE(t, nullptr);
    vlmedia::frame_header h;
    h.kind = vlmedia::frame_kind::audio;
    // An encoded audio frame header with a 320-byte payload, sent three times as device audio.
    h.payload_length = 320;
    const auto frame = vlmedia::encode_frame(h);
    const char* bytes = reinterpret_cast<const char*>(frame.data());
    listener.answer = 0;
    sdk.talk_audio(bytes, int(frame.size()));
    sdk.talk_audio(bytes, int(frame.size()));
    VLPLAY_TEST_PLAYER player {};
    ASSERT_EQ(VLPlayTestGetPlayer(t->play_handle(), &player), 0);
    // With the callback answering 0, neither frame reaches the player, yet the talk stays active
    // and the device keeps it.
    EXPECT_EQ(player.accepted, 0u) << "silenced";
    EXPECT_TRUE(t->active());
    EXPECT_TRUE(dev->holds_instance(t));
    listener.answer = 1;
    sdk.talk_audio(bytes, int(frame.size()));
    ASSERT_TRUE(wait_for([&] {
        VLPlayTestGetPlayer(t->play_handle(), &player);
        return player.audio == 1;
    })) << "played";
    // The callback saw all three blocks, the two it silenced and the one it let through.
    EXPECT_EQ(listener.blocks, 3);
    EXPECT_EQ(vl_stop_talk(t), vl_success);
}

TEST_F(TalkTest, TheCallersOwnAudioGoesOutAsGivenAndBadBlocksSendNothing)
{
    talk* t = start();
    ASSERT_NE(t, nullptr);
    const char block[] = "caller audio \x01\x02\x03";
    vl_talk_data_param p { t, block, int(sizeof block) };
    // A null param or a null instance gives vl_invalid_instance. A null block or a length of zero
    // or less gives vl_fail, as does a talk that has no dual-talk handle.
    EXPECT_EQ(vl_talk_send_record_data(nullptr), vl_invalid_instance);
    vl_talk_data_param none { nullptr, block, 4 };
    EXPECT_EQ(vl_talk_send_record_data(&none), vl_invalid_instance);
    player_calls("");
    for (const vl_talk_data_param& bad :
        { vl_talk_data_param { t, nullptr, 4 }, vl_talk_data_param { t, block, 0 },
            vl_talk_data_param { t, block, -1 }, vl_talk_data_param { t, block, INT32_MIN } })
        EXPECT_EQ(vl_talk_send_record_data(const_cast<vl_talk_data_param*>(&bad)), vl_fail);
    {
        talk idle(dev.get()); // no dual-talk handle
        EXPECT_EQ(idle.talk_send_record_data(block, 4), vl_fail);
    }
    // None of the refused blocks reached the player, nor did the player count any as refused.
    EXPECT_TRUE(player_calls("VLPlaySendDualTalkData").empty()) << "nothing reached the player";
    EXPECT_EQ(talk_of(t->play_handle()).fed_refused, 0u);

    EXPECT_EQ(vl_talk_send_record_data(&p), vl_success);
    // The player hands it back (length, block) and the talk sends (block,
    // length) on the dual-talk handle; captured frames go the same way.
    const int handle = t->dualtalk_handle();
    const std::string expected(block, sizeof block);
    // Waits until the dual-talk handle has carried the caller's exact block and at least three
    // well-formed audio frames from capture.
    ASSERT_TRUE(wait_for([&] {
        int frames = 0;
        bool mine = false;
        for (const auto& [h, bytes] : sdk.sent_talk()) {
            mine = mine || (h == handle && bytes == expected);
            vlmedia::frame_header f;
            frames += h == handle
                && vlmedia::check_frame(bytes.data(), bytes.size(), &f) == vlmedia::frame_check::ok
                && f.kind == vlmedia::frame_kind::audio;
        }
        return mine && frames >= 3;
    }));
    EXPECT_EQ(vl_stop_talk(t), vl_success);
}

TEST_F(TalkTest, AStopEndsBothSidesAndNothingReachesTheCallerAfterIt)
{
    record.json = R"({"enable db": true})";
    talk t(dev.get());
    // A talk on the stack with the data callback set, so the later check of blocks also covers
    // device audio.
    ASSERT_EQ(t.start(record.json, &Listener::on_status, &listener, &Listener::on_data, nullptr), vl_success);
    const int play = t.play_handle();
    const int handle = t.dualtalk_handle();
    ASSERT_TRUE(wait_for([&] { return listener.levels() >= 1; }));
    EXPECT_EQ(t.stop(), vl_success);
    // The stop ends the network side on exactly the handle the start got.
    EXPECT_EQ(sdk.talk_stops, std::vector<int> { handle });
    VLPLAY_TEST_PLAYER player {};
    EXPECT_EQ(VLPlayTestGetPlayer(play, &player), -1) << "the player is gone";
    // The player instance is gone, and the talk's play handle is back to 0.
    EXPECT_EQ(t.play_handle(), 0);
    const size_t seen = listener.seen().size();
    const size_t sent = sdk.sent_talk().size();
    // A status, a text and audio from the network side after the stop reach neither callback.
    sdk.talk_status(350);
    sdk.talk_text("late");
    sdk.talk_audio("x", 1);
    EXPECT_EQ(listener.seen().size(), seen);
    EXPECT_EQ(listener.blocks, 0);
    // Waits 100 ms so that capture still running would have sent something by the time of the
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sdk.sent_talk().size(), sent) << "no capture after the stop";
    // A second stop succeeds without stopping the network side again.
    EXPECT_EQ(t.stop(), vl_success);
    EXPECT_EQ(sdk.talk_stops.size(), 1u) << "a second stop does nothing";
}

TEST_F(TalkTest, ABlockThePlayerDoesNotTakeIsAFailure)
{
    talk* t = start();
    ASSERT_NE(t, nullptr);
    const char block[] = "caller";
    int refused = 0;
    {
        // The network side holds the player's talk thread inside its
        // handler: the player's queue of the caller's blocks fills.
        std::lock_guard<std::mutex> held(sdk.talk_lock);
        vl_talk_data_param p { t, block, int(sizeof block) };
        for (int i = 0; i < 40; ++i)
            refused += vl_talk_send_record_data(&p) == vl_fail;
    }
    // Of 40 sends, 32 can wait in the queue and one in the handler, so at least 40-33=7 must fail.
    EXPECT_GE(refused, 40 - 33) << "at most 32 wait, and one in the handler";
    EXPECT_EQ(vl_stop_talk(t), vl_success);
}
