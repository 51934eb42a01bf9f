/*
 * Reads .xlsx bytes held in memory into WorkbookData, and checks files the writer made, through
 * minizip driven by in-memory callbacks. read() opens a Zip over the bytes and refuses any entry
 * or element whose content a rewrite would drop. It then reads the workbook part, its
 * relationships, the shared strings and each sheet, in that order; every failure is thrown as a
 * ReadError and caught at the top. checkWritten() inflates every part of the same kind of Zip
 * once, checks that each XML part ends with its root's end tag, and counts rows and cells without
 * parsing values. The text helpers escape, unescape and fit cell texts.
 */
#include "upgrade/WorkbookReader.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <minizip/unzip.h>

namespace
{

// The zip is read from memory: minizip's file functions over a byte array.
struct MemoryStream {
    // Not owned: the array must outlive the minizip handle that reads through these callbacks, and
    // Zip keeps a pointer to its caller's bytes.
    const QByteArray* bytes = nullptr;
    // The next byte memoryRead gives; memoryOpen resets it to 0, and memorySeek keeps it within 0
    // to the array's size.
    ZPOS64_T position = 0;
};

// Only a read-mode open is served; any write mode gives null. The stream itself becomes the handle
// that the other callbacks receive.
voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto* stream = static_cast<MemoryStream*>(opaque);
    stream->position = 0;
    return stream;
}

// Copies up to `size` bytes from the position and advances it; at or past the end it gives 0.
// Example: 100 bytes, position 90, size 64 copy 10 bytes and leave the position at 100.
uLong ZCALLBACK memoryRead(voidpf, voidpf s, void* buffer, uLong size)
{
    auto* stream = static_cast<MemoryStream*>(s);
    const auto length = ZPOS64_T(stream->bytes->size());
    if (stream->position >= length)
        return 0;
    const uLong n = uLong(std::min<ZPOS64_T>(size, length - stream->position));
    std::memcpy(buffer, stream->bytes->constData() + stream->position, n);
    stream->position += n;
    return n;
}

// Nothing is ever written: every call reports 0 bytes.
uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf s)
{
    return static_cast<MemoryStream*>(s)->position;
}

// Moves from the start, the position or the end; an unknown origin or a target past the end gives
// -1 and leaves the position as it was. Seeking exactly to the end is allowed.
long ZCALLBACK memorySeek(voidpf, voidpf s, ZPOS64_T offset, int origin)
{
    auto* stream = static_cast<MemoryStream*>(s);
    const auto length = ZPOS64_T(stream->bytes->size());
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = stream->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = length;
        break;
    default:
        return -1;
    }
    // Testing the offset alone first keeps base + offset from wrapping around: with both at most
    // the length, their sum cannot overflow.
    if (offset > length || base + offset > length)
        return -1;
    stream->position = base + offset;
    return 0;
}

// Nothing to release: the bytes belong to the caller.
int ZCALLBACK memoryClose(voidpf, voidpf)
{
    return 0;
}

// Never reports a stream error; failures show as short reads or as seeks that give -1.
int ZCALLBACK memoryError(voidpf, voidpf)
{
    return 0;
}

// Thrown inside the read and turned into the result's error at its top.
struct ReadError {
    // Becomes Result::error in read(), or the text that checkWritten() returns.
    QString text;
};

// Every check of a read or of a written file ends here; the throw unwinds through Zip, whose
// Handle member closes minizip.
[[noreturn]] void fail(const QString& text)
{
    throw ReadError { text };
}

// Indexes a zip's entries once, then inflates them by name on demand, within the limits it was
// given.
class Zip
{
public:
    // Opens the zip through the memory callbacks, bounds the entry count both by the directory's
    // figure and by walking it, and records each entry's position and declared size, so read()
    // jumps to an entry without scanning again.
    Zip(const QByteArray& bytes, const WorkbookLimits& limits)
        : m_limits(limits)
    {
        m_stream.bytes = &bytes;
        zlib_filefunc64_def functions {};
        functions.zopen64_file = memoryOpen;
        functions.zread_file = memoryRead;
        functions.zwrite_file = memoryWrite;
        functions.ztell64_file = memoryTell;
        functions.zseek64_file = memorySeek;
        functions.zclose_file = memoryClose;
        functions.zerror_file = memoryError;
        functions.opaque = &m_stream;
        // The name only reaches memoryOpen, which ignores it; m_handle owns the result from here
        // on, so a failure below still closes it.
        m_handle.zip = unzOpen2_64("workbook", &functions);
        m_zip = m_handle.zip;
        if (!m_zip)
            fail(QStringLiteral("not a zip file"));
        unz_global_info64 info {};
        if (unzGetGlobalInfo64(m_zip, &info) != UNZ_OK)
            fail(QStringLiteral("unreadable zip directory"));
        // The directory's count and the entries actually walked may differ, so both are held to
        // limits.entries.
        if (info.number_entry > ZPOS64_T(limits.entries))
            fail(QStringLiteral("too many zip entries (%1)").arg(info.number_entry));
        int found = 0;
        for (int rc = unzGoToFirstFile(m_zip); rc == UNZ_OK; rc = unzGoToNextFile(m_zip)) {
            if (++found > limits.entries)
                fail(QStringLiteral("too many zip entries"));
            // A name longer than the buffer comes back cut, but size_filename still holds its full
            // length, which the next check reads.
            char name[512];
            unz_file_info64 fileInfo {};
            if (unzGetCurrentFileInfo64(m_zip, &fileInfo, name, sizeof name, nullptr, 0, nullptr, 0)
                != UNZ_OK)
                fail(QStringLiteral("unreadable zip entry"));
            if (fileInfo.size_filename >= sizeof name) {
                // No part we read has such a name; its start still tells
                // whether it holds something we cannot write back.
                m_names.append(QString::fromUtf8(name, int(sizeof name - 1)));
                // Such an entry is listed in names() for the foreign-prefix check but never
                // indexed, so read() gives a null array for it.
                continue;
            }
            Entry entry;
            if (unzGetFilePos64(m_zip, &entry.position) != UNZ_OK)
                fail(QStringLiteral("unreadable zip entry"));
            entry.size = fileInfo.uncompressed_size;
            // A name seen twice keeps its later position here but appears twice in names().
            m_entries.insert(QString::fromUtf8(name), entry);
            m_names.append(QString::fromUtf8(name));
        }
    }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    const QStringList& names() const { return m_names; }

