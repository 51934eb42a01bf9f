// Stream and OSD settings end to end against a simulated four-channel
// recorder, through the operations' entries, the state machine and the
// work pool: what one transport (VLNet or the web interface) sets, the
// other reads back, non-ASCII channel names included; a name past the
// device's 40 bytes is refused over either transport, nothing sent, and one
// of 40 bytes goes whole; values the device does not offer are refused; a
// query answered with no record fails.
#include "ShellTestEnv.h"
#include "common/json.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "operations/stream_osd/StreamOsdSettings.h"
#include "support/delays.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "support/worker_thread.h"
#include "vl_sdk_wrapper.h"

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

namespace test_stream_osd_lab
{

namespace
{

// The stream or OSD page, told when the device's operation has ended.
class SettingsPage : public DeviceWatcher
{
public:
    // Counts each end-of-operation notice so run can check that the page was told at least once,
    // then calls vltest::holdAnnouncer.
    void removeWorkDevice(DeviceInfo*, bool) override
    {
        ++calls;
        vltest::holdAnnouncer();
    }
    // Atomic, so the count that run reads is well defined whichever thread makes the call.
    std::atomic<int> calls { 0 };
};

// Device 0 of the lab is turned into a four-channel recorder by SetUpTestSuite. Every stream and
// OSD check against channels reads its state.
constexpr int kRecorder = 0;

class StreamOsdLab : public vltest::VlnetLabSuite
{
protected:
    // Runs once for the whole suite, so every test shares one lab. Values a test writes to the
    // simulator stay for the next test unless that test sets the state itself, as the refusal test
    // does. The seed keeps the two generated devices repeatable, and no device is inactive or
    // ONVIF.
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "2", "--seed", "11", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword });
        // Only device 0 is reshaped. Device 1 keeps its generated state and is used as a camera by
        // the empty-record test.
        sim->must(R"({"cmd":"set","device":0,"state":{"kind":"nvr","channels":4}})");
    }

    // Fills the search record from the simulator's live state of device n: address, the three
    // ports, and the channel count as the size of its channels array (4 for the recorder after
    // SetUpTestSuite).
    static void place(DeviceInfo& d, int n)
    {
        const Json::Value net = state(n)["network"];
        copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
        d.searchRecord.sdk.web_port = net["web_port"].asUInt();
        d.searchRecord.sdk.media_port = net["media_port"].asUInt();
        d.searchRecord.sdk.https_port = net["https_port"].asUInt();
        d.searchRecord.sdk.channel_number = state(n)["channels"].size();
    }
    // Across these tests, 1 selects VLNet (its writes show up as SET_PARAM) and 0 selects the web
    // interface (its writes go to /API/ChannelConfig/...).
    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
    // Runs the operation's entry on this thread (as a pool thread would),
    // the device's events until its worker has logged out (its last step,
    // after the status and the page); the status.
    static int run(DeviceInfo& d, void (*entry)(void*))
    {
        // The page lives on this stack frame. Both page pointers are cleared again before
        // returning, so the device never keeps a pointer to it.
        SettingsPage page;
        d.streamConfigPage = &page;
        d.osdConfigPage = &page;
        std::atomic<int> logouts { 0 };
        // The lambda captures the local counter by reference, so the connection is dropped before
        // the counter goes out of scope.
        const QMetaObject::Connection counting
            = QObject::connect(&d, &DeviceInfo::logout, [&logouts] { ++logouts; });
        // The entry runs to its end here, and the posted events it leaves are then delivered by
        // the loop below.
        entry(&d);
        // Polls for up to 15000, delivering posted events on each try, until the logout signal has
        // been seen at least once.
        const bool ended = vltest::pollUntil(
            [&] {
                QCoreApplication::sendPostedEvents();
                return logouts.load() > 0;
            },
            15000);
        QObject::disconnect(counting);
        // EXPECT rather than ASSERT, so a timeout still clears the page pointers and returns the
        // status for the caller's own check.
        EXPECT_TRUE(ended);
        EXPECT_GE(page.calls.load(), 1) << "the page is told";
        d.streamConfigPage = nullptr;
        d.osdConfigPage = nullptr;
        return d.lastStatus();
    }
    // The stream settings of the page for the next write.
    static void setStream(DeviceInfo& d, int stream, const char* fps, const char* codec,
        const char* resolution, int level, int bitrate, int customBitrate, int mode)
    {
        // Frame rate, codec and resolution go in as Latin-1 texts; stream index, level, bitrate,
        // custom bitrate and mode follow in that order. In these tests mode 0 reads back as
        // "Predefined" and mode 1 carries the custom bitrate.
        d.setWorkParams(d.user, d.password, d.password, QString(), QLatin1String(fps), QLatin1String(codec),
            QLatin1String(resolution), stream, level, bitrate, customBitrate, mode);
    }
    // Fetches the simulator state anew on each call, so it shows what the recorder holds right
    // after a write.
    static Json::Value channel(int c) { return state(kRecorder)["channels"][c]; }
};

