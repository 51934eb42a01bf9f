// A batch upgrade's record journal as the program reads it back when it
// folds a crashed batch's rows into the day's workbook (a journal a kill
// cut short, a damaged disk or a hand edit may have changed): never a
// crash, every line that is not blank either a row or kept as unreadable
// with its text, the rows one per place in their batch's order, and every
// cell of them something a workbook cell holds and reads back the same
// once fitted (WorkbookReader::fitText). The input is the journal file.
#include "upgrade/RecordJournal.h"
#include "upgrade/WorkbookReader.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const RecordJournal::Content content = RecordJournal::parse(bytes);
    // The unreadable lines are lines of the input, in its order; every
    // other line that is not blank is a row (two lines of one row make
    // one).
    int lines = 0;
    int kept = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        ++lines;
        if (kept < content.unreadable.size() && content.unreadable.at(kept) == line)
            ++kept;
    }
    if (kept != content.unreadable.size() || content.rows.size() + kept > lines
        || (content.rows.isEmpty() && kept != lines))
        std::abort();
    int previous = -1;
    for (const RecordJournal::Row& row : content.rows) {
        if (row.row <= previous)
            std::abort();
        previous = row.row;
        for (const QString& cell : row.cells) {
            const QString fitted = WorkbookReader::fitText(cell);
            if (WorkbookReader::storedLength(fitted) > WorkbookLimits::kMaxTextLength
                || WorkbookReader::fitText(fitted) != fitted
                || WorkbookReader::unescapeText(WorkbookReader::escapeText(fitted)) != fitted)
                std::abort();
            if (fitted != cell && WorkbookReader::storedLength(cell) <= WorkbookLimits::kMaxTextLength) {
                // Only characters XML cannot hold were replaced: same length.
                if (fitted.size() != cell.size())
                    std::abort();
            }
        }
    }
    return 0;
}