    // The inflated entry; an entry that is absent gives a null array. The
    // declared size is checked first, the inflated bytes as they come (a
    // declared size may lie), and the checksum at the end.
    QByteArray read(const QString& name)
    {
        const auto it = m_entries.find(name);
        if (it == m_entries.end())
            return QByteArray();
        if (it->size > ZPOS64_T(m_limits.entryBytes))
            fail(QStringLiteral("zip entry %1 too large (%2 bytes)").arg(name).arg(it->size));
        unz64_file_pos position = it->position;
        if (unzGoToFilePos64(m_zip, &position) != UNZ_OK || unzOpenCurrentFile(m_zip) != UNZ_OK)
            fail(QStringLiteral("cannot open zip entry %1").arg(name));
        QByteArray out;
        // The reservation is bounded by entryBytes, checked above before anything was inflated.
        out.reserve(int(it->size));
        char buffer[65536];
        for (;;) {
            const int n = unzReadCurrentFile(m_zip, buffer, sizeof buffer);
            if (n < 0) {
                unzCloseCurrentFile(m_zip);
                fail(QStringLiteral("zip entry %1 damaged").arg(name));
            }
            if (n == 0)
                break;
            // m_total adds up inflated bytes across every read() of this Zip, so totalBytes caps
            // the whole file, not one entry.
            m_total += n;
            if (out.size() + qint64(n) > m_limits.entryBytes || m_total > m_limits.totalBytes) {
                unzCloseCurrentFile(m_zip);
                fail(QStringLiteral("zip entry %1 too large").arg(name));
            }
            out.append(buffer, n);
        }
        // minizip compares the checksum only when the entry was read to its end, which is why the
        // loop runs until a read gives 0.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK)
            fail(QStringLiteral("zip entry %1 damaged (checksum)").arg(name));
        return out;
    }

private:
    struct Entry {
        // Where the entry's local header is, as minizip reports it, for unzGoToFilePos64.
        unz64_file_pos position {};
        // The size the directory declares; read() checks it but does not trust it.
        ZPOS64_T size = 0;
    };
    // Closes the zip also when the constructor gives up (a member's
    // destructor runs then; the class's own does not).
    struct Handle {
        unzFile zip = nullptr;
        Handle() = default;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle()
        {
            if (zip)
                unzClose(zip);
        }
    };
    // A reference: the limits passed in must outlive this Zip.
    const WorkbookLimits& m_limits;
    // Declared before m_handle, so it is destroyed after the handle's unzClose, which may still
    // call the stream's callbacks.
    MemoryStream m_stream;
    Handle m_handle;
    // A copy of m_handle.zip for the calls; only m_handle closes it.
    unzFile m_zip = nullptr;
    // Positions by name, without entries whose names filled the buffer.
    QHash<QString, Entry> m_entries;
    QStringList m_names;
    // Inflated bytes so far across all entries read.
    qint64 m_total = 0;
};

// Parts of a workbook that hold what the class cannot write back.
const char* const kForeignEntryPrefixes[] = {
    "xl/drawings/",
    "xl/charts/",
    "xl/chartsheets/",
    "xl/embeddings/",
    "xl/media/",
    "xl/vbaProject",
    "xl/comments",
    "xl/threadedComments/",
    "xl/persons/",
    "xl/tables/",
    "xl/pivotTables/",
    "xl/pivotCache/",
    "xl/externalLinks/",
    "xl/activeX/",
    "xl/ctrlProps/",
    "xl/slicers/",
    "xl/slicerCaches/",
    "xl/timelines/",
    "xl/queryTables/",
    "xl/macrosheets/",
    "xl/dialogsheets/",
};

