// The firmware upgrade's steps on a device record: the state machine's
// handlers of the upgrade page's upload (operation 1), of the automatic
// upgrade's upload (26) and of the search for the device after it (27), the
// callbacks and slots that post their events, the re-search's timer and the
// web logout that ends an automatic upgrade. The workers of these
// operations come here too (the search pass here, the upload in
// AutoUpgradeDevice.cpp), entered in their rows of the worker table
// (operations/WorkerTable.cpp).
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/UploadThread.h"
#include "devices/WorkPool.h"
#include "operations/DeviceStateMachine.h"
#include "operations/WorkerFrame.h"
#include "operations/WorkerTable.h"
#include "search/MulticastSearch.h"
#include "search/SearchTransport.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/UploadSettle.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTimer>
#include <cstring>
#include <memory>

namespace
{

void eventLog(const char* function, int line, const QString& message)
{
    GKAppSetting::instance()->log(QLatin1String(function), line, message);
}

struct CodeStatus {
    int code;
    int status;
};

template <std::size_t N> int statusOf(const CodeStatus (&table)[N], int code, int otherwise)
{
    for (const CodeStatus& row : table) {
        if (row.code == code)
            return row.status;
    }
    return otherwise;
}

constexpr CodeStatus kUpgradeStatuses[] = {
    { UpgradeCode::Completed, DeviceStatus::UpgradeCompleted },
    { UpgradeCode::WrongPassword, DeviceStatus::WrongUserOrPassword },
    { UpgradeCode::UploadFailed, DeviceStatus::UploadInterrupted },
    { UpgradeCode::UploadDone, DeviceStatus::UploadFinished },
    { UpgradeCode::FirmwareUnreadable, DeviceStatus::FirmwareUnreadable },
    { UpgradeCode::FirmwareInvalid, DeviceStatus::FirmwareInvalid },
    { UpgradeCode::UploadProgress, DeviceStatus::Uploading },
    { UpgradeCode::FirmwareMismatch, DeviceStatus::FirmwareMismatch },
    { UpgradeCode::AlreadyUpgrading, DeviceStatus::AlreadyUpgrading },
    { UpgradeCode::CheckFailed, DeviceStatus::UpgradeCheckFailed },
    { UpgradeCode::UploadStarted, DeviceStatus::Upgrading },
    { UpgradeCode::WaitingForRestart, DeviceStatus::WaitingForRestart },
    { UpgradeCode::NotFoundAfterUpgrade, DeviceStatus::NotFoundAfterUpgrade },
    { UpgradeCode::WaitingForSlot, DeviceStatus::Pending },
};

constexpr CodeStatus kAutoUpgradeStatuses[] = {
    { UpgradeCode::UploadFailed, DeviceStatus::UploadInterrupted },
    { UpgradeCode::UploadDone, DeviceStatus::UploadFinished },
    { UpgradeCode::FirmwareUnreadable, DeviceStatus::FirmwareUnreadable },
    { UpgradeCode::FirmwareInvalid, DeviceStatus::FirmwareInvalid },
    { UpgradeCode::FirmwareMismatch, DeviceStatus::FirmwareMismatch },
    { UpgradeCode::AlreadyUpgrading, DeviceStatus::AlreadyUpgrading },
    { UpgradeCode::TokenAnswerLost, DeviceStatus::AnswerLost },
    { UpgradeCode::UploadAnswerLost, DeviceStatus::AnswerLost },
    { UpgradeCode::UploadRefused, DeviceStatus::UploadInterrupted },
};

// The upgrade status of a device whose upload has come to an end: its
// outcome, or what the supervisor made of it since.
bool uploadHasEnded(int status)
{
    return status == DeviceStatus::UploadFinished || status == DeviceStatus::WaitingForRestart
        || status == DeviceStatus::UpgradeCompleted || status == DeviceStatus::NotFoundAfterUpgrade
        || DeviceInfo::upgradeFailReason(status) >= 0;
}

// Why an automatic upgrade's upload did not take, as the device's row says
// it beside the status, where the device's answer says more than the
// status does (a refusal, its word, its HTTP status); empty otherwise.
QString uploadFailureWhy(const DeviceInfo* d)
{
    const UpgradeFailure failure
        = UpgradeDeviceInfo::failureOf(UploadDisconnected, d->uploadRefusal.step, d->uploadRefusal.answer);
    if (failure.code == UploadDisconnected && failure.kind == UpgradeFailure::Coded)
        return QString();
    return UpgradeDeviceInfo::rowReason(failure);
}

// The web logout's request, sent from a pool thread: it needs nothing of
// the record, which may be gone by then. The session's web road, with
// shorter time-outs, since nobody waits for the answer.
struct WebLogoutRequest {
    WorkerFrame::ClientSetup setup;
};
constexpr int kWebLogoutConnectMs = 3000;
constexpr int kWebLogoutTotalMs = 5000;

void sendWebLogout(void* argument)
{
    std::unique_ptr<WebLogoutRequest> request(static_cast<WebLogoutRequest*>(argument));
    DeviceWeb::Run run(request->setup, QString());
    run.setTimeouts(kWebLogoutConnectMs, kWebLogoutTotalMs);
    run.read(QByteArrayLiteral("/API/Web/Logout")); // the answer is not read
}

} // namespace

