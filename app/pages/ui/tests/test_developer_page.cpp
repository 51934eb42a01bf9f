// The developer page on the shared PageFixture: Query and Set mark the last
// status pending and submit operations 24 and 25 with the typed
// credentials, reading neither combo; the refusal; the busy state that
// only the check timer ends; the combos after a language change; the
// switch columns.
#include "MockClock.h"
#include "PageFixture.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/DeveloperPage.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace test_developer_page
{

namespace
{

using Fixture = PageFixture<DeveloperPage>;

// The status cell's text of `d` in the page's table.
QString statusShown(Fixture& f, DeviceInfo* d)
{
    CheckBoxTableModel* m = f.model();
    return m->data(m->index(m->devices().indexOf(d), m->statusColumn())).toString();
}

} // namespace

TEST(DeveloperPage, QueryAndSetSubmitTheirOperationsAndOnlyTheTimerEndsTheBatch)
{
    struct Case {
        const char* what;
        void (DeveloperPage::*action)();
        WorkTask::Function entry;
    } cases[] = {
        { "Query", &DeveloperPage::OnClickQuery, &DeviceInfo::doGetDeveloperModeWork },
        { "Set", &DeveloperPage::OnClickSet, &DeviceInfo::doSetDeveloperModeWork },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MockClock clock(MockClock::Manual);
        Fixture f;
        const DeveloperPage::Form& ui = f.page->form();
        // The device ran an OSD query before: the pending mark goes into the
        // last status and that family.
        f.devices[3]->operation = DeviceInfo::GetOsd;
        f.check(1);
        f.check(3);
        ui.m_pEditUsername->setText(QStringLiteral("dev"));
        ui.m_pEditPassword->setText(QStringLiteral("secret"));
        ui.m_pComTelnet->setCurrentIndex(0);
        (f.page.get()->*c.action)();
        EXPECT_TRUE(f.answers.messages.empty());
        ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[1], f.devices[3] }));
        for (const PageFixtureTask& t : f.tasks)
            EXPECT_EQ(t.function, c.entry);
        for (int i : { 1, 3 }) {
            DeviceInfo* d = f.devices[i];
            EXPECT_EQ(d->lastStatus(), DeviceStatus::Pending);
            EXPECT_EQ(d->developerPage, f.page.get());
            EXPECT_EQ(d->user, QStringLiteral("dev"));
            EXPECT_EQ(d->password, QStringLiteral("secret"));
            EXPECT_TRUE(d->newPassword.isEmpty());
            EXPECT_EQ(statusShown(f, d), d->statusText(DeviceInfo::LastStatus)) << "pending shown";
            EXPECT_FALSE(d->statusText(DeviceInfo::LastStatus).isEmpty());
        }
        EXPECT_EQ(f.devices[3]->status(DeviceInfo::OsdFamily), DeviceStatus::Pending);
        EXPECT_EQ(ui.m_pComTelnet->currentIndex(), 0) << "the combos stay as chosen";
        for (QWidget* w :
            std::initializer_list<QWidget*> { ui.m_pBtnQuery, ui.m_pBtnSet, ui.m_pComTelnet, ui.m_pComLog })
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(ui.m_pEditUsername->isEnabled());

        // The workers report without leaving the work list: no empty event;
        // the busy state ends at the tick that finds no device busy.
        f.devices[1]->loggedIn = true;
        f.page->removeWorkDevice(f.devices[1], false);
        f.page->removeWorkDevice(f.devices[3], false);
        clock.advance(1000);
        QApplication::sendPostedEvents();
        EXPECT_TRUE(f.page->isBatchRunning());
        f.devices[1]->loggedIn = false;
        clock.advance(1000);
        EXPECT_FALSE(f.page->isBatchRunning());
        EXPECT_TRUE(ui.m_pBtnQuery->isEnabled());
        EXPECT_TRUE(ui.m_pComLog->isEnabled());
        EXPECT_FALSE(f.page->checkTimer()->isActive());
    }
}

