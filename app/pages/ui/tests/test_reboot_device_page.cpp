// The reboot page on the shared PageFixture: the checked devices marked,
// registered and submitted with the typed credentials; the refusals; the
// watcher slot filled only the first time; the page's own empty event; the
// password broadcast while busy; the column widths and looks by edition.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/RebootDevice.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace test_reboot_device_page
{

namespace
{

using Fixture = PageFixture<RebootDevice>;

// A second watcher whose removeWorkDevice does nothing; putting it in a device's rebootPage slot
// before the click shows that the page leaves a slot that is already filled.
class OtherPage : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { }
};

// Builds ShellTestOptions with only the edition set and every other option at its default, so each
// column case gets a fixture for one edition.
ShellTestOptions edition(int e)
{
    ShellTestOptions o;
    o.edition = e;
    return o;
}

} // namespace

TEST(RebootDevicePage, ARebootMarksRegistersAndSubmitsTheCheckedDevices)
{
    // A manual clock only moves when the test moves it, so the check timer can be inspected for
    // its interval and activity without its ticks changing the page.
    MockClock clock(MockClock::Manual);
    Fixture f;
    const RebootDevice::Form& ui = f.page->form();
    EXPECT_EQ(ui.m_pEditUser->text(), GKAppSetting::instance()->defaultUser());
    EXPECT_EQ(ui.m_pEditPwd->text(), GKAppSetting::instance()->defaultPassword());
    // ASSERT rather than EXPECT: the user edit must be a UserNameEdit before the later checks on
    // it mean anything.
    ASSERT_NE(qobject_cast<UserNameEdit*>(ui.m_pEditUser), nullptr) << "a user name travels whole";
    EXPECT_EQ(ui.m_pEditPwd->limit(), PasswordEdit::loginLimit()) << "every password the program sets";
    EXPECT_EQ(ui.m_pBtnReboot->text(), TextTable::text(61));

    // A device another reboot page watched keeps that page in its slot.
    OtherPage other;
    // The slot is filled before any click, so the page finds device 3 already watched when it
    // registers the batch.
    f.devices[3]->rebootPage = &other;
    f.check(1);
    f.check(3);
    ui.m_pEditUser->setText(QStringLiteral("op"));
    ui.m_pEditPwd->setText(QStringLiteral("secret"));
    // How many devices it touches is asked first: ticks of an earlier visit
    // are not rebooted unseen. Cancel sends nothing.
    f.answers.queueMessageAnswer(ResultCancel);
    f.page->OnClickReboot();
    ASSERT_EQ(f.answers.messages.size(), 1u);
    // Two rows are checked (1 and 3), so text 332 is filled with 2.
    EXPECT_EQ(f.answers.messages[0].text, TextTable::text(332).arg(2));
    EXPECT_EQ(f.answers.messages[0].titleId, 61);
    EXPECT_EQ(f.answers.messages[0].buttonMode, GKMessageBox::OkCancel);
    EXPECT_TRUE(f.tasks.empty());
    EXPECT_EQ(f.devices[1]->status(DeviceInfo::RebootFamily), DeviceStatus::None);
    EXPECT_TRUE(ui.m_pBtnReboot->isEnabled());
    f.page->OnClickReboot();
    ASSERT_EQ(f.answers.messages.size(), 2u);
    // Tasks follow the row order of the checked devices, 1 before 3, whatever order the checks
    // were made in.
    ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[1], f.devices[3] }));
    for (const PageFixtureTask& t : f.tasks) {
        EXPECT_EQ(t.function, &DeviceInfo::doRebootWork);
        EXPECT_EQ(t.queue, 0);
    }
    for (int i : { 1, 3 }) {
        DeviceInfo* d = f.devices[i];
        EXPECT_EQ(d->status(DeviceInfo::RebootFamily), DeviceStatus::Pending);
        EXPECT_EQ(d->user, QStringLiteral("op"));
        EXPECT_EQ(d->password, QStringLiteral("secret"));
    }
    EXPECT_EQ(f.devices[1]->rebootPage, f.page.get());
    EXPECT_EQ(f.devices[3]->rebootPage, &other) << "the slot is filled only when empty";
    EXPECT_EQ(ui.m_pEditPwd->text(), QStringLiteral("secret")) << "the edits keep their texts";
    EXPECT_FALSE(ui.m_pBtnReboot->isEnabled());
    // The check timer runs at 1000 ms for as long as the batch is busy.
    EXPECT_EQ(f.page->checkTimer()->interval(), 1000);
    EXPECT_TRUE(f.page->checkTimer()->isActive());

    // A password broadcast while busy fills the edit; the batch keeps what
    // it was given.
    QApplication::postEvent(f.page.get(), new QEvent(PasswordChangedEvent));
    QApplication::sendPostedEvents();
    EXPECT_EQ(ui.m_pEditPwd->text(), GKAppSetting::instance()->defaultPassword());
    EXPECT_EQ(f.devices[1]->password, QStringLiteral("secret"));

    // The last device leaving the work list posts the page's own event
    // (1012), which ends the batch.
    int emptyEvents = 0;
    // Counts events of the page's empty type and returns false, so the page still gets each event
    // and can end the batch.
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (int(e->type()) == BatchPageRows::kRebootEmpty)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &emptyEvents;
    f.page->installEventFilter(&counter);
    // Device 3 is removed with false and still ends up with no empty event; only the later call
    // with true for device 3 empties the list and posts the event.
    f.page->removeWorkDevice(f.devices[1], true);
    f.page->removeWorkDevice(f.devices[3], false);
    QApplication::sendPostedEvents();
    EXPECT_EQ(emptyEvents, 0);
    EXPECT_FALSE(ui.m_pBtnReboot->isEnabled());
    f.page->removeWorkDevice(f.devices[3], true);
    QApplication::sendPostedEvents();
    EXPECT_EQ(emptyEvents, 1);
    EXPECT_TRUE(ui.m_pBtnReboot->isEnabled());
    // The event, not the removal call, re-enables the button and clears the running flag, which is
    // why events are flushed before each check.
    EXPECT_FALSE(f.page->isBatchRunning());
    f.page->removeEventFilter(&counter);

    // A second reboot from this page leaves the slots as they are.
    f.tasks.clear();
    f.page->OnClickReboot();
    EXPECT_EQ(f.tasks.size(), 2u);
    EXPECT_EQ(f.devices[1]->rebootPage, f.page.get());
    EXPECT_EQ(f.devices[3]->rebootPage, &other);
}

