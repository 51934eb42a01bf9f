// The live preview end to end: vl_create_device, vl_device_login_ex, then
// vl_start_preview against devsim through the VLNet and VLPlay stand-ins:
// its status reports, pictures whose stamps name the channel and stream,
// the played time, stream switches, the stop and the logout, and no report
// after the stop while the device keeps sending; a local recording of a
// preview and its snapshots.
#include "image_file.h"
#include "picture.h"
#include "player_lab.h"
#include "record_file.h"
#include "support/lab.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media_lab_test
{

using lab_session::Session;

namespace
{

// What a preview's caller saw.
struct Viewer {
    // Guards statuses, pictures, sizes and other_channel. The callbacks take it from the SDK's
    // threads while wait() holds it on the test thread.
    std::mutex lock;
    // Notified after every accepted status or picture, so any wait() predicate is only re-checked
    // when a callback arrives, including ones that read the played time.
    std::condition_variable changed;
    std::vector<std::string> statuses;
    // Pictures by the stamp's stream: how many, and the last size.
    std::map<int, int> pictures;
    std::map<int, std::pair<int, int>> sizes;
    int other_channel = 0; // pictures whose stamp names another channel
    int channel = 0;
    // Set by the test only after vl_stop_preview or vl_device_logout has returned, so after_stop
    // counts only status reports that arrive later than that return.
    std::atomic<bool> stopped { false };
    // Counts status reports only; pictures after a stop are checked separately by comparing
    // counts.
    std::atomic<int> after_stop { 0 };

    // Counts a late report before taking the lock, then keeps the JSON text exactly as received.
    // It notifies after releasing the lock, so the woken waiter does not block on it at once.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* v = static_cast<Viewer*>(user);
        if (v->stopped.load())
            ++v->after_stop;
        {
            std::lock_guard<std::mutex> hold(v->lock);
            v->statuses.emplace_back(json);
        }
        v->changed.notify_all();
    }
    // Reads the stamp drawn into the RGB picture. A picture whose stamp cannot be read is dropped
    // without counting or notifying.
    static void VL_CALL on_picture(
        int32_t, const void* rgb, int32_t width, int32_t height, uint64_t, void* user)
    {
        auto* v = static_cast<Viewer*>(user);
        vlmedia::stamp s;
        if (!vlmedia::read_stamp(static_cast<const uint8_t*>(rgb), width, height, &s))
            return;
        {
            std::lock_guard<std::mutex> hold(v->lock);
            if (int(s.channel) != v->channel)
                ++v->other_channel;
            // Keyed by the stamp's stream: the main stream lands under 0 and the sub stream under
            // 1, as the tests read them.
            ++v->pictures[s.stream];
            v->sizes[s.stream] = { width, height };
        }
        v->changed.notify_all();
    }
    // Waits at most 30 seconds, evaluating pred under the lock. It returns false on timeout, which
    // the tests turn into assertion failures rather than hangs.
    template <class Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return pred(*this); });
    }
    // Searches every status seen so far, so a report that arrived before this call still satisfies
    // the wait. Matching is exact string equality, spacing included.
    bool wait_status(const std::string& json)
    {
        return wait([&](Viewer& v) {
            for (const auto& s : v.statuses)
                if (s == json)
                    return true;
            return false;
        });
    }
};

class MediaLab : public lab_session::PlayerLab
{
protected:
    // Starts the simulator once for the whole suite, with eight generated devices from a fixed
    // seed and both percentages at zero.
    static void SetUpTestSuite()
    {
        startPlayerLab(
            { "--generate", "8", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    void SetUp() override
    {
        // n is the simulator's index of the first "nvr" device. A fatal failure while logging in
        // stops SetUp, so the test body does not run with a null dev.
        n = first("nvr");
        ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n));
    }
    void TearDown() override
    {
        // Each test gets its own device and destroys it here, before the base teardown runs.
        vl_destroy_device(dev);
        PlayerLab::TearDown();
    }
    // Fills a zeroed vl_preview_param for the fixture's device and hands it to vl_start_preview,
    // with both callbacks bound to the given viewer; the caller checks the result against null.
    // The viewer must outlive the preview, since the callbacks keep its address.
    base_instance* start(Viewer& viewer, const char* json)
    {
        vl_preview_param p {};
        p.dev = dev;
        p.json = json;
        p.window = reinterpret_cast<void*>(0x77);
        p.status_callback = &Viewer::on_status;
        p.picture_callback = &Viewer::on_picture;
        p.user = &viewer;
        return vl_start_preview(&p);
    }
    // Sends a "stream" command for the given device index to the simulator. Any extra fields are
    // merged into the same JSON object.
    static Json::Value stream_command(int device, Json::Value fields = Json::Value(Json::objectValue))
    {
        fields["cmd"] = "stream";
        fields["device"] = device;
        return sim->must(fields);
    }

    int n = 0;
    device* dev = nullptr;
    Session session;
};

} // namespace

