// The dialog's password page against simulated devices, on a session of the
// login page: a change over the web interface (the device opens the sealed
// password) and over VLNet in both password layouts; afterwards the
// session is logged out, the new password logs in and the old one does not.
// A password past the slot of the device's layout is refused before the set
// and the device keeps its password.
// A user without the right to write the list is refused and stays logged in.
// A VLNet change whose answer is lost after the device acted on it is read
// back, and the dialog's line says what the device holds; the set reached
// the device once. One whose read of the user list goes unanswered sends no
// set, and the line says that nothing was changed.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/GKDevice.h"
#include "devices/tests/support/ConnectEvents.h"
#include "operations/WorkerFrame.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/JobHandBack.h"
#include "support/poll.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"
#include "support/worker_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

namespace test_user_page_lab
{

namespace
{

class UserPageLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "6", "--seed", "31", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    }
    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
    static QString ip(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    static int portFor(int n, int protocol)
    {
        return state(n)["network"][protocol ? "media_port" : "web_port"].asInt();
    }
    static QString old() { return QLatin1String(GKAppSetting::kDefaultPassword); }
    // Logs `session` in to device n; the first code it reports.
    static int login(GKDevice& session, int n, int protocol, const QString& user, const QString& password)
    {
        SessionOwner owner;
        session.setOwner(&owner);
        session.login(ip(n), portFor(n, protocol), user, password);
        const int code = owner.waitFor(1) ? owner.codes.front() : -1;
        session.setOwner(nullptr);
        return code;
    }
    static int loginCode(int n, int protocol, const QString& user, const QString& password)
    {
        GKDevice s;
        const int code = login(s, n, protocol, user, password);
        s.logout();
        return code;
    }
    static void type(User& page, const QString& password)
    {
        page.form().m_pEdtNewPwd->setText(password);
        page.form().m_pEdtConfirmPwd->setText(password);
    }
    // The rules check and the change as the dialog runs them, the outcome
    // taken by the page: true where the device took the new password.
    static bool change(User& page)
    {
        const std::optional<User::ChangeOutcome> outcome = handedBack(page.changeJob());
        return outcome && page.takeChange(*outcome);
    }
};

// Writes whose answer is lost.
class UserPageLostAnswerLab : public UserPageLab
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kLateAnswerTimes,
            { "--generate", "3", "--seed", "43", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    }
    static std::string device(int n) { return "\"device\":" + std::to_string(n); }
    // The sets of the user list device n received.
    static int userListSets(int n) { return int(received(n, "SET_PARAM", VLNET_PARAM_USERS).size()); }
    static QString passwordOf(int n)
    {
        const Json::Value device = state(n);
        for (const Json::Value& u : device["users"])
            if (u["name"] == "admin")
                return QString::fromStdString(u["password"].asString());
        return QString();
    }
};

} // namespace

TEST_F(UserPageLab, AWebChangeIsOpenedByTheDeviceAndTheNewPasswordLogsIn)
{
    const int n = 1;
    const QString fresh = QStringLiteral("Fresh_pass42");
    {
        ShellTestEnv env(protocol(0));
        GKDevice session;
        ASSERT_EQ(login(session, n, 0, QStringLiteral("admin"), old()), 101);
        User page;
        page.setSession(&session);
        type(page, fresh);
        ASSERT_EQ(page.checkInput(), 79);
        sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
        ASSERT_TRUE(change(page));
        EXPECT_EQ(page.newPassword(), fresh);
        EXPECT_EQ(session.state(), 3);
        EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["web_sessions"].empty(); }));
        const Json::Value got
            = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
        int opened = 0;
        for (const Json::Value& e : got)
            if (e["what"] == "/API/SystemConfig/User/Set") {
                EXPECT_EQ(e["enc_password"], "ok");
                ++opened;
            }
        EXPECT_EQ(opened, 1);
    }
    for (const int p : { 0, 1 }) {
        SCOPED_TRACE(p);
        ShellTestEnv env(protocol(p));
        EXPECT_EQ(loginCode(n, p, QStringLiteral("admin"), fresh), 101);
    }
    // The device's one account: VLNet refuses the old password at once.
    ShellTestEnv env(protocol(1));
    EXPECT_EQ(loginCode(n, 1, QStringLiteral("admin"), old()), 103);
}