// Indexed by stream number 0..2, matching streamIndex, and used as the keys of a channel's streams
// object in the simulator state.
const char* const kStreams[] = { "main", "sub", "mobile" };

} // namespace

TEST_F(StreamOsdLab, EachStreamSetOverVlnetReadsBackOverTheWebAndTheOtherWay)
{
    // level is written over VLNet and levelBitrate is the bitrate the web read must show for it;
    // for example, level 28 on the main stream reads back as 3072. The web fields and custom feed
    // the second, user-defined write.
    struct Case {
        const char* resolution;
        const char* codec;
        int level;
        int levelBitrate;
        const char* webResolution;
        const char* webCodec;
        int custom;
    };
    // One case per stream, in kStreams order.
    const Case cases[] = {
        { "1280*720", "H265", 28, 3072, "3840*2160", "H265+", 12000 },
        { "640*360", "MJPEG", 21, 3072, "352*240", "H264", 900 },
        { "176*144", "H264", 3, 32, "640*480", "H265", 64 },
    };
    for (int stream = 0; stream < 3; ++stream) {
        SCOPED_TRACE(kStreams[stream]);
        const Case& c = cases[stream];
        // Snapshot of the second channel, to prove that a write to channel 0 leaves it untouched.
        const Json::Value secondBefore = channel(1)["streams"];
        {
            // Each transport gets its own block, so one ShellTestEnv is gone before the next, with
            // the other protocol, is made.
            ShellTestEnv env(protocol(1));
            DeviceInfo d;
            place(d, kRecorder);
            // Predefined write: frame rate 12, bitrate and custom bitrate 0, mode 0, so only the
            // level sets the bitrate.
            setStream(d, stream, "12", c.codec, c.resolution, c.level, 0, 0, 0);
            EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), StreamOsd::kWriteOk);
        }
        const Json::Value kept = channel(0)["streams"][kStreams[stream]];
        EXPECT_EQ(kept["resolution"].asString(), c.resolution);
        EXPECT_EQ(kept["codec"].asString(), c.codec);
        EXPECT_EQ(kept["level"].asInt(), c.level);
        EXPECT_EQ(channel(1)["streams"], secondBefore) << "channel 2 stays";
        {
            ShellTestEnv env(protocol(0));
            DeviceInfo d;
            place(d, kRecorder);
            d.streamIndex = stream;
            EXPECT_EQ(run(d, &DeviceInfo::doGetStreamWork), StreamOsd::kReadOk);
            EXPECT_EQ(d.resolutionText, QLatin1String(c.resolution));
            EXPECT_EQ(d.frameRateText, QStringLiteral("12"));
            EXPECT_EQ(d.codecText, QLatin1String(c.codec));
            // In predefined mode the bitrate read back is derived from the level, not from the
            // zero that was written.
            EXPECT_EQ(d.bitrate, c.levelBitrate);
            EXPECT_EQ(d.bitrateMode, 0);
            EXPECT_EQ(d.bitrateModeText, QStringLiteral("Predefined"));

            // The web write, user-defined, from what was read.
            setStream(d, stream, "20fps", c.webCodec, c.webResolution, 0, 5000, c.custom, 1);
            EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), StreamOsd::kWriteOk);
        }
        {
            ShellTestEnv env(protocol(1));
            DeviceInfo d;
            place(d, kRecorder);
            d.streamIndex = stream;
            // Seeded with a marker, so a read that stored nothing fails the codec check below.
            d.codecText = QStringLiteral("before");
            EXPECT_EQ(run(d, &DeviceInfo::doGetStreamWork), StreamOsd::kReadOk);
            EXPECT_EQ(d.resolutionText, QLatin1String(c.webResolution));
            EXPECT_EQ(d.frameRateText, QStringLiteral("20"));
            EXPECT_EQ(d.codecText, QLatin1String(c.webCodec));
            EXPECT_EQ(d.bitrateMode, 1);
            EXPECT_EQ(d.bitrate, c.custom);
        }
    }
}

