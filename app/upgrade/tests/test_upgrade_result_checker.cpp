// The day's workbook of upgrade records: rows appended batch after batch,
// read back with openpyxl, and nothing lost when the day file cannot be
// read, the save fails or a batch never comes to its save.
#include "MockClock.h"
#include "QtPrinters.h"
#include "ShellTestEnv.h"
#include "XlsxTool.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "search/DeviceSearcher.h"
#include "upgrade/RecordJournal.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/UpgradeResultChecker.h"
#include "upgrade/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace
{

const QStringList kHeaders { QStringLiteral("Mac"), QStringLiteral("S/N"), QStringLiteral("P2P"),
    QStringLiteral("Name"), QStringLiteral("IP"), QStringLiteral("Old Version"),
    QStringLiteral("New Version"), QStringLiteral("Start Time"), QStringLiteral("Finished Time"),
    QStringLiteral("Result"), QStringLiteral("Reason") };

class ResultCheckerTest : public ::testing::Test
{
protected:
    ResultCheckerTest()
        : clock(1.0, QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)))
    {
    }

    QString folder() const { return env.dataDir() + QStringLiteral("/./upgrade records"); }
    QString dayFile(const char* day = "2026-03-14") const
    {
        return folder() + QStringLiteral("/%1.xlsx").arg(QLatin1String(day));
    }
    QString numbered(int n) const { return folder() + QStringLiteral("/2026-03-14 (%1).xlsx").arg(n); }

    // A finished record with every column filled.
    QSharedPointer<SearchDeviceInfo> record(int i)
    {
        DeviceInfo device;
        copyRecordText(device.searchRecord.sdk.mac_addr,
            QStringLiteral("aa:bb:cc:00:00:%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1());
        copyRecordText(device.searchRecord.sdk.serialnum, QStringLiteral("SN%1").arg(i).toLatin1());
        copyRecordText(device.searchRecord.sdk.p2p_id, QStringLiteral("P2P%1").arg(i).toLatin1());
        copyRecordText(device.searchRecord.sdk.device_name, QStringLiteral("cam %1").arg(i).toLatin1());
        copyRecordText(device.searchRecord.sdk.ip, QStringLiteral("192.168.1.%1").arg(i).toLatin1());
        copyRecordText(device.searchRecord.sdk.device_version, "V1.0");
        auto r = QSharedPointer<SearchDeviceInfo>(new UpgradeDeviceInfo(&device));
        r->newVersion = QStringLiteral("V2.0");
        clock.advance(60 * 1000);
        r->fail(LoginFailed);
        return r;
    }

    void addRecords(UpgradeResultChecker& checker, int count, int from = 1)
    {
        for (int i = from; i < from + count; ++i)
            checker.add(record(i));
    }

    // The row of record i as the workbook shows it.
    static void expectRecordRow(const xlsx::Sheet& sheet, int row, int i)
    {
        SCOPED_TRACE(testing::Message() << "row " << row);
        const QMap<int, QJsonObject> cells = sheet.row(row);
        ASSERT_EQ(cells.keys(), (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
        for (const QJsonObject& cell : cells)
            EXPECT_EQ(cell.value(QStringLiteral("type")).toString(), QStringLiteral("s"));
        EXPECT_EQ(sheet.value(row, 1).toString(),
            QStringLiteral("aa:bb:cc:00:00:%1").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(sheet.value(row, 2).toString(), QStringLiteral("SN%1").arg(i));
        EXPECT_EQ(sheet.value(row, 3).toString(), QStringLiteral("P2P%1").arg(i));
        EXPECT_EQ(sheet.value(row, 5).toString(), QStringLiteral("192.168.1.%1").arg(i));
        EXPECT_EQ(sheet.value(row, 6).toString(), QStringLiteral("V1.0"));
        EXPECT_EQ(sheet.value(row, 7).toString(), QStringLiteral("V2.0"));
        EXPECT_EQ(sheet.value(row, 10).toString(), QStringLiteral("Failed"));
        EXPECT_EQ(sheet.value(row, 11).toString(), QStringLiteral("Login failed."));
    }

    static void expectHeader(const xlsx::Sheet& sheet)
    {
        QStringList header;
        for (const QJsonObject& cell : sheet.row(1))
            header.append(cell.value(QStringLiteral("value")).toString());
        EXPECT_EQ(header, kHeaders);
    }

    ShellTestEnv env;
    MockClock clock;
};

} // namespace

TEST_F(ResultCheckerTest, RegistersTheSearchersResultMapUnderBothNames)
{
    UpgradeResultChecker checker;
    const int id = qMetaTypeId<DeviceSearcher::SearchRspMap>();
    EXPECT_EQ(QMetaType::type("DeviceSearcher::SearchRspMap"), id);
    EXPECT_EQ(QMetaType::type("SearchRspMap"), id);
}

TEST_F(ResultCheckerTest, AnEmptyListTouchesNothing)
{
    UpgradeResultChecker checker;
    EXPECT_TRUE(checker.write().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(ResultCheckerTest, BatchesOfADayAppendBelowTheHeader)
{
    UpgradeResultChecker checker;
    addRecords(checker, 2);
    // An unfinished record: no result, reason or end time.
    DeviceInfo unfinished;
    copyRecordText(unfinished.searchRecord.sdk.mac_addr, "aa:bb:cc:ff:ff:ff");
    checker.add(QSharedPointer<SearchDeviceInfo>(new UpgradeDeviceInfo(&unfinished)));
    ASSERT_EQ(checker.write(), dayFile());
    EXPECT_EQ(checker.records().size(), 3); // write keeps the list
    checker.clear();

    std::vector<xlsx::Sheet> sheets;
    {
        const auto all = xlsx::sheets(xlsx::dump(dayFile()));
        sheets.assign(all.begin(), all.end());
    }
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, QStringLiteral("Search Result"));
    expectHeader(sheets[0]);
    expectRecordRow(sheets[0], 2, 1);
    expectRecordRow(sheets[0], 3, 2);
    // Start at the record's creation, end at its outcome, both local time.
    EXPECT_EQ(sheets[0].value(2, 8).toString(), QStringLiteral("2026-03-14 12:00:00"));
    EXPECT_EQ(sheets[0].value(2, 9).toString(), QStringLiteral("2026-03-14 12:01:00"));
    EXPECT_EQ(sheets[0].value(3, 8).toString(), QStringLiteral("2026-03-14 12:01:00"));
    const QMap<int, QJsonObject> open = sheets[0].row(4);
    EXPECT_EQ(open.keys(), (QList<int> { 1, 8 })); // empty texts stay empty cells
    EXPECT_EQ(sheets[0].value(4, 8).toString(), QStringLiteral("2026-03-14 12:02:00"));

    addRecords(checker, 2, 3);
    ASSERT_EQ(checker.write(), dayFile());
    checker.clear();
    const auto after = xlsx::sheets(xlsx::dump(dayFile()));
    ASSERT_EQ(after.size(), 1);
    expectHeader(after[0]);
    expectRecordRow(after[0], 2, 1);
    expectRecordRow(after[0], 5, 3);
    expectRecordRow(after[0], 6, 4);
    EXPECT_EQ(after[0].lastRow(), 6);
    for (auto it = after[0].cells.begin(); it != after[0].cells.end(); ++it)
        EXPECT_LE(it.key().second, 11);

    // A batch that ends after midnight goes to the next day's file.
    clock.advance(12 * 3600 * 1000);
    addRecords(checker, 10, 5);
    ASSERT_EQ(checker.write(), dayFile("2026-03-15"));
    const auto next = xlsx::sheets(xlsx::dump(dayFile("2026-03-15")));
    ASSERT_EQ(next.size(), 1);
    expectHeader(next[0]);
    EXPECT_EQ(next[0].lastRow(), 11);
}

TEST_F(ResultCheckerTest, AppendsToTheActiveSheetOfAnOpenpyxlWorkbookAndKeepsTheOthers)
{
    QDir().mkpath(folder());
    xlsx::make(dayFile(),
        QJsonObject {
            { QStringLiteral("sheets"),
                QJsonArray {
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("Notes") },
                        { QStringLiteral("cells"),
                            QJsonArray { QJsonArray { 1, 1, QStringLiteral("note") },
                                QJsonArray { 1, 2, 3.25 }, QJsonArray { 2, 1, true },
                                QJsonArray { 3, 3, 12 } } } },
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("Search Result") },
                        { QStringLiteral("cells"),
                            QJsonArray { QJsonArray { 1, 1, QStringLiteral("Mac") },
                                QJsonArray { 2, 1, QStringLiteral("old row") }, QJsonArray { 3, 2, 7 } } },
                        { QStringLiteral("inline"),
                            QJsonArray { QJsonArray { 3, 1, QStringLiteral("inline row") } } } },
                } },
            { QStringLiteral("active"), 1 },
        });
    UpgradeResultChecker checker;
    addRecords(checker, 2);
    ASSERT_EQ(checker.write(), dayFile());

    const QJsonObject dumped = xlsx::dump(dayFile());
    EXPECT_EQ(dumped.value(QStringLiteral("active")).toInt(), 1);
    const auto sheets = xlsx::sheets(dumped);
    ASSERT_EQ(sheets.size(), 2);
    const xlsx::Sheet& notes = sheets[0];
    EXPECT_EQ(notes.name, QStringLiteral("Notes"));
    EXPECT_EQ(notes.cells.size(), 4);
    EXPECT_EQ(notes.value(1, 1).toString(), QStringLiteral("note"));
    EXPECT_EQ(notes.type(1, 2), QStringLiteral("n"));
    EXPECT_EQ(notes.value(1, 2).toDouble(), 3.25);
    EXPECT_EQ(notes.type(2, 1), QStringLiteral("b"));
    EXPECT_EQ(notes.value(2, 1).toBool(), true);
    EXPECT_EQ(notes.value(3, 3).toDouble(), 12);

    const xlsx::Sheet& log = sheets[1];
    EXPECT_EQ(log.value(1, 1).toString(), QStringLiteral("Mac"));
    EXPECT_EQ(log.value(2, 1).toString(), QStringLiteral("old row"));
    EXPECT_EQ(log.value(3, 1).toString(), QStringLiteral("inline row"));
    EXPECT_EQ(log.value(3, 2).toDouble(), 7);
    EXPECT_EQ(log.row(1).size(), 1); // no second header
    expectRecordRow(log, 4, 1);
    expectRecordRow(log, 5, 2);
    EXPECT_EQ(log.lastRow(), 5);
}

