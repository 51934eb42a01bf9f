// The conventions every instance class shares (request reading, log
// prefixes, deliveries, the stop guard inside a delivery) and the live
// preview on them, with the fake network SDK and the VLPlay stand-in's test
// control.
#include "connection_fixture.h"
#include "core/base_instance.h"
#include "core/device.h"
#include "instances/preview.h"
#include "instances/starters.h"
#include "player_calls.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace connection_test;
using vlplay_calls::gone;

// The caller's side of a preview: status reports in order, frames seen,
// and what the callbacks are told to do.
struct Viewer {
    // The callbacks can run on the player's thread as well as the test's, so every list and
    // counter here is read and written under this mutex; the stop-guard test also takes it to
    // record its answers.
    std::mutex lock;
    std::vector<std::string> statuses;
    std::vector<std::string> zooms;
    int frames = 0;
    // The value on_frame hands back for each frame; the frame test shows only frames answered 1
    // are taken by the player, while 0 and 2 both keep the frame out.
    int frame_answer = 1;
    // Runs inside the status callback (the stop and logout guards).
    std::function<void(const std::string&)> inside;

    // Returns a copy made under the lock, so callers can size or compare it while deliveries keep
    // appending.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return statuses;
    }
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* v = static_cast<Viewer*>(user);
        // The callback is copied under the lock and run after the lock is released, because the
        // stop-guard callback takes viewer.lock itself and a std::mutex cannot be locked twice by
        // one thread.
        std::function<void(const std::string&)> inside;
        {
            std::lock_guard<std::mutex> hold(v->lock);
            v->statuses.emplace_back(json);
            inside = v->inside;
        }
        if (inside)
            inside(json);
    }
    static void VL_CALL on_zoom(const char* json, void* user)
    {
        auto* v = static_cast<Viewer*>(user);
        std::lock_guard<std::mutex> hold(v->lock);
        v->zooms.emplace_back(json);
    }
    // Counts every frame offered, whatever it answers, so frames minus accepted shows how many the
    // answer held back.
    static int VL_CALL on_frame(const void*, int, void* user)
    {
        auto* v = static_cast<Viewer*>(user);
        std::lock_guard<std::mutex> hold(v->lock);
        ++v->frames;
        return v->frame_answer;
    }
};

// Does nothing; its only use is to be set, which makes the preview give the player no window.
void VL_CALL picture(int32_t, const void*, int32_t, int32_t, uint64_t, void*)
{
}

// A frame of the synthetic format is not needed: the player counts what
// VLPlayInputNetFrame took, checked or not.
const char kFrame[] = "VLMF-not-checked-here";

// Each test starts from a device logged in to the fake SDK as cam-1 and a record whose status
// reports go to the fixture's viewer; tests adjust the record before calling start().
class PreviewTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        dev = std::make_unique<device>(fake::kCalls);
        // The "cam-1" passed here is the name that appears in log prefixes such as "[cam-1 ch:1]".
        ASSERT_EQ(dev->login(param(R"({"ip or id": "cam-1", "port": 9000})")), vl_success);
        record.dev = dev.get();
        record.json = R"({"channel": 1, "stream type": "main stream"})";
        // An arbitrary address used only as a value: the start test expects it echoed in the log
        // as wind:0x1234.
        record.window = reinterpret_cast<void*>(0x1234);
        record.status_callback = &Viewer::on_status;
        record.user = &viewer;
    }
    void TearDown() override
    {
        // The device is released before the base teardown runs, so its instances end while the
        // state the base fixture owns is still in place.
        dev.reset();
        PlayerTest::TearDown();
    }

    // Yields nullptr when the start is refused, as the failed player creation in the zoom test
    // shows.
    preview* start() { return static_cast<preview*>(vl_start_preview(&record)); }
    // Waits (generously) until the viewer has `n` statuses.
    std::vector<std::string> wait_statuses(size_t n)
    {
        // The deadline only bounds the wait: on timeout the shorter list is returned, so callers
        // must check its size before indexing.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (viewer.seen().size() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return viewer.seen();
    }
    static VLPLAY_TEST_PLAYER player_of(const preview* p)
    {
        VLPLAY_TEST_PLAYER player {};
        EXPECT_EQ(VLPlayTestGetPlayer(p->play_handle(), &player), 0);
        return player;
    }

    std::unique_ptr<device> dev;
    // Value-initialised, so the picture, zoom and frame callbacks stay null unless a test sets
    // them.
    vl_preview_param record {};
    Viewer viewer;
};

} // namespace

