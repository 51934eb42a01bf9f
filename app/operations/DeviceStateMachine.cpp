// The device's state machine: DeviceInfo::customEvent hands each event to
// its handler (DeviceStateMachine.h). Here are the dispatch and the logins:
// what a successful login starts (the operation catalogue's row), what a
// failed one ends, the end of a step handed to the pool (StepEndedEvent),
// and the three operations the state machine carries out itself (2, 4, 9),
// on the pool as well. The other handlers live with their operation
// families.
#include "operations/DeviceStateMachine.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/OperationCatalog.h"
#include "devices/StatusReasons.h"
#include "devices/WorkPool.h"
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "operations/WorkerTable.h"
#include "operations/WriteSender.h"
#include "operations/WriteTable.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QCoreApplication>
#include <cstring>
#include <memory>

namespace
{

void machineLog(const char* function, int line, const QString& message)
{
    GKAppSetting::instance()->log(QLatin1String(function), line, message);
}

// The status of a failed login's code. A login refused from this address
// or by the device's state goes through setStatus too, so that an upload's
// slot is freed.
int failedLoginStatus(int code)
{
    switch (code) {
    case ConnectCode::Closed:
        return DeviceStatus::LoginFailed;
    case ConnectCode::WrongUserOrPassword:
    case ConnectCode::PasswordRejected:
        return DeviceStatus::WrongUserOrPassword;
    case ConnectCode::InvalidParameters:
        return DeviceStatus::InvalidLoginParameters;
    case ConnectCode::ForbiddenAddress:
        return DeviceStatus::LoginForbidden;
    case ConnectCode::RefusedByDevice:
        return DeviceStatus::LoginRefused;
    default:
        return DeviceStatus::LoginFailed;
    }
}

// Why a login failed, where its code says more than the status text: a
// device that did not answer reads "Login failed" like any other refusal.
QString failedLoginReason(int code)
{
    switch (code) {
    case ConnectCode::StartRefused:
    case ConnectCode::Closed:
    case ConnectCode::Lost:
        return StatusReasons::noResponse();
    default:
        return QString();
    }
}

// The operations whose worker, once its session drops under it, settles
// its write itself (reads it back on a login of its own, or says that the
// device may have taken it) and ends the run (status, page, logout;
// SettingReadBack.h). Their session's drop is the worker's to judge:
// taken here as a failed login, it would show "Login failed", drop the
// device from its page and log the record out on this thread while the
// worker still runs. Every operation whose worker ends its own run on the
// pool and sends a VLNet write (WriteTable.h) is one, so that a write added
// to the table is one too; a step whose run the state machine ends keeps
// its drops while it runs (dropUnderWorker), and an upload's session is its
// own (uploadSessionLost).
bool workerReadsBack(int operation)
{
    if (operation == DeviceInfo::Upgrade || operation == DeviceInfo::AutoUpgrade)
        return false;
    if (OperationCatalog::row(operation).runs != OperationCatalog::Runs::PoolWorkerEnds)
        return false;
    for (const WriteTable::Row* w = WriteTable::begin(); w != WriteTable::end(); ++w) {
        if (w->operation == operation && w->transport == WriteTable::Transport::VLNet)
            return true;
    }
    return false;
}

// A drop of the session whose worker of such an operation has been handed
// over (it runs, or waits in the pool, and has not ended the login yet), or
// under a step the state machine handed to the pool and has not seen end:
// the step's calls fail, it stores what came of them, and its end, handed
// back, closes the session.
bool dropUnderWorker(const DeviceInfo* d, const QConnectEvent& e)
{
    const bool drop
        = e.code == ConnectCode::StartRefused || e.code == ConnectCode::Closed || e.code == ConnectCode::Lost;
    return drop && e.login != 0 && e.login == d->operationStart.login && d->isCurrentLogin(e.login)
        && d->operationStart.operation == d->operation.load()
        && (d->operationStart.stepHandedOver || workerReadsBack(d->operation.load()));
}

// Hands the step after the login of the device's operation (its worker, or
// the state machine's own action) to the pool; its end comes back as a
// StepEndedEvent.
void handOver(DeviceInfo* d, int queue)
{
    d->operationStart.stepHandedOver = true;
    WorkPool::instance()->submit(&DeviceStateMachine::runStep, d, queue);
}

// These writes go over the VLNet protocol only: one that failed on a session
// of the web interface (no VLNet connection) says that this is why.
void explainSdkOnly(DeviceInfo* d, bool done, bool hadSession)
{
    if (!done && !hadSession)
        d->setStatusReason(TextTable::text(136) + QStringLiteral(": ") + TextTable::text(238));
}

// The product-information record that follows the device information.
constexpr int kProductInfoSize = VLNET_PARAM_PRODUCT_INFO_SIZE;
constexpr int kProductTypeOffset = 8;
constexpr int kProductTypeSize = 16;
constexpr int kProductMarkOffset = 24;

constexpr int kPtzRestore = 100; // the PTZ's default position and settings

} // namespace

