// The dialog's password page without devices: its form and input check,
// which editions ask the device for its rules, and the web change against a
// loopback web interface (the session's cookie, token and port come from a
// web login reply fed to the session): the exact User/Set body, and the key
// replies and passwords that must send no User/Set at all.
#include "SessionFixture.h"
#include "devices/WebSecrets.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/JobHandBack.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pages_test;

namespace
{

const QString kFresh = QStringLiteral("Fresh_pass42");

// Builds a device public key as text: 32 bytes of distinct values, base64-encoded to 44 characters
// behind a leading "0". The User/Set body's cipher and peer_key carry the same prefix. The short
// and long keys of the no-keys test differ from it only in their length of 31 and 33 bytes.
QByteArray deviceKeyText()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(9 + i);
    return "0" + key.toBase64();
}

// Wraps a key text as the base_x_public entry of a TransKey reply with seq 4. The sealed
// password's entry in the User/Set body echoes that seq.
QByteArray publicEntry(const QByteArray& key)
{
    return R"({"type":"base_x_public","key":")" + key + R"(","seq":4})";
}

class UserPageTest : public PageTest
{
protected:
    // Fills both edits with setText rather than key by key, so the cases reach checkInput and the
    // change directly.
    static void type(User& page, const QString& first, const QString& second)
    {
        page.form().m_pEdtNewPwd->setText(first);
        page.form().m_pEdtConfirmPwd->setText(second);
    }
    // The rules check and the change as the dialog runs them, the outcome
    // taken by the page: true where the device took the new password.
    static bool change(User& page)
    {
        // An empty outcome counts as no change, so takeChange is called only when the job handed
        // something back.
        const std::optional<User::ChangeOutcome> outcome = handedBack(page.changeJob());
        return outcome && page.takeChange(*outcome);
    }
};

} // namespace