// Names map to codes main 0, sub 1, mobile 2, zero 4, fourth 6; a name outside the table, a wrong
// case or a missing key yields 0, while comments and trailing commas are accepted and values of
// the wrong JSON type fail the read.
TEST(InstanceConventions, RequestsAreReadLenientlyAndValuesThatDoNotConvertAreRefused)
{
    const struct {
        const char* json;
        int result;
        uint32_t channel;
        uint8_t stream;
    } cases[] = {
        { R"({"channel": 3, "stream type": "sub stream"})", vl_success, 3, 1 },
        { "{\"channel\": 2, /* comment */ \"stream type\": \"zero stream\",}", vl_success, 2, 4 },
        { R"({"stream type": "zero channel stream"})", vl_success, 0, 4 },
        { R"({"stream type": "fourth stream"})", vl_success, 0, 6 },
        { R"({"stream type": "mobile stream"})", vl_success, 0, 2 },
        { R"({"stream type": "Sub Stream"})", vl_success, 0, 0 }, // compared whole, case-sensitively
        { R"({"stream type": 5})", vl_success, 0, 0 }, // a number converts to a text not in the table
        { "{}", vl_success, 0, 0 },
        { "", vl_parse_json_error, 0, 0 },
        { "{", vl_parse_json_error, 0, 0 },
        { R"({"channel": "two"})", vl_parse_json_error, 0, 0 },
        { R"({"channel": -1})", vl_parse_json_error, 0, 0 },
        { R"({"stream type": {"a": 1}})", vl_parse_json_error, 0, 0 },
        { R"({"auto connect": [true]})", vl_parse_json_error, 0, 0 },
        { R"({"cached decoded frame": "many"})", vl_parse_json_error, 0, 0 },
    };
    // For rows expected to fail only the result is checked; the request's fields are not compared.
    for (const auto& c : cases) {
        preview_request r;
        ASSERT_EQ(read_preview_request(c.json, r), c.result) << c.json;
        if (c.result != vl_success)
            continue;
        EXPECT_EQ(r.channel, c.channel) << c.json;
        EXPECT_EQ(r.stream_type, c.stream) << c.json;
    }
    preview_request r;
    EXPECT_EQ(read_preview_request(nullptr, r), vl_parse_json_error);
    // Starting from 9 shows read_stream_switch always writes the code: an empty object sets 0
    // rather than leaving the old value.
    uint8_t code = 9;
    EXPECT_EQ(read_stream_switch(R"({"stream type": "sub stream"})", code), vl_success);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_stream_switch(R"({})", code), vl_success);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_stream_switch(R"({"stream type": []})", code), vl_parse_json_error);
}

