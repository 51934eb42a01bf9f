// The activation, reboot, version and date-and-time workers without a
// device: the activation requests each setting sends and what a run that
// starts nothing leaves behind, the reading of activation replies (the
// wrapper's notices among them), the version text of VLNet's record, the
// time-zone walk, the web texts of a date-time, the date-and-time record
// and the status of a DateTime/Set.
#include "StateMachineFixture.h"
#include "common/json.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "operations/WriteSender.h"
#include "operations/maintenance/MaintenanceRequests.h"
#include "search/SearchTransport.h"
#include "shell/TextTable.h"
#include "support/FakeSearch.h" // app/search/tests
#include "support/worker_thread.h"

#include <QTimeZone>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

namespace test_maintenance_workers
{

using machine_test::MachineFixture;
using namespace MaintenanceRequests;

namespace
{

// The activation starter's recorder: what it was asked, and the handle it
// gives (null: the start failed).
struct Started {
    // Assigning the const char* copies the text into the std::string, so entry() can still parse
    // the request after recordStart has returned.
    std::string request;
    // Each case compares this with the DeviceInfo callback its setting should pass:
    // multiActivateCallback for op 20 and for op 30 over VLNet, autoActivateCallback for op 30
    // over the web.
    vl_json_callback callback = nullptr;
    // The context the starter passes back to the callback; the tests expect the device itself.
    void* user = nullptr;
    // Counts starts: 0 shows a run that stopped before asking, and 1 a run that asked once.
    int calls = 0;
};
// Kept global because recordStart is a plain function pointer with no context of its own; each
// ActivationRun resets it before installing the recorder.
Started g_started;
// What recordStart returns: fakeHandle() for a run that starts, null for one whose start failed.
multicast_handle* g_handle = nullptr;
// Only its address is used: it gives a pointer that is not null and that the tests compare but
// never read through.
int g_handleDummy = 0;

// Each call overwrites the previous record, bumps the count and gives back whatever g_handle holds
// at that moment.
multicast_handle* VL_CALL recordStart(const char* request, vl_json_callback callback, void* user)
{
    g_started.request = request;
    g_started.callback = callback;
    g_started.user = user;
    ++g_started.calls;
    return g_handle;
}

// Returns the same address on every call, so a stored handle can be checked against it with plain
// equality.
multicast_handle* fakeHandle()
{
    return reinterpret_cast<multicast_handle*>(&g_handleDummy);
}

// A device record with the search's id and key, and the recorder in place.
class ActivationRun
{
public:
    // The recorder is reset before it is installed, so a start from the previous case can never be
    // counted in this one; started = false makes every start in this run return null.
    explicit ActivationRun(ShellTestOptions options, bool started = true)
        : f(options)
    {
        g_started = Started {};
        g_handle = started ? fakeHandle() : nullptr;
        // From here the activation workers hand their request to recordStart rather than sending
        // it.
        setActivationStarter(&recordStart);
        // The request's "id" and "key" members are compared with exactly these two texts.
        copyRecordText(f.device->searchRecord.devId, "aWQtMQ==");
        copyRecordText(f.device->searchRecord.devEnc, "a2V5LTE=");
        f.device->loggedIn = true; // as the activation pre-check leaves it
        // Registers the pages whose notices land in f.heard as "initial ..." and "auto ..."; the
        // op 20 runs also leave "video format row", which comes from the page set on the next
        // line.
        f.watch(&DeviceInfo::initialDevicePage, "initial");
        f.watch(&DeviceInfo::autoUpgradePage, "auto");
        f.device->videoFormatPage = &f.others;
    }
    // Uninstalls the recorder so it cannot outlive the run, and clears both handles before the
    // fixture goes.
    ~ActivationRun()
    {
        setActivationStarter(nullptr);
        // The fake handle must never reach the library's stop.
        f.device->activationHandle = nullptr;
        f.device->autoActivationHandle = nullptr;
    }
    // The "device" entry of the request sent, with the outer members
    // checked.
    Json::Value entry() const
    {
        // Parses the outer request; when a parse fails the EXPECT records it and the method goes
        // on with empty values, so the caller's checks fail instead of crashing.
        Json::Value outer;
        EXPECT_TRUE(vljson::parse_object(g_started.request, outer));
        // Every setting sends the same delay of 200 and timeout of 3000.
        EXPECT_EQ(outer["delay"].asInt(), 200);
        EXPECT_EQ(outer["timeout"].asInt(), 3000);
        EXPECT_TRUE(outer["data"].isString()) << "the inner object travels as a text";
        Json::Value inner;
        // The inner object is parsed a second time from the "data" text.
        EXPECT_TRUE(vljson::parse_object(outer["data"].asString(), inner));
        // One run activates one device, so the "device" array holds a single entry.
        EXPECT_EQ(inner["device"].size(), 1u);
        return inner["device"][0];
    }
    // Builds options with the edition and curpro; the cases call protocol 0 the web setting and 1
    // VLNet, and edition 43 overrides 1 back to the web.
    static ShellTestOptions options(int edition, int protocol)
    {
        ShellTestOptions o;
        o.edition = edition;
        o.curpro = protocol;
        return o;
    }

    MachineFixture f;
};

// Sorting the member names makes the comparison ignore member order; the expected lists are
// written already sorted.
std::vector<std::string> keysOf(const Json::Value& v)
{
    auto names = v.getMemberNames();
    std::sort(names.begin(), names.end());
    return names;
}

// A device event caught before the state machine sees it.
class EventCatcher : public QObject
{
public:
    // Activation events are recorded as "type:code" and swallowed by returning true, so the state
    // machine never acts on them; every other event passes through.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == MultiActivateEvent || e->type() == AutoActivateEvent) {
            // The cast holds because both activation event types arrive as QMultiEvent, as the
            // tests' own posts show.
            caught << QStringLiteral("%1:%2").arg(int(e->type())).arg(static_cast<QMultiEvent*>(e)->code);
            return true;
        }
        return false;
    }
    // Filled in the order the events are delivered, which the reply test compares exactly.
    QStringList caught;
};

} // namespace

