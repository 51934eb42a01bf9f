// The process-wide upload queue of the firmware upgrade (the upload slots):
// how many devices may upload at once, how many do, and the devices that
// wait for a slot. The upload entry (DeviceInfo::doUpgradeWork) and the
// end of an upload (DeviceInfo::finishUpgrade) come here too.
#include "devices/DeviceInfo.h"

namespace
{
constexpr int kParallelUploads = 30;
constexpr int kSerialUploads = 1;
} // namespace

std::atomic<int> DeviceInfo::maxUpgradingCount { 0 };
int DeviceInfo::upgradingCount = 0;
QList<DeviceInfo*> DeviceInfo::upgradeQueue;
QMutex DeviceInfo::upgradeMutex;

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
    upgradeQueue.clear();
}