// ---- Firmware upgrade ---------------------------------------------------------

void DeviceStateMachine::upgrade(DeviceInfo* d, const QUpgradeEvent& e)
{
    if (e.code == UpgradeCode::WaitingForSlot) {
        // Posted when the device entered the queue; it may have been given
        // a slot since (finishUpgrade, on this thread), and its fresh login
        // must not be ended nor its status hidden. While it still waits it
        // only shows as pending: it holds no session and no upload.
        bool waiting = false;
        {
            QMutexLocker lock(&DeviceInfo::upgradeMutex);
            waiting = d->uploadSlotQueued.load();
        }
        if (!waiting)
            return;
        d->setStatus(DeviceStatus::Pending);
        if (d->upgradePage)
            d->upgradePage->removeWorkDevice(d, true);
        return;
    }
    const int status = statusOf(kUpgradeStatuses, e.code, DeviceStatus::UpgradeFailed);
    const bool goesOn = e.code == UpgradeCode::UploadProgress || e.code == UpgradeCode::UploadStarted;
    if (goesOn && uploadHasEnded(d->status(DeviceInfo::UpgradeFamily))) {
        // Posted by an upload before a final code ended it: the device's
        // outcome stands.
        eventLog("DeviceInfo::customEvent", __LINE__,
            QStringLiteral("%1: upgrade code %2 after the upload ended dropped").arg(d->mac()).arg(e.code));
        return;
    }
    if (e.code == UpgradeCode::UploadProgress)
        d->upgradePercent = e.value;
    if (!goesOn) {
        // Whoever ended it (the upload's own result, the supervisor, the
        // page's check), nothing of the upload may go on: a thread left
        // running would keep sending and post a result to a device that
        // has one.
        d->endUpgradeUpload();
    }
    d->setStatus(status);
    if (d->upgradePage)
        d->upgradePage->removeWorkDevice(d, !goesOn);
}

bool DeviceStateMachine::uploadSessionLost(DeviceInfo* d, const QConnectEvent& e)
{
    // Only a session that closed or was lost; a refusal is a login's.
    if (e.code != ConnectCode::Closed && e.code != ConnectCode::Lost && e.code != ConnectCode::StartRefused)
        return false;
    // The login succeeded and started the upload (VLNet's session carries
    // it), and has not ended since: a result of the upload ends the login
    // before its session's close can come.
    if (d->operation.load() != DeviceInfo::Upgrade || e.login == 0 || d->operationStart.login != e.login
        || d->operationStart.operation != DeviceInfo::Upgrade || !d->isCurrentLogin(e.login))
        return false;
    eventLog("DeviceInfo::customEvent", __LINE__,
        QStringLiteral("%1: the session closed (code %2) while the firmware was uploaded: upload interrupted")
            .arg(d->mac())
            .arg(e.code));
    upgrade(d, QUpgradeEvent(UpgradeEvent, UpgradeCode::UploadFailed));
    return true;
}