void DeviceInfo::customEvent(QEvent* event)
{
    // The device event types are numbers beyond Qt's own.
    switch (int(event->type())) {
    case ConnectEvent:
        DeviceStateMachine::connect(this, *static_cast<QConnectEvent*>(event));
        break;
    case UpgradeEvent:
        DeviceStateMachine::upgrade(this, *static_cast<QUpgradeEvent*>(event));
        break;
    case AutoUpgradeEvent:
        DeviceStateMachine::autoUpgrade(this, *static_cast<QUpgradeEvent*>(event));
        break;
    case AutoUpgradeSearchEvent:
        DeviceStateMachine::autoUpgradeSearch(this, *static_cast<QUpgradeEvent*>(event));
        break;
    case MultiActivateEvent:
        DeviceStateMachine::multiActivate(this, static_cast<QMultiEvent*>(event)->code);
        break;
    case AutoActivateEvent:
        DeviceStateMachine::autoActivate(this, static_cast<QMultiEvent*>(event)->code);
        break;
    case MultiUpdateEvent:
        DeviceStateMachine::multiUpdate(this, static_cast<QMultiEvent*>(event)->code,
            static_cast<QMultiEvent*>(event)->firstPassAnswered);
        break;
    case VideoFormatEvent:
        DeviceStateMachine::videoFormat(this, static_cast<QVideoFormatEvent*>(event)->code);
        break;
    case StepEndedEvent:
        DeviceStateMachine::stepEnded(this);
        break;
    default:
        QObject::customEvent(event);
        break;
    }
}

// ---- Logins -------------------------------------------------------------------

void DeviceStateMachine::connect(DeviceInfo* d, const QConnectEvent& e)
{
    if (uploadSessionLost(d, e))
        return;
    if (dropUnderWorker(d, e)) {
        machineLog("DeviceInfo::customEvent", __LINE__,
            QStringLiteral("%1: code %2 under the running operation %3: its worker ends the run")
                .arg(d->ip())
                .arg(e.code)
                .arg(d->operation.load()));
        return;
    }
    // A failure's status is stored only while its login is in force: once a
    // worker has stored its final result, a connection drop that follows it
    // (a device answers its reboot and drops the session before the worker
    // logs out) is a code of an ended login, not the operation's outcome.
    const bool current = e.code == ConnectCode::LoggedIn
        ? d->isCurrentLogin(e.login)
        : d->setStatusOfLogin(e.login, failedLoginStatus(e.code));
    if (!current) {
        // A code of a session that has ended (a reboot's connection drop
        // after the upgrade's logout or after a worker's result, a
        // reconnect of a closed session).
        machineLog("DeviceInfo::customEvent", __LINE__,
            QStringLiteral("%1: code %2 of an earlier login dropped").arg(d->ip()).arg(e.code));
        return;
    }
    if (e.code == ConnectCode::LoggedIn) {
        // A session that the SDK lost and logged in again (a heartbeat
        // unanswered on a loaded host) reports its success again under the
        // same login: the operation that the first success started runs
        // already, and a second run at once logged the record out twice
        // under each other. A flow that keeps its session across a reboot
        // moves on to another operation first, which the next success starts.
        const DeviceInfo::OperationStart start { e.login, d->operation.load(), false };
        if (e.login != 0 && start.login == d->operationStart.login
            && start.operation == d->operationStart.operation) {
            machineLog("DeviceInfo::customEvent", __LINE__,
                QStringLiteral("%1: login %2 succeeded again; operation %3 runs already")
                    .arg(d->ip())
                    .arg(e.login)
                    .arg(start.operation));
            return;
        }
        d->operationStart = start;
        loggedIn(d);
        return;
    }
    if (const QString reason = failedLoginReason(e.code); !reason.isEmpty())
        d->setStatusReason(reason);
    loginFailed(d, e.code);
}

