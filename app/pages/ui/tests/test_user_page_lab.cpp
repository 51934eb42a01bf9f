// The dialog's password page against simulated devices, on a session of the
// login page: a change over the web interface (the device opens the sealed
// password) and over VLNet in both password layouts; afterwards the
// session is logged out, the new password logs in and the old one does not.
// A password past the slot of the device's layout is refused before the set
// and the device keeps its password.
// A user without the right to write the list is refused and stays logged in.
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/GKDevice.h"
#include "devices/tests/support/ConnectEvents.h"
#include "pages/ui/User.h"
#include "shell/ui/LineEdit.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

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
        ASSERT_EQ(page.checkPasswordRules(), 79);
        sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
        ASSERT_TRUE(page.changePassword());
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
        type(page, QLatin1String(c.password));
        EXPECT_EQ(page.checkPasswordRules(), c.code);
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
            ASSERT_TRUE(page.changePassword());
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
    const User::ChangeOutcome out = page.changeJob()();
    EXPECT_EQ(out.status, PasswordChange::kFailed);
    EXPECT_EQ(out.detail.limit, TextLimits::refusal(*slot));
    EXPECT_EQ(PasswordChange::reasonOf(out.status, out.detail), TextLimits::refusal(*slot));
    EXPECT_FALSE(page.takeChange(out));
    EXPECT_EQ(session.state(), 101) << "no logout";
    const Json::Value got = sim->must(R"({"cmd":"received","device":0})")["received"];
    for (const Json::Value& e : got)
        EXPECT_FALSE(e["what"] == "SET_PARAM" && e["msg"].asInt() == 505) << "nothing written";

    page.clearPasswords();
    EXPECT_EQ(page.form().m_pEdtNewPwd->maxLength(), 8);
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
    EXPECT_FALSE(page.changePassword());
    EXPECT_EQ(session.state(), 101) << "no logout";
    EXPECT_TRUE(page.newPassword().isEmpty());
    session.logout();
    EXPECT_EQ(loginCode(n, 1, QStringLiteral("keeper"), QStringLiteral("Keeper_123")), 101);
}
