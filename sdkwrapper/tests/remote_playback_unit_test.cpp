// Remote playback with the fake network SDK (its record-play calls) and
// the VLPlay stand-in's test control: what the start request becomes in the
// record-play request, the handlers and their code tables, flow control
// through the frame handler, the restarts of seek and stream switch, and
// stops racing the player's message 33.
#include "connection_fixture.h"
#include "core/device.h"
#include "instances/play_modes.h"
#include "instances/remote_playback.h"
#include "player_calls.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace remote_playback_unit_test
{

namespace
{

using namespace connection_test;
using vlplay_calls::gone;

// Collects what a started instance reports through the two callbacks that SetUp and the frame test
// put in the record. The lock guards both fields because player messages reach the callbacks while
// the test thread reads them, which is why wait_statuses polls. frame_answer is what on_frame
// hands back, so a test can pick the callback's flow-control answer.
struct Watcher {
    std::mutex lock;
    std::vector<std::string> statuses;
    int frames = 0;
    int frame_answer = 1;

    // Returns a copy taken under the lock, so the caller can inspect it while callbacks keep
    // appending.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return statuses;
    }
    // user is the Watcher that SetUp stores in record.user, and each status JSON is kept in
    // arrival order.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* w = static_cast<Watcher*>(user);
        std::lock_guard<std::mutex> hold(w->lock);
        w->statuses.emplace_back(json);
    }
    // Counts every frame and answers with frame_answer; the frame test maps each answer to what
    // the SDK's frame handler returns.
    static int VL_CALL on_frame(const void*, int, void* user)
    {
        auto* w = static_cast<Watcher*>(user);
        std::lock_guard<std::mutex> hold(w->lock);
        ++w->frames;
        return w->frame_answer;
    }
};

// Only the pointer and size reach sdk.play_frame; the tests check the handler's answer and the
// player's accepted count, never these bytes.
const char kFrame[] = "VLMF-not-checked-here";

// Formats a VLNET_TIME so record-play times compare as text; year 2024, month 5, day 1, hour 12
// and zeros give "2024-05-01 12:00:00". The 19 characters and the terminator fit in 32 bytes.
std::string time_text(const VLNET_TIME& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
        t.minute, t.second);
    return text;
}

// Counts exact whole-line matches, as in the fake SDK's "stop <handle>" and "req <handle>" lines
// or the recorded player calls.
int count_of(const std::vector<std::string>& lines, const std::string& line)
{
    return int(std::count(lines.begin(), lines.end(), line));
}

class RemotePlaybackTest : public PlayerTest
{
protected:
    // Logs the device in and fills the record with kRequest, a window value that the start log
    // line echoes, and the watcher's status callback; the frame callback stays unset unless a test
    // adds it.
    void SetUp() override
    {
        PlayerTest::SetUp();
        dev = std::make_unique<device>(fake::kCalls);
        // A fatal failure here skips the test body, since every start needs the logged-in device
        // behind record.dev.
        ASSERT_EQ(dev->login(param(R"({"ip or id": "nvr-1", "port": 9000})")), vl_success);
        record.dev = dev.get();
        record.json = kRequest;
        record.window = reinterpret_cast<void*>(0x4321);
        record.status_callback = &Watcher::on_status;
        record.user = &watcher;
    }
    void TearDown() override
    {
        // The device is released before the base teardown, the reverse of SetUp's order.
        dev.reset();
        PlayerTest::TearDown();
    }

    // A non-null json replaces record.json and stays there, so later calls without an argument
    // reuse the last request given. A null return means the start failed.
    remote_playback* start(const char* json = nullptr)
    {
        if (json)
            record.json = json;
        return static_cast<remote_playback*>(vl_start_remote_playback(&record));
    }
    // Polls every 2 ms for up to 20 seconds and then returns whatever has arrived, so the caller
    // must check the size itself.
    std::vector<std::string> wait_statuses(size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (watcher.seen().size() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return watcher.seen();
    }
    // The lookup uses EXPECT rather than ASSERT, so a failed lookup still returns a
    // zero-initialised player and the test goes on.
    static VLPLAY_TEST_PLAYER player_of(int play)
    {
        VLPLAY_TEST_PLAYER player {};
        EXPECT_EQ(VLPlayTestGetPlayer(play, &player), 0);
        return player;
    }
    // Taking the recorded calls empties the record, so tests call this once to discard earlier
    // calls before the step they measure.
    static std::vector<std::string> player_calls() { return vlplay_calls::take(); }

    // Channel 2, a ten-minute range and sub stream; the later tests expect these values in log
    // lines and in play_to.
    static constexpr const char* kRequest = R"({"channel": 2, "begin time": "2024-05-01 12:00:00",
        "end time": "2024-05-01 12:10:00", "record type": 7, "stream type": "sub stream"})";
    std::unique_ptr<device> dev;
    vl_remote_playback_param record {};
    Watcher watcher;
};

} // namespace