// Elements of a worksheet whose content would be lost.
const char* const kForeignSheetElements[] = {
    "f",
    "mergeCells",
    "mergeCell",
    "drawing",
    "legacyDrawing",
    "legacyDrawingHF",
    "picture",
    "oleObjects",
    "controls",
    "tableParts",
    "hyperlinks",
};

// Five pixels of a seven-pixel character.
constexpr double kWidthPadding = 5.0 / 7.0;

// QXmlStreamReader stops at its first error and reports atEnd(), so every reading loop ends
// quietly on bad XML; this call, made after each loop, turns that into a failure naming the part
// and the line.
void checkXml(const QXmlStreamReader& xml, const QString& part)
{
    if (xml.hasError())
        fail(QStringLiteral("%1: %2 (line %3)").arg(part, xml.errorString()).arg(xml.lineNumber()));
}

// A cell's text as the file stores it, decoded and checked: a text that
// passes a cell, or holds what the writer could not write, cannot be written
// back as it is.
QString cellTextOf(const QString& stored, const QString& part)
{
    // Unescaped first, so that the length check and fitText see the text as the cell shows it.
    const QString text = WorkbookReader::unescapeText(stored);
    if (text.size() > WorkbookLimits::kMaxTextLength)
        fail(QStringLiteral("%1: a text longer than a cell takes").arg(part));
    // A text that fitText would change, by replacing a character or cutting it, is refused, so
    // that reading a file and writing it back never alters a text.
    if (WorkbookReader::fitText(text) != text)
        fail(QStringLiteral("%1: a text a workbook cannot hold as it is").arg(part));
    return text;
}

// The text of a string item (<si>, <is>): its <t> elements, runs included,
// phonetic hints left out. The reader stands on the item's start.
QString readStringItem(QXmlStreamReader& xml, const QString& part)
{
    QString text;
    int phonetic = 0;
    // The item's own start counts as depth 1; the loop ends on its end tag.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Text inside an open <rPh> is a phonetic hint, not part of the cell's text; the
            // counter tracks how many are open.
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t")) {
                // readElementText consumes through the </t>, so its EndElement never reaches this
                // loop: the depth is lowered here instead.
                const QString t = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (!phonetic)
                    text += t;
                // Checked after each run, so an oversized item fails before it is all gathered.
                if (text.size() > WorkbookLimits::kMaxTextLength)
                    fail(QStringLiteral("%1: a text longer than a cell takes").arg(part));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    checkXml(xml, part);
    return cellTextOf(text, part);
}

// The shared strings in <si> order, the indexes that cells of type "s" use; more than
// limits.sharedStrings fails.
QVector<QString> readSharedStrings(const QByteArray& bytes, const WorkbookLimits& limits)
{
    const QString part = QStringLiteral("xl/sharedStrings.xml");
    QVector<QString> strings;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("si")) {
            if (strings.size() >= limits.sharedStrings)
                fail(QStringLiteral("too many shared strings"));
            strings.append(readStringItem(xml, part));
        }
    }
    checkXml(xml, part);
    return strings;
}

struct SheetEntry {
    QString name;
    QString relationId;
};

struct WorkbookPart {
    QVector<SheetEntry> sheets;
    int activeTab = 0;
};

WorkbookPart readWorkbookPart(const QByteArray& bytes, const WorkbookLimits& limits)
{
    const QString part = QStringLiteral("xl/workbook.xml");
    WorkbookPart workbook;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("sheet")) {
            // Fails on the first sheet past limits.sheets, before its attributes are read.
            if (workbook.sheets.size() >= limits.sheets)
                fail(QStringLiteral("too many sheets"));
            SheetEntry entry;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                // The name attribute carries no namespace while the relationship id does; matching
                // on namespace presence accepts any prefix the file binds to it.
                if (a.name() == QLatin1String("name") && a.namespaceUri().isEmpty())
                    entry.name = a.value().toString();
                else if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                    entry.relationId = a.value().toString();
            }
            // A sheet without a relationship id has no part to read.
            if (entry.relationId.isEmpty())
                fail(QStringLiteral("%1: a sheet without a relationship").arg(part));
            workbook.sheets.append(entry);
        } else if (name == QLatin1String("workbookView")) {
            // An unreadable or negative activeTab leaves tab 0; a tab past the last sheet is reset
            // by readWorkbook.
            const auto tab = xml.attributes().value(QLatin1String("activeTab"));
            if (!tab.isEmpty()) {
                bool ok = false;
                const int value = tab.toInt(&ok);
                if (ok && value >= 0)
                    workbook.activeTab = value;
            }
        } else if (name == QLatin1String("definedName")) {
            // Print areas and filters are layout; a named range is content.
            if (!xml.attributes().value(QLatin1String("name")).startsWith(QLatin1String("_xlnm.")))
                fail(QStringLiteral("%1: defined names").arg(part));
        } else if (name == QLatin1String("externalReference") || name == QLatin1String("pivotCache")) {
            // External references and pivot caches are content this class cannot write back.
            fail(QStringLiteral("%1: %2").arg(part, name.toString()));
        }
    }
    checkXml(xml, part);
    return workbook;
}