TEST_F(MediaLab, APreviewShowsItsChannelSwitchesStreamsAndStops)
{
    Viewer viewer;
    viewer.channel = 1;
    // Drains the STREAM_OPEN messages already received, so the later counts cover only this
    // preview's requests.
    takeReceived(n, "STREAM_OPEN");
    base_instance* p = start(viewer, R"({"channel": 1, "stream type": "main stream"})");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(viewer.wait_status(R"({"status":"open stream success"})"));
    {
        std::lock_guard<std::mutex> hold(viewer.lock);
        // The first report is kept even though the wait looked for a later one. This shows that
        // "start open stream" comes first and is never lost.
        EXPECT_EQ(viewer.statuses.front(), R"({"status":"start open stream"})") << "never dropped";
    }
    ASSERT_TRUE(viewer.wait([](Viewer& v) { return v.pictures[0] >= 10; }));
    // The played time advances.
    int play = vl_get_play_handle(p);
    // Played time is in microseconds, as the recording test's 3000000 steps of about three seconds
    // show. After ten pictures it must already be positive.
    const uint64_t first_time = VLPlayGetCurPlayedTime(play);
    EXPECT_GT(first_time, 0u);
    ASSERT_TRUE(viewer.wait([&](Viewer&) { return VLPlayGetCurPlayedTime(play) > first_time; }));

    // The same stream again: nothing restarts.
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "main stream"})"), vl_success);
    // Exactly one, the open made by start itself, because the earlier drain cleared the rest.
    // Switching to the stream already playing adds no new open.
    EXPECT_EQ(takeReceived(n, "STREAM_OPEN").size(), 1u);

    // The sub stream, at the sub stream's resolution of the device's
    // settings.
    const std::string sub = state(n)["channels"][1]["streams"]["sub"]["resolution"].asString();
    EXPECT_EQ(vl_switch_stream_type(p, R"({"stream type": "sub stream"})"), vl_success);
    ASSERT_TRUE(viewer.wait([](Viewer& v) { return v.pictures[1] >= 5; }));
    {
        std::lock_guard<std::mutex> hold(viewer.lock);
        EXPECT_EQ(std::to_string(viewer.sizes[1].first) + "*" + std::to_string(viewer.sizes[1].second), sub);
        EXPECT_EQ(viewer.other_channel, 0);
    }
    // The switch to the sub stream must ask the device for exactly one new open, for stream 1.
    const auto opens = takeReceived(n, "STREAM_OPEN");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["stream"].asInt(), 1);

    EXPECT_EQ(vl_stop_preview(p), vl_success);
    viewer.stopped = true;
    // A 300 ms grace period: any status arriving in it increments after_stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(viewer.after_stop.load(), 0);
}

TEST_F(MediaLab, NoReportAfterTheStopWhileTheDeviceKeepsSending)
{
    // Three rounds, each with a fresh viewer destroyed at the end of its round. A report delivered
    // after the stop would reach a dead object in a later round.
    for (int round = 0; round < 3; ++round) {
        Viewer viewer;
        base_instance* p = start(viewer, R"({"channel": 0, "stream type": "mobile stream"})");
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(viewer.wait_status(R"({"status":"open stream success"})"));
        std::atomic<bool> run { true };
        // Floods the preview's stream with device text in state 209 until run is cleared, so
        // reports keep coming while the stop happens.
        std::thread pusher([&] {
            Json::Value text(Json::objectValue);
            text["text"] = R"({"from":"device"})";
            text["state"] = 209;
            while (run.load())
                stream_command(n, text);
        });
        // More than 20 statuses shows that the pushed text reaches the caller as status reports
        // before the stop.
        ASSERT_TRUE(viewer.wait([](Viewer& v) { return v.statuses.size() > 20; }));
        EXPECT_EQ(vl_stop_preview(p), vl_success);
        viewer.stopped = true;
        // The device keeps sending for 200 ms after the stop; only then does the pusher end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run = false;
        pusher.join();
        EXPECT_EQ(viewer.after_stop.load(), 0) << "round " << round;
    }
}

