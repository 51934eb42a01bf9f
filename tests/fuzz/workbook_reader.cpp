// A workbook file as the program reads it back (a day file of upgrade
// records that anyone may have edited or damaged): never a crash or an
// endless read, and what it gives is what a workbook can hold again, within
// the reader's bounds: every text stored again and read back is the same
// text. The input is the file itself; the bounds are small so that the
// fuzzer reaches them. Built with assertions, so that a helper reading past
// a text's end stops here (the end of a text is where escapes hide).
#include "upgrade/WorkbookReader.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WorkbookLimits limits;
    limits.entryBytes = 1 << 20;
    limits.totalBytes = 4 << 20;
    limits.cells = 20000;
    limits.sharedStrings = 20000;
    limits.sheets = 16;
    const WorkbookReader::Result result
        = WorkbookReader::read(QByteArray(reinterpret_cast<const char*>(data), int(size)), limits);
    if (!result.ok) {
        if (result.error.isEmpty())
            std::abort();
        return 0;
    }
    const WorkbookData& book = result.data;
    if (book.sheets.isEmpty() || book.sheets.size() > limits.sheets || book.active < 0
        || book.active >= book.sheets.size())
        std::abort();
    qint64 cells = 0;
    for (const WorkbookSheet& sheet : book.sheets) {
        if (!WorkbookReader::isValidSheetName(sheet.name))
            std::abort();
        for (auto row = sheet.rows.begin(); row != sheet.rows.end(); ++row) {
            if (row.key() < 1 || row.key() > WorkbookLimits::kMaxRows)
                std::abort();
            for (auto cell = row->begin(); cell != row->end(); ++cell) {
                ++cells;
                if (cell.key() < 1 || cell.key() > WorkbookLimits::kMaxColumns
                    || cell->text.size() > WorkbookLimits::kMaxTextLength
                    || (cell->kind == WorkbookCell::Boolean && cell->number != 0 && cell->number != 1))
                    std::abort();
                const QString stored = WorkbookReader::escapeText(cell->text);
                if (WorkbookReader::unescapeText(stored) != cell->text
                    || WorkbookReader::storedLength(cell->text) != stored.size())
                    std::abort();
            }
        }
    }
    if (cells > limits.cells)
        std::abort();
    return 0;
}
