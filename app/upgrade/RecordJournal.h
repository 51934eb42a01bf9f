#pragma once
// The journal of one batch upgrade's result records: one line per device,
// appended as the device's task ends, so that a crash of the program (a
// kill, a power cut after the system wrote its cache) loses at most the
// records of the devices still running. The day's workbook is written at
// the end of the batch as before; the next save of any batch folds the
// journals that crashed batches left into it (UpgradeResultChecker).
//
// A journal is a hidden file in the records folder,
// ".upgrade-batch-<yyyyMMdd-hhmmsszzz>-<process>-<n>.journal"; each line is
// the compact JSON object {"row": <the record's place in its batch>,
// "day": "<yyyy-MM-dd, the day the record finished>", "cells": [<the
// workbook row's texts>]}, so that a row folded in later still goes to the
// workbook of its own day (journals of earlier versions have no "day"). A
// line that does not read (cut short by a kill, damaged, edited by hand)
// is no row: read() gives its text apart, for the caller to keep.
//
//   RecordJournal journal(folder);                // no file until a line comes
//   journal.append(3, cells, day);                // GUI thread; written on the journal's
//   journal.flush();                              // all appended lines are in the file
//
// Threads: append, flush and the destructor on one thread at a time (the
// GUI thread; at the end of a batch, the save of the day's workbook on its
// worker); the lines are written on the journal's own thread, so that a
// slow disk never holds up the GUI thread.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class RecordJournal
{
public:
    // A journal for a new batch in `folder` (made when the first line is
    // written).
    explicit RecordJournal(const QString& folder);
    // Writes what was appended, then ends its thread.
    ~RecordJournal();
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;

    QString path() const { return m_path; }

    // The row of the record at `row` of its batch, finished on `day` (a
    // null date: the system's date now), written soon on the journal's
    // thread.
    void append(int row, const QStringList& cells, const QDate& day = QDate());
    // Waits until every appended line is in the file; false when one could
    // not be written.
    bool flush();

    // One row of a journal.
    struct Row {
        int row = 0;
        QStringList cells;
        QDate day; // null for a line without one (an earlier version's)
    };
    // What a journal holds: the rows that read whole, in their batch's
    // order (of two lines for one row the later stands), and the text of
    // every other line that is not blank, in file order.
    struct Content {
        QList<Row> rows;
        QList<QByteArray> unreadable;
    };
    // The journal's bytes read (pure; any thread). A row reads when its
    // line is a JSON object with "row" a whole number from 0 and "cells" an
    // array of texts; a "day" that is no date reads as none.
    static Content parse(const QByteArray& bytes);
    // The journal at `path` (nothing when it cannot be opened).
    static Content read(const QString& path);
    // The journals in `folder` (their paths, oldest batch first).
    static QStringList journalsIn(const QString& folder);
    // Whether `fileName` is a journal's name.
    static bool isJournalName(const QString& fileName);
    // About when this process began: a journal last written before it is
    // one an earlier run left.
    static QDateTime processStart();

private:
    void run();

    QString m_path;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<QByteArray> m_lines; // guarded by m_lock
    bool m_busy = false; // a line is being written (guarded by m_lock)
    bool m_stop = false; // guarded by m_lock
    bool m_failed = false; // guarded by m_lock
    std::thread m_thread;
};