TEST_F(UserPageLab, TheDevicesRulesAreReadWhereTheEditionChecksThem)
{
    const int n = 2;
    ShellTestOptions o = protocol(0);
    o.edition = 43;
    ShellTestEnv env(o);
    GKDevice session;
    ASSERT_EQ(login(session, n, 0, QStringLiteral("admin"), old()), 101);
    User page;
    page.setSession(&session);
    const struct {
        const char* password;
        int code;
    } cases[] = { { "Fresh_pass42", 79 }, { "short1", 251 }, { "admin", 250 }, { "onlylowercase", 258 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // The check the change's job runs first, on the work pool as the
        // dialog runs it (the change itself would follow a rule met).
        const DialogPassword::Session s = DialogPassword::sessionOf(session,
            { session.user(), session.password(), QLatin1String(c.password), QLatin1String(c.password) });
        EXPECT_EQ(handedBack(std::function<int()>([s] { return DialogPassword::rulesOf(s); })),
            std::optional<int>(c.code));
    }
    EXPECT_EQ(session.state(), 101);
    session.logout();
}

TEST_F(UserPageLab, AVlnetChangeTakesEitherLayout)
{
    struct Case {
        const char* what;
        int device;
        bool c32;
        const char* fresh;
        const char* takes;
    };
    const Case cases[] = {
        { "32-byte layout", 3, true, "Twelve_chars", "Twelve_chars" },
        { "8-byte layout", 4, false, "Eight_ch", "Eight_ch" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(c.device) + ",\"state\":"
            + (c.c32 ? R"({"record":{"c32PasswordFlag":null}})" : R"({"record":{"c32PasswordFlag":0}})")
            + "}");
        {
            ShellTestEnv env(protocol(1));
            GKDevice session;
            ASSERT_EQ(login(session, c.device, 1, QStringLiteral("admin"), old()), 101);
            EXPECT_EQ((session.deviceInfo().flags228 & VLNET_F228_C32_PASSWORD) != 0, c.c32);
            User page;
            page.setSession(&session);
            type(page, QLatin1String(c.fresh));
            ASSERT_TRUE(change(page));
            EXPECT_EQ(session.state(), 3);
            EXPECT_EQ(page.userList().records.size(), state(c.device)["users"].size());
        }
        for (const int p : { 1, 0 }) {
            SCOPED_TRACE(p);
            ShellTestEnv env(protocol(p));
            EXPECT_EQ(loginCode(c.device, p, QStringLiteral("admin"), QString::fromLatin1(c.takes)), 101);
        }
        ShellTestEnv env(protocol(1));
        EXPECT_EQ(loginCode(c.device, 1, QStringLiteral("admin"), old()), 103);
    }
}

// The 8-byte layout would keep a password of twelve characters as its first
// eight: the change fails with the slot's limit, nothing is written, the
// session stays and the device keeps its password. The edits, once shown,
// take no more than the slot.
TEST_F(UserPageLab, AVlnetPasswordPastTheDevicesSlotIsRefusedBeforeTheSet)
{
    const int n = 0;
    sim->must(R"({"cmd":"set","device":0,"state":{"record":{"c32PasswordFlag":0}}})");
    ShellTestEnv env(protocol(1));
    GKDevice session;
    ASSERT_EQ(login(session, n, 1, QStringLiteral("admin"), old()), 101);
    User page;
    page.setSession(&session);
    const TextLimits::Row* slot = page.passwordRow();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->bytes, 8);
    type(page, QStringLiteral("Twelve_chars"));
    // Shown now, the page holds its edits to the slot, without cutting what
    // they hold already.
    page.show();
    EXPECT_EQ(page.form().m_pEdtNewPwd->text(), QStringLiteral("Twelve_chars"));
    sim->must(R"({"cmd":"received","clear":true,"device":0})");
    const User::ChangeOutcome out = handedBack(page.changeJob()).value_or(User::ChangeOutcome());
    EXPECT_EQ(out.status, PasswordChange::kFailed);
    EXPECT_EQ(out.detail.limit, TextLimits::refusal(*slot));
    EXPECT_EQ(PasswordChange::reasonOf(out.status, out.detail), TextLimits::refusal(*slot));
    EXPECT_FALSE(page.takeChange(out));
    EXPECT_EQ(session.state(), 101) << "no logout";
    const Json::Value got = sim->must(R"({"cmd":"received","device":0})")["received"];
    for (const Json::Value& e : got)
        EXPECT_FALSE(e["what"] == "SET_PARAM" && e["msg"].asInt() == 505) << "nothing written";

    page.clearPasswords();
    for (const QChar c : QStringLiteral("Twelve_chars"))
        page.form().m_pEdtNewPwd->insert(QString(c)); // the edit's own path of typing
    EXPECT_EQ(page.form().m_pEdtNewPwd->text(), QStringLiteral("Twelve_c")) << "the slot's eight";
    session.logout();
    EXPECT_EQ(loginCode(n, 1, QStringLiteral("admin"), old()), 101) << "the device keeps its password";
}

