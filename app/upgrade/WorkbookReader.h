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
// longer than a cell takes, a sheet name a workbook refuses). A file it gives
// up on is one the caller must leave alone: rewriting it would lose what it
// holds. Formatting is not read.
//
// Pure functions; any thread.
#include <QByteArray>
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

// "B12" -> row 12, column 2; false for anything else or beyond the limits.
bool parseCellReference(const QString& reference, int* row, int* column);

// Whether a workbook takes `name` as a sheet name.
bool isValidSheetName(const QString& name);

} // namespace WorkbookReader
