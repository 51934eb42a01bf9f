// The upgrade page's upload to one device against simulated devices, whole:
// the entry of operation 1, its upload slot, the login, then over the web
// interface (HTTP and HTTPS) the key exchange, the token and the upload
// thread, or over VLNet the SDK's upgrade with the file type the device's
// abilities allow; the failures of each step (a token whose answer is lost
// sent once and never read as a refusal); and a final code that ends a
// running upload.
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/UploadThread.h"
#include "operations/WorkerTable.h"
#include "shell/TextTable.h"
#include "support/delays.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradePackParser.h"
#include "upgrade/UpgradeTask.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace test_upgrade_upload_lab
{

using D = DeviceInfo;

namespace
{

// The upgrade page as the device reports to it.
class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool remove) override
    {
        removed = removed || remove;
        vltest::holdAnnouncer();
    }
    bool removed = false;
};

// The upgrade events the device got, in order, with their values.
class UpgradeEvents : public QObject
{
public:
    explicit UpgradeEvents(QObject* device) { device->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == UpgradeEvent) {
            const auto* u = static_cast<QUpgradeEvent*>(e);
            codes.push_back(u->code);
            values.push_back(u->value);
        }
        return false;
    }
    int count(int code) const { return int(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;
    std::vector<int> values;
};

// The upgrade's events and uploads are slow on a loaded machine: a minute.
bool settleUntil(const std::function<bool()>& done, int ms = 60000)
{
    return vltest::pumpUntil(done, ms);
}

bool finalStatus(const D& d)
{
    const int s = d.status(D::UpgradeFamily);
    return s == DeviceStatus::UploadFinished || D::upgradeFailReason(s) >= 0;
}

class UpgradeUploadLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HttpClient::globalInit());
        startLab(vltest::kPatientTimes,
            { "--generate", "8", "--seed", "21", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword });
        // Devices stay through every test: no reboot after an image.
        for (int n = 0; n < 8; ++n)
            set(n, R"({"upgrade_plan":{"flash_ms":600000}})");
    }
    static void TearDownTestSuite()
    {
        VlnetLabSuite::TearDownTestSuite();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }
    void SetUp() override
    {
        D::clearUpgradeQueue();
        QMutexLocker lock(&D::upgradeMutex);
        D::upgradingCount = 0;
    }

    static void set(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    static void web(int n, const std::string& fields)
    {
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + "," + fields + "}");
    }
    static Json::Value takeAll(int n)
    {
        return sim->must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
    }

    // A record of device n as the search fills it.
    static void place(D& d, int n)
    {
        const Json::Value net = state(n)["network"];
        copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
        copyRecordText(d.searchRecord.sdk.mac_addr, state(n)["mac"].asCString());
        d.searchRecord.sdk.web_port = net["web_port"].asUInt();
        d.searchRecord.sdk.media_port = net["media_port"].asUInt();
        d.searchRecord.sdk.https_port = net["https_port"].asUInt();
    }

    // The firmware file of the page, loaded from `bytes`.
    struct Firmware {
        explicit Firmware(int size)
        {
            bytes.resize(size);
            for (int i = 0; i < size; ++i)
                bytes[i] = char((i * 31) ^ (i >> 9));
            path = dir.filePath(QStringLiteral("IPC_fw-lab.bin"));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            f.close();
            loaded = parser.load(path);
        }
        QTemporaryDir dir;
        QByteArray bytes;
        QString path;
        UpgradePackParser parser;
        bool loaded = false;
    };

    // One device of a batch: submitted as the page submits it (the entry
    // on this thread, as a pool thread runs it), followed until its upgrade
    // status is final.
    struct Upload {
        Upload(int n, Firmware& firmware)
            : events(&device)
        {
            place(device, n);
            device.upgradePage = &page;
            supervisor.startBatch({ &device }, nullptr);
            // The reasons as the task ended: the batch ends, and its tasks
            // go, at the supervisor's next tick after that, which a loaded
            // machine may bring before the test looks.
            QObject::connect(
                &supervisor, &UpgradeManager::phaseChanged, &supervisor, [this](UpgradeTask* task) {
                    if (!task->isFinal())
                        return;
                    rowReason = task->reasonShown();
                    workbookReason = task->info ? task->info->reason : QString();
                    ++endedTasks;
                });
            device.upgradeFirmware = &firmware.parser;
            device.upgradeFilePath = firmware.path;
        }
        ~Upload()
        {
            device.logoutDevice(__LINE__);
            QCoreApplication::removePostedEvents(&device);
        }
        bool run()
        {
            D::doUpgradeWork(&device);
            return settleUntil([&] { return finalStatus(device); });
        }
        // Before the supervisor, which may still report as it goes.
        QString rowReason;
        QString workbookReason;
        int endedTasks = 0;
        D device;
        Page page;
        UpgradeManager supervisor;
        UpgradeEvents events;
    };

    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
};

} // namespace

