#pragma once
// The result records of one batch upgrade and their rows in the day's
// workbook: "<data folder>/./upgrade records/yyyy-MM-dd.xlsx", named after
// the day the batch ends, sheet "Search Result", a header row and one row of
// eleven text cells per record, each batch appended below the rows before.
//
// Nothing is lost: a day file that cannot be read back whole (damaged, open
// in a program that locks it, beyond the reader's bounds, or holding what
// the workbook class cannot write back) is left byte for byte as it is and
// the batch goes to "yyyy-MM-dd (2).xlsx", the first number free; a save
// that fails goes to such a file too. Only when that fails as well are the
// rows lost, and the debug output and the session log name both paths.
//
// GUI thread only: the supervisor adds, writes and clears at the end of a
// batch; the write runs synchronously there.
#include "upgrade/SearchDeviceInfo.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class Workbook;

class UpgradeResultChecker : public QObject
{
    Q_OBJECT

public:
    static const QString kRecordsFolder; // "./upgrade records"
    static const QString kSheetName; // "Search Result"

    // Registers the searcher's result map (DeviceSearcher::SearchRspMap,
    // alias "SearchRspMap") with Qt's meta-types for queued connections.
    explicit UpgradeResultChecker(QObject* parent = nullptr);

    void add(const QSharedPointer<SearchDeviceInfo>& record);
    // Empties the list; records held nowhere else are deleted.
    void clear();
    const QList<QSharedPointer<SearchDeviceInfo>>& records() const { return m_records; }

    // Appends the records to the workbook of the day (the Clock's date now).
    // Returns the path written, or an empty text when the list is empty or
    // nothing could be saved. Keeps the list.
    QString write();

    // "<data folder>/./upgrade records/<yyyy-MM-dd>.xlsx", as composed.
    static QString dayFilePath(const QDate& day);
    // The first "<yyyy-MM-dd> (n).xlsx", n from 2, that does not exist
    // beside `dayFile`; empty when none is free.
    static QString numberedFilePath(const QString& dayFile);

private:
    void fill(Workbook& book, bool newFile) const;

    QList<QSharedPointer<SearchDeviceInfo>> m_records;
};