// The columns are the capability and strategy pairs given in the row comment, with the current
// speed 9. For example, mode 18 at capability 2 gives 1 with strategy 2 and 4 with strategy 3,
// while modes 1 and 16 give 0 everywhere.
TEST(RemotePlaybackTables, NetSpeedsFollowCapabilityAndStrategy)
{
    const struct {
        int mode;
        int speeds[4]; // cap 1 strategy 2, cap 1 other, cap 2 strategy 2, cap 2 other
    } rows[] = {
        { 17, { 0, 1, 0, 2 } },
        { 18, { 1, 1, 1, 4 } },
        { 19, { 1, 1, 2, 5 } },
        { 50, { 0, 0, 20, 20 } },
        { 51, { 0, 0, 20, 20 } },
        { 52, { 0, 0, 20, 21 } },
        { 53, { 0, 0, 21, 22 } },
        { 54, { 0, 0, 22, 23 } },
        { 1, { 0, 0, 0, 0 } },
        { 16, { 0, 0, 0, 0 } },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(playback_net_speed(row.mode, 1, 2, 9), row.speeds[0]) << row.mode;
        EXPECT_EQ(playback_net_speed(row.mode, 1, 0, 9), row.speeds[1]) << row.mode;
        EXPECT_EQ(playback_net_speed(row.mode, 2, 2, 9), row.speeds[2]) << row.mode;
        EXPECT_EQ(playback_net_speed(row.mode, 2, 3, 9), row.speeds[3]) << row.mode;
        // For every listed mode, capability 0 gives 0 whatever the strategy.
        EXPECT_EQ(playback_net_speed(row.mode, 0, 0, 9), 0) << "capability 0: the player alone";
    }
    for (int cap : { 0, 1, 2, 7 }) {
        // Modes 3 and 48 return the current speed passed in (9, then 4) at every capability tried,
        // including 0.
        EXPECT_EQ(playback_net_speed(3, cap, 0, 9), 9) << "pause keeps the current speed";
        EXPECT_EQ(playback_net_speed(48, cap, 2, 4), 4) << "single frame keeps it";
    }
    // Code 302 has empty text; the messages test below shows that no status reaches the caller for
    // it, unlike 312, which falls back to "unknown error".
    EXPECT_STREQ(playback_net_message_text(302), "");
    EXPECT_STREQ(playback_net_message_text(312), "unknown error");
    EXPECT_STREQ(playback_net_message_text(309), "record I frame end");
    EXPECT_STREQ(playback_play_message_text(11), "file play end");
    EXPECT_STREQ(playback_play_message_text(99), "unknown error");
    // "sub stream" maps to 1 and "main stream" to 0, as the request and switch tests confirm.
    EXPECT_EQ(playback_stream_code("zero stream"), 0) << "playback has no zero-channel stream";
    EXPECT_EQ(playback_stream_code("fourth stream"), 6);
}

// The begin time fills both play_from and begin, and the end time fills both play_to and end. A
// null in record_type_ex becomes 0, the record-type array is passed on as compact JSON, and the
// request's context points back at the instance.
TEST_F(RemotePlaybackTest, TheRequestFillsTheRecordPlayRecord)
{
    remote_playback* p = start(R"({"channel": 2, "begin time": "2024-05-01 12:00:00",
        "end time": "2024-05-01 12:10:00", "record type": 7, "stream type": "sub stream",
        "record_type_ex": [1, null, 3, 4, 5], "dst flag": true,
        "record type arr": [1, "motion"]})");
    ASSERT_NE(p, nullptr);
    const auto first = sdk.last_play();
    const VLNET_RECORD_PLAY_REQUEST& r = first.request;
    EXPECT_EQ(first.handle, dev->login_handle());
    EXPECT_EQ(r.channel, 2u);
    EXPECT_EQ(r.record_type, 7u);
    EXPECT_EQ(time_text(r.play_from), "2024-05-01 12:00:00");
    EXPECT_EQ(time_text(r.begin), "2024-05-01 12:00:00");
    EXPECT_EQ(time_text(r.play_to), "2024-05-01 12:10:00");
    EXPECT_EQ(time_text(r.end), "2024-05-01 12:10:00");
    EXPECT_EQ(r.stream_type, 1);
    EXPECT_EQ(r.net_speed, 0);
    EXPECT_EQ(r.reposition, 0);
    EXPECT_EQ(r.type_words[0], 1u);
    EXPECT_EQ(r.type_words[1], 0u) << "a null element gives 0";
    EXPECT_EQ(r.type_words[3], 4u);
    EXPECT_EQ(r.dst_flag, 1);
    EXPECT_EQ(first.types.value_or("<null>"), R"([1,"motion"])");
    EXPECT_EQ(r.context, p);
    EXPECT_NE(first.text.find("record_type_ex"), std::string::npos);
    EXPECT_TRUE(p->active());
    EXPECT_EQ(p->stream_handle(), first.stream);
    EXPECT_TRUE(logged("call <remote_playback start> result:success, wind:0x4321"));

    // The dst flag and the record-type array, and one time given alone.
    const struct {
        const char* json;
        uint8_t dst;
        bool types;
        bool range;
    } cases[] = {
        { R"({"dst flag": false, "record type arr": {"a": 1}})", 2, false, false },
        { R"({"record type arr": "1,2", "begin time": "2024-05-01 12:00:00"})", 0, false, false },
        { R"({"end time": "2024-05-01 12:00:00", "begin time": ""})", 0, false, false },
        { R"({"record type arr": []})", 0, true, false },
    };
    // Each case replaces record.json whole, so no earlier case's times carry over.
    for (const auto& c : cases) {
        ASSERT_NE(start(c.json), nullptr) << c.json;
        const auto s = sdk.last_play();
        EXPECT_EQ(s.request.dst_flag, c.dst) << c.json;
        EXPECT_EQ(s.types.has_value(), c.types) << c.json;
        VLNET_TIME zero {};
        EXPECT_EQ(std::memcmp(&s.request.play_from, &zero, sizeof zero), 0) << c.json;
        EXPECT_EQ(std::memcmp(&s.request.begin, &zero, sizeof zero), 0) << c.json;
        EXPECT_EQ(std::memcmp(&s.request.play_to, &zero, sizeof zero), 0) << c.json;
    }

    // A time that does not convert, a value of the wrong type, no JSON.
    const size_t starts = sdk.plays().size();
    EXPECT_EQ(start(R"({"begin time": "yesterday", "end time": "2024-05-01 12:00:00"})"), nullptr);
    EXPECT_EQ(start(R"({"channel": "two"})"), nullptr);
    EXPECT_EQ(start(R"({"record_type_ex": ["x"]})"), nullptr);
    EXPECT_EQ(start("{"), nullptr);
    EXPECT_EQ(sdk.plays().size(), starts) << "none of them starts a stream";
    EXPECT_TRUE(logged("call <remote_playback start> error:vl_parse_json_error"));
}