// For each setting the run must start once, with the record's id and key, the right password and
// extra members, the right callback, and leave the handle where that setting's stop will find it.
TEST(Activation, EachSettingSendsItsFields)
{
    using Keys = std::vector<std::string>;
    // The web setting's entry carries five members, VLNet's only three.
    const Keys five { "conn ipc pwd", "id", "is sync pwd", "key", "password" };
    const Keys three { "id", "key", "password" };
    struct Case {
        const char* name;
        int edition;
        int protocol;
        bool autoUpgrade;
        Keys keys;
        const char* password;
        vl_json_callback callback;
        bool autoHandle;
    };
    const Case cases[] = {
        { "op 20, web", 0, 0, false, five, "Pass_w0rd", &DeviceInfo::multiActivateCallback, false },
        // Customer 43 reaches devices through the web interface whatever
        // the protocol says.
        { "op 20, web edition", 43, 1, false, five, "Pass_w0rd", &DeviceInfo::multiActivateCallback, false },
        { "op 20, VLNet", 0, 1, false, three, "Pass_w0rd", &DeviceInfo::multiActivateCallback, false },
        // The alternative password is empty here: the one entered goes.
        { "op 30, web", 0, 0, true, five, "Pass_w0rd", &DeviceInfo::autoActivateCallback, true },
        // Customer 33's alternative password goes instead of the one entered.
        { "op 30, web, alternative", 33, 0, true, five, "9471", &DeviceInfo::autoActivateCallback, true },
        // Over VLNet op 30 runs as op 20 (its reply comes as 1022).
        { "op 30, VLNet", 0, 1, true, three, "Pass_w0rd", &DeviceInfo::multiActivateCallback, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationRun run(ActivationRun::options(c.edition, c.protocol));
        run.f.device->newPassword = QStringLiteral("Pass_w0rd"); // op 20's password
        // The entered and kept passwords are the same text, so only customer 33's alternative can
        // give a different "password".
        run.f.device->setActivationParams(QStringLiteral("Pass_w0rd"), 1);
        // Sent as "conn ipc pwd" by op 20 over the web; op 30 sends that member empty.
        run.f.device->cameraConnectionPassword = QStringLiteral("Ipc_pass1");
        if (c.autoUpgrade)
            DeviceInfo::activateDeviceForAutoUpgrade(run.f.device.get());
        else
            DeviceInfo::activateDevice(run.f.device.get());
        // ASSERT ends the case when nothing started, since entry() would otherwise parse an empty
        // request.
        ASSERT_EQ(g_started.calls, 1);
        const Json::Value e = run.entry();
        EXPECT_EQ(keysOf(e), c.keys);
        EXPECT_EQ(e["id"].asString(), "aWQtMQ==");
        EXPECT_EQ(e["key"].asString(), "a2V5LTE=");
        EXPECT_EQ(e["password"].asString(), c.password);
        // Only the web entries have the sync flag and the camera password.
        if (c.keys.size() == 5) {
            EXPECT_TRUE(e["is sync pwd"].isBool());
            EXPECT_EQ(e["is sync pwd"].asBool(), !c.autoUpgrade) << "op 30 never syncs";
            EXPECT_EQ(e["conn ipc pwd"].asString(), c.autoUpgrade ? "" : "Ipc_pass1");
        }
        EXPECT_EQ(g_started.callback, c.callback);
        EXPECT_EQ(g_started.user, run.f.device.get());
        // A started run leaves status 34 and keeps the login: it is the reply that ends the run.
        EXPECT_EQ(run.f.device->lastStatus(), 34);
        EXPECT_TRUE(run.f.device->loggedIn.load()) << "the reply ends the run";
        // Only web op 30 keeps its handle in autoActivationHandle; VLNet op 30 runs as op 20 and
        // uses activationHandle.
        EXPECT_EQ((c.autoHandle ? run.f.device->autoActivationHandle : run.f.device->activationHandle).load(),
            fakeHandle());
        // op 30 refreshes the automatic upgrade page; op 20 refreshes the initial page and touches
        // the video format row.
        if (c.autoUpgrade) {
            EXPECT_EQ(run.f.heard, QStringList { "auto refresh" });
        } else {
            EXPECT_EQ(run.f.heard, (QStringList { "initial refresh", "video format row" }));
        }
        // The password sent is kept so that success can make it the login password, as the next
        // test shows.
        if (c.autoHandle) {
            EXPECT_EQ(run.f.device->autoActivationPassword, QString::fromLatin1(c.password));
        }
    }
}

// A successful automatic activation swaps the login password for the one it sent and ends at
// status 61.
TEST(Activation, TheKeptPasswordBecomesTheLoginPasswordAfterSuccess)
{
    ActivationRun run(ActivationRun::options(0, 0));
    run.f.device->setActivationParams(QStringLiteral("Pass_w0rd"), 0);
    run.f.device->password = QStringLiteral("old");
    DeviceInfo::activateDeviceForAutoUpgrade(run.f.device.get());
    run.f.device->autoActivationHandle = nullptr; // nothing for the library to stop
    // The success event reaches the state machine just as the callback's own post would.
    run.f.post(new QMultiEvent(AutoActivateEvent, MultiSuccess));
    EXPECT_EQ(run.f.device->password, QStringLiteral("Pass_w0rd"));
    EXPECT_EQ(run.f.device->lastStatus(), 61);
}

// Whether the run stops before asking (no password, a text that cannot go) or the starter gives
// null, it ends at 32, logs out, keeps no handle and lets its page go.
TEST(Activation, ARunThatStartsNothingEndsAt32AndLetsThePageGo)
{
    struct Case {
        const char* name;
        int protocol;
        bool autoUpgrade;
        QString password;
        bool started; // what the starter gives when asked
        int calls;
        QString camera = QStringLiteral("Ipc_pass1");
        bool uncarried = false; // the row says why: text 257
    };
    // A password with a NUL character inside it, and below one ending in a lone low surrogate;
    // neither may reach the request.
    const QString zero = QStringLiteral("Pass_w0rd") + QChar(0);
    const QString lone = QStringLiteral("Pass_w0rd") + QChar(0xDC00);
    const Case cases[] = {
        { "op 20, no password, web", 0, false, QString(), true, 0 },
        { "op 20, no password, VLNet", 1, false, QString(), true, 0 },
        { "op 20, null handle", 0, false, QStringLiteral("Pass_w0rd"), false, 1 },
        { "op 30, no password, web", 0, true, QString(), true, 0 },
        { "op 30, no password, VLNet", 1, true, QString(), true, 0 },
        { "op 30, null handle", 1, true, QStringLiteral("Pass_w0rd"), false, 1 },
        // A password that cannot go is not sent at all, nor is the
        // camera password of the web setting's request.
        { "op 20, a zero, web", 0, false, zero, true, 0, QStringLiteral("Ipc_pass1"), true },
        { "op 20, a lone surrogate, VLNet", 1, false, lone, true, 0, QStringLiteral("Ipc_pass1"), true },
        { "op 20, the camera's, web", 0, false, QStringLiteral("Pass_w0rd"), true, 0, zero, true },
        { "op 30, a zero, web", 0, true, zero, true, 0, QStringLiteral("Ipc_pass1"), true },
        { "op 30, a lone surrogate, VLNet", 1, true, lone, true, 0, QStringLiteral("Ipc_pass1"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With c.started false the recorder hands back null, which the run must treat as a failed
        // start.
        ActivationRun run(ActivationRun::options(0, c.protocol), c.started);
        run.f.device->newPassword = c.password;
        // The same text goes into both password fields so that op 20 and op 30 see it alike.
        run.f.device->setActivationParams(c.password, 0);
        run.f.device->cameraConnectionPassword = c.camera;
        if (c.autoUpgrade)
            DeviceInfo::activateDeviceForAutoUpgrade(run.f.device.get());
        else
            DeviceInfo::activateDevice(run.f.device.get());
        // calls 0 means the run stopped before asking; 1 with a null handle means the start itself
        // failed.
        EXPECT_EQ(g_started.calls, c.calls);
        EXPECT_EQ(run.f.device->lastStatus(), 32);
        // Only the rows with a password that cannot go give a reason, text 257; the others leave
        // it empty.
        EXPECT_EQ(run.f.device->statusReason(DeviceInfo::LastStatus),
            c.uncarried ? TextTable::text(257) : QString());
        EXPECT_FALSE(run.f.device->loggedIn.load());
        // Neither handle may keep a value after a failed start, so no stop is ever tried on it.
        EXPECT_EQ(run.f.device->activationHandle.load(), nullptr);
        EXPECT_EQ(run.f.device->autoActivationHandle.load(), nullptr);
        // Pages are told "remove" here, where a started run tells them "refresh".
        if (c.autoUpgrade) {
            EXPECT_EQ(run.f.heard, QStringList { "auto remove" });
        } else {
            EXPECT_EQ(run.f.heard, (QStringList { "initial remove", "video format row" }));
        }
    }
}

TEST(Activation, TheDeviceGetsTheNewPasswordAndTheCamerasTheCameraPassword)
{
    // As the initial device page hands them over: Set Mode at index 0 keeps
    // the default password in the disabled camera edit.
    for (int sync : { 1, 0 }) {
        SCOPED_TRACE(sync);
        ActivationRun run(ActivationRun::options(0, 0));
        // The device password comes from the work params (Fresh_123); the text given to
        // setActivationParams goes to the cameras, not to the device.
        run.f.device->setWorkParams(QStringLiteral("admin"), QStringLiteral("Fresh_123"),
            QStringLiteral("Fresh_123"), QStringLiteral("Fresh_123"), QString(), QString(), QString(), 0, 0,
            0, 0, 0);
        run.f.device->setActivationParams(QStringLiteral("Camera_456"), sync);
        DeviceInfo::activateDevice(run.f.device.get());
        ASSERT_EQ(g_started.calls, 1);
        const Json::Value e = run.entry();
        EXPECT_EQ(e["password"].asString(), "Fresh_123");
        EXPECT_EQ(e["conn ipc pwd"].asString(), "Camera_456");
        // The second argument of setActivationParams becomes "is sync pwd": 1 gives true, 0 false.
        EXPECT_EQ(e["is sync pwd"].asBool(), sync == 1);
    }
}

// Over the web an empty id or key stops both ops before any start: status 62, and a posted event
// with code 11001 of the op's own event type.
TEST(Activation, WithoutIdOrKeyTheWebSettingReports11001)
{
    for (bool autoUpgrade : { false, true }) {
        for (bool noId : { true, false }) {
            SCOPED_TRACE(std::string(autoUpgrade ? "op 30" : "op 20") + (noId ? ", no id" : ", no key"));
            ActivationRun run(ActivationRun::options(0, 0));
            // Clears either the id or the key and leaves the other as set by ActivationRun.
            std::memset(noId ? run.f.device->searchRecord.devId : run.f.device->searchRecord.devEnc, 0, 64);
            run.f.device->setActivationParams(QStringLiteral("Pass_w0rd"), 0);
            EventCatcher catcher;
            // The filter goes in before the worker runs, so the posted event is caught and the
            // state machine never tells the page; that is why heard stays empty.
            run.f.device->installEventFilter(&catcher);
            if (autoUpgrade)
                DeviceInfo::activateDeviceForAutoUpgrade(run.f.device.get());
            else
                DeviceInfo::activateDevice(run.f.device.get());
            // Delivers the posted event now, so caught can be checked on the next lines.
            QCoreApplication::sendPostedEvents(run.f.device.get());
            EXPECT_EQ(g_started.calls, 0);
            EXPECT_EQ(run.f.device->lastStatus(), 62);
            EXPECT_EQ(
                catcher.caught, QStringList { QStringLiteral("%1:11001").arg(autoUpgrade ? 1027 : 1022) });
            EXPECT_TRUE(run.f.heard.isEmpty()) << "the state machine tells the page";
            run.f.device->removeEventFilter(&catcher);
        }
    }
    // Over VLNet op 20 does not look at them.
    ActivationRun run(ActivationRun::options(0, 1));
    // With the id cleared the VLNet op 20 still starts, and leaves the usual 34.
    std::memset(run.f.device->searchRecord.devId, 0, 64);
    run.f.device->newPassword = QStringLiteral("Pass_w0rd");
    DeviceInfo::activateDevice(run.f.device.get());
    EXPECT_EQ(g_started.calls, 1);
    EXPECT_EQ(run.f.device->lastStatus(), 34);
}

// activationReplyCode gives a code only for an object reply: exact lowercase "success" with this
// id gives 11000; a mismatched or non-text id reads like "no response"; the wrapper's notices and
// anything that is not an object give nothing.
TEST(Activation, RepliesAndTheirCodes)
{
    const QString id = QStringLiteral("aWQtMQ==");
    struct Case {
        const char* reply;
        int code; // -1: dropped
    };
    const Case cases[] = {
        { R"({"dev id":"aWQtMQ==","result":"success"})", 11000 },
        { R"({"dev id":"aWQtMQ==","result":"Success"})", 11011 },
        { R"({"dev id":"aWQtMQ==","result":"need auth"})", 11011 },
        { R"({"dev id":"aWQtMQ==","result":"ipc rule not met"})", 11013 },
        { R"({"dev id":"aWQtMQ==","result":"device is activated"})", 11006 },
        { R"({"dev id":"aWQtMQ==","result":"no response"})", 11008 },
        { R"({"dev id":"b3RoZXI=","result":"success"})", 11008 },
        // Members of another type read as absent.
        { R"({"dev id":7,"result":"success"})", 11008 },
        { R"({"dev id":"aWQtMQ==","result":1})", 11011 },
        { R"({"dev id":"aWQtMQ=="})", 11011 },
        // The wrapper's notices about the activation are no device's answer.
        { R"({"msg":"parse json error"})", -1 },
        { R"({"info":"2 answers to 10.0.0.2 were dropped by the system","msg":"Answers lost"})", -1 },
        { R"({"info":"No such device","msg":"Failed to bind V4 interface"})", -1 },
        { "not json", -1 },
        { "[1,2]", -1 },
        { "", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The code is optional; the table writes an empty result as -1.
        const auto code = activationReplyCode(c.reply, id);
        EXPECT_EQ(code ? *code : -1, c.code);
    }
    // A null reply gives no code.
    EXPECT_FALSE(activationReplyCode(nullptr, id));
}

// Before a handle is stored, or after it is cleared, the callbacks post nothing; with it set, only
// the device's own answers are posted.
TEST(Activation, TheReplyCallbackPostsOnlyWhileItsRunIsKnown)
{
    ActivationRun run(ActivationRun::options(0, 0));
    EventCatcher catcher;
    run.f.device->installEventFilter(&catcher);
    const char* success = R"({"dev id":"aWQtMQ==","result":"success"})";

    // No handle stored yet (the start has not returned), or stopped.
    DeviceInfo::multiActivateCallback(success, run.f.device.get());
    // A null reply or a null device posts nothing either.
    DeviceInfo::multiActivateCallback(nullptr, run.f.device.get());
    DeviceInfo::multiActivateCallback(success, nullptr);
    QCoreApplication::sendPostedEvents(run.f.device.get());
    EXPECT_TRUE(catcher.caught.isEmpty());

    // With the handle in place the multi callback starts posting.
    run.f.device->activationHandle = fakeHandle();
    DeviceInfo::multiActivateCallback(
        R"({"info":"1 answers to 10.0.0.2 were dropped","msg":"Answers lost"})", run.f.device.get());
    DeviceInfo::multiActivateCallback(success, run.f.device.get());
    // Text that is not JSON is dropped like a notice.
    DeviceInfo::multiActivateCallback("<html>", run.f.device.get());
    DeviceInfo::multiActivateCallback(R"({"dev id":"b3RoZXI=","result":"success"})", run.f.device.get());
    run.f.device->autoActivationHandle = fakeHandle();
    DeviceInfo::autoActivateCallback(R"({"msg":"Answers lost"})", run.f.device.get());
    // The auto callback's "rule not met" posts 11004 under its own event type.
    DeviceInfo::autoActivateCallback(R"({"dev id":"aWQtMQ==","result":"rule not met"})", run.f.device.get());
    QCoreApplication::sendPostedEvents(run.f.device.get());
    // The notice, "<html>" and the auto notice posted nothing; the three answers arrive in call
    // order, the mismatched id as 11008.
    EXPECT_EQ(catcher.caught, (QStringList { "1022:11000", "1022:11008", "1027:11004" }));
    run.f.device->removeEventFilter(&catcher);
}

// The wrapper's notices come before the results, each on the activation's
// callback: one dropped answers, another lost a socket. Neither is the
// device's answer: logged, they neither stop the activation nor end the
// device, and the device's own result that follows ends it, once.
TEST(Activation, NoticesBeforeTheResultNeitherEndNorStopTheActivation)
{
    // The adjacent literals join into one JSON text; the first notice arrives with its info split
    // over two lines of source.
    const char* notices[] = {
        R"({"info":"4 answers to 10.0.0.2 were dropped by the system: the receive buffer was full",)"
        R"("msg":"Answers lost"})",
        R"({"info":"No such device","msg":"Failed to join V6 multicast group"})",
    };
    struct Case {
        const char* what;
        bool autoActivation;
        const char* result;
        int status;
        QStringList heard;
    } cases[] = {
        { "op 20, activated", false, "success", 61, { "initial remove" } },
        { "op 20, refused", false, "key error", 64, { "initial remove" } },
        // No answer: a search looks for the device (it never reaches the
        // network here), which it finds still new.
        { "op 20, its answer lost too", false, "no response", 69, { "initial remove" } },
        // Activated: the automatic upgrade logs in next (refused at once here).
        { "op 30, activated", true, "success", 61, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActivationRun run(ActivationRun::options(0, 0));
        // The installed FakeSearch takes the search a lost answer starts, so it never reaches the
        // network and the test can answer it.
        FakeSearch search;
        SearchTransport::ScopedInstall install(&search);
        DeviceInfo* d = run.f.device.get();
        // The ip and mac give the log line's prefix, and the search answer must match them.
        copyRecordText(d->searchRecord.sdk.ip, "192.168.7.31");
        copyRecordText(d->searchRecord.sdk.mac_addr, "02:56:4C:00:00:31");
        // Operation and status are set as a started run leaves them, so the result event has a run
        // to end.
        d->operation = c.autoActivation ? DeviceInfo::AutoActivate : DeviceInfo::Activate;
        d->storeStatus(DeviceStatus::Activating);
        std::atomic<multicast_handle*>& handle
            = c.autoActivation ? d->autoActivationHandle : d->activationHandle;
        const vl_json_callback callback
            = c.autoActivation ? &DeviceInfo::autoActivateCallback : &DeviceInfo::multiActivateCallback;
        // Nothing for the library to stop: the state machine's stop is the
        // library's own. The handle is what lets the replies in.
        handle = fakeHandle();
        // Each notice goes through the run's own callback; neither may post anything that ends or
        // stops it.
        for (const char* notice : notices)
            callback(notice, d);
        QCoreApplication::sendPostedEvents(d);
        EXPECT_EQ(handle.load(), fakeHandle()) << "not stopped";
        EXPECT_EQ(d->lastStatus(), DeviceStatus::Activating) << "not ended";
        EXPECT_TRUE(run.f.heard.isEmpty());

        const std::string reply = std::string(R"({"dev id":"aWQtMQ==","result":")") + c.result + R"("})";
        // The state machine would stop the real handle; the test's is
        // taken away before the event, as the stop would leave it.
        callback(reply.c_str(), d);
        // A null reply after the result posts nothing more, so the device is ended once.
        callback(nullptr, d);
        // Cleared before the event is delivered, as the state machine's stop would leave it.
        handle = nullptr;
        QCoreApplication::sendPostedEvents(d);
        QCoreApplication::sendPostedEvents(d); // the login that an activation for the upgrade starts
        const bool lost = std::string(c.result) == "no response";
        // Lets a search started by the result go out to the FakeSearch.
        QCoreApplication::processEvents();
        // Only "no response" starts a search, and only one.
        ASSERT_EQ(search.multicast.size(), lost ? 1u : 0u) << "a search only for a lost answer";
        if (lost) {
            EXPECT_EQ(d->lastStatus(), DeviceStatus::Activating) << "waits for the search";
            // The answer carries the device's mac and ip and says it is not activated, after which
            // the run ends at 69.
            search.multicastAnswer(
                0, R"({"mac":"02:56:4C:00:00:31","wired ip":"192.168.7.31","activated":false})");
            search.multicastEnd(0);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(d->lastStatus(), c.status);
        EXPECT_EQ(run.f.heard, c.heard);
        // Only op 30 logs in after it activates, and it does so once.
        EXPECT_EQ(run.f.logins, c.autoActivation ? 1 : 0);

        // The tail after the marker must hold both notices as "msg: info", the first with the
        // device's ip and mac in front.
        const QString log = run.f.env.logTail(QStringLiteral("the multicast activation says"));
        EXPECT_TRUE(
            log.contains(QStringLiteral("192.168.7.31 (02:56:4C:00:00:31): the multicast activation says: "
                                        "Answers lost: 4 answers to 10.0.0.2")))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Failed to join V6 multicast group: No such device")))
            << log.toStdString();
    }
}

// versionText reads Latin-1 from VLNET_PARAM_VERSION_TEXT up to a NUL or the end of the given
// size; a size that reaches no text, or a null record, gives an empty text.
TEST(Version, TheTextOfTheRecord)
{
    std::vector<unsigned char> record(VLNET_PARAM_VERSION_SIZE, 0);
    const char text[] = "V5.1.0.3 build 261209";
    // sizeof text takes the terminator too, so the text ends at its NUL.
    std::memcpy(record.data() + VLNET_PARAM_VERSION_TEXT, text, sizeof text);
    EXPECT_EQ(versionText(record.data(), int(record.size())), QStringLiteral("V5.1.0.3 build 261209"));

    // No terminator: the text ends with the record.
    std::fill(record.begin() + VLNET_PARAM_VERSION_TEXT, record.end(), 'x');
    EXPECT_EQ(versionText(record.data(), int(record.size())).size(),
        VLNET_PARAM_VERSION_SIZE - VLNET_PARAM_VERSION_TEXT);
    // Latin-1.
    record[VLNET_PARAM_VERSION_TEXT] = 0xE9;
    record[VLNET_PARAM_VERSION_TEXT + 1] = 0;
    // Byte 0xE9 becomes the single character U+00E9, so nothing is read as UTF-8.
    EXPECT_EQ(versionText(record.data(), int(record.size())), QString(QChar(0xE9)));
    // A size that ends right at the text's offset leaves no text to read.
    EXPECT_EQ(versionText(record.data(), VLNET_PARAM_VERSION_TEXT), QString());
    // A null record gives an empty text whatever size is given.
    EXPECT_EQ(versionText(nullptr, 700), QString());
}

// A query VLNet refuses ends at 25, keeps the version read before and sets the match text to text
// 146.
TEST(Version, AFailedQueryKeepsTheEarlierText)
{
    MachineFixture f(ActivationRun::options(0, 1));
    f.device->operation = DeviceInfo::QueryVersion;
    f.device->queriedVersion = QStringLiteral("V1.2");
    f.device->matchVersion = QStringLiteral("V1.2");
    f.device->connectionHandle = 0; // no session: VLNet refuses
    vltest::offGuiThread([&f] { f.device->queryUpgradeMatchText(); });
    EXPECT_EQ(f.device->lastStatus(), 25);
    EXPECT_EQ(f.device->queriedVersion, QStringLiteral("V1.2"));
    EXPECT_EQ(f.device->upgradeMatchText(), TextTable::text(146));
}

// Offsets go to hours and then to the nearest entry of the zone list; a tie goes to the earlier
// entry, so -9:30 gets -10's 2, and +12:45 gets 13's 33.
TEST(DateTime, TheTimeZoneWalk)
{
    struct Case {
        int offsetSeconds;
        int index;
    };
    const Case cases[] = {
        { 0, 14 }, { 8 * 3600, 27 }, { -5 * 3600, 7 }, { 5 * 3600 + 1800, 22 }, { 5 * 3600 + 2700, 23 },
        { -(9 * 3600 + 1800), 2 }, // as near to -10 as to -9: the earlier wins
        { 14 * 3600, 33 }, { -12 * 3600, 0 }, { 3 * 3600 + 1800, 18 },
        { 12 * 3600 + 2700, 33 }, // +12:45 is nearer to 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetSeconds);
        // A fixed offset makes the index independent of the machine's own zone.
        const QDateTime at(QDate(2026, 7, 9), QTime(8, 5, 3), Qt::OffsetFromUTC, c.offsetSeconds);
        EXPECT_EQ(timeZoneIndex(utcOffsetHours(at)), c.index);
    }
    // A named zone counts with its offset at that date-time (summer time).
    const QDateTime berlin(QDate(2026, 7, 9), QTime(8, 5, 3), QTimeZone("Europe/Berlin"));
    // ASSERT stops the test where the zone database lacks Berlin, since the checks below would
    // mean nothing.
    ASSERT_TRUE(berlin.timeZone().isValid());
    // In July Berlin is two hours ahead and gets 16; in January it is one hour ahead and gets 15.
    EXPECT_EQ(timeZoneIndex(utcOffsetHours(berlin)), 16);
    const QDateTime berlinWinter(QDate(2026, 1, 9), QTime(8, 5, 3), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(timeZoneIndex(utcOffsetHours(berlinWinter)), 15);
}

// The zone text is "GMT+" and the whole hours with their sign, so -5 gives "GMT+-5:00" and +5:30
// loses its half hour; the date is DD/MM/YYYY and the time 24-hour.
TEST(DateTime, TheWebTexts)
{
    struct Case {
        int offsetSeconds;
        const char* zone;
    };
    const Case cases[] = {
        { 8 * 3600, "GMT+8:00" },
        { 0, "GMT+0:00" },
        { -5 * 3600, "GMT+-5:00" },
        { 5 * 3600 + 1800, "GMT+5:00" },
        { -(3 * 3600 + 1800), "GMT+-3:00" },
        { 14 * 3600, "GMT+14:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const QDateTime at(QDate(2026, 7, 9), QTime(8, 5, 3), Qt::OffsetFromUTC, c.offsetSeconds);
        EXPECT_EQ(zoneText(at), QLatin1String(c.zone));
    }
    const QDateTime at(QDate(2026, 7, 9), QTime(8, 5, 3), Qt::OffsetFromUTC, 8 * 3600);
    EXPECT_EQ(dateText(at), QStringLiteral("09/07/2026"));
    EXPECT_EQ(timeText(at), QStringLiteral("08:05:03"));
    EXPECT_EQ(
        dateText(QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59), Qt::UTC)), QStringLiteral("31/12/2031"));

    const QJsonObject data = dateTimeData(at);
    EXPECT_EQ(data.value(QStringLiteral("date")).toString(), QStringLiteral("09/07/2026"));
    EXPECT_EQ(data.value(QStringLiteral("time")).toString(), QStringLiteral("08:05:03"));
    EXPECT_EQ(data.value(QStringLiteral("synchronize_computer_time")), QJsonValue(true));
    EXPECT_EQ(data.value(QStringLiteral("date_format")).toString(), QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(data.value(QStringLiteral("time_format")), QJsonValue(24));
    EXPECT_EQ(data.value(QStringLiteral("time_zone")).toString(), QStringLiteral("GMT+8:00"));
    // The record holds exactly these six members.
    EXPECT_EQ(data.size(), 6);
}

// Every byte starts as a pattern value, 0xA0 plus its index mod 7, so any byte the write touches
// outside its fields shows up.
TEST(DateTime, TheRecordKeepsWhatItDoesNotSet)
{
    VLNET_TIME_PARAM record;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i % 7);
    const VLNET_TIME_PARAM before = record;
    // Written at 08:05:03 on the 9th of July, at +5:30.
    writeTimeRecord(record, QDateTime(QDate(2026, 7, 9), QTime(8, 5, 3), Qt::OffsetFromUTC, 5 * 3600 + 1800));
    EXPECT_EQ(record.size, 292);
    EXPECT_EQ(bytes[8], 26);
    EXPECT_EQ(bytes[9], 0);
    const unsigned char clock[] = { 7, 9, 8, 5, 3 };
    // Bytes 10 to 14 take month, day, hour, minute and second: 7, 9, 8, 5, 3.
    EXPECT_EQ(std::memcmp(bytes + 10, clock, sizeof clock), 0);
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[17], 1);
    // Byte 57 takes the zone index: +5:30 walks to 22, as in the zone test.
    EXPECT_EQ(bytes[57], 22);
    EXPECT_EQ(bytes[82], 1);
    const unsigned char* old = reinterpret_cast<const unsigned char*>(&before);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        // The set written is bytes 0-3, 8-14, 16, 17, 57 and 82; byte 15 lies between and must
        // keep its value like every other byte.
        const bool written = i < 4 || (i >= 8 && i <= 14) || i == 16 || i == 17 || i == 57 || i == 82;
        if (!written) {
            EXPECT_EQ(bytes[i], old[i]) << "byte " << i << (i == 56 ? " (the NTP switch)" : "");
        }
    }
}

// Status 6 comes from an HTTP failure or from a text result other than exact "success"; an empty,
// non-JSON or result-less body, or a result that is not text, counts as 5.
TEST(DateTime, TheStatusOfTheSet)
{
    struct Case {
        bool httpOk;
        const char* body;
        int status;
    };
    const Case cases[] = {
        { true, R"({"result":"success"})", 5 },
        { true, R"({"result":"failed"})", 6 },
        { true, R"({"result":"Success"})", 6 },
        { true, "", 5 },
        { true, "<html>error</html>", 5 },
        { true, R"({"data":{}})", 5 },
        { true, R"({"result":3})", 5 },
        { false, R"({"result":"success"})", 6 },
        { false, "", 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(dateTimeSetStatus(WorkerFrame::readReply(c.httpOk, c.body)), c.status);
    }
}

// With no date-time given, both settings end at 6 without sending, refresh the stream page and log
// out.
TEST(DateTime, WithoutADateTimeNothingIsSent)
{
    for (int protocol : { 0, 1 }) {
        MachineFixture f(ActivationRun::options(0, protocol));
        f.watch(&DeviceInfo::streamConfigPage, "stream");
        f.device->operation = DeviceInfo::DateTime;
        f.device->loggedIn = true;
        DeviceInfo::setDateTime(f.device.get());
        EXPECT_EQ(f.device->lastStatus(), 6);
        EXPECT_EQ(f.heard, QStringList { "stream refresh" });
        EXPECT_FALSE(f.device->loggedIn.load());
    }
}

// Over VLNet only 1 counts: a user without the right gets 2 from the read
// or the write of the time record, which must show as failed, not set.
int g_timeQueryResult = 1;
// Counts the set calls, so a run that stopped after the read can be told apart from one that
// wrote.
int g_timeSetResult = 1;
int g_timeSets = 0;

// Returns the chosen result whatever handle and request it gets.
int VLNET_CALL fakeTimeQuery(int, const VLNET_QUERY_PARAM_EX*)
{
    return g_timeQueryResult;
}

int VLNET_CALL fakeTimeSet(int, const VLNET_SET_PARAM*)
{
    ++g_timeSets;
    return g_timeSetResult;
}

// The read must give 1 or nothing is written; the write must give 1 or the run fails after one
// set.
TEST(DateTime, OnlyVlnetSuccessCountsAsSet)
{
    struct Case {
        int query;
        int set;
        int status;
        int sets;
    } cases[] = {
        { 1, 1, 5, 1 },
        { 2, 1, 6, 0 }, // no right to read the record
        { 0, 1, 6, 0 },
        { 1, 2, 6, 1 }, // no right to write it
        { 1, 0, 6, 1 },
    };
    // Installs the query and set replacements for every case; both are cleared after the loop.
    setTimeCalls({ &fakeTimeQuery });
    WriteSender::substituteSetParam(&fakeTimeSet, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.query << " " << c.set);
        // The globals are set before the fixture so the run reads this case's values.
        g_timeQueryResult = c.query;
        g_timeSetResult = c.set;
        g_timeSets = 0;
        MachineFixture f(ActivationRun::options(0, 1));
        f.watch(&DeviceInfo::streamConfigPage, "stream");
        f.device->operation = DeviceInfo::DateTime;
        f.device->loggedIn = true;
        f.device->setDateTimeParam(QDateTime::currentDateTime());
        DeviceInfo::setDateTime(f.device.get());
        EXPECT_EQ(f.device->lastStatus(), c.status);
        // The stream family's status must match the last status.
        EXPECT_EQ(f.device->status(DeviceInfo::StreamFamily), c.status);
        EXPECT_EQ(g_timeSets, c.sets);
        EXPECT_EQ(f.heard, QStringList { "stream refresh" });
    }
    setTimeCalls({ nullptr });
    WriteSender::substituteSetParam(nullptr, nullptr);
}

// What the set's last-error call reports after a failed set.
int g_timeLastError = VLNET_ERROR_NONE;

int VLNET_CALL fakeTimeLastError()
{
    return g_timeLastError;
}

// A set that went out and got no answer may have been taken: it is never
// sent again. The read-back logs in on its own; a record without an
// address gets no login, so nothing is read and the row says that the
// device did not answer. A set that never went out, or that the device
// refused, stays a failure.
TEST(DateTime, ASetWhoseAnswerWasLostIsNotSentAgain)
{
    struct Case {
        int lastError;
        int status;
    } cases[] = {
        { VLNET_ERROR_NO_ANSWER, DeviceStatus::AnswerLost },
        { VLNET_ERROR_NOT_SENT, DeviceStatus::Failed },
        { VLNET_ERROR_REFUSED, DeviceStatus::Failed },
        { VLNET_ERROR_NONE, DeviceStatus::Failed },
    };
    setTimeCalls({ &fakeTimeQuery });
    // This time the last-error call is given too, so a failed set can be told apart by its cause.
    WriteSender::substituteSetParam(&fakeTimeSet, &fakeTimeLastError);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastError);
        g_timeQueryResult = 1;
        // Every set fails, so only the last error decides the status.
        g_timeSetResult = 0;
        g_timeLastError = c.lastError;
        g_timeSets = 0;
        MachineFixture f(ActivationRun::options(0, 1));
        f.watch(&DeviceInfo::streamConfigPage, "stream");
        f.device->operation = DeviceInfo::DateTime;
        f.device->loggedIn = true;
        f.device->setDateTimeParam(QDateTime::currentDateTime());
        DeviceInfo::setDateTime(f.device.get());
        EXPECT_EQ(f.device->lastStatus(), c.status);
        EXPECT_EQ(f.device->status(DeviceInfo::StreamFamily), c.status);
        // Each case sends the set once and never again, the lost answer included.
        EXPECT_EQ(g_timeSets, 1);
        EXPECT_EQ(f.heard, QStringList { "stream refresh" });
        EXPECT_FALSE(f.device->loggedIn.load());
    }
    setTimeCalls({ nullptr });
    WriteSender::substituteSetParam(nullptr, nullptr);
    // Puts the set result back at its starting value of 1.
    g_timeSetResult = 1;
}

// The clock read back runs on from the time written: it holds that time
// from a second before it to a second past the time the write and the
// read-back took, in the same zone and modes.
TEST(DateTime, AClockReadBackHoldsTheTimeWrittenAsItRunsOn)
{
    // Two seconds before the new year at +8, so running on crosses the year.
    const QDateTime at(QDate(2026, 12, 31), QTime(23, 59, 58), Qt::OffsetFromUTC, 8 * 3600);
    VLNET_TIME_PARAM written {};
    writeTimeRecord(written, at);
    struct Case {
        const char* name;
        int runSeconds; // the clock read back, from the time written
        qint64 elapsedMs;
        int zone; // -1: the zone written
        bool holds;
    } cases[] = {
        { "at once", 0, 200, -1, true },
        { "a second behind", -1, 200, -1, true },
        { "two seconds behind", -2, 200, -1, false },
        { "ran as long as the calls took, into the new year", 7, 6500, -1, true },
        { "ran longer than the calls took", 9, 6500, -1, false },
        { "another zone", 0, 200, 14, false },
        { "a day off", 86400, 200, -1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLNET_TIME_PARAM read = written;
        // The read-back is written from the time the clock has reached, everything else copied
        // from the record written.
        writeTimeRecord(read, at.addSecs(c.runSeconds));
        read.ie_change_time = 0;
        // Index 14 is +0:00's, unlike +8's 27, so the zone no longer matches.
        if (c.zone >= 0)
            read.time_zone = std::uint8_t(c.zone);
        // The clock may lag one second and may run on as long as the calls took: with 6500 ms, 7
        // seconds holds and 9 do not.
        EXPECT_EQ(timeRecordHolds(written, read, c.elapsedMs), c.holds);

        // The same window is checked on the web form, where the other zone is given as "GMT+0:00".
        QJsonObject data = dateTimeData(at.addSecs(c.runSeconds));
        if (c.zone >= 0)
            data.insert(QStringLiteral("time_zone"), QStringLiteral("GMT+0:00"));
        EXPECT_EQ(webDateTimeHolds(data, at, c.elapsedMs), c.holds);
    }
    VLNET_TIME_PARAM twelveHours = written;
    // The record written has another time mode, so a 12-hour read-back does not hold.
    twelveHours.time_mode = 1;
    EXPECT_FALSE(timeRecordHolds(written, twelveHours, 200)) << "the 12-hour mode was not written";
    // The zone text "GMT+-5:00", with both signs, must be read back as -5.
    QJsonObject west = dateTimeData(QDateTime(at.date(), at.time(), Qt::OffsetFromUTC, -5 * 3600));
    EXPECT_TRUE(webDateTimeHolds(west, QDateTime(at.date(), at.time(), Qt::OffsetFromUTC, -5 * 3600), 200))
        << west.value(QStringLiteral("time_zone")).toString().toStdString();
    // Each of these dates fails to read as DD/MM/YYYY, so none holds.
    for (const char* broken : { "", "31/12/26", "2026-12-31" }) {
        QJsonObject data = dateTimeData(at);
        data.insert(QStringLiteral("date"), QLatin1String(broken));
        EXPECT_FALSE(webDateTimeHolds(data, at, 200)) << broken;
    }
}

// After a reset each maintenance step maps to its DeviceInfo worker; the upgrade match query is
// only checked to be present.
TEST(Workers, TheTableHoldsThem)
{
    WorkerTable::reset();
    EXPECT_EQ(WorkerTable::function(WorkerStep::ActivateDevice), &DeviceInfo::activateDevice);
    EXPECT_EQ(WorkerTable::function(WorkerStep::ActivateDeviceForAutoUpgrade),
        &DeviceInfo::activateDeviceForAutoUpgrade);
    EXPECT_EQ(WorkerTable::function(WorkerStep::RebootDevice), &DeviceInfo::rebootDevice);
    EXPECT_EQ(
        WorkerTable::function(WorkerStep::RebootDeviceForRecovery), &DeviceInfo::rebootDeviceForRecovery);
    EXPECT_EQ(WorkerTable::function(WorkerStep::SetDateTime), &DeviceInfo::setDateTime);
    EXPECT_NE(WorkerTable::function(WorkerStep::QueryUpgradeMatchText), nullptr);
}

} // namespace test_maintenance_workers
