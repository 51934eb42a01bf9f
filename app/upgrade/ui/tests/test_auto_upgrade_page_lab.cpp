// The automatic-upgrade page against simulated cameras, from its Upgrade
// button, through the work pool, the state machine, the multicast
// activation, the web upload, the multicast search after the reboot and the
// restore, on a program clock ten times as fast (the wait before the first
// search shrinks; the search passes and the devices' reboots do not): a new
// camera and an activated one each come back with their new version at
// their old address, their network kept by the restore, and the page is
// usable again; a camera that refuses the token still gets the upload,
// refuses it before its image, is not looked for and is restored all the
// same, its row naming both; a token whose answer is lost
// is sent once, read as no refusal, and the restore follows. The row says
// "Succeeded" only where the camera runs the new firmware: an upload
// refused, or whose answer was lost, reads what the search after the
// restart finds, before the restore and after it.
#include "PageLab.h"
#include "ScaledClock.h"
#include "UpgradePageTests.h"
#include "devices/HttpClient.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/ui/AutoUpgrade.h"

#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_auto_upgrade_page_lab
{

using D = DeviceInfo;

namespace
{

constexpr int kAutoDevices = 7;
// A password the devices' rules take: a new device is activated with it.
const char kAutoPassword[] = "Auto_pass42";

class AutoUpgradePageLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HttpClient::globalInit());
        startPagesLab(kAutoDevices, 67, { "--reboot-seconds", "1", "--password", kAutoPassword });
        for (int n = 0; n < kAutoDevices; ++n)
            setDevice(n, R"({"network":{"https_port":0},"upgrade_plan":{"flash_ms":300,"reboot_ms":1500}})");
    }
    static void TearDownTestSuite()
    {
        PageLabSuite::TearDownTestSuite();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }

    static std::string firmwareOf(int n) { return state(n)["firmware"].asString(); }

    // What device n got on `path` of its web interface since the last call
    // (the device's list is cleared).
    static std::vector<Json::Value> webCalls(int n, const char* path) { return takeReceived(n, path); }

    // The statuses a device's row showed, in turn, each time its page was
    // told of a step (and the page told in turn).
    class StatusTrail : public DeviceWatcher
    {
    public:
        explicit StatusTrail(DeviceWatcher* page)
            : m_page(page)
        {
        }
        void removeWorkDevice(DeviceInfo* device, bool remove) override
        {
            {
                QMutexLocker hold(&m_lock);
                QList<int>& seen = m_seen[device];
                const int status = device->status(D::AutoUpgradeFamily);
                if (seen.isEmpty() || seen.last() != status)
                    seen << status;
            }
            m_page->removeWorkDevice(device, remove);
        }
        QList<int> of(DeviceInfo* device)
        {
            QMutexLocker hold(&m_lock);
            return m_seen.value(device);
        }
        // The status shown last before the restore began (its login shows
        // "Pending", then "Working"). The trail reads the status when the
        // page is told of a change, so on a loaded machine the restore's
        // own statuses may pass between two looks: then it is the one
        // before the end. -1 where none was.
        int beforeRestore(DeviceInfo* device)
        {
            const QList<int> seen = of(device);
            for (int i = 1; i < seen.size(); ++i)
                if (seen[i] == DeviceStatus::Pending || seen[i] == DeviceStatus::Working
                    || seen[i] == DeviceStatus::RestoringDefaults)
                    return seen[i - 1];
            return seen.size() >= 2 ? seen[seen.size() - 2] : -1;
        }

    private:
        DeviceWatcher* m_page;
        QMutex m_lock;
        QMap<DeviceInfo*, QList<int>> m_seen;
    };

    // The page's window over devsim's devices as the multicast search found
    // them, with a firmware file of 64 KiB chosen.
    struct Window : PageLabWindow<AutoUpgrade> {
        explicit Window(int edition = 0)
            : PageLabWindow<AutoUpgrade>(0, edition)
        {
            asMulticastFound(*this);
            // As the search lists them: with the firmware each runs, which
            // the search after an upgrade compares with.
            for (DeviceInfo* d : DeviceInfoMng::instance()->devices())
                for (int n = 0; n < kAutoDevices; ++n)
                    if (d->ip() == ipOf(n))
                        copyRecordText(d->searchRecord.sdk.device_version, firmwareOf(n).c_str());
            page->form().m_pEditFilePath->setText(writeFirmware(dir, "IPC_auto-lab.sw", 64 * 1024, '\x6b'));
            page->form().m_pEditPassword->setText(QLatin1String(kAutoPassword));
        }
        // Presses Upgrade on devsim's devices `ns`; true once the page is
        // usable again and every device's sequence has ended.
        bool upgrade(const QList<int>& ns, QList<D*>& chosen, StatusTrail* trail = nullptr)
        {
            chosen = check(ns);
            // The page keeps a watcher set before it.
            for (D* d : chosen)
                if (trail)
                    d->autoUpgradePage = trail;
            // The page's busy state tells when the last sequence has ended.
            return run(page->form().m_pBtnUpgrade, chosen, D::AutoUpgradeFamily, {}, 180000);
        }
        QTemporaryDir dir;
    };
};

} // namespace

