// The upgrade page without devices on the network: the page fixture
// (offscreen, dialogs answered, the work pool's tasks recorded and kept from
// running), a manual clock and a fake search for the supervisor. The
// refusals that change no device, a batch whose devices the test reports
// through upload, reboot and search (the page stays busy until the
// workbook is written), the phases as the devices' events, the secondary
// actions and their end, the edition's controls, the broadcasts, and the
// end of an upload thread before the firmware file goes.
#include "MockClock.h"
#include "PageFixture.h"
#include "UpgradePageTests.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceStatuses.h"
#include "devices/UploadThread.h"
#include "operations/WriteSender.h"
#include "pages/ui/BatchPageRows.h"
#include "search/SearchTransport.h"
#include "shell/ui/LineEdit.h"
#include "support/ThreadedSearch.h"
#include "support/qt_poll.h"
#include "upgrade/UpgradeResultChecker.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace test_upgrade_page
{

using D = DeviceInfo;
using Fixture = PageFixture<UpgradeFrame>;

namespace
{

// A firmware file of `size` bytes in `dir`.
QString firmwareFile(const QTemporaryDir& dir, int size, const char* name = "IPC_fw.bin")
{
    return writeFirmware(dir, name, size, '\x5a');
}

// The controls an upgrade batch disables, and whether they are enabled.
std::vector<bool> actionStates(const UpgradeFrame::Form& ui)
{
    return { ui.m_pEditFilePath->isEnabled(), ui.m_pBtnOpenFile->isEnabled(), ui.m_pBtnUpgrade->isEnabled(),
        ui.m_pBtnQuery->isEnabled(), ui.m_pBtnDefault->isEnabled(), ui.m_pBtnMatch->isEnabled() };
}
const std::vector<bool> kAllEnabled(6, true);
const std::vector<bool> kAllDisabled(6, false);

bool toolBarEnabled(const Fixture& f)
{
    QPushButton* b = f.bar->button(ToolBarButton::Search);
    return b && b->isEnabled();
}

// The UpgradeEvent codes posted to a device, taken before its state
// machine sees them.
class UpgradeCodes : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != UpgradeEvent)
            return false;
        codes << static_cast<QUpgradeEvent*>(e)->code;
        return true;
    }
    QList<int> codes;
};

QStringList workbooks(const ShellTestEnv& env)
{
    return QDir(env.dataDir() + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder)
        .entryList({ QStringLiteral("*.xlsx") });
}

QStringList firmwareCopies(const ShellTestEnv& env)
{
    return QDir(env.dataDir() + QLatin1Char('/') + QLatin1String(UpgradePackParser::kCopyFolder))
        .entryList(QDir::Files);
}

} // namespace