TEST_F(MediaLab, ALogoutStopsARunningPreviewAndRefusalsReachTheCaller)
{
    Viewer refused;
    Json::Value deny(Json::objectValue);
    deny["no_authority"] = true;
    // Sets the simulator to refuse streams. start still returns a handle, and the refusal shows up
    // only as a status.
    stream_command(n, deny);
    base_instance* p = start(refused, R"({"channel": 0})");
    ASSERT_NE(p, nullptr) << "the stream starts; the device refuses it";
    EXPECT_TRUE(refused.wait_status(R"({"status":"no authority"})"));
    // Clears the refusal before stopping, so the preview that follows can open.
    deny["no_authority"] = false;
    stream_command(n, deny);
    EXPECT_EQ(vl_stop_preview(p), vl_success);

    Viewer viewer;
    p = start(viewer, R"({"channel": 0, "stream type": "sub stream"})");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(viewer.wait([](Viewer& v) { return v.pictures[1] >= 3; }));
    // Logs out while the preview runs, without calling vl_stop_preview first.
    EXPECT_EQ(vl_device_logout(dev), vl_success);
    viewer.stopped = true;
    const int pictures = viewer.pictures[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(viewer.after_stop.load(), 0);
    std::lock_guard<std::mutex> hold(viewer.lock);
    // Unchanged after 300 ms: the logout also ended the pictures.
    EXPECT_EQ(viewer.pictures[1], pictures) << "the player is gone";
}

TEST_F(MediaLab, APreviewRecordsLocallyAndCapturesItsChannel)
{
    vltest::TempDir dir;
    Viewer viewer;
    viewer.channel = 2;
    base_instance* p = start(viewer, R"({"channel": 2, "stream type": "sub stream"})");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(viewer.wait([](Viewer& v) { return v.pictures[1] >= 5; }));
    const int play = vl_get_play_handle(p);

    const std::string file = dir.file("preview.vlr");
    const std::string picture = dir.file("first.png");
    const std::string request = "{\"file name\": \"" + file + "\", \"picture name\": \"" + picture + "\"}";
    ASSERT_EQ(vl_start_record(p, request.c_str()), vl_success);
    // A second start while recording is refused, and the first recording goes on.
    EXPECT_EQ(vl_start_record(p, request.c_str()), vl_fail) << "one recording at a time";
    // A few seconds of the stream (at least two key frames). A loaded
    // player that lags behind the stream catches up by skipping ahead, past
    // frames the recording began after: its played time then leaps by the
    // lag, so the seconds are counted once more from where it stands after
    // the first three.
    const uint64_t from = VLPlayGetCurPlayedTime(play);
    // Two successive spans of more than three seconds each. The second span starts from where the
    // played time stands, so a catch-up leap in the first cannot shorten the recording.
    ASSERT_TRUE(viewer.wait([&](Viewer&) { return VLPlayGetCurPlayedTime(play) > from + 3000000u; }));
    const uint64_t later = VLPlayGetCurPlayedTime(play);
    ASSERT_TRUE(viewer.wait([&](Viewer&) { return VLPlayGetCurPlayedTime(play) > later + 3000000u; }));
    vl_record_result result {};
    ASSERT_EQ(vl_stop_record_ex(p, &result), vl_success);
    EXPECT_EQ(vl_stop_record(p), vl_fail) << "it ended";
    EXPECT_GT(result.first, 0u);
    // result.first and result.second are the recording's first and last stamps in microseconds, at
    // least two seconds apart.
    EXPECT_GE(result.second, result.first + 2000000u) << "seconds of frames";

    vlplay::record_file_facts facts;
    // The file's own begin and end stamps must equal what vl_stop_record_ex reported.
    ASSERT_EQ(vlplay::check_record_file(file.c_str(), nullptr, &facts), vlplay::open_ok);
    EXPECT_EQ(facts.begin_us, result.first);
    EXPECT_EQ(facts.end_us, result.second);
    EXPECT_GE(facts.key_frames, 2u);
    EXPECT_EQ(facts.keys.size(), facts.key_frames);
    VLPLAY_TEST_STATE state {};
    ASSERT_EQ(VLPlayTestGetState(play, &state), 0);
    // The player's count of frames written must match the frames found in the file, and none may
    // have been dropped.
    EXPECT_EQ(state.record_written, facts.frames) << "every frame written is in the file";
    EXPECT_EQ(state.record_dropped, 0u);

    // The picture of the recording and a snapshot show the channel played.
    const std::string snapshot = dir.file("now.png");
    ASSERT_EQ(vl_capture_picture(p, ("{\"picture name\": \"" + snapshot + "\"}").c_str()), vl_success);
    // Both the picture named when recording began and the later snapshot are decoded from disk.
    // Each must carry the stamp of channel 2, sub stream 1.
    for (const std::string& name : { picture, snapshot }) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vlmedia::read_file(name, &bytes)) << name;
        vlmedia::picture pic;
        ASSERT_TRUE(vlmedia::decode_image(bytes.data(), bytes.size(), &pic)) << name;
        vlmedia::stamp stamp;
        ASSERT_TRUE(vlmedia::read_stamp(pic, &stamp)) << name;
        EXPECT_EQ(stamp.channel, 2u) << name;
        EXPECT_EQ(stamp.stream, 1u) << name;
    }
    EXPECT_EQ(vl_stop_preview(p), vl_success);
}

} // namespace media_lab_test