TEST_F(UpgradeUploadLab, TheWebInterfaceTakesTheImageOverHttpAndHttps)
{
    ShellTestEnv env(protocol(0));
    D::setUploadLimitForProtocol(0);
    Firmware firmware(3 * 1024 * 1024 + 123);
    ASSERT_TRUE(firmware.loaded);
    set(1, R"({"network":{"https_port":0}})");
    set(2, R"({"network":{"https_port":443}})");
    for (const int n : { 1, 2 }) {
        SCOPED_TRACE(n);
        takeAll(n);
        Upload u(n, firmware);
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.device.status(D::UpgradeFamily), DeviceStatus::UploadFinished);
        EXPECT_EQ(bool(u.device.isHttps), n == 2);
        EXPECT_TRUE(u.page.removed);
        EXPECT_FALSE(u.device.uploadSlotHeld.load()) << "the slot is free again";

        // 764 before the first progress, the percents rising, 391 last.
        const std::vector<int>& codes = u.events.codes;
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front(), 764);
        EXPECT_EQ(codes.back(), 391);
        int last = -1;
        for (std::size_t i = 1; i + 1 < codes.size(); ++i) {
            EXPECT_EQ(codes[i], 394) << i;
            EXPECT_GE(u.events.values[i], last);
            last = u.events.values[i];
        }
        EXPECT_GE(u.events.count(394), 1);

        // What the device got: the file's name, size and head, then the
        // whole image with the token.
        const Json::Value received = takeAll(n);
        Json::Value token, upload;
        for (const Json::Value& e : received) {
            if (e["path"] == "/API/Maintenance/SystemUpgrade/Token")
                token = e;
            if (e["path"] == "/API/Maintenance/SystemUpgrade/Upgrade")
                upload = e;
        }
        ASSERT_FALSE(token.isNull());
        EXPECT_EQ(token["result"].asString(), "success");
        EXPECT_EQ(token["file_name"].asString(), "IPC_fw-lab.bin");
        EXPECT_EQ(token["size"].asInt64(), firmware.bytes.size());
        EXPECT_TRUE(token["head"].asBool());
        EXPECT_EQ(token["head_hex"].asString(), firmware.bytes.left(1024).toHex().toStdString());
        ASSERT_FALSE(upload.isNull());
        EXPECT_EQ(upload["check"].asString(), "ok");
        EXPECT_EQ(upload["size"].asInt64(), firmware.bytes.size());
        EXPECT_EQ(upload["sha256"].asString(),
            QCryptographicHash::hash(firmware.bytes, QCryptographicHash::Sha256).toHex().toStdString());
        EXPECT_EQ(upload["scheme"].asString(), n == 2 ? "https" : "http");
    }
}