// The unusable file (missing, 1023 bytes), nothing checked and an empty
// password are refused with their texts, in that order; no device changes,
// nothing is submitted, the page stays usable. A usable file stays loaded
// after a refusal (its copy made off the GUI thread); an unusable one
// leaves nothing mapped and no copy.
TEST(UpgradePage, RefusalsChangeNoDevice)
{
    QTemporaryDir dir;
    const QString good = firmwareFile(dir, 4096);
    const QString small = firmwareFile(dir, 1023, "small.bin");
    struct Case {
        const char* what;
        QString path;
        bool check;
        QString password;
        int text;
        int buttons;
        int icon;
        bool styled;
        bool loaded;
    } cases[] = {
        { "missing file", dir.filePath(QStringLiteral("none.bin")), true, QStringLiteral("pw"), 50,
            GKMessageBox::OkCancel, GKMessageBox::InformationIcon, true, false },
        { "1023 bytes", small, true, QStringLiteral("pw"), 50, GKMessageBox::OkCancel,
            GKMessageBox::InformationIcon, true, false },
        { "nothing checked", good, false, QStringLiteral("pw"), 51, GKMessageBox::OkOnly,
            GKMessageBox::WarningIcon, true, true },
        { "empty password", good, true, QString(), 222, GKMessageBox::OkOnly, GKMessageBox::WarningIcon,
            false, true },
        // Both wrong: the file's refusal comes first.
        { "1023 bytes, nothing checked, no password", small, false, QString(), 50, GKMessageBox::OkCancel,
            GKMessageBox::InformationIcon, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(pageOptions(0), 3);
        const UpgradeFrame::Form& ui = f.page->form();
        ui.m_pEditFilePath->setText(c.path);
        ui.m_pEditPassword->setText(c.password);
        if (c.check)
            f.checkAll();
        f.page->OnClickUpgrade();

        ASSERT_NO_FATAL_FAILURE(expectRefusalBox(f.answers, c.text, c.buttons, c.icon,
            c.styled ? QLatin1String(UpgradeFrame::kMessageStyleSheet) : QString()));
        EXPECT_TRUE(f.tasks.empty());
        EXPECT_FALSE(f.page->manager()->isRunning());
        EXPECT_EQ(actionStates(ui), kAllEnabled);
        for (D* d : f.devices) {
            EXPECT_EQ(d->status(D::UpgradeFamily), -1);
            EXPECT_EQ(d->upgradePage, nullptr);
            EXPECT_EQ(d->upgradeFirmware, nullptr);
            EXPECT_TRUE(d->upgradeFilePath.isEmpty());
        }
        EXPECT_FALSE(f.page->isUpgrading());
        ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isCopyingFirmware(); }));
        EXPECT_EQ(f.answers.messageTextIds(), QList<int>({ c.text })) << "no later box from the copy";
        EXPECT_EQ(actionStates(ui), kAllEnabled);
        EXPECT_TRUE(f.tasks.empty());
        if (c.loaded) {
            EXPECT_EQ(f.page->firmware()->size(), 4096);
            EXPECT_EQ(f.page->firmware()->path(), c.path);
            EXPECT_EQ(firmwareCopies(f.env).size(), 1);
        } else {
            EXPECT_EQ(f.page->firmware()->data(), nullptr);
            EXPECT_TRUE(firmwareCopies(f.env).isEmpty());
        }
    }
}

// The file is copied once per state of it (path, length, modification
// time): a refused click loads it, and the next good click starts its batch
// on that copy at once, without copying again; a file changed in between is
// copied again and the batch waits for that copy.
TEST(UpgradePage, TheFileIsCopiedOncePerStateOfIt)
{
    MockClock clock(MockClock::Manual);
    ThreadedSearch search;
    SearchTransport::ScopedInstall install(&search);
    struct Case {
        const char* what;
        // Changes the file between the two clicks; null leaves it.
        void (*change)(const QString& path);
        int size;
    } cases[] = {
        { "unchanged", nullptr, 4096 },
        { "longer",
            [](const QString& path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write(QByteArray(1024, '\x33'));
            },
            5120 },
        { "same length, another time",
            [](const QString& path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                const QDateTime was = QFileInfo(path).lastModified();
                f.write(QByteArray(4096, '\x44'));
                f.close();
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.setFileTime(was.addSecs(60), QFileDevice::FileModificationTime));
            },
            4096 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = firmwareFile(dir, 4096);
        Fixture f(pageOptions(0), 2);
        const UpgradeFrame::Form& ui = f.page->form();
        ui.m_pEditFilePath->setText(path);
        f.page->OnClickUpgrade(); // nothing checked: text 51
        ASSERT_NO_FATAL_FAILURE(expectRefusalBox(f.answers, 51, GKMessageBox::OkOnly,
            GKMessageBox::WarningIcon, QLatin1String(UpgradeFrame::kMessageStyleSheet)));
        ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isCopyingFirmware(); }));
        const QString first = f.page->firmware()->copyPath();
        ASSERT_FALSE(first.isEmpty());

        if (c.change) {
            ASSERT_NO_FATAL_FAILURE(c.change(path));
        }
        f.checkAll();
        f.page->OnClickUpgrade();
        EXPECT_TRUE(f.page->isUpgrading());
        EXPECT_EQ(f.page->isCopyingFirmware(), c.change != nullptr);
        if (c.change) {
            EXPECT_TRUE(f.tasks.empty()) << "the batch waits for the new copy";
            ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isCopyingFirmware(); }));
            EXPECT_NE(f.page->firmware()->copyPath(), first);
        } else {
            EXPECT_EQ(f.page->firmware()->copyPath(), first);
        }
        EXPECT_EQ(f.answers.messageTextIds(), QList<int>({ 51 })) << "no box for the good click";
        EXPECT_EQ(f.tasks.size(), 2u);
        EXPECT_EQ(f.page->firmware()->size(), c.size);
        EXPECT_EQ(firmwareCopies(f.env).size(), 1);
        for (D* d : f.devices) {
            EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->upgradeFirmware, f.page->firmwareSource());
        }
    }
}

