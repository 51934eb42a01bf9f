#pragma once
// The values of an .xlsx workbook as the program's workbook class holds
// them, and the read of a workbook file into them.
//
// A day file of upgrade records may have been opened and saved in a
// spreadsheet program, or damaged, or made by anyone: the read trusts none of
// its sizes. It inflates every zip entry against a bound (whatever the entry
// claims), counts sheets, cells and shared strings, and gives up on a file
// beyond the bounds, on a zip or XML error, and on anything the class could
// not write back (formulas, merged cells, drawings, comments, links, a text
// longer than a cell takes or holding a character the writer cannot write,
// a sheet name a workbook refuses). A file it gives up on is one the caller
// must leave alone: rewriting it would lose what it holds. Formatting is not
// read.
//
// A cell's text in the file: the format's escape "_xHHHH_" (four hex
// digits) stands for the character HHHH, so the writer stores a literal
// "_xHHHH_" as "_x005F_xHHHH_" and a carriage return (which an XML reader
// would turn into a line feed) as "_x000D_", and the reader decodes every
// such escape: what a cell is written with reads back the same, here and
// in a spreadsheet program. Characters no XML file can hold (NUL and the
// other control characters but tab, line feed and carriage return, a lone
// surrogate, U+FFFE, U+FFFF) are written as U+FFFD, and a text whose
// stored form passes a cell's 32767 characters is cut to fit, ending in
// kCutMark (fitText): a device's name or a damaged journal never makes a
// save fail.
//
// Pure functions; any thread.
#include <QByteArray>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QVector>

// One cell. Rows and columns count from 1.
struct WorkbookCell {
    enum Kind { Blank, Text, Number, Boolean };
    Kind kind = Blank;
    QString text;
    double number = 0; // Number; Boolean: 0 or 1
    bool centred = false;
    bool bold = false;
};

struct WorkbookSheet {
    QString name;
    QMap<int, QMap<int, WorkbookCell>> rows; // row -> column -> cell
    QMap<int, double> columnWidths; // column -> width in characters

    // The last row that holds a cell; 0 for an empty sheet.
    int lastRow() const { return rows.isEmpty() ? 0 : rows.lastKey(); }
};

struct WorkbookData {
    QVector<WorkbookSheet> sheets;
    int active = 0; // index into sheets
};

struct WorkbookLimits {
    // Spreadsheet limits, which a file cannot exceed and still be written back.
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxTextLength = 32767;
    static constexpr int kMaxSheetNameLength = 31;

    // Our own bounds: far above a day of upgrade records, far below what
    // would stall the GUI thread for minutes or exhaust memory.
    qint64 fileBytes = 64 << 20;
    qint64 entryBytes = 64 << 20; // one inflated entry
    qint64 totalBytes = 192 << 20; // every inflated entry read
    int entries = 4096;
    int sheets = 256;
    qint64 cells = 1000000;
    qint64 sharedStrings = 1000000;
};

namespace WorkbookReader
{

struct Result {
    bool ok = false;
    QString error; // why the file cannot be read, when !ok
    WorkbookData data;
};

// Reads the content of an .xlsx file.
Result read(const QByteArray& fileContent, const WorkbookLimits& limits = WorkbookLimits());

// What a sheet of a workbook just written holds: its rows with a cell, and
// its cells.
struct WrittenSheet {
    int rows = 0;
    int cells = 0;
};

// Checks a file that Workbook has just written, without reading its values
// back: the zip directory, every part inflated whole against its checksum
// and every XML part ended with its root's end tag (a write that failed
// part-way leaves a part cut short under a right checksum), the parts a
// read needs there, the workbook part naming `sheets.size()` sheets, and
// each sheet's part (sheet1.xml on, in order) holding the rows and cells of
// its entry. Empty when the file holds; why it does not otherwise, with
// `lacking` (when given) set when the parts are whole but rows, cells or
// sheets are missing.
QString checkWritten(
    const QByteArray& fileContent, const QVector<WrittenSheet>& sheets, bool* lacking = nullptr);

// The end of a text cut to fit a cell.
extern const QLatin1String kCutMark; // "[cut]"

// What a cell keeps of `text` (see the top): the characters an XML file
// cannot hold as U+FFFD, then, when its stored form passes
// WorkbookLimits::kMaxTextLength, the longest start of it that fits with
// kCutMark after it (a surrogate pair is never split). fitText of its own
// result gives that result again.
QString fitText(const QString& text);
// The text as the file stores it: each literal "_xHHHH_" escaped as
// "_x005F_xHHHH_", each carriage return as "_x000D_" (so libxlsxwriter,
// which escapes control characters itself, finds none left).
QString escapeText(const QString& text);
// The stored form's length in characters (escapeText's length).
int storedLength(const QString& text);
// The text a stored text stands for: every "_xHHHH_" (exactly four hex
// digits) decoded.
QString unescapeText(const QString& stored);

// "B12" -> row 12, column 2; false for anything else or beyond the limits.
bool parseCellReference(const QString& reference, int* row, int* column);

// Whether a workbook takes `name` as a sheet name.
bool isValidSheetName(const QString& name);

} // namespace WorkbookReader
