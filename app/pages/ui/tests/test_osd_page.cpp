// The OSD page on the shared PageFixture: Query and Set on the checked
// devices (their statuses, watcher slot, parameters and tasks; one date and
// time per Set; empty positions sent as 0), the refusals, whole rows
// repainted by the reports, the position edits coupled with their sliders,
// the channel name cut while the user types and held to the device's 40
// bytes, the two layouts by width, the
// retranslation that puts the positions back to 0, and the edition looks.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "devices/DeviceStatuses.h"
#include "devices/ui/TextLimitEdit.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/OSDConfig.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/qt_poll.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace test_osd_page
{

namespace
{

using Fixture = PageFixture<OSDConfig>;

ShellTestOptions edition(int e)
{
    ShellTestOptions o;
    o.edition = e;
    return o;
}

// Types `text` into `edit` as the user would, key by key (ideographs too).
void typeAtCursor(QLineEdit* edit, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

// The same into an emptied edit.
void type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeAtCursor(edit, text);
}

} // namespace

TEST(OsdPage, QueryAndSetMarkRegisterAndSubmitTheCheckedDevices)
{
    MockClock clock(MockClock::Manual);
    Fixture f;
    const OSDConfig::Form& ui = f.page->form();
    f.check(1);
    f.check(3);
    f.page->OnClickQuery();
    EXPECT_TRUE(f.answers.messages.empty());
    ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[1], f.devices[3] }));
    for (const PageFixtureTask& t : f.tasks) {
        EXPECT_EQ(t.function, &DeviceInfo::doGetOsdWork);
        EXPECT_EQ(t.queue, 0);
    }
    for (int i : { 1, 3 }) {
        DeviceInfo* d = f.devices[i];
        EXPECT_EQ(d->status(DeviceInfo::OsdFamily), DeviceStatus::Pending);
        EXPECT_EQ(d->osdConfigPage, f.page.get());
        EXPECT_EQ(d->user, GKAppSetting::instance()->defaultUser());
        EXPECT_EQ(d->password, GKAppSetting::instance()->defaultPassword());
    }
    EXPECT_EQ(f.devices[0]->osdConfigPage, nullptr);
    EXPECT_FALSE(ui.m_pBtnQuery->isEnabled());
    EXPECT_FALSE(ui.m_pBtnSet->isEnabled());
    EXPECT_TRUE(f.page->checkTimer()->isActive());
    EXPECT_EQ(f.page->checkTimer()->interval(), 3000);

    // The batch ends at the check timer's tick.
    clock.advance(3000);
    EXPECT_TRUE(ui.m_pBtnSet->isEnabled());
    EXPECT_FALSE(f.page->isBatchRunning());

    // Set: the positions and the name as typed, one time for the batch.
    f.tasks.clear();
    ui.m_pEditXvalue->setText(QStringLiteral("12"));
    ui.m_pEditYValue->setText(QStringLiteral("551"));
    ui.m_pEditDateXvalue->setText(QStringLiteral("0"));
    ui.m_pEditdateYValue->setText(QStringLiteral("7"));
    ui.m_pEditChnName->setText(QStringLiteral("Gate %1").arg(QChar(0x4E2D)));
    ui.m_pEditUserName->setText(QStringLiteral("op"));
    const QDateTime pressed = clock.currentDateTime();
    f.page->OnClickSet();
    clock.advance(2000);
    ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[1], f.devices[3] }));
    for (const PageFixtureTask& t : f.tasks)
        EXPECT_EQ(t.function, &DeviceInfo::doSetOsdWork);
    for (int i : { 1, 3 }) {
        DeviceInfo* d = f.devices[i];
        EXPECT_EQ(d->osdNameX, 12);
        EXPECT_EQ(d->osdNameY, 551);
        EXPECT_EQ(d->osdTimeX, 0);
        EXPECT_EQ(d->osdTimeY, 7);
        EXPECT_EQ(d->osdNameText, QStringLiteral("Gate %1").arg(QChar(0x4E2D)));
        EXPECT_EQ(d->dateTime, pressed);
        EXPECT_EQ(d->user, QStringLiteral("op"));
    }
}

