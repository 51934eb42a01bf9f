#include "upgrade/UpgradeResultChecker.h"

#include "search/DeviceSearcher.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "upgrade/RecordJournal.h"
#include "upgrade/Workbook.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QMutex>
#include <QSet>

const QString UpgradeResultChecker::kRecordsFolder = QStringLiteral("./upgrade records");
const QString UpgradeResultChecker::kSheetName = QStringLiteral("Search Result");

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
    if (!m_journal) {
        const QString path = dayFilePath(Clock::instance()->currentDateTime().date());
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        m_journal = std::make_shared<RecordJournal>(folder);
    }
    m_journal->append(row, cells);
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

void UpgradeResultChecker::fill(
    Workbook& book, bool newFile, const Batch& batch, const QList<QStringList>& leftover)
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
        // kept it from going: those rows are not written twice.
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
        for (QStringList cells : leftover) {
            while (cells.size() < count)
                cells << QString();
            if (held.contains(rowKey(cells.mid(0, count))))
                continue;
            for (int c = 0; c < count; ++c)
                book.write(row, c + 1, cells.at(c));
            ++row;
        }
    }
    for (const QStringList& cells : batch.rows) {
        for (int c = 0; c < count; ++c)
            book.write(row, c + 1, cells.at(c));
        ++row;
    }
}

UpgradeResultChecker::Batch UpgradeResultChecker::snapshot() const
{
    Batch batch;
    if (m_records.isEmpty())
        return batch;
    batch.path = dayFilePath(Clock::instance()->currentDateTime().date());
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
    QList<QStringList> leftover;
    for (const QString& journal : journals) {
        for (const RecordJournal::Row& r : RecordJournal::read(journal))
            leftover << r.cells;
    }
    if (!journals.isEmpty())
        logLine(__LINE__,
            QStringLiteral("%1 rows of %2 batches that did not end (a crash) are added to the workbook")
                .arg(leftover.size())
                .arg(journals.size()));
    // Once the rows are in a saved workbook the journals go; until then
    // they stay for the next save.
    const auto saved = [&](const QString& written) {
        QStringList done = journals;
        if (own)
            done << own->path();
        for (const QString& journal : done) {
            QFile::remove(journal);
            keptJournals().removeAll(QFileInfo(journal).absoluteFilePath());
        }
        return written;
    };
    const auto unsaved = [&] {
        if (own && !keptJournals().contains(QFileInfo(own->path()).absoluteFilePath()))
            keptJournals() << QFileInfo(own->path()).absoluteFilePath();
        return QString();
    };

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
        fill(book, book.state() == Workbook::New, batch, leftover);
        if (book.saveAs(target)) {
            qDebug() << "xlsx saved to" << target;
            return saved(target);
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
            fill(fresh, true, batch, leftover);
            if (fresh.saveAs(fallback)) {
                qDebug() << "xlsx saved to" << fallback;
                logLine(__LINE__,
                    QStringLiteral("saving %1 failed (%2); this batch went to %3")
                        .arg(path, dayError, fallback));
                return saved(fallback);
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
            .arg(batch.rows.size())
            .arg(path, fallback.isEmpty() ? QStringLiteral("a numbered file") : fallback, dayError,
                fallbackError, own ? own->path() : QStringLiteral("no journal")));
    return unsaved();
}