TEST_F(ResultCheckerTest, ADayFileThatCannotBeRewrittenStaysAndTheBatchGoesToANumberedFile)
{
    const struct {
        const char* what;
        const char* error; // part of the reason the file cannot be read
        std::function<void(const QString&)> make;
    } cases[] = {
        { "unreadable", "not a zip",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("PK\x03\x04 this is no workbook");
            } },
        { "a formula", "formula",
            [](const QString& path) {
                xlsx::make(path,
                    QJsonObject { { QStringLiteral("sheets"),
                        QJsonArray {
                            QJsonObject { { QStringLiteral("name"), QStringLiteral("Search Result") },
                                { QStringLiteral("cells"),
                                    QJsonArray { QJsonArray { 1, 1, 2 },
                                        QJsonArray { 2, 1, QStringLiteral("=A1*2") } } } } } } });
            } },
        { "merged cells", "mergeCells",
            [](const QString& path) {
                xlsx::make(path,
                    QJsonObject { { QStringLiteral("sheets"),
                        QJsonArray {
                            QJsonObject { { QStringLiteral("name"), QStringLiteral("Search Result") },
                                { QStringLiteral("cells"),
                                    QJsonArray { QJsonArray { 1, 1, QStringLiteral("wide") } } },
                                { QStringLiteral("merge"), QJsonArray { QStringLiteral("A1:C1") } } } } } });
            } },
        { "an oversized entry", "too large",
            [](const QString& path) {
                // Beyond the reader's bound for one entry, whatever it holds.
                const QString rels = QStringLiteral(
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"http://schemas."
                    "openxmlformats.org/officeDocument/2006/relationships/worksheet\"/></Relationships>");
                const QString workbook = QStringLiteral(
                    "<workbook "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                    "<sheets><sheet name=\"Search Result\" sheetId=\"1\" "
                    "r:id=\"rId1\"/></sheets></workbook>");
                xlsx::raw(path,
                    QJsonObject { { QStringLiteral("entries"),
                                      QJsonObject { { QStringLiteral("xl/workbook.xml"), workbook },
                                          { QStringLiteral("xl/_rels/workbook.xml.rels"), rels },
                                          { QStringLiteral("xl/worksheets/sheet1.xml"),
                                              QStringLiteral("<worksheet><sheetData/></worksheet>") } } },
                        { QStringLiteral("padded"),
                            QJsonObject { { QStringLiteral("xl/sharedStrings.xml"),
                                double(WorkbookLimits().entryBytes + 1) } } } });
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        c.make(dayFile());
        const QByteArray before = xlsx::bytesOf(dayFile());
        ASSERT_FALSE(before.isEmpty());
        const Workbook refused(dayFile());
        EXPECT_EQ(refused.state(), Workbook::Unreadable);
        EXPECT_TRUE(refused.loadError().contains(QLatin1String(c.error)))
            << refused.loadError().toStdString();

        UpgradeResultChecker checker;
        addRecords(checker, 2);
        EXPECT_EQ(checker.write(), numbered(2));
        EXPECT_EQ(xlsx::bytesOf(dayFile()), before);
        const auto sheets = xlsx::sheets(xlsx::dump(numbered(2)));
        ASSERT_EQ(sheets.size(), 1);
        EXPECT_EQ(sheets[0].name, QStringLiteral("Search Result"));
        expectHeader(sheets[0]);
        expectRecordRow(sheets[0], 2, 1);
        expectRecordRow(sheets[0], 3, 2);

        // The next batch takes the next free number.
        EXPECT_EQ(checker.write(), numbered(3));
        EXPECT_EQ(xlsx::bytesOf(dayFile()), before);
    }
    // The session log says where the batch went.
    const QByteArray log = xlsx::bytesOf(env.settings()->logFilePath());
    EXPECT_TRUE(log.contains("cannot be read")) << log.toStdString();
}

namespace
{

// The process may write files of at most `bytes` while it lives, as on a
// full disk: writes beyond fail with EFBIG instead of killing the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_old {};
    void (*m_signal)(int) = nullptr;
};

QStringList g_debug;

void keepDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_debug.append(text);
}

} // namespace

