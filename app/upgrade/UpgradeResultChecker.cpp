#include "upgrade/UpgradeResultChecker.h"

#include "search/DeviceSearcher.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "upgrade/RecordJournal.h"
#include "upgrade/Workbook.h"
#include "upgrade/WorkbookReader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QSet>

const QString UpgradeResultChecker::kRecordsFolder = QStringLiteral("./upgrade records");
const QString UpgradeResultChecker::kSheetName = QStringLiteral("Search Result");
const QString UpgradeResultChecker::kSetAsideName = QStringLiteral("unreadable journal lines.txt");

namespace
{

// Beyond this many numbered files of one day something else is wrong.
constexpr int kMaxNumberedFiles = 999;

void logLine(int line, const QString& text)
{
    GKAppSetting::instance()->log(QStringLiteral("UpgradeResultChecker::write"), line, text);
}

// One save at a time, from any thread: saves of batches that end close
// together append to the same day file, and share the list below.
QMutex& saveLock()
{
    static QMutex lock;
    return lock;
}

// Journals of this process whose batch's save failed: the next save folds
// them in like those of a crashed run. Under saveLock().
QStringList& keptJournals()
{
    static QStringList kept;
    return kept;
}

// One row's cells as one text, to tell a row the workbook holds already.
QString rowKey(const QStringList& cells)
{
    return cells.join(QChar(0x1f));
}

} // namespace

UpgradeResultChecker::UpgradeResultChecker(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<DeviceSearcher::SearchRspMap>("DeviceSearcher::SearchRspMap");
    qRegisterMetaType<DeviceSearcher::SearchRspMap>("SearchRspMap");
}

UpgradeResultChecker::~UpgradeResultChecker() = default;

void UpgradeResultChecker::add(const QSharedPointer<SearchDeviceInfo>& record)
{
    m_records.append(record);
}

void UpgradeResultChecker::recordFinished(const QSharedPointer<SearchDeviceInfo>& record)
{
    const int row = m_records.indexOf(record);
    if (row < 0)
        return;
    QStringList cells;
    for (int c = 0; c < record->columnCount(); ++c)
        cells << record->cellText(c);
    const QDate today = Clock::instance()->currentDateTime().date();
    if (!m_journal) {
        const QString path = dayFilePath(today);
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        m_journal = std::make_shared<RecordJournal>(folder);
    }
    m_journal->append(row, cells, today);
}

void UpgradeResultChecker::clear()
{
    m_records.clear();
    // The next batch's rows go to a journal of their own.
    m_journal.reset();
}

QStringList UpgradeResultChecker::leftoverJournals(const QString& folder, const QString& own)
{
    QStringList out;
    for (const QString& path : RecordJournal::journalsIn(folder)) {
        const QFileInfo info(path);
        if (info.absoluteFilePath() == own)
            continue;
        // A journal written since this process began belongs to a batch of
        // this process (or of another running now), unless its save failed.
        if (info.lastModified().toUTC() < RecordJournal::processStart()
            || keptJournals().contains(info.absoluteFilePath()))
            out << path;
    }
    return out;
}

QString UpgradeResultChecker::dayFilePath(const QDate& day)
{
    return QStringLiteral("%1/%2/%3")
        .arg(GKAppSetting::instance()->dataDir(), kRecordsFolder,
            QStringLiteral("%1.xlsx").arg(day.toString(QStringLiteral("yyyy-MM-dd"))));
}

QString UpgradeResultChecker::numberedFilePath(const QString& dayFile)
{
    const QFileInfo info(dayFile);
    for (int n = 2; n <= kMaxNumberedFiles; ++n) {
        const QString path = QStringLiteral("%1/%2 (%3).%4")
                                 .arg(info.path(), info.completeBaseName())
                                 .arg(n)
                                 .arg(info.suffix());
        if (!QFileInfo::exists(path))
            return path;
    }
    return QString();
}