TEST_F(AutoUpgradePageLab, ANewAndAnActivatedCameraComeBackUpgradedWhereTheyWere)
{
    ScaledClock clock(0.1);
    setDevice(0, R"({"activated":false})");
    const std::string before[] = { firmwareOf(0), firmwareOf(1) };
    const std::string ips[] = { state(0)["network"]["ip"].asString(), state(1)["network"]["ip"].asString() };
    for (int n : { 0, 1 })
        takeReceived(n, "");
    Window w;
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade({ 0, 1 }, chosen)) << w.env.logTail().toStdString();
    ASSERT_EQ(chosen.size(), 2);
    // Listed as new; the activation wrote into its record that it has its
    // password, so every table shows it activated without a new search.
    EXPECT_TRUE(chosen[0]->isActivated()) << "its record still says new";

    for (int n : { 0, 1 }) {
        SCOPED_TRACE(n);
        D* d = chosen[n];
        EXPECT_EQ(d->status(D::AutoUpgradeFamily), DeviceStatus::Succeeded);
        EXPECT_FALSE(d->autoUpgradeRunning.load());
        const Json::Value s = state(n);
        EXPECT_NE(s["firmware"].asString(), before[n]) << "the new version";
        EXPECT_EQ(s["network"]["ip"].asString(), ips[n]) << "at its old address";
        EXPECT_TRUE(s["activated"].asBool());
        const auto resets = webCalls(n, "/API/Maintenance/Reset/Set");
        ASSERT_EQ(resets.size(), 1u);
        const std::string network = resets[0]["reset"]["network"].asString();
        EXPECT_TRUE(network == "except_params" || network == "keep") << network;
    }
    EXPECT_TRUE(w.page->form().m_pBtnUpgrade->isEnabled());
    EXPECT_TRUE(w.bar.isEnabled());
    EXPECT_FALSE(w.page->isBatchRunning());
}