TEST_F(UserPageLab, AVlnetChangeWithoutTheRightFailsAndStaysLoggedIn)
{
    const int n = 5;
    sim->must(R"({"cmd":"set","device":5,"state":{"users":[{"name":"keeper","password":"Keeper_123",)"
              R"("admin":false}]}})");
    ShellTestEnv env(protocol(1));
    GKDevice session;
    ASSERT_EQ(login(session, n, 1, QStringLiteral("keeper"), QStringLiteral("Keeper_123")), 101);
    User page;
    page.setSession(&session);
    type(page, QStringLiteral("Keeper_456"));
    EXPECT_FALSE(change(page));
    EXPECT_EQ(session.state(), 101) << "no logout";
    EXPECT_TRUE(page.newPassword().isEmpty());
    session.logout();
    EXPECT_EQ(loginCode(n, 1, QStringLiteral("keeper"), QStringLiteral("Keeper_123")), 101);
}

// The set of the user list reaches the device, which acts on it; its answer
// is then cut by a reset, or held back while the device leaves the network.
// The dialog reads the password back on a login of its own and its line
// says what the device holds: the change where the new password logs in (and
// the login page is handed it), a failure where only the old one does, and
// where no login could tell, that the device did not answer and may have
// taken it. The set was sent once; the session that carried it is over.
TEST_F(UserPageLostAnswerLab, AVlnetChangeWhoseAnswerIsLostSaysWhatTheDeviceHolds)
{
    const std::string late = "{\"set_answer_delay_ms\":" + std::to_string(vltest::kLateAnswerMs) + "}";
    struct Case {
        const char* what;
        int device;
        std::string fault;
        bool offline; // the device leaves once it has the set
        int line; // the text the line says, with text 345 below it unless the change passed
        bool changed; // the device holds the new password
    } cases[] = {
        { "taken, its answer cut", 0, R"({"set_answer":"reset"})", false, 77, true },
        { "refused, its answer cut", 1, R"({"set":-2,"set_answer":"reset"})", false, 78, false },
        { "taken, the device gone before its answer", 2, late, true,
            DeviceInfo::statusTextId(DeviceStatus::AnswerLost), true },
    };
    const QString fresh = QStringLiteral("Fresh_pass42");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 32-byte layout, which holds the new password whole.
        sim->must(
            "{\"cmd\":\"set\"," + device(c.device) + R"(,"state":{"record":{"c32PasswordFlag":null}}})");
        ShellTestEnv env(protocol(1));
        DialogAnswers answers;
        GKDevice session;
        ASSERT_EQ(login(session, c.device, 1, QStringLiteral("admin"), old()), 101);
        DeviceConfig dialog;
        dialog.setSession(&session);
        dialog.updateLoginState();
        QStringList handed; // what the login page is handed to log in with
        QObject::connect(&dialog, &DeviceConfig::SendNewPwd, [&handed](const QString& p) { handed << p; });
        sim->must("{\"cmd\":\"received\",\"clear\":true," + device(c.device) + "}");
        sim->must("{\"cmd\":\"fault\"," + device(c.device) + ",\"param_faults\":{\"505\":" + c.fault + "}}");

        dialog.form().m_pBtnModifyUser->click();
        type(*dialog.userPage(), fresh);
        dialog.form().m_pBtnSet->click();
        bool gone = false;
        ASSERT_TRUE(vltest::pumpUntil(
            [&] {
                if (c.offline && !gone && userListSets(c.device) > 0) {
                    sim->must("{\"cmd\":\"fault\"," + device(c.device) + ",\"offline\":true}");
                    gone = true;
                }
                return !dialog.isWorking();
            },
            4 * vltest::kLateAnswerMs));
        sim->must("{\"cmd\":\"fault\"," + device(c.device) + ",\"clear\":true}");

        const bool passed = c.line == 77;
        EXPECT_EQ(dialog.form().m_pLabInfo->text(),
            passed ? TextTable::text(77)
                   : TextTable::text(c.line) + QLatin1Char('\n') + TextTable::text(345));
        EXPECT_EQ(userListSets(c.device), 1) << "sent once";
        EXPECT_EQ(passwordOf(c.device), c.changed ? fresh : old());
        EXPECT_EQ(session.state(), 3) << "the session that carried the set is over";
        if (passed) {
            EXPECT_EQ(answers.messageTextIds(), QList<int>({ 156 }));
            EXPECT_EQ(handed, QStringList({ fresh }));
        } else {
            EXPECT_TRUE(answers.messages.empty());
            EXPECT_TRUE(handed.isEmpty());
            EXPECT_FALSE(dialog.pagesEnabled()) << "nothing to act on until a new login";
        }
        EXPECT_EQ(loginCode(c.device, 1, QStringLiteral("admin"), c.changed ? fresh : old()), 101);
    }
}

