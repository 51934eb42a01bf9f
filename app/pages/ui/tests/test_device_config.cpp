// The single-device dialog without devices: its pages and buttons, the
// session's state as text and enabled state, and Set on each page against a
// loopback web interface (a web session, SessionFixture.h) or a VLNet
// session to a silent loopback port whose statuses the test feeds.
#include "DialogAnswers.h"
#include "SessionFixture.h"
#include "TableDevices.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/tests/support/ConnectEvents.h"
#include "pages/ui/Default.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/Reboot.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/qt_poll.h"
#include "support/worker_thread.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>

using namespace pages_test;

namespace
{

class DeviceConfigTest : public PageTest
{
protected:
    // A VLNet session to the silent port (protocol 1), then the status
    // `code` as VLNet's callback reports it.
    void vlnetState(GKDevice& s, int code)
    {
        if (s.connectionHandle() == 0)
            s.login(QStringLiteral("127.0.0.1"), silent.port(), kUser, kPassword);
        ASSERT_NE(s.connectionHandle(), 0);
        vltest::offGuiThread([&] { GKDevice::connectionCallback(code, &s); });
        ASSERT_EQ(s.state(), code);
    }
    static QString info(const DeviceConfig& d) { return d.form().m_pLabInfo->text(); }
    // The dialog's requests run off the GUI thread: the test waits for them.
    static bool settled(const DeviceConfig& d)
    {
        return vltest::pumpUntil([&] { return !d.isWorking(); }, 60000);
    }
    static QWidget* shownPage(const DeviceConfig& d) { return d.form().stackedWidget->currentWidget(); }
    static void type(DeviceConfig& d, const QString& first, const QString& second)
    {
        d.userPage()->form().m_pEdtNewPwd->setText(first);
        d.userPage()->form().m_pEdtConfirmPwd->setText(second);
    }
};

} // namespace

TEST_F(DeviceConfigTest, TheFormAndItsPages)
{
    ShellTestEnv env(edition(0));
    DeviceConfig d;
    const DeviceConfig::Form& f = d.form();
    EXPECT_GE(d.minimumWidth(), 570);
    EXPECT_GE(d.minimumHeight(), 370);
    for (QPushButton* b : { f.m_pBtnReboot, f.m_pBtnModifyUser, f.m_pBtnDefault }) {
        EXPECT_EQ(b->objectName(), QStringLiteral("ConfigButton"));
        EXPECT_TRUE(b->isCheckable());
    }
    EXPECT_EQ(f.m_pBtnReboot->text(), TextTable::text(61));
    EXPECT_EQ(f.m_pBtnModifyUser->text(), TextTable::text(62));
    EXPECT_EQ(f.m_pBtnDefault->text(), TextTable::text(63));
    EXPECT_EQ(f.m_pBtnSet->text(), TextTable::text(64));
    // The designer's two empty pages stay in front of the three.
    EXPECT_EQ(f.stackedWidget->count(), 5);
    EXPECT_EQ(f.stackedWidget->indexOf(d.rebootPage()), 2);

    EXPECT_TRUE(f.m_pBtnReboot->isChecked());
    EXPECT_EQ(d.pageNumber(), 0);
    EXPECT_EQ(shownPage(d), d.rebootPage());
    EXPECT_TRUE(f.m_pBtnSet->isHidden());

    struct Step {
        QPushButton* button;
        int number;
        QWidget* page;
        bool setShown;
    };
    for (const Step& s : { Step { f.m_pBtnModifyUser, 1, d.userPage(), true },
             Step { f.m_pBtnDefault, 2, d.defaultPage(), true },
             Step { f.m_pBtnReboot, 0, d.rebootPage(), false },
             Step { f.m_pBtnDefault, 2, d.defaultPage(), true } }) {
        s.button->click();
        EXPECT_TRUE(s.button->isChecked());
        EXPECT_EQ(d.pageNumber(), s.number);
        EXPECT_EQ(shownPage(d), s.page);
        EXPECT_EQ(!f.m_pBtnSet->isHidden(), s.setShown);
    }
}