TEST(OsdPage, EmptyPositionsAndAnEmptyNameAreSentAsSuch)
{
    Fixture f(ShellTestOptions(), 1);
    const OSDConfig::Form& ui = f.page->form();
    f.checkAll();
    f.devices[0]->setOsdParams(9, 9, 9, 9, QStringLiteral("old"));
    for (QLineEdit* e : { ui.m_pEditXvalue, ui.m_pEditYValue, ui.m_pEditDateXvalue, ui.m_pEditdateYValue })
        e->clear();
    ui.m_pEditChnName->clear();
    f.page->OnClickSet();
    ASSERT_EQ(f.tasks.size(), 1u);
    const DeviceInfo* d = f.devices[0];
    EXPECT_EQ(d->osdNameX, 0);
    EXPECT_EQ(d->osdNameY, 0);
    EXPECT_EQ(d->osdTimeX, 0);
    EXPECT_EQ(d->osdTimeY, 0);
    EXPECT_TRUE(d->osdNameText.isEmpty());
}

TEST(OsdPage, RefusalsSubmitNothing)
{
    Fixture f;
    const OSDConfig::Form& ui = f.page->form();
    f.page->OnClickQuery();
    f.page->OnClickSet();
    EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 51, 51 }));

    f.check(0);
    struct Case {
        const char* user;
        const char* password;
    } cases[] = { { "", "pw" }, { "admin", "" } };
    for (const Case& c : cases) {
        ui.m_pEditUserName->setText(QLatin1String(c.user));
        ui.m_pEditPassword->setText(QLatin1String(c.password));
        f.answers.messages.clear();
        f.page->OnClickQuery();
        f.page->OnClickSet();
        EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 222, 222 }));
        EXPECT_EQ(f.answers.messages.at(0).titleId, 6);
    }
    EXPECT_TRUE(f.tasks.empty());
    EXPECT_EQ(f.devices[0]->status(DeviceInfo::OsdFamily), -1);
    EXPECT_EQ(f.devices[0]->osdConfigPage, nullptr);
    EXPECT_FALSE(f.page->isBatchRunning());
    EXPECT_TRUE(ui.m_pBtnQuery->isEnabled());
}

// A report repaints the device's whole row (the OSD columns change with
// it), from any thread, on the GUI thread.
TEST(OsdPage, ReportsRepaintWholeRowsAndEndTheBatch)
{
    Fixture f(ShellTestOptions(), 3);
    f.checkAll();
    f.page->OnClickQuery();
    // The rows as the view shows them (the model learns each device's
    // status cell there).
    QApplication::processEvents();
    for (int r = 0; r < f.model()->rowCount(); ++r)
        for (int c = 0; c < f.model()->columnCount(); ++c)
            f.model()->index(r, c);
    QSignalSpy changed(f.model(), &QAbstractItemModel::dataChanged);
    const int lastColumn = f.model()->columnCount() - 1;
    std::thread pool([&] {
        f.page->removeWorkDevice(f.devices[1], false);
        for (DeviceInfo* d : f.devices)
            f.page->removeWorkDevice(d, true);
    });
    pool.join();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isBatchRunning(); }));
    ASSERT_GE(changed.size(), 4);
    for (const QList<QVariant>& args : changed) {
        const QModelIndex from = args.at(0).toModelIndex();
        const QModelIndex to = args.at(1).toModelIndex();
        EXPECT_EQ(from.column(), 0);
        EXPECT_EQ(to.column(), lastColumn);
        EXPECT_EQ(from.row(), to.row());
    }
    EXPECT_TRUE(f.page->form().m_pBtnSet->isEnabled());
}

