// The login page against simulated devices, an action's end against the
// session the user has now: each action of the page and its dialog (a
// password change, a first password, a reboot, a restore, the restore
// page's question of what the device offers), over the web interface and
// over VLNet, waits while devsim holds device A's answer; meanwhile the user
// logs in to device B. Once A answers, B received no logout and no login,
// its session and the page's line stand, no password goes to the edit or to
// a login, and the outcome is told for A, its address in the words. A
// planted end that takes the session it finds for its own fails the same
// table.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "devices/GKDevice.h"
#include "pages/ui/Default.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/FirstPasswordTyping.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace test_login_page_sessions_lab
{

namespace
{

enum class Action { Password, FirstPassword, Reboot, Restore, Range };

struct Row {
    const char* what;
    Action action;
    int protocol; // 0 the web interface, 1 VLNet
    int told; // the text of the outcome told for A; 0: nothing told
    // The edition: under VLNet edition 0 holds Login while a first password
    // is on its way (LoginSessionsLab.AFirstPasswordUnderVlnetHoldsLoginVisibly),
    // edition 12 does not.
    int edition = 0;
};

// The web path whose request devsim holds, or over VLNet the fault that
// holds the answer.
std::string holdFault(const Row& r)
{
    if (r.protocol == 0) {
        const char* path = r.action == Action::Password ? "/API/SystemConfig/User/Set"
            : r.action == Action::FirstPassword         ? "/API/FirstLogin/Password/Set"
            : r.action == Action::Reboot                ? "/API/Maintenance/DeviceReboot/Set"
            : r.action == Action::Restore               ? "/API/Maintenance/Reset/Set"
                                                        : "/API/Maintenance/Reset/Range";
        return std::string(R"("cmd":"web","faults":{")") + path + R"(":{"hold":true}})";
    }
    switch (r.action) {
    case Action::Password:
        return R"("cmd":"fault","param_faults":{"505":{"set_answer":"hold"}})";
    case Action::Restore:
        return R"("cmd":"fault","param_faults":{"521":{"set_answer":"hold"}})";
    case Action::Reboot:
        return R"("cmd":"fault","command_faults":{"REMOTE_TEST":{"answer":"hold"}})";
    default:
        return R"("cmd":"fault","command_faults":{"SAVE_PASSWORD":{"answer":"hold"}})";
    }
}

// What devsim notes as a login or a logout of a session.
const std::set<std::string> kLogins { "LOGIN", "/API/Web/Login", "/API/Login/Range" };
const std::set<std::string> kLogouts { "LOGOUT", "/API/Web/Logout" };

// A rule that takes whatever session it finds for the action's own: the end
// of an action then acts on the session the user has now.
bool anySession(quint64, quint64)
{
    return true;
}

class LoginSessionsLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "17", "--seed", "59", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0", "--reboot-seconds", "1" });
    }
    void SetUp() override { LoginFrame::setFirstLoginPending(false); }
    void TearDown() override { GKDevice::setSessionRuleForTests(nullptr); }

    static QString ip(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    static QString portFor(int n, int protocol)
    {
        return QString::number(state(n)["network"][protocol ? "media_port" : "web_port"].asInt());
    }
    static std::string device(int n) { return "\"device\":" + std::to_string(n); }
    static QString info(LoginFrame& page) { return page.dialog()->form().m_pLabInfo->text(); }
    static void fill(LoginFrame& page, int n, int p, const QString& password)
    {
        page.form().m_pEdtIP->setText(ip(n));
        page.form().m_pEdtPort->setText(portFor(n, p));
        page.setUserPassword(QStringLiteral("admin"), password);
    }
    static bool loggedInTo(LoginFrame& page, int n)
    {
        return page.session().state() == 101 && page.session().ip() == ip(n) && page.dialog()->pagesEnabled()
            && info(page) == TextTable::text(15);
    }
    // Runs the GUI thread's events until `pred` holds (a minute at most).
    static bool until(const std::function<bool()>& pred) { return vltest::pumpUntil(pred, 60000); }
    static int held(int n) { return sim->must("{\"cmd\":\"held\"," + device(n) + "}")["held"].asInt(); }

    struct Outcome {
        std::vector<std::string> setup; // a step that did not come as the row needs
        std::vector<std::string> broken; // a check of the end that failed
    };

    // Row `r`: A's action waits while the page logs in to B; then A answers.
    static Outcome run(const Row& r, int a, int b)
    {
        Outcome out;
        LoginFrame* shown = nullptr;
        const auto setup = [&out, &shown](bool ok, const char* step) {
            if (!ok)
                out.setup.push_back(std::string(step) + " (state "
                    + std::to_string(shown ? shown->session().state() : -1)
                    + ", the line: " + (shown ? info(*shown).toStdString() : std::string()) + ")");
            return ok;
        };
        const auto check = [&out](bool ok, const std::string& what) {
            if (!ok)
                out.broken.push_back(what);
        };
        const QString password = QLatin1String(GKAppSetting::kDefaultPassword);
        const QString fresh = QStringLiteral("Sessions_pw7");
        // A lists reset types; B offers categories only: the restore page
        // shows whose answer it took.
        sim->must("{\"cmd\":\"set\"," + device(b) + R"(,"state":{"reset":{"factory_types":[]}}})");
        if (r.action == Action::Restore)
            sim->must("{\"cmd\":\"set\"," + device(a) + R"(,"state":{"reset":{"factory_types":[]}}})");
        if (r.action == Action::FirstPassword)
            sim->must("{\"cmd\":\"set\"," + device(a) + R"(,"state":{"activated":false}})");
        sim->must("{" + holdFault(r) + "," + device(a) + "}");

        ShellTestEnv env([&r] {
            ShellTestOptions o;
            o.curpro = r.protocol;
            o.edition = r.edition;
            return o;
        }());
        LoginFrame page;
        shown = &page;
        DialogAnswers answers;
        answers.onDialog = typingFirstPassword(fresh);
        DeviceConfig* dialog = page.dialog();

        // A's action, which waits for A's answer.
        if (r.action == Action::FirstPassword) {
            fill(page, a, r.protocol, QString());
            // The main window shows the page: A waits for its first password.
            emit page.IsLoginFrame();
        } else {
            fill(page, a, r.protocol, password);
            page.form().m_pBtnLogin->click();
            if (!setup(until([&] { return loggedInTo(page, a); }), "A logged in"))
                return out;
            if (r.action != Action::Range
                && !setup(until([&] { return !dialog->isWorking(); }), "A's reset page answered"))
                return out;
            if (r.action == Action::Password) {
                dialog->form().m_pBtnModifyUser->click();
                dialog->userPage()->form().m_pEdtNewPwd->setText(fresh);
                dialog->userPage()->form().m_pEdtConfirmPwd->setText(fresh);
                dialog->form().m_pBtnSet->click();
            } else if (r.action == Action::Restore) {
                dialog->form().m_pBtnDefault->click();
                dialog->defaultPage()->form().m_pChkSystem->setChecked(true);
                dialog->form().m_pBtnSet->click();
            } else if (r.action == Action::Reboot) {
                dialog->rebootPage()->form().m_pBtnReboot->click();
            }
        }
        if (!setup(until([&] { return held(a) == 1; }), "devsim holds A's answer"))
            return out;

        // Meanwhile: Login to B, and what B's restore page offers. Over
        // VLNet the login ends A's session, whose connection carried A's
        // write: A's end may come during B's login.
        const int boxes = int(answers.messages.size());
        takeReceived(b, "");
        fill(page, b, r.protocol, password);
        page.form().m_pBtnLogin->click();
        if (!setup(until([&] { return loggedInTo(page, b); }), "B logged in"))
            return out;
        dialog->form().m_pBtnDefault->click();
        if (!setup(until([&] { return dialog->form().m_pBtnSet->isEnabled(); }), "B's reset page answered"))
            return out;
        const auto count = [&](const std::set<std::string>& kinds) {
            int n = 0;
            for (const Json::Value& e : sim->must("{\"cmd\":\"received\"," + device(b) + "}")["received"])
                n += kinds.count(e["what"].asString()) ? 1 : 0;
            return n;
        };
        check(count(kLogouts) == 0, "B received no logout while it logged in");
        const Json::Value before = state(b);
        takeReceived(b, "");

        // A answers.
        if (!setup(sim->must("{\"cmd\":\"release\"," + device(a) + "}")["released"].asInt() == 1,
                "A's answer released"))
            return out;
        if (!setup(until([&] { return !dialog->isWorking() && !page.firstPasswordUnderWay(); }), "A's end"))
            return out;
        // What the end sent has reached devsim.
        waitUntilDevsimIdle();

        // B: its session stands, with the line, the password and the page
        // of its own login.
        check(page.session().state() == 101 && page.session().ip() == ip(b), "B's session stands");
        check(info(page) == TextTable::text(15),
            "the line says B is logged in, not: " + info(page).toStdString());
        check(page.form().m_pEdtPwd->text() == password, "no password carried into the edit");
        check(!page.reloginPending(), "no login with A's new password pending");
        check(dialog->pagesEnabled(), "the dialog stays enabled for B");
        check(dialog->defaultPage()->resetTypes().isEmpty(), "B's restore page shows B's offer");
        check(count(kLogins) == 0, "B received no login");
        check(count(kLogouts) == 0, "B received no logout");
        const Json::Value after = state(b);
        check(r.protocol ? after["sessions"].asInt() >= 1
                         : after["web_sessions"].size() == before["web_sessions"].size(),
            "devsim still holds B's session");

        // A: the outcome, told for A's address.
        const QString address = TextTable::text(32) + QStringLiteral(": ") + ip(a);
        const int told = int(answers.messages.size()) - boxes;
        if (r.told) {
            const QString text = told == 1 ? answers.messages.back().text : QString();
            check(told == 1 && text.contains(address) && text.contains(TextTable::text(r.told)),
                "A's outcome told with A's address, not: " + text.toStdString());
        } else {
            check(told == 0, "nothing told of a read");
        }
        page.session().logout();
        return out;
    }

    static void clearFaults(int n)
    {
        sim->must("{\"cmd\":\"fault\",\"clear\":true," + device(n) + "}");
        sim->must("{\"cmd\":\"web\",\"clear\":true," + device(n) + "}");
    }
};

// Over VLNet the login to B ends A's session, whose connection carried A's
// write: A's password change is read back (the device took it), A's reboot
// and restore, which nothing reads back, may have been taken (350).
const Row kRows[] = {
    { "web, password", Action::Password, 0, 156 },
    { "web, first password", Action::FirstPassword, 0, 156 },
    { "web, reboot", Action::Reboot, 0, 75 },
    { "web, restore", Action::Restore, 0, 77 },
    { "web, the restore page's question", Action::Range, 0, 0 },
    { "SDK, password", Action::Password, 1, 156 },
    { "SDK, first password", Action::FirstPassword, 1, 156, 12 },
    { "SDK, reboot", Action::Reboot, 1, 350 },
    { "SDK, restore", Action::Restore, 1, 350 },
};

} // namespace

TEST_F(LoginSessionsLab, AnActionsEndTouchesOnlyItsOwnSession)
{
    int a = 0;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        const int b = r.protocol ? 16 : 15;
        const Outcome o = run(r, a, b);
        clearFaults(a);
        ++a;
        EXPECT_TRUE(o.setup.empty()) << o.setup.front();
        for (const std::string& broken : o.broken)
            ADD_FAILURE() << broken;
    }
}