void UpgradeResultChecker::fill(Workbook& book, bool newFile, const Batch& batch,
    const QList<QStringList>& leftover, const QList<QStringList>& rows)
{
    if (newFile) {
        book.addSheet(kSheetName);
        int column = 1;
        for (const QString& header : batch.headers)
            book.write(1, column++, header);
    }
    int row = book.lastUsedRow() + 1;
    const int count = batch.columns;
    if (!leftover.isEmpty()) {
        // A journal whose rows reached the workbook before the crash that
        // kept it from going: those rows are not written twice. Compared as
        // the workbook holds texts (a cell cut to fit reads back cut).
        QSet<QString> held;
        const WorkbookData& data = book.data();
        if (!newFile && data.active >= 0 && data.active < data.sheets.size()) {
            for (const auto& cells : data.sheets.at(data.active).rows) {
                QStringList texts;
                for (int c = 1; c <= count; ++c)
                    texts << cells.value(c).text;
                held.insert(rowKey(texts));
            }
        }
        for (const QStringList& line : leftover) {
            QStringList cells;
            for (int c = 0; c < count; ++c)
                cells << WorkbookReader::fitText(line.value(c));
            const QString key = rowKey(cells);
            if (held.contains(key))
                continue;
            held.insert(key);
            for (int c = 0; c < count; ++c)
                book.write(row, c + 1, cells.at(c));
            ++row;
        }
    }
    for (const QStringList& cells : rows) {
        for (int c = 0; c < count; ++c)
            book.write(row, c + 1, cells.value(c));
        ++row;
    }
}

UpgradeResultChecker::Batch UpgradeResultChecker::snapshot() const
{
    Batch batch;
    if (m_records.isEmpty())
        return batch;
    batch.day = Clock::instance()->currentDateTime().date();
    batch.path = dayFilePath(batch.day);
    const SearchDeviceInfo& first = *m_records.first();
    const QMap<int, QString> headers = first.columns();
    for (const QString& header : headers)
        batch.headers << header;
    const int count = first.columnCount();
    batch.columns = count;
    // The texts the workbook writes: taken here, where the records change.
    batch.rows.reserve(m_records.size());
    for (const QSharedPointer<SearchDeviceInfo>& record : m_records) {
        QStringList cells;
        cells.reserve(count);
        for (int c = 0; c < count; ++c)
            cells << record->cellText(c);
        batch.rows << cells;
    }
    batch.journal = m_journal;
    return batch;
}

QString UpgradeResultChecker::write()
{
    return save(snapshot());
}

UpgradeResultChecker::Batch UpgradeResultChecker::takeBatch()
{
    Batch batch = snapshot();
    clear();
    return batch;
}

QString UpgradeResultChecker::saveDay(const QString& path, const Batch& batch,
    const QList<QStringList>& leftover, const QList<QStringList>& rows, const QString& keptIn)
{
    Workbook book(path);
    QString target = path;
    QString dayError;
    if (book.state() == Workbook::Unreadable) {
        dayError = book.loadError();
        // Saving over it would lose the batches it holds.
        target = numberedFilePath(path);
        qDebug() << "UpgradeResultChecker::write" << path << "cannot be read:" << book.loadError()
                 << "; this batch goes to" << target;
        logLine(__LINE__,
            QStringLiteral("%1 cannot be read (%2); it is left as it is and this batch goes to %3")
                .arg(path, book.loadError(), target));
        book = Workbook();
    }
    if (!target.isEmpty()) {
        fill(book, book.state() == Workbook::New, batch, leftover, rows);
        if (book.saveAs(target)) {
            qDebug() << "xlsx saved to" << target;
            return target;
        }
        qDebug() << "xlsx save to " << target << " failed." << book.errorString();
    }
    if (target == path)
        dayError = book.errorString();

    QString fallback;
    QString fallbackError;
    if (target == path) {
        fallback = numberedFilePath(path);
        if (!fallback.isEmpty()) {
            Workbook fresh;
            fill(fresh, true, batch, leftover, rows);
            if (fresh.saveAs(fallback)) {
                qDebug() << "xlsx saved to" << fallback;
                logLine(__LINE__,
                    QStringLiteral("saving %1 failed (%2); this batch went to %3")
                        .arg(path, dayError, fallback));
                return fallback;
            }
            fallbackError = fresh.errorString();
        }
    } else {
        fallback = target;
        fallbackError = book.errorString();
    }
    qDebug() << "UpgradeResultChecker::write: the batch's rows are not saved: neither" << path << "nor"
             << fallback << "could be written:" << dayError << fallbackError;
    logLine(__LINE__,
        QStringLiteral("the batch's %1 rows are not saved: neither %2 nor %3 could be written (%4; %5); "
                       "the rows of its finished devices stay in %6 for the next save")
            .arg(rows.size() + leftover.size())
            .arg(path, fallback.isEmpty() ? QStringLiteral("a numbered file") : fallback, dayError,
                fallbackError, keptIn));
    return QString();
}