TEST_F(ResultCheckerTest, AFailedSaveLeavesTheDayFileWholeAndTheBatchGoesToANumberedFile)
{
    UpgradeResultChecker checker;
    addRecords(checker, 300);
    ASSERT_EQ(checker.write(), dayFile());
    checker.clear();
    const QByteArray before = xlsx::bytesOf(dayFile());

    addRecords(checker, 2, 301);
    {
        // The rewrite of 302 rows needs parts of far more than 48 KiB; a
        // new file of two rows fits.
        FileSizeLimit full(48 * 1024);
        EXPECT_EQ(checker.write(), numbered(2));
    }
    EXPECT_EQ(xlsx::bytesOf(dayFile()), before);
    const auto sheets = xlsx::sheets(xlsx::dump(numbered(2)));
    ASSERT_EQ(sheets.size(), 1);
    expectHeader(sheets[0]);
    expectRecordRow(sheets[0], 2, 301);
    expectRecordRow(sheets[0], 3, 302);
    EXPECT_EQ(sheets[0].lastRow(), 3);

    // When the numbered file cannot be written either, the rows are lost,
    // and the debug output names both files.
    g_debug.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
    QString written = QStringLiteral("unset");
    {
        FileSizeLimit full(1024);
        written = checker.write();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(xlsx::bytesOf(dayFile()), before);
    EXPECT_FALSE(QFileInfo::exists(numbered(3)));
    const QString debug = g_debug.join(QLatin1Char('\n'));
    EXPECT_TRUE(debug.contains(dayFile()) && debug.contains(numbered(3))) << debug.toStdString();
    EXPECT_TRUE(debug.contains(QStringLiteral("xlsx save to"))) << debug.toStdString();
    // No half-written file is left in the folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { QStringLiteral("2026-03-14 (2).xlsx"), QStringLiteral("2026-03-14.xlsx") }));
}

namespace
{

// The journals in the records folder.
QStringList journalsIn(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral(".upgrade-batch-*.journal") }, QDir::Files | QDir::Hidden);
}