void DeviceStateMachine::autoUpgrade(DeviceInfo* d, const QUpgradeEvent& e)
{
    bool remove = false;
    if (e.code == UpgradeCode::UploadStarted) {
        d->setStatus(DeviceStatus::Upgrading);
    } else if (e.code == UpgradeCode::UploadProgress) {
        d->autoUpgradePercent = e.value;
        d->setStatus(DeviceStatus::AutoUploading);
    } else {
        d->webLogout();
        d->logoutDevice(__LINE__);
        int status = statusOf(kAutoUpgradeStatuses, e.code, DeviceStatus::UpgradeFailed);
        // An upload the device answered and refused failed; the reason says
        // how (a plain interruption has nothing to add to its status).
        const QString why = e.code == UpgradeCode::UploadFailed ? uploadFailureWhy(d) : QString();
        if (!why.isEmpty())
            status = DeviceStatus::UpgradeFailed;
        d->setStatus(status);
        if (e.code == UpgradeCode::UploadDone || e.code == UpgradeCode::UploadAnswerLost
            || e.code == UpgradeCode::UploadRefused) {
            // The device took the firmware and reboots, or may have taken it
            // (the upload's answer was lost, or did not say success): look
            // for it again, and let the version it runs then say which.
            d->autoUploadAnswerLost = e.code == UpgradeCode::UploadAnswerLost;
            d->autoUploadRefused = e.code == UpgradeCode::UploadRefused;
            d->operation = DeviceInfo::AutoSearch;
            if (!WorkerTable::run(WorkerStep::StartAutoUpgradeSearchTimer, d))
                return;
        } else if (e.code == UpgradeCode::UploadFailed || e.code == UpgradeCode::FirmwareUnreadable
            || e.code == UpgradeCode::FirmwareInvalid || e.code == UpgradeCode::TokenAnswerLost) {
            // A failed upload still leaves the device to restore, and so
            // does one never sent for want of its token. The device runs the
            // firmware it ran: the row keeps saying so after the restore,
            // and why, and says so before it (the page hears it before the
            // restore's login shows its own status).
            d->autoUpgradeWhy = why;
            d->autoUpgradeOutcome = status;
            if (d->autoUpgradePage)
                d->autoUpgradePage->removeWorkDevice(d, false);
            d->loginRetries = 0;
            d->operation = DeviceInfo::AutoRestore;
            d->loginDevice();
            return;
        } else {
            // A firmware that does not fit, an upgrade already running and
            // anything unknown end the device's sequence: its page must take
            // it off the batch.
            remove = true;
        }
    }
    if (d->autoUpgradePage)
        d->autoUpgradePage->removeWorkDevice(d, remove);
}

void DeviceStateMachine::autoUpgradeSearch(DeviceInfo* d, const QUpgradeEvent& e)
{
    // The search may stop before its pass has ended (an unreadable answer
    // gives up at once); the end that pass still posts belongs to a sequence
    // that is over, and must not start another pass.
    if (d->operation.load() == DeviceInfo::AutoSearch
        && d->status(DeviceInfo::AutoUpgradeFamily) == DeviceStatus::SearchEnded) {
        eventLog("DeviceInfo::customEvent", __LINE__,
            QStringLiteral("%1: search code %2 after the search ended dropped").arg(d->mac()).arg(e.code));
        return;
    }
    int status = DeviceStatus::SearchEnded;
    switch (e.code) {
    case SearchCode::TimerFired:
    case SearchCode::Restart1:
    case SearchCode::Restart2:
        status = DeviceStatus::SearchingAgain;
        break;
    case SearchCode::Found:
        status = DeviceStatus::FoundAgain;
        break;
    case SearchCode::NotYet:
        status = DeviceStatus::NotFoundYet;
        break;
    case SearchCode::GaveUp:
        // Found only with the firmware it ran before: the upgrade failed,
        // and the restore follows as after a failed upload. Not found at
        // all after an upload that did not end well: nothing tells what it
        // runs (96).
        if (d->foundUnchanged.load())
            status = DeviceStatus::UpgradeFailed;
        else if (d->autoUploadAnswerLost.load() || d->autoUploadRefused.load())
            status = DeviceStatus::AnswerLost;
        break;
    default:
        break;
    }
    // Whatever the protocol setting is by now: a handle left would be lost
    // to the next pass.
    if (d->multiSearchHandle) {
        SearchTransport::current()->stopMulticast(d->multiSearchHandle);
        d->multiSearchHandle = nullptr;
    }
    d->setStatus(status);
    switch (status) {
    case DeviceStatus::SearchingAgain:
        d->operation = DeviceInfo::AutoSearch;
        if (!WorkerTable::run(WorkerStep::SearchUpgradedDevice, d))
            return;
        break;
    case DeviceStatus::NotFoundYet:
        ++d->searchPasses;
        if (!WorkerTable::run(WorkerStep::SearchUpgradedDevice, d))
            return;
        break;
    case DeviceStatus::UpgradeFailed:
        // What the upload's answer said, where it said more.
        d->autoUpgradeWhy = uploadFailureWhy(d);
        d->autoUpgradeOutcome = status;
        [[fallthrough]];
    case DeviceStatus::FoundAgain:
        // What the search found, told before the restore's login shows its
        // own status.
        if (d->autoUpgradePage)
            d->autoUpgradePage->removeWorkDevice(d, false);
        d->loginRetries = 0;
        d->operation = DeviceInfo::AutoRestore;
        d->loginDevice();
        return;
    default:
        break;
    }
    if (d->autoUpgradePage)
        d->autoUpgradePage->removeWorkDevice(
            d, status == DeviceStatus::SearchEnded || status == DeviceStatus::AnswerLost);
}