bool UpgradeResultChecker::setAside(const QString& journal, const QList<QByteArray>& lines)
{
    if (lines.isEmpty())
        return true;
    const QString path = QDir(QFileInfo(journal).absolutePath()).filePath(kSetAsideName);
    QFile file(path);
    QByteArray text = "# " + QFileInfo(journal).fileName().toUtf8() + '\n';
    for (const QByteArray& line : lines)
        text += line + '\n';
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text) == text.size()
        && file.flush();
    file.close();
    logLine(__LINE__,
        ok ? QStringLiteral("%1 lines of %2 do not read as rows; their text is kept in %3")
                 .arg(lines.size())
                 .arg(journal, path)
           : QStringLiteral("%1 lines of %2 do not read as rows and could not be kept in %3 (%4); the "
                            "journal stays")
                 .arg(lines.size())
                 .arg(journal, path, file.errorString()));
    return ok;
}

QString UpgradeResultChecker::save(const Batch& batch)
{
    if (batch.rows.isEmpty())
        return QString();
    QMutexLocker lock(&saveLock());
    const QString& path = batch.path;
    const std::shared_ptr<RecordJournal>& own = batch.journal;
    const QString folder = QFileInfo(path).absolutePath();
    const bool folderMade = QDir().mkpath(folder);
    qDebug() << "QFileInfo(path).absolutePath()" << path << (folderMade ? "succeed." : "failed.");

    // The batch's own rows come from the records below; its journal only
    // has to be whole before it can go.
    if (own)
        own->flush();
    const QStringList journals
        = leftoverJournals(folder, own ? QFileInfo(own->path()).absoluteFilePath() : QString());
    // Each journal's rows go to the workbook of the day they were made (a
    // line of an earlier version, without its day, to this batch's day);
    // its lines that do not read are set aside before it goes.
    struct Leftover {
        QString path;
        QSet<QDate> days;
        QList<QByteArray> unreadable;
    };
    QList<Leftover> leftovers;
    QMap<QDate, QList<QStringList>> byDay;
    int leftoverRows = 0;
    for (const QString& journal : journals) {
        RecordJournal::Content content = RecordJournal::read(journal);
        Leftover l { journal, {}, std::move(content.unreadable) };
        for (const RecordJournal::Row& r : content.rows) {
            const QDate day = r.day.isValid() ? r.day : batch.day;
            byDay[day] << r.cells;
            l.days.insert(day);
            ++leftoverRows;
        }
        leftovers << l;
    }
    if (!journals.isEmpty())
        logLine(__LINE__,
            QStringLiteral("%1 rows of %2 batches that did not end (a crash) are added to the workbook")
                .arg(leftoverRows)
                .arg(journals.size()));
    const QString keptIn = own ? own->path() : QStringLiteral("no journal");

    QSet<QDate> savedDays;
    for (auto day = byDay.cbegin(); day != byDay.cend(); ++day) {
        if (day.key() == batch.day)
            continue;
        const QString dayPath = path.left(path.lastIndexOf(QLatin1Char('/')) + 1)
            + day.key().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".xlsx");
        if (!saveDay(dayPath, batch, day.value(), {}, QStringLiteral("their journals")).isEmpty())
            savedDays.insert(day.key());
    }
    const QString written = saveDay(path, batch, byDay.value(batch.day), batch.rows, keptIn);
    if (written.isEmpty()) {
        // The journals stay for the next save, this batch's among them.
        if (own && !keptJournals().contains(QFileInfo(own->path()).absoluteFilePath()))
            keptJournals() << QFileInfo(own->path()).absoluteFilePath();
        return QString();
    }
    savedDays.insert(batch.day);
    // Once its rows are in saved workbooks a journal goes; until then it
    // stays for the next save, which does not write twice what is in.
    QStringList done;
    if (own)
        done << own->path();
    for (const Leftover& l : qAsConst(leftovers)) {
        if (!savedDays.contains(l.days))
            continue;
        if (setAside(l.path, l.unreadable))
            done << l.path;
    }
    for (const QString& journal : qAsConst(done)) {
        QFile::remove(journal);
        keptJournals().removeAll(QFileInfo(journal).absoluteFilePath());
    }
    return written;
}
