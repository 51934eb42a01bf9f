// The dialog's default and reboot pages on a login session against
// simulated devices: a restore that keeps the network settings leaves the
// device at its address, over the web interface and over VLNet; a user
// without the settings right is refused; a reboot makes the device go
// silent and come back; a web login after a VLNet login shows the web
// texts whatever the block held before. And every write of the dialog
// (the write table's rows of its pages) whose answer is lost after the
// device acted on it, or that the device refuses: the page's outcome by
// what the device holds, the write received once.
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/GKDevice.h"
#include "devices/tests/support/ConnectEvents.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteTable.h"
#include "pages/ui/Default.h"
#include "pages/ui/Reboot.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/JobHandBack.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "support/worker_thread.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRadioButton>
#include <QThread>
#include <gtest/gtest.h>

namespace test_dialog_pages_lab
{

namespace
{

class DialogPagesLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "20", "--seed", "37", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0", "--reboot-seconds", "1" });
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
    static int login(GKDevice& session, int n, int protocol, const QString& user = QStringLiteral("admin"),
        const QString& password = QLatin1String(GKAppSetting::kDefaultPassword))
    {
        SessionOwner owner;
        session.setOwner(&owner);
        session.login(ip(n), portFor(n, protocol), user, password);
        const int code = owner.waitFor(1) ? owner.codes.front() : -1;
        session.setOwner(nullptr);
        return code;
    }
    static void set(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    static Json::Value received(int n, bool clear = false)
    {
        return sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n)
            + (clear ? ",\"clear\":true}" : "}"))["received"];
    }
    // The device went away (rebooting) and is back with one boot more.
    static bool rebootedOnce(int n, int bootsBefore)
    {
        return vltest::pollUntil(
            [&] {
                const Json::Value s = state(n);
                return !s["rebooting"].asBool() && s["boots"].asInt() == bootsBefore + 1;
            },
            20000);
    }
    static void refresh(Default& page)
    {
        page.clearResetTypes();
        page.takeRange(handedBack(page.rangeJob()).value_or(Default::RangeOutcome()));
        page.updateResetOptions();
    }
    // The reset as the dialog runs it: true where the device took it.
    static bool restore(Default& page)
    {
        const std::optional<Default::RestoreOutcome> outcome = handedBack(page.restoreJob());
        return outcome && outcome->ok;
    }
};

} // namespace

TEST_F(DialogPagesLab, ARestoreKeepingTheNetworkLeavesTheDeviceAtItsAddress)
{
    for (const int p : { 0, 1 }) {
        SCOPED_TRACE(p);
        const int n = p ? 2 : 1;
        // Categories rather than reset types; over VLNet a device of kind 4
        // and class 3, which offers the two network options.
        set(n, R"({"reset":{"factory_types":[]},"record":{"HighType":1024,"UiType":0}})");
        const QString address = ip(n);
        const int boots = state(n)["boots"].asInt();
        ShellTestEnv env(protocol(p));
        GKDevice session;
        ASSERT_EQ(login(session, n, p), 101);
        Default page;
        page.setSession(&session);
        refresh(page);
        const Default::Form& f = page.form();
        EXPECT_EQ(f.m_pChkDisplay->text(), TextTable::text(p ? 69 : 34));
        EXPECT_FALSE(f.m_pChkNetWork->isHidden());
        f.m_pChkNetWork->click();
        EXPECT_FALSE(f.m_pChkNetWork_2->isHidden()) << "the options of kind 4 (web: offered)";
        EXPECT_TRUE(f.m_pChkNetWork_2->isChecked());
        f.m_pChkSystem->setChecked(true);
        received(n, true);
        ASSERT_EQ(page.checkInput(), 79);
        ASSERT_TRUE(restore(page));
        Json::Value note;
        for (const Json::Value& e : received(n))
            if (e.isMember("reset"))
                note = e["reset"];
        EXPECT_EQ(note["network"], "except_params") << note.toStyledString();
        session.logout();
        EXPECT_TRUE(rebootedOnce(n, boots));
        EXPECT_EQ(ip(n), address);
        GKDevice again;
        EXPECT_EQ(login(again, n, p), 101) << "still there, same password";
        again.logout();
    }
}

