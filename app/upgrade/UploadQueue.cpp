// The process-wide upload queue of the firmware upgrade (the upload slots):
// how many devices may upload at once, how many do, and the devices that
// wait for a slot. The upload entry's slot (DeviceInfo::queueForUploadSlot)
// and the end of an upload (DeviceInfo::finishUpgrade) come here too.
//
// Each device knows whether it waits or holds a slot (uploadSlotQueued,
// uploadSlotHeld, changed only under upgradeMutex): a release without a slot
// changes nothing, and a waiting device's pending mark (20002) is acted on
// only while it still waits (DeviceStateMachine::upgrade).
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "shell/GKAppSetting.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>

namespace
{
constexpr int kParallelUploads = 30;
constexpr int kSerialUploads = 1;

void uploadLog(const char* function, int line, const QString& message)
{
    GKAppSetting::instance()->log(QLatin1String(function), line, message);
}

QString threadId()
{
    return QString::number(quintptr(QThread::currentThreadId()));
}
} // namespace

namespace
{
// The queue's first device may take a free slot: it belongs to no ordered
// batch, or every device of its batch ahead of it has come. Under
// upgradeMutex.
bool mayTakeSlot(const DeviceInfo* head)
{
    return head->uploadTurn < 0 || DeviceInfo::uploadArrivals.isEmpty()
        || head->uploadTurn < DeviceInfo::uploadArrivals.first()->uploadTurn;
}

// Gives free slots to the queue's first devices while they may take them;
// returns them. Under upgradeMutex.
QList<DeviceInfo*> admitWaiting()
{
    QList<DeviceInfo*> admitted;
    while (!DeviceInfo::upgradeQueue.isEmpty()
        && DeviceInfo::upgradingCount < DeviceInfo::maxUpgradingCount.load()
        && mayTakeSlot(DeviceInfo::upgradeQueue.first())) {
        DeviceInfo* next = DeviceInfo::upgradeQueue.takeFirst();
        next->uploadSlotQueued = false;
        next->uploadSlotHeld = true;
        ++DeviceInfo::upgradingCount;
        admitted << next;
    }
    return admitted;
}
} // namespace

std::atomic<int> DeviceInfo::maxUpgradingCount { 0 };
int DeviceInfo::upgradingCount = 0;
QList<DeviceInfo*> DeviceInfo::upgradeQueue;
QMutex DeviceInfo::upgradeMutex;
QList<DeviceInfo*> DeviceInfo::uploadArrivals;

void DeviceInfo::enableParallelUpgrade()
{
    maxUpgradingCount.store(kParallelUploads);
}

void DeviceInfo::disableParallelUpgrade()
{
    maxUpgradingCount.store(kSerialUploads);
}

void DeviceInfo::setUploadLimitForProtocol(int protocol)
{
    if (protocol == 0)
        enableParallelUpgrade();
    else if (protocol == 1)
        disableParallelUpgrade();
}

void DeviceInfo::clearUpgradeQueue()
{
    // Pool threads read the queue under the mutex.
    QMutexLocker lock(&upgradeMutex);
    for (DeviceInfo* d : qAsConst(upgradeQueue))
        d->uploadSlotQueued = false;
    upgradeQueue.clear();
    uploadArrivals.clear();
}

void DeviceInfo::setUploadOrder(const QList<DeviceInfo*>& devices)
{
    QMutexLocker lock(&upgradeMutex);
    uploadArrivals = devices;
    for (int i = 0; i < devices.size(); ++i)
        devices.at(i)->uploadTurn = i;
}

