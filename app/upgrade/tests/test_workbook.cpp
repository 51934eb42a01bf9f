// The program's workbook class and its reader: what it writes as openpyxl
// reads it, what it reads of files others write, and the files it refuses
// to rewrite.
#include "QtPrinters.h"
#include "XlsxTool.h"
#include "upgrade/Workbook.h"
#include "upgrade/WorkbookReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// A content-types part with no entries, enough for the reader to find the package; the tests only
// vary the other parts.
const QString kContentTypes
    = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");

// The extra markup goes before the sheets element (the named-range case puts its definedNames
// there), and the sheets markup goes inside it; arg fills %1 with extra and %2 with sheets.
QString workbookXml(const QString& sheets, const QString& extra = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "%1<sheets>%2</sheets></workbook>")
        .arg(extra, sheets);
}

// Wraps the given relationship elements in the package relationships root, as the workbook's
// relationship part holds them.
QString relsXml(const QString& relationships)
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "%1</Relationships>")
        .arg(relationships);
}

// A worksheet relationship from id to target; the target may be relative, as most writers store
// it, or absolute, as the variants test gives it.
QString worksheetRel(const QString& id, const QString& target)
{
    return QStringLiteral(
        "<Relationship Id=\"%1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"%2\"/>")
        .arg(id, target);
}

// Anything in `after` follows sheetData, where merged cells, drawings and hyperlinks go, so a case
// can add one of them to an otherwise plain sheet.
QString sheetXml(const QString& data, const QString& after = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<sheetData>%1</sheetData>%2</worksheet>")
        .arg(data, after);
}

// The shared-string table; a cell of type "s" names an item here by its zero-based index.
QString sharedXml(const QString& items)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">%1</sst>")
        .arg(items);
}

