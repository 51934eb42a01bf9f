// The automatic-upgrade page without devices on the network: the page
// fixture (offscreen, dialogs answered, the work pool's tasks recorded and
// kept from running) and a manual clock for the check timer. The refusals
// that touch no device, the entry of each device by its activation state,
// the busy state through the sequences' steps (their logged-out wait for
// the reboot included) until the last one ends, the file dialog, the
// edition's looks and the web page.
#include "MockClock.h"
#include "PageFixture.h"
#include "UpgradePageTests.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceStatuses.h"
#include "operations/WorkerTable.h"
#include "shell/ui/LineEdit.h"
#include "upgrade/ui/AutoUpgrade.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace test_auto_upgrade_page
{

using D = DeviceInfo;
using AutoPageFixture = PageFixture<AutoUpgrade>;

namespace
{

QString firmwareFile(const QTemporaryDir& dir)
{
    return writeFirmware(dir, "IPC_auto.sw", 4096, '\x3c');
}

// What a multicast search gives every listed device: its id and key.
void giveActivationKeys(const AutoPageFixture& f)
{
    for (D* d : f.devices) {
        copyRecordText(d->searchRecord.devId, "aWQ=");
        copyRecordText(d->searchRecord.devEnc, "a2V5");
    }
}

std::vector<bool> inputStates(const AutoUpgrade::Form& ui)
{
    return { ui.m_pEditFilePath->isEnabled(), ui.m_pEditUserName->isEnabled(),
        ui.m_pEditPassword->isEnabled(), ui.m_pBtnOpen->isEnabled(), ui.m_pBtnUpgrade->isEnabled() };
}
const std::vector<bool> kEnabled(5, true);
const std::vector<bool> kDisabled(5, false);

QStringList rowTexts(const AutoPageFixture& f, D* d)
{
    QStringList out;
    const int row = f.model()->devices().indexOf(d);
    for (int c = 0; row >= 0 && c < f.model()->columnCount(); ++c)
        out << f.model()->data(f.model()->index(row, c), Qt::DisplayRole).toString();
    return out;
}

bool idle(const AutoPageFixture& f)
{
    return inputStates(f.page->form()) == kEnabled && f.bar->isEnabled() && !f.page->isBatchRunning();
}

} // namespace

// Each refusal shows its text in its box before any device is touched: a
// folder is refused as a missing file is.
TEST(AutoUpgradePage, RefusalsTouchNoDevice)
{
    QTemporaryDir dir;
    const QString good = firmwareFile(dir);
    struct Case {
        const char* what;
        QString path;
        int protocol;
        bool check;
        bool keys;
        QString password;
        int text;
        int buttons;
        int icon;
        bool styled;
    };
    const QString pw = QStringLiteral("pw");
    const Case cases[] = {
        { "missing file", dir.filePath(QStringLiteral("none.sw")), 0, true, true, pw, 50,
            GKMessageBox::OkCancel, GKMessageBox::InformationIcon, true },
        { "a folder", dir.path(), 0, true, true, pw, 50, GKMessageBox::OkCancel,
            GKMessageBox::InformationIcon, true },
        { "no path", QString(), 0, true, true, pw, 50, GKMessageBox::OkCancel, GKMessageBox::InformationIcon,
            true },
        { "nothing checked", good, 0, false, true, pw, 51, GKMessageBox::OkOnly, GKMessageBox::WarningIcon,
            true },
        { "empty password", good, 0, true, true, QString(), 222, GKMessageBox::OkOnly,
            GKMessageBox::WarningIcon, false },
        { "the VLNet protocol", good, 1, true, true, pw, 261, GKMessageBox::OkOnly, GKMessageBox::WarningIcon,
            false },
        { "a device without its key", good, 0, true, false, pw, 284, GKMessageBox::OkOnly,
            GKMessageBox::WarningIcon, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AutoPageFixture f(pageOptions(0, c.protocol), 3);
        if (c.keys)
            giveActivationKeys(f);
        const AutoUpgrade::Form& ui = f.page->form();
        ui.m_pEditFilePath->setText(c.path);
        ui.m_pEditPassword->setText(c.password);
        if (c.check)
            f.checkAll();
        f.page->OnClickUpgrade();

        ASSERT_NO_FATAL_FAILURE(expectRefusalBox(f.answers, c.text, c.buttons, c.icon,
            c.styled ? QLatin1String(AutoUpgrade::kMessageStyleSheet) : QString()));
        EXPECT_TRUE(f.tasks.empty());
        EXPECT_TRUE(idle(f));
        EXPECT_FALSE(f.page->checkTimer()->isActive());
        EXPECT_EQ(ui.m_pEditFilePath->text(), c.path) << "the edits keep their texts";
        for (D* d : f.devices) {
            EXPECT_EQ(d->status(D::AutoUpgradeFamily), -1);
            EXPECT_EQ(d->lastStatus(), -1);
            EXPECT_EQ(d->autoUpgradePage, nullptr);
            EXPECT_FALSE(d->autoUpgradeRunning.load());
            EXPECT_TRUE(d->upgradeFilePath.isEmpty());
        }
    }
}

// An activated device starts with the upload (26), a new one with its
// activation (30); each is marked pending where the table shows it, and
// its sequence runs.
TEST(AutoUpgradePage, EachDeviceStartsByItsActivationState)
{
    QTemporaryDir dir;
    const QString path = firmwareFile(dir);
    for (const int edition : { 0, 1 }) { // the last status shown, family 13 shown
        SCOPED_TRACE(edition);
        AutoPageFixture f(pageOptions(edition), 4);
        giveActivationKeys(f);
        f.devices[1]->searchRecord.sdk.is_first_login = 1;
        f.devices[3]->searchRecord.sdk.is_first_login = 1;
        const AutoUpgrade::Form& ui = f.page->form();
        ui.m_pEditFilePath->setText(path);
        ui.m_pEditUserName->setText(QStringLiteral("admin"));
        ui.m_pEditPassword->setText(QStringLiteral("New_pass1"));
        f.checkAll();
        f.page->OnClickUpgrade();

        EXPECT_TRUE(f.answers.messages.empty());
        ASSERT_EQ(f.tasks.size(), 4u);
        QList<D*> checked;
        f.model()->checkedDevices(checked);
        EXPECT_EQ(f.taskDevices(), checked);
        for (const PageFixtureTask& t : f.tasks) {
            SCOPED_TRACE(t.device->ip().toStdString());
            EXPECT_EQ(t.function, t.device->isActivated() ? &D::doAutoUpgradeWork : &D::doAutoActivateWork);
            EXPECT_EQ(t.queue, WorkPool::NormalQueue);
        }
        for (D* d : f.devices) {
            EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->status(D::AutoUpgradeFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->lastStatus(), DeviceStatus::Pending);
            EXPECT_TRUE(rowTexts(f, d).contains(TextTable::text(19))) << "pending, in the status column";
            EXPECT_EQ(d->autoUpgradePage, f.page.get());
            EXPECT_TRUE(d->autoUpgradeRunning.load());
            EXPECT_TRUE(d->isBusy());
            EXPECT_EQ(d->upgradeFilePath, path);
            EXPECT_EQ(d->user, QStringLiteral("admin"));
            EXPECT_EQ(d->password, QStringLiteral("New_pass1"));
            EXPECT_EQ(d->activationPassword, QStringLiteral("New_pass1"));
        }
        EXPECT_EQ(inputStates(ui), kDisabled);
        EXPECT_FALSE(f.bar->isEnabled()) << "the whole tool bar";
        EXPECT_TRUE(f.page->checkTimer()->isActive());
        EXPECT_EQ(f.page->work().workList().size(), 4);
    }
}

// The page stays busy while any sequence runs, also while its device is
// logged out waiting for the reboot; it comes back when the last one ends,
// by whatever step (an upload code that ends it, a search that gave up).
TEST(AutoUpgradePage, ThePageStaysBusyUntilTheLastSequenceEnds)
{
    QTemporaryDir dir;
    const QString path = firmwareFile(dir);
    for (const int ending : { 395, 396 }) {
        SCOPED_TRACE(ending);
        MockClock clock(MockClock::Manual);
        AutoPageFixture f(pageOptions(0), 2);
        giveActivationKeys(f);
        f.page->form().m_pEditFilePath->setText(path);
        f.checkAll();
        f.page->OnClickUpgrade();
        ASSERT_EQ(f.tasks.size(), 2u);
        D* waiting = f.devices[0];
        D* failing = f.devices[1];
        // The search's wait is not this test's: no timer of it.
        WorkerTable::setFunction(WorkerStep::StartAutoUpgradeSearchTimer, [](D*) {});

        // The first device's upload is done: logged out, it waits for its
        // reboot; the other's upgrade ends with an upload code that ends it.
        for (D* d : f.devices)
            d->operation = D::AutoUpgrade;
        QCoreApplication::postEvent(waiting, new QUpgradeEvent(AutoUpgradeEvent, 391));
        QCoreApplication::postEvent(failing, new QUpgradeEvent(AutoUpgradeEvent, ending));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(waiting->operation.load(), int(D::AutoSearch));
        EXPECT_FALSE(waiting->loggedIn.load());
        EXPECT_TRUE(waiting->autoUpgradeRunning.load());
        EXPECT_FALSE(failing->autoUpgradeRunning.load()) << "its sequence has ended";
        EXPECT_EQ(f.page->work().workList(), QList<D*> { waiting });
        for (int tick = 0; tick < 5; ++tick) {
            clock.advance(1000);
            EXPECT_EQ(inputStates(f.page->form()), kDisabled) << tick;
            EXPECT_FALSE(f.bar->isEnabled());
        }

        // Its search gives up: the last sequence has ended.
        QCoreApplication::postEvent(waiting, new QUpgradeEvent(AutoUpgradeSearchEvent, SearchCode::GaveUp));
        QCoreApplication::sendPostedEvents();
        clock.advance(1000);
        EXPECT_FALSE(waiting->autoUpgradeRunning.load());
        EXPECT_TRUE(f.page->work().workList().isEmpty());
        EXPECT_TRUE(idle(f));
        EXPECT_FALSE(f.page->checkTimer()->isActive());
        WorkerTable::reset();
    }
}

// A sequence that ends in its activation shows the activation's outcome
// where the row shows the sequence, not the pending mark.
TEST(AutoUpgradePage, AFailedActivationShowsItsOutcomeInTheRow)
{
    QTemporaryDir dir;
    AutoPageFixture f(pageOptions(1), 1); // an edition whose table shows the sequence's family
    giveActivationKeys(f);
    D* d = f.devices.first();
    d->searchRecord.sdk.is_first_login = 1;
    f.page->form().m_pEditFilePath->setText(firmwareFile(dir));
    f.checkAll();
    f.page->OnClickUpgrade();
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.tasks[0].function, &D::doAutoActivateWork);
    d->operation = D::AutoActivate;
    d->loggedIn = true; // as the activation's pre-check leaves it
    QCoreApplication::postEvent(d, new QMultiEvent(AutoActivateEvent, MultiWeakPassword));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    const int weak = multicastActivationStatus(MultiWeakPassword);
    EXPECT_EQ(d->lastStatus(), weak);
    EXPECT_EQ(d->status(D::AutoUpgradeFamily), weak);
    EXPECT_TRUE(rowTexts(f, d).contains(TextTable::text(D::statusTextId(weak))));
    EXPECT_FALSE(d->autoUpgradeRunning.load());
    EXPECT_TRUE(idle(f));
}

// A device that another page's batch reports does not end this page's
// sequence of it; nor does a step that only refreshes the row.
TEST(AutoUpgradePage, OnlyTheEndOfItsOwnSequenceClearsTheMark)
{
    QTemporaryDir dir;
    AutoPageFixture f(pageOptions(0), 2);
    giveActivationKeys(f);
    f.page->form().m_pEditFilePath->setText(firmwareFile(dir));
    f.check(0);
    f.page->OnClickUpgrade();
    D* inBatch = f.model()->deviceAt(f.index(0));
    D* other = f.model()->deviceAt(f.index(1));
    other->autoUpgradeRunning = true; // as a mark this page did not set
    f.page->removeWorkDevice(other, true);
    f.page->removeWorkDevice(inBatch, false);
    EXPECT_TRUE(other->autoUpgradeRunning.load());
    EXPECT_TRUE(inBatch->autoUpgradeRunning.load());
    f.page->removeWorkDevice(inBatch, true);
    EXPECT_FALSE(inBatch->autoUpgradeRunning.load());
    other->autoUpgradeRunning = false;
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(idle(f));
}

TEST(AutoUpgradePage, ACancelledFileDialogEmptiesThePath)
{
    AutoPageFixture f;
    const AutoUpgrade::Form& ui = f.page->form();
    ASSERT_NO_FATAL_FAILURE(
        expectFileDialog(f, QStringLiteral("/fw/IPC_V3.sw"), QStringLiteral("(*.sw*  *.SW*)")));
    f.page->OnClickOpenFile(); // cancelled
    EXPECT_TRUE(ui.m_pEditFilePath->text().isEmpty());
    giveActivationKeys(f);
    f.checkAll();
    f.page->OnClickUpgrade();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 50 });
}

