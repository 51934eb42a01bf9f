// The device-list export page on the shared PageFixture, its workbooks read
// back with openpyxl (xlsx_tool.py): the columns by edition and protocol,
// customer 60's "N/A" and padded addresses, numbers as numbers, the rows
// in the checked order, a plain header over bold centred rows; a cancelled
// dialog, a file that cannot be written or is written damaged, a search
// while a long export runs; the progress; the page's own filter mapping.
#include "PageFixture.h"
#include "XlsxTool.h"
#include "devices/DeviceStatuses.h"
#include "pages/DeviceListWorkbook.h"
#include "pages/ui/ExportExcel.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "support/qt_poll.h"
#include "upgrade/Workbook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace test_export_excel_page
{

namespace
{

using Fixture = PageFixture<ExportExcel>;

ShellTestOptions options(int edition, int protocol)
{
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

// Runs events until `count` exports have ended (bounded only against a hang).
bool waitForEnds(QSignalSpy& ended, int count)
{
    return vltest::pumpUntil([&] { return ended.count() >= count; }, 120000);
}

// The status cell's text of `d` in the page's table.
QString statusShown(Fixture& f, DeviceInfo* d)
{
    CheckBoxTableModel* m = f.model();
    return m->data(m->index(m->devices().indexOf(d), m->statusColumn())).toString();
}

// Three devices as the search lists them, the middle one without a media port.
QList<DeviceInfo*> listThree(Fixture& f)
{
    TableDevices set;
    TableDeviceSpec a;
    a.ip = QStringLiteral("10.1.2.3");
    a.name = QStringLiteral("Gate");
    a.mediaPort = 9000;
    a.webPort = 8080;
    a.channels = 4;
    a.netmask = QStringLiteral("255.255.0.0");
    a.gateway = QStringLiteral("10.1.0.1");
    a.mac = QStringLiteral("00:11:22:33:44:55");
    a.p2p = QStringLiteral("P2PGATE");
    set.add(a);
    TableDeviceSpec b = a;
    b.ip = QStringLiteral("10.1.2.4");
    b.name = QStringLiteral("Yard");
    b.mediaPort = 0;
    b.channels = 1;
    set.add(b);
    TableDeviceSpec c = a;
    c.ip = QStringLiteral("10.1.2.5");
    c.name = QStringLiteral("Hall");
    c.type = QStringLiteral("NVR-16");
    set.add(c);
    return f.list(set);
}

} // namespace

TEST(ExportExcelPage, TheWorkbookByEditionAndProtocol)
{
    struct Case {
        int edition;
        int protocol;
        bool portColumn;
        bool customer60;
    } cases[] = {
        { 0, 0, true, false },
        { 0, 1, true, false },
        { 43, 0, true, false },
        { 43, 1, false, false },
        { 44, 1, false, false },
        { 60, 0, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edition " << c.edition << " protocol " << c.protocol);
        Fixture f(options(c.edition, c.protocol), 0);
        const QList<DeviceInfo*> devices = listThree(f);
        f.check(2);
        f.check(1);
        QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
        const QString path = f.env.tempDir() + QStringLiteral("/devices.xlsx");
        f.answers.queueFileName(path);
        f.page->form().m_pBtnExcel->click();
        ASSERT_EQ(f.answers.files.size(), 1u);
        EXPECT_EQ(f.answers.files[0].kind, Dialogs::FileRequest::SaveFile);
        EXPECT_EQ(f.answers.files[0].caption, QStringLiteral("SAVE EXCEL"));
        EXPECT_EQ(f.answers.files[0].filter, QStringLiteral("Export Files (*.xlsx)"));
        EXPECT_TRUE(f.page->form().m_pBtnExcel->isEnabled()) << "no busy state";
        ASSERT_TRUE(waitForEnds(ended, 1));
        EXPECT_TRUE(ended.at(0).at(1).toBool());
        EXPECT_TRUE(f.answers.messages.empty());

        const QVector<xlsx::Sheet> sheets = xlsx::sheets(xlsx::dump(path));
        ASSERT_EQ(sheets.size(), 1);
        const xlsx::Sheet& s = sheets[0];
        const int columns = c.portColumn ? 12 : 11;
        // The header: plain language texts.
        QList<int> headerTexts { 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127 };
        if (!c.portColumn)
            headerTexts.removeOne(33);
        ASSERT_EQ(s.row(1).size(), columns);
        for (int col = 1; col <= columns; ++col) {
            const QJsonObject cell = s.row(1).value(col);
            EXPECT_EQ(cell.value("value").toString(), TextTable::text(headerTexts.at(col - 1))) << col;
            EXPECT_FALSE(cell.value("bold").toBool()) << col;
            EXPECT_FALSE(cell.value("centred").toBool()) << col;
        }
        // The twelve widths, whatever the number of columns.
        const QStringList letters { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L" };
        for (int col = 0; col < 12; ++col)
            EXPECT_NEAR(s.widths.value(letters[col]).toDouble(), DeviceListWorkbook::kColumnWidths[col], 1)
                << col;

        // The rows in the order of the checked list, bold and centred.
        ASSERT_EQ(s.lastRow(), 3);
        QList<DeviceInfo*> checked;
        f.model()->checkedDevices(checked);
        ASSERT_EQ(checked, (QList<DeviceInfo*> { devices[1], devices[2] }));
        for (int r = 2; r <= 3; ++r) {
            DeviceInfo* d = checked.at(r - 2);
            SCOPED_TRACE(d->ip().toStdString());
            const QMap<int, QJsonObject> row = s.row(r);
            for (auto it = row.begin(); it != row.end(); ++it) {
                EXPECT_TRUE(it->value("bold").toBool()) << it.key();
                EXPECT_TRUE(it->value("centred").toBool()) << it.key();
            }
            int col = 1;
            EXPECT_EQ(s.value(r, col++).toString(), d->ip());
            if (c.portColumn) {
                if (c.customer60 && d->mediaPort() == 0) {
                    EXPECT_EQ(s.type(r, col), "s");
                    EXPECT_EQ(s.value(r, col).toString(), QStringLiteral("N/A"));
                } else {
                    EXPECT_EQ(s.type(r, col), "n");
                    EXPECT_EQ(s.value(r, col).toInt(), d->mediaPort());
                }
                ++col;
            }
            EXPECT_EQ(s.type(r, col), "n");
            EXPECT_EQ(s.value(r, col++).toInt(), 8080);
            EXPECT_EQ(s.type(r, col), "n");
            EXPECT_EQ(s.value(r, col++).toInt(), d->channelCount());
            EXPECT_EQ(s.value(r, col++).toString(), d->devName());
            EXPECT_EQ(s.value(r, col++).toString(), d->devType());
            EXPECT_EQ(s.value(r, col++).toString(), d->software());
            EXPECT_EQ(s.value(r, col++).toString(),
                c.customer60 ? QStringLiteral("255.255.000.000") : QStringLiteral("255.255.0.0"));
            EXPECT_EQ(s.value(r, col++).toString(),
                c.customer60 ? QStringLiteral("010.001.000.001") : QStringLiteral("10.1.0.1"));
            EXPECT_EQ(s.value(r, col++).toString(), d->mac());
            EXPECT_EQ(s.value(r, col++).toString(), d->netModeText());
            EXPECT_EQ(s.value(r, col++).toString(), QStringLiteral("P2PGATE"));
            EXPECT_EQ(col, columns + 1);
        }

        // The exported devices show status 20 (text 121) in family 3; the
        // one not checked shows nothing.
        for (DeviceInfo* d : checked) {
            EXPECT_EQ(d->status(DeviceInfo::Family3), DeviceStatus::Exported);
            EXPECT_EQ(statusShown(f, d), TextTable::text(121));
        }
        EXPECT_EQ(devices[0]->status(DeviceInfo::Family3), -1);
        // Where the list went stays beside the button, as a link to it.
        EXPECT_TRUE(f.page->form().m_lavelStatus->text().contains(
            QStringLiteral("<a href=\"") + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)))
            << f.page->form().m_lavelStatus->text().toStdString();
        EXPECT_EQ(f.page->runningExports(), 0);
        // Neither watcher slot nor another family changed.
        EXPECT_EQ(devices[1]->exportExcelPage, nullptr);
        EXPECT_EQ(devices[1]->lastStatus(), -1);
    }
}

TEST(ExportExcelPage, NothingCheckedOrACancelledDialogWritesNothing)
{
    Fixture f(options(0, 0), 3);
    QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
    f.page->on_m_pBtnExcel_clicked();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });
    EXPECT_TRUE(f.answers.files.empty());

    f.answers.messages.clear();
    f.checkAll();
    f.page->on_m_pBtnExcel_clicked(); // no file name queued: cancelled
    ASSERT_EQ(f.answers.files.size(), 1u);
    QApplication::processEvents();
    EXPECT_TRUE(f.answers.messages.empty());
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(f.page->runningExports(), 0);
    EXPECT_TRUE(f.page->form().m_lavelStatus->text().isEmpty());
    EXPECT_TRUE(QDir(f.env.tempDir()).entryList({ QStringLiteral("*.xlsx") }, QDir::Files).isEmpty());
    for (DeviceInfo* d : f.devices)
        EXPECT_EQ(d->status(DeviceInfo::Family3), -1);
}

TEST(ExportExcelPage, AFileThatCannotBeWrittenShowsStatus21AndAMessage)
{
    Fixture f(options(0, 0), 3);
    f.checkAll();
    QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
    // A folder that does not exist, and a target that is a folder.
    const QString folder = f.env.tempDir() + QStringLiteral("/taken.xlsx");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString paths[] = { f.env.tempDir() + QStringLiteral("/no/such/folder/list.xlsx"), folder };
    int ends = 0;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        f.answers.messages.clear();
        for (DeviceInfo* d : f.devices)
            d->setFamilyStatus(DeviceInfo::Family3, DeviceStatus::Exported);
        f.answers.queueFileName(path);
        f.page->on_m_pBtnExcel_clicked();
        ASSERT_TRUE(waitForEnds(ended, ++ends));
        EXPECT_FALSE(ended.last().at(1).toBool());
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 122 });
        for (DeviceInfo* d : f.devices) {
            EXPECT_EQ(d->status(DeviceInfo::Family3), DeviceStatus::ExportFailed);
            EXPECT_EQ(statusShown(f, d), TextTable::text(122));
        }
        EXPECT_TRUE(f.page->form().m_lavelStatus->text().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A file written damaged (cut short, as a full disk may leave it without
// libxlsxwriter noticing) is refused as any failed write is: status 21 and
// text 122, and the list that was there stays as it was.
TEST(ExportExcelPage, AWrittenFileThatIsNotWholeShowsStatus21AndAMessage)
{
    Fixture f(options(0, 0), 3);
    f.checkAll();
    QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
    const QString path = f.env.tempDir() + QStringLiteral("/list.xlsx");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the list of yesterday");
    }
    Workbook::setWrittenHook([](const QString& staging) {
        QFile written(staging);
        if (written.open(QIODevice::ReadWrite))
            written.resize(written.size() / 2);
    });
    f.answers.queueFileName(path);
    f.page->on_m_pBtnExcel_clicked();
    const bool done = waitForEnds(ended, 1);
    Workbook::setWrittenHook({});
    ASSERT_TRUE(done);
    EXPECT_FALSE(ended.last().at(1).toBool());
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 122 });
    for (DeviceInfo* d : f.devices) {
        EXPECT_EQ(d->status(DeviceInfo::Family3), DeviceStatus::ExportFailed);
        EXPECT_EQ(statusShown(f, d), TextTable::text(122));
    }
    EXPECT_EQ(xlsx::bytesOf(path), QByteArray("the list of yesterday"));
    EXPECT_EQ(QDir(f.env.tempDir()).entryList({ QStringLiteral("*list.xlsx*") }, QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("list.xlsx") });
}

