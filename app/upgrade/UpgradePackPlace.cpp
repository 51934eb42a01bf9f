/*
 * Gives UpgradePackParser the settings' data folder and session log.
 */
#include "upgrade/UpgradePackPlace.h"

#include "shell/GKAppSetting.h"

namespace UpgradePackPlace
{

QString dataFolder()
{
    return GKAppSetting::instance()->dataDir();
}

void log(const QString& function, int line, const QString& message)
{
    GKAppSetting::instance()->log(function, line, message);
}

} // namespace UpgradePackPlace