void DeviceInfo::queueForUploadSlot(DeviceInfo* device)
{
    if (!device)
        return;
    int working = 0;
    int waiting = 0;
    {
        QMutexLocker lock(&upgradeMutex);
        working = upgradingCount;
        waiting = upgradeQueue.size();
    }
    uploadLog("DeviceInfo::doUpgradeWork", __LINE__,
        QStringLiteral("%1 recieved work, working: %2/%3, querying: %4")
            .arg(device->mac())
            .arg(working)
            .arg(maxUpgradingCount.load())
            .arg(waiting));
    QMutexLocker lock(&upgradeMutex);
    if (uploadArrivals.removeOne(device)) {
        // Of an ordered batch: in the queue at its turn, then every device
        // at the head whose turn has come takes a free slot.
        int at = 0;
        while (at < upgradeQueue.size() && upgradeQueue.at(at)->uploadTurn >= 0
            && upgradeQueue.at(at)->uploadTurn < device->uploadTurn)
            ++at;
        upgradeQueue.insert(at, device);
        device->uploadSlotQueued = true;
        const QList<DeviceInfo*> admitted = admitWaiting();
        const int queued = upgradeQueue.size();
        lock.unlock();
        for (DeviceInfo* d : admitted)
            d->onUpgradeDeviceReady();
        if (!admitted.contains(device)) {
            uploadLog("DeviceInfo::doUpgradeWork", __LINE__,
                QStringLiteral("%1 pushed into queue, querying: %2").arg(device->mac()).arg(queued));
            QCoreApplication::postEvent(device, new QUpgradeEvent(UpgradeEvent, UpgradeCode::WaitingForSlot));
        }
    } else if (upgradingCount < maxUpgradingCount.load()) {
        ++upgradingCount;
        device->uploadSlotHeld = true;
        lock.unlock();
        device->onUpgradeDeviceReady();
    } else {
        upgradeQueue.append(device);
        device->uploadSlotQueued = true;
        const int queued = upgradeQueue.size();
        lock.unlock();
        uploadLog("DeviceInfo::doUpgradeWork", __LINE__,
            QStringLiteral("%1 pushed into queue, querying: %2").arg(device->mac()).arg(queued));
        QCoreApplication::postEvent(device, new QUpgradeEvent(UpgradeEvent, UpgradeCode::WaitingForSlot));
    }
    uploadLog(
        "DeviceInfo::doUpgradeWork", __LINE__, QStringLiteral("Upgrade mutex locked at %1").arg(threadId()));
}

void DeviceInfo::onUpgradeDeviceReady()
{
    uploadLog(
        "DeviceInfo::onUpgradeDeviceReady", __LINE__, QStringLiteral("%1 calling loginDevice").arg(mac()));
    loginDevice();
}

void DeviceInfo::finishUpgrade(DeviceInfo* device)
{
    if (!device)
        return;
    QMutexLocker lock(&upgradeMutex);
    const int limit = maxUpgradingCount.load();
    if (!device->uploadSlotHeld.load()) {
        uploadLog("DeviceInfo::finishUpgrade", __LINE__,
            QStringLiteral("%1 finished without an upload slot, working: %2/%3")
                .arg(device->mac())
                .arg(upgradingCount)
                .arg(limit));
        return;
    }
    device->uploadSlotHeld = false;
    upgradingCount = std::max(0, upgradingCount - 1);
    uploadLog("DeviceInfo::finishUpgrade", __LINE__,
        QStringLiteral("%1 finished, working: %2/%3").arg(device->mac()).arg(upgradingCount).arg(limit));
    // A first device still waiting for an earlier one of its batch leaves
    // the slot free: that one takes it when its entry comes.
    if (upgradeQueue.isEmpty() || !mayTakeSlot(upgradeQueue.first()))
        return;
    DeviceInfo* next = upgradeQueue.takeFirst();
    next->uploadSlotQueued = false;
    next->uploadSlotHeld = true;
    ++upgradingCount;
    uploadLog("DeviceInfo::finishUpgrade", __LINE__,
        QStringLiteral("%1 finished, working: %2/%3, querying: %4")
            .arg(device->mac())
            .arg(upgradingCount)
            .arg(limit)
            .arg(upgradeQueue.size()));
    uploadLog("DeviceInfo::finishUpgrade", __LINE__,
        QStringLiteral("%1 calling onUpgradeDeviceReady").arg(next->mac()));
    // The login only starts asynchronous work; nothing on its way takes the
    // mutex again.
    next->onUpgradeDeviceReady();
}