struct Relationship {
    QString target;
    bool worksheet = false;
};

QHash<QString, Relationship> readRelationships(const QByteArray& bytes)
{
    const QString part = QStringLiteral("xl/_rels/workbook.xml.rels");
    QHash<QString, Relationship> relationships;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // An external target points outside the package, so it is never a sheet part here.
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        Relationship r;
        r.target = a.value(QLatin1String("Target")).toString();
        // Only the end of the type is compared, not the full namespace before it.
        r.worksheet = a.value(QLatin1String("Type")).endsWith(QLatin1String("/worksheet"));
        // A repeated Id keeps the later target.
        relationships.insert(a.value(QLatin1String("Id")).toString(), r);
        // Bounds the table, since each relationship is kept until the sheets are read.
        if (relationships.size() > 65536)
            fail(QStringLiteral("%1: too many relationships").arg(part));
    }
    checkXml(xml, part);
    return relationships;
}

// A relationship's target as a zip entry name: "/xl/worksheets/sheet1.xml"
// (absolute, as openpyxl writes it) or "worksheets/sheet1.xml" (beside the
// workbook part, as spreadsheet programs write it).
QString entryOf(const QString& target)
{
    // Example: "../../x" becomes "xl/../../x", cleaned to "../x", which the next check refuses;
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
    path = QDir::cleanPath(path);
    // A path that climbs out of the package, or stays absolute, names no entry: the empty result
    // makes readWorkbook refuse the sheet.
    if (path.startsWith(QLatin1String("../")) || path == QLatin1String("..")
        || path.startsWith(QLatin1Char('/')))
        return QString();
    return path;
}

double readNumber(const QString& text, const QString& part)
{
    bool ok = false;
    // Surrounding spaces are allowed; an infinite or not-a-number result fails like text that does
    // not parse, and the message quotes at most 40 characters.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        fail(QStringLiteral("%1: unreadable number \"%2\"").arg(part, text.left(40)));
    return value;
}

