// The password change: where the new password goes in a VLNet user record
// of either layout, which records go back, how the account rules end a
// run, and the web requests against scripted answers.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/params/TextLimits.h"
#include "operations/transfer/PasswordChange.h"
#include "shell/TextTable.h"

#include <QJsonDocument>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace test_password_change
{

using namespace PasswordChange;
using WorkerFrame::readReply;
using WorkerFrame::Reply;

namespace
{

QByteArray bothKeysReply()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(9 + i);
    return R"({"data":{"Key_lists":[{"type":"base_salt","key":"AAECAwQFBgcICQoLDA0ODw==","iter":1000,"seq":3},)"
           R"({"type":"base_x_public","key":"0)"
        + key.toBase64() + R"(","seq":4}]}})";
}

struct ScriptedWeb {
    QList<Reply> replies;
    QList<QPair<QByteArray, QByteArray>> sent;
    Post post()
    {
        return [this](const QByteArray& path, const QByteArray& body) {
            sent.append({ path, body });
            return replies.isEmpty() ? Reply {} : replies.takeFirst();
        };
    }
};

// A device block as VLNetGetDevInfo fills it: a camera's type word, and the
// 32-byte password layout or the 8-byte one.
void readBlock(VLNET_DEVICE_INFO& info, bool c32)
{
    info.high_type = std::uint32_t(VLNET_DEVICE_TYPE_IPC) << 8;
    info.flags228 = c32 ? VLNET_F228_C32_PASSWORD : 0;
}

SdkUserRecord patterned(unsigned char fill)
{
    SdkUserRecord r;
    std::memset(&r, fill, sizeof r);
    return r;
}

QByteArray bytesOf(const SdkUserRecord& r, int from, int to)
{
    return QByteArray(reinterpret_cast<const char*>(&r) + from, to - from + 1);
}

class PasswordChangeTest : public ::testing::Test
{
protected:
    ShellTestEnv env;
    Account account { QStringLiteral("admin"), QStringLiteral("Admin_123"), QStringLiteral("Newpass_1234"),
        QStringLiteral("Newpass_1234") };
    UserList list;
};

} // namespace

TEST(PasswordChangeRecord, TheNewPasswordTakesTheSlotsOfTheDevicesLayout)
{
    const QString twelve = QStringLiteral("Newpass_1234");
    SdkUserRecord eight = patterned(0xAB);
    applyNewPassword(eight, false, QStringLiteral("admin"), twelve, QStringLiteral("Conf_12"));
    EXPECT_EQ(bytesOf(eight, 8, 15), QByteArray("Newpass_")) << "cut to 8 bytes, no terminator";
    EXPECT_EQ(bytesOf(eight, 16, 23), QByteArray("Conf_12\0", 8)) << "the confirmation, zero-filled";
    EXPECT_EQ(eight.have_switch, 1);
    EXPECT_EQ(bytesOf(eight, 24, 33), QByteArray(10, char(0xAB))) << "the name is not written";
    EXPECT_EQ(bytesOf(eight, 80, 143), QByteArray(64, char(0xAB))) << "the 32-byte slots stay";

    SdkUserRecord wide = patterned(0xAB);
    applyNewPassword(wide, true, QStringLiteral("admin"), twelve, QStringLiteral("ignored"));
    EXPECT_EQ(bytesOf(wide, 80, 111), twelve.toLatin1() + QByteArray(20, '\0')) << "whole";
    EXPECT_EQ(bytesOf(wide, 112, 143), QByteArray("admin") + QByteArray(27, '\0'));
    EXPECT_EQ(bytesOf(wide, 8, 23), QByteArray(16, char(0xAB)));
    EXPECT_EQ(bytesOf(wide, 144, 271), QByteArray(128, char(0xAB)));
    EXPECT_EQ(wide.size, int32_t(0xABABABAB)) << "bytes not named keep the device's value";

    // A password goes as the bytes every login sends.
    const QString accented = QStringLiteral("Kelp74Rx\u00e9\u20ac");
    applyNewPassword(wide, true, QStringLiteral("admin"), accented, accented);
    EXPECT_EQ(bytesOf(wide, 80, 111), QByteArray("Kelp74Rx\xc3\xa9\xe2\x82\xac") + QByteArray(19, '\0'));
    applyNewPassword(
        eight, false, QStringLiteral("admin"), QStringLiteral("Kelp7\u00e9"), QStringLiteral("Kelp\u00e9"));
    EXPECT_EQ(bytesOf(eight, 8, 15), QByteArray("Kelp7\xc3\xa9\0", 8));
    EXPECT_EQ(bytesOf(eight, 16, 23), QByteArray("Kelp\xc3\xa9\0\0", 8));
    // So does the user name.
    applyNewPassword(wide, true, QStringLiteral("J\u00f6rg\u7ba1"), twelve, twelve);
    EXPECT_EQ(bytesOf(wide, 112, 143), QByteArray("J\xc3\xb6rg\xe7\xae\xa1") + QByteArray(24, '\0'));
}

