// A close of the main window while its pages' batches still change
// simulated devices: password writes whose answers the devices hold back,
// and firmware uploads whose answers they hold back too. The close asks
// first, naming how many devices are still being changed; waiting keeps
// the window and its batches; closing anyway ends the upgrade batch at once,
// every one of its rows in the day's workbook (read back as the program
// reads it) saying that the device did not finish and where it had come to,
// never an empty result. A close while nothing is changed asks nothing.
#include "PageLab.h"
#include "devices/DeviceIo.h"
#include "devices/HttpClient.h"
#include "main/MainFrame.h"
#include "pages/ui/ChangePassword.h"
#include "search/SearchTransport.h"
#include "shell/TextTable.h"
#include "upgrade/UpgradeResultChecker.h"
#include "upgrade/WorkbookReader.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace test_mainframe_close_lab
{

namespace
{

using D = DeviceInfo;

constexpr int kDevices = 5;
const char kPasswordPath[] = "/API/SystemConfig/User/Set";
const char kUploadPath[] = "/API/Maintenance/SystemUpgrade/Upgrade";

class MainFrameCloseLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HttpClient::globalInit());
        startPagesLab(kDevices, 71, { "--https-port", "0" });
    }
    static void TearDownTestSuite()
    {
        PageLabSuite::TearDownTestSuite();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }

    // Device n holds back its answers on `path` for a minute.
    static void holdAnswers(int n, const char* path)
    {
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + ",\"clear\":true,\"faults\":{\"" + path
            + "\":{\"delay_ms\":60000}}}");
    }
    // devsim holds back the answer to device n's request on `path`.
    static bool holding(int n, const char* path)
    {
        return sim->log().find("[#" + std::to_string(n) + " " + ipOf(n).toStdString() + "] web POST " + path
                   + ": the answer waits")
            != std::string::npos;
    }
};

// Checks the rows of devsim's devices `ns` on `page`.
QList<D*> check(BatchPage* page, const QList<int>& ns)
{
    CheckBoxTableModel* model = page->tableModel();
    model->setAllCheckState(Qt::Unchecked);
    QList<D*> chosen;
    for (int row = 0; row < model->rowCount(); ++row) {
        D* d = model->devices().at(row);
        for (int n : ns) {
            if (d->ip() == PageLabSuite::ipOf(n)) {
                model->setCheckState(model->sortProxy()->mapFromSource(model->index(row, 0)), Qt::Checked);
                chosen << d;
            }
        }
    }
    model->updateCheckedList();
    return chosen;
}

} // namespace

TEST_F(MainFrameCloseLab, ACloseWhileDevicesAreChangedAsksAndClosingAnywayLeavesNoEmptyResult)
{
    ShellTestOptions options;
    options.curpro = 0;
    ShellTestEnv env(options);
    DialogAnswers answers;
    // The window's own searches send nothing: the devices are listed by hand.
    NoSearch noSearch;
    SearchTransport::ScopedInstall quiet(&noSearch);
    auto frame = std::make_unique<MainFrame>();
    // The window's first search (which finds nothing here) ends and
    // publishes its empty list before the devices are listed.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    frame->show();
    QApplication::processEvents();
    DeviceInfoMng::instance()->setDevices(PageLabSuite::records());
    auto* password = frame->page<ChangePassword>();
    auto* upgrade = frame->page<UpgradeFrame>();
    ASSERT_TRUE(password && upgrade);
    password->refreshDeviceTable();
    upgrade->refreshDeviceTable();

    // Nothing is changed: the window closes without a word.
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(answers.messages.empty());
    frame->show();
    QApplication::processEvents();

    // Three password writes out, their answers held back.
    for (int n : { 0, 1, 2 })
        holdAnswers(n, kPasswordPath);
    const QList<D*> writing = check(password, { 0, 1, 2 });
    ASSERT_EQ(writing.size(), 3);
    const auto edit = [&](const char* name) { return password->findChild<QLineEdit*>(QLatin1String(name)); };
    edit("m_pEditNewPWD")->setText(QStringLiteral("Fresh_pass42"));
    edit("m_pEditConfirmPWD")->setText(QStringLiteral("Fresh_pass42"));
    password->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    // Two uploads out, their answers held back too.
    for (int n : { 3, 4 })
        holdAnswers(n, kUploadPath);
    const QList<D*> uploading = check(upgrade, { 3, 4 });
    ASSERT_EQ(uploading.size(), 2);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("IPC_fw-close.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 1024, '\x3c'));
    }
    upgrade->form().m_pEditFilePath->setText(file);
    upgrade->form().m_pBtnUpgrade->click();
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            return holding(0, kPasswordPath) && holding(1, kPasswordPath) && holding(2, kPasswordPath)
                && holding(3, kUploadPath) && holding(4, kUploadPath);
        },
        60000))
        << sim->log();
    ASSERT_EQ(MainFrame::devicesBeingChanged(DeviceInfoMng::instance()->devices()), 5);

    // Wait: the window stays, the batches go on.
    answers.queueMessageAnswer(ResultCancel);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(answers.messages.size(), 1u);
    const Dialogs::MessageRequest& asked = answers.messages.front();
    EXPECT_EQ(asked.text, TextTable::text(357).arg(5));
    EXPECT_EQ(asked.buttonMode, GKMessageBox::OkCancel);
    EXPECT_EQ(asked.okTextId, 9);
    EXPECT_EQ(asked.cancelTextId, 359);
    EXPECT_TRUE(upgrade->isUpgrading());
    for (D* d : writing + uploading)
        EXPECT_TRUE(d->isBusy());

    // Close: the same question, and the upgrade's rows are written at once.
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->isVisible());
    ASSERT_EQ(answers.messages.size(), 2u);
    EXPECT_EQ(answers.messages.back().text, TextTable::text(357).arg(5));
    EXPECT_FALSE(upgrade->isUpgrading());
    const QString folder = env.dataDir() + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder;
    const QStringList books = QDir(folder).entryList({ QStringLiteral("*.xlsx") });
    ASSERT_EQ(books.size(), 1);
    QFile book(folder + QLatin1Char('/') + books.first());
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const WorkbookReader::Result read = WorkbookReader::read(book.readAll());
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    const WorkbookSheet& sheet = read.data.sheets.first();
    ASSERT_EQ(sheet.lastRow(), 3) << "a header and two rows";
    for (int r = 2; r <= 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(sheet.rows.value(r).value(10).text, QStringLiteral("Not finished"));
        EXPECT_TRUE(sheet.rows.value(r).value(11).text.startsWith(
            QStringLiteral("Not finished: the program was closed while uploading the firmware")))
            << sheet.rows.value(r).value(11).text.toStdString();
    }

    // The program's shut-down would stop what the workers still wait for.
    DeviceIo::beginClose();
    EXPECT_TRUE(vltest::pumpUntil([&] {
        for (D* d : writing + uploading) {
            if (d->isBusy())
                return false;
        }
        return true;
    }));
    DeviceIo::endCloseForTests();
    for (int n = 0; n < kDevices; ++n)
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + ",\"clear\":true}");
    frame.reset();
    DeviceInfoMng::instance()->setDevices({});
}

} // namespace test_mainframe_close_lab
