// The initial device page and the recovery page against simulated devices,
// through the pages' own buttons, the choice dialog (answered as a user
// would), the work pool and the state machine: three new devices get their
// first password by multicast and log in with it afterwards, not with the
// camera password; a restore of the web interface's channel and network
// categories "except network" leaves every device at its address with its
// channel settings gone; the web-only edition restores over the web under
// the VLNet protocol; a transfer-key request answered with an HTTP error
// stops the restore before the device is touched.
#include "devices/tests/support/ConnectEvents.h"
#include "pages/ui/DefaultSelection.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/RecoveryDevice.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ui/LineEdit.h"
#include "support/PageLab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <map>
#include <set>

namespace test_recovery_initial_pages_lab
{

namespace
{

constexpr int kDevices = 10;
const char kNewPassword[] = "First_pass42";
const char kCameraPassword[] = "Camera_987";

class RecoveryInitialLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite() { startPagesLab(kDevices, 58, { "--reboot-seconds", "1" }); }

    // A channel setting (an OSD record) and a system one (a time record).
    static void giveSettings(int n)
    {
        setDevice(
            n, R"({"params":[{"msg":573,"channel":0,"hex":"0102"},{"msg":524,"channel":0,"hex":"0304"}]})");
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
        setDevice(n, R"({"activated":false})");
    for (int n : ns)
        takeReceived(n, "");
    PageLabWindow<InitialDevice> w(0);
    asMulticastFound(w);
    const InitialDevice::Form& ui = w.page->form();
    const QList<DeviceInfo*> chosen = w.check(ns);
    ui.m_pEditPwd->setText(QLatin1String(kNewPassword));
    ui.m_pEditConfirmPwd->setText(QLatin1String(kNewPassword));
    ui.m_pComSetMode->setCurrentIndex(1);
    ui.m_pEditSyncIPCPwd->setText(QLatin1String(kCameraPassword));
    ASSERT_TRUE(w.run(ui.m_pBtnInitialized, chosen, DeviceInfo::ActivateFamily, {}, 120000));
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

TEST_F(RecoveryInitialLab, ACameraPasswordCountsOnlyWhenTheCamerasDoNotSync)
{
    // The camera edit holds a password the devices' rules refuse: in the
    // sync mode (the page's default) the cameras take the device's own
    // password and the device takes the activation; in the own-password
    // mode it refuses it.
    const int n = 9;
    struct Case {
        const char* what;
        int mode;
        bool activated;
    } cases[] = {
        { "own camera password", 1, false },
        { "sync", 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDevice(n, R"({"activated":false})");
        takeReceived(n, "");
        PageLabWindow<InitialDevice> w(0);
        asMulticastFound(w);
        const InitialDevice::Form& ui = w.page->form();
        const QList<DeviceInfo*> chosen = w.check({ n });
        ui.m_pEditPwd->setText(QLatin1String(kNewPassword));
        ui.m_pEditConfirmPwd->setText(QLatin1String(kNewPassword));
        ui.m_pEditSyncIPCPwd->setText(QStringLiteral("12345"));
        ui.m_pComSetMode->setCurrentIndex(c.mode);
        ASSERT_TRUE(w.run(ui.m_pBtnInitialized, chosen, DeviceInfo::ActivateFamily, {}, 120000));
        EXPECT_EQ(state(n)["activated"].asBool(), c.activated);
        EXPECT_EQ(
            chosen[0]->status(DeviceInfo::ActivateFamily) == DeviceStatus::MulticastSucceeded, c.activated);
        const auto asks = takeReceived(n, "SET_PASSWORD");
        ASSERT_FALSE(asks.empty());
        // One copy of the request per socket: the first activates, the
        // others find the device activated.
        std::set<int> results;
        for (const Json::Value& a : asks) {
            EXPECT_EQ(a["is_sync_pwd"].asBool(), c.mode == 0);
            results.insert(a["result"].asInt());
        }
        EXPECT_EQ(results.count(0), c.activated ? 1u : 0u);
        if (!c.activated) {
            EXPECT_EQ(results, (std::set<int> { 8 }));
        }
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
    PageLabWindow<RecoveryDevice> w(0);
    std::map<int, int> forms;
    answerWith(w.answers, forms, channelExceptNetwork);
    const QList<DeviceInfo*> chosen = w.check(ns);
    ASSERT_TRUE(w.run(w.page->form().m_pBtnRecover, chosen, DeviceInfo::RecoveryFamily, {}, 120000));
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
    PageLabWindow<RecoveryDevice> w(options(43, 1));
    std::map<int, int> forms;
    answerWith(w.answers, forms, channelExceptNetwork);
    const QList<DeviceInfo*> chosen = w.check(ns);
    ASSERT_TRUE(w.run(w.page->form().m_pBtnRecover, chosen, DeviceInfo::RecoveryFamily, {}, 120000));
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
        PageLabWindow<RecoveryDevice> w(0);
        std::map<int, int> forms;
        answerWith(w.answers, forms, channelExceptNetwork);
        const QList<DeviceInfo*> chosen = w.check({ n });
        ASSERT_TRUE(w.run(w.page->form().m_pBtnRecover, chosen, DeviceInfo::RecoveryFamily, {}, 120000));
        EXPECT_EQ(chosen[0]->status(DeviceInfo::RecoveryFamily), DeviceStatus::KeyExchangeFailed);
    }
    EXPECT_EQ(takeReceived(n, "/API/Maintenance/TransKey/Get").size(), 1u) << "the key was asked for";
    EXPECT_TRUE(takeReceived(n, "/API/Maintenance/Reset/Set").empty()) << "nothing destructive went out";
    EXPECT_TRUE(hasParam(n, 573));
    EXPECT_EQ(state(n)["boots"].asInt(), boots);
    sim->must(R"({"cmd":"web","device":8,"clear":true})");
}

} // namespace test_recovery_initial_pages_lab