namespace
{

// A device-less instance that exposes the shared helpers.
class helpers : public base_instance
{
public:
    // With a null device the log prefix shows dev:(nil) and an empty name, giving brackets such as
    // "[]".
    helpers()
        : base_instance(nullptr, instance_type::p2p_tunnel, "helpers", nullptr)
    {
    }
    int stop() override { return vl_success; }
    void lines()
    {
        log_line("call <%s> result:%s\n", "one", "success");
        log_channel_line(7, "call <two>\n");
        log_unbound_line("call <three>\n");
        log_parse_error("helpers start");
    }
    // Returns whether the handler body ran; together with the "<thrower> error:exception" log line
    // this shows guard_handler catches the exception thrown inside it and the call returns
    // normally.
    bool throwing_handler()
    {
        bool reached = false;
        guard_handler("thrower", [&] {
            reached = true;
            Json::Value v("text");
            (void)v.asInt(); // the JSON library throws here
        });
        return reached;
    }
    // Marks the helper active, then calls each stop entry point from inside deliver and
    // deliver_unlocked; each is refused with vl_fail, so the sum is 2 * vl_fail, and the helper is
    // made inactive again before it is destroyed.
    int stop_inside_delivery()
    {
        set_active(true);
        int answer = 0;
        deliver([&] { answer = vlsdk::stop_unbound_instance(this); });
        deliver_unlocked([&] { answer += vlsdk::stop_playback_instance(this); });
        set_active(false);
        return answer;
    }
};

} // namespace

TEST_F(PreviewTest, LogPrefixesGuardedHandlersAndStopsInsideADelivery)
{
    helpers h;
    h.lines();
    const auto lines = log_lines();
    // True when some line carries the null-device prefix together with the given tail.
    auto has = [&](const std::string& tail) {
        for (const auto& line : lines)
            if (line.find("dev:(nil), this:0x") != std::string::npos && line.find(tail) != std::string::npos)
                return true;
        return false;
    };
    // An empty name gives "[]", a channel line "[ ch:7]" with the space left by that empty name,
    // and an unbound line "[:]".
    EXPECT_TRUE(has("[] call <one> result:success\n"));
    EXPECT_TRUE(has("[ ch:7] call <two>\n"));
    EXPECT_TRUE(has("[:] call <three>\n"));
    EXPECT_TRUE(has("[] call <helpers start> error:vl_parse_json_error\n"));

    EXPECT_TRUE(h.throwing_handler()) << "the exception stayed inside the handler";
    EXPECT_TRUE(logged("<thrower> error:exception"));
    EXPECT_EQ(h.stop_inside_delivery(), 2 * vl_fail) << "both stops refused, the instance kept";
}

// Texts are compared byte for byte; play message codes outside the table read "unknown error",
// while state codes outside it read as an empty string.
TEST(InstanceConventions, CodeTables)
{
    const struct {
        int code;
        const char* text;
    } messages[] = { { 21, "create decoder failed" }, { 34, "fisheye frame" }, { 35, "normal frame" },
        { 40, "render picture" }, { 41, "device lost" }, { 42, "device reset" }, { 43, "file play next" },
        { 11, "unknown error" }, { 0, "unknown error" }, { -1, "unknown error" } };
    for (const auto& m : messages)
        EXPECT_STREQ(preview_play_message_text(m.code), m.text) << m.code;
    const struct {
        uint32_t code;
        const char* text;
    } states[]
        = { { 201, "start open stream" }, { 202, "open stream success" }, { 203, "open stream failed" },
              { 204, "preivew closed" }, { 208, "max preivew number" }, { 209, "network frame arrieved" },
              { 306, "device playback" }, { 308, "not enough bandwidth" }, { 309, "no authority" },
              { 323, "preview active failed" }, { 326, "4k frame" }, { 205, "" }, { 300, "" }, { 0, "" } };
    for (const auto& s : states)
        EXPECT_STREQ(preview_stream_state_text(s.code), s.text) << s.code;
}

