// The password page, headless on the page fixture: its checks (222, 227,
// equal empty new passwords), the new password held to the page's 16
// characters, what each device is handed, the end of the batch at the
// check timer, the rows unchecked after every reload, the default
// password's presets and the editions' columns and labels.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "devices/DeviceStatuses.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "pages/ui/ChangePassword.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace test_password_page
{

namespace
{

using Fixture = PageFixture<ChangePassword>;

// Builds shell options that change only the edition, so a fixture can be set up as one edition for
// the presets and column tests.
ShellTestOptions edition(int e)
{
    ShellTestOptions o;
    o.edition = e;
    return o;
}

// Looks up the page's CredentialEdit by object name; if it is missing, the EXPECT records a
// failure naming it and the null pointer is still returned to the caller.
CredentialEdit* edit(Fixture& f, const char* name)
{
    auto* e = f.page->findChild<CredentialEdit*>(QString::fromLatin1(name));
    EXPECT_TRUE(e) << name;
    return e;
}

// Uses setText, as the program would, rather than typed keys, so the byte-limit test can put a
// 17-character password into the edits and see that Modify itself refuses it.
void fill(
    Fixture& f, const QString& user, const QString& password, const QString& fresh, const QString& confirm)
{
    edit(f, "m_pEditUserName")->setText(user);
    edit(f, "m_pEditPassword")->setText(password);
    edit(f, "m_pEditNewPWD")->setText(fresh);
    edit(f, "m_pEditConfirmPWD")->setText(confirm);
}

} // namespace

TEST(PasswordPage, ChecksComeAfterTheCheckedRows)
{
    struct Case {
        const char* user;
        const char* password;
        const char* fresh;
        const char* confirm;
        int text; // 0: submitted
    } cases[] = {
        { "", "pw", "a", "a", 222 },
        { "admin", "", "a", "a", 222 },
        { "admin", "pw", "abc", "abd", 227 },
        { "admin", "pw", "Abc", "abc", 227 }, // exact, case-sensitive
        { "admin", "pw", "abc", "", 227 },
        { "admin", "pw", "", "", 0 }, // an empty new password passes
        { "admin", "pw", "N3w!pass", "N3w!pass", 0 },
    };
    // Each case clicks Modify twice: first with no row checked, where message 51 must be the only
    // one, then with rows 1 and 3 checked, so the input checks only come into play once rows
    // exist. For example, the empty-user case ends with messages {51, 222} and no task.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fresh);
        Fixture f;
        fill(f, c.user, c.password, c.fresh, c.confirm);
        f.page->OnClickModify();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 }) << "nothing checked comes first";
        EXPECT_EQ(f.answers.messages.at(0).titleId, 6);
        f.check(1);
        f.check(3);
        f.page->OnClickModify();
        // A refused case keeps devices 1 and 3 as the page's work list, but hands out no task and
        // leaves their status at -1, so no batch is running.
        if (c.text) {
            EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 51, c.text }));
            EXPECT_TRUE(f.tasks.empty());
            EXPECT_EQ(f.page->work().workList(), (QList<DeviceInfo*> { f.devices[1], f.devices[3] }));
            EXPECT_EQ(f.devices[1]->status(DeviceInfo::PasswordFamily), -1);
            EXPECT_FALSE(f.page->isBatchRunning());
            continue;
        }
        // An accepted case gives one task per checked row, in row order. Each device carries the
        // four edit texts exactly as entered, status Pending, and a pointer back to this page.
        ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[1], f.devices[3] }));
        for (const PageFixtureTask& t : f.tasks) {
            EXPECT_EQ(t.function, &DeviceInfo::doChangePasswordWork);
            DeviceInfo* d = t.device;
            EXPECT_EQ(d->user, QString::fromLatin1(c.user));
            EXPECT_EQ(d->password, QString::fromLatin1(c.password));
            EXPECT_EQ(d->newPassword, QString::fromLatin1(c.fresh));
            EXPECT_EQ(d->secondPassword, QString::fromLatin1(c.confirm));
            EXPECT_EQ(d->status(DeviceInfo::PasswordFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->changePasswordPage, f.page.get());
        }
        // While the batch runs, Modify and the shared tool bar are disabled, but the edits keep
        // what was typed.
        EXPECT_FALSE(f.page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->isEnabled());
        EXPECT_FALSE(f.bar->button(ToolBarButton::Upgrade)->isEnabled()) << "this page disables the tool bar";
        EXPECT_EQ(edit(f, "m_pEditNewPWD")->text(), QString::fromLatin1(c.fresh))
            << "the edits keep their texts";
    }
}