// A sync-play start returns an active instance with no record-play call and an unstarted player.
// start_net later sends the request as the record then stands, with the begin time from the JSON.
TEST_F(RemotePlaybackTest, ASyncPlayStartMakesNoNetworkCallAndLeavesThePlayerUnstarted)
{
    remote_playback* p = start(R"({"channel": 1, "sync play": true,
        "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 13:00:00"})");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(sdk.plays().empty());
    EXPECT_TRUE(p->active());
    EXPECT_TRUE(p->is_sync_play());
    EXPECT_EQ(player_of(p->player()).playing, 0);
    EXPECT_TRUE(logged("[nvr-1 ch:1] call <remote_playback start> result:success"));

    // The group starts the stream later, with the record as it stands.
    EXPECT_EQ(p->start_net(), vl_success);
    ASSERT_EQ(sdk.plays().size(), 1u);
    EXPECT_EQ(time_text(sdk.last_play().request.play_from), "2024-05-01 12:00:00");
    EXPECT_TRUE(logged("<start_net>, need_change_net, speed:0, time:2024-05-01 12:00:00 - 2024-05-01 "
                       "13:00:00, result:success"));
    // A member that a group owns is only deactivated by its device's stop.
    const int play = p->player();
    // Any remote_playback on the same device serves as the owning group here; set_owning_group is
    // all that links them.
    remote_playback group_stand_in(dev.get());
    p->set_owning_group(&group_stand_in);
    // With an owner set, vl_stop_playback removes the instance from the device and deactivates it
    // but leaves the player alive. Only stop followed by delete destroys the player.
    EXPECT_EQ(vl_stop_playback(p), vl_success);
    EXPECT_FALSE(dev->holds_instance(p));
    EXPECT_FALSE(p->active());
    EXPECT_FALSE(gone(play)) << "the group still owns it";
    p->stop();
    delete p;
    EXPECT_TRUE(gone(play));

    // One that no group took is the caller's: its stop frees it.
    p = start(R"({"channel": 1, "sync play": true})");
    ASSERT_NE(p, nullptr);
    const int second = p->player();
    EXPECT_EQ(vl_stop_playback(p), vl_success);
    EXPECT_FALSE(dev->holds_instance(p));
    EXPECT_TRUE(gone(second));
}

