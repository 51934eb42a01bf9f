// Operations 20 and 30: a new device's first password by multicast. The
// workers start the multicast activation and store its handle; the reply
// comes later on VLSDKWrapper's thread and reaches the state machine as an
// event, whose handlers here set the final status and stop the operation
// (30 goes on to the automatic upgrade).
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/PasswordEncoding.h"
#include "devices/StatusReasons.h"
#include "operations/DeviceStateMachine.h"
#include "operations/UpdateCheck.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "operations/maintenance/MaintenanceRequests.h"
#include "shell/GKAppSetting.h"
#include "vl_sdk_wrapper.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <optional>

namespace
{

constexpr int kActivationSent = DeviceStatus::Activating;
constexpr int kActivationNotStarted = DeviceStatus::ActivationNotStarted;

using MaintenanceRequests::ActivationEntry;

// The request's id and key from the search.
ActivationEntry entryOf(const DeviceInfo* device)
{
    ActivationEntry entry;
    entry.id = device->devId().toLatin1();
    entry.key = device->devEnc().toLatin1();
    return entry;
}

// Starts the activation; the handle goes to `handle` only after the start
// has returned (the engine's thread reads it with acquire). 34 when it
// runs, 32 when nothing started.
// An activation of its row: the write sender's call that names it.
using Starter = multicast_handle* (*)(const char* request, vl_json_callback callback, void* user);

int start(Starter starter, DeviceInfo* device, const ActivationEntry& entry, vl_json_callback callback,
    std::atomic<multicast_handle*>& handle)
{
    const std::string request = MaintenanceRequests::activationRequest(entry);
    multicast_handle* h = starter(request.c_str(), callback, device);
    handle.store(h, std::memory_order_release);
    return h ? kActivationSent : kActivationNotStarted;
}

// Nothing went to the device: the activation pre-check's session mark is
// taken back, and the page takes the device off its work list instead of
// waiting for a reply that will not come.
void notStarted(DeviceInfo* device)
{
    device->loggedIn = false;
    device->setStatus(kActivationNotStarted);
}

// The device has no id or key to activate it with (a VLNet search found it).
void noDeviceKey(DeviceInfo* device, QEvent::Type event)
{
    device->loggedIn = false;
    device->setStatus(DeviceStatus::MulticastNotSent);
    QCoreApplication::postEvent(device, new QMultiEvent(event, MultiNotSupport));
}

// A password that cannot go (PasswordEncoding.h): nothing is sent, and the
// row says why.
void refuseUncarried(DeviceInfo* device)
{
    notStarted(device);
    device->setStatusReason(PasswordEncoding::uncarriedCharacter());
}

void tellInitialisationPages(DeviceInfo* device, bool remove)
{
    if (device->initialDevicePage)
        device->initialDevicePage->removeWorkDevice(device, remove);
    if (device->videoFormatPage)
        device->videoFormatPage->updateDeviceRow(device);
}

// The device has its first password now (or had it before): its search
// record says so from here on, and every table that lists it shows it
// activated without a new search. GUI thread.
void markActivated(DeviceInfo* device)
{
    device->searchRecord.sdk.is_first_login = 0;
    emit device->recordChanged();
}

bool isRulesRefusal(int status)
{
    return status == DeviceStatus::MulticastRuleNotMet || status == DeviceStatus::MulticastCameraRuleNotMet;
}

// The code of one activation callback for the device, or nothing for a text
// that is no device's answer: the wrapper's notice about the activation is
// logged, and the device's own result still follows.
std::optional<int> readActivationCallback(DeviceInfo* device, const char* json, const char* where)
{
    const MulticastCall call = readMulticastCall(json);
    if (call.kind == MulticastCall::Kind::Notice) {
        GKAppSetting::instance()->log(QLatin1String(where), __LINE__,
            QStringLiteral("%1 (%2): the multicast activation says: %3")
                .arg(device->ip(), device->mac(), call.notice));
        return std::nullopt;
    }
    if (call.kind != MulticastCall::Kind::Reply)
        return std::nullopt;
    return MaintenanceRequests::activationReplyCode(call.object, device->devId());
}

// An activation that got no answer ("no response"): its sealed password
// went to the group and may have reached the device, which then took it
// and lost its answer. Its run stops here; the device waits, still busy,
// for the searches that look for it (UpdateCheck), which end it. False
// where a search cannot tell it (no MAC).
bool lookForActivation(DeviceInfo* d, UpdateCheck::Kind kind, std::atomic<multicast_handle*>& handle)
{
    if (d->macKey().isEmpty())
        return false;
    if (multicast_handle* h = handle.exchange(nullptr))
        vl_stop_multi_activate(h);
    UpdateCheck::instance()->addActivation(d, kind);
    return true;
}

// Operation 20's end (and operation 30's over the VLNet protocol setting):
// the reply's `code`, the row's `status`.
void endActivation(DeviceInfo* d, int code, int status)
{
    const bool goesOn = code == MultiNeedAuth;
    if (!goesOn) {
        if (multicast_handle* h = d->activationHandle.exchange(nullptr))
            vl_stop_multi_activate(h);
        // The activation pre-check marked the device as in a session; the
        // run is over, and a device left marked would stay busy for ever.
        d->loggedIn = false;
    }
    d->setStatus(status);
    if (code == MultiSuccess || code == MultiDeviceActivated)
        markActivated(d);
    if (isRulesRefusal(status))
        d->requestActivationRules();
    if (d->initialDevicePage)
        d->initialDevicePage->removeWorkDevice(d, !goesOn);
}

// Operation 30's end over the web-interface protocol setting.
void endAutoActivation(DeviceInfo* d, int code, int status)
{
    // The device now has the password its activation sent.
    if (code == MultiSuccess)
        d->password = d->autoActivationPassword;
    if (code != MultiNeedAuth) {
        if (multicast_handle* h = d->autoActivationHandle.exchange(nullptr))
            vl_stop_multi_activate(h);
    }
    d->setStatus(status);
    if (isRulesRefusal(status))
        d->requestActivationRules();
    if (code == MultiSuccess || code == MultiDeviceActivated) {
        markActivated(d);
        // Activated now or before: the automatic upgrade follows.
        d->loginRetries = 0;
        d->searchPasses = 0;
        d->found = false;
        d->operation = DeviceInfo::AutoUpgrade;
        d->loginDevice();
        return;
    }
    if (code != MultiNeedAuth)
        d->loggedIn = false; // as for operation 20
    if (d->autoUpgradePage)
        d->autoUpgradePage->removeWorkDevice(d, code != MultiNeedAuth);
}

} // namespace