TEST(RebootDevicePage, TheQuestionCountsOneDeviceInTheSingular)
{
    Fixture f;
    struct Case {
        QList<int> rows;
        const char* english;
    } cases[] = {
        { { 2 }, "This acts on 1 device. Continue?" },
        { { 0, 2 }, "This acts on 2 devices. Continue?" },
        { { 0, 1, 2, 3 }, "This acts on 4 devices. Continue?" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        f.answers.messages.clear();
        // Unchecks every row so that each case asks about its own rows only and not about those
        // left from the case before.
        f.model()->setAllCheckState(Qt::Unchecked);
        for (int row : c.rows)
            f.check(row);
        // Each question is cancelled, so only its text is checked and no task is ever made.
        f.answers.queueMessageAnswer(ResultCancel);
        f.page->OnClickReboot();
        ASSERT_EQ(f.answers.messages.size(), 1u);
        EXPECT_EQ(f.answers.messages[0].text, QString::fromLatin1(c.english));
        EXPECT_EQ(
            f.answers.messages[0].text, TextTable::text(c.rows.size() == 1 ? 344 : 332).arg(c.rows.size()));
    }
    EXPECT_TRUE(f.tasks.empty()) << "every question was cancelled";
}

TEST(RebootDevicePage, WithoutUserOrPasswordNothingIsMarkedRegisteredOrSubmitted)
{
    Fixture f;
    const RebootDevice::Form& ui = f.page->form();
    // With nothing checked, refusal 51 comes before any check on the credentials.
    f.page->OnClickReboot();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });

    f.checkAll();
    struct Case {
        const char* user;
        const char* password;
    } cases[] = { { "", "pw" }, { "admin", "" }, { "", "" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.user << "\" \"" << c.password << '"');
        f.answers.messages.clear();
        ui.m_pEditUser->setText(QLatin1String(c.user));
        ui.m_pEditPwd->setText(QLatin1String(c.password));
        f.page->OnClickReboot();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 222 });
        ASSERT_FALSE(f.answers.messages.empty());
        EXPECT_EQ(f.answers.messages.at(0).titleId, 6);
        EXPECT_EQ(f.answers.messages.at(0).iconKind, int(GKMessageBox::WarningIcon));
    }
    EXPECT_TRUE(f.tasks.empty());
    for (DeviceInfo* d : f.devices) {
        // -1 is what a device that was never marked reports.
        EXPECT_EQ(d->status(DeviceInfo::RebootFamily), -1);
        EXPECT_EQ(d->rebootPage, nullptr);
    }
    EXPECT_TRUE(ui.m_pBtnReboot->isEnabled());
    EXPECT_FALSE(f.page->isBatchRunning());
}

TEST(RebootDevicePage, TheEditionsColumnWidthsAndLooks)
{
    struct Case {
        int edition;
        QList<QPair<int, int>> widths;
        const char* labels;
        bool filterEdits;
        bool hidesColumn2;
    };
    // The widths shared by the editions that use the default layout; entries are (column, width).
    const QList<QPair<int, int>> common { { 0, 80 }, { 2, 100 }, { 4, 130 }, { 5, 150 }, { 6, 120 } };
    // Edition 34 widens column 2 to 540 and adds column 11; edition 53 lists only columns 2 and
    // 11; edition 60 gives column 5 a width of 220.
    const Case cases[] = {
        { 0, common, "", false, false },
        { 34, { { 0, 80 }, { 2, 540 }, { 4, 130 }, { 5, 150 }, { 6, 120 }, { 11, 80 } }, "", false, false },
        { 53, { { 2, 540 }, { 11, 80 } }, "", false, false },
        { 60, { { 2, 100 }, { 5, 220 } }, "", false, false },
        { 54, common, "light", true, false },
        { 57, common, "black", false, true }, // column 2 hidden
        { 58, common, "red", false, false },
        { 59, common, "orange", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        Fixture f(edition(c.edition), 2);
        // Widths are set when the table is refreshed, so they are read only after this call.
        f.page->refreshDeviceTable();
        // The last column takes the rest of the width; a column the table
        // lacks has none.
        const int last = f.model()->columnCount() - 1;
        for (const auto& w : c.widths) {
            // The last column and hidden columns are skipped; e.g. column 11 is checked only when
            // the model has more than 12 columns, and column 2 is skipped for edition 57.
            if (w.first < last && !f.page->tableView()->isColumnHidden(w.first)) {
                EXPECT_EQ(f.page->tableView()->columnWidth(w.first), w.second) << "column " << w.first;
            }
        }
        EXPECT_EQ(f.page->property("labels").toString(), QLatin1String(c.labels));
        EXPECT_EQ(
            f.page->findChildren<QLineEdit*>(QStringLiteral("FilterEdit")).size(), c.filterEdits ? 2 : 0);
        EXPECT_EQ(f.page->tableView()->isColumnHidden(2), c.hidesColumn2);
    }
}

} // namespace test_reboot_device_page
