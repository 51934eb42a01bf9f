// The video-format page against simulated cameras, from its Set button, with
// the program's clock running ten times as fast (ScaledClock: the budgets,
// the tick and the search period shrink alike): one run of three devices,
// each followed through the format, the wait for its reset, the reboot and
// the page's own searches. A device without a password gets its first one,
// takes the format, is reset and is found again not activated at its
// factory address (status 87, the format kept); one that comes back
// activated ends with 86; one that never comes back ends with 86 once its
// search time has run out. Nothing reaches a record after the run. A
// device that takes the reset and whose answer is lost gets it once, and
// is found at its factory address as one that answered.
#include "PageLab.h"
#include "ScaledClock.h"
#include "VideoFormatCodes.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "pages/ui/VideoFormatFrame.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/qt_poll.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace test_video_format_page_lab
{

namespace
{

constexpr int kDevices = 3;
// A device of its own for the lost answer of the reset.
constexpr int kLostResetDevice = 3;
// Program time runs ten times as fast: 120 s of rebooting in 12 s.
constexpr double kScale = 0.1;

class VideoFormatPageLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite() { startPagesLab(kDevices + 1, 43, { "--reboot-seconds", "2" }); }

    // Whether device n's web interface has had the factory reset (the
    // received entries are taken and kept in `seen`).
    static bool resetReceived(int n, std::vector<Json::Value>& seen)
    {
        const Json::Value got = sim->must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
        for (const Json::Value& r : got)
            seen.push_back(r);
        for (const Json::Value& r : seen) {
            if (r["what"].asString() == "/API/Maintenance/Reset/Set" && r["status"].asInt() == 200)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(VideoFormatPageLab, EachDeviceIsFollowedThroughResetRebootAndSearch)
{
    // Device 0 is new (no password yet); 1 and 2 are activated.
    setDevice(0,
        std::string(R"({"activated":false,"users":[{"name":"admin","password":""},{"name":")")
            + GKAppSetting::kDefaultUser + R"(","password":""}]})");
    for (int n = 0; n < kDevices; ++n)
        sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
    const Json::Value before = state(0);
    const std::string factoryIp = before["reset"]["factory_network"]["ip"].asString();
    ASSERT_NE(factoryIp, before["network"]["ip"].asString());
    // The format the device does not have yet: 1 NTSC, 0 PAL.
    const bool toPal = before["video_format"].asInt() == 1;

    PageLabWindow<VideoFormatFrame> w(0);
    ScaledClock clock(kScale);
    {
        VideoFormatFrame& page = *w.page;
        const QList<DeviceInfo*> devices = w.check({ 0, 1, 2 });
        ASSERT_EQ(devices.size(), kDevices);
        // As the search found the new one.
        devices[0]->searchRecord.sdk.is_first_login = 1;
        page.form().m_VideoFormatComboBox->setCurrentIndex(toPal ? 1 : 0);
        int searches = 0;
        QObject::connect(&page, &VideoFormatFrame::startSearcher, [&] { ++searches; });

        QElapsedTimer t;
        t.start();
        page.form().m_pBtnSet->click();
        ASSERT_TRUE(page.isBatchRunning()) << w.answers.messageTextIds().size();
        VideoFormatCodes codes(devices);

        // Once the reset has reached them: device 1 comes back activated,
        // device 2 not at all.
        std::vector<Json::Value> seen1;
        std::vector<Json::Value> seen2;
        bool backActivated = false;
        bool offline = false;
        const bool ended = vltest::pumpUntil(
            [&] {
                if (!backActivated && resetReceived(1, seen1)) {
                    setDevice(1, R"({"activated":true})");
                    backActivated = true;
                }
                if (!offline && resetReceived(2, seen2)) {
                    sim->must(R"({"cmd":"fault","device":2,"offline":true})");
                    offline = true;
                }
                return !page.isBatchRunning() && page.form().m_pBtnSet->isEnabled();
            },
            180000);
        std::printf(
            "[ run ] %d devices in %lld ms, %d searches\n", kDevices, (long long)t.elapsed(), searches);
        ASSERT_TRUE(ended) << "statuses " << devices[0]->status(DeviceInfo::VideoFormatFamily) << " "
                           << devices[1]->status(DeviceInfo::VideoFormatFamily) << " "
                           << devices[2]->status(DeviceInfo::VideoFormatFamily);
        EXPECT_TRUE(backActivated);
        EXPECT_TRUE(offline);
        EXPECT_GE(searches, 1);

        // Every device went through Holding and Rebooting, each showing
        // its countdown.
        for (DeviceInfo* d : devices) {
            SCOPED_TRACE(d->mac().toStdString());
            EXPECT_GT(codes.count(d, VideoFormatCode::WaitingForResetReboot), 0);
            EXPECT_GT(codes.count(d, VideoFormatCode::WaitingForFormatReboot), 0);
        }
        DeviceInfo* found = devices[0];
        DeviceInfo* activated = devices[1];
        DeviceInfo* lost = devices[2];
        EXPECT_EQ(found->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatChanged);
        EXPECT_EQ(found->ip(), QString::fromStdString(factoryIp));
        EXPECT_FALSE(found->isActivated());
        EXPECT_EQ(codes.count(found, VideoFormatCode::Done), 1);
        EXPECT_EQ(activated->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatFailed);
        EXPECT_EQ(codes.count(activated, VideoFormatCode::KeyOrLoginOrResetFailed), 1);
        EXPECT_EQ(codes.count(activated, VideoFormatCode::TimedOut), 0);
        EXPECT_EQ(lost->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatFailed);
        EXPECT_EQ(codes.count(lost, VideoFormatCode::TimedOut), 1);

        // The new format stays on the devices, and the new one took its
        // first password.
        const Json::Value after = state(0);
        EXPECT_EQ(after["video_format"].asInt(), toPal ? 0 : 1);
        EXPECT_FALSE(after["activated"].asBool());
        EXPECT_EQ(state(1)["video_format"].asInt(), toPal ? 0 : 1);

        // The records are gone and no device points at them; statuses that
        // still come reach none (an ASan build sees any that would).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (DeviceInfo* d : devices) {
            EXPECT_EQ(d->videoFormatRecord, nullptr);
            d->setStatus(DeviceStatus::VideoFormatFailed);
        }
        sim->must(R"({"cmd":"fault","device":2,"offline":false})");
        vltest::pumpUntil([] { return false; }, 500);
        vltest::pumpUntil(
            [&] { return !devices[0]->isBusy() && !devices[1]->isBusy() && !devices[2]->isBusy(); }, 30000);
    }
}