TEST(OsdPage, QueryFillsTheFormWithTheFirstDeviceThatAnswers)
{
    Fixture f(ShellTestOptions(), 3);
    const OSDConfig::Form& ui = f.page->form();
    f.checkAll();
    f.page->OnClickQuery();
    const auto answer
        = [&](DeviceInfo* d, int status, const char* name, const char* namePos, const char* timePos) {
              d->osdNameText = QString::fromUtf8(name);
              d->osdNamePosText = QString::fromLatin1(namePos);
              d->osdTimePosText = QString::fromLatin1(timePos);
              d->operation = DeviceInfo::GetOsd; // as the query's worker starts
              d->setStatus(status);
              f.page->removeWorkDevice(d, true);
          };
    // A device that could not be read fills nothing; the first that was
    // read fills the name and both positions; a later one leaves them.
    answer(f.devices[0], DeviceStatus::LoginFailed, "Lost", "1,1", "1,1");
    answer(f.devices[1], DeviceStatus::ReadSucceeded, "Gate", "12, 551", "0,7");
    answer(f.devices[2], DeviceStatus::ReadSucceeded, "Yard", "3,4", "5,6");
    ASSERT_EQ(f.devices[1]->status(DeviceInfo::OsdFamily), DeviceStatus::ReadSucceeded);
    ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isBatchRunning(); }));
    EXPECT_EQ(ui.m_pEditChnName->text(), QStringLiteral("Gate"));
    EXPECT_EQ(ui.m_pEditXvalue->text(), QStringLiteral("12"));
    EXPECT_EQ(ui.m_pEditYValue->text(), QStringLiteral("551"));
    EXPECT_EQ(ui.m_pEditDateXvalue->text(), QStringLiteral("0"));
    EXPECT_EQ(ui.m_pEditdateYValue->text(), QStringLiteral("7"));
}

TEST(OsdPage, EachPositionEditIsCoupledWithItsSlider)
{
    Fixture f(ShellTestOptions(), 1);
    const OSDConfig::Form& ui = f.page->form();
    struct Pair {
        const char* what;
        QLineEdit* edit;
        QSlider* slider;
        int limit;
    };
    const Pair pairs[] = {
        { "X", ui.m_pEditXvalue, ui.m_SldX, 486 },
        { "Y", ui.m_pEditYValue, ui.m_SldY, 551 },
        { "date X", ui.m_pEditDateXvalue, ui.m_SldDateX, 486 },
        { "date Y", ui.m_pEditdateYValue, ui.m_SldDateY, 551 },
    };
    struct Case {
        const char* typed;
        const char* x; // shown in an X edit (limit 486)
        const char* y; // shown in a Y edit (limit 551)
    };
    const Case cases[] = {
        { "600", "486", "551" },
        { "500", "486", "500" },
        { "12a9", "129", "129" },
        { "090", "90", "90" },
        { "0042", "42", "42" },
        { "-3", "3", "3" },
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(p.slider->maximum(), p.limit);
        EXPECT_EQ(p.edit->maxLength(), 4);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            const QString want = QLatin1String(p.limit == 486 ? c.x : c.y);
            type(p.edit, QLatin1String(c.typed));
            EXPECT_EQ(p.edit->text(), want) << "typed";
            EXPECT_EQ(p.slider->value(), want.toInt());
            p.edit->setText(QStringLiteral("1"));
            p.edit->setText(QLatin1String(c.typed));
            EXPECT_EQ(p.edit->text(), want) << "set by the program";
            EXPECT_EQ(p.slider->value(), want.toInt());
        }
        // The slider writes its value into the edit.
        p.slider->setValue(200);
        EXPECT_EQ(p.edit->text(), QStringLiteral("200"));
        p.slider->setValue(p.limit + 50);
        EXPECT_EQ(p.edit->text(), QString::number(p.limit));
    }
}