// Fills `sheet` from one worksheet part: <row> sets the running row, <col> gives widths, and each
// <c> is read to its end tag before the outer loop goes on. `cellCount` runs across every sheet,
// so limits.cells bounds the whole workbook.
void readSheet(const QByteArray& bytes, const QString& part, const QVector<QString>& shared,
    const WorkbookLimits& limits, qint64* cellCount, WorkbookSheet* sheet)
{
    QXmlStreamReader xml(bytes);
    int row = 0;
    int column = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        // Tested on each start element the outer loop sees; the elements inside a cell are read by
        // the inner loop, which refuses <f> itself.
        for (const char* foreign : kForeignSheetElements) {
            if (name == QLatin1String(foreign))
                fail(QStringLiteral("%1: holds %2").arg(part, name.toString()));
        }
        if (name == QLatin1String("row")) {
            const auto r = xml.attributes().value(QLatin1String("r"));
            bool ok = true;
            // A row without r follows the previous row: r="3" and then a row without r give rows 3
            // and 4.
            row = r.isEmpty() ? row + 1 : r.toInt(&ok);
            if (!ok || row < 1 || row > WorkbookLimits::kMaxRows)
                fail(QStringLiteral("%1: bad row number").arg(part));
            // Cells without a reference count from column 1 again in each row.
            column = 0;
        } else if (name == QLatin1String("col")) {
            const QXmlStreamAttributes a = xml.attributes();
            bool okMin = false;
            bool okMax = false;
            bool okWidth = false;
            const int first = a.value(QLatin1String("min")).toInt(&okMin);
            const int last = a.value(QLatin1String("max")).toInt(&okMax);
            // Example of the padding taken off below: a stored width of 10 + 5/7 becomes 10, and
            // the writer adds the 5/7 back.
            double width = a.value(QLatin1String("width")).toDouble(&okWidth);
            // A file stores the width with the cell's padding, which the
            // writer adds again: take it off so that rewrites keep widths.
            if (okWidth && width > 1 + kWidthPadding)
                width -= kWidthPadding;
            // Widths are layout: one that does not read is dropped.
            if (okMin && okMax && okWidth && first >= 1 && first <= last
                && last <= WorkbookLimits::kMaxColumns && std::isfinite(width) && width >= 0 && width <= 255
                && last - first < 256) {
                // At most 256 columns per <col>, since the condition bounds last - first.
                for (int c = first; c <= last; ++c)
                    sheet->columnWidths.insert(c, width);
            }
        } else if (name == QLatin1String("c")) {
            if (row == 0)
                row = 1; // a cell outside a row: tolerated as the first row
            const QXmlStreamAttributes a = xml.attributes();
            const QString reference = a.value(QLatin1String("r")).toString();
            // A reference gives the cell its own row and also moves the running column: after
            // r="C2", a cell without r lands in column 4, while `row` stays as its <row> set it.
            int cellRow = row;
            if (reference.isEmpty()) {
                ++column;
            } else if (!WorkbookReader::parseCellReference(reference, &cellRow, &column)) {
                fail(QStringLiteral("%1: bad cell reference").arg(part));
            }
            if (column < 1 || column > WorkbookLimits::kMaxColumns)
                fail(QStringLiteral("%1: bad column").arg(part));
            // Counted before the content is read, so empty cells count toward limits.cells too.
            if (++*cellCount > limits.cells)
                fail(QStringLiteral("too many cells"));
            const QString type = a.value(QLatin1String("t")).toString();

            WorkbookCell cell;
            QString value;
            bool hasValue = false;
            // The cell's start is depth 1. Elements other than <v> and <is> only raise the depth,
            // so whatever they hold is skipped up to the cell's end tag.
            int depth = 1;
            while (depth > 0 && !xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::EndElement) {
                    --depth;
                    continue;
                }
                if (token != QXmlStreamReader::StartElement)
                    continue;
                const auto inner = xml.name();
                if (inner == QLatin1String("f"))
                    fail(QStringLiteral("%1: holds a formula").arg(part));
                if (inner == QLatin1String("v")) {
                    // readElementText consumes the </v>, so the depth stays as it is.
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    hasValue = true;
                    if (value.size() > WorkbookLimits::kMaxTextLength)
                        fail(QStringLiteral("%1: a value longer than a cell takes").arg(part));
                } else if (inner == QLatin1String("is")) {
                    // readStringItem consumes through </is>, leaving the depth unchanged.
                    cell.text = readStringItem(xml, part);
                    cell.kind = WorkbookCell::Text;
                } else {
                    ++depth;
                }
            }
            checkXml(xml, part);

            // The type decides the kind: inlineStr keeps the <is> text or stays empty, any other
            // type reads <v>, and a cell without <v> becomes blank.
            if (type == QLatin1String("inlineStr")) {
                cell.kind = WorkbookCell::Text; // an inline string without <is> is empty
            } else if (!hasValue) {
                cell.kind = WorkbookCell::Blank;
            } else if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = value.trimmed().toInt(&ok);
                // An index out of range fails, as does an empty shared-string table: without
                // xl/sharedStrings.xml, any "s" cell fails.
                if (!ok || index < 0 || index >= shared.size())
                    fail(QStringLiteral("%1: bad shared string index").arg(part));
                cell.kind = WorkbookCell::Text;
                cell.text = shared.at(index);
            } else if (type == QLatin1String("str")) {
                cell.kind = WorkbookCell::Text;
                // The value is decoded and checked like any stored text.
                cell.text = cellTextOf(value, part);
            } else if (type.isEmpty() || type == QLatin1String("n")) {
                cell.kind = WorkbookCell::Number;
                cell.number = readNumber(value, part);
            } else if (type == QLatin1String("b")) {
                const QString v = value.trimmed();
                if (v != QLatin1String("0") && v != QLatin1String("1"))
                    fail(QStringLiteral("%1: bad boolean").arg(part));
                cell.kind = WorkbookCell::Boolean;
                // Only "0" or "1", spaces around them allowed; kept as 0 or 1 in the cell's
                // number.
                cell.number = v == QLatin1String("1") ? 1 : 0;
            } else {
                // Errors ("e"), dates ("d") and anything unknown.
                fail(QStringLiteral("%1: a cell of type \"%2\"").arg(part, type.left(20)));
            }
            // A later cell with the same row and column replaces the earlier one.
            sheet->rows[cellRow].insert(column, cell);
        }
    }
    checkXml(xml, part);
}