// The rows pair the callback's answer with the handler's answer and with how many frames the
// player accepted: only 1 passes the frame on, only 2 makes the handler answer 0, and other values
// drop the frame while the stream continues.
TEST_F(RemotePlaybackTest, TheFrameHandlerAnswersForFlowControl)
{
    record.frame_callback = &Watcher::on_frame;
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    const struct {
        int callback;
        int handler;
        uint64_t accepted;
    } rows[] = {
        { 1, 1, 1 }, // passed on
        { 0, 1, 0 }, // dropped, the stream goes on
        { 2, 0, 0 }, // kept back: no more for now
        { 7, 1, 0 }, // any other answer drops it
    };
    for (const auto& row : rows) {
        watcher.frame_answer = row.callback;
        const uint64_t before = player_of(p->player()).accepted;
        EXPECT_EQ(sdk.play_frame(kFrame, int(sizeof kFrame)), row.handler) << row.callback;
        EXPECT_EQ(player_of(p->player()).accepted - before, row.accepted) << row.callback;
    }

    // A player that is full answers 0: its render thread never starts here,
    // so the queue reaches its high-water mark (100 frames).
    VLPlayTestFailCall("VLPlayStartPlay", 1);
    record.frame_callback = nullptr;
    remote_playback* q = start();
    VLPlayTestFailCall("VLPlayStartPlay", 0);
    ASSERT_NE(q, nullptr);
    int answer = 1;
    int sent = 0;
    // sent also counts the refusing call, so the 0 arrives on the 100th frame; the cap of 500 only
    // bounds the loop if the limit were never reached.
    while (answer == 1 && sent < 500) {
        answer = sdk.play_frame(kFrame, int(sizeof kFrame));
        ++sent;
    }
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(sent, 100);

    // The player's message 1 asks the network SDK for more data.
    remote_playback* r = start();
    ASSERT_NE(r, nullptr);
    const int stream = r->stream_handle();
    // The message is handled off the test thread, hence wait_for. vl_request_more_frame then
    // issues the second request synchronously, so the count is exactly 2.
    ASSERT_EQ(VLPlayTestInjectMessage(r->player(), 1), 0);
    EXPECT_TRUE(wait_for([&] { return count_of(sdk.plays(), "req " + std::to_string(stream)) == 1; }));
    EXPECT_EQ(vl_request_more_frame(r), vl_success);
    EXPECT_EQ(count_of(sdk.plays(), "req " + std::to_string(stream)), 2);

    // An inactive instance takes no frame.
    r->deactivate();
    EXPECT_EQ(sdk.play_frame(kFrame, int(sizeof kFrame)), 0);
}

TEST_F(RemotePlaybackTest, MessagesReachTheCallerWithTheChannelAndMessage33ClosesQuietly)
{
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    // 303 and 304 become status texts wrapped with the channel; 302 yields nothing; 312 and 309
    // use their table texts. Text from the SDK is passed through unchanged, without a channel.
    for (int code : { 303, 304, 302, 312, 309 })
        sdk.play_message(code);
    sdk.play_text("{\"device\": \"text\"}");
    EXPECT_EQ(watcher.seen(),
        (std::vector<std::string> { R"({"channel":2,"status":"start open stream"})",
            R"({"channel":2,"status":"open stream success"})", R"({"channel":2,"status":"unknown error"})",
            R"({"channel":2,"status":"record I frame end"})", "{\"device\": \"text\"}" }));
    EXPECT_TRUE(logged(R"(<remote_callback>, param:{"channel":2,"status":"start open stream"})"));

    const size_t before = watcher.seen().size();
    // Player message 11 and player text arrive asynchronously; both are wrapped with the channel,
    // the text under "status".
    ASSERT_EQ(VLPlayTestInjectMessage(p->player(), 11), 0);
    ASSERT_EQ(VLPlayTestInjectText(p->player(), 0, "player text"), 0);
    auto seen = wait_statuses(before + 2);
    ASSERT_GE(seen.size(), before + 2);
    EXPECT_EQ(seen[before], R"({"channel":2,"status":"file play end"})");
    EXPECT_EQ(seen[before + 1], R"({"channel":2,"status":"player text"})");

    // 33: the stream and the player close, nothing is sent, the instance
    // stays active; seeks and switches then have nothing to work on.
    const int stream = p->stream_handle();
    const int play = p->player();
    // After message 33, the SDK stream is stopped once and both handles read 0, but no status is
    // sent and the instance stays active. Every operation that needs a stream or player then fails
    // or returns null.
    ASSERT_EQ(VLPlayTestInjectMessage(play, 33), 0);
    EXPECT_TRUE(wait_for([&] { return gone(play); }));
    EXPECT_EQ(count_of(sdk.plays(), "stop " + std::to_string(stream)), 1);
    EXPECT_EQ(p->stream_handle(), 0);
    EXPECT_EQ(p->player(), 0);
    EXPECT_TRUE(p->active());
    EXPECT_EQ(watcher.seen().size(), before + 2);
    EXPECT_EQ(vl_seek_by_time(p, "2024-05-01 12:05:00"), vl_fail);
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "main stream"})"), vl_fail);
    EXPECT_EQ(vl_request_more_frame(p), vl_fail);
    EXPECT_EQ(vl_get_decoded_frame(p, nullptr), nullptr);
}

