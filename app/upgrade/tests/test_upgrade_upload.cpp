// The uploads to one device without devices: the pure helpers (file type,
// token body and name, the token read), the requests' shapes on a loopback
// web interface, the transport rule, and the VLNet start that the SDK
// refuses; for the upgrade page's upload and for the automatic upgrade's,
// whose search for the device after its reboot runs on a fake search. The
// whole uploads against simulated devices are test_upgrade_upload_lab and
// the automatic-upgrade page's lab test.
#include "LoopbackWeb.h"
#include "MockClock.h"
#include "StateMachineFixture.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/UploadThread.h"
#include "devices/WebSecrets.h"
#include "operations/WorkerTable.h"
#include "shell/Utilities.h"
#include "support/FakeSearch.h"
#include "support/qt_poll.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradeRequests.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>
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

// The upgrade events (of `type`) the device got, in order.
class UpgradeEvents : public QObject
{
public:
    // `consume`: the device's state machine never sees them.
    explicit UpgradeEvents(QObject* device, QEvent::Type type = UpgradeEvent, bool consume = false)
        : m_type(type)
        , m_consume(consume)
    {
        device->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != m_type)
            return false;
        codes.push_back(static_cast<QUpgradeEvent*>(e)->code);
        return m_consume;
    }
    int count(int code) const { return int(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;

private:
    QEvent::Type m_type;
    bool m_consume;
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

    // The key exchange: its body with line breaks and indentation, up to
    // its last brace (the web client sends a JSON body to its end).
    EXPECT_TRUE(web.requests[0].startsWith("POST /API/Maintenance/TransKey/Get HTTP/1.1\r\n"));
    EXPECT_EQ(bodyOf(web.requests[0]),
        QByteArray(
            "{\n    \"data\": {\n        \"type\": [\n            \"base_salt\"\n        ]\n    }\n}"));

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
        // On the pool, as the state machine runs it: the web's requests are
        // handed back to this thread.
        f.onWorker([&f] { f.device->startUpgradeDevice(); }); // no session of either kind: 390 both ways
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

    f.onWorker([&f] { f.device->startUpgradeDevice(); });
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

// ---- The automatic upgrade's upload -------------------------------------------------

namespace
{

// A firmware file of `size` bytes at `path`; its bytes.
QByteArray writeFirmware(const QString& path, int size)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return bytes;
}

// A whole HTTP answer, for LoopbackWeb::Raw.
QByteArray http(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Refused")
        + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The device of an automatic upgrade, logged in over the web interface at
// `port`, its upload (operation 26) about to run on `path`.
void prepareAutoUpload(MachineFixture& f, unsigned port, const QString& path, bool session = true)
{
    WorkerTable::reset();
    machine_test::setAddress(*f.device, "127.0.0.1", port);
    f.device->password = QStringLiteral("Admin_123");
    f.device->cookie = "session=2";
    f.device->csrfToken = "csrf-2";
    if (session)
        f.device->wrapperDevice = vl_create_device();
    f.device->upgradeFilePath = path;
    f.device->operation = D::AutoUpgrade;
}

bool isFinalAutoCode(int code)
{
    return code == 390 || code == 391 || code == 392 || code == 393 || code == UpgradeCode::UploadAnswerLost
        || code == UpgradeCode::UploadRefused;
}

// The worker as the pool runs it: on a thread of its own, to its end.
void runAutoUpgradeWorker(D* device)
{
    std::thread worker([device] { D::autoUpgradeDevice(device); });
    worker.join();
}

} // namespace

// A failed step of the upgrade page's web upload leaves on the device what
// the device answered it (its HTTP status, 0 for none, and its word), and
// which step it was: the key exchange and the token request are the token
// step, the upload its own; the failure's reason says it
// (UpgradeDeviceInfo::failureOf). An upload whose whole image went and
// whose answer refused nothing (lost, 500) is reported finished with that
// answer kept, for the version after the restart to settle (UploadSettle);
// one the device refused fails.
TEST(UpgradeUpload, TheStepThatFailedKeepsWhatTheDeviceAnsweredIt)
{
    using Refusal = D::UploadRefusal;
    const QByteArray salt = http(200, kSaltReply);
    const QByteArray token = http(200, R"({"result":"success","data":{"upgrade_token":"t-1"}})");
    constexpr int kInterrupted = DeviceStatus::UploadInterrupted;
    constexpr int kFinished = DeviceStatus::UploadFinished;
    struct Case {
        const char* what;
        QList<QByteArray> answers;
        int step;
        int status;
        const char* word;
        int ended = kInterrupted; // the upgrade status the upload ends with
    };
    const Case cases[] = {
        { "a key exchange refused", { http(401, R"({"result":"session_invalid"})") }, Refusal::TokenStep, 401,
            "session_invalid" },
        { "a key exchange without an answer", { "", "", "" }, Refusal::TokenStep, 0, "" },
        { "a key reply without a salt",
            { http(200,
                R"({"result":"success","data":{"Key_lists":[{"type":"base_x_public","key":"0AAAA","seq":3}]}})") },
            Refusal::TokenStep, 200, "" },
        { "a token refused with the device's word",
            { salt, http(200, R"({"result":"secondary_authentication_failed","data":{}})") },
            Refusal::TokenStep, 200, "secondary_authentication_failed" },
        { "a token request answered 500 without JSON", { salt, http(500, "<html></html>") },
            Refusal::TokenStep, 500, "" },
        { "a token reply without a token", { salt, http(200, R"({"result":"success","data":{}})") },
            Refusal::TokenStep, 200, "" },
        { "an upload answered 500", { salt, token, http(500, "") }, Refusal::UploadStep, 500, "", kFinished },
        { "an upload refused with the device's word",
            { salt, token, http(403, R"({"result":"invalid_upgrade_token"})") }, Refusal::UploadStep, 403,
            "invalid_upgrade_token" },
        { "an upload answered 500 saying success", { salt, token, http(500, R"({"result":"success"})") },
            Refusal::UploadStep, 500, "", kFinished },
        { "an upload without an answer", { salt, token, "" }, Refusal::UploadStep, 0, "", kFinished },
        // An interim answer is no answer to the upload.
        { "an upload dropped after 100 Continue", { salt, token, "HTTP/1.1 100 Continue\r\n\r\n" },
            Refusal::UploadStep, 0, "", kFinished },
        { "an upload that went through", { salt, token, http(200, R"({"result":"success"})") },
            Refusal::NoStep, 0, "", kFinished },
    };
    ASSERT_TRUE(HttpClient::globalInit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineFixture f;
        f.watch(&D::upgradePage, "upgrade");
        WorkerTable::reset();
        LoopbackWeb web(c.answers, {}, LoopbackWeb::Raw);
        machine_test::setAddress(*f.device, "127.0.0.1", web.port());
        Bytes firmware(2048);
        f.device->user = QStringLiteral("admin");
        f.device->password = QStringLiteral("Admin_123");
        f.device->wrapperDevice = vl_create_device();
        f.device->upgradeFirmware = &firmware;
        f.device->upgradeFilePath = QStringLiteral("/fw/a.bin");
        f.device->operation = D::Upgrade;
        // An earlier upload's refusal goes when this one starts.
        f.device->uploadRefusal = { Refusal::UploadStep,
            DeviceWeb::answerOf(
                500, QJsonObject { { QStringLiteral("result"), QStringLiteral("earlier") } }) };
        f.device->startUpgradeDevice();
        ASSERT_TRUE(settleUntil([&] { return finalStatus(*f.device); }));
        EXPECT_EQ(f.device->status(D::UpgradeFamily), c.ended);
        EXPECT_EQ(f.device->uploadRefusal.step, c.step);
        EXPECT_EQ(f.device->uploadRefusal.answer.httpStatus, c.status);
        EXPECT_EQ(f.device->uploadRefusal.answer.result(), QLatin1String(c.word));
        if (f.device->wrapperDevice)
            vl_destroy_device(f.device->wrapperDevice);
        f.device->wrapperDevice = nullptr;
    }
    EXPECT_TRUE(HttpClient::globalCleanup());
}

TEST(AutoUpgradeUpload, TheWebPathReadsTheFileItselfAndUploadsFromTheGuiThread)
{
    ASSERT_TRUE(HttpClient::globalInit());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IPC_3.0.sw"));
    const QByteArray bytes = writeFirmware(path, 100);
    // The upload's answer waits until the test has seen the thread.
    std::promise<void> seen;
    std::shared_future<void> seenFuture = seen.get_future().share();
    LoopbackWeb web(
        { kSaltReply, R"({"result":"success","data":{"upgrade_token":"t-9"}})", R"({"result":"success"})" },
        [seenFuture](int i) {
            if (i == 2)
                seenFuture.wait_for(std::chrono::seconds(60));
        });
    MachineFixture f;
    prepareAutoUpload(f, web.port(), path);
    UpgradeEvents events(f.device.get(), AutoUpgradeEvent, true);

    runAutoUpgradeWorker(f.device.get());
    EXPECT_EQ(f.device->uploadThread, nullptr) << "not made on the worker's thread";
    const bool made = settleUntil([&] { return f.device->uploadThread != nullptr; });
    const bool onGuiThread = made && f.device->uploadThread->QObject::thread() == QThread::currentThread();
    seen.set_value();
    ASSERT_TRUE(made);
    EXPECT_TRUE(onGuiThread);
    ASSERT_TRUE(settleUntil([&] { return events.count(391) > 0; }));
    EXPECT_EQ(f.device->uploadThread, nullptr);
    EXPECT_EQ(events.codes.front(), 764);
    EXPECT_EQ(events.count(390), 0);

    ASSERT_EQ(web.requests.size(), 3);
    EXPECT_TRUE(web.requests[0].startsWith("POST /API/Maintenance/TransKey/Get HTTP/1.1\r\n"));
    EXPECT_EQ(bodyOf(web.requests[0]), QByteArray(R"({"data":{"type":["base_salt"]}})"));

    // The token: the file's size and its 100 bytes, then 924 zeros.
    EXPECT_TRUE(web.requests[1].startsWith("POST /API/Maintenance/SystemUpgrade/Token HTTP/1.1\r\n"));
    const QJsonObject data = jsonFromBytes(bodyOf(web.requests[1])).value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.value(QStringLiteral("file_name")).toString(), QStringLiteral("IPC_3.0.sw"));
    EXPECT_EQ(data.value(QStringLiteral("file_size")).toInt(), 100);
    const QJsonObject auth = data.value(QStringLiteral("base_secondary_authentication")).toObject();
    EXPECT_EQ(auth.value(QStringLiteral("cipher")).toString(),
        WebSecrets::secondaryAuthCipher(QStringLiteral("Admin_123"), kSalt16, 1000).value_or(QString()));
    EXPECT_EQ(auth.value(QStringLiteral("seq")).toInt(), 7);
    const QJsonArray head = data.value(QStringLiteral("upgrade_head")).toArray();
    ASSERT_EQ(head.size(), 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(head.at(i).toInt(-1), i < 100 ? int(quint8(bytes.at(i))) : 0) << i;

    const QByteArray& upload = web.requests[2];
    EXPECT_TRUE(upload.startsWith("POST /API/Maintenance/SystemUpgrade/Upgrade HTTP/1.1\r\n"));
    EXPECT_TRUE(upload.contains("\r\nX-Upgrade-Token: t-9\r\n"));
    EXPECT_TRUE(upload.contains("\r\nCookie: session=2\r\n"));
    EXPECT_EQ(bodyOf(upload), bytes);
    vl_destroy_device(f.device->wrapperDevice);
    f.device->wrapperDevice = nullptr;
    EXPECT_TRUE(HttpClient::globalCleanup());
}

TEST(AutoUpgradeUpload, EachRefusalEndsTheUploadWithItsOneCode)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("IPC.sw"));
    writeFirmware(file, 2048);
    // A readable file whose path has no "/": a name of backslashes, read
    // from the working folder.
    const QString backslashes = QStringLiteral("fw\\IPC.sw");
    writeFirmware(dir.filePath(backslashes), 2048);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    const QByteArray salt = http(200, kSaltReply);
    const QByteArray token = http(200, R"({"result":"success","data":{"upgrade_token":"t-1"}})");
    struct Case {
        const char* what;
        QString path;
        bool session;
        QList<QByteArray> answers;
        std::vector<int> codes;
        int requests;
    };
    const Case cases[] = {
        { "no web session", file, false, {}, { 390 }, 0 },
        { "no file", dir.filePath(QStringLiteral("none.sw")), true, {}, { 393 }, 0 },
        { "a folder", dir.path(), true, {}, { 393 }, 0 },
        { "a path of backslashes only", backslashes, true, { salt }, { 392 }, 1 },
        { "a key reply without Key_lists", file, true, { http(200, R"({"result":"success","data":{}})") },
            { 390 }, 1 },
        { "an empty Key_lists", file, true, { http(200, R"({"result":"success","data":{"Key_lists":[]}})") },
            { 390 }, 1 },
        { "a first entry of another type", file, true,
            { http(200,
                R"({"result":"success","data":{"Key_lists":[{"type":"base_x_public","key":"AAECAwQFBgcICQoLDA0ODw==","iter":1000,"seq":3}]}})") },
            { 390 }, 1 },
        { "a first entry that is no object", file, true,
            { http(200, R"({"result":"success","data":{"Key_lists":["base_salt"]}})") }, { 390 }, 1 },
        { "a key exchange answered 500", file, true, { http(500, kSaltReply) }, { 390 }, 1 },
        { "a token request answered 500", file, true, { salt, http(500, "{}") }, { 390 }, 2 },
        { "a token reply that is no JSON", file, true, { salt, http(200, "<html></html>") }, { 764, 390 },
            2 },
        // Its "result" is not read: the upload goes, and the device refuses
        // it. A plain refusal (4xx) fails at once (390), without a search.
        { "a refused token", file, true,
            { salt, http(200, R"({"result":"fail"})"), http(403, R"({"result":"invalid_upgrade_token"})") },
            { 764, 390 }, 3 },
        { "an upload the device refuses", file, true, { salt, token, http(403, "{}") }, { 764, 390 }, 3 },
        // The whole image went and the answer refused nothing: the search
        // after the restart settles it (400), as it does one whose answer
        // was lost (399).
        { "an upload answered 500", file, true, { salt, token, http(500, "{}") },
            { 764, UpgradeCode::UploadRefused }, 3 },
        { "an upload without an answer", file, true, { salt, token, "" },
            { 764, UpgradeCode::UploadAnswerLost }, 3 },
    };
    ASSERT_TRUE(HttpClient::globalInit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackWeb web(c.answers, {}, LoopbackWeb::Raw);
        MachineFixture f;
        prepareAutoUpload(f, web.port(), c.path, c.session);
        UpgradeEvents events(f.device.get(), AutoUpgradeEvent, true);
        runAutoUpgradeWorker(f.device.get());
        EXPECT_TRUE(settleUntil(
            [&] { return std::any_of(events.codes.begin(), events.codes.end(), isFinalAutoCode); }));
        settleUntil([] { return false; }, 100); // whatever a step that should not have run posts
        std::vector<int> codes;
        for (int code : events.codes) {
            if (code != 394)
                codes.push_back(code);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(web.requests.size(), c.requests);
        if (c.requests == 3) {
            EXPECT_TRUE(
                web.requests[2].startsWith("POST /API/Maintenance/SystemUpgrade/Upgrade HTTP/1.1\r\n"));
            EXPECT_EQ(bodyOf(web.requests[2]).size(), 2048);
        }
        EXPECT_EQ(f.device->uploadThread, nullptr);
        if (f.device->wrapperDevice)
            vl_destroy_device(f.device->wrapperDevice);
        f.device->wrapperDevice = nullptr;
    }
    EXPECT_TRUE(HttpClient::globalCleanup());
    QDir::setCurrent(before);
}

TEST(AutoUpgradeUpload, TheProtocolSettingAloneChoosesVlnetAndARefusedStartPosts390)
{
    // Edition 43 reaches its devices through the web interface elsewhere;
    // here the protocol setting decides.
    for (const int edition : { 0, 43 }) {
        SCOPED_TRACE(edition);
        ShellTestOptions o;
        o.edition = edition;
        o.curpro = 1;
        MachineFixture f(o);
        WorkerTable::reset();
        f.device->upgradeFilePath = QStringLiteral("/fw/IPC.sw");
        f.device->connectionHandle = 0; // unknown to VLNet: the start is refused
        f.device->operation = D::AutoUpgrade;
        UpgradeEvents events(f.device.get(), AutoUpgradeEvent, true);
        runAutoUpgradeWorker(f.device.get());
        QCoreApplication::sendPostedEvents(f.device.get());
        EXPECT_EQ(events.codes, std::vector<int> { 390 });
        EXPECT_EQ(f.device->upgradeHandle, 0);
        EXPECT_EQ(f.device->autoUpgradePercent.load(), 0);
        EXPECT_TRUE(logText().contains(QStringLiteral("the SDK refused the upgrade")));
    }
}

// ---- The search for the device after its reboot ---------------------------------------

namespace
{

const char kMac[] = "00:11:22:aa:bb:cc";

ShellTestOptions searchOptions(int edition, int protocol)
{
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

// A device at its search step, its search passes going through `fake`
// (installed for the fixture's life).
class SearchFixture : public MachineFixture
{
public:
    explicit SearchFixture(const ShellTestOptions& options = webInterface())
        : MachineFixture(options)
        , install(&fake)
    {
        watch(&D::autoUpgradePage, "auto");
        WorkerTable::setFunction(WorkerStep::SearchUpgradedDevice, nullptr); // the real one
        copyRecordText(device->searchRecord.sdk.mac_addr, kMac);
        device->operation = D::AutoSearch;
        device->searchPasses = 0;
        device->found = false;
    }

    // The fake's handles are not the library's: the record must not stop one.
    void forgetFakeHandle()
    {
        fake.endAll();
        device->multiSearchHandle = nullptr;
        QCoreApplication::removePostedEvents(device.get());
    }

    FakeSearch fake;

private:
    SearchTransport::ScopedInstall install;
};

} // namespace

TEST(AutoUpgradeSearch, APassAsksWithTheEditionsOwnFilters)
{
    struct Multicast {
        int edition;
        QStringList makers;
    };
    const QStringList none;
    for (const Multicast& c : { Multicast { 0, none }, Multicast { 11, { "CNX" } },
             Multicast { 28, { "ALD" } }, Multicast { 42, none }, Multicast { 43, { "HLX", "JVN", "KST" } },
             Multicast { 53, { "DLT" } }, Multicast { 56, none } }) {
        SCOPED_TRACE(c.edition);
        SearchFixture f(searchOptions(c.edition, 0));
        f.device->searchUpgradedDevice();
        ASSERT_EQ(f.fake.multicast.size(), 1u);
        const FakeSearch::Multicast& m = f.fake.multicast[0];
        EXPECT_EQ(m.callback, &D::autoUpgradeSearchCallback);
        EXPECT_EQ(m.user, f.device.get());
        EXPECT_NE(f.device->multiSearchHandle, nullptr);
        EXPECT_TRUE(m.request.contains('\n')) << "one member per line";
        const QJsonObject r = jsonFromBytes(m.request);
        EXPECT_EQ(r.value(QStringLiteral("delay")).toInt(), 200);
        EXPECT_EQ(r.value(QStringLiteral("timeout")).toInt(), 3000);
        EXPECT_EQ(r.contains(QStringLiteral("must understand")), !c.makers.isEmpty());
        EXPECT_EQ(r.value(QStringLiteral("manufactures")).toVariant().toStringList(), c.makers);
        EXPECT_TRUE(f.fake.lan.empty());
        f.forgetFakeHandle();
    }
    struct Lan {
        int edition;
        int deviceType;
    };
    for (const Lan c : { Lan { 0, 0 }, Lan { 8, 2 }, Lan { 42, 7 }, Lan { 43, 11 }, Lan { 56, 0 } }) {
        SCOPED_TRACE(c.edition);
        SearchFixture f(searchOptions(c.edition, 1));
        f.device->searchUpgradedDevice();
        ASSERT_EQ(f.fake.lan.size(), 1u);
        const VLNET_SEARCH_DEV& s = f.fake.lan[0].search;
        EXPECT_EQ(s.oem_type, c.deviceType);
        EXPECT_EQ(s.callback, &D::autoUpgradeSdkSearchCallback);
        EXPECT_EQ(s.context, f.device.get());
        EXPECT_TRUE(f.fake.multicast.empty());
        f.forgetFakeHandle();
    }
}

TEST(AutoUpgradeSearch, PassesThroughTheTransportFindTheDeviceOrGiveUpAfterTheLastRound)
{
    struct Case {
        int protocol;
        int findOn; // 0: never
        int passes;
    };
    for (const Case c : { Case { 0, 0, 61 }, Case { 1, 0, 31 }, Case { 0, 3, 3 }, Case { 1, 1, 1 } }) {
        SCOPED_TRACE(testing::Message() << c.protocol << " " << c.findOn);
        SearchFixture f(searchOptions(0, c.protocol));
        f.post(new QUpgradeEvent(AutoUpgradeSearchEvent, SearchCode::TimerFired));
        for (int pass = 1; pass <= 100; ++pass) {
            // Found: the restore's login follows (and fails at once here).
            if (f.device->operation.load() == D::AutoRestore
                || f.device->status(D::AutoUpgradeFamily) == DeviceStatus::SearchEnded)
                break;
            const bool found = pass == c.findOn;
            if (c.protocol == 0) {
                ASSERT_EQ(f.fake.multicast.size(), std::size_t(pass));
                f.fake.multicastAnswer(
                    pass - 1, FakeSearch::multicastJson("192.168.1.9", "00:11:22:aa:bb:cd"));
                if (found)
                    f.fake.multicastAnswer(
                        pass - 1, FakeSearch::multicastJson("192.168.1.8", "00-11-22-AA-BB-CC"));
                f.fake.multicastEnd(pass - 1);
            } else {
                ASSERT_EQ(f.fake.lan.size(), std::size_t(pass));
                f.fake.lanAnswer(pass - 1, FakeSearch::lanRecord("192.168.1.9", "00:11:22:aa:bb:cd"));
                if (found)
                    f.fake.lanAnswer(pass - 1, FakeSearch::lanRecord("192.168.1.8", "00:11:22:AA:BB:CC"));
                f.fake.lanEnd(pass - 1);
            }
            QCoreApplication::sendPostedEvents(f.device.get());
            QCoreApplication::sendPostedEvents(f.device.get());
        }
        const bool found = c.findOn > 0;
        EXPECT_EQ(f.device->operation.load(), int(found ? D::AutoRestore : D::AutoSearch));
        if (!found) {
            EXPECT_EQ(f.device->status(D::AutoUpgradeFamily), DeviceStatus::SearchEnded);
            EXPECT_EQ(f.heard.last(), QStringLiteral("auto remove"));
        }
        EXPECT_TRUE(f.heard.contains(found ? QStringLiteral("auto refresh") : QStringLiteral("auto remove")));
        EXPECT_EQ(int(c.protocol == 0 ? f.fake.multicast.size() : f.fake.lan.size()), c.passes);
        EXPECT_EQ(f.device->multiSearchHandle, nullptr) << "stopped and forgotten at the pass's end";
        f.forgetFakeHandle();
    }
}

// The firmware of an automatic upgrade is settled by the version the search
// finds once the device restarted: found with another version than before
// its upload, the restore follows and its status stands; found only with
// the old one until the last pass (a device still flashing answers so for a
// while), the upgrade failed, the restore follows and the row keeps saying
// so; not found at all, "not found", or 96 where the upload's answer was
// lost (nothing tells what the device runs).
TEST(AutoUpgradeSearch, TheVersionTheSearchFindsSettlesTheFirmware)
{
    struct Case {
        const char* what;
        int protocol;
        bool answerLost;
        const char* seen; // the version of its answers; null: none
        int status; // after the search
        int operation;
        int outcome; // kept past the restore
        bool refused = false; // the upload was answered without success
    };
    const Case cases[] = {
        { "a new version", 0, false, "V2.0", DeviceStatus::FoundAgain, D::AutoRestore, DeviceStatus::None },
        { "a new version over VLNet", 1, true, "V2.0", DeviceStatus::FoundAgain, D::AutoRestore,
            DeviceStatus::None },
        { "the old version to the last pass", 0, false, "V1.0", DeviceStatus::UpgradeFailed, D::AutoRestore,
            DeviceStatus::UpgradeFailed },
        { "the old version to the last pass, its answer lost", 1, true, "V1.0", DeviceStatus::UpgradeFailed,
            D::AutoRestore, DeviceStatus::UpgradeFailed },
        { "not found", 0, false, nullptr, DeviceStatus::SearchEnded, D::AutoSearch, DeviceStatus::None },
        { "not found, its answer lost", 0, true, nullptr, DeviceStatus::AnswerLost, D::AutoSearch,
            DeviceStatus::None },
        { "not found over VLNet, its answer lost", 1, true, nullptr, DeviceStatus::AnswerLost, D::AutoSearch,
            DeviceStatus::None },
        // An upload answered without success (and without refusing it) is
        // settled as one whose answer was lost: a device still flashing
        // answers with the version it ran, so only the last pass tells.
        { "answered without success, the old version to the last pass", 0, false, "V1.0",
            DeviceStatus::UpgradeFailed, D::AutoRestore, DeviceStatus::UpgradeFailed, true },
        { "refused, a new version all the same", 1, false, "V2.0", DeviceStatus::FoundAgain, D::AutoRestore,
            DeviceStatus::None, true },
        { "refused, not found", 0, false, nullptr, DeviceStatus::AnswerLost, D::AutoSearch,
            DeviceStatus::None, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchFixture f(searchOptions(0, c.protocol));
        f.device->autoUpgradeOldVersion = QStringLiteral("V1.0");
        f.device->foundUnchanged = false;
        f.device->autoUploadAnswerLost = c.answerLost;
        f.device->autoUploadRefused = c.refused;
        f.device->autoUpgradeOutcome = DeviceStatus::None;
        f.post(new QUpgradeEvent(AutoUpgradeSearchEvent, SearchCode::TimerFired));
        for (int pass = 1; pass <= 100; ++pass) {
            const int now = f.device->status(D::AutoUpgradeFamily);
            if (f.device->operation.load() == D::AutoRestore
                || (now != DeviceStatus::SearchingAgain && now != DeviceStatus::NotFoundYet))
                break;
            if (c.protocol == 0) {
                ASSERT_EQ(f.fake.multicast.size(), std::size_t(pass));
                if (c.seen) {
                    std::string answer = FakeSearch::multicastJson("192.168.1.8", "00-11-22-AA-BB-CC");
                    answer.insert(answer.size() - 1, std::string(",\"software\":\"") + c.seen + "\"");
                    f.fake.multicastAnswer(pass - 1, answer);
                }
                f.fake.multicastEnd(pass - 1);
            } else {
                ASSERT_EQ(f.fake.lan.size(), std::size_t(pass));
                if (c.seen) {
                    VLNET_SEARCH_DEV_RSP r = FakeSearch::lanRecord("192.168.1.8", "00:11:22:AA:BB:CC");
                    copyRecordText(r.device_version, QByteArray(c.seen));
                    f.fake.lanAnswer(pass - 1, r);
                }
                f.fake.lanEnd(pass - 1);
            }
            QCoreApplication::sendPostedEvents(f.device.get());
            QCoreApplication::sendPostedEvents(f.device.get());
        }
        EXPECT_EQ(f.device->operation.load(), c.operation);
        if (c.operation == D::AutoSearch) {
            EXPECT_EQ(f.device->status(D::AutoUpgradeFamily), c.status);
            EXPECT_EQ(f.heard.last(), QStringLiteral("auto remove"));
        }
        EXPECT_EQ(f.device->autoUpgradeOutcome.load(), c.outcome);
        const bool old = c.seen && std::string(c.seen) == "V1.0";
        EXPECT_EQ(f.device->foundUnchanged.load(), old);
        EXPECT_EQ(f.device->found.load(), c.seen && !old);
        // Every pass ran where the device was not found with a new version.
        const std::size_t passes = c.protocol == 0 ? f.fake.multicast.size() : f.fake.lan.size();
        EXPECT_EQ(int(passes), c.seen && !old ? 1 : c.protocol == 0 ? 61 : 31);
        f.forgetFakeHandle();
    }
}

TEST(AutoUpgradeSearch, ASearchThatCannotStartEndsItsPassAfterAPassLength)
{
    MockClock clock(0.001); // a pass of 3 s in 3 ms
    for (const int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        SearchFixture f(searchOptions(0, protocol));
        f.fake.refuseMulticast = true;
        f.fake.refuseLan = true;
        f.post(new QUpgradeEvent(AutoUpgradeSearchEvent, SearchCode::TimerFired));
        ASSERT_TRUE(settleUntil([&] { return f.device->status(D::AutoUpgradeFamily) == 77; }));
        EXPECT_EQ(f.device->searchPasses.load(), protocol == 0 ? 60 : 30);
        EXPECT_EQ(f.heard.last(), QStringLiteral("auto remove"));
        EXPECT_TRUE(logText().contains(QStringLiteral("the search could not start")));
    }
}

TEST(AutoUpgradeSearch, AnswersAreReadAsTheSearchPageReadsThem)
{
    SearchFixture f;
    f.post(new QUpgradeEvent(AutoUpgradeSearchEvent, SearchCode::TimerFired));
    ASSERT_EQ(f.fake.multicast.size(), 1u);
    // A socket failure of the search is no answer.
    f.fake.multicastAnswer(0, R"({"msg":"send failed","info":"eth9"})");
    EXPECT_FALSE(f.device->found.load());
    // A repeated key that holds an object is read (and leaks nothing).
    f.fake.multicastAnswer(0,
        R"({"mac":"00:11:22:AA:BB:CC","dev_limit":{"a":1},"dev_limit":{"b":{"c":[1,2]}},"mac":"00:11:22:aa:bb:cc"})");
    EXPECT_TRUE(f.device->found.load());
    QCoreApplication::sendPostedEvents(f.device.get());
    EXPECT_EQ(f.device->status(D::AutoUpgradeFamily), 76) << "nothing posted by the answers";

    // An unreadable answer ends the search at once; the end its stopped
    // pass still delivers starts no other pass.
    f.device->found = false;
    f.clearJournals();
    f.fake.multicastAnswer(0, "not json");
    QCoreApplication::sendPostedEvents(f.device.get());
    QCoreApplication::sendPostedEvents(f.device.get());
    EXPECT_EQ(f.device->status(D::AutoUpgradeFamily), 77);
    EXPECT_EQ(f.fake.multicast.size(), 1u);
    EXPECT_EQ(f.heard, QStringList { "auto remove" });
    EXPECT_EQ(f.device->searchPasses.load(), 0);
    f.forgetFakeHandle();
}

TEST(AutoUpgradeSearch, StartingTheWaitTwiceLeavesOneTimer)
{
    MockClock clock(0.001);
    MachineFixture f;
    UpgradeEvents events(f.device.get(), AutoUpgradeSearchEvent, true);
    f.device->startAutoUpgradeSearchTimer();
    QPointer<QTimer> first(f.device->autoSearchTimer);
    f.device->startAutoUpgradeSearchTimer();
    EXPECT_TRUE(first.isNull()) << "the first timer is deleted";
    ASSERT_NE(f.device->autoSearchTimer, nullptr);
    EXPECT_EQ(f.device->autoSearchTimer->interval(), 10);
    EXPECT_TRUE(f.device->autoSearchTimer->isSingleShot());
    ASSERT_TRUE(settleUntil([&] { return !events.codes.empty(); }));
    settleUntil([] { return false; }, 100);
    EXPECT_EQ(events.codes, std::vector<int> { SearchCode::TimerFired });
}