WorkbookData readWorkbook(const QByteArray& content, const WorkbookLimits& limits)
{
    // The size is checked before the zip is opened.
    if (content.size() > limits.fileBytes)
        fail(QStringLiteral("file too large (%1 bytes)").arg(content.size()));
    Zip zip(content, limits);
    // Every entry is screened by name before any part is inflated, so a file holding drawings or
    // macros fails without being read.
    for (const QString& entry : zip.names()) {
        for (const char* prefix : kForeignEntryPrefixes) {
            if (entry.startsWith(QLatin1String(prefix)))
                fail(QStringLiteral("holds %1").arg(entry));
        }
    }
    const QByteArray workbookBytes = zip.read(QStringLiteral("xl/workbook.xml"));
    if (workbookBytes.isNull())
        fail(QStringLiteral("no xl/workbook.xml"));
    // Fails here on a workbook part without sheets, after checking it for foreign content.
    const WorkbookPart workbook = readWorkbookPart(workbookBytes, limits);
    if (workbook.sheets.isEmpty())
        fail(QStringLiteral("no worksheet"));
    const QHash<QString, Relationship> relationships
        = readRelationships(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
    const QByteArray sharedBytes = zip.read(QStringLiteral("xl/sharedStrings.xml"));
    const QVector<QString> shared
        = sharedBytes.isNull() ? QVector<QString>() : readSharedStrings(sharedBytes, limits);

    WorkbookData data;
    QSet<QString> names;
    QSet<QString> parts;
    qint64 cells = 0;
    for (const SheetEntry& entry : workbook.sheets) {
        if (!WorkbookReader::isValidSheetName(entry.name))
            fail(QStringLiteral("a sheet name a workbook refuses"));
        // Compared in lower case, as addSheet compares names without case.
        if (names.contains(entry.name.toLower()))
            fail(QStringLiteral("two sheets named \"%1\"").arg(entry.name));
        names.insert(entry.name.toLower());
        const auto r = relationships.find(entry.relationId);
        if (r == relationships.end())
            fail(QStringLiteral("sheet \"%1\" has no part").arg(entry.name));
        if (!r->worksheet)
            fail(QStringLiteral("sheet \"%1\" is not a worksheet").arg(entry.name));
        const QString part = entryOf(r->target);
        // Two sheets pointing to one part are refused rather than read twice.
        if (part.isEmpty() || parts.contains(part))
            fail(QStringLiteral("sheet \"%1\" has a bad part").arg(entry.name));
        parts.insert(part);
        const QByteArray bytes = zip.read(part);
        if (bytes.isNull())
            fail(QStringLiteral("sheet \"%1\": no %2").arg(entry.name, part));
        WorkbookSheet sheet;
        sheet.name = entry.name;
        // Sheets are read in the workbook part's order, so the tabs keep their order.
        readSheet(bytes, part, shared, limits, &cells, &sheet);
        data.sheets.append(sheet);
    }
    // An activeTab past the last sheet falls back to the first: three sheets and activeTab 5 give
    // 0.
    data.active = workbook.activeTab < data.sheets.size() ? workbook.activeTab : 0;
    return data;
}

} // namespace

namespace WorkbookReader
{

// Catches only ReadError and bad_alloc; on either, ok stays false, error says why, and data keeps
// its default.
Result read(const QByteArray& fileContent, const WorkbookLimits& limits)
{
    Result result;
    try {
        result.data = readWorkbook(fileContent, limits);
        result.ok = true;
    } catch (const ReadError& e) {
        result.error = e.text;
    } catch (const std::bad_alloc&) {
        result.error = QStringLiteral("out of memory");
    }
    return result;
}

namespace
{

// A part that libxlsxwriter wrote whole ends with its root's end tag: the
// name of the first element after the declaration, closed last.
void checkEnded(const QByteArray& part, const QString& name)
{
    int at = 0;
    // Steps past the declaration, comments and doctypes: `at` stops on the first '<' followed by
    // neither '?' nor '!'.
    while ((at = part.indexOf('<', at)) >= 0 && at + 1 < part.size()
        && (part.at(at + 1) == '?' || part.at(at + 1) == '!'))
        ++at;
    int stop = at < 0 ? -1 : at + 1;
    // The root's name runs to the first space, tab, line break, '/' or '>'. Example: "<?xml
    // version=\"1.0\"?><workbook xmlns=...>" gives "workbook".
    while (stop > 0 && stop < part.size() && !QByteArray(" \t\r\n/>").contains(part.at(stop)))
        ++stop;
    const QByteArray root = stop > at + 1 ? part.mid(at + 1, stop - at - 1) : QByteArray();
    const QByteArray trimmed = part.trimmed();
    // An empty root closes itself, and is all there is.
    const int startEnd = root.isEmpty() ? -1 : part.indexOf('>', stop);
    // A self-closed root counts as ended only when its whole start tag is the last thing in the
    // trimmed part.
    const bool selfClosed
        = startEnd > 0 && part.at(startEnd - 1) == '/' && trimmed.endsWith(part.mid(at, startEnd + 1 - at));
    // No root at all, or a part that ends with neither its self-closed root nor "</root>", is cut
    // short.
    if (root.isEmpty() || !(selfClosed || trimmed.endsWith("</" + root + '>')))
        fail(QStringLiteral("%1 is cut short").arg(name));
}

bool isXmlPart(const QString& name)
{
    // Relationship parts are XML too, and get the same end check.
    return name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".rels"));
}

} // namespace