TEST_F(RemotePlaybackTest, EveryStopRunsAndKeepsTheCallbacks)
{
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    const int stream = p->stream_handle();
    const int play = p->player();
    // Both stops return success and log a line, but only the first stops the SDK stream and
    // destroys the player.
    EXPECT_EQ(p->stop(), vl_success);
    EXPECT_EQ(p->stop(), vl_success);
    int lines = 0;
    for (const auto& line : log_lines())
        lines += line.find("[nvr-1 ch:2] call <remote_playback stop> result:success") != std::string::npos;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(count_of(sdk.plays(), "stop " + std::to_string(stream)), 1);
    EXPECT_TRUE(gone(play));
    // Reports after the stop find the instance inactive.
    sdk.play_message(304);
    EXPECT_TRUE(watcher.seen().empty());
    // Stopping through the API after the direct stops still succeeds and removes the instance from
    // the device.
    EXPECT_EQ(vl_stop_playback(p), vl_success);
    EXPECT_FALSE(dev->holds_instance(p));
}

TEST_F(RemotePlaybackTest, ASwitchStartsAtTheRoundedPositionAndASeekAtItsTime)
{
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    // Switching to the type already playing restarts nothing, and malformed JSON fails with a
    // parse error before any restart.
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "sub stream"})"), vl_success);
    EXPECT_EQ(sdk.plays().size(), 1u) << "the running stream: no restart";
    EXPECT_EQ(vl_switch_stream_type(p, "{"), vl_parse_json_error);

    // 2024-05-01 12:03:05.5 rounds to 12:03:06.
    ASSERT_EQ(VLPlayTestSetPlayedTime(p->player(), 1714564985500000ull), 0);
    const int first = p->stream_handle();
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "main stream"})"), vl_success);
    auto s = sdk.last_play();
    EXPECT_EQ(time_text(s.request.play_from), "2024-05-01 12:03:06");
    EXPECT_EQ(s.request.reposition, 1);
    EXPECT_EQ(s.request.stream_type, 0);
    EXPECT_EQ(time_text(s.request.play_to), "2024-05-01 12:10:00");
    // The reposition flag is 1 only in the request sent; the stored record is back to 0
    // afterwards.
    EXPECT_EQ(p->record().reposition, 0) << "the flag is set for the one call";
    EXPECT_EQ(count_of(sdk.plays(), "stop " + std::to_string(first)), 1);
    EXPECT_TRUE(logged("<remote_switch_stream>, time:2024-05-01 12:03:06, result:success"));

    // A position of 0 keeps the play-from time.
    ASSERT_EQ(VLPlayTestSetPlayedTime(p->player(), 0), 0);
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "mobile stream"})"), vl_success);
    EXPECT_EQ(time_text(sdk.last_play().request.play_from), "2024-05-01 12:03:06");
    EXPECT_TRUE(logged("<remote_switch_stream>, time:0, result:success"));

    // A seek: the new play-from, the reposition flag, the played time
    // cleared, the capability of the device's record.
    player_calls();
    EXPECT_EQ(vl_seek_by_time(p, "2024-05-01 12:08:00"), vl_success);
    s = sdk.last_play();
    EXPECT_EQ(time_text(s.request.play_from), "2024-05-01 12:08:00");
    EXPECT_EQ(s.request.reposition, 1);
    EXPECT_EQ(s.request.net_speed, 0);
    const auto calls = player_calls();
    // The seek clears the player's played time and flag 1 exactly once each, then restarts with
    // reposition 1 and capability 0, since the default device gives none.
    EXPECT_EQ(count_of(calls, "VLPlayClearTime " + std::to_string(p->player())), 1);
    EXPECT_EQ(count_of(calls, "VLPlayClearFlagEx " + std::to_string(p->player()) + " 1"), 1);
    EXPECT_TRUE(
        logged("<remote_seek>, need_change_net, cap:0, speed:0, time:2024-05-01 12:08:00, result:success"));
    // The v1 form reads the time from JSON. A wrong-typed value is a parse error, while a missing
    // key or a malformed time string simply fails; none of these restarts.
    EXPECT_EQ(vl_seek_by_time_v1(p, R"({"time": "2024-05-01 12:09:00"})"), vl_success);
    EXPECT_EQ(time_text(sdk.last_play().request.play_from), "2024-05-01 12:09:00");
    const size_t starts = sdk.plays().size();
    EXPECT_EQ(vl_seek_by_time_v1(p, R"({"time": [5]})"), vl_parse_json_error);
    EXPECT_EQ(vl_seek_by_time_v1(p, "{}"), vl_fail);
    EXPECT_EQ(vl_seek_by_time(p, "12:00"), vl_fail);
    EXPECT_EQ(sdk.plays().size(), starts) << "nothing restarts";

    // A refused restart leaves the instance active without a stream.
    sdk.refuse_play = true;
    EXPECT_EQ(vl_seek_by_time(p, "2024-05-01 12:01:00"), vl_fail);
    EXPECT_TRUE(p->active());
    EXPECT_EQ(vl_seek_by_time(p, "2024-05-01 12:02:00"), vl_fail);
    EXPECT_TRUE(logged("result:fail"));
}