// A copy that fails after the form passed (the copies' folder cannot be
// made: a file holds its name) shows text 50 as an unusable file does; no
// batch, no device changed, the page usable again.
TEST(UpgradePage, AFailedCopyIsAnUnusableFile)
{
    QTemporaryDir dir;
    const QString path = firmwareFile(dir, 4096);
    Fixture f(pageOptions(0), 2);
    {
        ASSERT_TRUE(QDir().mkpath(f.env.dataDir()));
        QFile blocker(f.env.dataDir() + QLatin1Char('/') + QLatin1String(UpgradePackParser::kCopyFolder));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const UpgradeFrame::Form& ui = f.page->form();
    ui.m_pEditFilePath->setText(path);
    f.checkAll();
    f.page->OnClickUpgrade();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isCopyingFirmware(); }));

    ASSERT_NO_FATAL_FAILURE(expectRefusalBox(f.answers, 50, GKMessageBox::OkCancel,
        GKMessageBox::InformationIcon, QLatin1String(UpgradeFrame::kMessageStyleSheet)));
    EXPECT_TRUE(f.tasks.empty());
    EXPECT_FALSE(f.page->manager()->isRunning());
    EXPECT_FALSE(f.page->isUpgrading());
    EXPECT_EQ(actionStates(ui), kAllEnabled);
    EXPECT_TRUE(toolBarEnabled(f));
    EXPECT_EQ(f.page->firmware()->data(), nullptr);
    for (D* d : f.devices) {
        EXPECT_EQ(d->status(D::UpgradeFamily), -1);
        EXPECT_EQ(d->upgradeFirmware, nullptr);
    }
}

// The page closed while its Upgrade action copies a large file: nothing is
// started and no copy is left, whether the copy was stopped or had ended.
TEST(UpgradePage, ClosingWhileTheFileIsCopiedStartsNothing)
{
    QTemporaryDir dir;
    const QString path = firmwareFile(dir, 64 * 1024 * 1024);
    Fixture f(pageOptions(0), 2);
    f.page->form().m_pEditFilePath->setText(path);
    f.checkAll();
    f.page->OnClickUpgrade();
    EXPECT_TRUE(f.page->isUpgrading());
    EXPECT_EQ(actionStates(f.page->form()), kAllDisabled) << "busy while the file is copied";
    f.page.reset();
    QCoreApplication::processEvents();

    EXPECT_TRUE(f.tasks.empty());
    EXPECT_TRUE(firmwareCopies(f.env).isEmpty());
    for (D* d : f.devices) {
        EXPECT_EQ(d->status(D::UpgradeFamily), -1);
        EXPECT_EQ(d->upgradeFirmware, nullptr);
    }
}

TEST(UpgradePage, OpenFileTakesTheChosenPath)
{
    Fixture f;
    const UpgradeFrame::Form& ui = f.page->form();
    ASSERT_NO_FATAL_FAILURE(
        expectFileDialog(f, QStringLiteral("/fw/IPC_V3.sw"), QStringLiteral("(*.sw*  *.SW*  *.bin*)")));
    f.page->OnClickOpenFile(); // cancelled
    EXPECT_EQ(ui.m_pEditFilePath->text(), QStringLiteral("/fw/IPC_V3.sw"));
}