// ---- Members of the record -------------------------------------------------------

void DeviceInfo::endUpgradeUpload()
{
    endUploadThread();
    if (webInterfaceProtocol()) {
        if (wrapperDevice) {
            logoutDevice(__LINE__);
            wrapperDevice = nullptr;
        }
    } else if (upgradeHandle != 0) {
        VLNetStopRemoteUpgrade(&upgradeHandle);
        upgradeHandle = 0;
    }
    upgradePercent = 0;
    logoutDevice(__LINE__);
}

void DeviceInfo::stopFirmwareReaders()
{
    if (upgradeHandle != 0) {
        VLNetStopRemoteUpgrade(&upgradeHandle);
        upgradeHandle = 0;
    }
    endUploadThread();
}

void DeviceInfo::webLogout()
{
    if (GKAppSetting::instance()->protocol() == 0) {
        if (wrapperDevice) {
            vl_device_logout(wrapperDevice);
            vl_destroy_device(wrapperDevice);
            auto* request = new WebLogoutRequest;
            request->setup = WorkerFrame::clientSetup(this);
            WorkPool::instance()->submit(&sendWebLogout, request, WorkPool::NormalQueue);
        }
        wrapperDevice = nullptr;
    } else if (upgradeHandle != 0) {
        VLNetStopRemoteUpgrade(&upgradeHandle);
        upgradeHandle = 0;
    }
    autoUpgradePercent = 0;
}

void DeviceInfo::startAutoUpgradeSearchTimer()
{
    delete autoSearchTimer;
    autoSearchTimer = new QTimer;
    autoSearchTimer->setSingleShot(true);
    autoSearchTimer->setInterval(Clock::instance()->duration(kAutoSearchDelayMs));
    QObject::connect(autoSearchTimer, &QTimer::timeout, this, &DeviceInfo::checkAutoUpgradeSearchTimeout);
    autoSearchTimer->start();
}

void DeviceInfo::checkAutoUpgradeSearchTimeout()
{
    if (autoSearchTimer)
        autoSearchTimer->stop();
    QCoreApplication::postEvent(this, new QUpgradeEvent(AutoUpgradeSearchEvent, SearchCode::TimerFired));
}

namespace
{

// What the device answered a failed upload: its HTTP status (0 when no
// answer came) and the "result" of its answer, empty when the answer is no
// JSON object, names none or says "success". No refusal for an upload that
// went through.
DeviceInfo::UploadRefusal refusalOf(const httpRequest* thread, bool ok)
{
    if (ok || !thread)
        return DeviceInfo::UploadRefusal();
    // Its word, where it said one: "success" is none.
    QJsonObject answer = QJsonDocument::fromJson(thread->responseBody()).object();
    if (answer.value(QStringLiteral("result")).toString() == QLatin1String("success"))
        answer.remove(QStringLiteral("result"));
    DeviceWeb::Reply reply = DeviceWeb::answerOf(thread->httpStatus(), answer);
    reply.delivery = thread->delivery();
    return { DeviceInfo::UploadRefusal::UploadStep, reply };
}

// The end of an upload as both pages settle it (UploadSettle), with what
// the device answered where it did not take it.
struct UploadEnd {
    UploadSettle::End end = UploadSettle::End::Failed;
    DeviceInfo::UploadRefusal refusal;
};

UploadEnd uploadEndOf(const httpRequest* thread, bool ok)
{
    UploadEnd e;
    e.refusal = refusalOf(thread, ok);
    if (!thread)
        return e;
    UploadSettle::Upload upload;
    upload.ok = ok;
    upload.cancelled = thread->isCancelled();
    upload.imageSent = thread->imageSent();
    upload.answer = e.refusal.answer;
    e.end = UploadSettle::of(upload);
    return e;
}

// The log's line of an upload whose answer leaves the firmware to the
// search after the restart.
void logSettledByVersion(
    const char* function, int line, const DeviceInfo* device, const DeviceWeb::Reply& answer)
{
    eventLog(function, line,
        QStringLiteral("%1 the whole image went and the upload's answer did not say success (%2); "
                       "the version the device runs after its restart decides")
            .arg(device->mac(),
                answer.lost() ? QStringLiteral("no answer")
                              : QStringLiteral("HTTP %1 %2").arg(answer.httpStatus).arg(answer.result())));
}

} // namespace

