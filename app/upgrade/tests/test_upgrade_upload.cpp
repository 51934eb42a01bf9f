// The upgrade page's upload to one device without devices: the pure helpers
// (file type, token body and name, the token read), the requests' shapes on
// a loopback web interface, the transport rule, and the VLNet start that the
// SDK refuses. The whole upload against simulated devices is
// test_upgrade_upload_lab.
#include "LoopbackWeb.h"
#include "StateMachineFixture.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/UploadThread.h"
#include "devices/WebSecrets.h"
#include "operations/WorkerTable.h"
#include "shell/Utilities.h"
#include "support/qt_poll.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradeRequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using machine_test::LoopbackWeb;
using machine_test::MachineFixture;
using D = DeviceInfo;

namespace
{

const QString kSalt16 = QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="); // bytes 0..15
const QByteArray kSaltReply
    = R"({"result":"success","data":{"Key_lists":[{"type":"base_salt","key":"AAECAwQFBgcICQoLDA0ODw==","iter":1000,"seq":7}]}})";

QString logText()
{
    QFile f(GKAppSetting::instance()->logFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Firmware bytes in memory.
class Bytes : public UploadDataSource
{
public:
    explicit Bytes(int size)
        : m_bytes(size, 0)
    {
        for (int i = 0; i < size; ++i)
            m_bytes[i] = char(i * 13 + 5);
    }
    const char* uploadData() const override { return m_bytes.constData(); }
    qint64 uploadSize() const override { return m_bytes.size(); }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The upgrade events the device got, in order.
class UpgradeEvents : public QObject
{
public:
    explicit UpgradeEvents(QObject* device) { device->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == UpgradeEvent)
            codes.push_back(static_cast<QUpgradeEvent*>(e)->code);
        return false;
    }
    int count(int code) const { return int(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;
};

bool settleUntil(const std::function<bool()>& done, int ms = 60000)
{
    return vltest::pumpUntil(done, ms);
}

QByteArray bodyOf(const QByteArray& request)
{
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

bool finalStatus(const D& d)
{
    const int s = d.status(D::UpgradeFamily);
    return s == DeviceStatus::UploadFinished || D::upgradeFailReason(s) >= 0;
}

} // namespace

// ---- Pure helpers ----------------------------------------------------------------

TEST(UpgradeRequests, FileTypeComesFromAbilityBit40)
{
    using namespace UpgradeRequests;
    VLNET_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(fileTypeOf(&info), 3);
    info.control_bit_array[1] = 1u << 8; // ability bit 40
    EXPECT_EQ(fileTypeOf(&info), 7);
    // Byte 557 of the block holds that bit, as the device sends it.
    std::memset(&info, 0, sizeof info);
    reinterpret_cast<unsigned char*>(&info)[557] = 1;
    EXPECT_EQ(fileTypeOf(&info), 7);
    info.control_bit_array[1] = ~(1u << 8); // every other bit
    info.control_bit_array[0] = ~0u;
    EXPECT_EQ(fileTypeOf(&info), 3);
    EXPECT_EQ(fileTypeOf(nullptr), 3) << "VLNetGetDevInfo failed";
}

TEST(UpgradeRequests, TheTokenBodyNamesTheFileAndCarries1024HeadNumbers)
{
    using namespace UpgradeRequests;
    struct NameCase {
        QString path;
        QString page; // tokenFileName
        QString automatic; // autoTokenFileName
    };
    const NameCase names[] = {
        { QStringLiteral("/home/u/firmware/IPC_2.1.bin"), QStringLiteral("IPC_2.1.bin"),
            QStringLiteral("IPC_2.1.bin") },
        { QStringLiteral("IPC.bin"), QStringLiteral("IPC.bin"), QStringLiteral("IPC.bin") },
        { QStringLiteral("/tmp/dir/"), QString(), QString() },
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(tokenFileName(c.path), c.page) << c.path.toStdString();
        EXPECT_EQ(autoTokenFileName(c.path), c.automatic) << c.path.toStdString();
    }
    // The automatic upgrade cuts after "/" only.
    EXPECT_EQ(autoTokenFileName(QStringLiteral("C:\\fw\\a.bin")), QStringLiteral("C:\\fw\\a.bin"));

    const QJsonObject auth { { QStringLiteral("cipher"), QStringLiteral("c") },
        { QStringLiteral("seq"), 9 } };
    for (const int headSize : { 0, 3, 1024, 4000 }) {
        SCOPED_TRACE(headSize);
        QByteArray head(headSize, 0);
        for (int i = 0; i < headSize; ++i)
            head[i] = char(255 - i % 256);
        const QByteArray text = tokenRequestBody(auth, QStringLiteral("a.bin"), 5000, head);
        EXPECT_FALSE(text.contains("\n    ")) << "compact";
        const QJsonObject body = jsonFromBytes(text);
        EXPECT_EQ(body.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("base_secondary_authentication")).toObject(), auth);
        EXPECT_EQ(data.value(QStringLiteral("file_name")).toString(), QStringLiteral("a.bin"));
        EXPECT_EQ(data.value(QStringLiteral("file_size")).toDouble(), 5000);
        const QJsonArray numbers = data.value(QStringLiteral("upgrade_head")).toArray();
        ASSERT_EQ(numbers.size(), 1024);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(numbers.at(i).toInt(-1), i < headSize ? 255 - i % 256 : 0) << i;
    }
}

TEST(UpgradeRequests, TheTokenIsANonEmptyTextOrNothing)
{
    struct Case {
        const char* reply;
        const char* token; // null: none
    };
    const Case cases[] = {
        { R"({"result":"success","data":{"upgrade_token":"t-1"}})", "t-1" },
        { R"({"result":"success","data":{"upgrade_token":""}})", nullptr },
        { R"({"result":"success","data":{"upgrade_token":12}})", nullptr },
        { R"({"result":"success","data":{"upgrade_token":["t"]}})", nullptr },
        { R"({"result":"success","data":"upgrade_token"})", nullptr },
        { R"({"result":"success"})", nullptr },
    };
    for (const Case& c : cases) {
        const auto token = UpgradeRequests::upgradeTokenOf(jsonFromBytes(c.reply));
        if (c.token)
            EXPECT_EQ(token.value_or(QString()), QLatin1String(c.token)) << c.reply;
        else
            EXPECT_FALSE(token) << c.reply;
    }
}

// ---- The web path on loopback -------------------------------------------------------

TEST(UpgradeUpload, TheWebPathSendsItsThreeRequestsInTheirShapes)
{
    ASSERT_TRUE(HttpClient::globalInit());
    MachineFixture f;
    f.watch(&D::upgradePage, "upgrade");
    WorkerTable::reset(); // the real steps
    LoopbackWeb web(
        { kSaltReply, R"({"result":"success","data":{"upgrade_token":"t-1"}})", R"({"result":"success"})" });
    machine_test::setAddress(*f.device, "127.0.0.1", web.port());
    Bytes firmware(3000);
    f.device->user = QStringLiteral("admin");
    f.device->password = QStringLiteral("Admin_123");
    f.device->cookie = "session=1";
    f.device->csrfToken = "csrf-1";
    f.device->wrapperDevice = vl_create_device();
    f.device->upgradeFirmware = &firmware;
    f.device->upgradeFilePath = QStringLiteral("/home/u/firmware/IPC_2.1.bin");
    f.device->operation = D::Upgrade;
    UpgradeEvents events(f.device.get());

    ASSERT_TRUE(WorkerTable::run(WorkerStep::StartUpgradeDevice, f.device.get()));
    ASSERT_TRUE(settleUntil([&] { return finalStatus(*f.device); }));
    EXPECT_EQ(f.device->status(D::UpgradeFamily), DeviceStatus::UploadFinished);
    ASSERT_EQ(web.requests.size(), 3);

    // The key exchange: its body with line breaks and indentation.
    EXPECT_TRUE(web.requests[0].startsWith("POST /API/Maintenance/TransKey/Get HTTP/1.1\r\n"));
    EXPECT_EQ(bodyOf(web.requests[0]),
        QByteArray(
            "{\n    \"data\": {\n        \"type\": [\n            \"base_salt\"\n        ]\n    }\n}\n"));

    // The token: compact, the second authentication of the salt, the file's
    // name without its folder, its size and 1024 head numbers.
    EXPECT_TRUE(web.requests[1].startsWith("POST /API/Maintenance/SystemUpgrade/Token HTTP/1.1\r\n"));
    const QByteArray tokenText = bodyOf(web.requests[1]);
    EXPECT_FALSE(tokenText.contains('\n'));
    const QJsonObject token = jsonFromBytes(tokenText);
    EXPECT_EQ(token.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    const QJsonObject data = token.value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.keys(),
        QStringList({ "base_secondary_authentication", "file_name", "file_size", "upgrade_head" }));
    const QJsonObject auth = data.value(QStringLiteral("base_secondary_authentication")).toObject();
    EXPECT_EQ(auth.value(QStringLiteral("cipher")).toString(),
        WebSecrets::secondaryAuthCipher(QStringLiteral("Admin_123"), kSalt16, 1000).value_or(QString()));
    EXPECT_EQ(auth.value(QStringLiteral("seq")).toInt(), 7);
    EXPECT_EQ(data.value(QStringLiteral("file_name")).toString(), QStringLiteral("IPC_2.1.bin"));
    EXPECT_EQ(data.value(QStringLiteral("file_size")).toInt(), 3000);
    const QJsonArray head = data.value(QStringLiteral("upgrade_head")).toArray();
    ASSERT_EQ(head.size(), 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(head.at(i).toInt(), int(quint8(firmware.bytes().at(i)))) << i;

    // The upload: the session, the token, the whole image.
    const QByteArray& upload = web.requests[2];
    EXPECT_TRUE(upload.startsWith("POST /API/Maintenance/SystemUpgrade/Upgrade HTTP/1.1\r\n"));
    EXPECT_TRUE(upload.contains("\r\nX-Upgrade-Token: t-1\r\n"));
    EXPECT_TRUE(upload.contains("\r\nCookie: session=1\r\n"));
    EXPECT_TRUE(upload.contains("\r\nX-csrftoken: csrf-1\r\n"));
    EXPECT_EQ(bodyOf(upload), firmware.bytes());

    ASSERT_FALSE(events.codes.empty());
    EXPECT_EQ(events.codes.front(), 764);
    EXPECT_EQ(events.codes.back(), 391);
    EXPECT_EQ(events.count(390), 0);
    EXPECT_EQ(f.device->uploadThread, nullptr);
    EXPECT_EQ(f.device->wrapperDevice, nullptr) << "the session ends with the upload";
    EXPECT_TRUE(HttpClient::globalCleanup());
}

TEST(UpgradeUpload, AStepThatCannotGoOnPostsOne390)
{
    // No session, no firmware, a token reply without a token: each ends the
    // device's upload with one 390 instead of leaving it holding its slot.
    struct Case {
        const char* what;
        bool session;
        bool firmware;
        QList<QByteArray> replies;
        int requests;
    };
    const Case cases[] = {
        { "no web session", false, true, {}, 0 },
        { "no firmware loaded", true, false, {}, 0 },
        { "a token reply without a token", true, true,
            { kSaltReply, R"({"result":"success","data":{"upgrade_token":5}})" }, 2 },
        { "a key reply without a salt", true, true,
            { R"({"result":"success","data":{"Key_lists":[{"type":"base_x_public","key":"0AAAA","seq":3}]}})" },
            1 },
    };
    ASSERT_TRUE(HttpClient::globalInit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineFixture f;
        f.watch(&D::upgradePage, "upgrade");
        WorkerTable::reset();
        LoopbackWeb web(c.replies);
        machine_test::setAddress(*f.device, "127.0.0.1", web.port());
        Bytes firmware(2048);
        f.device->user = QStringLiteral("admin");
        f.device->password = QStringLiteral("Admin_123");
        if (c.session)
            f.device->wrapperDevice = vl_create_device();
        if (c.firmware)
            f.device->upgradeFirmware = &firmware;
        f.device->upgradeFilePath = QStringLiteral("/fw/a.bin");
        f.device->operation = D::Upgrade;
        UpgradeEvents events(f.device.get());
        f.device->startUpgradeDevice();
        ASSERT_TRUE(settleUntil([&] { return finalStatus(*f.device); }));
        // Whatever may still arrive from a step that should not have run.
        settleUntil([] { return false; }, 200);
        EXPECT_EQ(events.count(390), 1);
        EXPECT_EQ(events.count(391), 0);
        EXPECT_EQ(f.device->status(D::UpgradeFamily), DeviceStatus::UploadInterrupted);
        EXPECT_EQ(web.requests.size(), c.requests);
        EXPECT_EQ(f.device->uploadThread, nullptr);
    }
    EXPECT_TRUE(HttpClient::globalCleanup());
}

// ---- Transport and the VLNet start ---------------------------------------------------

TEST(UpgradeUpload, EditionsOfTheWebInterfaceUploadOverItWithTheSdkProtocol)
{
    struct Case {
        int edition;
        bool web;
    };
    for (const Case c : { Case { 43, true }, Case { 44, true }, Case { 0, false } }) {
        SCOPED_TRACE(c.edition);
        ShellTestOptions o;
        o.edition = c.edition;
        o.curpro = 1;
        MachineFixture f(o);
        WorkerTable::reset();
        Bytes firmware(2048);
        f.device->upgradeFirmware = &firmware;
        f.device->operation = D::Upgrade;
        UpgradeEvents events(f.device.get());
        f.device->startUpgradeDevice(); // no session of either kind: 390 both ways
        settleUntil([&] { return finalStatus(*f.device); });
        EXPECT_EQ(events.codes, std::vector<int> { 390 });
        const QString log = logText();
        EXPECT_EQ(log.contains(QStringLiteral("sending http request")), c.web);
        EXPECT_EQ(log.contains(QStringLiteral("sending multicast request")), !c.web);
    }
}

TEST(UpgradeUpload, ARefusedSdkStartFailsTheDeviceAndPassesItsSlotOn)
{
    ShellTestOptions o;
    o.curpro = 1;
    MachineFixture f(o);
    WorkerTable::reset();
    UpgradeManager supervisor;
    Bytes firmware(4096);
    f.device->upgradeFirmware = &firmware;
    f.device->upgradeFilePath = QStringLiteral("/fw/nvr.bin");
    supervisor.startBatch({ f.device.get() }, nullptr);
    f.device->operation = D::Upgrade;
    f.device->connectionHandle = 0; // unknown to VLNet: no device block, no upgrade
    // The device holds the one slot; another waits for it.
    D waiting;
    waiting.operation = D::Upgrade;
    {
        D::clearUpgradeQueue();
        QMutexLocker lock(&D::upgradeMutex);
        D::maxUpgradingCount = 1;
        D::upgradingCount = 1;
        f.device->uploadSlotHeld = true;
        D::upgradeQueue.append(&waiting);
        waiting.uploadSlotQueued = true;
    }
    // The waiting device's login is refused at once: it would not reach a
    // device anyway.
    waiting.user.clear();
    waiting.password.clear();
    UpgradeEvents events(f.device.get());

    f.device->startUpgradeDevice();
    EXPECT_EQ(f.device->upgradeHandle, 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("file type: 3, buf length: 4096")));
    settleUntil([&] { return finalStatus(*f.device); });
    EXPECT_EQ(events.codes, std::vector<int> { 390 });
    EXPECT_EQ(f.device->status(D::UpgradeFamily), DeviceStatus::UploadInterrupted);
    EXPECT_FALSE(f.device->uploadSlotHeld.load());
    EXPECT_TRUE(waiting.uploadSlotHeld.load()) << "the slot passed on";
    EXPECT_FALSE(waiting.uploadSlotQueued.load());

    QCoreApplication::removePostedEvents(&waiting);
    D::finishUpgrade(&waiting);
    QMutexLocker lock(&D::upgradeMutex);
    D::upgradingCount = 0;
}

TEST(UpgradeUpload, ProgressAfterTheDevicesOutcomeIsDropped)
{
    // Progress that an upload posted just before a final code ended it
    // arrives after that code: the device keeps its outcome.
    for (const int final : { 391, 390, 397 }) {
        SCOPED_TRACE(final);
        MachineFixture f;
        f.watch(&D::upgradePage, "upgrade");
        f.device->operation = D::Upgrade;
        f.post(new QUpgradeEvent(UpgradeEvent, 394, intptr_t(30)));
        const int status = f.device->status(D::UpgradeFamily);
        EXPECT_EQ(status, DeviceStatus::Uploading);
        f.post(new QUpgradeEvent(UpgradeEvent, final));
        const int outcome = f.device->status(D::UpgradeFamily);
        f.clearJournals();
        f.post(new QUpgradeEvent(UpgradeEvent, 394, intptr_t(60)));
        f.post(new QUpgradeEvent(UpgradeEvent, 764));
        EXPECT_EQ(f.device->status(D::UpgradeFamily), outcome);
        EXPECT_EQ(f.device->upgradePercent.load(), 0);
        EXPECT_TRUE(f.heard.isEmpty());
    }
}

TEST(UpgradeUpload, AKeyOfAnotherKindIsNoSalt)
{
    // A usable "base_x_public" key made the exchange count as done, and the
    // token went out with an empty (or an earlier) second authentication.
    MachineFixture f;
    Bytes firmware(2048);
    f.device->upgradeFirmware = &firmware;
    f.device->newPassword = QStringLiteral("Admin_456");
    f.device->secondaryAuth.insert(QStringLiteral("cipher"), QStringLiteral("of an earlier exchange"));
    f.device->operation = D::Upgrade;
    UpgradeEvents events(f.device.get());
    const QJsonObject reply
        = jsonFromBytes(R"({"result":"success","data":{"Key_lists":[{"type":"base_x_public",)"
                        R"("key":"0AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","seq":5}]}})");
    ASSERT_TRUE(WebSecrets::transKeyEntry(reply, 0)) << "a usable key";
    f.device->requestUpgradeToken(reply);
    QCoreApplication::sendPostedEvents(f.device.get());
    EXPECT_EQ(events.codes, std::vector<int> { 390 });
    EXPECT_TRUE(f.device->secondaryAuth.isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("holds no usable key")));
    EXPECT_FALSE(logText().contains(QStringLiteral("SystemUpgrade/Token")));
}
