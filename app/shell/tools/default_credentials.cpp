// Prints the device user name and password that the program, started now by
// this user, fills in for its devices: the default user on the first line,
// the default password on the second. They follow from the settings file in
// the program's data folder exactly as in the program (the edition's
// password, or the one the edition stores there), since the same settings
// object reads them. scripts/run gives them to the device simulator, so that
// the simulated devices accept what the program sends.
//
// Like the program, it copies the shipped config.xml into the data folder
// when that holds none yet; it must lie in the program's folder to find it.
#include "shell/GKAppSetting.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    GKAppSetting* settings = GKAppSetting::instance();
    settings->loadConfig();
    const QByteArray user = settings->defaultUser().toUtf8();
    const QByteArray password = settings->defaultPassword().toUtf8();
    std::printf("%s\n%s\n", user.constData(), password.constData());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
