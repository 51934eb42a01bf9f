// The configuration import and export page on the shared PageFixture: the
// export's one-device rule, the import's file first, the fields the two
// actions leave in the devices, the Encode choice after a language change,
// the broadcasts and the web page.
#include "PageFixture.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/ImportExportFrame.h"
#include "shell/GKAppSetting.h"
#include "shell/ui/LineEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace test_import_export_page
{

namespace
{

using Fixture = PageFixture<ImportExportFrame>;

bool enabled(Fixture& f)
{
    // True only while both the Export and Import buttons are enabled; the tests take it as "the
    // page is usable again", since a running action disables both.
    return f.page->form().m_pBtnExport->isEnabled() && f.page->form().m_pBtnImport->isEnabled();
}

bool toolBarEnabled(Fixture& f)
{
    // A missing Upgrade button on the shared tool bar counts as disabled, so the check never
    // passes on a null pointer.
    QWidget* b = f.bar->button(ToolBarButton::Upgrade);
    return b && b->isEnabled();
}

// A file to import.
struct ConfigFile {
    // QTemporaryFile has a file name only after open(), so the constructor opens it, then writes
    // and flushes a few bytes so a real file with content exists at path() before any test reads
    // it.
    ConfigFile()
    {
        file.open();
        file.write("config");
        file.flush();
    }
    QString path() const { return file.fileName(); }
    // The file is removed with this object, so a ConfigFile must outlive every use of its path in
    // a test.
    QTemporaryFile file;
};

} // namespace

TEST(ImportExportPage, ExportOfOneDeviceSubmitsOperationFive)
{
    Fixture f;
    // Index 0 of the Encode combo, so the export below is expected to leave configEncoded false.
    f.page->findChild<QComboBox*>(QStringLiteral("m_pComEncode"))->setCurrentIndex(0);
    // Only row 2 is checked; a second checked row would make the export refuse, as the next test
    // shows.
    f.check(2);
    f.page->OnClickExport();
    EXPECT_TRUE(f.answers.messages.empty());
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.tasks[0].function, &DeviceInfo::doExportWork);
    EXPECT_EQ(f.tasks[0].device, f.devices[2]);
    EXPECT_EQ(f.tasks[0].queue, 0);
    DeviceInfo* d = f.devices[2];
    EXPECT_EQ(d->status(DeviceInfo::ConfigFamily), DeviceStatus::Pending);
    EXPECT_EQ(d->importExportPage, f.page.get());
    EXPECT_EQ(d->user, GKAppSetting::instance()->defaultUser());
    EXPECT_EQ(d->newPassword, d->password) << "the password again as the new one";
    EXPECT_FALSE(d->configEncoded) << "index 0: the decoded bytes";
    // Both the page's buttons and the tool bar stay disabled while the device is still in the
    // page's work list.
    EXPECT_FALSE(enabled(f));
    EXPECT_FALSE(toolBarEnabled(f));

    // The device's end (the export runs on the GUI thread) makes the page
    // usable again.
    f.page->removeWorkDevice(d, true);
    // Posted events are delivered before the check, so the result holds whether the re-enabling is
    // direct or posted.
    QApplication::sendPostedEvents();
    EXPECT_TRUE(enabled(f));
    EXPECT_TRUE(toolBarEnabled(f));
}

TEST(ImportExportPage, ExportRefusesMoreThanOneDeviceAndStaysUsable)
{
    Fixture f;
    f.check(0);
    f.check(1);
    f.page->OnClickExport();
    // One refusal message and nothing else: no task, no status, no page link, and the page stays
    // usable.
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 120 });
    EXPECT_EQ(f.answers.messages.at(0).titleId, 6);
    EXPECT_TRUE(f.tasks.empty());
    EXPECT_TRUE(enabled(f));
    EXPECT_TRUE(toolBarEnabled(f));
    EXPECT_FALSE(f.page->isBatchRunning());
    EXPECT_EQ(f.devices[0]->status(DeviceInfo::ConfigFamily), -1) << "nothing marked";
    EXPECT_EQ(f.devices[0]->importExportPage, nullptr);
}

