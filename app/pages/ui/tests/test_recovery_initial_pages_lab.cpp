// The initial device page and the recovery page against simulated devices,
// through the pages' own buttons, the choice dialog (answered as a user
// would), the work pool and the state machine: three new devices get their
// first password by multicast and log in with it afterwards, not with the
// camera password; a restore of the web interface's channel and network
// categories "except network" leaves every device at its address with its
// channel settings gone; the web-only edition restores over the web under
// the VLNet protocol; a transfer-key request answered with an HTTP error
// stops the restore before the device is touched.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "devices/tests/support/ConnectEvents.h"
#include "pages/ui/DefaultSelection.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/RecoveryDevice.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace
{

constexpr int kDevices = 10;
const char kNewPassword[] = "First_pass42";
const char kCameraPassword[] = "Camera_987";

class RecoveryInitialLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "58", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--reboot-seconds",
                "1" });
        for (int n = 0; n < kDevices; ++n)
            set(n, R"({"kind":"ipc","channels":1})");
        WorkPool::instance();
    }

    static void set(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    // A channel setting (an OSD record) and a system one (a time record).
    static void giveSettings(int n)
    {
        set(n, R"({"params":[{"msg":573,"channel":0,"hex":"0102"},{"msg":524,"channel":0,"hex":"0304"}]})");
    }
    static bool hasParam(int n, int msg)
    {
        const Json::Value s = state(n);
        for (const Json::Value& p : s["params"])
            if (p["msg"].asInt() == msg && p["channel"].asInt() == 0)
                return true;
        return false;
    }
    static ShellTestOptions options(int edition, int protocol)
    {
        ShellTestOptions o;
        o.edition = edition;
        o.curpro = protocol;
        return o;
    }
    static QString ipOf(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }

    // The records of devsim's devices as the multicast search fills them:
    // with the device's key and identifier, which the activation needs.
    static QList<DeviceInfo*> records()
    {
        QList<DeviceInfo*> out;
        for (int n = 0; n < kDevices; ++n) {
            const Json::Value s = state(n);
            const Json::Value net = s["network"];
            auto* d = new DeviceInfo();
            copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
            copyRecordText(d->searchRecord.sdk.mac_addr, s["mac"].asCString());
            d->searchRecord.sdk.web_port = net["web_port"].asUInt();
            d->searchRecord.sdk.media_port = net["media_port"].asUInt();
            d->searchRecord.sdk.https_port = 0;
            d->searchRecord.sdk.channel_number = 1;
            d->searchRecord.sdk.is_first_login = s["activated"].asBool() ? 0 : 1;
            const QByteArray id = QByteArray::fromHex(QByteArray::fromStdString(s["dev_id"].asString()));
            const QByteArray key = QByteArray(1, char(0xB0))
                + QByteArray::fromHex(QByteArray::fromStdString(s["keys"]["public"].asString()));
            copyRecordText(d->searchRecord.devId, id.toBase64().constData());
            copyRecordText(d->searchRecord.devEnc, key.toBase64().constData());
            out << d;
        }
        return out;
    }

    static bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !done())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }

    // A page of the main window with its tool bar over devsim's devices as
    // the last search listed them (DeviceInfoMng owns the records).
    template <class Page> struct Window {
        Window(int edition, int protocolSetting)
            : env(options(edition, protocolSetting))
        {
            DeviceInfoMng::instance()->setDevices(records());
            page = std::make_unique<Page>();
            page->setToolBar(&bar);
            page->resize(1600, 700);
            page->show();
            page->refreshDeviceTable();
        }
        ~Window()
        {
            // No device of the batch may still be at work when its record goes.
            waitFor([this] { return page->work().idle(); }, 30000);
            page.reset();
            DeviceInfoMng::instance()->setDevices({});
        }
        // Checks the rows of devices `ns` (devsim's numbers) only.
        QList<DeviceInfo*> check(const QList<int>& ns)
        {
            CheckBoxTableModel* model = page->tableModel();
            model->setAllCheckState(Qt::Unchecked);
            QList<DeviceInfo*> chosen;
            for (int n : ns) {
                const QString ip = ipOf(n);
                for (int row = 0; row < model->rowCount(); ++row) {
                    DeviceInfo* d = model->devices().at(row);
                    if (d->ip() == ip) {
                        model->setCheckState(
                            model->sortProxy()->mapFromSource(model->index(row, 0)), Qt::Checked);
                        chosen << d;
                    }
                }
            }
            model->updateCheckedList();
            EXPECT_EQ(chosen.size(), ns.size());
            return chosen;
        }
        // Presses `button` and waits until the page is usable again and
        // every device has a final status of `family`.
        bool run(QPushButton* button, const QList<DeviceInfo*>& devices, int family, int ms)
        {
            button->click();
            EXPECT_FALSE(button->isEnabled()) << "the page works";
            return waitFor(
                [&] {
                    if (page->isBatchRunning() || !button->isEnabled())
                        return false;
                    for (DeviceInfo* d : devices) {
                        const int s = d->status(family);
                        if (s == -1 || s == DeviceStatus::Pending || d->isBusy())
                            return false;
                    }
                    return true;
                },
                ms);
        }

        ShellTestEnv env;
        DialogAnswers answers;
        ToolBarFrame bar;
        std::unique_ptr<Page> page;
    };

    // Answers the choice dialog with `tick`, counting the forms it came in.
    static void answerWith(
        DialogAnswers& answers, std::map<int, int>& forms, const std::function<void(DefaultSelection&)>& tick)
    {
        answers.onDialog = [&forms, tick](QDialog& dialog) {
            auto* d = qobject_cast<DefaultSelection*>(&dialog);
            if (!d)
                return -1;
            ++forms[d->mode];
            tick(*d);
            return d->result();
        };
    }
    // The channel and network categories, the network settings kept.
    static void channelExceptNetwork(DefaultSelection& d)
    {
        d.form().m_cHttpChannel->click();
        d.form().m_cHttpNetwork->click();
        d.form().m_rExceptNetwork->click();
        d.form().m_bConfirm->click();
    }
    static bool backOnline(int n)
    {
        return vltest::pollUntil(
            [&] {
                const Json::Value s = state(n);
                return s["online"].asBool() && !s["rebooting"].asBool();
            },
            30000);
    }
    // Whether `user` with `password` opens a VLNet session on `d`.
    static bool logsIn(DeviceInfo& d, const QString& user, const QString& password)
    {
        ConnectEvents events(&d);
        d.user = user;
        d.password = password;
        d.operation = DeviceInfo::QueryVersion;
        d.loginDevice();
        if (!events.waitFor(1, 30000))
            return false;
        const bool in = events.codes.front() == 101;
        d.logoutDevice(__LINE__);
        events.settle(100);
        return in;
    }
};

} // namespace

