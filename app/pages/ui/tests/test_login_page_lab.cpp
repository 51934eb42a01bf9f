// The login page against simulated devices, as the user drives it: a new
// device is asked for its first password when the page is shown, gets it
// through the first-password dialog and then logs in with it; a password
// changed on the dialog's user page is followed by a login with the new
// password; a refused login says why.
#include "DialogAnswers.h"
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/InitPwdBox.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace
{

constexpr const char* kMediaport = "/new-cgi-bin/mediaport.cgi";

class LoginPageLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "4", "--seed", "41", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    }
    void SetUp() override { LoginFrame::setFirstLoginPending(false); }

    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
    static QString ip(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    static QString portFor(int n, int protocol)
    {
        return QString::number(state(n)["network"][protocol ? "media_port" : "web_port"].asInt());
    }
    // Runs the GUI thread's events until `pred` holds (a minute at most).
    static bool until(const std::function<bool()>& pred) { return vltest::pumpUntil(pred, 60000); }
    static void fill(LoginFrame& page, int n, int p, const QString& user, const QString& password)
    {
        page.form().m_pEdtIP->setText(ip(n));
        page.form().m_pEdtPort->setText(portFor(n, p));
        page.setUserPassword(user, password);
    }
    static QString info(LoginFrame& page) { return page.dialog()->form().m_pLabInfo->text(); }
    static bool loggedIn(LoginFrame& page)
    {
        return page.session().state() == 101 && page.dialog()->isEnabled()
            && info(page) == TextTable::text(15);
    }
    // The flags the device answered to the mediaport requests since the
    // last call.
    static std::vector<int> flagsAnswered(int n)
    {
        std::vector<int> flags;
        for (const Json::Value& e : takeReceived(n, kMediaport))
            flags.push_back(e["flag"].asInt());
        return flags;
    }
};

} // namespace

TEST_F(LoginPageLab, ANewDeviceGetsItsFirstPasswordThroughTheDialogAndLogsInWithIt)
{
    const int n = 0;
    sim->must(R"({"cmd":"set","device":0,"state":{"activated":false}})");
    flagsAnswered(n);
    ShellTestEnv env(protocol(1));
    LoginFrame page;
    DialogAnswers answers;
    const QString fresh = QStringLiteral("First_pass1");
    int asked = 0;
    answers.onDialog = [&](BaseDialog& dialog) {
        auto* box = qobject_cast<InitPwdBox*>(dialog.content());
        if (!box)
            return ResultCancel;
        ++asked;
        dialog.setResult(ResultCancel);
        box->form().m_pEdtPwd->setText(fresh);
        box->form().m_pEdtConfirm->setText(fresh);
        box->form().m_pBtnOk->click();
        return dialog.result();
    };
    fill(page, n, 1, QLatin1String(GKAppSetting::kDefaultUser), QString());
    // The main window shows the page.
    emit page.IsLoginFrame();
    ASSERT_TRUE(until([&] { return page.savePasswordHandle() != 0; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answers.dialogTitles, QStringList { TextTable::text(154) });
    EXPECT_EQ(flagsAnswered(n), std::vector<int> { 1 });
    EXPECT_EQ(page.form().m_pEdtPwd->text(), fresh);
    // The device's answer (101) shows as the session's state 125.
    ASSERT_TRUE(until([&] { return state(n)["activated"].asBool(); })) << state(n).toStyledString();
    ASSERT_TRUE(until([&] { return info(page) == TextTable::text(156); }));
    EXPECT_FALSE(page.dialog()->isEnabled());
    EXPECT_FALSE(LoginFrame::firstLoginPending());

    // Login: the device answers 0 now, and the new password logs in.
    page.form().m_pBtnLogin->click();
    ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();
    EXPECT_TRUE(until([&] {
        const std::vector<int> flags = flagsAnswered(n);
        return flags == std::vector<int> { 0 };
    }));
    EXPECT_EQ(asked, 1) << "no second dialog";
    EXPECT_FALSE(LoginFrame::firstLoginPending());
    page.session().logout();
}

TEST_F(LoginPageLab, APasswordChangeOnTheUserPageLogsInAgainWithTheNewPassword)
{
    for (const int p : { 1, 0 }) {
        SCOPED_TRACE(p);
        const int n = p ? 1 : 2;
        ShellTestEnv env(protocol(p));
        // The five seconds before the new login pass in one second: time
        // enough to see the login pending after the change.
        MockClock clock(0.2);
        LoginFrame page;
        DialogAnswers answers;
        const QString fresh = QStringLiteral("Changed_pw%1").arg(p);
        // The page changes the device's main user, "admin".
        fill(page, n, p, QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
        page.form().m_pBtnLogin->click();
        ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();

        DeviceConfig* dialog = page.dialog();
        dialog->form().m_pBtnModifyUser->click();
        dialog->userPage()->form().m_pEdtNewPwd->setText(fresh);
        dialog->userPage()->form().m_pEdtConfirmPwd->setText(fresh);
        dialog->form().m_pBtnSet->click();
        // The change runs off the GUI thread; its outcome comes back to it.
        ASSERT_TRUE(until([&] { return !dialog->isWorking(); }));
        EXPECT_EQ(answers.messageTextIds(), QList<int>({ 156 }));
        EXPECT_EQ(info(page), TextTable::text(77));
        EXPECT_EQ(page.form().m_pEdtPwd->text(), fresh);
        EXPECT_TRUE(page.reloginPending());
        EXPECT_FALSE(page.form().m_pBtnLogin->isEnabled());

        ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();
        EXPECT_EQ(page.session().password(), fresh);
        EXPECT_TRUE(page.form().m_pBtnLogin->isEnabled());
        page.session().logout();
    }
}

TEST_F(LoginPageLab, ARefusedLoginShowsWhyAndLeavesTheDialogDisabled)
{
    ShellTestEnv env(protocol(1));
    struct Case {
        const char* user;
        const char* password;
        int state;
        int text;
    };
    for (const Case& c :
        { Case { "nobody", "Not_the_one9", 104, 18 }, Case { "admin", "Not_the_one9", 103, 16 } }) {
        SCOPED_TRACE(c.user);
        LoginFrame page;
        fill(page, 3, 1, QLatin1String(c.user), QLatin1String(c.password));
        page.form().m_pBtnLogin->click();
        ASSERT_TRUE(until([&] { return info(page) == TextTable::text(c.text); })) << page.session().state();
        EXPECT_EQ(page.session().state(), c.state);
        EXPECT_FALSE(page.dialog()->isEnabled());
        page.session().logout();
    }
}