// A batch of two devices: the page and the tool bar stay disabled (Default
// and Match too) through the uploads, the reboot and the search, and come
// back with the workbook; the file is closed then.
TEST(UpgradePage, ABatchKeepsThePageBusyUntilTheWorkbookIsWritten)
{
    MockClock clock(MockClock::Manual);
    ThreadedSearch search;
    SearchTransport::ScopedInstall install(&search);
    QTemporaryDir dir;
    const QString path = firmwareFile(dir, 4096);
    Fixture f(pageOptions(0), 3);
    const UpgradeFrame::Form& ui = f.page->form();
    ui.m_pEditFilePath->setText(path);
    f.check(0);
    f.check(2);
    f.page->OnClickUpgrade();
    // Busy while the file is copied off the GUI thread (its end comes
    // through the event loop); then the batch.
    EXPECT_TRUE(f.page->isCopyingFirmware());
    EXPECT_TRUE(f.tasks.empty());
    EXPECT_TRUE(f.page->isUpgrading());
    EXPECT_EQ(actionStates(ui), kAllDisabled);
    ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isCopyingFirmware(); }));

    EXPECT_TRUE(f.answers.messages.empty());
    EXPECT_EQ(firmwareCopies(f.env).size(), 1) << "one copy for the batch";
    const QList<D*> chosen { f.model()->deviceAt(f.index(0)), f.model()->deviceAt(f.index(2)) };
    ASSERT_EQ(f.taskDevices(), chosen);
    for (const PageFixtureTask& t : f.tasks)
        EXPECT_EQ(t.function, &D::doUpgradeWork);
    for (D* d : chosen) {
        EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::Pending);
        EXPECT_EQ(d->upgradePage, f.page.get());
        EXPECT_EQ(d->upgradeFirmware, f.page->firmwareSource());
        EXPECT_EQ(d->upgradeFilePath, path);
        EXPECT_EQ(d->password, GKAppSetting::instance()->defaultPassword());
        EXPECT_NE(f.page->manager()->findTask(d), nullptr);
    }
    EXPECT_EQ(f.model()->deviceAt(f.index(1))->upgradePage, nullptr);
    EXPECT_TRUE(f.page->isUpgrading());
    EXPECT_EQ(actionStates(ui), kAllDisabled);
    EXPECT_FALSE(toolBarEnabled(f));
    EXPECT_TRUE(f.page->checkTimer()->isActive());
    EXPECT_NE(f.page->firmware()->data(), nullptr);

    // Both upload; their uploads end the work list's wait, not the batch.
    UpgradeCodes codes;
    for (D* d : chosen) {
        d->installEventFilter(&codes);
        d->operation = D::Upgrade;
        f.page->manager()->onDeviceUploadStarted(d);
        d->setStatus(DeviceStatus::UploadFinished);
        f.page->removeWorkDevice(d, true);
    }
    struct Step {
        int seconds;
        int phase;
    } steps[]
        = { { 5, UpgradeTask::Rebooting }, { 120, UpgradeTask::Searching }, { 170, UpgradeTask::Searching } };
    for (const Step& s : steps) {
        clock.advance(qint64(s.seconds) * 1000);
        SCOPED_TRACE(s.seconds);
        EXPECT_EQ(f.page->manager()->findTask(chosen[0])->phase, s.phase);
        EXPECT_EQ(actionStates(ui), kAllDisabled);
        EXPECT_FALSE(toolBarEnabled(f));
        EXPECT_TRUE(workbooks(f.env).isEmpty());
    }
    EXPECT_EQ(codes.codes, QList<int>({ 20000, 20000, 20000, 20000 })) << "rebooting, then searching";
    EXPECT_GT(chosen[0]->countdown.load(), 0);

    // Not found in time: the batch ends with its workbook, saved off the GUI
    // thread; the page stays busy until it is in.
    clock.advance(15 * 1000);
    EXPECT_TRUE(f.page->manager()->isSaving());
    EXPECT_TRUE(f.page->isUpgrading());
    EXPECT_EQ(actionStates(ui), kAllDisabled);
    ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->manager()->isRunning(); }));
    EXPECT_EQ(workbooks(f.env).size(), 1);
    EXPECT_EQ(codes.codes.mid(4), QList<int>({ 20001, 20001 }));
    EXPECT_FALSE(f.page->isUpgrading());
    EXPECT_EQ(actionStates(ui), kAllEnabled);
    EXPECT_TRUE(toolBarEnabled(f));
    EXPECT_EQ(f.page->firmware()->data(), nullptr) << "closed";
    EXPECT_TRUE(firmwareCopies(f.env).isEmpty());
    for (D* d : chosen)
        d->removeEventFilter(&codes);
}