TEST_F(RemotePlaybackTest, TheCapabilityComesFromTheDeviceRecordUnlessTheStrategyIgnoresIt)
{
    // The device record is set up and reported through the fake SDK before start; the instance
    // then takes capability 2 from it. With strategy 1 in the request, it ignores the record and
    // uses 0.
    sdk.dev = fake::device_of_type(3, 4);
    sdk.dev.playback_capability = 2;
    sdk.status(101);
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->capability(), 2);
    EXPECT_EQ(vl_seek_by_time(p, "2024-05-01 12:04:00"), vl_success);
    EXPECT_TRUE(logged("<remote_seek>, need_change_net, cap:2, speed:0"));
    remote_playback* q = start(R"({"strategy": 1, "begin time": "2024-05-01 12:00:00",
        "end time": "2024-05-01 12:10:00"})");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->capability(), 0);
}

// Each of the 40 rounds races a stop against the player's message 33. Odd rounds wait 50 × (round
// mod 7) µs, for example 150 µs in round 3, to vary the interleaving. Whichever side closes first,
// the stream is stopped once and the player destroyed once.
TEST_F(RemotePlaybackTest, AStopRacingMessage33NeitherDeadlocksNorClosesTwice)
{
    for (int round = 0; round < 40; ++round) {
        remote_playback* p = start();
        ASSERT_NE(p, nullptr);
        const int stream = p->stream_handle();
        const int play = p->player();
        player_calls();
        ASSERT_EQ(VLPlayTestInjectMessage(play, 33), 0);
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 7)));
        EXPECT_EQ(vl_stop_playback(p), vl_success);
        EXPECT_TRUE(gone(play));
        EXPECT_EQ(count_of(sdk.plays(), "stop " + std::to_string(stream)), 1) << round;
        EXPECT_EQ(count_of(player_calls(), "VLPlayDestroyPlayInstance " + std::to_string(play)), 1) << round;
    }
}

// The seek's result is ignored because, depending on the race, it may restart or find no stream.
// Either way the original stream is stopped once.
TEST_F(RemotePlaybackTest, ASeekRacingMessage33StopsItsStreamOnce)
{
    for (int round = 0; round < 40; ++round) {
        remote_playback* p = start();
        ASSERT_NE(p, nullptr);
        const int stream = p->stream_handle();
        const int play = p->player();
        ASSERT_EQ(VLPlayTestInjectMessage(play, 33), 0);
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(40 * (round % 5)));
        vl_seek_by_time(p, "2024-05-01 12:05:00");
        ASSERT_TRUE(wait_for([&] { return gone(play); }));
        EXPECT_EQ(count_of(sdk.plays(), "stop " + std::to_string(stream)), 1) << round;
        EXPECT_EQ(vl_stop_playback(p), vl_success);
        // A stream the seek started after 33 is stopped by the stop, once.
        for (const auto& s : { sdk.last_play().stream })
            EXPECT_LE(count_of(sdk.plays(), "stop " + std::to_string(s)), 1);
    }
}

TEST(RemotePlaybackPlayModes, TheRestartRuleOverCapabilityAndStrategy)
{
    // Names are matched exactly, case-sensitive and whole, and an unknown name gives -1.
    EXPECT_EQ(play_mode_code("normal"), 1);
    EXPECT_EQ(play_mode_code("16 times reverse"), 54);
    EXPECT_EQ(play_mode_code("Normal"), -1) << "compared case-sensitively";
    EXPECT_EQ(play_mode_code("normal "), -1) << "compared whole";
    // Rows list the stored mode before the new code, but play_mode_needs_restart takes the new
    // code first. Each outcome agrees with the speed table: 1 to 17 at capability 2 with strategy
    // 2 has speed 0 either way, so there is no restart, while 18 there gives 1, so it restarts.
    const struct {
        const char* case_name;
        int stored, code, cap;
        std::uint32_t strategy;
        int current;
        bool restart;
    } rows[] = {
        { "reverse speeds one and two share a pace", 50, 51, 2, 0, 20, false },
        { "... also the other way", 51, 50, 1, 0, 0, false },
        { "capability 0: the player alone", 1, 19, 0, 0, 0, false },
        { "capability 0 reverse", 1, 54, 0, 2, 0, false },
        { "capability 0 between fast speeds", 17, 19, 0, 0, 0, false },
        { "player speed to network speed", 16, 17, 2, 0, 0, true },
        { "player speed to network speed, capability 1", 16, 17, 1, 0, 0, true },
        { "strategy 2: four times faster is plain", 1, 17, 2, 2, 0, false },
        { "strategy 2: eight times faster is a network speed", 1, 18, 2, 2, 0, true },
        { "capability 2, network to network", 18, 19, 2, 0, 4, true },
        { "capability 1, network to network, same net speed", 18, 19, 1, 0, 1, false },
        { "capability 2, reverse to reverse", 51, 52, 2, 0, 20, true },
        { "capability 1, reverse to reverse", 51, 53, 1, 0, 0, false },
        { "player speeds among themselves", 7, 16, 2, 0, 0, false },
        { "pause after eight times faster", 18, 3, 2, 0, 4, false },
        { "single frame keeps the pace", 18, 48, 2, 0, 4, false },
        { "the same code", 18, 18, 2, 0, 4, false },
        { "reverse to normal", 50, 1, 2, 0, 20, true },
        { "strategy 1 gives capability 0 (worked out by the instance)", 1, 18, 0, 1, 0, false },
    };
    for (const auto& r : rows)
        EXPECT_EQ(play_mode_needs_restart(r.code, r.stored, r.cap, r.strategy, r.current), r.restart)
            << r.case_name;
}