void DeviceInfo::checkUpgradeResult(bool ok)
{
    const UploadEnd e = uploadEndOf(uploadThread, ok);
    // The supervisor reads how the device answered: a refusal's reason, or,
    // for an upload it reports finished, whether the version after the
    // restart must settle it.
    uploadRefusal = e.end == UploadSettle::End::Taken ? UploadRefusal() : e.refusal;
    if (e.end == UploadSettle::End::ByVersion)
        logSettledByVersion("DeviceInfo::checkUpgradeResult", __LINE__, this, e.refusal.answer);
    QCoreApplication::postEvent(this,
        new QUpgradeEvent(UpgradeEvent,
            e.end == UploadSettle::End::Failed ? UpgradeCode::UploadFailed : UpgradeCode::UploadDone));
    endUploadThread();
}

void DeviceInfo::checkAutoUpgradeResult(bool ok)
{
    const UploadEnd e = uploadEndOf(uploadThread, ok);
    uploadRefusal = e.refusal;
    int code = UpgradeCode::UploadFailed;
    switch (e.end) {
    case UploadSettle::End::Taken:
        code = UpgradeCode::UploadDone;
        break;
    case UploadSettle::End::ByVersion:
        // The search after the restart tells what the device runs.
        logSettledByVersion("DeviceInfo::checkAutoUpgradeResult", __LINE__, this, e.refusal.answer);
        code = e.refusal.answer.lost() ? UpgradeCode::UploadAnswerLost : UpgradeCode::UploadRefused;
        break;
    case UploadSettle::End::Failed:
        break;
    }
    QCoreApplication::postEvent(this, new QUpgradeEvent(AutoUpgradeEvent, code));
    // The status the event stores comes first; why the device refused the
    // upload follows it, as the upgrade page's rows say it. A dropped upload
    // needs no more than its status says.
    const UpgradeFailure failure
        = UpgradeDeviceInfo::failureOf(UploadDisconnected, uploadRefusal.step, uploadRefusal.answer);
    if (failure.code != UploadDisconnected || failure.kind != UpgradeFailure::Coded) {
        const QString reason = UpgradeDeviceInfo::rowReason(failure);
        QMetaObject::invokeMethod(
            this, [this, reason] { setStatusReason(reason); }, Qt::QueuedConnection);
    }
    endUploadThread();
}

// ---- Callbacks (SDK and VLSDKWrapper threads) -----------------------------------

void VLNET_CALL DeviceInfo::upgradeCallback(uint32_t code, void* second, void* user)
{
    if (!user) {
        eventLog("DeviceInfo::upgradeCallback", __LINE__,
            QStringLiteral("parse response failed: userParam is nullptr"));
        return;
    }
    auto* device = static_cast<DeviceInfo*>(user);
    eventLog("DeviceInfo::upgradeCallback", __LINE__,
        QStringLiteral("%1 recieved multicast response from SDK, code: %2").arg(device->mac()).arg(code));
    QCoreApplication::postEvent(
        device, new QUpgradeEvent(UpgradeEvent, int(code), reinterpret_cast<intptr_t>(second)));
}

void VLNET_CALL DeviceInfo::autoUpgradeCallback(uint32_t code, void* second, void* user)
{
    if (user)
        QCoreApplication::postEvent(static_cast<DeviceInfo*>(user),
            new QUpgradeEvent(AutoUpgradeEvent, int(code), reinterpret_cast<intptr_t>(second)));
}