TEST(ExportExcelPage, ANameWithoutSuffixGetsTheWorkbookSuffix)
{
    Fixture f(options(0, 0), 2);
    f.checkAll();
    QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
    f.answers.queueFileName(f.env.tempDir() + QStringLiteral("/list"));
    f.page->on_m_pBtnExcel_clicked();
    ASSERT_TRUE(waitForEnds(ended, 1));
    EXPECT_EQ(ended.at(0).at(0).toString(), f.env.tempDir() + QStringLiteral("/list.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(f.env.tempDir() + QStringLiteral("/list.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(f.env.tempDir() + QStringLiteral("/list")));
}

// The export reads only its own copy of the rows: a search that deletes the
// devices, and a second export, while it runs change neither its file nor
// anything the search left.
TEST(ExportExcelPage, ASearchWhileALongExportRunsHarmsNothing)
{
    constexpr int kMany = 4000;
    Fixture f(options(0, 0), kMany);
    f.checkAll();
    QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
    const QString first = f.env.tempDir() + QStringLiteral("/first.xlsx");
    const QString second = f.env.tempDir() + QStringLiteral("/second.xlsx");
    f.answers.queueFileName(first);
    f.page->on_m_pBtnExcel_clicked();
    EXPECT_EQ(f.page->form().m_lavelStatus->text(), QStringLiteral("Export Processing  0%"));
    // The search replaces (and deletes) every listed device at once.
    const QList<DeviceInfo*> fresh = f.list(2);
    f.checkAll();
    f.answers.queueFileName(second);
    f.page->on_m_pBtnExcel_clicked();
    EXPECT_EQ(f.page->runningExports(), 2);
    ASSERT_TRUE(waitForEnds(ended, 2));
    EXPECT_TRUE(ended.at(0).at(1).toBool());
    EXPECT_TRUE(ended.at(1).at(1).toBool());
    // No progress left: the file of the export that ended last, as a link.
    const QString status = f.page->form().m_lavelStatus->text();
    EXPECT_TRUE(status.startsWith(TextTable::text(121)) && status.contains(QStringLiteral("<a href=\"")))
        << status.toStdString();

    Workbook a(first);
    ASSERT_EQ(a.state(), Workbook::Loaded) << a.loadError().toStdString();
    EXPECT_EQ(a.lastUsedRow(), kMany + 1);
    const WorkbookSheet& sheet = a.data().sheets.at(0);
    EXPECT_EQ(sheet.rows.value(kMany + 1).value(1).text, QStringLiteral("192.168.1.%1").arg(kMany));
    Workbook b(second);
    ASSERT_EQ(b.state(), Workbook::Loaded);
    EXPECT_EQ(b.lastUsedRow(), 3);
    for (DeviceInfo* d : fresh)
        EXPECT_EQ(d->status(DeviceInfo::Family3), DeviceStatus::Exported);
}

// A page that goes while its export runs waits for the file; the devices
// still get their status.
TEST(ExportExcelPage, ThePagesEndWaitsForItsExport)
{
    constexpr int kMany = 3000;
    Fixture f(options(0, 0), kMany);
    f.checkAll();
    const QString path = f.env.tempDir() + QStringLiteral("/last.xlsx");
    f.answers.queueFileName(path);
    f.page->on_m_pBtnExcel_clicked();
    f.page.reset();
    EXPECT_EQ(Workbook(path).lastUsedRow(), kMany + 1);
    EXPECT_TRUE(vltest::pumpUntil(
        [&] { return f.devices.last()->status(DeviceInfo::Family3) == DeviceStatus::Exported; }, 120000));
    EXPECT_TRUE(f.answers.messages.empty());
}

TEST(ExportExcelPage, TheProgressRisesToAHundredPercentOnceTheFileIsSaved)
{
    ShellTestEnv env;
    QTemporaryDir dir;
    struct Case {
        int rows;
        QList<int> percents; // empty: every value 1 to 100
    } cases[] = { { 1, { 99, 100 } }, { 3, { 33, 66, 99, 100 } }, { 250, {} }, { 0, { 100 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        QVector<DeviceListWorkbook::Row> rows(c.rows);
        QList<int> seen;
        const QString path = dir.filePath(QStringLiteral("p%1.xlsx").arg(c.rows));
        ASSERT_TRUE(DeviceListWorkbook::write(
            path, DeviceListWorkbook::layoutFor(0, 0), rows, [&](int p) { seen << p; }));
        QList<int> expected = c.percents;
        if (expected.isEmpty() && c.rows > 100) {
            for (int p = 1; p <= 100; ++p)
                expected << p;
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(Workbook(path).lastUsedRow(), c.rows + 1);
    }
    // A file that is not saved never reaches 100, and says why.
    QList<int> seen;
    QString error;
    EXPECT_FALSE(DeviceListWorkbook::write(
        dir.filePath(QStringLiteral("none/x.xlsx")), DeviceListWorkbook::layoutFor(0, 0),
        QVector<DeviceListWorkbook::Row>(2), [&](int p) { seen << p; }, &error));
    EXPECT_EQ(seen, (QList<int> { 49, 99 }));
    EXPECT_FALSE(error.isEmpty());
}

// The texts of the search record as the tables show them: UTF-8 when the
// bytes are UTF-8, Latin-1 otherwise.
TEST(ExportExcelPage, TheRecordsTextsKeepTheirCharacters)
{
    Fixture f(options(0, 0), 0);
    TableDevices set;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("10.0.0.9");
    DeviceInfo* utf8 = set.add(spec);
    copyRecordText(utf8->searchRecord.sdk.device_name, QStringLiteral("Gate %1").arg(QChar(0x4E2D)).toUtf8());
    spec.ip = QStringLiteral("10.0.0.10");
    DeviceInfo* latin1 = set.add(spec);
    copyRecordText(latin1->searchRecord.sdk.device_name, QByteArray("Caf\xE9"));
    f.list(set);
    f.checkAll();
    QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
    const QString path = f.env.tempDir() + QStringLiteral("/texts.xlsx");
    f.answers.queueFileName(path);
    f.page->on_m_pBtnExcel_clicked();
    ASSERT_TRUE(waitForEnds(ended, 1));
    const xlsx::Sheet s = xlsx::sheets(xlsx::dump(path)).value(0);
    EXPECT_EQ(s.value(2, 5).toString(), QStringLiteral("Gate %1").arg(QChar(0x4E2D)));
    EXPECT_EQ(s.value(3, 5).toString(), QStringLiteral("Caf%1").arg(QChar(0xE9)));
}

// Texts a multicast answer carried beyond their record fields: the workbook
// has them whole, as the table shows them.
TEST(ExportExcelPage, TextsLongerThanTheirRecordFieldsAreWrittenWhole)
{
    Fixture f(options(0, 0), 0);
    TableDevices set;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("10.0.0.9");
    spec.name = QString::fromUtf8(u8"东门停车场入口北侧枪机摄像头一") + QStringLiteral("-B12");
    spec.type = QStringLiteral("IPC-4K-Bullet-Motorised-Lens-X"); // 30 bytes
    spec.p2p = QStringLiteral("P2P") + QString(40, QLatin1Char('7'));
    set.add(spec);
    f.list(set);
    f.checkAll();
    QSignalSpy ended(f.page.get(), &ExportExcel::exportEnded);
    const QString path = f.env.tempDir() + QStringLiteral("/long.xlsx");
    f.answers.queueFileName(path);
    f.page->on_m_pBtnExcel_clicked();
    ASSERT_TRUE(waitForEnds(ended, 1));
    const xlsx::Sheet s = xlsx::sheets(xlsx::dump(path)).value(0);
    EXPECT_EQ(s.value(2, 5).toString(), spec.name);
    EXPECT_EQ(s.value(2, 6).toString(), spec.type);
    EXPECT_EQ(s.value(2, 12).toString(), spec.p2p);
}

TEST(ExportExcelPage, TheFilterChoiceMapsItsOwnWayEveryTime)
{
    struct Case {
        int edition;
        int choice;
        int column;
    } cases[] = { { 33, 3, 4 }, { 33, 4, 5 }, { 33, 5, 7 }, { 33, 2, 2 }, { 0, 5, 5 }, { 43, 2, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edition << " " << c.choice);
        Fixture f(options(c.edition, 0), 2);
        TableViewSortProxy* proxy = f.model()->sortProxy();
        f.page->setFilterColumn(c.choice);
        EXPECT_EQ(proxy->filterKeyColumn(), c.column);
        // The same choice again sets the column again.
        proxy->setFilterKeyColumn(0);
        f.page->setFilterColumn(c.choice);
        EXPECT_EQ(proxy->filterKeyColumn(), c.column);
    }
}

} // namespace test_export_excel_page