TEST_F(UserPageTest, TheFormChecksItsTwoEdits)
{
    ShellTestEnv env;
    User page;
    const User::Form& f = page.form();
    for (PasswordEdit* e : { f.m_pEdtNewPwd, f.m_pEdtConfirmPwd }) {
        ASSERT_NE(e->limit(), nullptr);
        EXPECT_EQ(e->limit()->bytes, 127) << "the most any device keeps";
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        EXPECT_EQ(e->size(), QSize(100, 25));
    }
    EXPECT_EQ(f.m_pLabNewPwd->text(), TextTable::text(73));
    EXPECT_EQ(f.m_pLabConfirmPwd->text(), TextTable::text(74));
    EXPECT_EQ(f.m_pEdtNewPwd->objectName(), QStringLiteral("m_pEdtNewPwd"));

    // The expected codes trace checkInput: 80 when either edit is empty, 81 when the two differ
    // even only in case, and 79 when both match.
    const struct {
        const char* first;
        const char* second;
        int code;
    } cases[] = {
        { "", "", 80 },
        { "Abc_1234", "", 80 },
        { "", "Abc_1234", 80 },
        { "Abc_1234", "Abc_1235", 81 },
        { "Abc_1234", "abc_1234", 81 },
        { "Abc_1234", "Abc_1234", 79 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        type(page, QLatin1String(c.first), QLatin1String(c.second));
        EXPECT_EQ(page.checkInput(), c.code);
    }
    // Clearing both edits brings the check back to 80. Without setSession there is no session, so
    // changeJob yields nothing.
    page.clearPasswords();
    EXPECT_TRUE(f.m_pEdtNewPwd->text().isEmpty());
    EXPECT_TRUE(f.m_pEdtConfirmPwd->text().isEmpty());
    EXPECT_EQ(page.checkInput(), 80);
    EXPECT_FALSE(page.changeJob()) << "no session: nothing to send";
}

TEST_F(UserPageTest, AStyledEditionNamesTheEdits)
{
    // Under edition 54 both edits are named FilterEdit, so a findChild by their m_pEdt names would
    // miss them there.
    ShellTestEnv env(edition(54));
    User page;
    EXPECT_EQ(page.form().m_pEdtNewPwd->objectName(), QStringLiteral("FilterEdit"));
    EXPECT_EQ(page.form().m_pEdtConfirmPwd->objectName(), QStringLiteral("FilterEdit"));
}

TEST_F(UserPageTest, OnlyTheEditionsThatCheckRulesAskTheDevice)
{
    // A rules reply asking for 6 to 12 characters with two combinations, alpha and digit.
    const QByteArray rules
        = R"({"result":"success","data":{"password":{"min_length":6,"max_length":12,)"
          R"("character_combinations":["alpha","digit"],"character_combinations_num":2}}})";
    // Editions 0 and 12 send no request and go on with 79. Editions 43 and 44 ask
    // AccountRules/Get. Under 43 "abcdef" gives 258 and "Abc123" gives 254, while 44 takes
    // "abc123". A reply that is HTML or empty gives 202.
    const struct {
        int edition;
        QByteArray reply;
        const char* password;
        int code;
        int requests;
    } cases[] = {
        { 0, rules, "abcdef", 79, 0 },
        { 12, rules, "abcdef", 79, 0 },
        { 43, rules, "abcdef", 258, 1 },
        { 44, rules, "abc123", 79, 1 },
        { 43, rules, "Abc123", 254, 1 },
        { 43, "<html>not the rules</html>", "abc123", 202, 1 },
        { 44, "", "abc123", 202, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        SCOPED_TRACE(c.password);
        ShellTestEnv env(edition(c.edition));
        // Rules met, the change goes on: its account read, answered with no
        // JSON here, ends it.
        LoopbackWeb web(
            c.requests ? QList<QByteArray> { c.reply, "<html>" } : QList<QByteArray> { "<html>" });
        GKDevice session;
        webSession(session, silent, web.port());
        User page;
        page.setSession(&session);
        type(page, QLatin1String(c.password), QLatin1String(c.password));
        const std::optional<User::ChangeOutcome> outcome = handedBack(page.changeJob());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->rule, c.code);
        const bool wentOn = c.code == 79;
        // One request for the rules where they are asked, plus the User/Get only when the check
        // passed. For example, edition 44 with "abc123" makes 1 + 1 = 2, and edition 43 with
        // "abcdef" makes 1.
        ASSERT_EQ(web.requests.size(), c.requests + (wentOn ? 1 : 0));
        if (c.requests) {
            EXPECT_EQ(pathOf(web.requests[0]), "/API/AccountRules/Get");
            EXPECT_TRUE(web.requests[0].contains("X-csrftoken: t1")) << web.requests[0].constData();
        }
        if (wentOn) {
            EXPECT_EQ(pathOf(web.requests.back()), "/API/SystemConfig/User/Get");
        }
        EXPECT_FALSE(page.takeChange(*outcome));
        // Whatever the outcome, takeChange reports no change, and the session keeps the state 101
        // that webSession left it in.
        EXPECT_EQ(session.state(), 101) << "a rules check changes nothing";
    }
}

TEST_F(UserPageTest, AWebChangeSendsTheAccountBackWithTheSealedPasswordAndLogsOut)
{
    const struct {
        const char* what;
        QByteArray get;
        QByteArray admin; // the members of "ADMIN" beside "base_enc_password"
    } cases[] = {
        { "merged", R"({"result":"success","data":{"user_info":{"ADMIN":{"username":"admin","level":7}}}})",
            R"(,"level":7,"username":"admin")" },
        { "alone: another result", R"({"result":"fail","data":{"user_info":{"ADMIN":{"username":"admin"}}}})",
            "" },
        { "alone: no ADMIN", R"({"result":"success","data":{"user_info":{}}})", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(edition(0));
        // Replies in request order: the User/Get, the TransKey/Get with the salt and public key
        // entries, then a successful User/Set.
        LoopbackWeb web(
            { c.get, keyReply(saltEntry() + "," + publicEntry(deviceKeyText())), R"({"result":"success"})" });
        GKDevice session;
        webSession(session, silent, web.port());
        User page;
        page.setSession(&session);
        type(page, kFresh, kFresh);
        ASSERT_TRUE(change(page));
        EXPECT_EQ(page.newPassword(), kFresh);
        // After a taken change the session moves from 101 to 3 and forgets its password, so the
        // old login is not reused.
        EXPECT_EQ(session.state(), 3) << "logged out";
        EXPECT_TRUE(session.password().isEmpty());

        ASSERT_EQ(web.requests.size(), 3);
        EXPECT_EQ(pathOf(web.requests[0]), "/API/SystemConfig/User/Get");
        EXPECT_EQ(pathOf(web.requests[1]), "/API/Maintenance/TransKey/Get");
        EXPECT_EQ(bodyOf(web.requests[1]), R"({"data":{"type":["base_salt","base_x_public"]}})");
        EXPECT_EQ(pathOf(web.requests[2]), "/API/SystemConfig/User/Set");

        // The body exactly: sorted members, compact, no line feed; only the
        // sealed texts are fresh each time.
        const QByteArray body = bodyOf(web.requests[2]);
        // Captures the cipher and peer_key texts after their "0" prefix. Only these two change
        // from run to run, so the rest of the body can be compared literally.
        const QRegularExpression sealed(QStringLiteral(R"x("cipher":"0([^"]+)","peer_key":"0([^"]+)")x"));
        const auto m = sealed.match(QString::fromLatin1(body));
        ASSERT_TRUE(m.hasMatch()) << body.constData();
        // 44 base64 characters are exactly 32 bytes, the length of the device key the reply sent.
        EXPECT_EQ(m.captured(2).size(), 44);
        // The secondary authentication is recomputed from the fixture's password, salt and 1000
        // iterations. Being the same on every run, it is written into the expected body as is.
        const QString secondary
            = *WebSecrets::secondaryAuthCipher(kPassword, QString::fromLatin1(kSalt), 1000);
        // Members appear in sorted order. In the merged case, User/Get's other ADMIN members
        // follow base_enc_password; otherwise c.admin adds nothing.
        const QByteArray expected = R"({"data":{"base_secondary_authentication":{"cipher":")"
            + secondary.toLatin1() + R"(","seq":3},"type":"SavePassword","user_info":{"ADMIN":{)"
            + R"("base_enc_password":{"cipher":"0)" + m.captured(1).toLatin1() + R"(","peer_key":"0)"
            + m.captured(2).toLatin1() + R"(","seq":4})" + c.admin + R"(}}},"version":"1.0"})";
        EXPECT_EQ(body, expected);
    }
}

