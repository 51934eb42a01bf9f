// The automatic upgrade of one camera over VLNet (the protocol setting 1)
// against a simulated device, whole: the entry of operation 26, the VLNet
// login, the SDK's upgrade of the file, the device's flash and reboot, the
// LAN search for it after the reboot (27; the wait before it on a program
// clock ten times as fast, the search itself real), and the restore of its
// defaults keeping its network over a VLNet login (29). Judged on the
// device's side: its new firmware, its reboot, the reset record it took,
// its address kept.
#include "ScaledClock.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "support/delays.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"
#include "vlnet.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace test_auto_upgrade_vlnet_lab
{

using D = DeviceInfo;

namespace
{

// The automatic-upgrade page as the device's sequence reports to it: the
// end of the sequence ends its busy mark, as the page's does.
class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo* d, bool remove) override
    {
        if (!remove)
            return;
        d->autoUpgradeRunning = false;
        ended = true;
        vltest::holdAnnouncer();
    }
    std::atomic<bool> ended { false };
};

class AutoUpgradeVlnetLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "2", "--seed", "29", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword });
        sim->must(R"({"cmd":"set","device":0,"state":{"kind":"ipc","channels":1,)"
                  R"("upgrade_plan":{"flash_ms":300,"reboot_ms":1500}}})");
    }

    static Json::Value received(int n)
    {
        return sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
    }
};

} // namespace

TEST_F(AutoUpgradeVlnetLab, ACameraIsUploadedFoundAgainAndRestoredKeepingItsNetwork)
{
    ShellTestOptions o;
    o.curpro = 1;
    ShellTestEnv env(o);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IPC_auto-vlnet.sw"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(96 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7) ^ (i >> 5));
        file.write(bytes);
    }
    const Json::Value before = state(0);
    sim->must(R"({"cmd":"received","device":0,"clear":true})");

    D d;
    copyRecordText(d.searchRecord.sdk.ip, before["network"]["ip"].asCString());
    copyRecordText(d.searchRecord.sdk.mac_addr, before["mac"].asCString());
    copyRecordText(d.searchRecord.sdk.device_version, before["firmware"].asCString());
    d.searchRecord.sdk.web_port = before["network"]["web_port"].asUInt();
    d.searchRecord.sdk.media_port = before["network"]["media_port"].asUInt();
    d.user = QLatin1String(GKAppSetting::kDefaultUser);
    d.password = QLatin1String(GKAppSetting::kDefaultPassword);
    d.upgradeFilePath = path;
    Page page;
    d.autoUpgradePage = &page;
    d.autoUpgradeRunning = true;

    ScaledClock clock(0.1);
    // The page's entry, on this thread as a pool thread runs it.
    D::doAutoUpgradeWork(&d);
    ASSERT_TRUE(vltest::pumpUntil([&] { return page.ended.load(); }, 240000)) << env.logTail().toStdString();
    EXPECT_EQ(d.status(D::AutoUpgradeFamily), DeviceStatus::Succeeded) << env.logTail().toStdString();
    // The page hears of the end before the worker that told it logs out:
    // the login is read once the worker is done.
    ASSERT_TRUE(vltest::pumpUntil([&] { return !d.isBusy(); }, 60000));
    EXPECT_EQ(d.connectionHandle, 0) << "logged out";

    // The device's side: upgraded and rebooted, then reset over a second
    // login, where it was.
    const Json::Value after = state(0);
    EXPECT_NE(after["firmware"].asString(), before["firmware"].asString());
    EXPECT_GT(after["boots"].asInt(), before["boots"].asInt());
    EXPECT_EQ(after["network"]["ip"].asString(), before["network"]["ip"].asString());
    int upgrades = 0;
    int resets = 0;
    int loginsAfterUpgrade = 0;
    for (const Json::Value& r : received(0)) {
        const std::string what = r["what"].asString();
        if (what == "UPGRADE_START")
            ++upgrades;
        else if (what == "LOGIN" && upgrades > 0)
            ++loginsAfterUpgrade;
        else if (what == "SET_PARAM" && r["msg"].asInt() == VLNET_PARAM_RESET)
            ++resets;
    }
    EXPECT_EQ(upgrades, 1);
    EXPECT_GE(loginsAfterUpgrade, 1) << "the restore's own login, after the reboot";
    EXPECT_EQ(resets, 1);
}

} // namespace test_auto_upgrade_vlnet_lab