// The form's texts and limits, edition 33's column widths, and the web page
// opened with raised rights in editions 0 and 61 to 67 only.
TEST(AutoUpgradePage, TheEditionsLooksAndItsWebPage)
{
    struct Case {
        int edition;
        bool widths;
        bool elevated;
    } cases[] = { { 33, true, false }, { 0, false, true }, { 61, false, true }, { 65, false, true },
        { 67, false, true }, { 60, false, false }, { 68, false, false }, { 1, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        AutoPageFixture f(pageOptions(c.edition), 2);
        const AutoUpgrade::Form& ui = f.page->form();
        EXPECT_EQ(ui.m_pLabelFilePath->text(), TextTable::text(48));
        EXPECT_EQ(ui.m_pBtnOpen->text(), TextTable::text(49));
        EXPECT_EQ(ui.m_pBtnUpgrade->text(), TextTable::text(11));
        EXPECT_EQ(ui.m_pLabelUserName->text(), TextTable::text(12));
        EXPECT_EQ(ui.m_pLabelPassWord->text(), TextTable::text(13));
        ASSERT_NE(qobject_cast<UserNameEdit*>(ui.m_pEditUserName), nullptr) << "a user name travels whole";
        EXPECT_EQ(ui.m_pEditPassword->limit(), PasswordEdit::loginLimit())
            << "every password the program sets";
        EXPECT_EQ(ui.m_pEditPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(ui.m_pEditUserName->text(), GKAppSetting::instance()->defaultUser());
        EXPECT_EQ(ui.m_pEditPassword->text(), GKAppSetting::instance()->defaultPassword());
        const QHeaderView* header = f.page->tableView()->horizontalHeader();
        if (c.widths) {
            EXPECT_EQ(header->sectionSize(4), 240);
            EXPECT_EQ(header->sectionSize(5), 160);
        }
        EXPECT_EQ(PageEditions::autoUpgradeLooks(c.edition).columnWidths.isEmpty(), !c.widths);

        f.page->onClickTableView(f.index(0, 1));
        ASSERT_EQ(f.opened.size(), 1u);
        EXPECT_EQ(f.opened[0].elevated, c.elevated);
        EXPECT_EQ(QString::fromStdString(f.opened[0].url),
            QStringLiteral("http://%1:80").arg(f.model()->deviceAt(f.index(0))->ip()));
        f.page->onClickTableView(f.index(0, 2));
        EXPECT_EQ(f.opened.size(), 1u) << "other columns open nothing";
    }
}

} // namespace test_auto_upgrade_page
