// The restore-defaults workers (operations 3, 19 and 29) and the two
// questions they ask of a device's web interface first; what they send is
// RestoreDefaults.h's.
#include "devices/DeviceInfo.h"
#include "devices/DeviceWatcher.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "operations/restore/RestoreDefaults.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"

#include <cstring>

namespace
{

using namespace RestoreDefaults;
using WriteTable::Write;

const QByteArray kRangePath = QByteArrayLiteral("/API/Maintenance/Reset/Range");

// The row's line for the restore that follows an automatic upgrade that did
// not succeed: "...: %1", the restore's own status.
constexpr int kRestoredAfterUpgradeText = 356;

// These workers choose by the protocol setting alone.
WorkerFrame::Transport resetTransport()
{
    return WorkerFrame::transportFor(false, GKAppSetting::instance()->protocol());
}

// A reset the device took that sent its network back to the factory's
// settings (its address too): the row must not show the old address as a
// plain success.
int takenStatus(int status, bool networkToFactory)
{
    return status == kTaken && networkToFactory ? DeviceStatus::RestoredToFactoryNetwork : status;
}

// Factory defaults take the address and the accounts: the row says the
// device is at the factory's address and must be activated again, not only
// where to search for it. The other types keep the network.
int takenFactoryTypeStatus(int status, const QByteArray& type)
{
    return status == kTaken && type.contains("factory") ? DeviceStatus::RestoredToFactoryDefaults : status;
}

// A reset of its row: the write sender's call that names it.
using VlnetReset = WriteSender::Answer (*)(int handle, const VLNET_SET_PARAM& request);
using WebReset = WorkerFrame::Reply (*)(WorkerFrame::WebRun& run, const QJsonObject& data);

int sendRecord(VlnetReset send, DeviceInfo* device, const SdkResetRecord& record)
{
    VLNET_SET_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = VLNET_PARAM_RESET;
    request.record = &record;
    // 1 is the only acceptance: 2 (the user lacks the settings right) and 0
    // both mean nothing was reset. A reset whose answer was lost leaves
    // nothing the device answers to tell it by (it restarts, its settings
    // are its defaults or were): the row says that it may have taken it.
    const int status = WriteSender::settle(send(device->connectionHandle, request), kTaken, kFailed);
    return takenStatus(status, record.network == VLNET_RESET_NETWORK_ALL);
}

// The web items reset the network with its parameters.
bool resetsAddress(const QJsonObject& items)
{
    return items.value(QStringLiteral("network")).toBool()
        && !items.value(QStringLiteral("except_network_param")).toBool();
}

// The body of a Reset/Set: the second authentication and `items`.
QJsonObject resetData(const QJsonObject& auth, const QJsonObject& items)
{
    QJsonObject data = items;
    data.insert(QStringLiteral("base_secondary_authentication"), auth);
    return data;
}

// The reset sent by its row: by the answer where it came whole; where it
// went out and did not, the device may have taken it, and nothing it
// answers tells: 96.
int sendReset(WebReset send, WorkerFrame::WebRun& run, const QJsonObject& data)
{
    const WorkerFrame::Reply reply = send(run, data);
    return WriteSender::settle(reply, resetSetStatus(reply.httpOk, reply.object), kTaken, kFailed);
}

// The end of a run: the status, the page told, the logout.
void end(DeviceInfo* device, int status, DeviceWatcher* page, bool remove = false)
{
    WorkerFrame::finish(device, status, page, true, remove);
}

// The automatic upgrade's last step ends with the restore's status, unless
// the firmware's outcome says the upgrade did not succeed (the device runs
// what it ran, or nothing told what it runs): the row keeps saying so, with
// why, and says beside it that the defaults were restored after it and how
// that went, since the restore changed the device all the same. The log
// keeps both outcomes. The page drops the device.
void endAutoRestore(DeviceInfo* device, int restoreStatus, DeviceWatcher* page)
{
    const int outcome = device->autoUpgradeOutcome.load();
    if (outcome == DeviceStatus::None)
        return end(device, restoreStatus, page, true);
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::restoreDefaultsKeepNetwork"), __LINE__,
        QStringLiteral("%1: restored (status %2) after an upgrade that did not succeed (status %3%4)")
            .arg(device->mac())
            .arg(restoreStatus)
            .arg(outcome)
            .arg(device->autoUpgradeWhy.isEmpty() ? QString()
                                                  : QStringLiteral(": ") + device->autoUpgradeWhy));
    const QString restored = TextTable::text(kRestoredAfterUpgradeText)
                                 .arg(TextTable::text(DeviceInfo::statusTextId(restoreStatus)));
    const QString reason
        = device->autoUpgradeWhy.isEmpty() ? restored : device->autoUpgradeWhy + QLatin1Char('\n') + restored;
    WorkerFrame::finish(device, outcome, reason, page, true);
}