TEST_F(StreamOsdLab, ValuesTheDeviceDoesNotOfferAreRefusedOverBothTransports)
{
    // Pins the main stream of channel 0 to known values; the other three channels are given empty
    // objects.
    sim->must(R"({"cmd":"set","device":0,"state":{"channels":[{"streams":{"main":{"resolution":"1920*1080",)"
              R"("codec":"H264","fps":25,"bitrate_mode":"Predefined","level":21}}},{},{},{}]}})");
    {
        // No entry matches: the device's resolution stays, the rest is set.
        ShellTestEnv env(protocol(1));
        DeviceInfo d;
        place(d, kRecorder);
        // "1921*1080" matches no offered resolution. The write still succeeds: the resolution
        // stays 1920*1080, while frame rate 8 and codec H265 are stored.
        setStream(d, 0, "8", "H265", "1921*1080", 21, 0, 0, 0);
        EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), StreamOsd::kWriteOk);
        EXPECT_EQ(channel(0)["streams"]["main"]["resolution"].asString(), "1920*1080");
        EXPECT_EQ(channel(0)["streams"]["main"]["fps"].asInt(), 8);
        // The main stream has no MJPEG.
        setStream(d, 0, "8", "MJPEG", "1920*1080", 21, 0, 0, 0);
        // A refused write stores nothing, so the codec stays H265 from the write before.
        EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), StreamOsd::kWriteFailed);
        EXPECT_EQ(channel(0)["streams"]["main"]["codec"].asString(), "H265");
    }
    {
        ShellTestEnv env(protocol(0));
        DeviceInfo d;
        place(d, kRecorder);
        setStream(d, 0, "8", "MJPEG", "1920*1080", 0, 2048, 0, 0);
        EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), StreamOsd::kWriteFailed);
        // Over the web the predefined bitrate has to match a level; 2000 matches none, so the
        // whole write is refused.
        setStream(d, 0, "8", "H264", "1920*1080", 0, 2000, 0, 0); // no level has 2000
        EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), StreamOsd::kWriteFailed);
        EXPECT_EQ(channel(0)["streams"]["main"]["codec"].asString(), "H265");
    }
}