class RemotePlaybackModeTest : public RemotePlaybackTest
{
protected:
    // A recorder with the given playback capability, and the reverse
    // ability when asked.
    void device_with(int capability, bool reverse)
    {
        sdk.dev = fake::device_of_type(3, 4);
        sdk.dev.playback_capability = std::uint8_t(capability);
        sdk.dev.control_bit2 = reverse ? 1u << 1 : 0u;
        sdk.status(101);
    }
    // The text is inserted without escaping, so only plain mode names belong here.
    static std::string mode(const char* text)
    {
        return std::string(R"({"operation type": ")") + text + "\"}";
    }
    // The play modes the player was given, "mode/strategy".
    static std::vector<std::string> modes_set()
    {
        std::vector<std::string> out;
        for (const std::string& line : player_calls()) {
            int h = 0, m = 0, s = 0;
            if (std::sscanf(line.c_str(), "VLPlaySetPlayModeEx %d %d %d", &h, &m, &s) == 3)
                out.push_back(std::to_string(m) + "/" + std::to_string(s));
        }
        return out;
    }
};

TEST_F(RemotePlaybackModeTest, EightTimesFasterRestartsAtTheRoundedPositionWithItsNetSpeed)
{
    // Capability 2 with the reverse bit; the played time rounds up to 12:05:07.
    device_with(2, true);
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    const int first = p->stream_handle();
    ASSERT_EQ(VLPlayTestSetPlayedTime(p->player(), 1714565106600000ull), 0); // 12:05:06.6
    player_calls();
    // Eight times faster needs net speed 4 here, so the stream is stopped and restarted at the
    // rounded time with mode_change set for that one call. The player is given mode 18, strategy
    // 0.
    EXPECT_EQ(vl_set_play_mode(p, mode("8 times faster").c_str()), vl_success);
    const auto s = sdk.last_play();
    EXPECT_NE(s.stream, first);
    EXPECT_EQ(count_of(sdk.plays(), "stop " + std::to_string(first)), 1);
    EXPECT_EQ(s.request.net_speed, 4);
    EXPECT_EQ(s.request.mode_change, 1) << "set for the restart's own call";
    EXPECT_EQ(s.request.reposition, 0);
    EXPECT_EQ(p->record().mode_change, 0) << "and cleared again";
    EXPECT_EQ(time_text(s.request.play_from), "2024-05-01 12:05:07");
    EXPECT_EQ(p->net_speed(), 4);
    EXPECT_EQ(p->play_mode(), 18);
    EXPECT_EQ(modes_set(), (std::vector<std::string> { "18/0" }));
    EXPECT_TRUE(logged("<remote_set_mode>, need_change_net, cap:2, speed:4, time:2024-05-01 12:05:07, "
                       "result:success"));

    // Pause keeps the stored mode: eight times faster again is no change.
    const size_t starts = sdk.plays().size();
    // Pause is passed to the player as 3, but the stored mode stays 18, so choosing eight times
    // faster again restarts nothing; the player still receives both modes.
    EXPECT_EQ(vl_set_play_mode(p, mode("pause").c_str()), vl_success);
    EXPECT_EQ(p->play_mode(), 18);
    EXPECT_EQ(vl_set_play_mode(p, mode("8 times faster").c_str()), vl_success);
    EXPECT_EQ(sdk.plays().size(), starts) << "no restart";
    EXPECT_EQ(modes_set(), (std::vector<std::string> { "3/0", "18/0" }));
    EXPECT_TRUE(logged("<remote_set_mode>, no_need_change_net, cap:2, result:success"));

    // A seek keeps the play mode's net speed.
    EXPECT_EQ(vl_seek_by_time(p, "2024-05-01 12:07:00"), vl_success);
    EXPECT_EQ(sdk.last_play().request.net_speed, 4);
    EXPECT_EQ(sdk.last_play().request.mode_change, 0);

    // A restart the device refuses (the seek cleared the played time): -1,
    // the fail line, still active.
    sdk.refuse_play = true;
    // The seek cleared the played time, so the restart logs time 0. The refusal fails with
    // vl_fail, leaves the instance active and sets the stream handle to 0.
    EXPECT_EQ(vl_set_play_mode(p, mode("2 times faster").c_str()), vl_fail);
    EXPECT_TRUE(logged("need_change_net, cap:2, speed:0, time:0, result:fail"));
    EXPECT_TRUE(p->active());
    EXPECT_EQ(p->stream_handle(), 0);
    // The next restart stops "handle 0" too, and starts again.
    sdk.refuse_play = false;
    // The next restart still stops the old handle, 0, before starting a new stream.
    EXPECT_EQ(vl_set_play_mode(p, mode("16 times faster").c_str()), vl_success);
    EXPECT_EQ(count_of(sdk.plays(), "stop 0"), 1);
    EXPECT_NE(p->stream_handle(), 0);
}