// Under VLNet the editions that refuse Login while a first password is
// pending hold it, disabled, while one is on its way, and give it back once
// the device has answered.
TEST_F(LoginSessionsLab, AFirstPasswordUnderVlnetHoldsLoginVisibly)
{
    const int a = 14;
    sim->must("{\"cmd\":\"set\"," + device(a) + R"(,"state":{"activated":false}})");
    sim->must(
        "{\"cmd\":\"fault\"," + device(a) + R"(,"command_faults":{"SAVE_PASSWORD":{"answer":"hold"}}})");
    ShellTestOptions o;
    o.curpro = 1;
    ShellTestEnv env(o);
    LoginFrame page;
    DialogAnswers answers;
    answers.onDialog = typingFirstPassword(QStringLiteral("Sessions_pw8"));
    fill(page, a, 1, QString());
    EXPECT_TRUE(page.form().m_pBtnLogin->isEnabled());
    emit page.IsLoginFrame();
    ASSERT_TRUE(until([&] { return held(a) == 1; }));
    EXPECT_TRUE(page.firstPasswordUnderWay());
    EXPECT_FALSE(page.form().m_pBtnLogin->isEnabled()) << "held, and showing it";
    sim->must("{\"cmd\":\"release\"," + device(a) + "}");
    ASSERT_TRUE(until([&] { return !page.firstPasswordUnderWay(); }));
    EXPECT_TRUE(page.form().m_pBtnLogin->isEnabled());
    EXPECT_EQ(info(page), TextTable::text(156));
    clearFaults(a);
}

// The same table with an end that takes the session the page has now for
// its own: every row breaks.
TEST_F(LoginSessionsLab, APlantedEndThatTakesTheCurrentSessionFailsTheTable)
{
    GKDevice::setSessionRuleForTests(&anySession);
    int a = 9;
    for (const Row& r : kRows) {
        if (r.protocol != 0)
            continue;
        SCOPED_TRACE(r.what);
        const Outcome o = run(r, a, 15);
        clearFaults(a);
        ++a;
        EXPECT_TRUE(o.setup.empty()) << o.setup.front();
        EXPECT_FALSE(o.broken.empty()) << "the planted end passed the row";
    }
}

} // namespace test_login_page_sessions_lab
