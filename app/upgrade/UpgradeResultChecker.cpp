#include "upgrade/UpgradeResultChecker.h"

#include "search/DeviceSearcher.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "upgrade/Workbook.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>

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

} // namespace

UpgradeResultChecker::UpgradeResultChecker(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<DeviceSearcher::SearchRspMap>("DeviceSearcher::SearchRspMap");
    qRegisterMetaType<DeviceSearcher::SearchRspMap>("SearchRspMap");
}

void UpgradeResultChecker::add(const QSharedPointer<SearchDeviceInfo>& record)
{
    m_records.append(record);
}

void UpgradeResultChecker::clear()
{
    m_records.clear();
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

void UpgradeResultChecker::fill(Workbook& book, bool newFile) const
{
    const SearchDeviceInfo& first = *m_records.first();
    if (newFile) {
        book.addSheet(kSheetName);
        const QMap<int, QString> headers = first.columns();
        int column = 1;
        for (const QString& header : headers)
            book.write(1, column++, header);
    }
    int row = book.lastUsedRow() + 1;
    const int count = first.columnCount();
    for (const QSharedPointer<SearchDeviceInfo>& record : m_records) {
        for (int c = 0; c < count; ++c)
            book.write(row, c + 1, record->cellText(c));
        ++row;
    }
}

QString UpgradeResultChecker::write()
{
    if (m_records.isEmpty())
        return QString();
    const QString path = dayFilePath(Clock::instance()->currentDateTime().date());
    const bool folderMade = QDir().mkpath(QFileInfo(path).absolutePath());
    qDebug() << "QFileInfo(path).absolutePath()" << path << (folderMade ? "succeed." : "failed.");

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
        fill(book, book.state() == Workbook::New);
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
            fill(fresh, true);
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
        QStringLiteral("the batch's %1 rows are not saved: neither %2 nor %3 could be written (%4; %5)")
            .arg(m_records.size())
            .arg(path, fallback.isEmpty() ? QStringLiteral("a numbered file") : fallback, dayError,
                fallbackError));
    return QString();
}