// The workers report without removal: the batch ends at the check timer's
// first tick that finds no device of it logged in.
TEST(PasswordPage, TheBatchEndsAtTheTickAfterTheLastLogout)
{
    // The manual clock fires the check timer only when advance is called, so each advance(1000) is
    // exactly one tick of its 1000 ms interval.
    MockClock clock(MockClock::Manual);
    Fixture f;
    f.checkAll();
    fill(f, "admin", "pw", "x", "x");
    f.page->OnClickModify();
    ASSERT_EQ(f.tasks.size(), 5u);
    EXPECT_TRUE(f.page->checkTimer()->isActive());
    EXPECT_EQ(f.page->checkTimer()->interval(), 1000);
    // Every worker reports back while device 2 is still logged in, so the first tick must find the
    // batch running. Only the tick after device 2 logs out ends it and re-enables Modify and the
    // tool bar.
    f.devices[2]->loggedIn = true;
    for (DeviceInfo* d : f.devices)
        f.page->removeWorkDevice(d, false);
    // The reports are posted events; delivering them before the first tick means the timer sees
    // them already handled.
    QApplication::sendPostedEvents();
    clock.advance(1000);
    EXPECT_TRUE(f.page->isBatchRunning());
    f.devices[2]->loggedIn = false;
    clock.advance(1000);
    EXPECT_FALSE(f.page->isBatchRunning());
    EXPECT_TRUE(f.page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->isEnabled());
    EXPECT_TRUE(f.bar->button(ToolBarButton::Upgrade)->isEnabled());
}

TEST(PasswordPage, EveryReloadLeavesNoRowChecked)
{
    Fixture f;
    f.checkAll();
    // checkAll must first move the header away from Unchecked, otherwise the later check that it
    // is Unchecked would prove nothing.
    ASSERT_NE(f.page->tableView()->headCheckState(), Qt::Unchecked);
    // Reloading four devices must leave every row's PasswordTable check state and the header
    // Unchecked, so Modify again answers with message 51 alone.
    f.list(4);
    for (DeviceInfo* d : f.model()->devices())
        EXPECT_EQ(d->checkState[CheckBoxTableModel::PasswordTable], int(Qt::Unchecked));
    EXPECT_EQ(f.page->tableView()->headCheckState(), Qt::Unchecked);
    f.page->OnClickModify();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });
}