// The name is held to the width the devices show (31, an ideograph counting
// 3): what would pass it is refused while the user types or pastes, never
// cut, with the limit said at the edit; a name the program put there past
// it stays as it is, and Set refuses it with the same line.
TEST(OsdPage, TheChannelNameIsRefusedPastTheWidthTheDevicesShow)
{
    Fixture f(ShellTestOptions(), 1);
    f.page->activateWindow();
    QLineEdit* name = f.page->form().m_pEditChnName;
    const QString line = TextTable::text(351).arg(TextTable::text(182)).arg(31);
    EXPECT_TRUE(name->toolTip().contains(line)) << name->toolTip().toStdString();
    const QString a31 = QString(31, QLatin1Char('a'));
    const QString ideographs10 = QString(10, QChar(0x4E2D));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const struct {
        const char* what;
        QString held; // typed first, whole
        QString more; // then typed, or pasted, at the end
    } cases[] = {
        { "a 32nd letter", a31, QStringLiteral("b") },
        { "an 11th ideograph", ideographs10, QString(QChar(0x4E2D)) },
        { "a second letter after ten ideographs", ideographs10 + QLatin1Char('a'), QStringLiteral("b") },
        { "an emoji after 30 letters", QString(30, QLatin1Char('c')), emoji },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool pasted : { false, true }) {
            SCOPED_TRACE(pasted ? "pasted" : "typed");
            type(name, c.held);
            ASSERT_EQ(name->text(), c.held);
            QSignalSpy rejected(name, &QLineEdit::inputRejected);
            if (pasted) {
                name->insert(c.more); // the edit's own path of a paste
            } else {
                // One key, the emoji's two units too.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.more);
                QApplication::sendEvent(name, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c.more);
                QApplication::sendEvent(name, &release);
            }
            EXPECT_EQ(name->text(), c.held) << "refused, not cut";
            EXPECT_EQ(rejected.count(), 1);
            QApplication::processEvents();
            // The rule that refused it is said at the edit: the width
            // (every case passes it before the 40 bytes).
            EXPECT_EQ(TextLimitEdit::shownRefusal(name), line) << "the limit is said at the edit";
            // Beside the edit, not over the text being typed: the page's
            // foot leaves no room below it.
            const QRect at(name->mapToGlobal(QPoint(0, 0)), name->size());
            int tips = 0;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("RefusalTip") && w->isVisible()) {
                    ++tips;
                    EXPECT_FALSE(w->geometry().intersects(at)) << "the tip covers the edit";
                }
            }
            EXPECT_EQ(tips, 1);
        }
    }
    // In the middle of a full name: refused, the cursor where it was.
    type(name, a31);
    name->setCursorPosition(5);
    typeAtCursor(name, QStringLiteral("Z"));
    EXPECT_EQ(name->text(), a31);
    EXPECT_EQ(name->cursorPosition(), 5);
    // A whole paste past the width is refused whole, and one within it taken.
    name->clear();
    name->insert(QString(11, QChar(0x4E2D)));
    EXPECT_TRUE(name->text().isEmpty());
    name->insert(ideographs10 + QLatin1Char('x'));
    EXPECT_EQ(name->text(), ideographs10 + QLatin1Char('x'));

    // Texts the program puts there are not cut; Set refuses one too wide.
    name->setText(QString(32, QLatin1Char('b')));
    EXPECT_EQ(name->text().size(), 32);
    f.checkAll();
    f.page->OnClickSet();
    ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 351 });
    EXPECT_EQ(f.answers.messages.at(0).text, line);
    EXPECT_EQ(f.page->focusWidget(), name);
    EXPECT_TRUE(f.tasks.empty());
    // It can be edited down, and then goes whole.
    name->end(false);
    QTest::keyClick(name, Qt::Key_Backspace);
    f.answers.messages.clear();
    f.page->OnClickSet();
    EXPECT_TRUE(f.answers.messages.empty());
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.tasks[0].device->osdNameText, QString(31, QLatin1Char('b')));
}

// Beside the width the name takes no more than the device's 40 bytes over
// either transport: typing past them is refused, and Set refuses a longer
// name the program put there, with the field's line.
TEST(OsdPage, TheChannelNameTakesNoMoreThanTheDevicesFortyBytes)
{
    const QString kana40 = QString(13, QChar(0x30AB)) + QLatin1Char('a'); // 14 units, 40 bytes
    for (const int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        ShellTestOptions o;
        o.curpro = protocol;
        Fixture f(o, 1);
        f.page->activateWindow();
        QLineEdit* name = f.page->form().m_pEditChnName;
        const QString line = TextTable::text(348).arg(TextTable::text(182)).arg(40);
        EXPECT_EQ(name->toolTip(),
            line + QLatin1Char('\n') + TextTable::text(351).arg(TextTable::text(182)).arg(31))
            << "both limits";
        type(name, kana40);
        EXPECT_EQ(name->text(), kana40);
        QSignalSpy rejected(name, &QLineEdit::inputRejected);
        typeAtCursor(name, QStringLiteral("b"));
        EXPECT_EQ(name->text(), kana40) << "a 41st byte is refused";
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_EQ(TextLimitEdit::shownRefusal(name), line) << "for its bytes, not its width";

        f.checkAll();
        name->setText(kana40 + QLatin1Char('b'));
        f.page->OnClickSet();
        ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 348 });
        EXPECT_EQ(f.answers.messages.at(0).text, line);
        EXPECT_EQ(f.page->focusWidget(), name);
        EXPECT_TRUE(f.tasks.empty());

        f.answers.messages.clear();
        name->setText(kana40);
        f.page->OnClickSet();
        EXPECT_TRUE(f.answers.messages.empty());
        ASSERT_EQ(f.tasks.size(), 1u);
        EXPECT_EQ(f.tasks[0].device->osdNameText, kana40) << "whole";
    }
}

