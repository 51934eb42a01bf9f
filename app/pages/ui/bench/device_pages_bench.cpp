// What the network and password pages add to their batches: starts the
// device simulator with N devices in the lab and runs each batch twice on
// all of them, once with every device's operation handed to the work pool
// directly (as network_bench and password_bench do) and once through the
// page (its button to the page usable again), and prints both wall times
// and the page's against the pool's. Progress is each row's status cell.
//
//   tests/lab/lab run -- build/tests/bin/device_pages_bench [--devices 100]
//
// The batches: a password change over the web interface (the password
// page; it ends at its one-second check tick) and new consecutive addresses
// over VLNet (the network and product settings page; it ends when the last
// device has reported).
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not end with success, or the simulator does not show the change (the
// administrator's password, the device's new address).
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "page_bench.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "search/table/CheckBoxTableModel.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vlnet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{

using pagebench::fail;

int succeeded(const QList<DeviceInfo*>& devices, int family)
{
    int n = 0;
    for (const DeviceInfo* d : devices)
        n += d->status(family) == DeviceStatus::Succeeded;
    return n;
}

Json::Value stateOf(vltest::Devsim& sim, int n)
{
    return sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
}

// Every device's `user` has `password` now.
void checkPasswords(
    vltest::Devsim& sim, int count, const QString& user, const QString& password, const char* what)
{
    for (int n = 0; n < count; ++n) {
        bool changed = false;
        // Kept: a range over a member of the temporary state would dangle.
        const Json::Value state = stateOf(sim, n);
        for (const Json::Value& u : state["users"])
            changed = changed
                || (QString::fromStdString(u["name"].asString()) == user
                    && QString::fromStdString(u["password"].asString()) == password);
        if (!changed)
            fail("%s: device %d's %s does not have the new password", what, n, qPrintable(user));
    }
}

// Every device is at the address its record's newIp names.
void checkAddresses(vltest::Devsim& sim, const QList<DeviceInfo*>& devices, const char* what)
{
    for (int n = 0; n < devices.size(); ++n) {
        const std::string ip = stateOf(sim, n)["network"]["ip"].asString();
        if (QString::fromStdString(ip) != devices[n]->newIp)
            fail("%s: device %d is at %s, not %s", what, n, ip.c_str(), qPrintable(devices[n]->newIp));
    }
}

void setEdit(QWidget& page, const char* name, const QString& text)
{
    page.findChild<QLineEdit*>(QLatin1String(name))->setText(text);
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "device_pages_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = pagebench::numberArg(argc, argv, "--devices", 100);
    vltest::Devsim sim({ "--generate", std::to_string(count), "--seed", "57", "--inactive-percent", "0",
        "--onvif-percent", "0", "--https-port", "0", "--password", GKAppSetting::kDefaultPassword });
    VLNetInit();

    // The devices as a search lists them; DeviceInfoMng owns them.
    QList<DeviceInfo*> devices;
    for (int n = 0; n < count; ++n) {
        const Json::Value s = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
        const Json::Value net = s["network"];
        auto* d = new DeviceInfo();
        copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
        copyRecordText(d->searchRecord.sdk.mac_addr, s["mac"].asCString());
        copyRecordText(d->searchRecord.sdk.netmask, net["mask"].asCString());
        copyRecordText(d->searchRecord.sdk.gateway, net["gateway"].asCString());
        d->searchRecord.sdk.web_port = net["web_port"].asUInt();
        d->searchRecord.sdk.media_port = net["media_port"].asUInt();
        devices << d;
    }
    DeviceInfoMng::instance()->setDevices(devices);
    const QString user = QStringLiteral("admin");
    const QString first = QString::fromLatin1(GKAppSetting::kDefaultPassword);
    const QString second = QStringLiteral("Bench_pass_2");
    const QString third = QStringLiteral("Bench_pass_3");

    {
        ShellTestOptions o;
        o.curpro = 0; // the web interface
        ShellTestEnv env(o);
        pagebench::PageDialogs dialogs;
        const qint64 pool = pagebench::straight(devices, &DeviceInfo::doChangePasswordWork,
            DeviceInfo::PasswordFamily, &DeviceInfo::changePasswordPage, [&](DeviceInfo* d) {
                d->setWorkParams(user, first, second, second, QString(), QString(), QString(), 0, 0, 0, 0, 0);
            });
        const int passwordOk = succeeded(devices, DeviceInfo::PasswordFamily);
        pagebench::unexpected(devices, DeviceInfo::PasswordFamily, DeviceStatus::Succeeded, "password pool");
        checkPasswords(sim, count, user, second, "password pool");
        ChangePassword page;
        page.refreshDeviceTable();
        setEdit(page, "m_pEditUserName", user);
        setEdit(page, "m_pEditPassword", second);
        setEdit(page, "m_pEditNewPWD", third);
        setEdit(page, "m_pEditConfirmPWD", third);
        int rows = 0;
        const qint64 byThePage = pagebench::throughPage(page,
            page.findChild<QPushButton*>(QStringLiteral("m_pBtnModify")), DeviceInfo::PasswordFamily, rows);
        pagebench::report("password", count, byThePage, pool, rows);
        std::printf("           succeeded: pool %d, page %d\n", passwordOk,
            succeeded(devices, DeviceInfo::PasswordFamily));
        pagebench::unexpected(devices, DeviceInfo::PasswordFamily, DeviceStatus::Succeeded, "password page");
        checkPasswords(sim, count, user, third, "password page");
        page.tableModel()->clearDevices();
    }
    {
        ShellTestOptions o;
        o.curpro = 1; // VLNet
        ShellTestEnv env(o);
        pagebench::PageDialogs dialogs;
        int i = 0;
        const qint64 pool = pagebench::straight(devices, &DeviceInfo::doModifyWork, DeviceInfo::NetworkFamily,
            &DeviceInfo::deviceInfoPage, [&](DeviceInfo* d) {
                d->setWorkParams(
                    user, third, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
                d->setNetworkParams(QStringLiteral("192.168.60.%1").arg(++i), 0, 80,
                    QStringLiteral("192.168.0.1"), QStringLiteral("255.255.0.0"), 1);
            });
        const int poolOk = succeeded(devices, DeviceInfo::NetworkFamily);
        pagebench::unexpected(devices, DeviceInfo::NetworkFamily, DeviceStatus::Succeeded, "network pool");
        checkAddresses(sim, devices, "network pool");
        // Where the pool's batch put them, as a new search would list them.
        for (DeviceInfo* d : devices)
            copyRecordText(d->searchRecord.sdk.ip, d->newIp.toLatin1());
        DeviceInfoFrame page;
        page.refreshDeviceTable();
        setEdit(page, "m_pEditUser", user);
        setEdit(page, "m_pEditPassword", third);
        setEdit(page, "m_pEditStartIP", QStringLiteral("192.168.61.1"));
        setEdit(page, "m_pEditMediaPort", QString::number(devices.value(0) ? devices[0]->mediaPort() : 9000));
        setEdit(page, "m_pEditGateway", QStringLiteral("192.168.0.1"));
        setEdit(page, "m_pEditNetmask", QStringLiteral("255.255.0.0"));
        int rows = 0;
        const qint64 byThePage = pagebench::throughPage(page,
            page.findChild<QPushButton*>(QStringLiteral("m_pBtnModify")), DeviceInfo::NetworkFamily, rows);
        pagebench::report("network", count, byThePage, pool, rows);
        std::printf("           succeeded: pool %d, page %d\n", poolOk,
            succeeded(devices, DeviceInfo::NetworkFamily));
        pagebench::unexpected(devices, DeviceInfo::NetworkFamily, DeviceStatus::Succeeded, "network page");
        checkAddresses(sim, devices, "network page");
        page.tableModel()->clearDevices();
    }
    WorkPool::instance()->stopAndWait(10000);
    DeviceInfoMng::instance()->setDevices({});
    VLNetRelease();
    return sim.stopCleanly() && pagebench::g_failures == 0 ? 0 : 1;
}