TEST_F(PreviewTest, StartFillsTheRecordsAndTheStatusTextIsExact)
{
    // "auto connect" reaches the SDK request as 1, and "disable hardware decode" reaches the
    // player as its flag.
    record.json = R"({"channel": 1, "stream type": "sub stream", "auto connect": true,
        "disable hardware decode": true})";
    record.picture_callback = &picture; // the player gets no window then
    record.zoom_callback = &Viewer::on_zoom;
    preview* p = start();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(dev->holds_instance(p));
    EXPECT_TRUE(p->active());
    // The fake SDK records each preview start with the login handle, the converted request and the
    // raw text.
    ASSERT_EQ(sdk.preview_starts.size(), 1u);
    const auto& s = sdk.preview_starts.back();
    EXPECT_EQ(s.handle, dev->login_handle());
    EXPECT_EQ(s.request.channel, 1u);
    EXPECT_EQ(s.request.stream_type, 1);
    EXPECT_EQ(s.request.auto_connect, 1);
    // The context is the preview itself, which is how the SDK's stream callbacks find their
    // instance.
    EXPECT_EQ(s.request.context, p);
    // The caller's whole request text is passed to the SDK unchanged alongside the converted
    // fields.
    EXPECT_EQ(s.text, record.json);

    const VLPLAY_TEST_PLAYER player = player_of(p);
    EXPECT_EQ(player.kind, VLPLAY_KIND_LIVE);
    EXPECT_EQ(player.playing, 1);
    EXPECT_EQ(player.channel, 1u);
    EXPECT_EQ(player.disable_hardware_decode, 1);
    EXPECT_EQ(player.high_water, 200);
    EXPECT_EQ(player.window, 0u) << "the picture callback replaces the window";
    // The start line shows the record's window all the same.
    EXPECT_TRUE(logged("[cam-1 ch:1] call <preview start> result:success, wind:0x1234"));

    // The statuses are checked right after this call, so the test relies on the fake delivering
    // the state before stream_state returns.
    sdk.stream_state(202);
    ASSERT_EQ(viewer.seen(), std::vector<std::string> { R"({"status":"open stream success"})" });
    EXPECT_TRUE(logged(R"(<live_callback>, param:{"status":"open stream success"})"));

    // Returns nullptr because nothing in this preview fills the decoded-frame queue.
    EXPECT_EQ(vl_get_decoded_frame(p, nullptr), nullptr) << "no handler fills the queue";
    EXPECT_EQ(vl_stop_preview(p), vl_success);
    EXPECT_TRUE(logged("[cam-1 ch:1] call <preview stop> result:success"));
    // The stop ends exactly the stream handle the start received, once.
    EXPECT_EQ(sdk.preview_stops, std::vector<int> { s.stream });
}

TEST_F(PreviewTest, StateCodesOutsideTheTableSendNothing)
{
    preview* p = start();
    ASSERT_NE(p, nullptr);
    // 205 and 300 read as empty text and send nothing, while 204 and 209 each send one status,
    // kept in arrival order.
    for (uint32_t code : { 205u, 300u, 204u, 209u })
        sdk.stream_state(code);
    EXPECT_EQ(viewer.seen(),
        (std::vector<std::string> {
            R"({"status":"preivew closed"})", R"({"status":"network frame arrieved"})" }));
    // The device's pass-through text reaches the caller unchanged.
    sdk.stream_text("{\"any\": \"text\"}");
    EXPECT_EQ(viewer.seen().back(), "{\"any\": \"text\"}");
}

TEST_F(PreviewTest, PlayMessagesReachTheCallerByTheirText)
{
    preview* p = start();
    ASSERT_NE(p, nullptr);
    const size_t before = viewer.seen().size();
    // Injected messages arrive on the player's thread, hence the wait below: 11 is outside the
    // table and reads "unknown error", 42 reads "device reset", and injected text is passed
    // through as the status.
    ASSERT_EQ(VLPlayTestInjectMessage(p->play_handle(), 11), 0);
    ASSERT_EQ(VLPlayTestInjectMessage(p->play_handle(), 42), 0);
    ASSERT_EQ(VLPlayTestInjectText(p->play_handle(), 0, "player text"), 0);
    // Counting from `before` skips any statuses the start itself produced.
    const auto seen = wait_statuses(before + 3);
    ASSERT_GE(seen.size(), before + 3);
    EXPECT_EQ(seen[before], R"({"status":"unknown error"})");
    EXPECT_EQ(seen[before + 1], R"({"status":"device reset"})");
    EXPECT_EQ(seen[before + 2], R"({"status":"player text"})");
}

