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
// "cells": [<the workbook row's texts>]}. A line cut short by a kill does
// not read and is left out.
//
//   RecordJournal journal(folder);                // no file until a line comes
//   journal.append(3, cells);                     // GUI thread; written on the journal's
//   journal.flush();                              // all appended lines are in the file
//
// Threads: append, flush and the destructor on one thread at a time (the
// GUI thread; at the end of a batch, the save of the day's workbook on its
// worker); the lines are written on the journal's own thread, so that a
// slow disk never holds up the GUI thread.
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

    // The row of the record at `row` of its batch, written soon on the
    // journal's thread.
    void append(int row, const QStringList& cells);
    // Waits until every appended line is in the file; false when one could
    // not be written.
    bool flush();

    // One row of a journal.
    struct Row {
        int row = 0;
        QStringList cells;
    };
    // The rows of the journal at `path` that read whole, in their batch's
    // order.
    static QList<Row> read(const QString& path);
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