// Makes a file look as if an earlier run of the program had written it.
void ageFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
}

} // namespace

// Rows journaled as their records finish, in a batch that never came to its
// save (a crash): the next save puts them first, in their batch's order,
// skips a line cut short and rows the workbook already holds, and removes
// the journals it folded in; a save that fails keeps its batch's journal
// for the save after it.
TEST_F(ResultCheckerTest, JournalsOfBatchesWithoutASaveAreFoldedIntoTheNextOne)
{
    QString crashed;
    {
        UpgradeResultChecker checker;
        addRecords(checker, 3, 11);
        checker.recordFinished(checker.records().at(2));
        checker.recordFinished(checker.records().at(0));
        ASSERT_NE(checker.journal(), nullptr);
        crashed = checker.journal()->path();
        // No write: the program ended here.
    }
    ASSERT_EQ(journalsIn(folder()).size(), 1);
    {
        QFile torn(crashed);
        ASSERT_TRUE(torn.open(QIODevice::Append));
        torn.write(R"({"row":1,"cells":["aa:bb:cc:00:00:12","SN)"); // the kill came mid-line
    }
    ageFile(crashed);

    UpgradeResultChecker checker;
    addRecords(checker, 1, 21);
    ASSERT_EQ(checker.write(), dayFile());
    checker.clear();
    auto sheets = xlsx::sheets(xlsx::dump(dayFile()));
    ASSERT_EQ(sheets.size(), 1);
    expectHeader(sheets[0]);
    expectRecordRow(sheets[0], 2, 11);
    expectRecordRow(sheets[0], 3, 13);
    expectRecordRow(sheets[0], 4, 21);
    EXPECT_EQ(sheets[0].lastRow(), 4);
    EXPECT_TRUE(journalsIn(folder()).isEmpty());
    EXPECT_TRUE(env.logTail(QStringLiteral("UpgradeResultChecker::write"))
                    .contains(QStringLiteral("2 rows of 1 batches that did not end")));

    // A journal whose rows reached the workbook before the program ended.
    {
        UpgradeResultChecker again;
        addRecords(again, 1, 31);
        again.recordFinished(again.records().at(0));
        crashed = again.journal()->path();
    }
    {
        QFile journal(crashed);
        ASSERT_TRUE(journal.open(QIODevice::Append));
        // Row 13 as the workbook holds it already.
        QStringList cells;
        for (int c = 1; c <= 11; ++c)
            cells << sheets[0].value(3, c).toString();
        journal.write(QJsonDocument(QJsonObject { { QStringLiteral("row"), 1 },
                                        { QStringLiteral("cells"), QJsonArray::fromStringList(cells) } })
                          .toJson(QJsonDocument::Compact)
            + "\n");
    }
    ageFile(crashed);

    // A save that fails keeps its batch's journal.
    addRecords(checker, 2, 41);
    checker.recordFinished(checker.records().at(0));
    checker.recordFinished(checker.records().at(1));
    {
        FileSizeLimit full(1024);
        EXPECT_TRUE(checker.write().isEmpty());
    }
    checker.clear();
    EXPECT_EQ(journalsIn(folder()).size(), 2) << "the older journal waits too";

    addRecords(checker, 1, 51);
    ASSERT_EQ(checker.write(), dayFile());
    sheets = xlsx::sheets(xlsx::dump(dayFile()));
    ASSERT_EQ(sheets.size(), 1);
    const int expected[] = { 11, 13, 21, 31, 41, 42, 51 };
    for (int r = 0; r < 7; ++r)
        expectRecordRow(sheets[0], r + 2, expected[r]);
    EXPECT_EQ(sheets[0].lastRow(), 8) << "row 13 is not written twice";
    EXPECT_TRUE(journalsIn(folder()).isEmpty());
}