TEST_F(StreamOsdLab, OsdNamesWithNonAsciiTextOverBothTransports)
{
    // Past the device's 40 bytes a name is refused over either transport,
    // nothing sent; 40 bytes go whole.
    const QString longName = QStringLiteral("Einfahrt Süd – 東門 Kamera Nord-Ost Tür");
    const QString whole = QStringLiteral("Einfahrt Süd – 東門 Kamera Nord-Ost");
    ASSERT_EQ(whole.toUtf8().size(), 40);
    const std::string first = channel(0)["name"].asString();
    const std::string second = channel(1)["name"].asString();
    // VLNet first, then the web interface; each pass must refuse the long name without sending
    // anything.
    for (const int p : { 1, 0 }) {
        SCOPED_TRACE(p);
        ShellTestEnv env(protocol(p));
        DeviceInfo d;
        place(d, kRecorder);
        // Arguments map to name x, name y, time x and time y: 120,560 and 800,32 in the texts read
        // back later.
        d.setOsdParams(120, 560, 800, 32, longName);
        d.setDateTimeParam(QDateTime::currentDateTime());
        // Drains the VLNet writes recorded so far, so the emptiness check below sees only this
        // run's requests.
        takeReceived(kRecorder, "SET_PARAM");
        EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), StreamOsd::kWriteFailed);
        // The refusal reason depends on the name and on whether the transport is VLNet (p == 1).
        EXPECT_EQ(d.statusReason(DeviceInfo::OsdFamily), StreamOsd::osdNameRefusal(longName, p == 1));
        EXPECT_TRUE(takeReceived(kRecorder, p ? "SET_PARAM" : "/API/ChannelConfig/OSD/Set").empty());
        EXPECT_EQ(channel(0)["name"].asString(), first) << "the device keeps its name";
    }
    {
        ShellTestEnv env(protocol(1));
        DeviceInfo d;
        place(d, kRecorder);
        d.setOsdParams(120, 560, 800, 32, whole);
        EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), StreamOsd::kWriteOk);
        // Unlike the web write further down, which fills both position texts.
        EXPECT_EQ(d.osdNamePosText, QString()) << "the VLNet write refreshes no position text";
    }
    const QByteArray cut = whole.toUtf8();
    // The 40-byte name is stored byte for byte, with nothing cut.
    EXPECT_EQ(channel(0)["name"].asString(), cut.toStdString());
    EXPECT_EQ(channel(0)["osd"]["name_x"].asInt(), 120);
    EXPECT_EQ(channel(0)["osd"]["date_y"].asInt(), 32);
    EXPECT_EQ(channel(1)["name"].asString(), second) << "other channels go back as they came";
    {
        ShellTestEnv env(protocol(0));
        DeviceInfo d;
        place(d, kRecorder);
        // Page values 1..4 are preset so the read can be shown to fill only the texts; osdNameX
        // stays 1.
        d.setOsdParams(1, 2, 3, 4, QString());
        EXPECT_EQ(run(d, &DeviceInfo::doGetOsdWork), StreamOsd::kReadOk);
        EXPECT_EQ(d.osdNameText, QString::fromUtf8(cut));
        EXPECT_EQ(d.osdNamePosText, QStringLiteral("120,560"));
        EXPECT_EQ(d.osdTimePosText, QStringLiteral("800,32"));
        EXPECT_EQ(d.osdNameX, 1) << "the read leaves the page's values";
        const auto asked = takeReceived(kRecorder, "/API/ChannelConfig/OSD/Get");
        ASSERT_FALSE(asked.empty());
        // The web OSD query asks for all four channels at once, CH1 to CH4, in its request body.
        EXPECT_NE(
            asked.back()["body"].asString().find(R"("channel":["CH1","CH2","CH3","CH4"])"), std::string::npos)
            << asked.back()["body"].asString();

        // A Cyrillic name over the web; this write refreshes the position texts to "7,8" and
        // "9,10".
        d.setOsdParams(7, 8, 9, 10, QStringLiteral("Лестница 2"));
        d.setDateTimeParam(QDateTime::currentDateTime());
        EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), StreamOsd::kWriteOk);
        EXPECT_EQ(d.osdNamePosText, QStringLiteral("7,8"));
        EXPECT_EQ(d.osdTimePosText, QStringLiteral("9,10"));

        // An empty name is written as one over the web interface as over
        // VLNet (below): the device takes it either way.
        takeReceived(kRecorder, "/API/ChannelConfig/OSD/Set");
        d.setOsdParams(7, 8, 9, 10, QString());
        EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), StreamOsd::kWriteOk);
        EXPECT_EQ(takeReceived(kRecorder, "/API/ChannelConfig/OSD/Set").size(), 1u);
        EXPECT_EQ(channel(0)["name"].asString(), "");
        // Restores the name so the VLNet read in the next block has a non-empty name to show.
        d.setOsdParams(7, 8, 9, 10, QStringLiteral("Лестница 2"));
        EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), StreamOsd::kWriteOk);
    }
    {
        ShellTestEnv env(protocol(1));
        DeviceInfo d;
        place(d, kRecorder);
        EXPECT_EQ(run(d, &DeviceInfo::doGetOsdWork), StreamOsd::kReadOk);
        EXPECT_EQ(d.osdNameText, QStringLiteral("Лестница 2"));
        EXPECT_EQ(d.osdNamePosText, QStringLiteral("7,8"));
        EXPECT_EQ(d.osdTimePosText, QStringLiteral("9,10"));

        // Over VLNet an empty name is written as one.
        d.setOsdParams(7, 8, 9, 10, QString());
        EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), StreamOsd::kWriteOk);
        EXPECT_EQ(channel(0)["name"].asString(), "");
    }
}

