// The initial device page on the shared PageFixture: the checks in their
// order (a device without the multicast key stops the batch and marks
// none), what each device is given (the new password, the camera password
// even from the disabled edit, the sync flag by Set Mode), the whole page
// disabled while busy, Set Mode back at index 0 after a language change,
// the password broadcast into all three edits, the looks by edition.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "pages/ui/InitialDevice.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <gtest/gtest.h>

namespace test_initial_device_page
{

namespace
{

using Fixture = PageFixture<InitialDevice>;

ShellTestOptions options(int edition, int protocol)
{
    // Shell options from an edition and a protocol number; the checks test passes protocol 1 for
    // its VLNet case.
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

// New devices as the multicast search lists them (with key and id); the
// one at `vlnetOnly` has neither, as the VLNet search alone finds it.
QList<DeviceInfo*> listNew(Fixture& f, int count, int vlnetOnly = -1)
{
    TableDevices set;
    for (int i = 0; i < count; ++i) {
        TableDeviceSpec spec;
        spec.ip = QStringLiteral("192.168.1.%1").arg(i + 1);
        spec.activated = false;
        DeviceInfo* d = set.add(spec);
        // Every device except the one at vlnetOnly gets the same key text and an id that differs
        // by index.
        if (i != vlnetOnly) {
            copyRecordText(d->searchRecord.devEnc, QByteArrayLiteral("a2V5"));
            copyRecordText(d->searchRecord.devId, QByteArray("aWQ") + QByteArray::number(i));
        }
    }
    return f.list(set);
}

} // namespace

TEST(InitialDevicePage, AnActivationGivesEachDeviceTheNewPasswordAndTheCameraPassword)
{
    // A manual clock, so the page's check timer never fires by itself during the test.
    MockClock clock(MockClock::Manual);
    // The fixture itself brings no devices; listNew lists the three.
    Fixture f(options(0, 0), 0);
    listNew(f, 3);
    const InitialDevice::Form& ui = f.page->form();
    EXPECT_FALSE(ui.m_pEditUserName->isEnabled()) << "always the default user";
    ASSERT_NE(ui.m_pEditPwd->limit(), nullptr);
    EXPECT_EQ(ui.m_pEditPwd->limit()->bytes, 1000) << "the activation's own length, which every login takes";
    EXPECT_EQ(ui.m_pComSetMode->currentIndex(), 0);
    EXPECT_FALSE(ui.m_pEditSyncIPCPwd->isEnabled());
    ASSERT_EQ(f.page->tableModel()->rowCount(), 3);

    // Both Set Mode indexes run the same activation; only the camera edit's enabled state and
    // syncPassword differ between them.
    for (int index : { 0, 1 }) {
        SCOPED_TRACE(index);
        ui.m_pEditPwd->setText(QStringLiteral("Fresh_1234"));
        ui.m_pEditConfirmPwd->setText(QStringLiteral("Fresh_1234"));
        ui.m_pEditSyncIPCPwd->setText(QStringLiteral("Cam_5678"));
        ui.m_pComSetMode->setCurrentIndex(index);
        EXPECT_EQ(ui.m_pEditSyncIPCPwd->isEnabled(), index == 1);
        // The first pass's tasks are cleared so each pass is compared on its own.
        f.tasks.clear();
        f.checkAll();
        f.page->OnClickInitialized();
        EXPECT_TRUE(f.answers.messages.empty());
        // Asserted so the loops below run only with one task per listed device.
        ASSERT_EQ(f.taskDevices(), f.devices);
        for (const PageFixtureTask& t : f.tasks)
            EXPECT_EQ(t.function, &DeviceInfo::doActivateWork);
        for (DeviceInfo* d : f.devices) {
            EXPECT_EQ(d->status(DeviceInfo::ActivateFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->initialDevicePage, f.page.get());
            EXPECT_EQ(d->user, GKAppSetting::instance()->defaultUser());
            EXPECT_EQ(d->password, QStringLiteral("Fresh_1234"));
            EXPECT_EQ(d->newPassword, QStringLiteral("Fresh_1234"));
            // The camera edit's text is stored even while it is disabled.
            EXPECT_EQ(d->cameraConnectionPassword, QStringLiteral("Cam_5678"));
            // syncPassword is set for index 0 and cleared for index 1, the reverse of the camera
            // edit's enabled state.
            EXPECT_EQ(d->syncPassword, index == 0);
        }
        // The whole page, table included, waits for the batch.
        EXPECT_FALSE(f.page->isEnabled());
        EXPECT_FALSE(f.page->tableView()->isEnabled());
        EXPECT_FALSE(ui.m_pBtnInitialized->isEnabled());
        // The check timer runs while the batch is under way.
        EXPECT_TRUE(f.page->checkTimer()->isActive());
        // setBusy(true) enables the page and its button again, yet the user-name edit stays
        // disabled as at construction.
        f.page->setBusy(true);
        EXPECT_TRUE(f.page->isEnabled());
        EXPECT_TRUE(ui.m_pBtnInitialized->isEnabled());
        EXPECT_FALSE(ui.m_pEditUserName->isEnabled());
    }
}

TEST(InitialDevicePage, TheChecksInTheirOrder)
{
    struct Case {
        const char* name;
        int protocol;
        const char* password;
        const char* confirmation;
        int vlnetOnly;
        int text;
    };
    // The cases fix the order of the checks. The password comes first, then its confirmation, then
    // the protocol, then each device's key; under protocol 1 a mismatch is still what is reported.
    const Case cases[] = {
        { "both empty", 0, "", "", -1, 222 },
        { "confirmation empty", 0, "abc", "", -1, 223 },
        { "confirmation differs", 0, "abc", "abd", -1, 223 },
        { "VLNet protocol", 1, "abc", "abc", -1, 261 },
        { "a mismatch before the protocol", 1, "abc", "x", -1, 223 },
        { "a device without the multicast key", 0, "abc", "abc", 1, 284 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockClock clock(MockClock::Manual);
        Fixture f(options(0, c.protocol), 0);
        // With vlnetOnly 1, row 1 lacks the key, and even row 0 before it stays unmarked.
        listNew(f, 3, c.vlnetOnly);
        const InitialDevice::Form& ui = f.page->form();
        ui.m_pEditPwd->setText(QLatin1String(c.password));
        ui.m_pEditConfirmPwd->setText(QLatin1String(c.confirmation));
        f.checkAll();
        f.page->OnClickInitialized();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { c.text });
        EXPECT_TRUE(f.tasks.empty());
        for (DeviceInfo* d : f.devices) {
            EXPECT_EQ(d->status(DeviceInfo::ActivateFamily), DeviceStatus::None);
            EXPECT_EQ(d->initialDevicePage, nullptr);
        }
        // Every refusal leaves the page enabled, as nothing was started.
        EXPECT_TRUE(f.page->isEnabled());
    }
    // With no row checked and no password typed, the message is the nothing-checked one, so that
    // check runs before the password checks.
    MockClock clock(MockClock::Manual);
    Fixture f(options(0, 0), 0);
    listNew(f, 2);
    f.page->OnClickInitialized();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });
}

TEST(InitialDevicePage, LanguageAndPasswordBroadcasts)
{
    MockClock clock(MockClock::Manual);
    Fixture f(options(0, 0), 0);
    const InitialDevice::Form& ui = f.page->form();
    // Index 1 enables the camera edit, so the test can show that the language change both resets
    // the index and disables the edit again.
    ui.m_pComSetMode->setCurrentIndex(1);
    EXPECT_TRUE(ui.m_pEditSyncIPCPwd->isEnabled());
    QEvent language(LanguageChangedEvent);
    // sendEvent delivers the event at once, so no posted events need draining here.
    QCoreApplication::sendEvent(f.page.get(), &language);
    EXPECT_EQ(ui.m_pComSetMode->count(), 2);
    EXPECT_EQ(ui.m_pComSetMode->currentIndex(), 0);
    EXPECT_EQ(ui.m_pComSetMode->itemText(0), TextTable::text(279));
    EXPECT_FALSE(ui.m_pEditSyncIPCPwd->isEnabled());

    // All three edits get text first, so each replacement by the broadcast is visible.
    for (PasswordEdit* e : { ui.m_pEditPwd, ui.m_pEditConfirmPwd, ui.m_pEditSyncIPCPwd })
        e->setText(QStringLiteral("typed"));
    QEvent password(PasswordChangedEvent);
    QCoreApplication::sendEvent(f.page.get(), &password);
    for (PasswordEdit* e : { ui.m_pEditPwd, ui.m_pEditConfirmPwd, ui.m_pEditSyncIPCPwd })
        EXPECT_EQ(e->text(), GKAppSetting::instance()->defaultPassword()) << e->objectName().toStdString();
}

TEST(InitialDevicePage, TheLooksByEdition)
{
    // Per edition: the "labels" property, whether Set Mode is renamed FilterCombo and whether
    // column 2 is hidden.
    struct Case {
        int edition;
        const char* labels;
        bool filterNames;
        bool hidesColumn2;
    };
    const Case cases[] = {
        { 0, "", false, false },
        { 54, "light", true, false },
        { 57, "black", false, true },
        { 58, "orange", false, false }, // the other way round than on the other pages
        { 59, "red", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        MockClock clock(MockClock::Manual);
        // No devices are needed, since only the form and the table's columns are checked.
        Fixture f(options(c.edition, 0), 0);
        EXPECT_EQ(f.page->property("labels").toString(), QLatin1String(c.labels));
        EXPECT_EQ(f.page->form().m_pComSetMode->objectName(),
            c.filterNames ? QStringLiteral("FilterCombo") : QStringLiteral("m_pComSetMode"));
        EXPECT_EQ(f.page->tableView()->isColumnHidden(2), c.hidesColumn2);
    }
}

} // namespace test_initial_device_page