namespace
{
// The end of one search pass: found, or another pass while rounds are left.
// A device seen only with the version it ran may still be flashing (it
// answers so until it restarts), whatever its upload's answer said: only
// the last pass settles it.
void postSearchPassEnd(DeviceInfo* device, int rounds)
{
    const int code = device->found.load()
        ? SearchCode::Found
        : (device->searchPasses.load() < rounds ? SearchCode::NotYet : SearchCode::GaveUp);
    QCoreApplication::postEvent(device, new QUpgradeEvent(AutoUpgradeSearchEvent, code));
}

// An answer of the device (its MAC) counts as found where it runs the new
// firmware (UploadSettle::upgraded); with the one it ran it may still be
// flashing, and the passes go on.
void markFound(DeviceInfo* device, const QString& mac, const QString& version)
{
    const QString key = macKey(mac);
    if (key.isEmpty() || key != device->macKey())
        return;
    if (UploadSettle::upgraded(device->autoUpgradeOldVersion, version))
        device->found = true;
    else
        device->foundUnchanged = true;
}
} // namespace

void VL_CALL DeviceInfo::autoUpgradeSearchCallback(const char* json, void* user)
{
    auto* device = static_cast<DeviceInfo*>(user);
    if (!device)
        return;
    // Anyone on the network can answer a multicast search: the answer is
    // read as the search page reads its answers.
    const MulticastAnswer answer = parseMulticastAnswer(json);
    switch (answer.kind) {
    case MulticastAnswer::Kind::End:
        postSearchPassEnd(device, kMulticastSearchRounds);
        break;
    case MulticastAnswer::Kind::Unreadable:
        QCoreApplication::postEvent(
            device, new QUpgradeEvent(AutoUpgradeSearchEvent, SearchCode::Unreadable));
        break;
    case MulticastAnswer::Kind::Error:
        // A socket of the search failed: no answer, the pass goes on.
        eventLog("DeviceInfo::autoUpgradeSearchCallback", __LINE__,
            QStringLiteral("%1: %2").arg(device->mac(), answer.error));
        break;
    case MulticastAnswer::Kind::Device:
        if (!device->found.load())
            markFound(
                device, recordText(answer.record.sdk.mac_addr), recordText(answer.record.sdk.device_version));
        break;
    }
}

int VLNET_CALL DeviceInfo::autoUpgradeSdkSearchCallback(const VLNET_SEARCH_DEV_RSP* record, void* user)
{
    auto* device = static_cast<DeviceInfo*>(user);
    if (!device)
        return 0;
    if (!record) {
        postSearchPassEnd(device, kSdkSearchRounds);
        return 1;
    }
    if (!device->found.load())
        markFound(device, recordText(record->mac_addr), recordText(record->device_version));
    return 1;
}

// ---- The search pass (GUI thread) ---------------------------------------------------

void DeviceInfo::searchUpgradedDevice()
{
    const EditionProfile::Devices& edition = GKAppSetting::instance()->profile().devices;
    SearchTransport* transport = SearchTransport::current();
    int rounds = kSdkSearchRounds;
    if (GKAppSetting::instance()->protocol() == 0) {
        rounds = kMulticastSearchRounds;
        multiSearchHandle
            = transport->startMulticast(multicastSearchRequest(edition.upgradeSearchManufacturers, true),
                &autoUpgradeSearchCallback, this);
        if (multiSearchHandle)
            return;
    } else {
        VLNET_SEARCH_DEV search;
        std::memset(&search, 0, sizeof search);
        search.callback = &autoUpgradeSdkSearchCallback;
        search.context = this;
        search.oem_type = edition.upgradeSearchDeviceType;
        if (transport->startLanSearch(search))
            return;
    }
    // Refused: no answer and no end will come. The pass counts as one that
    // found nothing, after as long as a pass takes, so that a refusal that
    // lasts does not spin through the passes.
    eventLog("DeviceInfo::searchUpgradedDevice", __LINE__,
        QStringLiteral("%1: the search could not start; the pass ends without it").arg(mac()));
    QTimer::singleShot(Clock::instance()->duration(kSearchPassMs), this,
        [this, rounds] { postSearchPassEnd(this, rounds); });
}