void DeviceInfo::requestActivationRules()
{
    const int operationNow = operation.load();
    const int family = familyOf(operationNow);
    const int refused = status(family);
    HttpRequestParam p;
    p.path = QByteArrayLiteral("/API/AccountRules/Get");
    p.body = QByteArrayLiteral("{}");
    p.onSuccess = [operationNow, family, refused](DeviceInfo* d, const QJsonObject& reply) {
        if (d->operation.load() != operationNow || d->status(family) != refused)
            return; // the device has gone on to something else
        const QString rules = StatusReasons::passwordRules(reply);
        if (rules.isEmpty())
            return;
        d->setStatusReason(rules);
        if (operationNow == DeviceInfo::AutoActivate && d->autoUpgradePage)
            d->autoUpgradePage->removeWorkDevice(d, false);
        else if (d->initialDevicePage)
            d->initialDevicePage->removeWorkDevice(d, false);
    };
    sendHttpRequest(p);
}

void DeviceInfo::activateDevice(DeviceInfo* device)
{
    if (!device)
        return;
    ActivationEntry entry = entryOf(device);
    const bool web = WorkerFrame::transport() == WorkerFrame::Transport::Web;
    if (web && (entry.id.isEmpty() || entry.key.isEmpty())) {
        noDeviceKey(device, MultiActivateEvent);
        return;
    }
    // The device's first password is the new password the page typed; the
    // camera password goes only as "conn ipc pwd". The device keeps their
    // bytes, which every later login must send.
    const auto password = PasswordEncoding::bytes(device->newPassword);
    const auto cameraPassword = PasswordEncoding::bytes(device->cameraConnectionPassword);
    if (!password || (web && !cameraPassword)) {
        refuseUncarried(device);
        tellInitialisationPages(device, true);
        return;
    }
    entry.password = *password;
    if (web) {
        entry.withSyncFields = true;
        entry.syncPassword = device->syncPassword;
        entry.connIpcPassword = *cameraPassword;
    }
    int status = kActivationNotStarted;
    if (!entry.password.isEmpty())
        status = start(
            [](const char* request, vl_json_callback callback, void* user) {
                return WriteSender::startActivation(
                    WriteTable::Write::ActivateByMulticast, request, callback, user);
            },
            device, entry, &DeviceInfo::multiActivateCallback, device->activationHandle);
    if (status == kActivationNotStarted) {
        notStarted(device);
        tellInitialisationPages(device, true);
        return;
    }
    device->setStatus(status);
    tellInitialisationPages(device, false);
}