TEST(PasswordPage, EditsPresetsAndTheDefaultPasswordBroadcast)
{
    // Under edition 8 the user edit holds the settings' default user and the login password edit
    // holds a preset shown with Password echo mode.
    Fixture f(edition(8));
    EXPECT_EQ(edit(f, "m_pEditUserName")->text(), GKAppSetting::instance()->defaultUser());
    EXPECT_EQ(edit(f, "m_pEditPassword")->text(), QStringLiteral("508214"));
    EXPECT_EQ(edit(f, "m_pEditPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit(f, "m_pEditUserName")->echoMode(), QLineEdit::Normal);
    // The login takes every password the program sets, and a user name
    // whole; the new password the page's own 16 bytes.
    EXPECT_EQ(edit(f, "m_pEditUserName")->limit(), nullptr);
    // The login password edit shares PasswordEdit's login limit, while the new and confirm edits
    // each carry their own 16-byte UTF-8 limit, so a multibyte character counts every byte it
    // takes.
    EXPECT_EQ(edit(f, "m_pEditPassword")->limit(), PasswordEdit::loginLimit());
    for (const char* name : { "m_pEditNewPWD", "m_pEditConfirmPWD" }) {
        ASSERT_NE(edit(f, name)->limit(), nullptr);
        EXPECT_EQ(edit(f, name)->limit()->bytes, 16) << name;
        EXPECT_EQ(edit(f, name)->limit()->encoding, TextLimits::Encoding::Utf8) << name;
    }
    // The confirm label takes its text from table entry 74.
    EXPECT_EQ(f.page->findChild<QLabel*>(QStringLiteral("m_pLabelConfirmPWD"))->text(), TextTable::text(74));

    // The settings' new default password reaches the password edit only.
    edit(f, "m_pEditNewPWD")->setText(QStringLiteral("typed"));
    // The settings change reaches the page through posted events, so they are delivered before
    // checking. The text typed into the new password edit must stay as it was.
    GKAppSetting::instance()->setPassword(QStringLiteral("Fresh123"));
    QApplication::sendPostedEvents();
    EXPECT_EQ(edit(f, "m_pEditPassword")->text(), QStringLiteral("Fresh123"));
    EXPECT_EQ(edit(f, "m_pEditNewPWD")->text(), QStringLiteral("typed"));
}

// The new password takes the page's 16 bytes over either transport, as
// every login sends them (an é two, a 中 three): a byte past them, typed or
// in a paste, is refused (the paste whole, never cut to 16) with the limit
// said at the edit; any character a password goes with is taken; Modify
// refuses a longer one the program put there with the same line and hands
// a 16-byte one over whole.
TEST(PasswordPage, TheNewPasswordIsRefusedPastSixteenBytes)
{
    // Runs once per transport with a one-device fixture; the limit and its refusal line must match
    // on both.
    for (const int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        ShellTestOptions o;
        o.curpro = protocol;
        Fixture f(o, 1);
        // Activating the window lets setFocus and the key clicks below reach the edit.
        f.page->activateWindow();
        // Text 348 filled with the label text 73 and the limit 16. The tooltip, the refusal shown
        // at the edit and Modify's message must all equal this line.
        const QString line = TextTable::text(348).arg(TextTable::text(73)).arg(16);
        const QString sixteen = QStringLiteral("Abcdefgh_1234567");
        // Fourteen ASCII characters plus é (two bytes in UTF-8) make 16 bytes in 15 characters.
        // One more é makes 18 bytes, so that paste is refused even though it is only 16 characters
        // long.
        const QString accented = QStringLiteral("Abcdefgh_12345") + QChar(0xE9); // 16 bytes
        for (const char* name : { "m_pEditNewPWD", "m_pEditConfirmPWD" }) {
            SCOPED_TRACE(name);
            CredentialEdit* e = edit(f, name);
            EXPECT_EQ(e->toolTip(), line);
            e->clear();
            e->setFocus();
            QSignalSpy rejected(e, &QLineEdit::inputRejected);
            // Typing checks each key on its own, so of the 17 ASCII characters only the last is
            // rejected, and inputRejected fires exactly once.
            QTest::keyClicks(e, sixteen + QStringLiteral("x"));
            EXPECT_EQ(e->text(), sixteen) << "the 17th byte typed is refused";
            EXPECT_EQ(rejected.count(), 1);
            EXPECT_EQ(TextLimitEdit::shownRefusal(e), line) << "and says why";

            e->clear();
            // A 20-byte paste is refused whole: the edit stays empty instead of keeping the first
            // 16 bytes, and inputRejected fires a second time.
            QApplication::clipboard()->setText(sixteen + QStringLiteral("xyzw"));
            e->paste();
            EXPECT_EQ(e->text(), QString()) << "a paste of 20 is refused whole";
            EXPECT_EQ(rejected.count(), 2);
            QApplication::clipboard()->setText(accented + QChar(0xE9));
            e->paste();
            EXPECT_EQ(e->text(), QString()) << "an accent counts its two bytes";
            QApplication::clipboard()->setText(accented);
            e->paste();
            EXPECT_EQ(e->text(), accented);
        }

        // With every row checked, Modify refuses the 17-character text placed by fill. It shows
        // message 348 with the same line, moves focus to the new password edit and starts no task.
        f.checkAll();
        const QString seventeen = sixteen + QStringLiteral("x");
        fill(f, QStringLiteral("admin"), QStringLiteral("pw"), seventeen, seventeen);
        f.page->OnClickModify();
        ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 348 });
        EXPECT_EQ(f.answers.messages.at(0).text, line);
        EXPECT_EQ(f.page->focusWidget(), edit(f, "m_pEditNewPWD"));
        EXPECT_TRUE(f.tasks.empty());

        // Clearing the messages lets the next check see only what this Modify shows. The 16-byte
        // accented password must reach the device untouched in both fields.
        f.answers.messages.clear();
        fill(f, QStringLiteral("admin"), QStringLiteral("pw"), accented, accented);
        f.page->OnClickModify();
        EXPECT_TRUE(f.answers.messages.empty());
        ASSERT_EQ(f.tasks.size(), 1u);
        EXPECT_EQ(f.tasks[0].device->newPassword, accented) << "whole";
        EXPECT_EQ(f.tasks[0].device->secondPassword, accented);
    }
}