TEST_F(PreviewTest, AFrameCallbackDecidesWhichFramesReachThePlayer)
{
    record.frame_callback = &Viewer::on_frame;
    preview* p = start();
    ASSERT_NE(p, nullptr);
    // Four frames with answers 1, 0, 2, 1: the callback sees all four and the player accepts the
    // two answered 1.
    for (int answer : { 1, 0, 2, 1 }) {
        viewer.frame_answer = answer;
        sdk.stream_frame(kFrame, int(sizeof kFrame));
    }
    EXPECT_EQ(viewer.frames, 4);
    EXPECT_EQ(player_of(p).accepted, 2u) << "only frames the callback answered 1 for";

    // Without a frame callback every frame goes on.
    record.frame_callback = nullptr;
    // A second preview on the same device, while p keeps running; accepted is counted per player.
    preview* q = start();
    ASSERT_NE(q, nullptr);
    sdk.stream_frame(kFrame, int(sizeof kFrame));
    sdk.stream_frame(kFrame, int(sizeof kFrame));
    EXPECT_EQ(player_of(q).accepted, 2u);
}

TEST_F(PreviewTest, ARestartStopsFirstAndAParseErrorChangesNothing)
{
    preview* p = start();
    ASSERT_NE(p, nullptr);
    const int first_play = p->play_handle();
    vl_preview_param again = record;
    again.json = R"({"channel": 2})";
    {
        // The log is cleared so the restart's own lines start at index 0, which shows the stop is
        // logged before the new start.
        std::lock_guard<std::mutex> hold(g_log_lock);
        g_log.clear();
    }
    ASSERT_EQ(p->start(&again), vl_success);
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[cam-1 ch:1] call <preview stop> result:success"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("[cam-1 ch:2] call <preview start> result:success"), std::string::npos)
        << lines[1];
    // A restart builds a new player and the first one is destroyed.
    EXPECT_NE(p->play_handle(), first_play);
    EXPECT_TRUE(gone(first_play)) << "the first player is gone";

    // On a parse error the running preview is still stopped first and nothing new is created; the
    // log prefix lacks the channel because the request could not be read, and stopping the
    // already-stopped preview still succeeds.
    again.json = R"({"channel": "x"})";
    EXPECT_EQ(p->start(&again), vl_parse_json_error);
    EXPECT_TRUE(logged("[cam-1] call <preview start> error:vl_parse_json_error"));
    EXPECT_FALSE(p->active());
    EXPECT_EQ(p->play_handle(), 0) << "stopped first, nothing created";
    EXPECT_EQ(p->stop(), vl_success);
}

TEST_F(PreviewTest, ASwitchRestartsOnlyForAnotherStream)
{
    preview* p = start();
    ASSERT_NE(p, nullptr);
    // Switching to the stream already running is a success without a restart; an unknown name
    // reads as main stream, so it is a no-op too.
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "main stream"})"), vl_success);
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "no such"})"), vl_success) << "reads as main";
    EXPECT_EQ(sdk.preview_starts.size(), 1u) << "the running stream is kept";
    EXPECT_EQ(vl_switch_stream_type(p, "{"), vl_parse_json_error);

    // Switching to another stream stops this stream handle and starts a new one on the same
    // channel.
    const int old_stream = p->stream_handle();
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "sub stream"})"), vl_success);
    ASSERT_EQ(sdk.preview_starts.size(), 2u);
    EXPECT_EQ(sdk.preview_starts.back().request.stream_type, 1);
    EXPECT_EQ(sdk.preview_starts.back().request.channel, 1u);
    EXPECT_EQ(sdk.preview_stops, std::vector<int> { old_stream });
    EXPECT_TRUE(logged("[cam-1] <live_switch_stream>, result:success"));

    // A refused restart leaves the preview active without a stream: further
    // switches fail, and the stop still ends the player.
    sdk.refuse_preview = true;
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "mobile stream"})"), vl_fail);
    EXPECT_TRUE(logged("<live_switch_stream>, result:fail"));
    EXPECT_TRUE(p->active());
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "sub stream"})"), vl_fail);
    const int play = p->play_handle();
    EXPECT_EQ(vl_stop_preview(p), vl_success);
    EXPECT_TRUE(gone(play));
}