namespace
{

// A journal line as an earlier version wrote it: no day.
QByteArray journalLineWithoutDay(int row, const QStringList& cells)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("row"), row },
                             { QStringLiteral("cells"), QJsonArray::fromStringList(cells) } })
               .toJson(QJsonDocument::Compact)
        + "\n";
}

QStringList rowCells(const SearchDeviceInfo& record)
{
    QStringList cells;
    for (int c = 0; c < record.columnCount(); ++c)
        cells << record.cellText(c);
    return cells;
}

} // namespace

// A batch that crashed over midnight, folded in two days later: each row
// goes to the workbook of the day its record finished (below the rows that
// day's file holds), a line of an earlier version without its day to the
// saving batch's day, and the journal goes once every day is saved.
TEST_F(ResultCheckerTest, AJournalFoldedOnALaterDayPutsEachRowIntoTheWorkbookOfItsOwnDay)
{
    {
        UpgradeResultChecker earlier;
        addRecords(earlier, 1, 1);
        ASSERT_EQ(earlier.write(), dayFile());
    }
    QString crashed;
    {
        UpgradeResultChecker checker;
        addRecords(checker, 2, 11);
        checker.recordFinished(checker.records().at(0));
        checker.recordFinished(checker.records().at(1));
        clock.advance(12 * 3600 * 1000); // past midnight: 2026-03-15
        addRecords(checker, 1, 13);
        checker.recordFinished(checker.records().at(2));
        crashed = checker.journal()->path();
        // No write: the program ended here.
    }
    UpgradeResultChecker old;
    addRecords(old, 1, 14);
    {
        QFile journal(crashed);
        ASSERT_TRUE(journal.open(QIODevice::Append));
        journal.write(journalLineWithoutDay(3, rowCells(*old.records().first())));
    }
    ageFile(crashed);

    clock.advance(24 * 3600 * 1000); // 2026-03-16
    UpgradeResultChecker checker;
    addRecords(checker, 1, 21);
    ASSERT_EQ(checker.write(), dayFile("2026-03-16"));
    EXPECT_TRUE(journalsIn(folder()).isEmpty());

    const auto fourteenth = xlsx::sheets(xlsx::dump(dayFile()));
    ASSERT_EQ(fourteenth.size(), 1);
    expectHeader(fourteenth[0]);
    expectRecordRow(fourteenth[0], 2, 1);
    expectRecordRow(fourteenth[0], 3, 11);
    expectRecordRow(fourteenth[0], 4, 12);
    EXPECT_EQ(fourteenth[0].lastRow(), 4);
    const auto fifteenth = xlsx::sheets(xlsx::dump(dayFile("2026-03-15")));
    ASSERT_EQ(fifteenth.size(), 1);
    expectHeader(fifteenth[0]);
    expectRecordRow(fifteenth[0], 2, 13);
    EXPECT_EQ(fifteenth[0].lastRow(), 2);
    const auto sixteenth = xlsx::sheets(xlsx::dump(dayFile("2026-03-16")));
    ASSERT_EQ(sixteenth.size(), 1);
    expectHeader(sixteenth[0]);
    expectRecordRow(sixteenth[0], 2, 14);
    expectRecordRow(sixteenth[0], 3, 21);
    EXPECT_EQ(sixteenth[0].lastRow(), 3);
}

