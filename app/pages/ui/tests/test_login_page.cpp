// The login page without devices: its form and edition looks, the login's
// checks, the device from the search page, the first-password dialog and
// its read of the device's flag (answers given to reply_cgi), the relogin
// after a password change and the Login block after too many attempts, on
// a manual clock. VLNet logins go to a silent loopback port.
#include "DialogAnswers.h"
#include "MockClock.h"
#include "SessionFixture.h"
#include "TableDevices.h"
#include "devices/DeviceInfoMng.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/InitPwdBox.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/FirstPasswordTyping.h"
#include "support/qt_poll.h"
#include "support/worker_thread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <cstring>
#include <memory>

using namespace pages_test;

namespace
{

class LoginPageTest : public PageTest
{
protected:
    void SetUp() override { LoginFrame::setFirstLoginPending(false); }
    void TearDown() override { LoginFrame::setFirstLoginPending(false); }

    static void fill(LoginFrame& page, const QString& ip, const QString& port, const QString& user = kUser,
        const QString& password = kPassword)
    {
        page.form().m_pEdtIP->setText(ip);
        page.form().m_pEdtPort->setText(port);
        page.setUserPassword(user, password);
    }
    void fillSilent(LoginFrame& page)
    {
        fill(page, QStringLiteral("127.0.0.1"), QString::number(silent.port()));
    }
    static QString info(LoginFrame& page) { return page.dialog()->form().m_pLabInfo->text(); }
    static bool loginEnabled(LoginFrame& page) { return page.form().m_pBtnLogin->isEnabled(); }
    // The replies of a web change the device takes, after the range answer
    // `range`, for the account `account` ("data"."user_info"."ADMIN").
    static QList<QByteArray> changeReplies(const QByteArray& range, const QByteArray& account)
    {
        QByteArray key(32, '\0');
        for (int i = 0; i < 32; ++i)
            key[i] = char(70 + i);
        const QByteArray publicEntry
            = R"({"type":"base_x_public","key":"0)" + key.toBase64() + R"(","seq":4})";
        return { range,
            R"({"result":"success","data":{"user_info":{"ADMIN":{"username":")" + account + R"("}}}})",
            keyReply(saltEntry() + "," + publicEntry), R"({"result":"success"})" };
    }
    // The page's session logged in over the web with requests to `web`,
    // then a change to `password` set on the dialog's user page, and its
    // outcome come back.
    void changeOnPage(LoginFrame& page, const LoopbackWeb& web, const QString& password)
    {
        page.session().setOwner(&page);
        page.dialog()->setSession(&page.session());
        webSession(page.session(), silent, web.port());
        // The login event reaches the dialog, which asks what may be reset
        // before its Set is free.
        ASSERT_TRUE(vltest::pumpUntil([&] {
            return page.dialog()->pagesEnabled() && web.requests.size() == 1 && !page.dialog()->isWorking();
        }));
        page.dialog()->form().m_pBtnModifyUser->click();
        page.dialog()->userPage()->form().m_pEdtNewPwd->setText(password);
        page.dialog()->userPage()->form().m_pEdtConfirmPwd->setText(password);
        page.dialog()->form().m_pBtnSet->click();
        ASSERT_TRUE(vltest::pumpUntil([&] { return !page.dialog()->isWorking(); }));
    }
};

} // namespace