void DeviceInfo::activateDeviceForAutoUpgrade(DeviceInfo* device)
{
    if (!device)
        return;
    ActivationEntry entry = entryOf(device);
    const Starter starter = [](const char* request, vl_json_callback callback, void* user) {
        return WriteSender::startActivation(
            WriteTable::Write::AutoActivateByMulticast, request, callback, user);
    };
    int status = kActivationNotStarted;
    bool uncarried = false;
    if (GKAppSetting::instance()->protocol() == 0) {
        if (entry.id.isEmpty() || entry.key.isEmpty()) {
            noDeviceKey(device, AutoActivateEvent);
            return;
        }
        // The edition's alternative password where it has one; else the
        // password entered on the page. The state machine makes the text
        // sent the login password once the device took it.
        const QString alternative = GKAppSetting::instance()->altPassword();
        const QString password = alternative.isEmpty() ? device->activationPassword : alternative;
        const auto bytes = PasswordEncoding::bytes(password);
        uncarried = !bytes;
        entry.password = bytes.value_or(QByteArray());
        entry.withSyncFields = true;
        entry.syncPassword = false;
        device->autoActivationPassword = password;
        if (!entry.password.isEmpty())
            status = start(
                starter, device, entry, &DeviceInfo::autoActivateCallback, device->autoActivationHandle);
    } else {
        // The reply comes as operation 20's (MultiActivateEvent).
        const auto bytes = PasswordEncoding::bytes(device->activationPassword);
        uncarried = !bytes;
        entry.password = bytes.value_or(QByteArray());
        if (!entry.password.isEmpty())
            status
                = start(starter, device, entry, &DeviceInfo::multiActivateCallback, device->activationHandle);
    }
    const bool started = status != kActivationNotStarted;
    if (started)
        device->setStatus(status);
    else if (uncarried)
        refuseUncarried(device);
    else
        notStarted(device);
    if (device->autoUpgradePage)
        device->autoUpgradePage->removeWorkDevice(device, !started);
}

void VL_CALL DeviceInfo::multiActivateCallback(const char* json, void* user)
{
    if (json && user)
        static_cast<DeviceInfo*>(user)->onMultiActivateReply(json);
}

void DeviceInfo::onMultiActivateReply(const char* json)
{
    // A reply after the operation was stopped (or before its handle was
    // stored) belongs to no run.
    if (!json || !activationHandle.load(std::memory_order_acquire))
        return;
    if (const auto code = readActivationCallback(this, json, "DeviceInfo::onMultiActivateReply"))
        QCoreApplication::postEvent(this, new QMultiEvent(MultiActivateEvent, *code));
}

void VL_CALL DeviceInfo::autoActivateCallback(const char* json, void* user)
{
    if (json && user)
        static_cast<DeviceInfo*>(user)->onAutoActivateReply(json);
}

void DeviceInfo::onAutoActivateReply(const char* json)
{
    // A reply after the operation was stopped belongs to no one.
    if (!json || !autoActivationHandle.load(std::memory_order_acquire))
        return;
    // Another device's answer says nothing about this one (11008).
    if (const auto code = readActivationCallback(this, json, "DeviceInfo::onAutoActivateReply"))
        QCoreApplication::postEvent(this, new QMultiEvent(AutoActivateEvent, *code));
}

// ---- The replies' events (GUI thread) ---------------------------------------------

void DeviceStateMachine::multiActivate(DeviceInfo* d, int code)
{
    if (code == MultiNoResponse && lookForActivation(d, UpdateCheck::Kind::Activation, d->activationHandle))
        return;
    endActivation(d, code, multicastActivationStatus(code));
}

void DeviceStateMachine::autoActivate(DeviceInfo* d, int code)
{
    if (code == MultiNoResponse
        && lookForActivation(d, UpdateCheck::Kind::AutoActivation, d->autoActivationHandle))
        return;
    endAutoActivation(d, code, multicastActivationStatus(code));
}

void DeviceStateMachine::activationLooked(DeviceInfo* d, bool autoUpgrade, int code, int status)
{
    if (autoUpgrade)
        endAutoActivation(d, code, status);
    else
        endActivation(d, code, status);
}