TEST_F(DialogPagesLab, ARestoreWithoutTheSettingsRightFails)
{
    const int n = 3;
    set(n,
        R"({"users":[{"name":"keeper","password":"Keeper_123","admin":false,"rights":{"settings":false}}]})");
    const int boots = state(n)["boots"].asInt();
    ShellTestEnv env(protocol(1));
    GKDevice session;
    ASSERT_EQ(login(session, n, 1, QStringLiteral("keeper"), QStringLiteral("Keeper_123")), 101);
    Default page;
    page.setSession(&session);
    refresh(page);
    page.form().m_pChkSystem->setChecked(true);
    EXPECT_FALSE(restore(page));
    EXPECT_EQ(session.state(), 101);
    session.logout();
    EXPECT_EQ(state(n)["boots"].asInt(), boots);
}

TEST_F(DialogPagesLab, ARebootMakesTheDeviceGoSilentAndReturn)
{
    for (const int p : { 0, 1 }) {
        SCOPED_TRACE(p);
        const int n = 4;
        const int boots = state(n)["boots"].asInt();
        ShellTestEnv env(protocol(p));
        GKDevice session;
        ASSERT_EQ(login(session, n, p), 101);
        Reboot page;
        page.setSession(&session);
        ASSERT_EQ(page.checkInput(), 79);
        ASSERT_EQ(handedBack(page.rebootJob()), std::optional<int>(DeviceStatus::RebootAccepted));
        EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["rebooting"].asBool(); }, 5000)
            || state(n)["boots"].asInt() > boots);
        session.logout();
        EXPECT_TRUE(rebootedOnce(n, boots));
    }
}

TEST_F(DialogPagesLab, AWebLoginAfterAVlnetLoginShowsTheWebTexts)
{
    const int n = 5;
    set(n, R"({"record":{"UiType":0}})");
    GKDevice session;
    Default page;
    page.setSession(&session);
    {
        ShellTestEnv env(protocol(1));
        ASSERT_EQ(login(session, n, 1), 101);
        ASSERT_EQ(session.deviceInfo().ui_type, 0);
        refresh(page);
        EXPECT_EQ(page.form().m_pChkDisplay->text(), TextTable::text(69));
        EXPECT_FALSE(page.form().m_pChkAdvanced->isHidden()) << "class 3 offers the event category";
        session.logout();
    }
    set(n, R"({"record":{"UiType":51},"reset":{"factory_types":[]}})");
    {
        ShellTestEnv env(protocol(0));
        ASSERT_EQ(login(session, n, 0), 101);
        refresh(page);
        EXPECT_EQ(page.form().m_pChkDisplay->text(), TextTable::text(34));
        EXPECT_EQ(page.form().m_pChkAdvanced->text(), TextTable::text(194));
        session.logout();
    }
}