TEST_F(RemotePlaybackModeTest, ReverseEntersOnceMovesBetweenSpeedsAndLeavesOnce)
{
    device_with(2, true);
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    player_calls();
    size_t starts = sdk.plays().size();
    // Entering reverse stops the stream and starts a new one at net speed 20. Going from one to
    // two times reverse keeps the same speed, as the needs-restart table shows; eight times
    // reverse and normal restart at 22 and 0.
    EXPECT_EQ(vl_set_play_mode(p, mode("1 times reverse").c_str()), vl_success);
    EXPECT_EQ(sdk.plays().size(), starts + 2) << "stop and start";
    EXPECT_EQ(sdk.last_play().request.net_speed, 20);
    EXPECT_TRUE(p->reverse());
    starts = sdk.plays().size();
    EXPECT_EQ(vl_set_play_mode(p, mode("2 times reverse").c_str()), vl_success);
    EXPECT_EQ(sdk.plays().size(), starts) << "one and two times reverse never restart";
    EXPECT_EQ(vl_set_play_mode(p, mode("8 times reverse").c_str()), vl_success);
    EXPECT_EQ(sdk.last_play().request.net_speed, 22);
    EXPECT_EQ(vl_set_play_mode(p, mode("normal").c_str()), vl_success);
    EXPECT_EQ(sdk.last_play().request.net_speed, 0);
    EXPECT_FALSE(p->reverse());
    // Four mode changes give six VLPlaySetPlayModeEx calls, in this order.
    EXPECT_EQ(modes_set(), (std::vector<std::string> { "50/0", "1/0", "16/0", "18/0", "2/0", "1/0" }));

    // Capability 0 (strategy 1): the player alone, for every change.
    remote_playback* q = start(R"({"strategy": 1, "begin time": "2024-05-01 12:00:00",
        "end time": "2024-05-01 12:10:00"})");
    ASSERT_NE(q, nullptr);
    player_calls();
    starts = sdk.plays().size();
    for (const char* text : { "16 times faster", "4 times reverse", "single frame", "2 times slower" })
        EXPECT_EQ(vl_set_play_mode(q, mode(text).c_str()), vl_success) << text;
    EXPECT_EQ(sdk.plays().size(), starts);
    EXPECT_EQ(modes_set(), (std::vector<std::string> { "19/1", "50/1", "17/1", "48/1", "2/1", "4/1" }));
    EXPECT_TRUE(logged("<remote_set_mode>, no_need_change_net, cap:0, result:success"));
}

TEST_F(RemotePlaybackModeTest, RefusalsChangeNothing)
{
    // Capability 0 without the reverse bit: a reverse mode is refused with its own code, and the
    // log line includes the request's JSON, reformatted.
    device_with(0, false);
    remote_playback* p = start();
    ASSERT_NE(p, nullptr);
    player_calls();
    const size_t starts = sdk.plays().size();
    EXPECT_EQ(vl_set_play_mode(p, mode("2 times reverse").c_str()), vl_not_support_reverse)
        << "even at capability 0";
    EXPECT_TRUE(logged("<remote_set_mode>, not_support_reverse, result:fail, param:{\n\t\"operation type\" : "
                       "\"2 times reverse\"\n}"));
    // An unknown name fails, a non-string operation type or malformed JSON is a parse error, and a
    // missing key fails. None of them reaches the player, restarts or changes the stored mode.
    EXPECT_EQ(vl_set_play_mode(p, mode("3 times faster").c_str()), vl_fail);
    EXPECT_EQ(vl_set_play_mode(p, "{"), vl_parse_json_error);
    EXPECT_EQ(vl_set_play_mode(p, R"({"operation type": {}})"), vl_parse_json_error);
    EXPECT_EQ(vl_set_play_mode(p, "{}"), vl_fail) << "no text: not in the table";
    EXPECT_TRUE(modes_set().empty());
    EXPECT_EQ(sdk.plays().size(), starts);
    EXPECT_EQ(p->play_mode(), 1);
    EXPECT_FALSE(p->reverse());
    // Without a player: -1 before anything is read.
    const int play = p->player();
    // Once message 33 has closed the player, set_play_mode fails even on malformed JSON, so the
    // player check comes before any parsing.
    ASSERT_EQ(VLPlayTestInjectMessage(play, 33), 0);
    ASSERT_TRUE(wait_for([&] { return gone(play); }));
    EXPECT_EQ(vl_set_play_mode(p, "{"), vl_fail);
}

} // namespace remote_playback_unit_test