TEST_F(RecoveryInitialLab, ThreeNewDevicesTakeTheirFirstPasswordFromThePage)
{
    const QList<int> ns { 0, 1, 2 };
    for (int n : ns)
        set(n, R"({"activated":false})");
    for (int n : ns)
        takeReceived(n, "");
    Window<InitialDevice> w(0, 0);
    const InitialDevice::Form& ui = w.page->form();
    const QList<DeviceInfo*> chosen = w.check(ns);
    ui.m_pEditPwd->setText(QLatin1String(kNewPassword));
    ui.m_pEditConfirmPwd->setText(QLatin1String(kNewPassword));
    ui.m_pComSetMode->setCurrentIndex(1);
    ui.m_pEditSyncIPCPwd->setText(QLatin1String(kCameraPassword));
    ASSERT_TRUE(w.run(ui.m_pBtnInitialized, chosen, DeviceInfo::ActivateFamily, 120000));
    EXPECT_TRUE(w.answers.messages.empty());
    for (int i = 0; i < ns.size(); ++i) {
        SCOPED_TRACE(ns[i]);
        EXPECT_EQ(chosen[i]->status(DeviceInfo::ActivateFamily), DeviceStatus::MulticastSucceeded);
        EXPECT_TRUE(state(ns[i])["activated"].asBool());
        // The typed password as the device's own, the camera edit's text as
        // the connected cameras' password.
        const auto asks = takeReceived(ns[i], "SET_PASSWORD");
        ASSERT_FALSE(asks.empty());
        EXPECT_EQ(asks.back()["password"].asString(), kNewPassword);
        EXPECT_EQ(asks.back()["conn_ipc_pwd"].asString(), kCameraPassword);
    }
    EXPECT_TRUE(ui.m_pBtnInitialized->isEnabled());
    EXPECT_TRUE(w.page->tableView()->isEnabled()) << "the whole page is usable again";

    // The typed password opens a session; the camera password does not.
    for (int i = 0; i < ns.size(); ++i) {
        SCOPED_TRACE(ns[i]);
        DeviceInfo probe;
        copyRecordText(probe.searchRecord.sdk.ip, ipOf(ns[i]).toLatin1().constData());
        probe.searchRecord.sdk.web_port = chosen[i]->searchRecord.sdk.web_port;
        probe.searchRecord.sdk.media_port = chosen[i]->searchRecord.sdk.media_port;
        EXPECT_TRUE(logsIn(probe, QStringLiteral("admin"), QLatin1String(kNewPassword)));
        EXPECT_FALSE(logsIn(probe, QStringLiteral("admin"), QLatin1String(kCameraPassword)));
    }
}