// The refusals of both actions, each before the page is disabled.
TEST(ImportExportPage, RefusalsSubmitNothing)
{
    ConfigFile file;
    // Each case names the action, whether row 0 is checked, whether the password edit is emptied,
    // what the file dialog answers and the expected message ids; an empty chosen queues no answer,
    // which the cases treat as a cancel.
    struct Case {
        const char* name;
        bool import;
        bool check;
        bool emptyPassword;
        QString chosen; // the import's file dialog
        QList<int> texts;
    };
    // The import cases fix the order. The file comes first: a cancel, a folder or a missing path
    // gives no message, even with nothing checked. Only a real file then meets the same two
    // refusals as the export.
    const Case cases[] = {
        { "export, nothing checked", false, false, false, QString(), { 51 } },
        { "export, no password", false, true, true, QString(), { 222 } },
        { "import cancelled, nothing checked", true, false, false, QString(), {} },
        { "import of a folder", true, true, false, QDir::tempPath(), {} },
        { "import of a missing file", true, true, false, QStringLiteral("/nonexistent/x.bin"), {} },
        { "import, nothing checked", true, false, false, file.path(), { 51 } },
        { "import, no password", true, true, true, file.path(), { 222 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh three-device fixture per case, so no case inherits state from the one before.
        Fixture f(ShellTestOptions(), 3);
        if (c.check)
            f.check(0);
        if (c.emptyPassword)
            f.page->form().m_pEditPassword->clear();
        if (c.import) {
            if (!c.chosen.isEmpty())
                f.answers.queueFileName(c.chosen);
            f.page->OnClickImport();
            // Every import case asks the dialog exactly once, as an open-file request in the
            // current directory with no filter, even when a refusal follows.
            ASSERT_EQ(f.answers.files.size(), 1u);
            EXPECT_EQ(f.answers.files[0].kind, Dialogs::FileRequest::OpenFile);
            EXPECT_EQ(f.answers.files[0].directory, QDir::currentPath());
            EXPECT_TRUE(f.answers.files[0].filter.isEmpty());
        } else {
            f.page->OnClickExport();
        }
        EXPECT_EQ(f.answers.messageTextIds(), c.texts);
        EXPECT_TRUE(f.tasks.empty());
        EXPECT_TRUE(enabled(f));
        EXPECT_FALSE(f.page->isBatchRunning());
        // No refusal may leave a config file path on device 0.
        EXPECT_TRUE(f.devices[0]->configFilePath.isEmpty());
    }
}

TEST(ImportExportPage, ImportGivesEveryCheckedDeviceTheSameFileAndFlag)
{
    ConfigFile file;
    Fixture f;
    f.check(0);
    f.check(2);
    f.check(4);
    // Device 2 carries an earlier operation, so the test can show below that the import also marks
    // that operation's family.
    f.devices[2]->operation = DeviceInfo::SetStream;
    f.answers.queueFileName(file.path());
    f.page->OnClickImport();
    EXPECT_TRUE(f.answers.messages.empty());
    // QList compares in order, so the tasks must come in row order.
    const QList<DeviceInfo*> three { f.devices[0], f.devices[2], f.devices[4] };
    EXPECT_EQ(f.taskDevices(), three);
    for (const PageFixtureTask& t : f.tasks)
        EXPECT_EQ(t.function, &DeviceInfo::doImportWork);
    for (DeviceInfo* d : three) {
        EXPECT_EQ(d->configFilePath, file.path());
        EXPECT_TRUE(d->configEncoded) << "index 1 at construction: the text as sent";
        EXPECT_EQ(d->importExportPage, f.page.get());
        EXPECT_EQ(d->lastStatus(), DeviceStatus::Pending);
        EXPECT_EQ(d->status(DeviceInfo::ConfigFamily), DeviceStatus::Pending);
    }
    EXPECT_EQ(f.devices[2]->status(DeviceInfo::StreamFamily), DeviceStatus::Pending)
        << "the family of the device's previous operation too";
    // The unchecked row 1 gets no file path.
    EXPECT_TRUE(f.devices[1]->configFilePath.isEmpty());
    EXPECT_FALSE(enabled(f));

    // The imports leave the work list at their hand-over to the pool: the
    // page is usable while they run.
    for (DeviceInfo* d : three)
        f.page->removeWorkDevice(d, true);
    // Only after all three are removed and posted events are delivered does the page count as
    // usable.
    QApplication::sendPostedEvents();
    EXPECT_TRUE(enabled(f));
}

TEST(ImportExportPage, TheEncodeChoiceReturnsToTheTextAfterALanguageChange)
{
    Fixture f;
    QComboBox* encode = f.page->findChild<QComboBox*>(QStringLiteral("m_pComEncode"));
    ASSERT_TRUE(encode);
    ASSERT_EQ(encode->count(), 2);
    // Index 1 is the choice at construction.
    EXPECT_EQ(encode->currentIndex(), 1);
    EXPECT_EQ(encode->itemText(0), TextTable::text(282));
    EXPECT_EQ(encode->itemText(1), TextTable::text(283));
    // The combo's minimum width is at least the advance of the item at index 1, so that text is
    // never cut.
    EXPECT_GE(encode->minimumWidth(), encode->fontMetrics().horizontalAdvance(TextTable::text(283)));
    // Choosing index 0 first makes the check after the language change show a reset, not an
    // untouched default.
    encode->setCurrentIndex(0);
    QApplication::postEvent(f.page.get(), new QEvent(LanguageChangedEvent));
    QApplication::sendPostedEvents();
    EXPECT_EQ(encode->count(), 2);
    // Still two items, so the change rebuilds the items rather than adding to them, and the choice
    // returns to index 1 regardless of the user's pick.
    EXPECT_EQ(encode->currentIndex(), 1);
    EXPECT_EQ(f.page->form().m_pBtnExport->text(), TextTable::text(113));
    EXPECT_EQ(f.page->form().m_pLabelEncode->text(), TextTable::text(281));
}

TEST(ImportExportPage, PasswordChangeFillsOnlyThePassword)
{
    Fixture f;
    // A marker user name shows that the broadcast leaves the user name alone.
    f.page->form().m_pEditUserName->setText(QStringLiteral("kept"));
    f.page->form().m_pEditPassword->setText(QStringLiteral("typed"));
    QApplication::postEvent(f.page.get(), new QEvent(PasswordChangedEvent));
    QApplication::sendPostedEvents();
    // The typed password is replaced by the application's default password.
    EXPECT_EQ(f.page->form().m_pEditPassword->text(), GKAppSetting::instance()->defaultPassword());
    EXPECT_EQ(f.page->form().m_pEditUserName->text(), QStringLiteral("kept"));
}

TEST(ImportExportPage, TheWebPageIsAlwaysHttp)
{
    for (int edition : { 0, 20, 42 }) {
        SCOPED_TRACE(edition);
        ShellTestOptions o;
        o.edition = edition;
        Fixture f(o, 1);
        // Although the device is marked HTTPS, every edition builds a plain http address on port
        // 80.
        f.devices[0]->isHttps = true;
        // Of the two columns tried, a click in column 3 opens nothing and only column 1 opens the
        // page.
        f.page->onClickTableView(f.index(0, 3));
        EXPECT_TRUE(f.opened.empty());
        f.page->onClickTableView(f.index(0, 1));
        ASSERT_EQ(f.opened.size(), 1u);
        EXPECT_EQ(f.opened[0].url, "http://192.168.1.1:80");
        // Only edition 0 opens the page elevated.
        EXPECT_EQ(f.opened[0].elevated, edition == 0);
    }
}

TEST(ImportExportPage, TheLooksOfTheEditions)
{
    struct Case {
        int edition;
        const char* labels;
        const char* comboName;
        bool columnTwoHidden;
    } cases[] = {
        { 0, "", "m_pComEncode", false },
        { 54, "light", "FilterCombo", false },
        { 57, "black", "m_pComEncode", true },
        { 58, "red", "m_pComEncode", false },
        { 59, "orange", "m_pComEncode", false },
    };
    // Per edition: the "labels" property, the Encode combo's object name and whether column 2 is
    // hidden; edition 54 also renames the password edit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        ShellTestOptions o;
        o.edition = c.edition;
        Fixture f(o, 1);
        EXPECT_EQ(f.page->property("labels").toString(), QString::fromLatin1(c.labels));
        EXPECT_EQ(f.page->form().m_pComEncode->objectName(), QString::fromLatin1(c.comboName));
        EXPECT_EQ(f.page->tableView()->isColumnHidden(2), c.columnTwoHidden);
        if (c.edition == 54) {
            EXPECT_EQ(f.page->form().m_pEditPassword->objectName(), QStringLiteral("FilterEdit"));
        }
    }
}

} // namespace test_import_export_page
