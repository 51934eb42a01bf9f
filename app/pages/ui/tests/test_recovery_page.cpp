// The recovery page on the shared PageFixture: the dialog's form by edition,
// protocol and switch, the reset setter and the entry it leads to; the
// refusals in their order; the silent stops; the fixed choice without a
// dialog; the Reboot button; the switch back at index 0 after a language
// change.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/DefaultSelection.h"
#include "pages/ui/RecoveryDevice.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <gtest/gtest.h>

namespace test_recovery_page
{

namespace
{

using Fixture = PageFixture<RecoveryDevice>;

// Sets the edition and the protocol (curpro) and leaves every other option at its default.
ShellTestOptions options(int edition, int protocol)
{
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

// Answers the choice dialog: records its form and ticks what `tick` does.
struct DialogSpy {
    // How many choice dialogs were answered.
    int shown = 0;
    // The mode of the last dialog answered; it stays -1 if none was shown.
    int mode = -1;
};
// Any dialog that is not a DefaultSelection gets -1. The tick may be empty, and the dialog's own
// result() is returned after the tick, so a dialog that is neither confirmed nor cancelled returns
// whatever result() already holds.
void answerWith(Fixture& f, DialogSpy& spy, std::function<void(DefaultSelection&)> tick)
{
    f.answers.onDialog = [&spy, tick](QDialog& dialog) {
        auto* d = qobject_cast<DefaultSelection*>(&dialog);
        if (!d)
            return -1;
        ++spy.shown;
        spy.mode = d->mode;
        if (tick)
            tick(*d);
        return d->result();
    };
}

using Items = std::array<quint8, 11>;
using FactoryItems = std::array<quint8, 9>;

} // namespace

TEST(RecoveryPage, TheFormSetterAndEntryByEditionProtocolAndSwitch)
{
    // Which fields the page fills: resetItems with kind 0, factoryResetItems with kind 1, or
    // factoryTypeChoice with kind 2.
    enum Setter { Items0, Factory1, Inactive2 };
    struct Case {
        const char* name;
        int edition;
        int protocol;
        int switchIndex;
        int dialogMode; // -1: no dialog
        Setter setter;
        WorkTask::Function entry;
    };
    // Edition 40 under VLNet shows no dialog and takes a fixed choice; every other case shows one
    // dialog, and only the reset-type switch changes the entry to doRecoveryToInactiveWork.
    const Case cases[] = {
        { "fixed choice under VLNet", 40, 1, 0, -1, Items0, &DeviceInfo::doRecoveryWork },
        { "fixed edition under the web", 40, 0, 0, 1, Factory1, &DeviceInfo::doRecoveryWork },
        { "web categories into the VLNet record", 28, 1, 0, 1, Items0, &DeviceInfo::doRecoveryWork },
        { "web-only edition under VLNet", 43, 1, 0, 1, Factory1, &DeviceInfo::doRecoveryWork },
        { "media categories under VLNet", 1, 1, 0, 0, Items0, &DeviceInfo::doRecoveryWork },
        { "reset type under the web", 0, 0, 1, 2, Inactive2, &DeviceInfo::doRecoveryToInactiveWork },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockClock clock(MockClock::Manual);
        Fixture f(options(c.edition, c.protocol));
        // Index 1 of the switch selects the reset type; index 0 leaves the category choice.
        f.page->form().m_pComDevType->setCurrentIndex(c.switchIndex);
        DialogSpy spy;
        answerWith(f, spy, [](DefaultSelection& d) {
            const DefaultSelection::Form& w = d.form();
            if (d.mode == DefaultSelection::MediaCategories) {
                w.m_cRecord->click();
                w.m_cNetwork->click();
                w.m_rExceptNetwork->click();
            } else if (d.mode == DefaultSelection::WebCategories) {
                w.m_cHttpChannel->click();
                w.m_cHttpNetwork->click();
                w.m_rAll->click();
            } else {
                // Neither category mode: the cloud type at index 2, which shows up later as
                // factoryTypeChoice 2.
                w.m_pComCloudType->setCurrentIndex(2);
            }
            w.m_bConfirm->click();
        });
        f.check(0);
        f.check(2);
        f.page->OnClickRecovery();
        // Before anything goes: how many devices, and what the choice takes
        // from them (the address with the network's parameters, the password
        // of factory defaults).
        ASSERT_EQ(f.answers.messages.size(), 1u);
        const Dialogs::MessageRequest& asked = f.answers.messages[0];
        EXPECT_EQ(asked.buttonMode, GKMessageBox::OkCancel);
        EXPECT_EQ(asked.titleId, 221);
        // The question is 332 with the count 2, plus 333 for the reset type, plus 334 whenever the
        // mode is not 0, which includes -1 (no dialog). E.g. the fixed choice gives 332 then 334.
        QString said = TextTable::text(332).arg(2);
        if (c.setter == Inactive2)
            said += QLatin1Char('\n') + TextTable::text(333);
        if (c.dialogMode != 0)
            said += QLatin1Char('\n') + TextTable::text(334);
        EXPECT_EQ(asked.text, said);
        // A dialog mode of -1 means no dialog was shown.
        EXPECT_EQ(spy.shown, c.dialogMode < 0 ? 0 : 1);
        if (c.dialogMode >= 0) {
            EXPECT_EQ(spy.mode, c.dialogMode);
        }
        ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[0], f.devices[2] }));
        for (const PageFixtureTask& t : f.tasks)
            EXPECT_EQ(t.function, c.entry);
        DeviceInfo* d = f.devices[2];
        EXPECT_EQ(d->status(DeviceInfo::RecoveryFamily), DeviceStatus::Pending);
        EXPECT_EQ(d->recoveryPage, f.page.get());
        EXPECT_EQ(d->user, GKAppSetting::instance()->defaultUser());
        switch (c.setter) {
        case Items0:
            EXPECT_EQ(d->resetKind, 0);
            if (c.dialogMode < 0) // everything but "except network"
                EXPECT_EQ(d->resetItems, (Items { 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1 }));
            else if (c.dialogMode == 0) // record, network, except network
                EXPECT_EQ(d->resetItems, (Items { 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0 }));
            else // channel first, network, pairing always, all-network last
                EXPECT_EQ(d->resetItems, (Items { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1 }));
            break;
        case Factory1:
            EXPECT_EQ(d->resetKind, 1);
            // ai, alarm, channel, device, network, record, system, event, except
            EXPECT_EQ(d->factoryResetItems, (FactoryItems { 0, 0, 1, 0, 1, 0, 0, 0, 0 }));
            break;
        case Inactive2:
            EXPECT_EQ(d->resetKind, 2);
            EXPECT_EQ(d->factoryTypeChoice, 2);
            break;
        }
        // After submission the recover button stays disabled and the 1000 ms check timer runs.
        EXPECT_FALSE(f.page->form().m_pBtnRecover->isEnabled());
        EXPECT_TRUE(f.page->checkTimer()->isActive());
        EXPECT_EQ(f.page->checkTimer()->interval(), 1000);
    }
}