TEST_F(RecoveryInitialLab, AWebRestoreExceptNetworkLeavesEachDeviceWhereItWas)
{
    const QList<int> ns { 3, 4, 5 };
    std::map<int, QString> ips;
    for (int n : ns) {
        giveSettings(n);
        takeReceived(n, "");
        ips[n] = ipOf(n);
    }
    Window<RecoveryDevice> w(0, 0);
    std::map<int, int> forms;
    answerWith(w.answers, forms, channelExceptNetwork);
    const QList<DeviceInfo*> chosen = w.check(ns);
    ASSERT_TRUE(w.run(w.page->form().m_pBtnRecover, chosen, DeviceInfo::RecoveryFamily, 120000));
    EXPECT_EQ(forms, (std::map<int, int> { { DefaultSelection::WebCategories, 1 } }));
    for (int i = 0; i < ns.size(); ++i) {
        const int n = ns[i];
        SCOPED_TRACE(n);
        EXPECT_EQ(chosen[i]->status(DeviceInfo::RecoveryFamily), DeviceStatus::Succeeded);
        const auto sets = takeReceived(n, "/API/Maintenance/Reset/Set");
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0]["reset"]["network"].asString(), "except_params");
        EXPECT_TRUE(takeReceived(n, "SET_PARAM").empty()) << "nothing over VLNet";
        ASSERT_TRUE(backOnline(n));
        EXPECT_EQ(ipOf(n), ips[n]);
        EXPECT_FALSE(hasParam(n, 573)) << "the channel settings went";
        EXPECT_TRUE(hasParam(n, 524)) << "the system settings stay";
        EXPECT_TRUE(state(n)["activated"].asBool());
    }
}

TEST_F(RecoveryInitialLab, TheWebOnlyEditionRestoresOverTheWebUnderVlnet)
{
    const QList<int> ns { 6, 7 };
    for (int n : ns) {
        giveSettings(n);
        takeReceived(n, "");
    }
    Window<RecoveryDevice> w(43, 1);
    std::map<int, int> forms;
    answerWith(w.answers, forms, channelExceptNetwork);
    const QList<DeviceInfo*> chosen = w.check(ns);
    ASSERT_TRUE(w.run(w.page->form().m_pBtnRecover, chosen, DeviceInfo::RecoveryFamily, 120000));
    EXPECT_EQ(forms, (std::map<int, int> { { DefaultSelection::WebCategories, 1 } }));
    for (int i = 0; i < ns.size(); ++i) {
        const int n = ns[i];
        SCOPED_TRACE(n);
        EXPECT_EQ(chosen[i]->status(DeviceInfo::RecoveryFamily), DeviceStatus::Succeeded);
        const auto sets = takeReceived(n, "/API/Maintenance/Reset/Set");
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0]["reset"]["network"].asString(), "except_params");
        for (const Json::Value& p : takeReceived(n, "SET_PARAM"))
            EXPECT_NE(p["msg"].asInt(), 521) << "no VLNet reset record";
        ASSERT_TRUE(backOnline(n));
        EXPECT_FALSE(hasParam(n, 573));
    }
}

TEST_F(RecoveryInitialLab, AKeyRequestAnsweredWithAnHttpErrorStopsTheRestore)
{
    const int n = 8;
    giveSettings(n);
    // The key comes, usable, but under HTTP 500.
    sim->must(
        R"({"cmd":"web","device":8,"clear":true,"faults":{"/API/Maintenance/TransKey/Get":{"status":500}}})");
    takeReceived(n, "");
    const int boots = state(n)["boots"].asInt();
    {
        Window<RecoveryDevice> w(0, 0);
        std::map<int, int> forms;
        answerWith(w.answers, forms, channelExceptNetwork);
        const QList<DeviceInfo*> chosen = w.check({ n });
        ASSERT_TRUE(w.run(w.page->form().m_pBtnRecover, chosen, DeviceInfo::RecoveryFamily, 120000));
        EXPECT_EQ(chosen[0]->status(DeviceInfo::RecoveryFamily), DeviceStatus::KeyExchangeFailed);
    }
    EXPECT_EQ(takeReceived(n, "/API/Maintenance/TransKey/Get").size(), 1u) << "the key was asked for";
    EXPECT_TRUE(takeReceived(n, "/API/Maintenance/Reset/Set").empty()) << "nothing destructive went out";
    EXPECT_TRUE(hasParam(n, 573));
    EXPECT_EQ(state(n)["boots"].asInt(), boots);
    sim->must(R"({"cmd":"web","device":8,"clear":true})");
}