TEST_F(PreviewTest, AStopOrLogoutInsideTheStatusCallbackIsRefusedAndThePreviewPlaysOn)
{
    preview* p = start();
    ASSERT_NE(p, nullptr);
    // The answers are noted under the viewer's lock: the second delivery
    // comes on the player's thread.
    std::vector<int> answers;
    // Each delivery tries stop, logout and destroy and notes three answers; with one SDK delivery
    // and one player delivery, six answers mean both were seen.
    viewer.inside = [&](const std::string&) {
        const int stop = vl_stop_preview(p);
        const int logout = vl_device_logout(dev.get());
        const int destroy = vl_destroy_device(dev.get());
        std::lock_guard<std::mutex> hold(viewer.lock);
        answers.insert(answers.end(), { stop, logout, destroy });
    };
    sdk.stream_state(202);
    // From the player's thread too, where the deadlock would be.
    ASSERT_EQ(VLPlayTestInjectMessage(p->play_handle(), 40), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(viewer.lock);
            // The callback is cleared under the same lock the deliveries use, so nothing calls
            // into the test's locals once the loop ends; on timeout fewer than six answers make
            // the comparison fail.
            if (answers.size() >= 6 || std::chrono::steady_clock::now() > until) {
                viewer.inside = nullptr;
                EXPECT_EQ(
                    answers, (std::vector<int> { vl_fail, vl_fail, vl_fail, vl_fail, vl_fail, vl_fail }));
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(p->active());
    EXPECT_TRUE(dev->holds_instance(p));
    sdk.stream_frame(kFrame, int(sizeof kFrame));
    // The refused stop left the player running: a frame sent afterwards is still accepted.
    EXPECT_EQ(player_of(p).accepted, 1u) << "it plays on";
    // Outside a delivery they work.
    EXPECT_EQ(vl_device_logout(dev.get()), vl_success);
    EXPECT_EQ(dev->instance_count(), 0u) << "the logout stopped the preview";
}

TEST_F(PreviewTest, ZoomReportsAndRefusedPlayers)
{
    record.zoom_callback = &Viewer::on_zoom;
    preview* p = start();
    ASSERT_NE(p, nullptr);
    // A picture size is set and a view area inside it is applied; the zoom report comes back
    // asynchronously, hence the polling loop.
    ASSERT_EQ(VLPlayTestSetPictureSize(p->play_handle(), 1920, 1080), 0);
    ASSERT_EQ(VLPlayAdjustViewArea(p->play_handle(), 0, 960, 0, 540), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(viewer.lock);
            if (!viewer.zooms.empty() || std::chrono::steady_clock::now() > until)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        std::lock_guard<std::mutex> hold(viewer.lock);
        ASSERT_FALSE(viewer.zooms.empty());
        // The report must parse, carry both picture and zoom sizes, and be indented with tabs.
        Json::Value zoom = json(viewer.zooms.front());
        EXPECT_TRUE(zoom.isMember("picture width") && zoom.isMember("zoom height")) << viewer.zooms.front();
        EXPECT_NE(viewer.zooms.front().find('\t'), std::string::npos) << "the styled writer";
    }
    EXPECT_EQ(vl_stop_preview(p), vl_success);

    // Makes player creation fail while set to 1, so the start returns nullptr; it is reset to 0
    // right after so later starts are unaffected.
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 1);
    EXPECT_EQ(start(), nullptr);
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 0);
    // The count still holds only the first preview's start: when the player cannot be created, no
    // SDK stream is opened.
    EXPECT_EQ(sdk.preview_starts.size(), 1u) << "no stream without a player";
}