// On a web session the edits take the 127 characters the device reads a
// sealed password through, and say so when they refuse more (a longer
// password that reaches a change anyway fails before anything is sent:
// PasswordChangeTest.OverTheWebAPasswordPastTheDevicesBufferSendsNothing).
TEST_F(UserPageTest, TheEditsTakeWhatTheSessionsDeviceKeeps)
{
    ShellTestEnv env(edition(0));
    LoopbackWeb web({});
    GKDevice session;
    User page;
    // The row depends on the session: none before setSession, and the 127-byte web row after it.
    EXPECT_EQ(page.passwordRow(), nullptr) << "no session";
    webSession(session, silent, web.port());
    page.setSession(&session);
    ASSERT_NE(page.passwordRow(), nullptr);
    EXPECT_EQ(page.passwordRow()->bytes, 127);
    page.show();
    // The tooltip line is text 348 filled with the new-password label (text 73) and the 127 limit,
    // the same line for both edits.
    const QString line = TextTable::text(348).arg(TextTable::text(73)).arg(127);
    for (PasswordEdit* e : { page.form().m_pEdtNewPwd, page.form().m_pEdtConfirmPwd }) {
        EXPECT_EQ(e->toolTip(), line);
        e->setFocus();
        QSignalSpy rejected(e, &QLineEdit::inputRejected);
        // Of 128 key clicks, only the last is refused, leaving 127 characters and one
        // inputRejected.
        QTest::keyClicks(e, QString(128, QLatin1Char('a')));
        EXPECT_EQ(e->text(), QString(127, QLatin1Char('a')));
        EXPECT_EQ(rejected.count(), 1);
        // A paste past the slot is refused whole, not cut to it.
        e->clear();
        QApplication::clipboard()->setText(QString(128, QLatin1Char('b')));
        e->paste();
        EXPECT_EQ(e->text(), QString());
        EXPECT_EQ(rejected.count(), 2);
    }
    // The limits act in the edits alone: no request reaches the loopback server.
    EXPECT_TRUE(web.requests.isEmpty());
}