void DeviceStateMachine::loggedIn(DeviceInfo* d)
{
    using OperationCatalog::AfterLogin;
    const int operation = d->operation.load();
    const OperationCatalog::Row& row = OperationCatalog::row(operation);
    d->storeStatus(DeviceStatus::Started);
    if (row.statusBefore != DeviceStatus::None)
        d->storeStatus(row.statusBefore);

    using OperationCatalog::Runs;
    switch (row.afterLogin) {
    case AfterLogin::Worker: {
        const WorkerStep step = OperationCatalog::stepAfterLogin(row, d->resetKind);
        if (!WorkerTable::function(step)) {
            WorkerTable::failOperation(step, d);
            return; // ended as a failure already
        }
        if (operation == DeviceInfo::Upgrade && d->upgradeManager)
            d->upgradeManager->onDeviceUploadStarted(d);
        if (row.runs == Runs::GuiThread) {
            WorkerTable::run(step, d);
            break;
        }
        if (row.runs == Runs::PoolMachineEnds) {
            handOver(d, row.queue);
            // The row shows the step under way; its end refreshes it again.
            d->notifyWatchers(false);
            return;
        }
        WorkerTable::submit(step, d, row.queue);
        break;
    }
    case AfterLogin::Own:
        handOver(d, row.queue);
        d->notifyWatchers(false);
        return;
    case AfterLogin::Nothing:
        break;
    }
    if (row.logout)
        d->logoutDevice(__LINE__);
    d->notifyWatchers(row.remove);
}

void DeviceStateMachine::runStep(DeviceInfo* d)
{
    const OperationCatalog::Row& row = OperationCatalog::row(d->operation.load());
    if (row.afterLogin == OperationCatalog::AfterLogin::Own) {
        if (row.operation == DeviceInfo::SetSdkDevInfo)
            writeSdkDevInfo(d);
        else if (row.operation == DeviceInfo::PtzDefault)
            restorePtz(d);
        else
            queryOnvifNetwork(d);
    } else if (const WorkerTable::Function f
        = WorkerTable::function(OperationCatalog::stepAfterLogin(row, d->resetKind))) {
        f(d);
    }
    // The session closes here, as a worker's run ends (WorkerFrame::finish):
    // the GUI thread, which a batch's ends reach all at once, only tells the
    // pages. What the closed session still reports is stale from here on.
    if (row.logout)
        d->logoutDevice(__LINE__);
    QCoreApplication::postEvent(d, new QEvent(StepEndedEvent));
}

void DeviceStateMachine::stepEnded(DeviceInfo* d)
{
    if (!d->operationStart.stepHandedOver)
        return;
    d->operationStart.stepHandedOver = false;
    d->notifyWatchers(OperationCatalog::row(d->operationStart.operation).remove);
}

void DeviceStateMachine::loginFailed(DeviceInfo* d, int code)
{
    // The status is stored already (failedLoginStatus).
    if (code == ConnectCode::Closed || code == ConnectCode::WrongUserOrPassword)
        return retryOrEnd(d);
    d->logoutDevice(__LINE__);
    d->notifyWatchers(true);
}

void DeviceStateMachine::retryOrEnd(DeviceInfo* d)
{
    constexpr int kMoreLogins = 3;
    const int operation = d->operation.load();
    switch (operation) {
    case DeviceInfo::AutoRestore:
    case DeviceInfo::AutoUpgrade:
        // The automatic upgrade runs unattended: a device that reboots or
        // is busy gets three more logins, each shown as its worker's turn.
        if (++d->loginRetries <= kMoreLogins) {
            d->storeStatus(OperationCatalog::row(operation).statusBefore);
            d->loginDevice();
            return;
        }
        break;
    case DeviceInfo::VfReboot:
    case DeviceInfo::VfReset:
        // The video-format flow keeps its session.
        d->notifyWatchers(false);
        return;
    default:
        break;
    }
    d->logoutDevice(__LINE__);
    d->notifyWatchers(true);
}

// ---- Operations carried out here ----------------------------------------------