TEST_F(VideoFormatPageLab, AResetTakenWithItsAnswerLostIsSentOnceAndTheDeviceIsFoundAtItsFactoryAddress)
{
    const int n = kLostResetDevice;
    // The device acts on the reset, then resets the connection instead of
    // answering.
    sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n)
        + R"(,"faults":{"/API/Maintenance/Reset/Set":{"reset_after":true}}})");
    sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
    const Json::Value before = state(n);
    const std::string factoryIp = before["reset"]["factory_network"]["ip"].asString();
    ASSERT_NE(factoryIp, before["network"]["ip"].asString());
    const bool toPal = before["video_format"].asInt() == 1;

    PageLabWindow<VideoFormatFrame> w(0);
    ScaledClock clock(kScale);
    VideoFormatFrame& page = *w.page;
    const QList<DeviceInfo*> devices = w.check({ n });
    ASSERT_EQ(devices.size(), 1);
    DeviceInfo* d = devices[0];
    page.form().m_VideoFormatComboBox->setCurrentIndex(toPal ? 1 : 0);
    VideoFormatCodes codes(devices);
    page.form().m_pBtnSet->click();
    ASSERT_TRUE(page.isBatchRunning());
    std::vector<Json::Value> seen;
    const bool ended = vltest::pumpUntil(
        [&] {
            resetReceived(n, seen);
            return !page.isBatchRunning() && page.form().m_pBtnSet->isEnabled();
        },
        180000);
    ASSERT_TRUE(ended) << "status " << d->status(DeviceInfo::VideoFormatFamily);
    resetReceived(n, seen);

    // Sent once, its answer lost.
    int resets = 0;
    for (const Json::Value& r : seen) {
        if (r["what"].asString() == "/API/Maintenance/Reset/Set") {
            ++resets;
            EXPECT_EQ(r["fault"].asString(), "reset_after");
        }
    }
    EXPECT_EQ(resets, 1);
    // The row by what the device holds: the format changed, the device at
    // its factory address, not activated.
    EXPECT_EQ(d->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatChanged);
    EXPECT_EQ(codes.count(d, VideoFormatCode::Done), 1);
    EXPECT_EQ(codes.count(d, VideoFormatCode::KeyOrLoginOrResetFailed), 0);
    EXPECT_EQ(d->ip(), QString::fromStdString(factoryIp));
    EXPECT_FALSE(d->isActivated());
    const Json::Value after = state(n);
    EXPECT_EQ(after["network"]["ip"].asString(), factoryIp);
    EXPECT_FALSE(after["activated"].asBool());
    EXPECT_EQ(after["video_format"].asInt(), toPal ? 0 : 1);
    vltest::pumpUntil([&] { return !d->isBusy(); }, 30000);
}

} // namespace test_video_format_page_lab