TEST(OsdPage, TheLayoutFollowsTheWidth)
{
    Fixture f(ShellTestOptions(), 1);
    const OSDConfig::Form& ui = f.page->form();
    const auto inRows = [&] {
        return ui.userRow->indexOf(ui.m_pEditPassword) >= 0 && ui.osdRow->indexOf(ui.m_SldDateY) >= 0
            && ui.userGrid->count() == 0 && ui.osdGrid->count() == 0;
    };
    const auto cell = [&](QWidget* w) {
        int row = -1, column = -1, rs = 0, cs = 0;
        const int i = ui.osdGrid->indexOf(w);
        if (i >= 0)
            ui.osdGrid->getItemPosition(i, &row, &column, &rs, &cs);
        return QPoint(column, row);
    };
    const auto inGrids = [&] {
        return ui.userRow->count() == 0 && ui.osdRow->count() == 0 && ui.userGrid->count() == 4
            && ui.osdGrid->count() == 14 && cell(ui.m_pLabChnName) == QPoint(0, 0)
            && cell(ui.m_SldY) == QPoint(7, 0) && cell(ui.m_pLabDateX) == QPoint(2, 1)
            && cell(ui.m_SldDateY) == QPoint(7, 1);
    };
    // The fixture shows the page 1200 wide: compact.
    EXPECT_EQ(f.page->layoutMode(), 1);
    EXPECT_TRUE(inGrids());

    f.page->resize(1580, 600);
    QApplication::processEvents();
    EXPECT_EQ(f.page->layoutMode(), 0);
    EXPECT_TRUE(inRows());
    // The row's order.
    const QList<QWidget*> order { ui.m_pLabChnName, ui.m_pEditChnName, ui.m_pLabX, ui.m_pEditXvalue,
        ui.m_SldX, ui.m_pLabY, ui.m_pEditYValue, ui.m_SldY, ui.m_pLabDateX, ui.m_pEditDateXvalue,
        ui.m_SldDateX, ui.m_pLabdateY, ui.m_pEditdateYValue, ui.m_SldDateY };
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ(ui.osdRow->itemAt(i)->widget(), order.at(i)) << i;

    for (int width : { 1700, 1580, 2400 }) {
        f.page->resize(width, 600);
        QApplication::processEvents();
        EXPECT_TRUE(inRows()) << width;
        EXPECT_EQ(ui.osdRow->count(), 14);
    }
    f.page->resize(1579, 600);
    QApplication::processEvents();
    EXPECT_EQ(f.page->layoutMode(), 1);
    EXPECT_TRUE(inGrids());
    for (int width : { 800, 1579, 1000 }) {
        f.page->resize(width, 600);
        QApplication::processEvents();
        EXPECT_TRUE(inGrids()) << width;
    }
    // Every widget still stands in its group.
    EXPECT_EQ(ui.m_SldX->parentWidget(), ui.m_pGroupOSDInfo);
    EXPECT_EQ(ui.m_pEditUserName->parentWidget(), ui.m_pGroupUserInfo);
}