// The camera refuses the token, then the upload without one, before its
// image (403 and its word): that settles it, with no search for the camera.
// It runs the firmware it ran, and its row says the upgrade failed, before
// the restore and after it (the restore's own success is no upgrade's), and
// after it names both the refused upload and the restore that followed.
TEST_F(AutoUpgradePageLab, ARefusedTokenStillUploadsAndTheRestoreFollows)
{
    ScaledClock clock(0.1);
    const int n = 2;
    setDevice(n, R"({"upgrade_plan":{"max_size":1024}})"); // no token for an image this large
    const std::string before = firmwareOf(n);
    takeReceived(n, "");
    Window w;
    StatusTrail trail(w.page.get());
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade({ n }, chosen, &trail)) << w.env.logTail().toStdString();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(firmwareOf(n), before);
    // Refused: the search finds it with the version it ran.
    EXPECT_EQ(chosen[0]->status(D::AutoUpgradeFamily), DeviceStatus::UpgradeFailed) << "after the restore";
    EXPECT_EQ(trail.beforeRestore(chosen[0]), DeviceStatus::UpgradeFailed) << "before the restore";
    EXPECT_FALSE(trail.of(chosen[0]).contains(DeviceStatus::Succeeded));
    for (const int searching :
        { DeviceStatus::SearchingAgain, DeviceStatus::NotFoundYet, DeviceStatus::FoundAgain })
        EXPECT_FALSE(trail.of(chosen[0]).contains(searching)) << "not looked for";
    // The row: the refused upload, then the restore the sequence made.
    const QString refused = TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(403)
        + QStringLiteral(": invalid_upgrade_token");
    const QString restored = TextTable::text(356).arg(TextTable::text(20));
    EXPECT_EQ(chosen[0]->statusReason(D::AutoUpgradeFamily), refused + QLatin1Char('\n') + restored);
    const QModelIndex cell = w.page->tableModel()->index(
        w.page->tableModel()->devices().indexOf(chosen[0]), w.page->tableModel()->statusColumn());
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), TextTable::text(24));
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(),
        TextTable::text(24) + QLatin1Char('\n') + refused + QLatin1Char('\n') + restored);
    // The log keeps both outcomes.
    const QString log = w.env.logTail(QStringLiteral("restoreDefaultsKeepNetwork"), 40);
    EXPECT_TRUE(
        log.contains(QStringLiteral("restored (status 5) after an upgrade that did not succeed (status 9: ")))
        << log.toStdString();
    // One list, taken once: the token refused, the upload sent and refused,
    // then the reset.
    Json::Value r(Json::objectValue);
    r["cmd"] = "received";
    r["device"] = n;
    const Json::Value got = sim->must(r)["received"];
    std::vector<std::string> steps;
    for (const Json::Value& e : got) {
        const std::string what = e["what"].asString();
        if (what == "/API/Maintenance/SystemUpgrade/Token" || what == "/API/Maintenance/SystemUpgrade/Upgrade"
            || what == "/API/Maintenance/Reset/Set")
            steps.push_back(what + " " + e["check"].asString());
    }
    EXPECT_EQ(steps,
        (std::vector<std::string> {
            "/API/Maintenance/SystemUpgrade/Token " + std::string("invalid_file_size"),
            "/API/Maintenance/SystemUpgrade/Upgrade no_token", "/API/Maintenance/Reset/Set " }));
    EXPECT_TRUE(w.page->form().m_pBtnUpgrade->isEnabled());
}

TEST_F(AutoUpgradePageLab, ATokenWhoseAnswerIsLostIsSentOnceAndTheRestoreFollows)
{
    ScaledClock clock(0.1);
    const int n = 4;
    const std::string before = firmwareOf(n);
    // The device makes the token, then resets the connection.
    sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n)
        + R"(,"clear":true,"faults":{"/API/Maintenance/SystemUpgrade/Token":{"reset_after":true}}})");
    takeReceived(n, "");
    Window w;
    QList<D*> chosen;
    const bool ended = w.upgrade({ n }, chosen);
    sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + R"(,"clear":true})");
    ASSERT_TRUE(ended) << w.env.logTail().toStdString();
    ASSERT_EQ(chosen.size(), 1);
    // Nothing was uploaded: the row keeps the token's lost answer past the
    // restore.
    EXPECT_EQ(chosen[0]->status(D::AutoUpgradeFamily), DeviceStatus::AnswerLost) << "after the restore";
    EXPECT_EQ(firmwareOf(n), before);
    // Sent once, and without its token no upload; the restore all the same.
    EXPECT_EQ(received(n, "/API/Maintenance/SystemUpgrade/Token").size(), 1u);
    EXPECT_TRUE(received(n, "/API/Maintenance/SystemUpgrade/Upgrade").empty());
    EXPECT_EQ(received(n, "/API/Maintenance/Reset/Set").size(), 1u);
    const QString log = w.env.logTail(QStringLiteral("autoUpgradeDevice"), 40);
    EXPECT_TRUE(log.contains(QStringLiteral("the upgrade token's answer was lost"))) << log.toStdString();
    EXPECT_TRUE(w.page->form().m_pBtnUpgrade->isEnabled());
}