TEST(UpgradePage, EachPhaseReachesTheDeviceAsItsEvent)
{
    Fixture f(pageOptions(0), 1);
    D* d = f.devices.first();
    UpgradeCodes codes;
    d->installEventFilter(&codes);
    struct Case {
        int phase;
        int failCode;
        QList<int> posted;
    } cases[] = {
        { UpgradeTask::Queued, 0, {} },
        { UpgradeTask::Uploading, 0, {} },
        { UpgradeTask::Rebooting, 0, { 20000 } },
        { UpgradeTask::Searching, 0, { 20000 } },
        { UpgradeTask::Completed, 0, { 0 } },
        { UpgradeTask::TimedOut, 2, { 20001 } },
        { UpgradeTask::Failed, 15, { 104 } },
        { UpgradeTask::Failed, 8, { 397 } },
        { UpgradeTask::Failed, 3, { 397 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.phase << " " << c.failCode);
        codes.codes.clear();
        UpgradeTask task;
        task.device = d;
        task.phase = c.phase;
        task.failCode = c.failCode;
        emit f.page->manager()->phaseChanged(&task);
        EXPECT_TRUE(codes.codes.isEmpty()) << "posted, not sent";
        QCoreApplication::sendPostedEvents(d);
        EXPECT_EQ(codes.codes, c.posted);
    }
    d->removeEventFilter(&codes);
}

// Query, Match and the version edit only in edition 13, Default only in 36;
// the queried version and match columns only in 13.
TEST(UpgradePage, TheEditionShowsItsActions)
{
    struct Case {
        int edition;
        bool versionQuery;
        bool restoreDefaults;
    } cases[] = { { 13, true, false }, { 36, false, true }, { 0, false, false }, { 20, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        Fixture f(pageOptions(c.edition), 2);
        const UpgradeFrame::Form& ui = f.page->form();
        for (QWidget* w : std::initializer_list<QWidget*> {
                 ui.m_pBtnQuery, ui.m_pBtnMatch, ui.m_pLabelVersion, ui.m_pEditVersion })
            EXPECT_EQ(w->isVisibleTo(f.page.get()), c.versionQuery) << w->objectName().toStdString();
        EXPECT_EQ(ui.m_pBtnDefault->isVisibleTo(f.page.get()), c.restoreDefaults);
        EXPECT_TRUE(ui.m_pBtnUpgrade->isVisibleTo(f.page.get()));
        const QHeaderView* header = f.page->tableView()->horizontalHeader();
        const PageEditions::PageLooks& looks = PageEditions::upgradeLooks(c.edition);
        for (int column : looks.hiddenColumns)
            EXPECT_TRUE(header->isSectionHidden(column)) << column;
        EXPECT_EQ(header->isSectionHidden(7), c.edition != 13 && c.edition != 20);
        EXPECT_TRUE(f.model()->statusSortLocked());
        EXPECT_EQ(ui.m_pEditUserName->limit(), nullptr) << "a user name travels whole";
        EXPECT_EQ(ui.m_pEditPassword->limit(), PasswordEdit::loginLimit())
            << "every password the program sets";
        EXPECT_EQ(ui.m_pEditPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(ui.m_pLabelFile->text(), TextTable::text(48));
        EXPECT_EQ(ui.m_pBtnUpgrade->text(), TextTable::text(11));
    }
}

// Default and Query disable the page and the tool bar; the tick that finds
// none of their devices busy any more makes it usable again. Match disables
// nothing and starts no timer.
TEST(UpgradePage, TheSecondaryActionsComeBackToIdle)
{
    MockClock clock(MockClock::Manual);
    struct Case {
        const char* what;
        void (UpgradeFrame::*action)();
        WorkTask::Function entry;
    } cases[] = {
        { "Default", &UpgradeFrame::OnClickDefault, &D::doSetParamWork },
        { "Query", &UpgradeFrame::on_m_pBtnQuery_clicked, &D::doQueryParamWork },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(pageOptions(13), 3);
        const UpgradeFrame::Form& ui = f.page->form();
        f.check(1);
        f.check(2);
        (f.page.get()->*c.action)();
        ASSERT_EQ(f.tasks.size(), 2u);
        EXPECT_EQ(f.tasks[0].function, c.entry);
        EXPECT_EQ(f.page->work().batchList(), f.taskDevices());
        for (D* d : f.taskDevices()) {
            EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->upgradePage, f.page.get());
        }
        EXPECT_FALSE(ui.m_pBtnUpgrade->isEnabled());
        EXPECT_FALSE(toolBarEnabled(f));
        EXPECT_TRUE(ui.m_pBtnDefault->isEnabled()) << "only an upgrade batch disables it";
        EXPECT_TRUE(ui.m_pBtnMatch->isEnabled());

        // The page's own WorkListEmptyEvent ends nothing.
        for (D* d : f.taskDevices())
            f.page->removeWorkDevice(d, true);
        f.taskDevices().first()->loggedIn = true;
        clock.advance(1000);
        EXPECT_TRUE(f.page->isBatchRunning());
        EXPECT_FALSE(toolBarEnabled(f));
        f.taskDevices().first()->loggedIn = false;
        clock.advance(1000);
        EXPECT_FALSE(f.page->isBatchRunning());
        EXPECT_EQ(actionStates(ui), kAllEnabled);
        EXPECT_TRUE(toolBarEnabled(f));
        EXPECT_FALSE(f.page->checkTimer()->isActive());
    }

    Fixture f(pageOptions(13), 3);
    const UpgradeFrame::Form& ui = f.page->form();
    f.check(0);
    f.page->on_m_pBtnMatch_clicked();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int>({ 148 }));
    EXPECT_EQ(f.answers.messages.front().titleId, 110);
    EXPECT_TRUE(f.tasks.empty());
    ui.m_pEditVersion->setText(QStringLiteral("V3.0.2"));
    f.page->on_m_pBtnMatch_clicked();
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.tasks[0].function, &D::doCompareWork);
    EXPECT_EQ(f.tasks[0].device->matchVersion, QStringLiteral("V3.0.2"));
    EXPECT_EQ(actionStates(ui), kAllEnabled);
    EXPECT_TRUE(toolBarEnabled(f));
    EXPECT_FALSE(f.page->checkTimer()->isActive());

    // Nothing checked: text 51 under the title of the action.
    f.model()->setAllCheckState(Qt::Unchecked);
    f.model()->updateCheckedList();
    f.page->on_m_pBtnQuery_clicked();
    EXPECT_EQ(f.answers.messageTextIds().last(), 51);
    EXPECT_EQ(f.answers.messages.back().titleId, 110);
    f.page->OnClickDefault();
    EXPECT_EQ(f.answers.messages.back().titleId, 6);
    EXPECT_EQ(f.tasks.size(), 1u);
}