// Empty when the written file passes, otherwise the reason. *lacking is set only when a ReadError
// ends the check: true when the counts show missing sheets, rows or cells, false when a part is
// damaged or cut.
QString checkWritten(const QByteArray& fileContent, const QVector<WrittenSheet>& sheets, bool* lacking)
{
    bool missing = false;
    // Sets the flag before throwing; the flag outlives the throw because it is captured by
    // reference from outside the try.
    const auto lacks = [&missing](const QString& what) {
        missing = true;
        fail(what);
    };
    try {
        // Default limits: the written file is held to the same bounds as a read.
        const WorkbookLimits limits;
        Zip zip(fileContent, limits);
        // A part named sheetN.xml is matched with sheets[N - 1].
        const QString sheetPrefix = QStringLiteral("xl/worksheets/sheet");
        // The parts a read of the file starts from.
        const QStringList needed { QStringLiteral("[Content_Types].xml"), QStringLiteral("xl/workbook.xml"),
            QStringLiteral("xl/_rels/workbook.xml.rels") };
        QVector<bool> sheetSeen(sheets.size(), false);
        const QStringList names = zip.names();
        for (const QString& name : needed) {
            if (!names.contains(name))
                fail(QStringLiteral("%1 is missing").arg(name));
        }
        // Every part once, each checked against its checksum as it
        // inflates, and let go.
        for (const QString& name : names) {
            // Inflating every entry runs Zip::read's checksum check over the whole file, not only
            // the parts that are counted.
            const QByteArray part = zip.read(name);
            if (isXmlPart(name))
                checkEnded(part, name);
            if (name == QLatin1String("xl/workbook.xml")) {
                // Counts the text "<sheet " with its space, so that "<sheets>" is not counted.
                if (part.count("<sheet ") != sheets.size())
                    lacks(QStringLiteral("the workbook part names %1 sheets, not %2")
                              .arg(part.count("<sheet "))
                              .arg(sheets.size()));
            } else if (name.startsWith(sheetPrefix) && name.endsWith(QLatin1String(".xml"))) {
                bool numbered = false;
                // Example: "xl/worksheets/sheet3.xml" leaves the digits "3", so s = 2.
                const int s
                    = name.midRef(sheetPrefix.size(), name.size() - sheetPrefix.size() - 4).toInt(&numbered)
                    - 1;
                // lacks() throws, so an s out of range never reaches sheets.at(s).
                if (!numbered || s < 0 || s >= sheets.size())
                    lacks(QStringLiteral("%1 was not written").arg(name));
                const int rows = part.count("<row ");
                // "<c " with its space matches neither <col> nor <cols>; both counts compare with
                // what Workbook::checkWritten counted in its document.
                const int cells = part.count("<c ");
                if (rows != sheets.at(s).rows || cells != sheets.at(s).cells)
                    lacks(QStringLiteral("%1 holds %2 rows and %3 cells, not %4 and %5")
                              .arg(name)
                              .arg(rows)
                              .arg(cells)
                              .arg(sheets.at(s).rows)
                              .arg(sheets.at(s).cells));
                sheetSeen[s] = true;
            }
        }
        // A sheet whose part never appeared in the zip.
        if (sheetSeen.contains(false))
            lacks(QStringLiteral("a sheet's part is missing"));
    } catch (const ReadError& e) {
        // Missing counts are told apart from damage; a bad_alloc leaves *lacking untouched.
        if (lacking)
            *lacking = missing;
        return e.text;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("out of memory");
    }
    return QString();
}

namespace
{

// An escape "_xHHHH_": "_x", four hex digits and its closing "_".
constexpr int kEscapeDigits = 4;
constexpr int kEscapeClose = 2 + kEscapeDigits; // where the closing "_" is, from the escape's start
// Seven characters in all: "_x000D_" stands for one.
constexpr int kEscapeLength = kEscapeClose + 1;

bool isEscapeHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The character after "_xHHHH" at `at`, where an escape has its closing
// "_"; none (a null character) where the text holds no "_x" and four hex
// digits at `at`, or ends before a character could close them (a device
// named "cam_x2024").
QChar escapeCloseAt(const QString& text, int at)
{
    // Needs room for the four digits and one character after them: "_x1234" at the very end of the
    // text gives none.
    if (at + kEscapeClose >= text.size() || text.at(at) != QLatin1Char('_')
        || text.at(at + 1) != QLatin1Char('x'))
        return QChar();
    for (int i = at + 2; i < at + kEscapeClose; ++i) {
        if (!isEscapeHexDigit(text.at(i)))
            return QChar();
    }
    return text.at(at + kEscapeClose);
}

// Whether the stored form must escape the "_" at `at`: it would start an
// escape there, its closing "_" being a "_" or a carriage return (stored
// as "_x000D_").
bool storesEscaped(const QString& text, int at)
{
    // Example: the text "a_x0041_b" is stored as "a_x005F_x0041_b", so unescaping gives back
    // "_x0041_" and not "A". "_x0041\r" needs its "_" escaped too, since its "\r" is stored as
    // "_x000D_" and would otherwise close an escape.
    const QChar close = escapeCloseAt(text, at);
    return close == QLatin1Char('_') || close == QLatin1Char('\r');
}

// A character XML 1.0 holds (one UTF-16 unit; surrogates are judged in
// pairs by the caller).
bool xmlHolds(ushort unit)
{
    // Below 0x20 only tab, line feed and carriage return; above, everything but 0xFFFE and 0xFFFF.
    if (unit < 0x20)
        return unit == 0x09 || unit == 0x0a || unit == 0x0d;
    return unit != 0xfffe && unit != 0xffff;
}

// The text with every character XML cannot hold as U+FFFD; `changed` says
// whether one was.
QString withHoldableCharacters(const QString& text, bool* changed)
{
    *changed = false;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        bool holds = true;
        int width = 1;
        // A valid surrogate pair is kept whole; a lone surrogate or a control character other than
        // tab, line feed or carriage return becomes U+FFFD.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            width = 2;
        else if (c.isSurrogate() || !xmlHolds(c.unicode()))
            holds = false;
        // The copy starts only at the first change, so an unchanged text is returned without being
        // rebuilt.
        if (!holds && !*changed) {
            *changed = true;
            out = text.left(i);
        }
        if (*changed)
            out.append(holds ? text.mid(i, width) : QString(QChar(QChar::ReplacementCharacter)));
        // Skips the low half of a pair already taken.
        i += width - 1;
    }
    return *changed ? out : text;
}

} // namespace