// The Reset/Range reply, or nothing where the web interface is not in use or
// the reply is no JSON.
std::optional<QJsonObject> askRange(const DeviceInfo* device)
{
    GKAppSetting* settings = GKAppSetting::instance();
    if (!settings->profile().devices.resetRangeOverWeb && settings->protocol() != 0)
        return std::nullopt;
    WorkerFrame::WebRun run(device);
    const WorkerFrame::Reply reply = run.read(kRangePath);
    if (reply.outcome == WorkerFrame::Outcome::Error)
        return std::nullopt;
    return reply.object;
}

} // namespace

bool DeviceInfo::queryResetItems()
{
    const auto reply = askRange(this);
    if (!reply)
        return false;
    offeredResetItems = offeredItems(*reply);
    return anyOffered(offeredResetItems);
}

bool DeviceInfo::queryResetFactoryTypes()
{
    const auto reply = askRange(this);
    if (!reply)
        return false;
    const auto types = RestoreDefaults::factoryTypes(*reply);
    if (!types)
        return false;
    factoryTypes << *types;
    return true;
}

void DeviceInfo::restoreDefaultsBySdk(DeviceInfo* device)
{
    if (!device)
        return;
    end(device,
        sendRecord(
            [](int handle, const VLNET_SET_PARAM& request) {
                return WriteSender::setParam(Write::SdkDefaults, handle, request);
            },
            device, recordForAll()),
        device->upgradePage);
}

void DeviceInfo::restoreDefaults(DeviceInfo* device)
{
    if (!device)
        return;
    DeviceWatcher* page = device->recoveryPage;
    // The web interface's items (reset kind 1) go over the web whatever the
    // protocol: the VLNet record holds nothing this batch chose.
    if (device->resetKind != 1 && resetTransport() == WorkerFrame::Transport::VLNet) {
        end(device,
            sendRecord(
                [](int handle, const VLNET_SET_PARAM& request) {
                    return WriteSender::setParam(Write::RestoreByVlnet, handle, request);
                },
                device, recordFromFlags(device->resetItems)),
            page);
        return;
    }
    WorkerFrame::WebRun run(device);
    if (!device->queryResetItems())
        return end(device, kNoItems, page);
    const auto auth = run.secondaryAuth(true);
    if (!auth)
        return end(device, kNoKey, page);
    device->setStatus(kSending);
    const QJsonObject items = itemsFromFlags(device->factoryResetItems, device->offeredResetItems);
    end(device,
        takenStatus(sendReset(
                        [](WorkerFrame::WebRun& r, const QJsonObject& data) {
                            return WriteSender::postData(Write::RestoreItemsByWeb, r, data);
                        },
                        run, resetData(*auth, items)),
            resetsAddress(items)),
        page);
}

void DeviceInfo::resetDeviceByFactoryType(DeviceInfo* device)
{
    if (!device)
        return;
    DeviceWatcher* page = device->recoveryPage;
    // VLNet's reset record has no factory-reset types.
    if (resetTransport() == WorkerFrame::Transport::VLNet)
        return end(device, kFailed, page);
    WorkerFrame::WebRun run(device);
    if (!device->queryResetFactoryTypes())
        return end(device, kNoFactoryTypes, page);
    const auto auth = run.secondaryAuth(true);
    if (!auth)
        return end(device, kNoKey, page);
    const QByteArray type = chooseFactoryType(device->factoryTypeChoice, device->factoryTypes);
    QJsonObject items;
    items.insert(QStringLiteral("factory_type"), QString::fromUtf8(type));
    end(device,
        takenFactoryTypeStatus(sendReset(
                                   [](WorkerFrame::WebRun& r, const QJsonObject& data) {
                                       return WriteSender::postData(Write::RestoreFactoryTypeByWeb, r, data);
                                   },
                                   run, resetData(*auth, items)),
            type),
        page);
}

void DeviceInfo::restoreDefaultsKeepNetwork(DeviceInfo* device)
{
    if (!device)
        return;
    // The last step of the automatic upgrade: the page drops the device
    // whatever the outcome, on either transport.
    DeviceWatcher* page = device->autoUpgradePage;
    if (resetTransport() == WorkerFrame::Transport::VLNet)
        return endAutoRestore(device,
            sendRecord(
                [](int handle, const VLNET_SET_PARAM& request) {
                    return WriteSender::setParam(Write::AutoRestoreByVlnet, handle, request);
                },
                device, recordKeepingNetwork()),
            page);
    WorkerFrame::WebRun run(device);
    // A failed query leaves the items of the last answer in force.
    device->queryResetItems();
    const auto auth = run.secondaryAuth(true);
    if (!auth)
        return endAutoRestore(device, kNoKey, page);
    device->setStatus(kSending);
    const QJsonObject items = itemsKeepingNetwork(device->offeredResetItems);
    endAutoRestore(device,
        sendReset(
            [](WorkerFrame::WebRun& r, const QJsonObject& data) {
                return WriteSender::postData(Write::AutoRestoreByWeb, r, data);
            },
            run, resetData(*auth, items)),
        page);
}