TEST_F(LoginPageTest, TheFormByEdition)
{
    struct Case {
        int edition;
        int protocol;
        int portText;
        bool portShown;
        const char* userLabel;
        const char* labels;
        bool bold;
        const char* editName;
    };
    for (const Case& c : { Case { 0, 1, 33, true, nullptr, "", false, "m_pEdtUsr" },
             Case { 0, 0, 42, true, nullptr, "", false, "m_pEdtUsr" },
             Case { 43, 1, 42, true, nullptr, "", false, "m_pEdtUsr" },
             Case { 31, 1, 33, false, nullptr, "", false, "m_pEdtUsr" },
             Case { 40, 1, 33, true, "User Name", "", true, "m_pEdtUsr" },
             Case { 54, 1, 33, true, nullptr, "light", false, "FilterEdit" },
             Case { 57, 1, 33, true, nullptr, "black", false, "m_pEdtUsr" },
             Case { 58, 1, 33, true, nullptr, "red", false, "m_pEdtUsr" },
             Case { 59, 1, 33, true, nullptr, "orange", false, "m_pEdtUsr" } }) {
        SCOPED_TRACE(c.edition);
        ShellTestEnv env(edition(c.edition, c.protocol));
        LoginFrame page;
        const LoginFrame::Form& f = page.form();
        EXPECT_EQ(f.m_pLabIP->text(), TextTable::text(32));
        EXPECT_EQ(f.m_pLabPort->text(), TextTable::text(c.portText));
        EXPECT_EQ(!f.m_pLabPort->isHidden() && !f.m_pEdtPort->isHidden(), c.portShown);
        EXPECT_EQ(f.m_pLabUser->text(), c.userLabel ? QLatin1String(c.userLabel) : TextTable::text(12));
        EXPECT_EQ(f.m_pLabPwd->text(), TextTable::text(13));
        EXPECT_EQ(f.m_pBtnLogin->text(), TextTable::text(84));
        EXPECT_EQ(page.property("labels").toString(), QLatin1String(c.labels));
        EXPECT_EQ(page.property("boldLabels").toBool(), c.bold);
        EXPECT_EQ(f.m_pEdtUsr->objectName(), QLatin1String(c.editName));
        EXPECT_EQ(f.m_pEdtPwd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(f.m_pEdtPwd->limit(), PasswordEdit::loginLimit()) << "every password the program sets";
        EXPECT_EQ(f.m_pEdtPwd->limit()->bytes, 1000);
        ASSERT_NE(f.m_pEdtPort->validator(), nullptr);
        QString zero = QStringLiteral("0");
        int at = 0;
        EXPECT_EQ(f.m_pEdtPort->validator()->validate(zero, at), QValidator::Invalid);
        EXPECT_EQ(page.dialog()->session(), &page.session());
    }
}

TEST_F(LoginPageTest, LoginNeedsEveryFieldAndAPortInRange)
{
    ShellTestEnv env(edition(0, 1));
    LoginFrame page;
    DialogAnswers answers;
    struct Case {
        const char* ip;
        const char* port;
        const char* user;
        const char* password;
    };
    for (const Case& c : { Case { "127.0.0.1", "0", "admin", "pw" }, Case { "127.0.0.1", "", "admin", "pw" },
             Case { "127.0.0.1", "65536", "admin", "pw" }, Case { "127.0.0.1", "x1", "admin", "pw" },
             Case { "", "9000", "admin", "pw" }, Case { "127.0.0.1", "9000", "", "pw" },
             Case { "127.0.0.1", "9000", "admin", "" } }) {
        SCOPED_TRACE(std::string(c.ip) + ":" + c.port + " " + c.user + "/" + c.password);
        answers.messages.clear();
        fill(page, QLatin1String(c.ip), QLatin1String(c.port), QLatin1String(c.user),
            QLatin1String(c.password));
        page.form().m_pBtnLogin->click();
        ASSERT_EQ(answers.messageTextIds(), QList<int>({ 222 }));
        EXPECT_EQ(answers.messages[0].titleId, 110);
        EXPECT_EQ(answers.messages[0].iconKind, GKMessageBox::WarningIcon);
        EXPECT_EQ(answers.messages[0].parent, nullptr);
        EXPECT_TRUE(page.session().ip().isEmpty()) << "no login started";
    }
    answers.messages.clear();
    fill(page, QStringLiteral("127.0.0.1"), QStringLiteral("65535"));
    page.form().m_pBtnLogin->click();
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(page.session().ip(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(page.session().port(), 65535);
    EXPECT_EQ(page.session().user(), kUser);
    EXPECT_EQ(page.session().password(), kPassword);
    EXPECT_EQ(page.session().owner(), &page);
    page.session().logout();
}

TEST_F(LoginPageTest, LoginClearsTheDialogsPasswordEditsAfterTheLogin)
{
    ShellTestEnv env(edition(0, 1));
    LoginFrame page;
    User* user = page.dialog()->userPage();
    user->form().m_pEdtNewPwd->setText(QStringLiteral("typed"));
    fillSilent(page);
    page.form().m_pBtnLogin->click();
    EXPECT_TRUE(user->form().m_pEdtNewPwd->text().isEmpty());
    EXPECT_EQ(page.session().ip(), QStringLiteral("127.0.0.1"));
    page.session().logout();
}

TEST_F(LoginPageTest, APendingFirstPasswordRefusesLoginSilentlyWhereTheEditionSaysSo)
{
    struct Case {
        int edition;
        int protocol;
        bool refused;
    };
    for (const Case& c :
        { Case { 8, 1, true }, Case { 0, 1, true }, Case { 8, 0, false }, Case { 50, 1, false } }) {
        SCOPED_TRACE(c.edition * 10 + c.protocol);
        ShellTestEnv env(edition(c.edition, c.protocol));
        LoginFrame page;
        DialogAnswers answers;
        LoginFrame::setFirstLoginPending(true);
        fillSilent(page);
        page.form().m_pBtnLogin->click();
        EXPECT_TRUE(answers.messages.empty());
        EXPECT_EQ(page.session().ip().isEmpty(), c.refused);
        // The flag is still asked for under VLNet.
        EXPECT_EQ(page.flagReadsUnderWay() > 0, c.protocol == 1 || c.edition == 0);
        page.session().logout();
    }
}

TEST_F(LoginPageTest, TheFlagTheDeviceAnswers)
{
    struct Case {
        const char* body;
        bool dialog;
    };
    ShellTestEnv env(edition(0, 1));
    for (const Case& c : { Case { "FirstLoginFlag=1\n", true }, Case { "FirstLoginFlag=0\n", false },
             Case { "{\"FirstLoginFlag\":1}", false }, Case { "abcdefghijklmn1", true },
             Case { "", false } }) {
        SCOPED_TRACE(c.body);
        LoginFrame page;
        DialogAnswers answers;
        LoginFrame::setFirstLoginPending(!c.dialog);
        page.reply_cgi(c.body);
        EXPECT_EQ(answers.dialogTitles.size(), c.dialog ? 1 : 0);
        if (c.dialog) {
            EXPECT_EQ(answers.dialogTitles.value(0), TextTable::text(154));
        }
        // Closed without a password: the flag stays.
        EXPECT_EQ(LoginFrame::firstLoginPending(), c.dialog);
        EXPECT_EQ(page.savePasswordHandle(), 0);
    }
}

// Over VLNet (a silent port: the device's answer is the callback the test
// gives): the line waits until the device has answered, and only a device
// that took the password makes it say so and puts the password in the edit;
// every other answer says that the activation failed and why.
TEST_F(LoginPageTest, AFirstPasswordOverVlnetSaysWhatTheDeviceAnswered)
{
    ShellTestEnv env(edition(0, 1));
    const QString password = QStringLiteral("First_pw1");
    const QString failed = TextTable::text(203) + QLatin1Char('\n');
    const struct {
        int code;
        QString line;
        bool set;
    } cases[] = {
        { 101, TextTable::text(156), true },
        { 2, failed + TextTable::text(267), false }, // the device's rules
        { 104, failed + TextTable::text(269), false }, // it has a password
        // No usable answer, and the device gone before its read-back: a
        // login to it fails at once (a silent port would hold it until the
        // login's own time runs out).
        { 3, TextTable::text(350), false },
        { 112, failed + TextTable::text(274), false }, // a code VLNet does not list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        LoginFrame page;
        DialogAnswers answers;
        answers.onDialog = typingFirstPassword(password);
        auto device = std::make_unique<SilentPort>();
        fill(page, QStringLiteral("127.0.0.1"), QString::number(device->port()));
        page.setUserPassword(kUser, QString());
        page.reply_cgi("FirstLoginFlag=1");
        EXPECT_NE(page.savePasswordHandle(), 0);
        EXPECT_TRUE(page.firstPasswordUnderWay());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(info(page), TextTable::text(19)) << "nothing said before the device answers";
        EXPECT_EQ(page.session().state(), 3);
        EXPECT_TRUE(page.form().m_pEdtPwd->text().isEmpty());
        EXPECT_TRUE(LoginFrame::firstLoginPending());

        void* const run = page.savePasswordUser();
        ASSERT_NE(run, nullptr);
        if (c.code == 3)
            device.reset();
        LoginFrame::savePasswordCallback(c.code, run);
        ASSERT_TRUE(vltest::pumpUntil([&] { return info(page) == c.line; }, 60000))
            << info(page).toStdString();
        EXPECT_FALSE(page.firstPasswordUnderWay());
        EXPECT_EQ(page.session().state(), c.set ? 125 : 3);
        EXPECT_EQ(page.form().m_pEdtPwd->text(), c.set ? password : QString());
        EXPECT_EQ(LoginFrame::firstLoginPending(), !c.set);
        EXPECT_FALSE(page.dialog()->pagesEnabled());
        EXPECT_TRUE(answers.messages.empty());
        // A code with no first password on its way changes nothing.
        LoginFrame::savePasswordCallback(101, run);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(info(page), c.line);
        EXPECT_EQ(page.session().state(), c.set ? 125 : 3);
    }
    {
        // VLNet cannot stop a first password: its answer may come after the
        // page has gone, when another page may live at the same address. It
        // reaches no other page's run.
        DialogAnswers answers;
        answers.onDialog = typingFirstPassword(password);
        auto* gone = new LoginFrame;
        fillSilent(*gone);
        gone->reply_cgi("FirstLoginFlag=1");
        void* const goneRun = gone->savePasswordUser();
        ASSERT_NE(goneRun, nullptr);
        delete gone;
        // Made at once, as a page often is, where the one gone lived.
        const auto next = std::make_unique<LoginFrame>();
        LoginFrame& page = *next;
        fillSilent(page);
        page.reply_cgi("FirstLoginFlag=1");
        ASSERT_NE(page.savePasswordUser(), goneRun);
        for (void* stale : { goneRun, static_cast<void*>(nullptr) })
            LoginFrame::savePasswordCallback(101, stale);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(page.firstPasswordUnderWay()) << "no answer of its own yet";
        EXPECT_EQ(page.session().state(), 3);
        LoginFrame::savePasswordCallback(101, page.savePasswordUser());
        ASSERT_TRUE(vltest::pumpUntil([&] { return info(page) == TextTable::text(156); }, 60000))
            << info(page).toStdString();
    }
}

// Over the web interface: no session, a "base_x_public" key from the login
// path, then the web interface's own first-password request with the
// password sealed to that key, at the web port on the line; the line says
// what the device answered, with the rules where a refusal names none.
TEST_F(LoginPageTest, AFirstPasswordOverTheWebGoesByTheWebInterfaceAndSaysWhatTheDeviceAnswered)
{
    ShellTestEnv env(edition(0, 0));
    const QString password = QStringLiteral("First_pw1");
    // The X25519 base point: a valid public key to seal to.
    const QByteArray key = R"({"result":"success","data":{"Key_lists":[{"type":"base_x_public",)"
                           R"("key":"0CQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","seq":7}]}})";
    // Rules the password meets, and rules that want it longer.
    const auto rules = [](int minLength) {
        return R"({"result":"success","data":{"password":{"min_length":)" + QByteArray::number(minLength)
            + R"(,"max_length":32,"character_combinations_num":2,"not_same_username":true,)"
              R"("character_combinations":["ALPHA","alpha","digit","special"],"special":"_!"}}})";
    };
    const auto told = [](int minLength) {
        return TextTable::text(336).arg(minLength).arg(32).arg(2) + QLatin1Char('\n') + TextTable::text(250);
    };
    const QString failed = TextTable::text(203) + QLatin1Char('\n');
    const struct {
        const char* what;
        QList<QByteArray> replies; // none: a port that closes each connection
        QString line;
        bool set;
    } cases[] = {
        { "taken", { key, R"({"result":"success"})" }, TextTable::text(156), true },
        { "a rule named", { key, R"({"result":"too_short"})" }, failed + TextTable::text(251), false },
        // The device's word and its rules; the rule broken where one is.
        { "no rule named", { key, R"({"result":"invalid_param"})", rules(8) },
            failed + QStringLiteral("invalid_param\n") + told(8), false },
        { "no rule named, one broken", { key, R"({"result":"invalid_param"})", rules(12) },
            failed + TextTable::text(251) + QLatin1Char('\n') + told(12), false },
        { "no rule named, no rules told", { key, R"({"result":"invalid_param"})", R"({"result":"fail"})" },
            failed + QStringLiteral("invalid_param"), false },
        { "activated already", { key, R"({"result":"already_activated"})" }, failed + TextTable::text(269),
            false },
        { "a key of the other kind", { keyReply(saltEntry()) }, failed + TextTable::text(201), false },
        { "no answer", {}, failed + TextTable::text(271), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackWeb web(c.replies);
        ClosingPort closing;
        LoginFrame page;
        DialogAnswers answers;
        answers.onDialog = typingFirstPassword(password);
        const int port = c.replies.isEmpty() ? closing.port() : web.port();
        fill(page, QStringLiteral("127.0.0.1"), QString::number(port), kUser, QString());
        page.reply_cgi("FirstLoginFlag=1");
        EXPECT_EQ(page.savePasswordHandle(), 0) << "not through VLNet";
        ASSERT_TRUE(vltest::pumpUntil([&] { return info(page) == c.line; }, 60000))
            << info(page).toStdString();
        EXPECT_FALSE(page.firstPasswordUnderWay());
        EXPECT_EQ(page.session().state(), c.set ? 125 : 3);
        EXPECT_EQ(page.form().m_pEdtPwd->text(), c.set ? password : QString());
        EXPECT_EQ(LoginFrame::firstLoginPending(), !c.set);
        if (c.replies.isEmpty())
            continue;
        ASSERT_GE(web.requests.size(), 1);
        EXPECT_EQ(pathOf(web.requests[0]), "/API/Login/TransKey/Get");
        EXPECT_EQ(bodyOf(web.requests[0]), R"({"data":{"type":["base_x_public"]}})");
        if (web.requests.size() < 2)
            continue;
        EXPECT_EQ(pathOf(web.requests[1]), "/API/FirstLogin/Password/Set");
        const QJsonObject body = QJsonDocument::fromJson(bodyOf(web.requests[1])).object();
        EXPECT_EQ(body.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
        const QJsonObject sealed = body.value(QStringLiteral("data"))
                                       .toObject()
                                       .value(QStringLiteral("base_enc_password"))
                                       .toObject();
        EXPECT_EQ(sealed.value(QStringLiteral("seq")).toInt(), 7);
        EXPECT_EQ(sealed.value(QStringLiteral("peer_key")).toString().size(), 45);
        EXPECT_TRUE(sealed.value(QStringLiteral("cipher")).toString().startsWith(QLatin1Char('0')));
        EXPECT_FALSE(bodyOf(web.requests[1]).contains(password.toLatin1())) << "sealed, not in clear";
        if (web.requests.size() > 2) {
            EXPECT_EQ(pathOf(web.requests[2]), "/API/AccountRules/Get");
        }
    }
}

TEST_F(LoginPageTest, ASecondAnswerWhileTheDialogIsOpenAsksNoSecondTime)
{
    ShellTestEnv env(edition(0, 1));
    LoginFrame page;
    DialogAnswers answers;
    answers.onDialog = [&](BaseDialog&) {
        // Login pressed again meanwhile: its answer comes in the dialog's loop.
        page.reply_cgi("FirstLoginFlag=1");
        return ResultCancel;
    };
    page.reply_cgi("FirstLoginFlag=1");
    EXPECT_EQ(answers.dialogTitles.size(), 1);
    EXPECT_TRUE(LoginFrame::firstLoginPending());
    page.reply_cgi("FirstLoginFlag=1");
    EXPECT_EQ(answers.dialogTitles.size(), 2) << "closed: the next answer asks again";
}

// The box takes only what reaches the device as typed over the transport
// it goes by: over VLNet 255 UTF-8 bytes, over the web 127 Latin-1
// characters and none Latin-1 lacks; a password over the limit is refused
// with the limit in bytes.
TEST_F(LoginPageTest, TheFirstPasswordDialogClosesOnlyWithAPasswordThatFits)
{
    ShellTestEnv env(edition(0));
    using T = FirstPassword::Transport;
    const auto tooLong = [](int bytes) {
        return TextTable::text(252) + QLatin1Char('\n') + TextTable::text(346).arg(bytes);
    };
    struct Case {
        T transport;
        QString password;
        QString confirmation;
        QString refusal; // empty: accepted
    };
    const QString ok = QStringLiteral("Abc_1234");
    // Both transports carry the bytes every login sends (UTF-8), each to
    // its own limit; neither carries a zero or a lone surrogate.
    const QString vlnetFits = QString(127, QChar(0xe9)) + QStringLiteral("a"); // 255 bytes
    const QString vlnetOver = QString(128, QChar(0xe9)); // 256 bytes
    const QString webFits = QString(63, QChar(0xe9)) + QStringLiteral("a"); // 127 bytes
    const QString webOver = QString(64, QChar(0xe9)); // 128 bytes
    const QString chinese = QStringLiteral("Abc_1234\u5bc6");
    const QString zero = QStringLiteral("Abc_1234") + QChar(0);
    const QString lone = QStringLiteral("Abc_1234") + QChar(0xD800);
    for (const Case& c : {
             Case { T::VLNet, ok, QStringLiteral("Abc_1235"), TextTable::text(223) },
             Case { T::VLNet, QString(), QString(), TextTable::text(222) },
             Case { T::VLNet, QString(), QStringLiteral("x"), TextTable::text(222) },
             Case { T::VLNet, vlnetOver, vlnetOver, tooLong(255) },
             Case { T::VLNet, vlnetFits, vlnetFits, QString() },
             Case { T::VLNet, chinese, chinese, QString() },
             Case { T::VLNet, zero, zero, TextTable::text(257) },
             Case { T::VLNet, ok, ok, QString() },
             Case { T::Web, webOver, webOver, tooLong(127) },
             Case { T::Web, QString(128, QLatin1Char('a')), QString(128, QLatin1Char('a')), tooLong(127) },
             Case { T::Web, webFits, webFits, QString() },
             Case { T::Web, chinese, chinese, QString() },
             Case { T::Web, lone, lone, TextTable::text(257) },
             Case { T::Web, ok, ok, QString() },
         }) {
        SCOPED_TRACE(c.password.toUtf8().size());
        SCOPED_TRACE(c.transport == T::Web ? "web" : "VLNet");
        DialogAnswers answers;
        InitPwdBox box(c.transport, nullptr);
        std::vector<int> done;
        QObject::connect(
            &box, &BaseDialogFrame::doneRequest, [&](ResultType r, QObject*) { done.push_back(r); });
        EXPECT_EQ(box.form().m_pEdtUser->text(), QLatin1String(GKAppSetting::kDefaultUser));
        EXPECT_EQ(box.form().m_pBtnOk->text(), TextTable::text(4));
        EXPECT_EQ(box.form().m_pEdtPwd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(box.form().m_pEdtConfirm->echoMode(), QLineEdit::Password);
        box.form().m_pEdtPwd->setText(c.password);
        box.form().m_pEdtConfirm->setText(c.confirmation);
        box.form().m_pBtnOk->click();
        if (!c.refusal.isEmpty()) {
            ASSERT_EQ(answers.messages.size(), 1u);
            EXPECT_EQ(answers.messages[0].text, c.refusal);
            EXPECT_TRUE(done.empty()) << "stays open";
            EXPECT_TRUE(box.password().isEmpty());
        } else {
            EXPECT_TRUE(answers.messages.empty());
            EXPECT_EQ(done, std::vector<int> { ResultOk });
            EXPECT_EQ(box.password(), c.password);
        }
    }
    // Without a transport given, the protocol setting's (here the web's,
    // whose limit VLNet's would pass).
    DialogAnswers answers;
    InitPwdBox box;
    box.form().m_pEdtPwd->setText(webOver);
    box.form().m_pEdtConfirm->setText(webOver);
    box.form().m_pBtnOk->click();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, tooLong(127));
    EXPECT_GE(box.minimumWidth(), 280);
    EXPECT_GE(box.minimumHeight(), 180);
}

TEST_F(LoginPageTest, TheDeviceFromTheSearchPage)
{
    struct Case {
        int edition;
        int protocol;
        const char* port;
    };
    for (const Case& c : { Case { 0, 1, "9000" }, Case { 0, 0, "80" }, Case { 43, 1, "80" } }) {
        SCOPED_TRACE(c.edition * 10 + c.protocol);
        ShellTestEnv env(edition(c.edition, c.protocol));
        TableDevices set;
        LoginFrame page;
        page.setDevice(set.add({ QStringLiteral("192.168.1.10") }));
        EXPECT_EQ(page.form().m_pEdtIP->text(), QStringLiteral("192.168.1.10"));
        EXPECT_EQ(page.form().m_pEdtPort->text(), QLatin1String(c.port));
    }

    // The same address keeps the session; another logs it out and disables
    // the dialog.
    ShellTestEnv env(edition(0));
    LoopbackWeb web({});
    TableDevices set;
    DeviceInfo* first = set.add({ QStringLiteral("127.0.0.1") });
    DeviceInfo* again = set.add({ QStringLiteral("127.0.0.1") });
    DeviceInfo* other = set.add({ QStringLiteral("127.0.0.2") });
    LoginFrame page;
    page.setDevice(first);
    webSession(page.session(), silent, web.port());
    page.dialog()->setPagesEnabled(true);
    page.setDevice(again);
    EXPECT_EQ(page.session().state(), 101);
    EXPECT_TRUE(page.dialog()->pagesEnabled());
    page.setDevice(other);
    EXPECT_EQ(page.session().state(), 3);
    EXPECT_FALSE(page.dialog()->pagesEnabled());
    EXPECT_EQ(page.form().m_pEdtIP->text(), QStringLiteral("127.0.0.2"));
}

TEST_F(LoginPageTest, APasswordChangeLogsInAgainFiveSecondsAfterTheLastOne)
{
    ShellTestEnv env(edition(0, 0));
    MockClock clock(MockClock::Manual);
    LoginFrame page;
    fillSilent(page);
    // A change the device took, on the session of the line's device.
    LoopbackWeb web(changeReplies(R"({"result":"success","data":{"system":{"type":"boolean"}}})", "admin"));
    DialogAnswers answers;
    changeOnPage(page, web, QStringLiteral("New_pw1"));
    EXPECT_EQ(answers.messageTextIds(), QList<int>({ 156 }));
    EXPECT_FALSE(loginEnabled(page));
    EXPECT_FALSE(page.dialog()->pagesEnabled());
    EXPECT_EQ(page.form().m_pEdtPwd->text(), QStringLiteral("New_pw1"));
    clock.advance(3000);
    emit page.dialog()->SendNewPwd(QStringLiteral("New_pw2"));
    clock.advance(4999);
    EXPECT_TRUE(page.session().ip().isEmpty()) << "not yet";
    EXPECT_TRUE(page.reloginPending());
    clock.advance(1);
    EXPECT_FALSE(page.reloginPending());
    EXPECT_TRUE(loginEnabled(page));
    EXPECT_TRUE(page.dialog()->pagesEnabled());
    EXPECT_EQ(page.session().password(), QStringLiteral("New_pw2"));
    EXPECT_EQ(clock.pendingTimers(), 0) << "one relogin";
    page.session().logout();

    // A language change in the wait: no relogin, Login usable again.
    emit page.dialog()->SendNewPwd(QStringLiteral("New_pw3"));
    QEvent languageChanged(LanguageChangedEvent);
    QCoreApplication::sendEvent(&page, &languageChanged);
    EXPECT_TRUE(loginEnabled(page));
    clock.advance(10000);
    EXPECT_TRUE(page.session().ip().isEmpty());

    // Another address on the line by then: the changed password goes to no
    // login there.
    emit page.dialog()->SendNewPwd(QStringLiteral("New_pw4"));
    page.form().m_pEdtIP->setText(QStringLiteral("127.0.0.2"));
    clock.advance(LoginFrame::kReloginMs);
    EXPECT_FALSE(page.reloginPending());
    EXPECT_TRUE(page.session().ip().isEmpty()) << "no login";
    EXPECT_TRUE(loginEnabled(page));
}

TEST_F(LoginPageTest, TooManyAttemptsBlockLoginForThirtySeconds)
{
    ShellTestEnv env(edition(0, 1));
    MockClock clock(MockClock::Manual);
    LoginFrame page;
    fillSilent(page);
    page.form().m_pBtnLogin->click();
    ASSERT_NE(page.session().connectionHandle(), 0);
    vltest::offGuiThread([&] { GKDevice::connectionCallback(112, &page.session()); });
    clock.advance(0);
    EXPECT_EQ(info(page), TextTable::text(189));
    EXPECT_FALSE(loginEnabled(page));
    EXPECT_TRUE(page.loginBlocked());
    clock.advance(29999);
    EXPECT_FALSE(loginEnabled(page));
    clock.advance(1);
    EXPECT_TRUE(loginEnabled(page));
    EXPECT_TRUE(info(page).isEmpty());
    page.session().logout();
}

// The protocol menu logs the session out and, as choosing the device does,
// puts the port the new protocol reaches the device on the line at (its
// media port over VLNet, its web port over the web), the port label too;
// for an address typed since, the port of the device found there, else
// none.
TEST_F(LoginPageTest, AProtocolChangeLogsOutAndShowsTheDevicesPortForTheNewProtocol)
{
    ShellTestEnv env(edition(0));
    LoopbackWeb web({});
    TableDevices set;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("127.0.0.1");
    spec.mediaPort = 9123;
    spec.webPort = 8081;
    LoginFrame page;
    page.setDevice(set.add(spec));
    EXPECT_EQ(page.form().m_pEdtPort->text(), QStringLiteral("8081"));
    webSession(page.session(), silent, web.port());
    const auto switchTo = [&](int protocol) {
        env.settings()->setProtocol(env.settings()->protocols().indexOf(protocol));
        QCoreApplication::sendPostedEvents();
    };
    const struct {
        int protocol;
        const char* port;
        int label;
    } steps[] = { { 1, "9123", 33 }, { 0, "8081", 42 }, { 1, "9123", 33 } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.protocol);
        page.form().m_pEdtPort->setText(QStringLiteral("80")); // typed over
        switchTo(step.protocol);
        EXPECT_EQ(page.session().state(), 3);
        EXPECT_EQ(page.form().m_pEdtPort->text(), QLatin1String(step.port));
        EXPECT_EQ(page.form().m_pLabPort->text(), TextTable::text(step.label));
    }
    // An address typed since: the port of the device the search found
    // there, else none (the last device's would reach nothing).
    TableDeviceSpec found;
    found.ip = QStringLiteral("127.0.0.3");
    found.mediaPort = 9456;
    found.webPort = 8456;
    DeviceInfoMng::instance()->appendDevices({ set.add(found) });
    const struct {
        const char* ip;
        int protocol;
        const char* port;
    } typed[] = { { "127.0.0.2", 0, "" }, { "127.0.0.3", 1, "9456" }, { "127.0.0.3", 0, "8456" },
        { "127.0.0.2", 1, "" } };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.ip);
        SCOPED_TRACE(t.protocol);
        page.form().m_pEdtIP->setText(QLatin1String(t.ip));
        switchTo(t.protocol);
        EXPECT_EQ(page.form().m_pEdtPort->text(), QLatin1String(t.port));
    }
    // The device the search page gave, typed again: its port again.
    page.form().m_pEdtIP->setText(QStringLiteral("127.0.0.1"));
    switchTo(0);
    EXPECT_EQ(page.form().m_pEdtPort->text(), QStringLiteral("8081"));
    DeviceInfoMng::instance()->appendDevices({});
}

TEST_F(LoginPageTest, AFailedLoginSaysSoWithItsReasonAndLoginClearsAnEarlierOutcome)
{
    ShellTestEnv env(edition(0, 0));
    struct Case {
        const char* status;
        QString info;
    };
    const Case cases[] = {
        { "user or password error", TextTable::text(18) },
        { "user disabled", TextTable::text(16) + QStringLiteral("\nuser disabled") },
        { "close", TextTable::text(16) + QLatin1Char('\n') + TextTable::text(271) },
        // An HTTP server on that port, but no device's web login.
        { "http login 404", TextTable::text(16) + QStringLiteral("\nhttp login 404") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LoginPageTest::SetUp();
        LoginFrame page;
        fillSilent(page);
        // What a batch or an earlier action left in the line.
        page.dialog()->form().m_pLabInfo->setText(TextTable::text(77));
        page.form().m_pBtnLogin->click();
        EXPECT_EQ(info(page), TextTable::text(19)) << "the earlier outcome is gone";
        ASSERT_EQ(page.session().state(), GKDevice::kWebLoggingIn);
        // The wrapper's status of the web login, as its callback brings it.
        const std::string reply = std::string(R"({"status":")") + c.status + "\"}";
        GKDevice::loginStatusCallback(reply.c_str(), &page.session());
        ASSERT_TRUE(vltest::pumpUntil([&] { return info(page) != TextTable::text(19); }));
        EXPECT_EQ(info(page), c.info);
        EXPECT_FALSE(page.dialog()->pagesEnabled());
        EXPECT_TRUE(loginEnabled(page)) << "the user may try again";
        page.session().logout();
    }
}

TEST_F(LoginPageTest, AfterAChangeOfAnotherAccountTheLoginGoesAsThatAccount)
{
    ShellTestEnv env(edition(0, 0));
    MockClock clock(MockClock::Manual);
    LoginFrame page;
    fill(page, QStringLiteral("127.0.0.1"), QString::number(silent.port()), QStringLiteral("tavik"));
    // What the dialog keeps of a change the device wrote for "owner".
    LoopbackWeb web(
        changeReplies(R"({"result":"success","data":{"channel":null,"factory_type":{"type":"string",)"
                      R"("items":["restore_factory_default"]}}})",
            "owner"));
    DialogAnswers answers;
    changeOnPage(page, web, QStringLiteral("Fresh_pass42"));
    EXPECT_EQ(info(page), TextTable::text(77));
    EXPECT_EQ(page.form().m_pEdtUsr->text(), QStringLiteral("owner"));
    EXPECT_EQ(page.form().m_pEdtPwd->text(), QStringLiteral("Fresh_pass42"));
    EXPECT_TRUE(page.reloginPending());
    clock.advance(LoginFrame::kReloginMs);
    EXPECT_EQ(page.session().user(), QStringLiteral("owner"));
    page.session().logout();
}