// Each write of the dialog's pages, as the write table lists them, with its
// answer lost once the device acted on it (over VLNet cut with a reset,
// over the web the connection reset), and refused where the device can be
// made to: the page says what the device holds (the password read back by
// a login; a reboot or a restore, which nothing reads back, as one the
// device may have taken), and the device received the write once.
TEST_F(DialogPagesLab, EachDialogWriteWhoseAnswerIsLostSaysWhatTheDeviceHolds)
{
    using WriteTable::Page;
    using WriteTable::Write;
    const QString fresh = QStringLiteral("Dialog_pw42");
    int next = 6;
    int rows = 0;
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
        if (row->page != Page::DialogUser && row->page != Page::DialogDefault
            && row->page != Page::DialogReboot)
            continue;
        ++rows;
        const bool vlnet = row->transport == WriteTable::Transport::VLNet;
        const int p = vlnet ? 1 : 0;
        // What devsim notes the write as, and the fault that loses its answer.
        std::string what = vlnet ? "SET_PARAM" : row->path;
        std::string lost = "{\"reset_after\":true}";
        std::string refuse = "{\"refuse\":\"failed\"}";
        if (vlnet && row->page == Page::DialogReboot) {
            what = "REMOTE_TEST";
            lost = R"({"answer":"reset"})";
            refuse.clear(); // a device does not refuse its reboot to the main account
        } else if (vlnet) {
            lost = R"({"set_answer":"reset"})";
            refuse = R"({"set":-2})";
        }
        for (const bool refused : { false, true }) {
            if (refused && refuse.empty())
                continue;
            SCOPED_TRACE(
                std::string(WriteTable::nameOf(row->write)) + (refused ? ", refused" : ", answer lost"));
            const int n = next++;
            ASSERT_LT(n, 20);
            const std::string fault = refused ? refuse : lost;
            if (!vlnet)
                sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n)
                    + ",\"clear\":true,\"faults\":{\"" + what + "\":" + fault + "}}");
            else if (what == "REMOTE_TEST")
                sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(n) + ",\"command_faults\":{\""
                    + what + "\":" + fault + "}}");
            else
                sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(n) + ",\"param_faults\":{\""
                    + std::to_string(row->messages.front()) + "\":" + fault + "}}");
            set(n, R"({"reset":{"factory_types":[]}})");
            const int boots = state(n)["boots"].asInt();
            ShellTestEnv env(protocol(p));
            GKDevice session;
            ASSERT_EQ(login(session, n, p), 101);
            received(n, true);
            bool taken = false;
            switch (row->page) {
            case Page::DialogReboot: {
                Reboot page;
                page.setSession(&session);
                const int status = handedBack(page.rebootJob()).value_or(-1);
                EXPECT_EQ(status, refused ? int(DeviceStatus::RebootFailed) : int(DeviceStatus::AnswerLost));
                taken = vltest::pollUntil(
                    [&] { return state(n)["boots"].asInt() > boots; }, refused ? 3000 : 20000);
                break;
            }
            case Page::DialogDefault: {
                Default page;
                page.setSession(&session);
                refresh(page);
                page.form().m_pChkSystem->setChecked(true);
                const Default::RestoreOutcome o
                    = handedBack(page.restoreJob()).value_or(Default::RestoreOutcome());
                EXPECT_EQ(o.answerLost, !refused);
                EXPECT_FALSE(o.ok);
                for (const Json::Value& e : received(n))
                    taken = taken || e.isMember("reset");
                break;
            }
            default: {
                User page;
                page.setSession(&session);
                page.form().m_pEdtNewPwd->setText(fresh);
                page.form().m_pEdtConfirmPwd->setText(fresh);
                const User::ChangeOutcome o = handedBack(page.changeJob()).value_or(User::ChangeOutcome());
                EXPECT_EQ(o.status, refused ? PasswordChange::kFailed : PasswordChange::kChanged);
                const Json::Value device = state(n);
                for (const Json::Value& u : device["users"])
                    taken = taken
                        || (u["name"].asString() == "admin"
                            && u["password"].asString() == fresh.toStdString());
                break;
            }
            }
            session.logout();
            sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(n) + ",\"clear\":true}");
            sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + ",\"clear\":true}");
            EXPECT_EQ(taken, !refused) << "what the device holds";
            int sent = 0;
            for (const Json::Value& e : received(n))
                sent += e["what"].asString() == what
                    && (!vlnet || what == "REMOTE_TEST" || row->messages.has(e["msg"].asInt()));
            EXPECT_EQ(sent, 1) << "the write received once";
        }
    }
    EXPECT_EQ(rows, 6) << "the dialog's writes in the table";
}

} // namespace test_dialog_pages_lab