TEST_F(UpgradeUploadLab, EachFailedWebStepEndsTheDeviceWithOne390)
{
    ShellTestEnv env(protocol(0));
    D::setUploadLimitForProtocol(0);
    Firmware firmware(64 * 1024);
    ASSERT_TRUE(firmware.loaded);
    const int n = 3;
    set(n, R"({"network":{"https_port":0}})");
    struct Case {
        const char* what;
        const char* switches; // the device's web switches, as the web command takes them
        bool tokenAsked;
        bool uploaded;
        // How the row's reason and the workbook's begin (empty: not checked
        // here).
        QString row;
        const char* workbook;
    };
    const QString lost = TextTable::text(350);
    const Case cases[] = {
        { "a key reply without Key_lists", R"("answers":{"/API/Maintenance/TransKey/Get":{}})", false, false,
            QString(), "" },
        { "a key reply with a public key",
            R"("answers":{"/API/Maintenance/TransKey/Get":{"Key_lists":[{"type":"base_x_public",)"
            R"("key":"0AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","seq":5}]}})",
            false, false, QString(), "" },
        { "a token refused", R"("faults":{"/API/Maintenance/SystemUpgrade/Token":{"result":"fail"}})", true,
            false, TextTable::text(339), "Upgrade token refused" },
        // The device took the token request, its answer lost: sent once,
        // and never read as a refusal.
        { "a token taken, its answer lost",
            R"("faults":{"/API/Maintenance/SystemUpgrade/Token":{"reset_after":true}})", true, false, lost,
            "No answer from the device; it may have taken the change." },
        { "an upload answered 400", R"("faults":{"/API/Maintenance/SystemUpgrade/Upgrade":{"status":400}})",
            true, true, QString(), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web(n, R"("clear":true)");
        web(n, c.switches);
        takeAll(n);
        Upload u(n, firmware);
        ASSERT_TRUE(u.run());
        settleUntil([] { return false; }, 300); // anything late
        EXPECT_EQ(u.device.status(D::UpgradeFamily), DeviceStatus::UploadInterrupted);
        EXPECT_EQ(u.events.count(390), 1);
        EXPECT_EQ(u.events.count(391), 0);
        const Json::Value received = takeAll(n);
        int keys = 0, tokens = 0, uploads = 0;
        for (const Json::Value& e : received) {
            keys += e["path"] == "/API/Maintenance/TransKey/Get";
            tokens += e["path"] == "/API/Maintenance/SystemUpgrade/Token";
            uploads += e["path"] == "/API/Maintenance/SystemUpgrade/Upgrade";
        }
        EXPECT_EQ(keys, 1);
        EXPECT_EQ(tokens, c.tokenAsked ? 1 : 0);
        EXPECT_EQ(uploads, c.uploaded ? 1 : 0);
        if (c.row.isEmpty())
            continue;
        // The device's row and the day's workbook say why.
        ASSERT_EQ(u.endedTasks, 1);
        EXPECT_TRUE(u.rowReason.startsWith(c.row)) << u.rowReason.toStdString();
        EXPECT_TRUE(u.workbookReason.startsWith(QLatin1String(c.workbook))) << u.workbookReason.toStdString();
    }
    web(n, R"("clear":true)");
}

TEST_F(UpgradeUploadLab, WithoutAWebSessionNothingIsSent)
{
    ShellTestEnv env(protocol(0));
    Firmware firmware(4096);
    const int n = 4;
    takeAll(n);
    D d;
    place(d, n);
    d.upgradeFirmware = &firmware.parser;
    d.upgradeFilePath = firmware.path;
    d.operation = D::Upgrade;
    UpgradeEvents events(&d);
    ASSERT_TRUE(WorkerTable::run(WorkerStep::StartUpgradeDevice, &d));
    ASSERT_TRUE(settleUntil([&] { return finalStatus(d); }));
    settleUntil([] { return false; }, 300);
    EXPECT_EQ(events.codes, std::vector<int> { 390 });
    EXPECT_EQ(takeAll(n).size(), 0u) << "no traffic";
}

TEST_F(UpgradeUploadLab, AFinalCodeEndsARunningWebUpload)
{
    ShellTestEnv env(protocol(0));
    D::setUploadLimitForProtocol(0);
    // At 8 MiB/s (the speed factor) this takes seconds.
    Firmware firmware(48 * 1024 * 1024);
    ASSERT_TRUE(firmware.loaded);
    const int n = 5;
    set(n, R"({"network":{"https_port":0}})");
    takeAll(n);
    Upload u(n, firmware);
    D::doUpgradeWork(&u.device);
    ASSERT_TRUE(settleUntil([&] { return u.events.count(394) > 0; }));
    ASSERT_NE(u.device.uploadThread, nullptr);
    QPointer<QThread> thread(u.device.uploadThread);
    // The page's check ends the device (397) while its image is on the way.
    QCoreApplication::postEvent(&u.device, new QUpgradeEvent(UpgradeEvent, 397));
    ASSERT_TRUE(settleUntil([&] { return u.events.count(397) == 1; }));
    EXPECT_EQ(u.device.uploadThread, nullptr);
    EXPECT_TRUE(thread.isNull()) << "ended and deleted";
    EXPECT_EQ(u.device.status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);

    // The device saw the upload end short; nothing of it reaches the record.
    ASSERT_TRUE(vltest::pollUntil(
        [&] {
            const Json::Value received
                = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
            for (const Json::Value& e : received)
                if (e["path"] == "/API/Maintenance/SystemUpgrade/Upgrade" && e["check"] == "incomplete")
                    return true;
            return false;
        },
        30000));
    settleUntil([] { return false; }, 500);
    // Only progress the upload posted before it was cancelled may follow
    // the final code; the state machine drops it.
    const auto at397 = std::find(u.events.codes.begin(), u.events.codes.end(), 397);
    for (auto it = at397 + 1; it != u.events.codes.end(); ++it)
        EXPECT_EQ(*it, 394);
    EXPECT_EQ(u.events.count(391) + u.events.count(390), 0);
    EXPECT_EQ(u.device.status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
}

TEST_F(UpgradeUploadLab, OverVlnetTheFileTypeFollowsAbilityBit40)
{
    ShellTestEnv env(protocol(1));
    D::setUploadLimitForProtocol(1);
    Firmware firmware(256 * 1024);
    ASSERT_TRUE(firmware.loaded);
    struct Case {
        int device;
        const char* bits;
        int fileType;
    };
    const Case cases[] = {
        { 6, "[0,256,0,0,0,0,0,0]", 7 }, { 7, "[4294967295,4294967039,0,0,0,0,0,0]", 3 }, // every bit but 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        set(c.device, std::string(R"({"record":{"ControlBitArray":)") + c.bits + "}}");
        takeAll(c.device);
        Upload u(c.device, firmware);
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.device.status(D::UpgradeFamily), DeviceStatus::UploadFinished);
        EXPECT_EQ(u.device.upgradeHandle, 0) << "stopped with the session";
        EXPECT_EQ(u.events.codes.back(), 391);
        const std::vector<Json::Value> starts = takeReceived(c.device, "UPGRADE_START");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0]["file_type"].asInt(), c.fileType);
        EXPECT_EQ(starts[0]["length"].asInt64(), firmware.bytes.size());
    }
}

} // namespace test_upgrade_upload_lab
