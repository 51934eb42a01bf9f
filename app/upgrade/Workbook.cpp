#include "upgrade/Workbook.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <mutex>
#include <xlsxwriter.h>

namespace
{

// About when this process began: a staging file older than it was left by
// an earlier run, killed during its save.
const QDateTime g_processStart = QDateTime::currentDateTimeUtc();

// The staging file of a save of `target`: "." + its name + "." + six
// letters or digits (QTemporaryFile's) + ".part".
bool isStagingOf(const QString& name, const QString& target)
{
    const QString head = QLatin1Char('.') + target + QLatin1Char('.');
    const QLatin1String tail(".part");
    if (name.size() != head.size() + 6 + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return false;
    for (int i = head.size(); i < head.size() + 6; ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return true;
}

// Removes the staging files that saves of `target` left behind when they
// were killed: only that name's, and only those older than this process,
// so that nothing else in the folder is touched, nor a save that runs now.
void removeStaleStaging(const QDir& folder, const QString& target)
{
    const QFileInfoList files = folder.entryInfoList(
        { QStringLiteral(".*.part") }, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        if (isStagingOf(file.fileName(), target) && file.lastModified().toUTC() < g_processStart)
            QFile::remove(file.absoluteFilePath());
    }
}

} // namespace

Workbook::Workbook() = default;

Workbook::Workbook(const QString& path, const WorkbookLimits& limits)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return;
    m_state = Unreadable;
    if (!info.isFile()) {
        m_loadError = QStringLiteral("not a file");
        return;
    }
    if (info.size() > limits.fileBytes) {
        m_loadError = QStringLiteral("file too large (%1 bytes)").arg(info.size());
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = file.errorString();
        return;
    }
    const QByteArray content = file.read(limits.fileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        m_loadError = file.errorString();
        return;
    }
    WorkbookReader::Result result = WorkbookReader::read(content, limits);
    if (!result.ok) {
        m_loadError = result.error;
        return;
    }
    m_data = std::move(result.data);
    m_state = Loaded;
}

QStringList Workbook::sheetNames() const
{
    QStringList names;
    for (const WorkbookSheet& sheet : m_data.sheets)
        names.append(sheet.name);
    return names;
}

bool Workbook::addSheet(const QString& name)
{
    if (!WorkbookReader::isValidSheetName(name))
        return false;
    for (const WorkbookSheet& sheet : m_data.sheets) {
        if (sheet.name.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    }
    WorkbookSheet sheet;
    sheet.name = name;
    m_data.sheets.append(sheet);
    m_data.active = m_data.sheets.size() - 1;
    return true;
}

WorkbookSheet& Workbook::current()
{
    if (m_data.sheets.isEmpty())
        addSheet(QStringLiteral("Sheet1"));
    return m_data.sheets[m_data.active];
}

QString Workbook::currentSheetName()
{
    return current().name;
}

int Workbook::lastUsedRow()
{
    return current().lastRow();
}

void Workbook::put(int row, int column, const WorkbookCell& cell)
{
    if (row < 1 || row > WorkbookLimits::kMaxRows || column < 1 || column > WorkbookLimits::kMaxColumns) {
        m_outOfRange = true;
        return;
    }
    current().rows[row].insert(column, cell);
}

void Workbook::write(int row, int column, const QString& text, Format format)
{
    WorkbookCell cell;
    cell.kind = WorkbookCell::Text;
    // What the file holds, so that the document and a read-back agree.
    cell.text = WorkbookReader::fitText(text);
    cell.centred = format & Centred;
    cell.bold = format & Bold;
    put(row, column, cell);
}

void Workbook::write(int row, int column, double number, Format format)
{
    WorkbookCell cell;
    cell.kind = WorkbookCell::Number;
    cell.number = number;
    cell.centred = format & Centred;
    cell.bold = format & Bold;
    put(row, column, cell);
}

void Workbook::setColumnWidth(int column, double width)
{
    if (column < 1 || column > WorkbookLimits::kMaxColumns)
        return;
    current().columnWidths.insert(column, width);
}

bool Workbook::saveAs(const QString& path)
{
    m_error.clear();
    if (m_outOfRange) {
        m_error = QStringLiteral("a cell outside a sheet was written");
        return false;
    }
    current(); // a document without sheets saves its "Sheet1"
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists()) {
        m_error = QStringLiteral("no folder %1").arg(folder.path());
        return false;
    }
    removeStaleStaging(folder, target.fileName());
    // libxlsxwriter writes a file by name; the whole file then goes to its
    // place through QSaveFile, which renames only what was written in full.
    QTemporaryFile staging(folder.filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!staging.open()) {
        m_error = QStringLiteral("cannot write in %1: %2").arg(folder.path(), staging.errorString());
        return false;
    }
    staging.close();
    if (!writeFile(staging.fileName()))
        return false;
    if (const WrittenHook hook = writtenHook())
        hook(staging.fileName());

    QFile written(staging.fileName());
    if (!written.open(QIODevice::ReadOnly)) {
        m_error = written.errorString();
        return false;
    }
    const QByteArray bytes = written.readAll();
    written.close();
    // libxlsxwriter does not notice every failed write of its parts (a full
    // disk): a file whose parts are not whole, or lack rows or cells, never
    // replaces the old one.
    if (!checkWritten(bytes))
        return false;
    QSaveFile out(target.absoluteFilePath());
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        m_error = QStringLiteral("cannot save %1: %2").arg(target.absoluteFilePath(), out.errorString());
        return false;
    }
    return true;
}