namespace
{

using SettingReadBack::Holds;

// The request of a device-information record of message `command`.
VLNET_SET_PARAM_EX recordRequest(int command, const void* record, int size)
{
    VLNET_SET_PARAM_EX request {};
    request.kind = VLNET_SET_PARAM_KIND;
    request.command = command;
    request.record = record;
    request.record_size = size;
    request.record_count = 1;
    return request;
}

// Any non-zero answer to a record is the device's yes.
WriteSender::Answer recordAnswer(WriteSender::Answer answer)
{
    if (answer.fits && answer.result != 0)
        answer.result = 1;
    return answer;
}

// A text field of a record up to its first zero.
template <std::size_t N> QByteArray fieldBytes(const char (&field)[N])
{
    return QByteArray(field, int(qstrnlen(field, N)));
}

// The device name and type of a device-information record, as a login of
// the read-back's own reads them (VLNetGetDevInfo): the record held where
// each field it changes reads as written. A record that changes a field the
// login does not show (the board, product or custom type, the function
// code) cannot be told.
Holds deviceInfoHeld(int handle, const QByteArray& bytes)
{
    VLNET_DEVICE_INFO_RECORD written;
    std::memcpy(&written, bytes.constData(), sizeof written);
    const std::uint32_t readable = VLNET_DEVICE_INFO_NAME_CHANGED | VLNET_DEVICE_INFO_TYPE_CHANGED;
    if (written.changes == 0 || (written.changes & ~readable) != 0)
        return Holds::Unknown;
    VLNET_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    VLNetGetDevInfo(handle, &info, int(sizeof info));
    if (info.low_type == 0 && info.high_type == 0)
        return Holds::Unknown;
    if ((written.changes & VLNET_DEVICE_INFO_NAME_CHANGED)
        && fieldBytes(info.device_name) != fieldBytes(written.device_name))
        return Holds::Other;
    if ((written.changes & VLNET_DEVICE_INFO_TYPE_CHANGED)
        && fieldBytes(info.device_type) != fieldBytes(written.device_type))
        return Holds::Other;
    return Holds::New;
}

void VLNET_CALL copyProductHeader(const void* header, void* user)
{
    if (header && user)
        std::memcpy(user, header, kProductInfoSize);
}

// The product information read back on a login's `handle`: held where its
// function code and type read as written.
Holds productInfoHeld(int handle, const unsigned char (&written)[kProductInfoSize])
{
    unsigned char read[kProductInfoSize] = {};
    VLNET_QUERY_PARAM query {};
    query.command = VLNET_PARAM_PRODUCT_INFO;
    query.header_size = kProductInfoSize;
    query.header_callback = &copyProductHeader;
    query.record_size = 0;
    query.user = read;
    if (VLNetQueryParam(handle, &query) != 1)
        return Holds::Unknown;
    return std::memcmp(read + 4, written + 4, kProductMarkOffset - 4) == 0 ? Holds::New : Holds::Other;
}

} // namespace