TEST(UpgradePage, ProtocolChangeSetsTheUploadLimit)
{
    for (const int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        Fixture f(pageOptions(0, protocol), 2);
        D::maxUpgradingCount = 7;
        QEvent changed(ProtocolChangedEvent);
        QCoreApplication::sendEvent(f.page.get(), &changed);
        EXPECT_EQ(D::maxUpgradingCount.load(), protocol == 0 ? 30 : 1);
    }
    // The page's own WorkListEmptyEvent changes nothing, even busy.
    Fixture f(pageOptions(13), 2);
    f.checkAll();
    f.page->on_m_pBtnQuery_clicked();
    ASSERT_TRUE(f.page->isBatchRunning());
    QEvent empty(QEvent::Type(BatchPageRows::kWorkListEmpty));
    QCoreApplication::sendEvent(f.page.get(), &empty);
    EXPECT_TRUE(f.page->isBatchRunning());
    EXPECT_FALSE(f.page->form().m_pBtnUpgrade->isEnabled());
}

TEST(UpgradePage, AClickedRowGivesItsQueriedVersion)
{
    Fixture f(pageOptions(13), 2);
    const UpgradeFrame::Form& ui = f.page->form();
    D* d = f.model()->deviceAt(f.index(1));
    d->queriedVersion = QStringLiteral("V2.5.0 build 7");
    emit f.page->tableView()->clicked(f.index(1, 4));
    EXPECT_EQ(ui.m_pEditVersion->text(), QStringLiteral("V2.5.0 build 7"));
    EXPECT_TRUE(f.opened.empty()) << "only column 1 opens the web page";
    emit f.page->tableView()->clicked(f.index(0, 1));
    EXPECT_TRUE(ui.m_pEditVersion->text().isEmpty());
    ASSERT_EQ(f.opened.size(), 1u);
    f.page->onClickTableView(QModelIndex());
    EXPECT_TRUE(ui.m_pEditVersion->text().isEmpty());
}