// A one-sheet workbook as a spreadsheet program writes it (relative
// target), with the given sheet data, shared strings and extra entries.
QJsonObject oneSheet(const QString& data, const QString& shared = QString(), const QJsonObject& extra = {})
{
    // Each key is a part's name inside the zip and each value is its text; the raw writer takes
    // this map under "entries".
    QJsonObject entries {
        { QStringLiteral("[Content_Types].xml"), kContentTypes },
        { QStringLiteral("xl/workbook.xml"),
            workbookXml(QStringLiteral("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>")) },
        { QStringLiteral("xl/_rels/workbook.xml.rels"),
            relsXml(worksheetRel(QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml"))) },
        { QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(data) },
    };
    // A shared-string part is only added when items are given, so a book whose cells hold only
    // numbers has none.
    if (!shared.isEmpty())
        entries.insert(QStringLiteral("xl/sharedStrings.xml"), sharedXml(shared));
    // Extra entries are inserted after the standard ones, so they can add a part (chart, image,
    // comments) or replace one of the four above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        entries.insert(it.key(), it.value());
    return QJsonObject { { QStringLiteral("entries"), entries } };
}

// Builds a zip from the spec and reads its bytes under the given limits; the default limits are
// the reader's own.
WorkbookReader::Result readRaw(
    const QTemporaryDir& dir, const QJsonObject& spec, const WorkbookLimits& limits = WorkbookLimits())
{
    const QString path = dir.filePath(QStringLiteral("raw.xlsx"));
    // The file is removed first so each case's bytes come from its own spec, never from the case
    // before it.
    QFile::remove(path);
    xlsx::raw(path, spec);
    return WorkbookReader::read(xlsx::bytesOf(path), limits);
}

// Saves a one-cell workbook at `path`, the file a failed save must leave
// as it was; its bytes (empty when it was not saved).
QByteArray saveOldFile(const QString& path)
{
    // A one-cell book whose bytes the failure tests compare against afterwards; an empty result
    // makes those tests stop at their first assertion.
    Workbook first;
    first.write(1, 1, QStringLiteral("kept"));
    return first.saveAs(path) ? xlsx::bytesOf(path) : QByteArray();
}

// Returns null when either the row or the column is absent, so a test can assert presence before
// reading a cell's fields.
const WorkbookCell* cellAt(const WorkbookSheet& sheet, int row, int column)
{
    const auto r = sheet.rows.find(row);
    if (r == sheet.rows.end())
        return nullptr;
    const auto c = r->find(column);
    return c == r->end() ? nullptr : &*c;
}

} // namespace

TEST(Workbook, NewDocumentWritesTextsNumbersFormatsAndWidths)
{
    QTemporaryDir dir;
    // A fresh book is New, has one current sheet named Sheet1 and no used row.
    Workbook book;
    EXPECT_EQ(book.state(), Workbook::New);
    EXPECT_EQ(book.currentSheetName(), QStringLiteral("Sheet1"));
    EXPECT_EQ(book.lastUsedRow(), 0);
    book.write(1, 1, QStringLiteral("IP"), Workbook::Centred | Workbook::Bold);
    book.write(1, 2, QStringLiteral("Port"), Workbook::Bold);
    // Texts stay texts: no formula or link is made of them.
    book.write(2, 1, QStringLiteral("=SUM(A1:A3)"));
    // A number cell: the dump must report it with type "n", where the texts above get type "s".
    book.write(2, 2, 8000.0);
    book.write(3, 1, QStringLiteral("http://192.168.1.10/"));
    book.write(3, 2, 0.25, Workbook::Centred);
    // Widths are given in columns by number; the dump reports them by letter, so 1 and 2 appear as
    // A and B.
    book.setColumnWidth(1, 15);
    book.setColumnWidth(2, 30);
    EXPECT_EQ(book.lastUsedRow(), 3);
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    ASSERT_TRUE(book.saveAs(path)) << book.errorString().toStdString();

    const QJsonObject dumped = xlsx::dump(path);
    const QVector<xlsx::Sheet> sheets = xlsx::sheets(dumped);
    ASSERT_EQ(sheets.size(), 1);
    const xlsx::Sheet& sheet = sheets.first();
    EXPECT_EQ(sheet.name, QStringLiteral("Sheet1"));
    EXPECT_EQ(sheet.value(1, 1).toString(), QStringLiteral("IP"));
    // The dump keys cells by (row, column) with flags for their formats; bold and centred are
    // checked apart, since the header of column 2 is bold only.
    EXPECT_TRUE(sheet.cells.value(qMakePair(1, 1)).value(QStringLiteral("bold")).toBool());
    EXPECT_TRUE(sheet.cells.value(qMakePair(1, 1)).value(QStringLiteral("centred")).toBool());
    EXPECT_TRUE(sheet.cells.value(qMakePair(1, 2)).value(QStringLiteral("bold")).toBool());
    EXPECT_FALSE(sheet.cells.value(qMakePair(1, 2)).value(QStringLiteral("centred")).toBool());
    EXPECT_EQ(sheet.type(2, 1), QStringLiteral("s"));
    EXPECT_EQ(sheet.value(2, 1).toString(), QStringLiteral("=SUM(A1:A3)"));
    EXPECT_EQ(sheet.type(2, 2), QStringLiteral("n"));
    EXPECT_EQ(sheet.value(2, 2).toDouble(), 8000);
    EXPECT_FALSE(sheet.cells.value(qMakePair(2, 2)).value(QStringLiteral("bold")).toBool());
    EXPECT_EQ(sheet.type(3, 1), QStringLiteral("s"));
    EXPECT_EQ(sheet.value(3, 2).toDouble(), 0.25);
    EXPECT_TRUE(sheet.cells.value(qMakePair(3, 2)).value(QStringLiteral("centred")).toBool());
    // A tolerance of one allows for the width a writer stores differing slightly from the width
    // asked; the book's own reader below is held to 0.01.
    EXPECT_NEAR(sheet.widths.value(QStringLiteral("A")).toDouble(), 15, 1);
    EXPECT_NEAR(sheet.widths.value(QStringLiteral("B")).toDouble(), 30, 1);

    // Its own file reads back whole.
    Workbook again(path);
    ASSERT_EQ(again.state(), Workbook::Loaded) << again.loadError().toStdString();
    EXPECT_EQ(again.sheetNames(), QStringList { QStringLiteral("Sheet1") });
    EXPECT_EQ(again.lastUsedRow(), 3);
    // The book read back holds its own data structure, so cells are checked through it directly
    // rather than through the dump.
    const WorkbookSheet& read = again.data().sheets.first();
    ASSERT_NE(cellAt(read, 2, 1), nullptr);
    EXPECT_EQ(cellAt(read, 2, 1)->text, QStringLiteral("=SUM(A1:A3)"));
    EXPECT_EQ(cellAt(read, 3, 2)->kind, WorkbookCell::Number);
    EXPECT_EQ(cellAt(read, 3, 2)->number, 0.25);
    EXPECT_NEAR(read.columnWidths.value(2), 30, 0.01);
}

TEST(Workbook, SheetsAreAddedOnceByNameAndTheLastAddedIsCurrent)
{
    Workbook book;
    EXPECT_TRUE(book.addSheet(QStringLiteral("Search Result")));
    EXPECT_EQ(book.currentSheetName(), QStringLiteral("Search Result"));
    // Sheet names are compared without case, so this is refused as a second "Search Result".
    EXPECT_FALSE(book.addSheet(QStringLiteral("search result"))); // names differ only in case
    EXPECT_FALSE(book.addSheet(QStringLiteral("a/b")));
    // A 32-character name is refused; a workbook takes shorter sheet names only.
    EXPECT_FALSE(book.addSheet(QString(32, QLatin1Char('x'))));
    // A refused name leaves the current sheet as it was; only this accepted add makes "Second"
    // current.
    EXPECT_TRUE(book.addSheet(QStringLiteral("Second")));
    EXPECT_EQ(book.sheetNames(), (QStringList { QStringLiteral("Search Result"), QStringLiteral("Second") }));
    EXPECT_EQ(book.currentSheetName(), QStringLiteral("Second"));
}

TEST(Workbook, SaveRefusesWhatAWorkbookCannotHoldAndLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.xlsx"));
    const QByteArray before = saveOldFile(path);
    ASSERT_FALSE(before.isEmpty());

    // (A text longer than a cell takes is cut to fit, not refused:
    // EveryTextReadsBackAsWrittenHereAndInOpenpyxl.)
    Workbook outside;
    // One row past the last a workbook holds: the write is taken, but the save must refuse it.
    outside.write(WorkbookLimits::kMaxRows + 1, 1, QStringLiteral("x"));
    EXPECT_FALSE(outside.saveAs(path));
    Workbook noFolder;
    // A save into a folder that does not exist fails before anything is written.
    EXPECT_FALSE(noFolder.saveAs(dir.filePath(QStringLiteral("missing/new.xlsx"))));

    // Neither failed save touched the old file: its bytes match those saved first.
    EXPECT_EQ(xlsx::bytesOf(path), before);
    // Nothing of the failed saves stays behind.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("old.xlsx") });
}

// What a save checks of the file it wrote before it replaces the old one:
// the file as written passes with its counts; a file cut short, a part
// damaged under its checksum, a part cut short inside a whole zip, and
// counts of rows, cells or sheets other than written do not.
TEST(Workbook, TheWrittenFileIsCheckedWithoutReadingItsValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    Workbook book;
    book.addSheet(QStringLiteral("One"));
    // Forty rows of three cells each, the blank in column 4 included, make the counts 40 rows and
    // 120 cells given for that sheet below.
    for (int r = 1; r <= 40; ++r) {
        book.write(r, 1, QStringLiteral("row %1").arg(r), Workbook::Bold);
        book.write(r, 2, double(r));
        book.write(r, 4, QString()); // a blank cell counts
    }
    book.addSheet(QStringLiteral("Two"));
    // The second sheet holds one row with one cell.
    book.write(3, 2, QStringLiteral("x"));
    ASSERT_TRUE(book.saveAs(path)) << book.errorString().toStdString();
    const QByteArray bytes = xlsx::bytesOf(path);
    using Sheets = QVector<WorkbookReader::WrittenSheet>;
    // Each written-sheet entry is (rows, cells), one per sheet in order: { 40, 120 } for the first
    // sheet, { 1, 1 } for the second.
    const Sheets written { { 40, 120 }, { 1, 1 } };
    EXPECT_EQ(WorkbookReader::checkWritten(bytes, written), QString());

    QByteArray flipped = bytes;
    // indexOf finds the part's name in its local header; 40 bytes on from the start of that
    // 24-character name lands 16 bytes into the part's stored data. If the name were missing,
    // indexOf's -1 would give 39, which the check below rejects.
    const int sheetData = bytes.indexOf("xl/worksheets/sheet1.xml") + 40;
    ASSERT_GT(sheetData, 40);
    // XOR with 0x5a changes the byte, so the part no longer matches its stored checksum while the
    // zip's structure stays whole.
    flipped[sheetData] = char(flipped.at(sheetData) ^ 0x5a);

    // The first 120 characters stop inside the worksheet's opening markup: the zip is whole but
    // that part's XML is cut short.
    const QString cutSheet
        = sheetXml(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")).left(120);
    const QString oneRow = sheetXml(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    // Writes the given entries as a raw zip and returns its bytes; the same file name is reused,
    // so it is removed first.
    const auto rawBook = [&](QJsonObject entries) {
        const QString raw = dir.filePath(QStringLiteral("raw.xlsx"));
        QFile::remove(raw);
        xlsx::raw(raw, QJsonObject { { QStringLiteral("entries"), entries } });
        return xlsx::bytesOf(raw);
    };
    // The entries of a one-sheet book with `sheet` as its sheet's part.
    const auto entriesOf = [](const QString& sheet, const QJsonObject& extra = {}) {
        // Starts from the standard one-sheet entries, extras included, then swaps in the given
        // sheet part.
        QJsonObject entries = oneSheet(QString(), QString(), extra)[QStringLiteral("entries")].toObject();
        entries[QStringLiteral("xl/worksheets/sheet1.xml")] = sheet;
        return entries;
    };
    const QByteArray whole = rawBook(entriesOf(oneRow));
    // The raw book must pass on its own, so each damaged variant below fails for its damage alone.
    EXPECT_EQ(WorkbookReader::checkWritten(whole, { { 1, 1 } }), QString()) << "the raw book is whole";
    QJsonObject noRelationships = entriesOf(oneRow);
    noRelationships.remove(QStringLiteral("xl/_rels/workbook.xml.rels"));
    // A styles part cut mid-element: a part other than a sheet that is not whole must also fail
    // the check.
    const QJsonObject cutStyles = entriesOf(oneRow,
        { { QStringLiteral("xl/styles.xml"), QStringLiteral("<?xml version=\"1.0\"?><styleSheet><fonts") } });

    // `lacking` marks the cases whose parts are all whole but whose counts differ from the written
    // ones; the check must report that flag apart from the other failures.
    const struct {
        const char* what;
        QByteArray bytes;
        Sheets sheets;
        // Whole parts, but rows, cells or sheets missing.
        bool lacking;
    } cases[] = {
        { "cut at its half", bytes.left(bytes.size() / 2), written, false },
        { "its directory's end cut", bytes.left(bytes.size() - 10), written, false },
        { "a sheet's data damaged", flipped, written, false },
        { "a sheet's part cut short", rawBook(entriesOf(cutSheet)), { { 1, 1 } }, false },
        { "another part cut short", rawBook(cutStyles), { { 1, 1 } }, false },
        { "the workbook's relationships missing", rawBook(noRelationships), { { 1, 1 } }, false },
        { "a cell fewer than written", bytes, { { 40, 121 }, { 1, 1 } }, true },
        { "a row fewer than written", bytes, { { 41, 120 }, { 1, 1 } }, true },
        { "a sheet fewer than written", bytes, { { 40, 120 }, { 1, 1 }, { 0, 0 } }, true },
        { "nothing", QByteArray(), written, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected flag, so the comparison below proves the check
        // set it rather than left it.
        bool lacking = !c.lacking;
        EXPECT_FALSE(WorkbookReader::checkWritten(c.bytes, c.sheets, &lacking).isEmpty());
        EXPECT_EQ(lacking, c.lacking);
    }
}

// A file that libxlsxwriter left damaged (cut short, its zip directory
// broken) or short of rows is refused by the save with the text a read of
// it back gave, and the old file stays as it was with nothing left beside
// it.
TEST(Workbook, AWrittenFileThatIsNotWholeLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    const QByteArray before = saveOldFile(path);
    ASSERT_FALSE(before.isEmpty());
    // A book with `rows` rows of one text cell each; 150 rows saved elsewhere stand for a file
    // that lacks cells of a 200-row book.
    const auto rowsBook = [](int rows) {
        Workbook book;
        for (int r = 1; r <= rows; ++r)
            book.write(r, 1, QStringLiteral("row %1").arg(r));
        return book;
    };
    QTemporaryDir other;
    Workbook shorter = rowsBook(150);
    ASSERT_TRUE(shorter.saveAs(other.filePath(QStringLiteral("short.xlsx"))));
    const QByteArray shortBytes = xlsx::bytesOf(other.filePath(QStringLiteral("short.xlsx")));
    // The save's text for damaged bytes is the read error of those same bytes behind a fixed
    // prefix; the read itself must fail.
    const auto readBackText = [](const QByteArray& damaged) {
        const WorkbookReader::Result back = WorkbookReader::read(damaged);
        EXPECT_FALSE(back.ok);
        return QStringLiteral("the written workbook does not read back: %1").arg(back.error);
    };

    const struct {
        const char* what;
        std::function<QByteArray(const QByteArray&)> damage;
        // The save's text for the damaged bytes.
        std::function<QString(const QByteArray&)> text;
    } cases[] = {
        { "cut short", [](const QByteArray& b) { return b.left(b.size() * 2 / 3); }, readBackText },
        { "its directory broken",
            [](const QByteArray& b) {
                QByteArray d = b;
                // Finds the last end-of-central-directory signature of the zip and overwrites its
                // third byte, so that record no longer reads.
                const int end = d.lastIndexOf(QByteArray("PK\x05\x06", 4));
                if (end >= 0)
                    d[end + 2] = 'X';
                return d;
            },
            readBackText },
        { "short of rows", [&](const QByteArray&) { return shortBytes; },
            [](const QByteArray&) { return QStringLiteral("the written workbook lacks cells"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged;
        // The hook is handed the staging file after it is written and before it is checked;
        // rewriting that file with damaged bytes makes the save check them.
        Workbook::setWrittenHook([&](const QString& staging) {
            damaged = c.damage(xlsx::bytesOf(staging));
            QFile f(staging);
            if (f.open(QIODevice::WriteOnly))
                f.write(damaged);
        });
        Workbook book = rowsBook(200);
        const bool saved = book.saveAs(path);
        // The hook is static, so it is cleared right after the save; left set, it would damage
        // every later save, the other cases' included.
        Workbook::setWrittenHook({});
        EXPECT_FALSE(saved);
        // An empty capture would mean the hook never ran, and the comparisons below would prove
        // nothing.
        ASSERT_FALSE(damaged.isEmpty());
        // The error text depends on the damage: a read failure for the first two cases, the fixed
        // "lacks cells" text for the substituted shorter book.
        EXPECT_EQ(book.errorString(), c.text(damaged));
        EXPECT_EQ(xlsx::bytesOf(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("book.xlsx") });
    }
}

// A save killed in an earlier run leaves its staging file; the next save of
// that name removes it, and nothing else: not the staging of another name,
// not one written since this process began (a save running now), not a
// file that only looks alike.
TEST(Workbook, ASaveRemovesTheStagingFilesThatKilledSavesOfItsNameLeft)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("2024-01-15.xlsx"));
    // Only the first name is old, of this target's name and shaped like a staging file; the others
    // differ by age (zz99ZZ), by a five-character or non-alphanumeric middle, by another target's
    // name, by having no leading dot, or by shape alone.
    const QStringList names { QStringLiteral(".2024-01-15.xlsx.Ab12Cd.part"),
        QStringLiteral(".2024-01-15.xlsx.zz99ZZ.part"), QStringLiteral(".2024-01-15.xlsx.Ab12C.part"),
        QStringLiteral(".2024-01-15.xlsx.Ab-2Cd.part"), QStringLiteral(".devices.xlsx.Ab12Cd.part"),
        QStringLiteral("2024-01-15.xlsx.Ab12Cd.part"), QStringLiteral("notes.part") };
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a workbook");
        file.flush(); // the write must not stamp the file after its time is set
        // Every file but zz99ZZ is given a modification time a day back; zz99ZZ keeps its fresh
        // time, as a save running now would.
        const bool old = name != QLatin1String(".2024-01-15.xlsx.zz99ZZ.part");
        if (old) {
            ASSERT_TRUE(file.setFileTime(
                QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
    }
    Workbook book;
    book.write(1, 1, QStringLiteral("Mac"));
    ASSERT_TRUE(book.saveAs(target)) << book.errorString().toStdString();
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Only the first name is gone; all the others stay beside the saved target, and the list is
    // sorted to match the directory listing, which is by name.
    QStringList expected = names.mid(1) << QStringLiteral("2024-01-15.xlsx");
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST(Workbook, ReadsAWorkbookThatOpenpyxlWrote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.xlsx"));
    // A two-sheet book written by the openpyxl helper; the second sheet also holds an
    // inline-string cell, and the active sheet is index 1, the second.
    xlsx::make(path,
        QJsonObject {
            { QStringLiteral("sheets"),
                QJsonArray {
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("Notes") },
                        { QStringLiteral("cells"),
                            QJsonArray { QJsonArray { 1, 1, QStringLiteral("shared") },
                                QJsonArray { 1, 2, 42.5 }, QJsonArray { 2, 1, true },
                                QJsonArray { 2, 2, false }, QJsonArray { 5, 3, -7 } } } },
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("Log") },
                        { QStringLiteral("cells"),
                            QJsonArray { QJsonArray { 1, 1, QStringLiteral("head") } } },
                        { QStringLiteral("inline"),
                            QJsonArray { QJsonArray { 2, 2, QStringLiteral("inline text") } } } },
                } },
            { QStringLiteral("active"), 1 },
        });
    Workbook book(path);
    ASSERT_EQ(book.state(), Workbook::Loaded) << book.loadError().toStdString();
    EXPECT_EQ(book.sheetNames(), (QStringList { QStringLiteral("Notes"), QStringLiteral("Log") }));
    // The current sheet follows the file's active index, zero-based: 1 is "Log".
    EXPECT_EQ(book.currentSheetName(), QStringLiteral("Log"));
    // The last used row is the current sheet's, Log's row 2, not Notes' row 5.
    EXPECT_EQ(book.lastUsedRow(), 2);
    const WorkbookSheet& notes = book.data().sheets.at(0);
    const WorkbookSheet& log = book.data().sheets.at(1);
    EXPECT_EQ(notes.lastRow(), 5);
    ASSERT_TRUE(cellAt(notes, 1, 1) && cellAt(notes, 1, 2) && cellAt(notes, 2, 1) && cellAt(notes, 2, 2)
        && cellAt(notes, 5, 3));
    EXPECT_EQ(cellAt(notes, 1, 1)->text, QStringLiteral("shared"));
    EXPECT_EQ(cellAt(notes, 1, 2)->kind, WorkbookCell::Number);
    EXPECT_EQ(cellAt(notes, 1, 2)->number, 42.5);
    EXPECT_EQ(cellAt(notes, 2, 1)->kind, WorkbookCell::Boolean);
    // Booleans read with their value in `number`: 1 for true, 0 for false.
    EXPECT_EQ(cellAt(notes, 2, 1)->number, 1);
    EXPECT_EQ(cellAt(notes, 2, 2)->number, 0);
    // A negative integer written by openpyxl reads as the number -7.
    EXPECT_EQ(cellAt(notes, 5, 3)->number, -7);
    ASSERT_NE(cellAt(log, 2, 2), nullptr);
    EXPECT_EQ(cellAt(log, 2, 2)->kind, WorkbookCell::Text);
    EXPECT_EQ(cellAt(log, 2, 2)->text, QStringLiteral("inline text"));
}

TEST(WorkbookReader, ReadsTheVariantsOfTheFileFormat)
{
    QTemporaryDir dir;
    // Rows and cells without "r" follow the one before; string types,
    // runs, phonetic hints and escapes; an absolute target.
    QJsonObject spec = oneSheet(
        QStringLiteral(
            "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c t=\"str\"><v>formula_x000D_result</v></c></row>"
            "<row><c><v>1.5E3</v></c><c t=\"n\"><v> 2 </v></c><c t=\"b\"><v>1</v></c>"
            "<c t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c><c s=\"3\"/></row>"
            "<row r=\"9\"><c r=\"D9\" t=\"s\"><v>1</v></c></row>"),
        QStringLiteral(
            "<si><t>first</t></si><si><r><t>ru</t></r><r><t>ns</t></r><rPh><t>hint</t></rPh></si>"));
    QJsonObject entries = spec.value(QStringLiteral("entries")).toObject();
    // The relationship's target is replaced with an absolute path within the package, which the
    // reader must resolve to the same sheet part.
    entries.insert(QStringLiteral("xl/_rels/workbook.xml.rels"),
        relsXml(worksheetRel(QStringLiteral("rId1"), QStringLiteral("/xl/worksheets/sheet1.xml"))));
    spec.insert(QStringLiteral("entries"), entries);
    const WorkbookReader::Result result = readRaw(dir, spec);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.data.sheets.size(), 1);
    const WorkbookSheet& sheet = result.data.sheets.first();
    EXPECT_EQ(sheet.name, QStringLiteral("Data"));
    struct Expected {
        int row, column;
        WorkbookCell::Kind kind;
        QString text;
        double number;
    };
    // Row 3 has no "r", so it follows row 2; its first cell, without "r", is column 1 and the rest
    // follow it. B2's neighbour without "r" becomes C2. "_x000D_" reads as a carriage return,
    // "1.5E3" as 1500, " 2 " as 2, two inline runs join as "inline", a styled cell with no value
    // is Blank, and D9 names the second shared item, whose runs join as "runs" without the
    // phonetic hint.
    const Expected expected[] = {
        { 2, 2, WorkbookCell::Text, QStringLiteral("first"), 0 },
        { 2, 3, WorkbookCell::Text, QStringLiteral("formula\rresult"), 0 },
        { 3, 1, WorkbookCell::Number, QString(), 1500 },
        { 3, 2, WorkbookCell::Number, QString(), 2 },
        { 3, 3, WorkbookCell::Boolean, QString(), 1 },
        { 3, 4, WorkbookCell::Text, QStringLiteral("inline"), 0 },
        { 3, 5, WorkbookCell::Blank, QString(), 0 },
        { 9, 4, WorkbookCell::Text, QStringLiteral("runs"), 0 },
    };
    // Counts every cell read, so a stray extra cell fails even when all eight expected ones are
    // present.
    int cells = 0;
    for (const auto& row : sheet.rows)
        cells += row.size();
    EXPECT_EQ(cells, int(std::size(expected)));
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << "row " << e.row << " column " << e.column);
        const WorkbookCell* cell = cellAt(sheet, e.row, e.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->kind, e.kind);
        EXPECT_EQ(cell->text, e.text);
        EXPECT_EQ(cell->number, e.number);
    }
    EXPECT_EQ(sheet.lastRow(), 9);
}

TEST(WorkbookReader, GivesUpOnWhatCannotBeWrittenBackOrIsDamaged)
{
    QTemporaryDir dir;
    const QString cell = QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // Replaces the workbook part of a one-sheet spec, keeping its sheet, for the cases whose fault
    // is in the sheet list or defined names.
    auto withWorkbook = [&](const QString& workbook) {
        QJsonObject spec = oneSheet(cell);
        QJsonObject entries = spec.value(QStringLiteral("entries")).toObject();
        entries.insert(QStringLiteral("xl/workbook.xml"), workbook);
        spec.insert(QStringLiteral("entries"), entries);
        return spec;
    };
    // Replaces the sheet part, for the cases whose fault follows the sheet data.
    auto withSheet = [&](const QString& sheet) {
        QJsonObject spec = oneSheet(cell);
        QJsonObject entries = spec.value(QStringLiteral("entries")).toObject();
        entries.insert(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
        spec.insert(QStringLiteral("entries"), entries);
        return spec;
    };
    const struct {
        const char* what;
        QJsonObject spec;
    } cases[] = {
        { "a formula", oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c></row>")) },
        { "a string formula",
            oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>A2</f><v>x</v></c></row>")) },
        { "merged cells",
            withSheet(sheetXml(
                cell, QStringLiteral("<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"))) },
        { "a drawing",
            withSheet(sheetXml(cell, QStringLiteral("<drawing r:id=\"rId1\" xmlns:r=\"urn:r\"/>"))) },
        { "links",
            withSheet(sheetXml(cell, QStringLiteral("<hyperlinks><hyperlink ref=\"A1\"/></hyperlinks>"))) },
        { "a chart part",
            oneSheet(
                cell, QString(), { { QStringLiteral("xl/charts/chart1.xml"), QStringLiteral("<c/>") } }) },
        { "an image part",
            oneSheet(cell, QString(), { { QStringLiteral("xl/media/image1.png"), QStringLiteral("png") } }) },
        { "comments",
            oneSheet(cell, QString(), { { QStringLiteral("xl/comments1.xml"), QStringLiteral("<c/>") } }) },
        { "an error cell",
            oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c></row>")) },
        { "a date cell",
            oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2026-01-01</v></c></row>")) },
        { "an unreadable number", oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>one</v></c></row>")) },
        { "an infinite number", oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>inf</v></c></row>")) },
        { "a bad boolean", oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>2</v></c></row>")) },
        { "a shared index out of range",
            oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>"),
                QStringLiteral("<si><t>a</t></si>")) },
        { "a text longer than a cell takes",
            oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
                QStringLiteral("<si><t>%1</t></si>")
                    .arg(QString(WorkbookLimits::kMaxTextLength + 1, QLatin1Char('x')))) },
        { "a cell beyond the last column",
            oneSheet(QStringLiteral("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")) },
        { "a row beyond the last row", oneSheet(QStringLiteral("<row r=\"1048577\"><c><v>1</v></c></row>")) },
        { "a bad cell reference", oneSheet(QStringLiteral("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>")) },
        { "broken XML", oneSheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")) },
        { "no worksheet", withWorkbook(workbookXml(QString())) },
        { "a sheet name a workbook refuses",
            withWorkbook(workbookXml(QStringLiteral("<sheet name=\"a:b\" sheetId=\"1\" r:id=\"rId1\"/>"))) },
        { "two sheets of one name",
            withWorkbook(workbookXml(QStringLiteral("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                                                    "<sheet name=\"a\" sheetId=\"2\" r:id=\"rId1\"/>"))) },
        { "a sheet without its part",
            withWorkbook(workbookXml(QStringLiteral("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId9\"/>"))) },
        { "a named range",
            withWorkbook(workbookXml(QStringLiteral("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"),
                QStringLiteral(
                    "<definedNames><definedName name=\"total\">Data!A1</definedName></definedNames>"))) },
        { "no workbook part",
            QJsonObject { { QStringLiteral("entries"),
                QJsonObject { { QStringLiteral("a.txt"), QStringLiteral("x") } } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WorkbookReader::Result result = readRaw(dir, c.spec);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
    }
    // Empty bytes are no workbook.
    EXPECT_FALSE(WorkbookReader::read(QByteArray()).ok);
    // Bytes that open with a zip local-header signature but go on with text must still be refused.
    EXPECT_FALSE(WorkbookReader::read(QByteArray("PK\x03\x04 not really a zip")).ok);
}

TEST(WorkbookReader, KeepsToItsBounds)
{
    QTemporaryDir dir;
    // Two shared strings, three cells and five parts (content types, workbook, relationships,
    // sheet, shared strings); each limit below is set just under one of these figures or under the
    // file's sizes.
    const QJsonObject threeCells = oneSheet(
        QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                       "<c r=\"C1\"><v>3</v></c></row>"),
        QStringLiteral("<si><t>a</t></si><si><t>b</t></si>"));
    // Under the default limits this book reads, so each refusal below comes from the one lowered
    // limit.
    ASSERT_TRUE(readRaw(dir, threeCells).ok);
    const struct {
        const char* what;
        WorkbookLimits limits;
    } bounds[] = {
        { "cells",
            [] {
                WorkbookLimits l;
                // Two cells allowed against the three the sheet holds.
                l.cells = 2;
                return l;
            }() },
        { "shared strings",
            [] {
                WorkbookLimits l;
                // One shared string allowed against the two in the table.
                l.sharedStrings = 1;
                return l;
            }() },
        { "entries",
            [] {
                WorkbookLimits l;
                // Three entries allowed against the five parts of the zip.
                l.entries = 3;
                return l;
            }() },
        { "entry size",
            [] {
                WorkbookLimits l;
                // 200 bytes is less than the workbook part alone, whose namespace declarations
                // pass that length.
                l.entryBytes = 200;
                return l;
            }() },
        { "inflated total",
            [] {
                WorkbookLimits l;
                l.totalBytes = 600;
                return l;
            }() },
        { "file size",
            [] {
                WorkbookLimits l;
                // 100 bytes is less than the zip file as a whole.
                l.fileBytes = 100;
                return l;
            }() },
    };
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(readRaw(dir, threeCells, b.limits).ok);
    }
    WorkbookLimits oneSheetOnly;
    oneSheetOnly.sheets = 1;
    // The workbook part names two sheets, A and B, against a limit of one.
    QJsonObject twoSheets = oneSheet(QString());
    QJsonObject entries = twoSheets.value(QStringLiteral("entries")).toObject();
    entries.insert(QStringLiteral("xl/workbook.xml"),
        workbookXml(QStringLiteral("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" "
                                   "sheetId=\"2\" r:id=\"rId2\"/>")));
    twoSheets.insert(QStringLiteral("entries"), entries);
    EXPECT_FALSE(readRaw(dir, twoSheets, oneSheetOnly).ok);

    // A large entry is refused by its size before anything is inflated.
    QJsonObject padded = oneSheet(QString());
    // The spec's "padded" object asks the raw writer to give the shared-string entry a size of
    // 300000, three times the entry limit set below; the error must name the entry as too large.
    padded.insert(
        QStringLiteral("padded"), QJsonObject { { QStringLiteral("xl/sharedStrings.xml"), 300000 } });
    WorkbookLimits small;
    small.entryBytes = 100000;
    const WorkbookReader::Result refused = readRaw(dir, padded, small);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QLatin1String("too large"))) << refused.error.toStdString();
}

TEST(WorkbookReader, CellReferences)
{
    const struct {
        const char* text;
        // Columns run A=1 to Z=26 and on to AA=27; XFD is 24×676 + 6×26 + 4 = 16384, the last
        // column, and 1048576 is the last row.
        int row, column; // 0: refused
    } cases[] = {
        { "A1", 1, 1 },
        { "Z9", 9, 26 },
        { "AA10", 10, 27 },
        { "XFD1048576", 1048576, 16384 },
        { "XFE1", 0, 0 },
        { "A1048577", 0, 0 },
        { "A0", 0, 0 },
        { "a1", 0, 0 },
        { "A", 0, 0 },
        { "1", 0, 0 },
        { "A1B", 0, 0 },
        { "", 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Row and column start at -1, so a case that should succeed shows whether both were set.
        int row = -1;
        int column = -1;
        const bool ok = WorkbookReader::parseCellReference(QString::fromLatin1(c.text), &row, &column);
        // Refused are one column or row past the last, row 0, lower-case letters, a letter or a
        // digit alone, letters after the digits, and the empty text.
        EXPECT_EQ(ok, c.row != 0);
        if (ok) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(column, c.column);
        }
    }
}

// What a cell is written with reads back the same, by the workbook's reader
// and by openpyxl: texts that look like the format's escapes ("_x0041_"
// reads "A" unless escaped), emoji, right-to-left text; a character no XML
// file holds (a NUL, which cut the text short, other control characters, a
// lone surrogate) as U+FFFD; a text whose stored form passes a cell cut to
// fit with the mark. The document holds what the file will.
TEST(Workbook, EveryTextReadsBackAsWrittenHereAndInOpenpyxl)
{
    // The replacement character that stands for each character an XML file cannot hold.
    const QString bad(QChar(QChar::ReplacementCharacter));
    const int max = WorkbookLimits::kMaxTextLength;
    // "_x0041_" is 7 characters and must be stored as the 13 of "_x005F_x0041_"; max/7 + 1 copies
    // pass max characters even before escaping.
    const QString escapes = QStringLiteral("_x0041_").repeated(max / 7 + 1); // stored twice as long
    struct Case {
        const char* what;
        QString text;
        QString reads;
        // openpyxl before 3.1 drops every "x005F_" of a text and decodes
        // no other escape.
        bool newOpenpyxlOnly = false;
    };
    // Each case pairs a text as written with the text it reads back as; most read back unchanged.
    const Case cases[] = {
        { "an escape's look", QStringLiteral("a_x0041_b"), QStringLiteral("a_x0041_b") },
        { "the escaped underscore's look", QStringLiteral("_x005F_"), QStringLiteral("_x005F_"), true },
        { "two looks sharing an underscore", QStringLiteral("_x0041_x0042_"),
            QStringLiteral("_x0041_x0042_") },
        { "no escapes: upper case, not hex", QStringLiteral("_X0041_ _x004g_ _x41_"),
            QStringLiteral("_X0041_ _x004g_ _x41_") },
        // A device's name ends where an escape's look would go on.
        { "ending in _x", QStringLiteral("cam_x"), QStringLiteral("cam_x") },
        { "ending in _x2", QStringLiteral("cam_x2"), QStringLiteral("cam_x2") },
        { "ending in _x202", QStringLiteral("cam_x202"), QStringLiteral("cam_x202") },
        { "ending in _x2024", QStringLiteral("cam_x2024"), QStringLiteral("cam_x2024") },
        { "ending in an escape's look", QStringLiteral("cam_x2024_"), QStringLiteral("cam_x2024_") },
        { "only an escape's look without its close", QStringLiteral("_x2024"), QStringLiteral("_x2024") },
        { "_x and hex in the middle", QStringLiteral("a_x2024b_x20_x2024-_x0041_c"),
            QStringLiteral("a_x2024b_x20_x2024-_x0041_c") },
        { "a NUL", QStringLiteral("cam") + QChar(0) + QStringLiteral("era"),
            QStringLiteral("cam") + bad + QStringLiteral("era") },
        { "control characters", QStringLiteral("a\x01\x1f\tb\nc"),
            QStringLiteral("a") + bad + bad + QStringLiteral("\tb\nc") },
        { "a lone surrogate and U+FFFF", QString(QChar(0xd800)) + QChar(0xffff) + QStringLiteral("x"),
            bad + bad + QStringLiteral("x") },
        { "emoji", QString::fromUtf8("\xf0\x9f\x98\x80 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"),
            QString::fromUtf8("\xf0\x9f\x98\x80 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd") },
        { "right to left",
            QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd8\xb9\xd8\xa7\xd9\x84\xd9\x85"),
            QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd8\xb9\xd8\xa7\xd9\x84\xd9\x85") },
        { "a carriage return", QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb"), true },
        { "a carriage return closing an escape's look", QStringLiteral("_x0041\r"),
            QStringLiteral("_x0041\r"), true },
        { "a text longer than a cell", QString(max + 1, QLatin1Char('x')),
            QString(max - 5, QLatin1Char('x')) + QStringLiteral("[cut]") },
        { "a cell's length whose escapes pass a cell", escapes,
            escapes.left((max - 5) / 13 * 7 + (max - 5) % 13) + QStringLiteral("[cut]") },
        { "an emoji where the cut falls",
            QString(max - 6, QLatin1Char('x')) + QString::fromUtf8("\xf0\x9f\x98\x80")
                + QString(10, QLatin1Char('y')),
            QString(max - 6, QLatin1Char('x')) + QStringLiteral("[cut]") },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts.xlsx"));
    Workbook book;
    int row = 1;
    for (const Case& c : cases) {
        // Each case gets its own row in column 1, so the reads below find it by its row number.
        book.write(row, 1, c.text);
        // The document already holds the read form at the write, before any save.
        EXPECT_EQ(book.data().sheets.at(0).rows.value(row).value(1).text, c.reads) << c.what;
        ++row;
    }
    ASSERT_TRUE(book.saveAs(path)) << book.errorString().toStdString();

    const Workbook read(path);
    ASSERT_EQ(read.state(), Workbook::Loaded) << read.loadError().toStdString();
    const QJsonObject dumped = xlsx::dump(path);
    const auto sheets = xlsx::sheets(dumped);
    ASSERT_EQ(sheets.size(), 1);
    // The dump reports the openpyxl version that read the file; cases marked newOpenpyxlOnly are
    // only compared with openpyxl from 3.1 on.
    const bool newOpenpyxl = QVersionNumber::fromString(dumped.value(QStringLiteral("openpyxl")).toString())
        >= QVersionNumber(3, 1);
    row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No read form passes the length a cell takes, the cut texts included.
        EXPECT_LE(c.reads.size(), max);
        // The book's own reader must give every case's read form, whatever the openpyxl version.
        EXPECT_EQ(read.data().sheets.at(0).rows.value(row).value(1).text, c.reads);
        if (newOpenpyxl || !c.newOpenpyxlOnly) {
            EXPECT_EQ(sheets[0].value(row, 1).toString(), c.reads);
        }
        ++row;
    }
}

// The escape helpers read only the text they are given, however it ends:
// each text here lies in memory that goes on with "_x0041_", whose "_"
// would close an escape's look at the text's end for a helper that read one
// character too far (a build with assertions stops there; one without
// decodes a device named "cam_x2024" as "cam" and U+2024).
TEST(WorkbookReader, TheEscapeHelpersReadNothingPastATextsEnd)
{
    const QString after = QStringLiteral("_x0041_");
    // A text lying in `memory` before what follows it there.
    const auto lying = [&after](const QString& text, QString* memory) {
        *memory = text + after;
        // fromRawData does not copy, so `memory` must stay alive and unchanged while the view is
        // used; each loop pass keeps its own.
        return QString::fromRawData(memory->constData(), text.size());
    };
    struct Case {
        QString text;
        QString stored;
    };
    const Case cases[] = {
        { QStringLiteral("cam_x"), QStringLiteral("cam_x") },
        { QStringLiteral("cam_x2"), QStringLiteral("cam_x2") },
        { QStringLiteral("cam_x20"), QStringLiteral("cam_x20") },
        { QStringLiteral("cam_x202"), QStringLiteral("cam_x202") },
        { QStringLiteral("cam_x2024"), QStringLiteral("cam_x2024") },
        { QStringLiteral("_x2024"), QStringLiteral("_x2024") },
        { QStringLiteral("cam_x2024_"), QStringLiteral("cam_x005F_x2024_") },
        { QStringLiteral("cam_x2024\r"), QStringLiteral("cam_x005F_x2024_x000D_") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString memory;
        const QString text = lying(c.text, &memory);
        EXPECT_EQ(WorkbookReader::escapeText(text), c.stored);
        // The stored length must match the escaped text's length, cases with no escapes included.
        EXPECT_EQ(WorkbookReader::storedLength(text), c.stored.size());
        // Every text here is short, so fitting it changes nothing.
        EXPECT_EQ(WorkbookReader::fitText(text), c.text);
        // A second buffer for the stored form's view, since `memory` still backs `text`.
        QString storedMemory;
        EXPECT_EQ(WorkbookReader::unescapeText(lying(c.stored, &storedMemory)), c.text);
    }
}