// The login's password takes any password the program sets: 20 and 32
// characters, typed and pasted, and each goes to the devices as typed.
TEST(PasswordPage, TheLoginTakesLongerPasswordsThanTheNewOne)
{
    Fixture f;
    // Twenty and 32 ASCII characters, both longer than the new password's 16 bytes. The login edit
    // takes each one typed and pasted, and the 32-character one reaches the device's password
    // field unchanged.
    const QString twenty = QStringLiteral("Abcdefgh1Abcdefgh2Ab");
    const QString thirtyTwo = QStringLiteral("Abcdefgh1Abcdefgh2Abcdefgh3Abcde");
    CredentialEdit* login = edit(f, "m_pEditPassword");
    for (const QString& password : { twenty, thirtyTwo }) {
        login->clear();
        QTest::keyClicks(login, password);
        EXPECT_EQ(login->text(), password);
        login->clear();
        QApplication::clipboard()->setText(password);
        login->paste();
        EXPECT_EQ(login->text(), password);
    }
    f.check(1);
    fill(f, QStringLiteral("admin"), thirtyTwo, QStringLiteral("N3w_pass"), QStringLiteral("N3w_pass"));
    f.page->OnClickModify();
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.tasks[0].device->password, thirtyTwo);
}

TEST(PasswordPage, EditionsColumnsAndLabels)
{
    struct Case {
        int edition;
        int column2; // width, -1 hidden
        int column4;
        int column5;
        const char* labels;
        const char* editName;
    } cases[] = {
        { 0, 100, 130, 150, "", "m_pEditUserName" },
        { 57, -1, 130, 150, "black", "m_pEditUserName" },
        { 45, 100, 165, 150, "", "m_pEditUserName" },
        { 34, 540, 130, 150, "", "m_pEditUserName" },
        { 60, 100, 130, 220, "", "m_pEditUserName" },
        { 54, 100, 130, 150, "light", "FilterEdit" },
        { 58, 100, 130, 150, "red", "m_pEditUserName" },
    };
    // For each edition, column 0 is always 80 wide. Column 2 is either hidden (width -1 in the
    // table) or given the listed width, and columns 4 and 5 and the page's labels property follow
    // the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        Fixture f(edition(c.edition));
        QHeaderView* header = f.page->tableView()->horizontalHeader();
        EXPECT_EQ(header->sectionSize(0), 80);
        if (c.column2 < 0) {
            EXPECT_TRUE(f.page->tableView()->isColumnHidden(2));
        } else {
            EXPECT_EQ(header->sectionSize(2), c.column2);
        }
        EXPECT_EQ(header->sectionSize(4), c.column4);
        EXPECT_EQ(header->sectionSize(5), c.column5);
        EXPECT_EQ(f.page->property("labels").toString(), QString::fromLatin1(c.labels));
        // Where the case names FilterEdit, the page must have four credential edits with that
        // name; every other edition has exactly one edit with the given name.
        EXPECT_EQ(f.page->findChildren<CredentialEdit*>(QString::fromLatin1(c.editName)).size(),
            QString::fromLatin1(c.editName) == QLatin1String("FilterEdit") ? 4 : 1);
    }
}

} // namespace test_password_page