TEST(RecoveryPage, TheRefusalsInTheirOrder)
{
    MockClock clock(MockClock::Manual);
    {
        Fixture f(options(1, 1));
        f.page->OnClickRecovery();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 }) << "nothing checked";
    }
    {
        // The reset type under VLNet is refused before the empty user.
        Fixture f(options(1, 1));
        f.check(1);
        f.page->form().m_pEditUserName->setText(QString());
        f.page->form().m_pComDevType->setCurrentIndex(1);
        f.page->OnClickRecovery();
        // Refusal 261 for the reset type under VLNet comes before the empty-user check.
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 261 });
        f.page->form().m_pComDevType->setCurrentIndex(0);
        f.page->OnClickRecovery();
        // Back at index 0, the empty user now gives 222; each click adds exactly one message.
        EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 261, 222 }));
        f.page->form().m_pEditUserName->setText(QStringLiteral("admin"));
        f.page->form().m_pEditPassword->setText(QString());
        f.page->OnClickRecovery();
        // An empty password gives the same 222 as an empty user.
        EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 261, 222, 222 }));
        EXPECT_TRUE(f.tasks.empty());
        // Nothing was marked: the status stays None and no task was made.
        EXPECT_EQ(f.devices[1]->status(DeviceInfo::RecoveryFamily), DeviceStatus::None);
        EXPECT_TRUE(f.page->form().m_pBtnRecover->isEnabled());
    }
}