// The upload of the image, and what the row says of it by the version the
// camera runs: its answer lost after the camera took the whole image, or
// answered with HTTP 500 by a camera that took it all the same (the camera
// flashes it and restarts into it either way). The image went once. (A
// camera that refuses its upload and keeps its firmware:
// ARefusedTokenStillUploadsAndTheRestoreFollows.)
TEST_F(
    AutoUpgradePageLab, AnUploadLostOrAnsweredWithAnErrorReadsTheVersionTheCameraRunsBeforeAndAfterTheRestore)
{
    ScaledClock clock(0.1);
    const struct Case {
        const char* what;
        int device;
        const char* fault;
        bool upgraded;
        int beforeRestore;
        int after;
    } cases[] = {
        { "taken, its answer lost", 5, R"({"reset_after":true})", true, DeviceStatus::FoundAgain,
            DeviceStatus::Succeeded },
        // Taken, then answered with HTTP 500 all the same: the camera runs
        // the new firmware, and the row says so.
        { "taken, answered with HTTP 500", 6, R"({"status":500})", true, DeviceStatus::FoundAgain,
            DeviceStatus::Succeeded },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = c.device;
        const std::string before = firmwareOf(n);
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n)
            + R"(,"clear":true,"faults":{"/API/Maintenance/SystemUpgrade/Upgrade":)" + c.fault + "}}");
        takeReceived(n, "");
        Window w;
        StatusTrail trail(w.page.get());
        QList<D*> chosen;
        const bool ended = w.upgrade({ n }, chosen, &trail);
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + R"(,"clear":true})");
        ASSERT_TRUE(ended) << w.env.logTail().toStdString();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(firmwareOf(n) != before, c.upgraded) << firmwareOf(n);
        const auto uploads = received(n, "/API/Maintenance/SystemUpgrade/Upgrade");
        EXPECT_EQ(uploads.size(), 1u) << "sent once";
        const QList<int> seen = trail.of(chosen[0]);
        std::string shown;
        for (int s : seen)
            shown += std::to_string(s) + " ";
        EXPECT_EQ(chosen[0]->status(D::AutoUpgradeFamily), c.after) << "after the restore: " << shown;
        // A camera found again goes to its restore's login at once: the
        // search's statuses are the last it showed before.
        if (c.upgraded) {
            const int last = trail.beforeRestore(chosen[0]);
            EXPECT_TRUE(last == DeviceStatus::FoundAgain || last == DeviceStatus::SearchingAgain
                || last == DeviceStatus::NotFoundYet)
                << shown;
            EXPECT_FALSE(seen.contains(DeviceStatus::UpgradeFailed)) << shown;
        } else {
            EXPECT_EQ(trail.beforeRestore(chosen[0]), c.beforeRestore) << shown;
            EXPECT_FALSE(seen.contains(DeviceStatus::Succeeded)) << shown;
        }
        EXPECT_EQ(received(n, "/API/Maintenance/Reset/Set").size(), 1u) << "restored";
        EXPECT_TRUE(w.page->form().m_pBtnUpgrade->isEnabled());
    }
}

// Edition 33 activates a new device with its own password, "9471": an older
// model keeps the legacy rules that take it, and is made for the edition's
// default user, whose password the activation sets and who then logs in.
TEST_F(AutoUpgradePageLab, Edition33ActivatesANewDeviceWithItsPasswordAndUpgradesIt)
{
    ScaledClock clock(0.1);
    const int n = 3;
    setDevice(n,
        R"({"activated":false,"password_rules":"legacy","users":[{"name":"admin","remove":true},)"
        R"({"name":"operator","remove":true},{"name":"tavik","admin":true,"password":""}]})");
    ASSERT_EQ(state(n)["users"].size(), 1u) << state(n)["users"].toStyledString();
    const std::string before = firmwareOf(n);
    takeReceived(n, "");
    Window w(33);
    ASSERT_EQ(GKAppSetting::instance()->altPassword(), QStringLiteral("9471"));
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade({ n }, chosen)) << w.env.logTail().toStdString();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0]->status(D::AutoUpgradeFamily), DeviceStatus::Succeeded);
    const Json::Value s = state(n);
    EXPECT_TRUE(s["activated"].asBool());
    ASSERT_EQ(s["users"].size(), 1u);
    EXPECT_EQ(s["users"][0]["name"].asString(), "tavik");
    EXPECT_EQ(s["users"][0]["password"].asString(), "9471");
    EXPECT_NE(s["firmware"].asString(), before) << "the new version";
    // The multicast activation, then the upload and the restore as the
    // edition's user with the activation's password.
    // One of them took the password (a repeat of the multicast request
    // finds the device activated already).
    const auto activations = takeReceived(n, "SET_PASSWORD");
    ASSERT_FALSE(activations.empty());
    EXPECT_TRUE(std::any_of(activations.begin(), activations.end(),
        [](const Json::Value& a) { return a["result"].asInt() == 0; }));
    EXPECT_TRUE(w.page->form().m_pBtnUpgrade->isEnabled());
}

} // namespace test_auto_upgrade_page_lab