bool Workbook::checkWritten(const QByteArray& bytes)
{
    // Counted here, not read back: parsing every value again cost twice the
    // write itself.
    QVector<WorkbookReader::WrittenSheet> sheets;
    sheets.reserve(m_data.sheets.size());
    for (const WorkbookSheet& sheet : m_data.sheets) {
        WorkbookReader::WrittenSheet written;
        written.rows = sheet.rows.size();
        for (const auto& cells : sheet.rows)
            written.cells += cells.size();
        sheets.append(written);
    }
    bool lacking = false;
    const QString error = WorkbookReader::checkWritten(bytes, sheets, &lacking);
    if (error.isEmpty())
        return true;
    // The texts a full read-back gave (the logs of the export and of the
    // day's workbook show them).
    m_error = lacking ? QStringLiteral("the written workbook lacks cells")
                      : QStringLiteral("the written workbook does not read back: %1").arg(error);
    return false;
}

namespace
{
std::mutex hookMutex;
Workbook::WrittenHook hookOfTests;
} // namespace

void Workbook::setWrittenHook(WrittenHook hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    hookOfTests = std::move(hook);
}

Workbook::WrittenHook Workbook::writtenHook()
{
    std::lock_guard<std::mutex> lock(hookMutex);
    return hookOfTests;
}

namespace
{

// Frees a libxlsxwriter workbook that was not closed (closing frees it).
struct XlsxWorkbookCloser {
    lxw_workbook* book = nullptr;
    ~XlsxWorkbookCloser()
    {
        if (book)
            workbook_close(book);
    }
};

QString xlsxError(const char* what, lxw_error error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(lxw_strerror(error)));
}

} // namespace

bool Workbook::writeFile(const QString& path)
{
#ifdef Q_OS_WIN
    // libxlsxwriter opens names as UTF-8 there (wide-character open).
    const QByteArray fileName = QDir::toNativeSeparators(path).toUtf8();
#else
    const QByteArray fileName = QFile::encodeName(path);
#endif
    XlsxWorkbookCloser closer;
    closer.book = workbook_new(fileName.constData());
    if (!closer.book) {
        m_error = QStringLiteral("cannot start the workbook");
        return false;
    }
    lxw_workbook* book = closer.book;
    lxw_format* formats[4];
    for (int f = 0; f < 4; ++f) {
        formats[f] = workbook_add_format(book);
        if (f & Centred)
            format_set_align(formats[f], LXW_ALIGN_CENTER);
        if (f & Bold)
            format_set_bold(formats[f]);
    }

    for (int s = 0; s < m_data.sheets.size(); ++s) {
        const WorkbookSheet& sheet = m_data.sheets.at(s);
        lxw_worksheet* ws = workbook_add_worksheet(book, sheet.name.toUtf8().constData());
        if (!ws) {
            m_error = QStringLiteral("sheet name refused: %1").arg(sheet.name);
            return false;
        }
        if (s == m_data.active)
            worksheet_activate(ws);
        for (auto w = sheet.columnWidths.begin(); w != sheet.columnWidths.end(); ++w) {
            const auto column = lxw_col_t(w.key() - 1);
            worksheet_set_column(ws, column, column, w.value(), nullptr);
        }
        for (auto r = sheet.rows.begin(); r != sheet.rows.end(); ++r) {
            const auto row = lxw_row_t(r.key() - 1);
            for (auto c = r->begin(); c != r->end(); ++c) {
                const auto column = lxw_col_t(c.key() - 1);
                const WorkbookCell& cell = c.value();
                lxw_format* format = formats[(cell.centred ? Centred : 0) | (cell.bold ? Bold : 0)];
                lxw_error error = LXW_NO_ERROR;
                switch (cell.kind) {
                case WorkbookCell::Text:
                    // An empty text cannot be a text cell: it stays a
                    // blank cell, so the row keeps its width.
                    error = cell.text.isEmpty()
                        ? worksheet_write_blank(ws, row, column, format)
                        : worksheet_write_string(ws, row, column,
                            WorkbookReader::escapeText(cell.text).toUtf8().constData(), format);
                    break;
                case WorkbookCell::Number:
                    error = worksheet_write_number(ws, row, column, cell.number, format);
                    break;
                case WorkbookCell::Boolean:
                    error = worksheet_write_boolean(ws, row, column, cell.number != 0, format);
                    break;
                case WorkbookCell::Blank:
                    error = worksheet_write_blank(ws, row, column, format);
                    break;
                }
                if (error != LXW_NO_ERROR) {
                    m_error = QStringLiteral("%1 row %2 column %3: %4")
                                  .arg(sheet.name)
                                  .arg(r.key())
                                  .arg(c.key())
                                  .arg(QString::fromUtf8(lxw_strerror(error)));
                    return false;
                }
            }
        }
    }
    const lxw_error closed = workbook_close(book);
    closer.book = nullptr;
    if (closed != LXW_NO_ERROR) {
        m_error = xlsxError("cannot write the workbook", closed);
        return false;
    }
    return true;
}