TEST(OsdPage, ALanguageChangePutsThePositionsBackToZeroAndKeepsTheName)
{
    Fixture f(ShellTestOptions(), 1);
    const OSDConfig::Form& ui = f.page->form();
    EXPECT_EQ(ui.m_pEditXvalue->text(), QStringLiteral("0"));
    ui.m_pEditXvalue->setText(QStringLiteral("100"));
    ui.m_SldY->setValue(300);
    ui.m_pEditDateXvalue->setText(QStringLiteral("5"));
    ui.m_SldDateY->setValue(551);
    ui.m_pEditChnName->setText(QStringLiteral("Door"));
    GKAppSetting::instance()->setLanguage(1);
    QApplication::sendPostedEvents();
    for (QLineEdit* e : { ui.m_pEditXvalue, ui.m_pEditYValue, ui.m_pEditDateXvalue, ui.m_pEditdateYValue })
        EXPECT_EQ(e->text(), QStringLiteral("0")) << qPrintable(e->objectName());
    for (QSlider* s : { ui.m_SldX, ui.m_SldY, ui.m_SldDateX, ui.m_SldDateY })
        EXPECT_EQ(s->value(), 0) << qPrintable(s->objectName());
    EXPECT_EQ(ui.m_pEditChnName->text(), QStringLiteral("Door"));
    EXPECT_EQ(ui.m_pBtnSet->text(), TextTable::text(64));
    EXPECT_EQ(ui.m_pGroupOSDInfo->title(), TextTable::text(185));
    // The position labels are the same in every language.
    EXPECT_EQ(ui.m_pLabX->text(), QStringLiteral("ChnX:"));
    EXPECT_EQ(ui.m_pLabY->text(), QStringLiteral("ChnY:"));
    EXPECT_EQ(ui.m_pLabDateX->text(), QStringLiteral("DateX:"));
    EXPECT_EQ(ui.m_pLabdateY->text(), QStringLiteral("DateY:"));

    // The protocol change retranslates too; the password change fills the
    // password edit.
    ui.m_pEditYValue->setText(QStringLiteral("9"));
    ui.m_pEditPassword->clear();
    QApplication::postEvent(f.page.get(), new QEvent(ProtocolChangedEvent));
    QApplication::postEvent(f.page.get(), new QEvent(PasswordChangedEvent));
    QApplication::sendPostedEvents();
    EXPECT_EQ(ui.m_SldY->value(), 0);
    EXPECT_EQ(ui.m_pEditPassword->text(), GKAppSetting::instance()->defaultPassword());
}

TEST(OsdPage, TheEditionsLooks)
{
    {
        Fixture f(ShellTestOptions(), 1);
        EXPECT_FALSE(f.page->property("labels").isValid());
        EXPECT_FALSE(f.page->tableView()->isColumnHidden(2));
        EXPECT_EQ(f.page->form().m_pGroupOSDInfo->objectName(), QStringLiteral("m_pGroupOSDInfo"));
        // A user name travels whole; the password takes what a login takes.
        ASSERT_NE(qobject_cast<UserNameEdit*>(f.page->form().m_pEditUserName), nullptr);
        EXPECT_EQ(f.page->form().m_pEditPassword->limit(), PasswordEdit::loginLimit());
    }
    {
        Fixture f(edition(54), 1);
        const OSDConfig::Form& ui = f.page->form();
        EXPECT_EQ(f.page->property("labels").toString(), QStringLiteral("light"));
        EXPECT_FALSE(f.page->property("groupTitles").toBool());
        EXPECT_EQ(ui.m_pGroupUserInfo->objectName(), QStringLiteral("GroupInfo"));
        EXPECT_EQ(ui.m_pGroupOSDInfo->objectName(), QStringLiteral("GroupInfo"));
        EXPECT_EQ(f.page->findChildren<QLineEdit*>(QStringLiteral("FilterEdit")).size(), 7);
    }
    {
        Fixture f(edition(57), 2);
        EXPECT_EQ(f.page->property("labels").toString(), QStringLiteral("black"));
        EXPECT_TRUE(f.page->property("groupTitles").toBool());
        EXPECT_EQ(f.page->property("dateSlider").toString(), QStringLiteral("accent"));
        EXPECT_TRUE(f.page->tableView()->isColumnHidden(2));
        f.page->refreshDeviceTable();
        EXPECT_TRUE(f.page->tableView()->isColumnHidden(2)) << "after a reload too";
    }
    for (int e : { 58, 59 }) {
        Fixture f(edition(e), 1);
        EXPECT_EQ(f.page->property("labels").toString(), e == 58 ? "red" : "orange");
        EXPECT_TRUE(f.page->property("groupTitles").toBool());
        EXPECT_FALSE(f.page->tableView()->isColumnHidden(2));
    }
}

} // namespace test_osd_page