TEST(RecoveryPage, AnUnconfirmedOrEmptyChoiceSendsNothingAndSaysNothing)
{
    struct Case {
        const char* name;
        int edition;
        int protocol;
        std::function<void(DefaultSelection&)> answer;
    };
    // Every case shows the dialog but ends with nothing chosen or without confirming.
    const Case cases[] = {
        { "media, confirmed with nothing", 1, 1, [](DefaultSelection& d) { d.form().m_bConfirm->click(); } },
        { "web, confirmed with nothing", 1, 0, [](DefaultSelection& d) { d.form().m_bConfirm->click(); } },
        { "web, only except-network counts for nothing", 1, 0,
            [](DefaultSelection& d) {
                // Network chosen and taken away again leaves nothing.
                d.form().m_cHttpNetwork->click();
                d.form().m_rExceptNetwork->click();
                d.form().m_cHttpNetwork->click();
                d.form().m_bConfirm->click();
            } },
        { "web, cancelled", 1, 0,
            [](DefaultSelection& d) {
                d.form().m_cHttpRecord->click();
                // A category is ticked, but Cancel discards it.
                d.form().m_bCancel->click();
            } },
        { "media, closed", 1, 1, [](DefaultSelection& d) { d.form().m_cRecord->click(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockClock clock(MockClock::Manual);
        Fixture f(options(c.edition, c.protocol));
        DialogSpy spy;
        // In "media, closed" the tick only checks a box, so the dialog returns the result() it
        // already had, without confirm or cancel.
        answerWith(f, spy, c.answer);
        f.checkAll();
        f.page->OnClickRecovery();
        EXPECT_EQ(spy.shown, 1);
        // Not even the count question is asked, so the choice dialog comes before the question,
        // and an empty choice stops without a word.
        EXPECT_TRUE(f.answers.messages.empty());
        EXPECT_TRUE(f.tasks.empty());
        EXPECT_EQ(f.devices[0]->status(DeviceInfo::RecoveryFamily), DeviceStatus::None);
        EXPECT_EQ(f.devices[0]->recoveryPage, nullptr);
        EXPECT_TRUE(f.page->form().m_pBtnRecover->isEnabled());
        EXPECT_FALSE(f.page->isBatchRunning());
    }
}

TEST(RecoveryPage, TheRebootButtonOnlyInItsEdition)
{
    MockClock clock(MockClock::Manual);
    {
        Fixture f(options(0, 0));
        // isVisibleTo the page checks the button's own visibility even when the page itself is not
        // shown.
        EXPECT_FALSE(f.page->form().m_pBtnReboot->isVisibleTo(f.page.get()));
    }
    Fixture f(options(33, 0));
    const RecoveryDevice::Form& ui = f.page->form();
    EXPECT_TRUE(ui.m_pBtnReboot->isVisibleTo(f.page.get()));
    EXPECT_EQ(ui.m_pBtnReboot->text(), TextTable::text(61));
    f.check(3);
    ui.m_pEditPassword->setText(QString());
    // An empty password refuses the reboot with 222, as it does for the recovery.
    f.page->OnClickReboot();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 222 });
    ui.m_pEditPassword->setText(QStringLiteral("pw"));
    f.page->OnClickReboot();
    // One task, for the only checked row, with the reboot entry rather than a recovery one.
    ASSERT_EQ(f.taskDevices(), QList<DeviceInfo*> { f.devices[3] });
    EXPECT_EQ(f.tasks[0].function, &DeviceInfo::doRecoveryRebootWork);
    EXPECT_EQ(f.devices[3]->status(DeviceInfo::RecoveryFamily), DeviceStatus::Pending);
    EXPECT_EQ(f.devices[3]->password, QStringLiteral("pw"));
    EXPECT_FALSE(ui.m_pBtnReboot->isEnabled());
    // A reboot disables both buttons, so no recovery can start while it runs.
    EXPECT_FALSE(ui.m_pBtnRecover->isEnabled());
}

TEST(RecoveryPage, TheFormAndALanguageChange)
{
    MockClock clock(MockClock::Manual);
    Fixture f(options(54, 0));
    const RecoveryDevice::Form& ui = f.page->form();
    // Edition 54 hides the m_pComType combo and disables it.
    EXPECT_FALSE(ui.m_pComType->isVisibleTo(f.page.get()));
    EXPECT_FALSE(ui.m_pComType->isEnabled());
    EXPECT_EQ(ui.m_pEditUserName->limit(), nullptr) << "a user name travels whole";
    EXPECT_EQ(ui.m_pEditPassword->limit(), PasswordEdit::loginLimit()) << "every password the program sets";
    EXPECT_EQ(ui.m_pEditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.m_pBtnRecover->text(), TextTable::text(197));
    ASSERT_EQ(ui.m_pComDevType->count(), 2);
    EXPECT_EQ(ui.m_pComDevType->itemText(1), TextTable::text(298));
    // Edition 54 has the "light" labels look and a FilterCombo switch.
    EXPECT_EQ(f.page->property("labels").toString(), QStringLiteral("light"));
    EXPECT_EQ(ui.m_pComDevType->objectName(), QStringLiteral("FilterCombo"));

    ui.m_pComDevType->setCurrentIndex(1);
    QEvent language(LanguageChangedEvent);
    // sendEvent delivers the event at once; the switch goes back to index 0 and still has two
    // items, not a second set added on top.
    QCoreApplication::sendEvent(f.page.get(), &language);
    EXPECT_EQ(ui.m_pComDevType->currentIndex(), 0);
    EXPECT_EQ(ui.m_pComDevType->count(), 2);
}

} // namespace test_recovery_page