// A damaged or hand-edited journal: a cell longer than a workbook cell
// takes is cut to fit with the mark and its row kept, so the save goes
// (and every save after it); the lines that do not read as rows are set
// aside with their text beside the journal before it goes.
TEST_F(ResultCheckerTest, AnOverlongCellIsCutAndAJournalLineThatDoesNotReadIsSetAside)
{
    QDir().mkpath(folder());
    const QString crashed = folder() + QStringLiteral("/.upgrade-batch-20260314-110000000-1-1.journal");
    UpgradeResultChecker source;
    addRecords(source, 1, 11);
    QStringList cells = rowCells(*source.records().first());
    cells[3] = QString(40000, QLatin1Char('n'));
    const QByteArray notARow = R"({"row":1,"cells":["aa:bb:cc:00:00:12",12]})";
    const QByteArray noJson = "\x01"
                              "damaged \xff line";
    {
        QFile journal(crashed);
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(notARow + "\n" + journalLineWithoutDay(0, cells) + noJson + "\n");
    }
    ageFile(crashed);

    UpgradeResultChecker checker;
    addRecords(checker, 1, 21);
    ASSERT_EQ(checker.write(), dayFile());
    checker.clear();
    EXPECT_TRUE(journalsIn(folder()).isEmpty());
    const auto sheets = xlsx::sheets(xlsx::dump(dayFile()));
    ASSERT_EQ(sheets.size(), 1);
    const QString name = sheets[0].value(2, 4).toString();
    EXPECT_EQ(name.size(), WorkbookLimits::kMaxTextLength);
    EXPECT_EQ(name, QString(WorkbookLimits::kMaxTextLength - 5, QLatin1Char('n')) + QStringLiteral("[cut]"));
    EXPECT_EQ(sheets[0].value(2, 1).toString(), QStringLiteral("aa:bb:cc:00:00:11"));
    EXPECT_EQ(sheets[0].value(2, 11).toString(), QStringLiteral("Login failed."));
    expectRecordRow(sheets[0], 3, 21);

    QFile aside(folder() + QLatin1Char('/') + UpgradeResultChecker::kSetAsideName);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(),
        "# " + QFileInfo(crashed).fileName().toUtf8() + "\n" + notARow + "\n" + noJson + "\n");
    const QString log = env.logTail(QStringLiteral("UpgradeResultChecker::write"));
    EXPECT_TRUE(log.contains(QStringLiteral("2 lines of ")) && log.contains(QFileInfo(crashed).fileName())
        && log.contains(QStringLiteral("do not read as rows")))
        << log.toStdString();

    // The next save reads the day file back, the cut cell with it.
    addRecords(checker, 1, 31);
    ASSERT_EQ(checker.write(), dayFile());
    const auto after = xlsx::sheets(xlsx::dump(dayFile()));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].value(2, 4).toString(), name);
    expectRecordRow(after[0], 4, 31);
}