TEST_F(UserPageTest, AWebChangeWithoutUsableKeysSendsNoUserSet)
{
    // 31 and 33 bytes, one either side of the 32 that deviceKeyText gives, so only the length
    // makes them unusable.
    const QByteArray shortKey = "0" + QByteArray(31, '\x07').toBase64();
    const QByteArray longKey = "0" + QByteArray(33, '\x07').toBase64();
    // Two requests mean the change stopped after TransKey/Get. One means it stopped at a User/Get
    // that is not JSON. Three, in the "Success" case, mean User/Set went out but its capitalised
    // result was not taken as success.
    const struct {
        const char* what;
        QString password;
        QList<QByteArray> replies;
        int requests;
    } cases[] = {
        { "one entry", kFresh, { "{}", keyReply(saltEntry()) }, 2 },
        { "empty device key", kFresh, { "{}", keyReply(saltEntry() + "," + publicEntry("")) }, 2 },
        { "short device key", kFresh, { "{}", keyReply(saltEntry() + "," + publicEntry(shortKey)) }, 2 },
        { "long device key", kFresh, { "{}", keyReply(saltEntry() + "," + publicEntry(longKey)) }, 2 },
        { "entries swapped", kFresh, { "{}", keyReply(publicEntry(deviceKeyText()) + "," + saltEntry()) },
            2 },
        { "salt too long", kFresh,
            { "{}",
                keyReply(R"({"type":"base_salt","key":")" + QByteArray(65, 'x').toBase64()
                    + R"(","iter":1000,"seq":3},)" + publicEntry(deviceKeyText())) },
            2 },
        { "no iterations", kFresh,
            { "{}",
                keyReply(R"({"type":"base_salt","key":")" + kSalt + R"(","iter":0,"seq":3},)"
                    + publicEntry(deviceKeyText())) },
            2 },
        { "key reply not JSON", kFresh, { "{}", "<html>" }, 2 },
        { "User/Get not JSON", kFresh, { "<html>" }, 1 },
        { "Success", kFresh,
            { "{}", keyReply(saltEntry() + "," + publicEntry(deviceKeyText())), R"({"result":"Success"})" },
            3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(edition(0));
        LoopbackWeb web(c.replies);
        GKDevice session;
        webSession(session, silent, web.port());
        User page;
        page.setSession(&session);
        type(page, c.password, c.password);
        EXPECT_FALSE(change(page));
        EXPECT_EQ(web.requests.size(), c.requests);
        // Only where the change stopped before its third request is User/Set checked to be absent
        // from what was sent.
        if (c.requests < 3) {
            for (const QByteArray& r : web.requests)
                EXPECT_NE(pathOf(r), "/API/SystemConfig/User/Set");
        }
        // In every failing case the session keeps state 101 and the page records no new password.
        EXPECT_EQ(session.state(), 101) << "the session stays";
        EXPECT_TRUE(page.newPassword().isEmpty());
    }
}