TEST(PasswordChangeRecord, RulesResultsBecomeStatuses)
{
    EXPECT_EQ(rulesStatus(79), 0);
    for (int code = 250; code <= 258; ++code)
        EXPECT_EQ(rulesStatus(code), code - 198);
    for (const int code : { 202, 0, 249, 259, -1 })
        EXPECT_EQ(rulesStatus(code), kRulesUnavailable) << code;
}

TEST_F(PasswordChangeTest, OverVlnetOnlyTheFirstRecordChangesAndTheWholeListGoesBack)
{
    for (const bool c32 : { true, false }) {
        SCOPED_TRACE(c32);
        std::vector<SdkUserRecord> delivered { patterned(1), patterned(2), patterned(3) };
        // The first record is the login's own account.
        std::memset(delivered[0].user_name2, 0, sizeof delivered[0].user_name2);
        std::strcpy(delivered[0].user_name2, "admin");
        std::vector<SdkUserRecord> sent;
        int32_t sentCount = 0;
        VlnetCalls calls;
        calls.query = [&](const VLNET_QUERY_PARAM& q) {
            EXPECT_EQ(q.command, 505);
            EXPECT_EQ(q.header_size, 48);
            EXPECT_EQ(q.record_size, 272);
            EXPECT_EQ(q.channels, nullptr);
            const char header[48] = "users";
            q.header_callback(header, q.user);
            for (const auto& r : delivered)
                q.record_callback(&r, q.user);
            return 1;
        };
        calls.deviceInfo = [c32](VLNET_DEVICE_INFO& info) { readBlock(info, c32); };
        // The 8-byte layout keeps eight characters: a password that fills them.
        if (!c32)
            account.newPassword = account.secondPassword = QStringLiteral("Newpass_");
        calls.set = [&](const VLNET_SET_PARAM& s) {
            EXPECT_EQ(s.command, 505);
            EXPECT_EQ(s.record, nullptr);
            sentCount = s.record_count;
            const auto* records = static_cast<const SdkUserRecord*>(s.records);
            sent.assign(records, records + s.record_count);
            return 1;
        };
        EXPECT_EQ(changeByVlnet(account, list, calls), kChanged);
        EXPECT_STREQ(list.header.text[0], "users");
        ASSERT_EQ(sentCount, 3);
        EXPECT_EQ(sent[0].have_switch, 1);
        EXPECT_EQ(bytesOf(sent[0], c32 ? 80 : 8, c32 ? 91 : 15),
            c32 ? QByteArray("Newpass_1234") : QByteArray("Newpass_"))
            << "whole";
        EXPECT_EQ(std::memcmp(&sent[1], &delivered[1], sizeof(SdkUserRecord)), 0);
        EXPECT_EQ(std::memcmp(&sent[2], &delivered[2], sizeof(SdkUserRecord)), 0);
    }
}