// The read before the write, the user list, goes unanswered: no write goes
// out, and the line says that nothing was changed, not that the device may
// have taken it. The session that carried the read goes on.
TEST_F(UserPageLostAnswerLab, AVlnetChangeWhoseListReadGoesUnansweredSaysNothingWasChanged)
{
    const int n = 1;
    sim->must("{\"cmd\":\"set\"," + device(n) + R"(,"state":{"record":{"c32PasswordFlag":null}}})");
    const QString held = passwordOf(n);
    ShellTestEnv env(protocol(1));
    DialogAnswers answers;
    GKDevice session;
    ASSERT_EQ(login(session, n, 1, QStringLiteral("admin"), held), 101);
    DeviceConfig dialog;
    dialog.setSession(&session);
    dialog.updateLoginState();
    QStringList handed;
    QObject::connect(&dialog, &DeviceConfig::SendNewPwd, [&handed](const QString& p) { handed << p; });
    sim->must("{\"cmd\":\"received\",\"clear\":true," + device(n) + "}");
    sim->must("{\"cmd\":\"fault\"," + device(n) + R"(,"param_faults":{"505":{"query_answer":"drop"}}})");

    dialog.form().m_pBtnModifyUser->click();
    type(*dialog.userPage(), QStringLiteral("Fresh_pass43"));
    dialog.form().m_pBtnSet->click();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !dialog.isWorking(); }, 4 * vltest::kLateAnswerMs));
    sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"clear\":true}");

    EXPECT_EQ(
        dialog.form().m_pLabInfo->text(), TextTable::text(78) + QLatin1Char('\n') + TextTable::text(360));
    EXPECT_EQ(received(n, "QUERY_PARAM").size(), 1u) << "the read went out";
    EXPECT_EQ(userListSets(n), 0) << "no write";
    EXPECT_EQ(passwordOf(n), held);
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_TRUE(handed.isEmpty());
    session.logout();
}

} // namespace test_user_page_lab