// Closing the page while a device uploads over the web interface ends the
// upload before the firmware file goes: no upload holds the mapping when
// the file is closed, and its copy is deleted.
TEST(UpgradePage, ClosingDuringAnUploadEndsItBeforeTheFileGoes)
{
    MockClock clock(MockClock::Manual);
    ThreadedSearch search;
    SearchTransport::ScopedInstall install(&search);
    QTemporaryDir dir;
    const QString path = firmwareFile(dir, 32 * 1024 * 1024);
    // Takes the connection; reads only while the test pumps events.
    QTcpServer sink;
    ASSERT_TRUE(sink.listen(QHostAddress::LocalHost));
    Fixture f(pageOptions(0), 2);
    f.page->form().m_pEditFilePath->setText(path);
    f.check(0);
    f.page->OnClickUpgrade();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !f.page->isCopyingFirmware(); }));
    ASSERT_TRUE(f.page->manager()->isRunning());
    D* d = f.taskDevices().first();

    auto* thread = new httpRequest(d);
    thread->setSession("c=1", "t", QStringLiteral("127.0.0.1"), 0, sink.serverPort());
    WriteSender::keyUpload(WriteTable::Write::UpgradeUpload, *thread);
    thread->setParams("token", path, f.page->firmware()->size(), 16);
    thread->setDataSource(f.page->firmwareSource());
    d->uploadThread = thread;
    thread->start();
    // Sending (at most 8 MiB/s: the file takes seconds); from here on
    // nobody reads what it sends.
    ASSERT_TRUE(vltest::pumpUntil([&] { return d->upgradePercent.load() > 0; }));
    EXPECT_LT(d->upgradePercent.load(), 100);
    EXPECT_EQ(f.page->firmware()->holdCount(), 1);

    f.page.reset();
    EXPECT_EQ(d->uploadThread, nullptr);
    EXPECT_EQ(d->upgradePage, nullptr);
    EXPECT_EQ(d->upgradeFirmware, nullptr);
    EXPECT_FALSE(
        f.env.logTail(QStringLiteral("still read the firmware")).contains(QLatin1String("still read")));
    EXPECT_TRUE(firmwareCopies(f.env).isEmpty());
    EXPECT_EQ(workbooks(f.env).size(), 1);
}

} // namespace test_upgrade_page