TEST_F(StreamOsdLab, AQueryAnsweredWithNoRecordFailsAndWritesNothing)
{
    constexpr int kCamera = 1;
    // From here on, device 1 answers parameter queries with no record, until the fault is cleared
    // at the end of this test.
    sim->must(R"({"cmd":"fault","device":1,"empty_params":true})");
    ShellTestEnv env(protocol(1));
    DeviceInfo d;
    place(d, kCamera);
    // Both drains drop earlier traffic, so the counts below cover only this test.
    takeReceived(kCamera, "QUERY_PARAM");
    takeReceived(kCamera, "SET_PARAM");
    d.osdNameText = QStringLiteral("before");
    for (int stream = 0; stream < 3; ++stream) {
        d.streamIndex = stream;
        d.codecText = QStringLiteral("before");
        EXPECT_EQ(run(d, &DeviceInfo::doGetStreamWork), StreamOsd::kReadFailed);
        EXPECT_EQ(d.codecText, QStringLiteral("before")) << "nothing stored";
        setStream(d, stream, "10", "H264", "1280*720", 3, 0, 0, 0);
        EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), StreamOsd::kWriteFailed);
    }
    EXPECT_EQ(run(d, &DeviceInfo::doGetOsdWork), StreamOsd::kReadFailed);
    EXPECT_EQ(d.osdNameText, QStringLiteral("before"));
    d.setOsdParams(1, 2, 3, 4, QStringLiteral("x"));
    EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), StreamOsd::kWriteFailed);

    // Eight queries: one for each of the three stream reads and three stream writes, plus the OSD
    // read and the OSD write. Each write queried first and, given no record, sent nothing.
    const auto queries = takeReceived(kCamera, "QUERY_PARAM");
    ASSERT_EQ(queries.size(), 8u);
    for (const Json::Value& q : queries) {
        EXPECT_EQ(q["count"].asInt(), 0);
        EXPECT_EQ(q["result"].asInt(), 0);
    }
    EXPECT_TRUE(takeReceived(kCamera, "SET_PARAM").empty()) << "no write without a record";
    // Clearing the fault lets the same read succeed, which shows the fault was the cause, and
    // leaves device 1 answering normally for later tests.
    sim->must(R"({"cmd":"fault","device":1,"empty_params":false})");
    d.streamIndex = 0;
    EXPECT_EQ(run(d, &DeviceInfo::doGetStreamWork), StreamOsd::kReadOk);
}

TEST_F(StreamOsdLab, AMainStreamBitrateSetThroughTheLibraryIsWhatTheStreamReadShows)
{
    // The library's encoding page and the program's stream read over VLNet
    // meet in the same record: a level set on channel 1 through
    // vl_set_param is what the stream read answers.
    struct Login {
        std::atomic<bool> success { false };
        // May run on a library thread, hence the atomic flag. Any status text containing "success"
        // counts as logged in.
        static void VL_CALL onStatus(const char* json, void* user)
        {
            if (std::strstr(json, "\"success\""))
                static_cast<Login*>(user)->success = true;
        }
    } login;
    const Json::Value recorder = state(kRecorder);
    Json::Value request(Json::objectValue);
    request["ip or id"] = recorder["network"]["ip"];
    request["user"] = recorder["users"][0]["name"];
    request["password"] = GKAppSetting::kDefaultPassword;
    const std::string json = vljson::write_compact(request);
    device* dev = vl_create_device();
    vl_login_param p;
    // Zeroes every field the test does not set below.
    std::memset(&p, 0, sizeof p);
    p.dev = dev;
    p.json = json.c_str();
    p.status_callback = &Login::onStatus;
    p.user = &login;
    // The call only starts the login; the callback reports the outcome, waited for up to 30000.
    ASSERT_EQ(vl_device_login_ex(&p), vl_success);
    ASSERT_TRUE(vltest::pollUntil([&] { return login.success.load(); }, 30000));

    // A buffer of 1 << 18 = 262144 bytes for the whole encoding page, which holds one record per
    // channel.
    std::vector<char> out(1 << 18);
    ASSERT_EQ(
        vl_query_param(dev, R"({"message": 570, "type": 1000})", out.data(), int(out.size())), vl_success);
    Json::Value all;
    ASSERT_TRUE(vljson::parse(out.data(), all));
    ASSERT_EQ(all.size(), 4u);
    // Always differs from the current level: 5 becomes 6, and any other value, 6 included, becomes
    // 5. So the read below cannot pass on a stale value.
    const int level = all[0]["Bitrate"].asInt() == 5 ? 6 : 5;
    all[0]["Bitrate"] = level;
    // Mode 0 is set with the level, so the stream read's bitrate comes from the level, as
    // bitrateOfLevel checks below.
    all[0]["BitRateMode"] = 0;
    // A set waits on the device: off the GUI thread, as another client's.
    const std::string page = vljson::write_compact(all);
    EXPECT_EQ(vltest::offGuiThread(
                  [&] { return vl_set_param(dev, R"({"message": 570, "type": 2000})", page.c_str()); }),
        vl_success);
    // The library's device is released before the program reads the same record over its own VLNet
    // path.
    vl_destroy_device(dev);

    ShellTestEnv env(protocol(1));
    DeviceInfo d;
    place(d, kRecorder);
    d.streamIndex = 0;
    EXPECT_EQ(run(d, &DeviceInfo::doGetStreamWork), StreamOsd::kReadOk);
    EXPECT_EQ(d.qualityLevel, level);
    // Stream 0 is the main stream, whose level-to-bitrate mapping is used here.
    EXPECT_EQ(d.bitrate, StreamOsd::bitrateOfLevel(0, level));
}