TEST_F(DeviceConfigTest, TheSessionsStateAsTextAndEnabledState)
{
    struct Case {
        int state;
        bool enabled;
        int text;
        int forceClose;
    };
    const Case cases[] = {
        { 101, true, 15, 0 },
        { 104, false, 18, 0 },
        { 112, false, 189, 1 },
        { 105, false, 16, 0 },
        { 107, false, 16, 0 },
    };
    ShellTestEnv env(edition(0, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        GKDevice session;
        DeviceConfig d;
        d.setSession(&session);
        d.setPagesEnabled(!c.enabled);
        QSignalSpy forced(&d, &DeviceConfig::ForceCloseDevice);
        vlnetState(session, c.state);
        d.updateLoginState();
        EXPECT_EQ(d.pagesEnabled(), c.enabled);
        EXPECT_EQ(info(d), TextTable::text(c.text));
        EXPECT_EQ(forced.count(), c.forceClose);
        // Once per update.
        d.updateLoginState();
        EXPECT_EQ(forced.count(), 2 * c.forceClose);
        session.logout();
    }

    // A first password handed over: 125.
    GKDevice session;
    DeviceConfig d;
    d.setSession(&session);
    session.setFirstPasswordSent();
    d.setPagesEnabled(true);
    d.updateLoginState();
    EXPECT_FALSE(d.pagesEnabled());
    EXPECT_EQ(info(d), TextTable::text(156));
    // Closed: 3, a device that said nothing.
    session.logout();
    d.updateLoginState();
    EXPECT_EQ(info(d), TextTable::text(16) + QLatin1Char('\n') + TextTable::text(271));

    // A session whose login had passed and that ended since (VLNet's 2: the
    // device closed it; the web's "close": its heartbeat went unanswered)
    // has ended; no login failed. Before any success the same words are a
    // failed login.
    const QString ended = TextTable::text(345);
    const QString failed = TextTable::text(16) + QLatin1Char('\n') + TextTable::text(271);
    const struct {
        const char* what;
        bool web;
        bool passed;
        QString text;
    } ends[] = {
        { "VLNet, after its login", false, true, ended },
        { "VLNet, before", false, false, failed },
        { "web, after its login", true, true, ended },
        { "web, before", true, false, failed },
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(c.what);
        GKDevice s;
        LoopbackWeb web({});
        DeviceConfig dialog;
        dialog.setSession(&s);
        // The login page, to which the session forwards its state.
        QObject owner;
        ConnectEvents forwarded(&owner);
        if (c.web) {
            env.settings()->setProtocol(env.settings()->protocols().indexOf(0));
            if (c.passed) {
                webSession(s, silent, web.port());
            } else {
                s.login(QStringLiteral("127.0.0.1"), silent.port(), kUser, kPassword);
            }
            s.setOwner(&owner);
            GKDevice::loginStatusCallback(R"({"status": "close"})", &s);
        } else {
            env.settings()->setProtocol(env.settings()->protocols().indexOf(1));
            if (c.passed)
                vlnetState(s, 101);
            s.setOwner(&owner);
            vlnetState(s, 2);
        }
        ASSERT_TRUE(forwarded.waitFor(1));
        EXPECT_EQ(s.passedLogin(), c.passed);
        dialog.updateLoginState();
        EXPECT_EQ(info(dialog), c.text);
        EXPECT_FALSE(dialog.pagesEnabled());
        s.logout();
        EXPECT_FALSE(s.passedLogin()) << "a logout forgets it";
    }

    // No session: only the text.
    DeviceConfig alone;
    alone.setPagesEnabled(true);
    alone.updateLoginState();
    EXPECT_TRUE(alone.pagesEnabled());
    EXPECT_EQ(info(alone), TextTable::text(16));
}

// The line holds the outcomes a user must read while the pages wait for a
// login: it is never drawn greyed with them, however the pages got
// disabled (a failed or closed login, a protocol change, another address, a
// relogin pending), and the pages act again once logged in.
TEST_F(DeviceConfigTest, TheInformationLineStaysReadableWhileThePagesAreDisabled)
{
    ShellTestEnv env(edition(0, 1));
    GKDevice session;
    DeviceConfig d;
    d.setSession(&session);
    d.show();
    const DeviceConfig::Form& f = d.form();
    const auto actionsEnabled = [&] {
        QList<bool> out;
        for (const QWidget* w : std::initializer_list<const QWidget*> { f.m_pBtnReboot, f.m_pBtnModifyUser,
                 f.m_pBtnDefault, f.stackedWidget, f.m_pBtnSet, d.rebootPage()->form().m_pBtnReboot })
            out << w->isEnabled();
        return out;
    };
    const QList<bool> none { false, false, false, false, false, false };
    const struct {
        const char* what;
        std::function<void()> disable;
        int text; // the line's; -1: as it was
    } cases[] = {
        { "a wrong password",
            [&] {
                vlnetState(session, 104);
                d.updateLoginState();
            },
            18 },
        { "closed",
            [&] {
                session.logout();
                d.updateLoginState();
            },
            16 },
        { "a protocol change",
            [&] {
                QEvent changed(ProtocolChangedEvent);
                QCoreApplication::sendEvent(&d, &changed);
            },
            -1 },
        { "another address", [&] { d.disablePages(); }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vlnetState(session, 101);
        d.updateLoginState();
        d.form().m_pBtnDefault->click();
        ASSERT_TRUE(d.pagesEnabled());
        EXPECT_EQ(actionsEnabled(), QList<bool>({ true, true, true, true, true, true }));
        c.disable();
        EXPECT_FALSE(d.pagesEnabled());
        EXPECT_EQ(actionsEnabled(), none);
        EXPECT_TRUE(f.m_pLabInfo->isEnabled()) << "drawn as readable text";
        if (c.text >= 0) {
            EXPECT_TRUE(info(d).startsWith(TextTable::text(c.text))) << info(d).toStdString();
        }
    }
    session.logout();
}

TEST_F(DeviceConfigTest, ALoginOverTheWebAsksTheDeviceWhatItMayReset)
{
    ShellTestEnv env(edition(0));
    LoopbackWeb web({ R"({"result":"success","data":{"channel":null,"factory_type":{"type":"string",)"
                      R"("items":["restore_factory_default","restore_default"]}}})" });
    GKDevice session;
    webSession(session, silent, web.port());
    DeviceConfig d;
    d.setSession(&session);
    d.updateLoginState();
    EXPECT_TRUE(d.pagesEnabled());
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(web.requests.size(), 1);
    EXPECT_EQ(pathOf(web.requests[0]), "/API/Maintenance/Reset/Range");
    EXPECT_EQ(d.defaultPage()->resetTypes().size(), 2);
    EXPECT_FALSE(d.defaultPage()->form().m_pComCloudType->isHidden());
    EXPECT_EQ(info(d), TextTable::text(15));
}

TEST_F(DeviceConfigTest, SetOnTheUserPageChecksTheEditsFirst)
{
    ShellTestEnv env(edition(0));
    DialogAnswers answers;
    LoopbackWeb web({});
    GKDevice session;
    webSession(session, silent, web.port());
    DeviceConfig d;
    d.setSession(&session);
    QSignalSpy sent(&d, &DeviceConfig::SendNewPwd);
    d.form().m_pBtnModifyUser->click();
    for (const auto& c : { std::make_pair(QString(), 80), std::make_pair(QStringLiteral("Fresh_1"), 80) }) {
        type(d, c.first, QString());
        d.form().m_pBtnSet->click();
        EXPECT_EQ(info(d), TextTable::text(c.second));
    }
    type(d, QStringLiteral("Fresh_1"), QStringLiteral("Fresh_2"));
    d.form().m_pBtnSet->click();
    EXPECT_EQ(info(d), TextTable::text(81));
    EXPECT_TRUE(web.requests.isEmpty());
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(session.state(), 101);

    // Nothing chosen on the Default page: 82, nothing sent.
    d.form().m_pBtnDefault->click();
    d.form().m_pBtnSet->click();
    EXPECT_EQ(info(d), TextTable::text(82));
    EXPECT_TRUE(web.requests.isEmpty());
}

TEST_F(DeviceConfigTest, APasswordChangeIsPassedOnOnceAfterTheBox)
{
    ShellTestEnv env(edition(0));
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(9 + i);
    const QByteArray publicEntry = R"({"type":"base_x_public","key":"0)" + key.toBase64() + R"(","seq":4})";
    LoopbackWeb web({ R"({"result":"success","data":{"user_info":{"ADMIN":{"username":"admin"}}}})",
        keyReply(saltEntry() + "," + publicEntry), R"({"result":"success"})" });
    GKDevice session;
    webSession(session, silent, web.port());
    DeviceConfig d;
    d.setSession(&session);
    QSignalSpy sent(&d, &DeviceConfig::SendNewPwd);
    DialogAnswers answers;
    int sentAtTheBox = -1;
    QString infoAtTheBox;
    Dialogs::setMessageHook([&](const Dialogs::MessageRequest& r) {
        answers.messages.push_back(r);
        sentAtTheBox = sent.count();
        infoAtTheBox = info(d);
        return ResultOk;
    });
    d.form().m_pBtnModifyUser->click();
    type(d, QStringLiteral("Fresh_pass42"), QStringLiteral("Fresh_pass42"));
    d.form().m_pBtnSet->click();
    EXPECT_EQ(info(d), TextTable::text(19));
    ASSERT_TRUE(settled(d));

    ASSERT_EQ(answers.messageTextIds(), QList<int>({ 156 }));
    EXPECT_EQ(answers.messages[0].iconKind, GKMessageBox::InformationIcon);
    EXPECT_EQ(answers.messages[0].titleId, 6);
    EXPECT_EQ(answers.messages[0].parent, nullptr);
    EXPECT_EQ(sentAtTheBox, 0) << "after the box";
    EXPECT_EQ(infoAtTheBox, TextTable::text(19));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent[0][0].toString(), QStringLiteral("Fresh_pass42"));
    EXPECT_EQ(d.changedPassword(), QStringLiteral("Fresh_pass42"));
    EXPECT_EQ(info(d), TextTable::text(77));
    EXPECT_EQ(web.requests.size(), 3);
    EXPECT_EQ(session.state(), 3) << "the page logged the session out";
}

TEST_F(DeviceConfigTest, ARestoreThatTakesThePasswordOrTheAddressAsksFirstAndSaysWhereTheDeviceWent)
{
    using K = DialogReset::Kind;
    const QByteArray types = R"({"result":"success","data":{"channel":null,"factory_type":{"type":"string",)"
                             R"("items":["restore_defaults","restore_to_inactive","factory_defaults"]}}})";
    const QByteArray items = R"({"result":"success","data":{"network":{"type":"boolean"},)"
                             R"("except_network_param":{"type":"boolean"},"system":{"type":"boolean"}}})";
    const struct {
        const char* what;
        QByteArray range;
        int kind; // the combo's entry; -1: the network box with an option
        bool keepParams; // the option: reset the network but its parameters
        QList<int> warning; // the question's lines; none: no question
        int outcome; // the box and the line once the device took it
        int status; // the row's; -1: the row left alone
    } cases[] = {
        // The question speaks of the one device; factory defaults take the
        // password and the address, and the outcome says both.
        { "factory defaults", types, int(K::FactoryDefaults), false, { 342, 343 }, 341,
            DeviceStatus::RestoredToFactoryDefaults },
        { "inactive", types, int(K::Inactive), false, { 342 }, 338, DeviceStatus::RestoredToInactive },
        { "restore defaults", types, int(K::RestoreDefaults), false, {}, 77, -1 },
        { "the network with its parameters", items, -1, false, { 343 }, 335,
            DeviceStatus::RestoredToFactoryNetwork },
        { "the network but its parameters", items, -1, true, {}, 77, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(edition(0));
        LoopbackWeb web({ c.range, keyReply(saltEntry()), R"({"result":"success"})" });
        GKDevice session;
        webSession(session, silent, web.port());
        // The search page's row of the device.
        TableDevices rows;
        DeviceInfo* row = rows.add({ QStringLiteral("127.0.0.1") });
        DeviceInfoMng::instance()->appendDevices(rows.list());
        DeviceConfig d;
        d.setSession(&session);
        d.updateLoginState();
        ASSERT_TRUE(settled(d));
        d.form().m_pBtnDefault->click();
        const Default::Form& f = d.defaultPage()->form();
        if (c.kind >= 0) {
            const int entry = f.m_pComCloudType->findData(c.kind);
            ASSERT_GE(entry, 0);
            f.m_pComCloudType->setCurrentIndex(entry);
        } else {
            f.m_pChkNetWork->setChecked(true);
            (c.keepParams ? f.m_pChkNetWork_2 : f.m_pChkNetWork_3)->setChecked(true);
        }
        DialogAnswers answers;
        int question = ResultCancel;
        QString infoAtTheOutcome;
        Dialogs::setMessageHook([&](const Dialogs::MessageRequest& r) {
            answers.messages.push_back(r);
            if (r.buttonMode == GKMessageBox::OkCancel)
                return question;
            // The session the restore ended says its last word (closed)
            // while the box is open, as the login page forwards it.
            if (session.state() == GKDevice::kClosed)
                d.updateLoginState();
            infoAtTheOutcome = info(d);
            return int(ResultOk);
        });
        QStringList lines;
        for (int id : c.warning)
            lines << TextTable::text(id);
        if (!lines.isEmpty()) {
            d.form().m_pBtnSet->click();
            ASSERT_TRUE(settled(d));
            ASSERT_EQ(answers.messages.size(), 1u);
            EXPECT_EQ(answers.messages[0].text, lines.join(QLatin1Char('\n')));
            EXPECT_EQ(answers.messages[0].buttonMode, GKMessageBox::OkCancel);
            EXPECT_EQ(answers.messages[0].titleId, 221);
            EXPECT_EQ(web.requests.size(), 1) << "cancelled: nothing sent after the Range question";
            EXPECT_EQ(session.state(), 101);
            EXPECT_TRUE(info(d).isEmpty());
            answers.messages.clear();
            question = ResultOk;
        }
        d.form().m_pBtnSet->click();
        ASSERT_TRUE(settled(d));
        ASSERT_EQ(web.requests.size(), 3);
        EXPECT_EQ(pathOf(web.requests[2]), "/API/Maintenance/Reset/Set");
        const QList<int> boxes = lines.isEmpty() ? QList<int>({ c.outcome }) : QList<int>({ -1, c.outcome });
        EXPECT_EQ(answers.messageTextIds(), boxes);
        const bool away = c.status >= 0;
        // A device that stays where it was, with its password, restarts: the
        // line says so beside the outcome.
        const QString line = away ? TextTable::text(c.outcome)
                                  : TextTable::text(c.outcome) + QLatin1Char('\n') + TextTable::text(347);
        EXPECT_EQ(info(d), line);
        // Either way the device has left the session, which the dialog
        // ended; the line behind the box already says what became of it,
        // readable, and a late word of the ended session changes nothing.
        EXPECT_EQ(session.state(), 3);
        EXPECT_FALSE(d.pagesEnabled());
        EXPECT_TRUE(d.form().m_pLabInfo->isEnabled());
        EXPECT_EQ(infoAtTheOutcome, line);
        d.updateLoginState();
        EXPECT_EQ(info(d), line) << "a late word of the ended session";
        for (int family : { int(DeviceInfo::NetworkFamily), int(DeviceInfo::RecoveryFamily) }) {
            EXPECT_EQ(row->status(family), away ? c.status : -1) << family;
            EXPECT_EQ(row->statusText(family), away ? TextTable::text(c.outcome) : QString()) << family;
        }
        EXPECT_EQ(row->isActivated(), c.warning.isEmpty() || c.warning.front() != 342);
        DeviceInfoMng::instance()->appendDevices({});
        session.logout();
    }
}

TEST_F(DeviceConfigTest, TheRebootPagesOwnButtonRunsSet)
{
    ShellTestEnv env(edition(0));
    const struct {
        QList<QByteArray> replies;
        QList<int> boxes;
        QString text;
        int state; // the session's afterwards
    } cases[] = {
        // Taken: the device restarts, the dialog ends the session and says so.
        { { keyReply(saltEntry()), R"({"result":"success"})" }, { 75 },
            TextTable::text(75) + QLatin1Char('\n') + TextTable::text(347), 3 },
        { { keyReply(saltEntry()), R"({"result":"fail"})" }, {}, TextTable::text(76), 101 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        LoopbackWeb web(c.replies);
        GKDevice session;
        webSession(session, silent, web.port());
        DeviceConfig d;
        d.setSession(&session);
        DialogAnswers answers;
        ASSERT_TRUE(d.form().m_pBtnSet->isHidden());
        d.rebootPage()->form().m_pBtnReboot->click();
        ASSERT_TRUE(settled(d));
        EXPECT_EQ(answers.messageTextIds(), c.boxes);
        EXPECT_EQ(info(d), c.text);
        EXPECT_EQ(session.state(), c.state);
        EXPECT_EQ(d.pagesEnabled(), c.state == 101);
        ASSERT_EQ(web.requests.size(), 2);
        EXPECT_EQ(pathOf(web.requests[1]), "/API/Maintenance/DeviceReboot/Set");
    }

    // Without a session: text 19 stays, nothing is shown.
    DeviceConfig d;
    DialogAnswers answers;
    d.rebootPage()->form().m_pBtnReboot->click();
    EXPECT_EQ(info(d), TextTable::text(19));
    EXPECT_TRUE(answers.messages.empty());
}

TEST_F(DeviceConfigTest, ShowingItLoggedOutReturnsToTheRebootPage)
{
    ShellTestEnv env(edition(0, 1));
    GKDevice session;
    DeviceConfig d;
    d.setSession(&session);
    d.form().m_pBtnDefault->click();
    d.show();
    EXPECT_FALSE(d.pagesEnabled());
    EXPECT_EQ(d.pageNumber(), 0);
    EXPECT_EQ(shownPage(d), d.rebootPage());
    EXPECT_TRUE(d.form().m_pBtnReboot->isChecked());
    EXPECT_TRUE(d.form().m_pBtnSet->isHidden());

    // Logged in: enabled, and the page stays.
    d.hide();
    vlnetState(session, 101);
    d.updateLoginState();
    d.form().m_pBtnModifyUser->click();
    d.setPagesEnabled(false);
    d.show();
    EXPECT_TRUE(d.pagesEnabled());
    EXPECT_EQ(d.pageNumber(), 1);

    // A protocol change disables it and empties the line.
    QEvent protocolChanged(ProtocolChangedEvent);
    QCoreApplication::sendEvent(&d, &protocolChanged);
    EXPECT_FALSE(d.pagesEnabled());
    EXPECT_TRUE(info(d).isEmpty());
    session.logout();
}

TEST_F(DeviceConfigTest, ARefusedChangeSaysWhyAndAChangeOfAnotherAccountSaysWhose)
{
    ShellTestEnv env(edition(0));
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(40 + i);
    const QByteArray publicEntry = R"({"type":"base_x_public","key":"0)" + key.toBase64() + R"(","seq":4})";
    const QByteArray account = R"({"result":"success","data":{"user_info":{"ADMIN":{"username":"owner"}}}})";
    struct Case {
        const char* what;
        QByteArray setReply;
        std::size_t boxes;
        QString info;
        QString changedAccount;
    };
    const Case cases[] = {
        { "refused for a rule", R"({"result":"too_short"})", 0,
            TextTable::text(78) + '\n' + TextTable::text(251), QString() },
        { "refused in the device's own words", R"({"result":"locked_now"})", 0,
            TextTable::text(78) + QStringLiteral("\nlocked_now"), QString() },
        { "changed for the main account", R"({"result":"success"})", 1, TextTable::text(77),
            QStringLiteral("owner") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal for a rule asks the device's rules next: answered
        // without any, so that the line says the rule alone at once rather
        // than after the request's bound.
        LoopbackWeb web({ account, keyReply(saltEntry() + "," + publicEntry), c.setReply,
            R"({"result":"success","data":{}})" });
        GKDevice session;
        webSession(session, silent, web.port());
        DeviceConfig d;
        d.setSession(&session);
        QSignalSpy sent(&d, &DeviceConfig::SendNewPwd);
        DialogAnswers answers;
        d.form().m_pBtnModifyUser->click();
        type(d, QStringLiteral("Fresh_pass42"), QStringLiteral("Fresh_pass42"));
        d.form().m_pBtnSet->click();
        ASSERT_TRUE(settled(d));
        EXPECT_EQ(info(d), c.info);
        EXPECT_EQ(d.changedAccount(), c.changedAccount);
        EXPECT_EQ(answers.messages.size(), c.boxes);
        if (!c.changedAccount.isEmpty()) {
            // The session logged in as "admin": the box names the account
            // that now has the password, and the login page logs in as it.
            ASSERT_EQ(answers.messages.size(), 1u);
            EXPECT_EQ(answers.messages[0].text,
                TextTable::text(156) + QLatin1Char('\n') + TextTable::text(12) + QStringLiteral(": owner"));
            EXPECT_EQ(sent.count(), 1);
        } else {
            EXPECT_EQ(sent.count(), 0);
            EXPECT_EQ(session.state(), 101) << "a refused change keeps the session";
        }
    }
}

TEST_F(DeviceConfigTest, ADeviceThatAnswersSlowlyLeavesTheWindowResponsive)
{
    // The device holds each answer until the window's event loop has run
    // three more ticks: with the requests on the GUI thread those ticks
    // could not come, and the device would give up waiting after its
    // generous bound, however fast or loaded the machine. The longest gap
    // is printed (a few ms on an idle machine) for whoever measures it
    // against the 100 ms aim.
    static constexpr int kBoundMs = 60000;
    std::atomic<int> guiTicks { 0 };
    std::atomic<int> answersThatWaitedOut { 0 };
    ShellTestEnv env(edition(0));
    LoopbackWeb web({ R"({"result":"success","data":{"channel":{"type":"boolean"}}})", keyReply(saltEntry()),
                        R"({"result":"success"})" },
        [&](int) {
            const int from = guiTicks.load();
            if (!vltest::pollUntil([&] { return guiTicks.load() >= from + 3; }, kBoundMs))
                ++answersThatWaitedOut;
        });
    GKDevice session;
    webSession(session, silent, web.port());
    DeviceConfig d;
    d.setSession(&session);
    DialogAnswers answers;

    qint64 longest = 0;
    QElapsedTimer sinceLast;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceLast.restart());
        ++guiTicks;
    });
    ticks.start(10);
    sinceLast.start();
    QElapsedTimer whole;
    whole.start();
    // The login's question of what may be reset, then a reboot.
    d.updateLoginState();
    EXPECT_TRUE(d.pagesEnabled());
    ASSERT_TRUE(settled(d));
    d.rebootPage()->form().m_pBtnReboot->click();
    EXPECT_FALSE(d.rebootPage()->form().m_pBtnReboot->isEnabled()) << "one action at a time";
    ASSERT_TRUE(settled(d));
    ticks.stop();
    std::printf("longest event-loop gap: %lld ms over %lld ms of requests\n", longest, whole.elapsed());
    EXPECT_EQ(answersThatWaitedOut.load(), 0) << "the event loop stood still while a request waited";
    EXPECT_EQ(answers.messageTextIds(), QList<int>({ 75 }));
    EXPECT_EQ(info(d), TextTable::text(75) + QLatin1Char('\n') + TextTable::text(347));
    // The action is over; the pages wait for the next login of the
    // restarting device.
    EXPECT_TRUE(d.rebootPage()->form().m_pBtnReboot->isEnabledTo(d.form().stackedWidget));
    EXPECT_FALSE(d.pagesEnabled());
    ASSERT_EQ(web.requests.size(), 3);
    EXPECT_EQ(pathOf(web.requests[2]), "/API/Maintenance/DeviceReboot/Set");
}