void DeviceStateMachine::writeSdkDevInfo(DeviceInfo* d)
{
    int status = DeviceStatus::Failed;
    const bool hadSession = d->connectionHandle != 0;
    if (d->sdkDevInfo.size() != DeviceInfo::kSdkDevInfoSize) {
        // Writing a record of zeros would wipe the device's information.
        machineLog("DeviceInfo::customEvent", __LINE__,
            QStringLiteral("%1: no device-information record to write").arg(d->ip()));
    } else {
        const QByteArray record = d->sdkDevInfo;
        // A write whose answer was lost is read back on a login of its own
        // (SettingReadBack.h); the product information goes only after a
        // device information the device holds.
        status = WriteSender::settleOnOwnLogin(
            d,
            recordAnswer(WriteSender::setParamEx(WriteTable::Write::DeviceInfoRecord, d->connectionHandle,
                recordRequest(VLNET_PARAM_DEVICE_INFO, record.constData(), record.size()))),
            [&record](int handle) { return deviceInfoHeld(handle, record); }, DeviceStatus::Succeeded,
            DeviceStatus::Failed);
        // An empty text stands for a value not to be written; the record
        // goes only when the page left at least one of them set.
        d->functionCodeText = d->functionCodeText.trimmed();
        d->customTypeText = d->customTypeText.trimmed();
        if (status == DeviceStatus::Succeeded
            && (!d->functionCodeText.isEmpty() || !d->customTypeText.isEmpty())) {
            unsigned char product[kProductInfoSize] = {};
            const quint32 size = kProductInfoSize;
            bool hex = false;
            const quint32 code = d->functionCodeText.toUInt(&hex, 16);
            const quint32 word = hex ? code : 0;
            std::memcpy(product, &size, sizeof size);
            std::memcpy(product + 4, &word, sizeof word);
            copyRecordText(reinterpret_cast<char*>(product + kProductTypeOffset), kProductTypeSize,
                d->customTypeText.toUtf8());
            product[kProductMarkOffset] = 0xFF;
            // Where the device information was read back, its session has
            // ended: the product information goes on a login of its own.
            std::unique_ptr<SettingReadBack::VlnetLogin> own;
            int handle = d->connectionHandle;
            if (handle == 0) {
                own = std::make_unique<SettingReadBack::VlnetLogin>(SettingReadBack::vlnetTarget(d));
                handle = own->handle();
            }
            status = DeviceStatus::Failed;
            if (handle != 0) {
                status = WriteSender::settleOnOwnLogin(
                    d,
                    recordAnswer(WriteSender::setParamEx(WriteTable::Write::ProductInfoRecord, handle,
                        recordRequest(VLNET_PARAM_PRODUCT_INFO, product, kProductInfoSize))),
                    [&product](int readHandle) { return productInfoHeld(readHandle, product); },
                    DeviceStatus::Succeeded, DeviceStatus::Failed);
            }
        }
    }
    d->setFamilyStatus(DeviceInfo::LastStatus, status);
    explainSdkOnly(d, status == DeviceStatus::Succeeded, hadSession);
}

void DeviceStateMachine::restorePtz(DeviceInfo* d)
{
    VLNET_PTZ_CONTROL control {};
    // 1 alone is an accepted command; 2 is a device that refuses PTZ to
    // this user. A restore whose command went out and got no answer may
    // have been carried out, and nothing the device answers tells: the row
    // says so, never that it failed.
    const int status = WriteSender::settle(
        WriteSender::ptzControl(WriteTable::Write::PtzDefaults, d->connectionHandle, kPtzRestore, control),
        DeviceStatus::Succeeded, DeviceStatus::Failed);
    d->setFamilyStatus(DeviceInfo::LastStatus, status);
    explainSdkOnly(d, status == DeviceStatus::Succeeded, d->connectionHandle != 0);
}

void DeviceStateMachine::queryOnvifNetwork(DeviceInfo* d)
{
    VLONVIF_NETWORK_PARAM network;
    int status = DeviceStatus::ReadFailed;
    if (WorkerFrame::queryOnvifNetwork(d->connectionHandle, network)) {
        SearchDevRsp& record = d->searchRecord;
        std::memset(record.sdk.ip, 0, sizeof record.sdk.ip);
        std::memset(record.sdk.netmask, 0, sizeof record.sdk.netmask);
        std::memset(record.sdk.gateway, 0, sizeof record.sdk.gateway);
        ipv4ToText(network.ipv4, record.sdk.ip, sizeof record.sdk.ip);
        ipv4ToText(network.netmask, record.sdk.netmask, sizeof record.sdk.netmask);
        ipv4ToText(network.gateway, record.sdk.gateway, sizeof record.sdk.gateway);
        record.sdk.web_port = std::uint32_t(network.web_port);
        record.sdk.network_mode = network.address_mode;
        status = DeviceStatus::ReadSucceeded;
    }
    // Stored without forwarding; the logout that follows the step's end
    // closes the session.
    d->storeStatus(status);
}

// ---- Members of the record used by the state machine ----------------------------

void DeviceInfo::notifyWatchers(bool remove)
{
    if (searchPage)
        searchPage->removeWorkDevice(this, remove, true);
    DeviceWatcher* const pages[] = {
        upgradePage,
        importExportPage,
        changePasswordPage,
        exportExcelPage,
        deviceInfoPage,
        extranetSearchPage,
        streamConfigPage,
        osdConfigPage,
        recoveryPage,
        initialDevicePage,
        rebootPage,
        changeDevicePage,
        autoUpgradePage,
    };
    for (DeviceWatcher* page : pages) {
        if (page)
            page->removeWorkDevice(this, remove);
    }
    if (videoFormatPage)
        videoFormatPage->updateDeviceRow(this);
}
