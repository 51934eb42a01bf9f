#pragma once
// The result records of one batch upgrade and their rows in the day's
// workbook: "<data folder>/./upgrade records/yyyy-MM-dd.xlsx", named after
// the day the batch ends, sheet "Search Result", a header row and one row of
// eleven text cells per record, each batch appended below the rows before.
// A cell holds what the file format can (Workbook::write): a text too long
// for a cell is cut to fit with a mark, so no row ever keeps a save from
// going.
//
// Nothing is lost: a day file that cannot be read back whole (damaged, open
// in a program that locks it, beyond the reader's bounds, or holding what
// the workbook class cannot write back) is left byte for byte as it is and
// the batch goes to "yyyy-MM-dd (2).xlsx", the first number free; a save
// that fails goes to such a file too. When that fails as well the debug
// output and the session log name both paths, and the rows of the batch's
// finished devices stay in its journal for the next save.
//
// A crash loses no finished record: each record's row goes to the batch's
// journal (RecordJournal) as soon as its device's task ends, written off
// the GUI thread. The workbook written at the end of a batch is the same
// as without the journal: the batch's rows, in batch order, from the
// records themselves. That save also folds in the journals that batches
// ended by a crash left (older than this process, or this process's own
// whose save failed): each row goes to the workbook of the day its record
// finished (an earlier version's line, without its day, to this batch's),
// those of this batch's day before the batch's own rows, each one that the
// workbook does not hold already; a journal goes once every day it holds
// is saved. A journal line that does not read as a row is set aside, its
// text appended to "unreadable journal lines.txt" in the records folder,
// before its journal goes (a journal whose lines could not be set aside
// stays).
//
// The supervisor adds on the GUI thread; at the end of a batch it takes the
// batch's rows (takeBatch, GUI thread) and saves them on a worker (save):
// reading back and writing a day's workbook of thousands of rows takes
// about a second. write() does both on the caller's thread. Saves, on any
// thread, run one at a time.
#include "upgrade/SearchDeviceInfo.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>

class RecordJournal;
class Workbook;

class UpgradeResultChecker : public QObject
{
    Q_OBJECT

public:
    static const QString kRecordsFolder; // "./upgrade records"
    static const QString kSheetName; // "Search Result"
    // Beside the journals: the text of their lines that did not read.
    static const QString kSetAsideName; // "unreadable journal lines.txt"

    // Registers the searcher's result map (DeviceSearcher::SearchRspMap,
    // alias "SearchRspMap") with Qt's meta-types for queued connections.
    explicit UpgradeResultChecker(QObject* parent = nullptr);

    void add(const QSharedPointer<SearchDeviceInfo>& record);
    // The record (one added) has its outcome: its row goes to the batch's
    // journal now. A record reported twice is journaled twice; the second
    // line stands.
    void recordFinished(const QSharedPointer<SearchDeviceInfo>& record);
    // Empties the list; records held nowhere else are deleted. The next
    // batch gets a journal of its own.
    void clear();
    const QList<QSharedPointer<SearchDeviceInfo>>& records() const { return m_records; }

    // What one save of a batch needs, taken on the GUI thread: the day
    // file's path (the Clock's date then), the header texts, the records'
    // rows (`columns` texts each) in batch order, and the batch's journal.
    struct Batch {
        QDate day;
        QString path;
        QStringList headers;
        int columns = 0;
        QList<QStringList> rows;
        std::shared_ptr<RecordJournal> journal;
    };

    // Appends the records to the workbook of the day (the Clock's date now),
    // after the rows of journals left by crashed batches. Returns the path
    // written, or an empty text when the list is empty or nothing could be
    // saved (the journals then stay for the next save). Keeps the list.
    QString write();
    // The batch's rows and journal for a save, then clear(). GUI thread.
    Batch takeBatch();
    // What write() does, for a batch taken: any thread, one save at a time
    // (process-wide). Empty when the batch has no rows.
    static QString save(const Batch& batch);

    // The journal of the running batch (null before its first finished
    // record).
    const RecordJournal* journal() const { return m_journal.get(); }

    // "<data folder>/./upgrade records/<yyyy-MM-dd>.xlsx", as composed.
    static QString dayFilePath(const QDate& day);
    // The first "<yyyy-MM-dd> (n).xlsx", n from 2, that does not exist
    // beside `dayFile`; empty when none is free.
    static QString numberedFilePath(const QString& dayFile);

    ~UpgradeResultChecker() override;

private:
    Batch snapshot() const;
    // The journals whose rows the next save folds in, other than `own`.
    static QStringList leftoverJournals(const QString& folder, const QString& own);
    // `leftover` (journal rows not in the workbook yet) then `rows` appended
    // to `book`, with the header when `newFile`.
    static void fill(Workbook& book, bool newFile, const Batch& batch, const QList<QStringList>& leftover,
        const QList<QStringList>& rows);
    // Appends the rows to the workbook at `path` (or, when it cannot be
    // read or saved, to a numbered file beside it); the path written, or
    // empty. `keptIn` names where the rows stay otherwise, for the log.
    static QString saveDay(const QString& path, const Batch& batch, const QList<QStringList>& leftover,
        const QList<QStringList>& rows, const QString& keptIn);
    // Appends a journal's lines that did not read to the side file beside
    // it; false when they could not be written there.
    static bool setAside(const QString& journal, const QList<QByteArray>& lines);

    QList<QSharedPointer<SearchDeviceInfo>> m_records;
    // Shared with a save of the batch that runs after clear().
    std::shared_ptr<RecordJournal> m_journal;
};