// Appended to a text that fitText cuts.
const QLatin1String kCutMark("[cut]");

// The length once escaped: each carriage return and each "_" that must be escaped grows by 6.
// Example: "a\rb" has 3 characters and stores as 9, "a_x000D_b".
int storedLength(const QString& text)
{
    int length = text.size();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r') || storesEscaped(text, i))
            length += kEscapeLength - 1;
    }
    return length;
}

QString escapeText(const QString& text)
{
    // A text without "_" or "\r" needs no escape and is returned as it is.
    if (!text.contains(QLatin1Char('_')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r'))
            out.append(QLatin1String("_x000D_"));
        else if (storesEscaped(text, i))
            out.append(QLatin1String("_x005F_"));
        else
            out.append(text.at(i));
    }
    return out;
}

// Every complete "_xHHHH_" becomes its character, not only the two that escapeText writes:
// "_x0041_" gives "A".
QString unescapeText(const QString& stored)
{
    // A text without "_x" holds no escape and is returned as it is.
    if (!stored.contains(QLatin1String("_x")))
        return stored;
    QString out;
    out.reserve(stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        if (escapeCloseAt(stored, i) == QLatin1Char('_')) {
            out.append(QChar(stored.midRef(i + 2, kEscapeDigits).toUShort(nullptr, 16)));
            // Moves to the closing "_"; the loop's ++i steps past it.
            i += kEscapeClose;
        } else {
            out.append(stored.at(i));
        }
    }
    return out;
}

QString fitText(const QString& text)
{
    bool changed = false;
    const QString holdable = withHoldableCharacters(text, &changed);
    // Characters are replaced first, so the length is measured on what will be stored.
    if (storedLength(holdable) <= WorkbookLimits::kMaxTextLength)
        return holdable;
    // The longest start that fits with the mark (a stored length grows
    // with the start): never longer than a cell, since nothing stores
    // shorter than it is.
    const auto cut = [&holdable](int n) {
        // A cut between the halves of a surrogate pair drops the high half too, so the mark never
        // follows a lone surrogate.
        if (n > 0 && holdable.at(n - 1).isHighSurrogate())
            --n;
        return holdable.left(n) + kCutMark;
    };
    int fits = 0;
    // Binary search: `fits` is a length whose cut fits, starting at 0 (the mark alone), and
    // `passes` is an exclusive bound one past the longest candidate; each step halves the gap
    // until they are adjacent.
    int passes = std::min(holdable.size(), WorkbookLimits::kMaxTextLength) + 1;
    while (passes - fits > 1) {
        const int n = fits + (passes - fits) / 2;
        if (storedLength(cut(n)) <= WorkbookLimits::kMaxTextLength)
            fits = n;
        else
            passes = n;
    }
    return cut(fits);
}

// Column letters are base 26 with A = 1: "AB12" gives column 28 (1 × 26 + 2) and row 12. Only
// upper-case letters followed by digits are taken, so "$A$1" and "a1" fail; on failure the outputs
// are left unchanged.
bool parseCellReference(const QString& reference, int* row, int* column)
{
    int i = 0;
    qint64 c = 0;
    while (
        i < reference.size() && reference.at(i) >= QLatin1Char('A') && reference.at(i) <= QLatin1Char('Z')) {
        c = c * 26 + (reference.at(i).unicode() - 'A' + 1);
        // Checked after each letter, so a long run of letters fails before it can overflow.
        if (c > WorkbookLimits::kMaxColumns)
            return false;
        ++i;
    }
    // No letters, or letters alone, fail.
    if (i == 0 || i == reference.size())
        return false;
    qint64 r = 0;
    for (; i < reference.size(); ++i) {
        const QChar ch = reference.at(i);
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        r = r * 10 + (ch.unicode() - '0');
        if (r > WorkbookLimits::kMaxRows)
            return false;
    }
    // A row of 0, as in "A0" or "A00", fails; leading zeros are allowed otherwise.
    if (r < 1)
        return false;
    *row = int(r);
    *column = int(c);
    return true;
}

bool isValidSheetName(const QString& name)
{
    if (name.isEmpty() || name.size() > WorkbookLimits::kMaxSheetNameLength)
        return false;
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return false;
    for (const QChar ch : name) {
        if (QStringLiteral("[]:*?/\\").contains(ch))
            return false;
    }
    return true;
}

} // namespace WorkbookReader