TEST(DeveloperPage, WithoutUserOrPasswordNothingIsSubmitted)
{
    Fixture f;
    const DeveloperPage::Form& ui = f.page->form();
    f.page->OnClickQuery();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });
    f.checkAll();
    f.answers.messages.clear();
    ui.m_pEditUsername->clear();
    f.page->OnClickQuery();
    ui.m_pEditUsername->setText(QStringLiteral("admin"));
    ui.m_pEditPassword->clear();
    f.page->OnClickSet();
    EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 222, 222 }));
    EXPECT_TRUE(f.tasks.empty());
    for (DeviceInfo* d : f.devices) {
        EXPECT_EQ(d->lastStatus(), -1);
        EXPECT_EQ(d->developerPage, nullptr);
    }
    EXPECT_TRUE(ui.m_pBtnQuery->isEnabled());
}

TEST(DeveloperPage, TheCombosAfterALanguageChangeAndTheSwitchColumns)
{
    Fixture f(ShellTestOptions(), 2);
    const DeveloperPage::Form& ui = f.page->form();
    EXPECT_EQ(ui.m_pLabelTelnet->text(), TextTable::text(243));
    EXPECT_EQ(ui.m_pLabelLog->text(), TextTable::text(242));
    EXPECT_EQ(ui.m_pBtnQuery->text(), TextTable::text(139));
    EXPECT_EQ(ui.m_pBtnSet->text(), TextTable::text(64));
    ASSERT_NE(qobject_cast<UserNameEdit*>(ui.m_pEditUsername), nullptr) << "a user name travels whole";
    EXPECT_EQ(qobject_cast<UserNameEdit*>(ui.m_pEditUsername)->limit(), nullptr);
    EXPECT_EQ(ui.m_pEditPassword->echoMode(), QLineEdit::Password);
    const QString englishOn = TextTable::text(240);

    ui.m_pComTelnet->setCurrentIndex(0);
    ui.m_pComLog->setCurrentIndex(0);
    for (int language : { 1, 0, 1 }) {
        SCOPED_TRACE(language);
        GKAppSetting::instance()->setLanguage(language);
        QApplication::sendPostedEvents();
        for (QComboBox* box : { ui.m_pComTelnet, ui.m_pComLog }) {
            ASSERT_EQ(box->count(), 2);
            EXPECT_EQ(box->itemText(0), TextTable::text(240));
            EXPECT_EQ(box->itemText(1), TextTable::text(241));
            EXPECT_EQ(box->currentIndex(), 1);
            // Wide enough for its entries.
            EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->itemText(0)));
        }
        EXPECT_EQ(ui.m_pLabelTelnet->text(), TextTable::text(243));
    }
    EXPECT_NE(TextTable::text(240), englishOn) << "the second language is another";

    // A password broadcast leaves the typed password.
    ui.m_pEditPassword->setText(QStringLiteral("typed"));
    QApplication::postEvent(f.page.get(), new QEvent(PasswordChangedEvent));
    QApplication::sendPostedEvents();
    EXPECT_EQ(ui.m_pEditPassword->text(), QStringLiteral("typed"));

    // Columns 6 and 7 show what a query stored.
    f.devices[0]->telnetSwitch = QStringLiteral("true");
    f.devices[0]->exportDiskSwitch = QStringLiteral("false");
    const int row = f.model()->devices().indexOf(f.devices[0]);
    EXPECT_EQ(f.model()->data(f.model()->index(row, 6)).toString(), QStringLiteral("true"));
    EXPECT_EQ(f.model()->data(f.model()->index(row, 7)).toString(), QStringLiteral("false"));
    // The columns fit what they show (CheckBoxTableView::fitColumns): the
    // widths the page set hold only until the first fit.
    EXPECT_GE(f.page->tableView()->columnWidth(4), CheckBoxTableView::kMinColumn);
}

} // namespace test_developer_page