TEST_F(PasswordChangeTest, OverVlnetOnlyResultOneIsSuccess)
{
    const struct {
        const char* what;
        int query;
        int records;
        int set;
        int status;
        int sets;
        bool blockRead = true;
    } cases[] = {
        { "query failed", 0, 1, 1, kFailed, 0 },
        { "no record", 1, 0, 1, kFailed, 0 },
        { "set answers 2", 1, 1, 2, kFailed, 1 },
        { "set answers 0", 1, 1, 0, kFailed, 1 },
        { "set answers 1", 1, 1, 1, kChanged, 1 },
        // The slots the device reads are not known: a write into the others
        // would be answered as taken and change nothing.
        { "device block not read", 1, 1, 1, kFailed, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int sets = 0;
        VlnetCalls calls;
        calls.query = [&](const VLNET_QUERY_PARAM& q) {
            const SdkUserRecord r = patterned(0);
            for (int i = 0; i < c.records; ++i)
                q.record_callback(&r, q.user);
            return c.query;
        };
        calls.deviceInfo = [&c](VLNET_DEVICE_INFO& info) {
            if (c.blockRead)
                readBlock(info, true);
        };
        calls.set = [&](const VLNET_SET_PARAM&) {
            ++sets;
            return c.set;
        };
        EXPECT_EQ(changeByVlnet(account, list, calls), c.status);
        EXPECT_EQ(sets, c.sets);
    }
}

// A text past the slot of the device's layout would be kept cut: the change
// fails before the set, with the slot's limit in its detail and reason; a
// text that fills the slot goes.
TEST_F(PasswordChangeTest, OverVlnetATextPastItsSlotIsRefusedBeforeTheSet)
{
    const QString line8 = TextLimits::refusal(
        *TextLimits::row(TextLimits::Field::EightBytePassword, TextLimits::Transport::Vlnet));
    const QString line32
        = TextLimits::refusal(*TextLimits::row(TextLimits::Field::NewPassword, TextLimits::Transport::Vlnet));
    const QString userLine
        = TextLimits::refusal(*TextLimits::row(TextLimits::Field::AccountUser, TextLimits::Transport::Vlnet));
    const struct {
        const char* what;
        bool c32;
        QString user;
        QString password;
        QString limit; // empty: the set goes
    } cases[] = {
        { "8-byte layout, 8", false, "admin", QStringLiteral("Abcd_123"), QString() },
        { "8-byte layout, 9", false, "admin", QStringLiteral("Abcd_1234"), line8 },
        { "8-byte layout, a long user is not written", false, QString(40, QLatin1Char('u')),
            QStringLiteral("Abcd_123"), QString() },
        { "32-byte layout, 32", true, "admin", QString(32, QLatin1Char('p')), QString() },
        { "32-byte layout, 33", true, "admin", QString(33, QLatin1Char('p')), line32 },
        { "32-byte layout, user of 32", true, QString(32, QLatin1Char('u')), QStringLiteral("Abcd_1234"),
            QString() },
        { "32-byte layout, user of 33", true, QString(33, QLatin1Char('u')), QStringLiteral("Abcd_1234"),
            userLine },
        // The bytes every login sends count, not the characters.
        { "8-byte layout, 9 bytes in 8 characters", false, "admin", QStringLiteral("Abcd_12\u00e9"), line8 },
        { "32-byte layout, 32 bytes in 16 letters", true, "admin", QString(16, QChar(0xE9)), QString() },
        { "32-byte layout, 34 bytes in 17 letters", true, "admin", QString(17, QChar(0xE9)), line32 },
        { "outside Latin-1", true, "admin", QStringLiteral("Abcd_") + QChar(0x4e2d), QString() },
        { "a zero cannot go", true, "admin", QStringLiteral("Abcd_1") + QChar(0), TextTable::text(257) },
        { "32-byte layout, user of 30 bytes in 10 ideographs", true, QString(10, QChar(0x7ba1)),
            QStringLiteral("Abcd_1234"), QString() },
        { "32-byte layout, user of 33 bytes in 11 ideographs", true, QString(11, QChar(0x7ba1)),
            QStringLiteral("Abcd_1234"), userLine },
        { "32-byte layout, a user name that cannot go", true, QStringLiteral("ad") + QChar(0xD800),
            QStringLiteral("Abcd_1234"), TextTable::text(354) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int sets = 0;
        VlnetCalls calls;
        calls.query = [](const VLNET_QUERY_PARAM& q) {
            const SdkUserRecord r = patterned(0);
            q.record_callback(&r, q.user);
            return 1;
        };
        calls.deviceInfo = [&c](VLNET_DEVICE_INFO& info) { readBlock(info, c.c32); };
        calls.set = [&](const VLNET_SET_PARAM&) {
            ++sets;
            return 1;
        };
        const Account a { c.user, QStringLiteral("Admin_123"), c.password, c.password };
        Detail detail;
        const int status = changeByVlnet(a, list, calls, &detail);
        EXPECT_EQ(status, c.limit.isEmpty() ? kChanged : kFailed);
        EXPECT_EQ(sets, c.limit.isEmpty() ? 1 : 0);
        EXPECT_EQ(detail.limit, c.limit);
        if (!c.limit.isEmpty()) {
            EXPECT_EQ(reasonOf(status, detail), c.limit);
        }
    }
}

// The account a change writes is the device's first: in the 32-byte layout
// it takes the login's name beside the password, so a login that is not
// that account would rename it (to a name a second user has) and is
// refused before the set, the account named; where the record gives no
// name, the login's goes. The 8-byte layout writes no name: it changes the
// first account under any login. The names read as the bytes a login
// sends.
TEST_F(PasswordChangeTest, OverVlnetOnlyTheMainAccountsOwnLoginWritesItsName)
{
    const QString jorg = QStringLiteral("J\u00f6rg");
    const QString guan = QStringLiteral("\u7ba1\u7406\u5458");
    const struct {
        const char* what;
        bool c32;
        QString main; // the first record's name as the device gives it
        QString login;
        bool goes;
        QString account; // the account the row names
    } cases[] = {
        { "32-byte, the main account", true, "admin", "admin", true, "admin" },
        { "32-byte, another user", true, "admin", "operator7", false, "admin" },
        { "32-byte, another spelling", true, "admin", "Admin", false, "admin" },
        { "32-byte, a Latin-1 name", true, jorg, jorg, true, jorg },
        { "32-byte, a name outside Latin-1", true, guan, guan, true, guan },
        { "32-byte, a name outside Latin-1, another login", true, guan, jorg, false, guan },
        { "32-byte, no name given", true, "", "operator7", true, "operator7" },
        { "8-byte, another user", false, "root", "admin", true, "root" },
        { "8-byte, a Latin-1 name", false, jorg, "admin", true, jorg },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SdkUserRecord first = patterned(0);
        const QByteArray name = c.main.toUtf8();
        if (c.c32)
            std::memcpy(first.user_name2, name.constData(), std::size_t(name.size()));
        else
            std::memcpy(first.user_name, name.constData(), std::size_t(name.size()));
        QByteArray written;
        int sets = 0;
        VlnetCalls calls;
        calls.query = [&](const VLNET_QUERY_PARAM& q) {
            q.record_callback(&first, q.user);
            return 1;
        };
        calls.deviceInfo = [&c](VLNET_DEVICE_INFO& info) { readBlock(info, c.c32); };
        calls.set = [&](const VLNET_SET_PARAM& s) {
            ++sets;
            written = bytesOf(*static_cast<const SdkUserRecord*>(s.records), 112, 143);
            return 1;
        };
        const Account a { c.login, QStringLiteral("Admin_123"), QStringLiteral("Abcd_123"),
            QStringLiteral("Abcd_123") };
        Detail detail;
        const int status = changeByVlnet(a, list, calls, &detail);
        EXPECT_EQ(status, c.goes ? kChanged : kFailed);
        EXPECT_EQ(sets, c.goes ? 1 : 0);
        EXPECT_EQ(detail.account, c.account);
        if (!c.goes) {
            EXPECT_EQ(detail.limit, TextTable::text(353).arg(c.main));
            EXPECT_EQ(reasonOf(status, detail), detail.limit);
            continue;
        }
        EXPECT_EQ(reasonOf(status, detail), TextTable::text(12) + QStringLiteral(": ") + c.account);
        if (c.c32) {
            const QByteArray wire = c.login.toUtf8();
            EXPECT_EQ(written, wire + QByteArray(32 - wire.size(), '\0'));
        }
    }
}

// A set whose answer was lost is not sent again: the read-back logs in as
// the account written with the password as its slot keeps it, then, where
// the device refuses that, with the password the account had. The row says
// what the device holds; only where no login tells does it say that the
// device did not answer. A set that never went out logs nobody in.
TEST_F(PasswordChangeTest, OverVlnetALostAnswerIsReadBackByLoggingIn)
{
    using SettingReadBack::Login;
    struct Case {
        const char* what;
        bool c32;
        int lastError;
        Login withNew;
        Login withOld;
        int status;
        int logins;
    } cases[] = {
        { "the new password logs in", true, VLNET_ERROR_NO_ANSWER, Login::LoggedIn, Login::Failed, kChanged,
            1 },
        { "the old one still does", true, VLNET_ERROR_NO_ANSWER, Login::Refused, Login::LoggedIn, kFailed,
            2 },
        { "neither tells", true, VLNET_ERROR_NO_ANSWER, Login::Refused, Login::Failed,
            DeviceStatus::AnswerLost, 2 },
        { "no session at all", true, VLNET_ERROR_NO_ANSWER, Login::Failed, Login::LoggedIn,
            DeviceStatus::AnswerLost, 1 },
        { "8-byte slots: the new password", false, VLNET_ERROR_NO_ANSWER, Login::LoggedIn, Login::Failed,
            kChanged, 1 },
        { "8-byte slots: the old one", false, VLNET_ERROR_NO_ANSWER, Login::Refused, Login::LoggedIn, kFailed,
            2 },
        { "never sent", true, VLNET_ERROR_NOT_SENT, Login::LoggedIn, Login::LoggedIn, kFailed, 0 },
        { "refused", true, VLNET_ERROR_REFUSED, Login::LoggedIn, Login::LoggedIn, kFailed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device's first account with its own password, kept in the
        // slots of its layout: in the 32-byte one the login's ("admin"),
        // whose name the write keeps; in the 8-byte one "root", whose
        // password the write changes under any login.
        const QString main = c.c32 ? QStringLiteral("admin") : QStringLiteral("root");
        SdkUserRecord first = patterned(0);
        std::strcpy(c.c32 ? first.user_name2 : first.user_name, main.toUtf8().constData());
        std::strcpy(c.c32 ? first.c32_password : first.password, "Rootpw_1");
        int sets = 0;
        QList<QPair<QString, QString>> logins;
        VlnetCalls calls;
        calls.query = [&](const VLNET_QUERY_PARAM& q) {
            q.record_callback(&first, q.user);
            return 1;
        };
        calls.deviceInfo = [&c](VLNET_DEVICE_INFO& info) { readBlock(info, c.c32); };
        calls.set = [&](const VLNET_SET_PARAM&) {
            ++sets;
            return 0;
        };
        calls.lastError = [&c] { return c.lastError; };
        calls.login = [&](const QString& user, const QString& password) {
            logins.append({ user, password });
            return logins.size() == 1 ? c.withNew : c.withOld;
        };
        // The session that carried the set ends before the read-back looks.
        int ended = 0;
        calls.endSession = [&] {
            EXPECT_TRUE(logins.isEmpty());
            ++ended;
        };
        // The 8-byte layout takes a password of eight characters at most.
        Account a = account;
        if (!c.c32)
            a.newPassword = a.secondPassword = QStringLiteral("Newpass_");
        Detail detail;
        EXPECT_EQ(changeByVlnet(a, list, calls, &detail), c.status);
        EXPECT_EQ(sets, 1) << "never sent twice";
        EXPECT_EQ(ended, c.logins > 0 ? 1 : 0);
        ASSERT_EQ(logins.size(), c.logins);
        if (c.logins >= 1) {
            EXPECT_EQ(logins[0],
                qMakePair(main, c.c32 ? QStringLiteral("Newpass_1234") : QStringLiteral("Newpass_")));
        }
        if (c.logins >= 2) {
            EXPECT_EQ(logins[1], qMakePair(main, QStringLiteral("Rootpw_1")));
        }
    }

    // Without a way to log in, a lost answer stays a failure (the
    // single-device dialog's calls).
    VlnetCalls bare;
    bare.query = [](const VLNET_QUERY_PARAM& q) {
        const SdkUserRecord r = patterned(0);
        q.record_callback(&r, q.user);
        return 1;
    };
    bare.deviceInfo = [](VLNET_DEVICE_INFO& info) { readBlock(info, true); };
    bare.set = [](const VLNET_SET_PARAM&) { return 0; };
    bare.lastError = [] { return VLNET_ERROR_NO_ANSWER; };
    EXPECT_EQ(changeByVlnet(account, list, bare), kFailed);
}

// A device that gives no password out: the old login is the login's own
// where the account is the login's.
TEST_F(PasswordChangeTest, OverVlnetTheOldPasswordOfTheLoginsAccountIsTheLogins)
{
    SdkUserRecord first = patterned(0);
    std::strcpy(first.user_name2, "admin");
    QList<QPair<QString, QString>> logins;
    VlnetCalls calls;
    calls.query = [&](const VLNET_QUERY_PARAM& q) {
        q.record_callback(&first, q.user);
        return 1;
    };
    calls.deviceInfo = [](VLNET_DEVICE_INFO& info) { readBlock(info, true); };
    calls.set = [](const VLNET_SET_PARAM&) { return 0; };
    calls.lastError = [] { return VLNET_ERROR_NO_ANSWER; };
    calls.login = [&](const QString& user, const QString& password) {
        logins.append({ user, password });
        return logins.size() == 1 ? SettingReadBack::Login::Refused : SettingReadBack::Login::LoggedIn;
    };
    EXPECT_EQ(changeByVlnet(account, list, calls), kFailed);
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(logins[1], qMakePair(QStringLiteral("admin"), QStringLiteral("Admin_123")));
}

// A User/Set that went out and whose answer was not read whole (none, or
// one cut after its status line) is read back by logging in with the new
// password: changed where it logs in, failed where the device refuses it
// (the old password, which could not change that, is not tried), and where
// no login can tell, that the device may have taken it. A request that
// never went out, and a device that answered (a refusal, an error status),
// are not asked again.
TEST_F(PasswordChangeTest, OverTheWebASetWhoseAnswerIsLostIsReadBackByLoggingIn)
{
    using SettingReadBack::Login;
    Reply lost;
    lost.delivery = HttpClient::Delivery::AnswerLost;
    Reply cutAfterStatus = lost;
    cutAfterStatus.httpStatus = 200;
    Reply notSent;
    Reply errorPage = readReply(false, "<html>x</html>");
    errorPage.httpStatus = 500;
    const struct {
        const char* what;
        Reply set;
        Login withNew;
        int status;
        int logins;
    } cases[] = {
        { "lost, the new password logs in", lost, Login::LoggedIn, kChanged, 1 },
        { "cut after its status line, the new password logs in", cutAfterStatus, Login::LoggedIn, kChanged,
            1 },
        { "lost, the new password refused", lost, Login::Refused, kFailed, 1 },
        { "lost, no session", lost, Login::Failed, DeviceStatus::AnswerLost, 1 },
        { "never sent", notSent, Login::LoggedIn, kFailed, 0 },
        { "an error page", errorPage, Login::LoggedIn, kFailed, 0 },
        { "refused", readReply(true, R"({"result":"failed"})"), Login::LoggedIn, kFailed, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWeb first, second;
        first.replies = { readReply(
            true, R"({"result":"success","data":{"user_info":{"ADMIN":{"username":"root"}}}})") };
        second.replies = { readReply(true, bothKeysReply()), c.set };
        QList<QPair<QString, QString>> logins;
        const auto login = [&](const QString& user, const QString& password) {
            logins.append({ user, password });
            return c.withNew;
        };
        EXPECT_EQ(changeByWeb(
                      account, first.post(), second.post(), [] { return 79; }, nullptr, login),
            c.status);
        EXPECT_EQ(second.sent.size(), 2) << "User/Set is sent once";
        ASSERT_EQ(logins.size(), c.logins);
        if (c.logins >= 1) {
            EXPECT_EQ(logins[0], qMakePair(QStringLiteral("root"), QStringLiteral("Newpass_1234")));
        }
    }
}

TEST_F(PasswordChangeTest, OverTheWebTheAccountGoesBackWithTheSealedPassword)
{
    const struct {
        const char* what;
        QByteArray get;
        bool keepsAccount;
    } cases[] = {
        { "account", R"({"result":"success","data":{"user_info":{"ADMIN":{"username":"admin","level":7}}}})",
            true },
        { "no ADMIN", R"({"result":"success","data":{"user_info":{}}})", false },
        { "Success", R"({"result":"Success","data":{"user_info":{"ADMIN":{"username":"admin"}}}})", false },
        { "ADMIN a text", R"({"result":"success","data":{"user_info":{"ADMIN":"admin"}}})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWeb first, second;
        first.replies = { readReply(true, c.get) };
        second.replies = { readReply(true, bothKeysReply()), readReply(true, R"({"result":"success"})") };
        EXPECT_EQ(changeByWeb(account, first.post(), second.post(), [] { return 79; }), kChanged);
        ASSERT_EQ(first.sent.size(), 1);
        EXPECT_EQ(first.sent[0], qMakePair(QByteArray("/API/SystemConfig/User/Get"), QByteArray()));
        ASSERT_EQ(second.sent.size(), 2);
        EXPECT_EQ(second.sent[0].second, QByteArray(R"({"data":{"type":["base_salt","base_x_public"]}})"));
        EXPECT_EQ(second.sent[1].first, QByteArray("/API/SystemConfig/User/Set"));
        const QJsonObject body = QJsonDocument::fromJson(second.sent[1].second).object();
        EXPECT_EQ(body.value(QStringLiteral("version")), QStringLiteral("1.0"));
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("type")), QStringLiteral("SavePassword"));
        EXPECT_EQ(data.value(QStringLiteral("base_secondary_authentication"))
                      .toObject()
                      .value(QStringLiteral("seq")),
            3);
        const QJsonObject admin
            = data.value(QStringLiteral("user_info")).toObject().value(QStringLiteral("ADMIN")).toObject();
        const QJsonObject sealed = admin.value(QStringLiteral("base_enc_password")).toObject();
        EXPECT_EQ(sealed.value(QStringLiteral("seq")), 4);
        EXPECT_TRUE(sealed.value(QStringLiteral("cipher")).toString().startsWith(QLatin1Char('0')));
        EXPECT_TRUE(sealed.value(QStringLiteral("peer_key")).toString().startsWith(QLatin1Char('0')));
        if (c.keepsAccount) {
            EXPECT_EQ(admin.value(QStringLiteral("username")), QStringLiteral("admin"));
            EXPECT_EQ(admin.value(QStringLiteral("level")), 7);
        } else {
            EXPECT_EQ(admin.keys(), QStringList { QStringLiteral("base_enc_password") });
        }
    }
}

// The device reads a sealed password through 128 bytes with its end mark:
// 127 go, 128 fail before anything is sent, the limit in the detail; the
// bytes every login sends count. A password that cannot go sends nothing
// either, and says so.
TEST_F(PasswordChangeTest, OverTheWebAPasswordPastTheDevicesBufferSendsNothing)
{
    const QString line
        = TextLimits::refusal(*TextLimits::row(TextLimits::Field::NewPassword, TextLimits::Transport::Web));
    const struct {
        const char* what;
        QString password;
        QString refusal; // empty: it goes
    } cases[] = {
        { "127 bytes", QString(127, QLatin1Char('p')), QString() },
        { "128 bytes", QString(128, QLatin1Char('p')), line },
        { "126 bytes in 63 letters", QString(63, QChar(0xE9)), QString() },
        { "128 bytes in 64 letters", QString(64, QChar(0xE9)), line },
        { "a lone surrogate", QStringLiteral("Abcd_12") + QChar(0xD800), TextTable::text(257) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWeb first, second;
        first.replies = { readReply(true, R"({"result":"success","data":{"user_info":{}}})") };
        second.replies = { readReply(true, bothKeysReply()), readReply(true, R"({"result":"success"})") };
        const Account a { QStringLiteral("admin"), QStringLiteral("Admin_123"), c.password, c.password };
        Detail detail;
        const int status = changeByWeb(
            a, first.post(), second.post(), [] { return 79; }, &detail);
        EXPECT_EQ(status, c.refusal.isEmpty() ? kChanged : kFailed);
        EXPECT_EQ(first.sent.size() + second.sent.size(), c.refusal.isEmpty() ? 3 : 0);
        EXPECT_EQ(detail.limit, c.refusal);
    }
}

TEST_F(PasswordChangeTest, OverTheWebEachFailureHasItsStatus)
{
    const QByteArray accountReply
        = R"({"result":"success","data":{"user_info":{"ADMIN":{"username":"admin"}}}})";
    const struct {
        const char* what;
        Reply get;
        int rules;
        QList<Reply> second;
        int status;
        int secondRequests;
    } cases[] = {
        { "get not answered", Reply {}, 79, {}, kFailed, 0 },
        { "get HTTP 500", readReply(false, accountReply), 79, {}, kFailed, 0 },
        { "rules unreadable", readReply(true, accountReply), 202, {}, kRulesUnavailable, 0 },
        { "rule 250", readReply(true, accountReply), 250, {}, 52, 0 },
        { "rule 258", readReply(true, accountReply), 258, {}, 60, 0 },
        { "key HTTP 500", readReply(true, accountReply), 79, { readReply(false, bothKeysReply()) }, kFailed,
            1 },
        { "one key only", readReply(true, accountReply), 79,
            { readReply(
                true, R"({"data":{"Key_lists":[{"type":"base_salt","key":"AAEC","iter":1000,"seq":3}]}})") },
            kFailed, 1 },
        { "empty device key", readReply(true, accountReply), 79,
            { readReply(true,
                R"({"data":{"Key_lists":[{"type":"base_salt","key":"AAEC","iter":1000,"seq":3},{"type":"base_x_public","key":"","seq":4}]}})") },
            kFailed, 1 },
        { "set refused", readReply(true, accountReply), 79,
            { readReply(true, bothKeysReply()), readReply(true, R"({"result":"failed"})") }, kFailed, 2 },
        { "set not JSON", readReply(true, accountReply), 79,
            { readReply(true, bothKeysReply()), readReply(true, "<html>") }, kFailed, 2 },
        { "set HTTP 500 with success", readReply(true, accountReply), 79,
            { readReply(true, bothKeysReply()), readReply(false, R"({"result":"success"})") }, kChanged, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWeb first, second;
        first.replies = { c.get };
        second.replies = c.second;
        const int rules = c.rules;
        EXPECT_EQ(changeByWeb(account, first.post(), second.post(), [rules] { return rules; }), c.status);
        EXPECT_EQ(second.sent.size(), c.secondRequests);
    }
}

} // namespace test_password_change
