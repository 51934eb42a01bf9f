#pragma once
// What UpgradePackParser needs of the program around it: the data folder
// its private copies go under (the settings') and the session log, where a
// mapping that outlives its parser is told. Kept apart from the parser, so
// that a firmware file's load runs without the settings (the fuzz target
// of the firmware file gives its own).
#include <QString>

namespace UpgradePackPlace
{

QString dataFolder();
void log(const QString& function, int line, const QString& message);

} // namespace UpgradePackPlace