TEST_F(StreamOsdLab, AnOsdNameSetThroughTheLibraryIsWhatTheOsdReadShows)
{
    // The library's OSD page and the program's OSD read over VLNet meet in
    // the same record: a name and a time mode set on channel 0 through
    // vl_set_param are what the read and the device's state show.
    struct Login {
        std::atomic<bool> success { false };
        static void VL_CALL onStatus(const char* json, void* user)
        {
            if (std::strstr(json, "\"success\""))
                static_cast<Login*>(user)->success = true;
        }
    } login;
    const Json::Value recorder = state(kRecorder);
    Json::Value request(Json::objectValue);
    request["ip or id"] = recorder["network"]["ip"];
    request["user"] = recorder["users"][0]["name"];
    request["password"] = GKAppSetting::kDefaultPassword;
    const std::string json = vljson::write_compact(request);
    device* dev = vl_create_device();
    vl_login_param p;
    std::memset(&p, 0, sizeof p);
    p.dev = dev;
    p.json = json.c_str();
    p.status_callback = &Login::onStatus;
    p.user = &login;
    ASSERT_EQ(vl_device_login_ex(&p), vl_success);
    ASSERT_TRUE(vltest::pollUntil([&] { return login.success.load(); }, 30000));

    std::vector<char> out(1 << 18);
    ASSERT_EQ(
        vl_query_param(dev, R"({"message": 573, "type": 1000})", out.data(), int(out.size())), vl_success);
    Json::Value all;
    ASSERT_TRUE(vljson::parse(out.data(), all));
    ASSERT_EQ(all.size(), 4u);
    // Only the first channel's record is changed; the other three are written back as they were
    // queried.
    all[0]["ChnName"] = "Hall 1";
    all[0]["ChnNamePos_X"] = 64;
    all[0]["TimeMode"] = 1;
    const std::string page = vljson::write_compact(all);
    EXPECT_EQ(vltest::offGuiThread(
                  [&] { return vl_set_param(dev, R"({"message": 573, "type": 2000})", page.c_str()); }),
        vl_success);
    vl_destroy_device(dev);

    ShellTestEnv env(protocol(1));
    DeviceInfo d;
    place(d, kRecorder);
    EXPECT_EQ(run(d, &DeviceInfo::doGetOsdWork), StreamOsd::kReadOk);
    EXPECT_EQ(d.osdNameText, QStringLiteral("Hall 1"));
    // Only the X part of the position text is compared, since only ChnNamePos_X was changed.
    EXPECT_EQ(d.osdNamePosText.section(QLatin1Char(','), 0, 0), QStringLiteral("64"));
    // TimeMode 1 set through the library shows in the simulator's state as time_format 12.
    EXPECT_EQ(channel(0)["osd"]["time_format"].asInt(), 12);
}

} // namespace test_stream_osd_lab
