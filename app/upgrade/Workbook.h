#pragma once
// The program's .xlsx workbook: the upgrade records of a day and the device
// list export write through it.
//
//   Workbook book(path);             // the file's content when it exists
//   if (book.state() == Workbook::Unreadable) ...   // never save over it
//   book.addSheet("Search Result");  // becomes the current sheet
//   const int next = book.lastUsedRow() + 1;
//   book.write(next, 1, "text", {Workbook::Centred | Workbook::Bold});
//   book.setColumnWidth(1, 15);
//   if (!book.saveAs(path)) qDebug() << book.errorString();
//
// Rows and columns count from 1. A new document gets the sheet "Sheet1" the
// first time a sheet is needed and none was added. Formats go with each cell
// (no row formats: a row format would also reach cells written before it).
//
// Saving writes every sheet's values into a temporary file in the target's
// folder (".<name>.XXXXXX.part") and renames it over the target only when
// it is whole: a save that fails (disk full, folder not writable, file
// locked by another program) or is killed leaves the old file as it was,
// and so does a written file that is not whole: its zip directory, every
// part's checksum, every XML part ended, and each sheet's part with as
// many rows and cells as were written (WorkbookReader::checkWritten; the
// values are not parsed again, the error texts are a read-back's). A save first removes the staging files of
// that name that saves killed in an earlier run left (older than this process; no other file is touched).
// Saving over a file that was read rewrites its values; its formatting is not kept. A file the reader gives
// up on (WorkbookReader.h) is Unreadable: its document is empty, and saving
// it over the file would lose what the file holds.
//
// One thread at a time; documents are independent.
#include "upgrade/WorkbookReader.h"

#include <QString>
#include <QStringList>
#include <functional>

class Workbook
{
public:
    enum FormatFlag {
        Plain = 0,
        Centred = 1,
        Bold = 2,
    };
    using Format = int; // FormatFlag values or'ed

    enum State {
        New, // no file at the path (or no path)
        Loaded, // the file's values were read
        Unreadable, // a file is there, but not one this class can rewrite
    };

    Workbook();
    explicit Workbook(const QString& path, const WorkbookLimits& limits = WorkbookLimits());

    State state() const { return m_state; }
    // Why the file is Unreadable.
    QString loadError() const { return m_loadError; }

    QStringList sheetNames() const;
    // Adds a sheet after the others and makes it current; false (nothing
    // added) for a name a workbook refuses or one already there.
    bool addSheet(const QString& name);
    // The current sheet's name ("Sheet1" for a new document without sheets).
    QString currentSheetName();
    // The last row of the current sheet that holds a cell; 0 when empty.
    int lastUsedRow();

    // A cell of the current sheet. A text is kept as the file can hold it
    // (WorkbookReader::fitText: characters XML cannot hold as U+FFFD, one
    // too long for a cell cut to fit with a mark), which is what data()
    // then holds and a read-back gives. Rows or columns outside a sheet make
    // the next save fail.
    void write(int row, int column, const QString& text, Format format = Plain);
    void write(int row, int column, double number, Format format = Plain);
    void setColumnWidth(int column, double width);

    bool saveAs(const QString& path);
    QString errorString() const { return m_error; }

    // Tests: called with the staging file's path once libxlsxwriter has
    // written it and before it is checked (to damage it as a failed write
    // would); any thread, empty to remove.
    using WrittenHook = std::function<void(const QString& stagingPath)>;
    static void setWrittenHook(WrittenHook hook);

    const WorkbookData& data() const { return m_data; }

private:
    WorkbookSheet& current();
    void put(int row, int column, const WorkbookCell& cell);
    bool writeFile(const QString& path);
    bool checkWritten(const QByteArray& bytes);
    static WrittenHook writtenHook();

    WorkbookData m_data;
    State m_state = New;
    QString m_loadError;
    QString m_error;
    bool m_outOfRange = false;
};
