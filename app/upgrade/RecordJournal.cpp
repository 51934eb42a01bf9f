#include "upgrade/RecordJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <atomic>
#include <cmath>
#include <limits>

namespace
{

const QDateTime g_journalProcessStart = QDateTime::currentDateTimeUtc();
std::atomic<int> g_journals { 0 };

const QLatin1String kPrefix(".upgrade-batch-");
const QLatin1String kSuffix(".journal");
const QString kJournalDayFormat = QStringLiteral("yyyy-MM-dd");

// A line's row, when it reads whole.
bool journalRowOf(const QByteArray& line, RecordJournal::Row* out)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue row = o.value(QStringLiteral("row"));
    const QJsonValue cells = o.value(QStringLiteral("cells"));
    if (!row.isDouble() || !cells.isArray())
        return false;
    const double place = row.toDouble();
    if (!(place >= 0 && place <= std::numeric_limits<int>::max()) || place != std::floor(place))
        return false;
    out->row = int(place);
    out->cells.clear();
    // A cell that is no text would lose what it held: the line stays whole
    // as unreadable instead.
    for (const QJsonValue& cell : cells.toArray()) {
        if (!cell.isString())
            return false;
        out->cells << cell.toString();
    }
    out->day = QDate::fromString(o.value(QStringLiteral("day")).toString(), kJournalDayFormat);
    return true;
}

} // namespace

QDateTime RecordJournal::processStart()
{
    return g_journalProcessStart;
}

RecordJournal::RecordJournal(const QString& folder)
{
    m_path = QDir(folder).filePath(kPrefix
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmsszzz"))
        + QStringLiteral("-%1-%2").arg(QCoreApplication::applicationPid()).arg(++g_journals) + kSuffix);
    m_thread = std::thread([this] { run(); });
}

RecordJournal::~RecordJournal()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RecordJournal::append(int row, const QStringList& cells, const QDate& day)
{
    QJsonObject line;
    line.insert(QStringLiteral("row"), row);
    line.insert(
        QStringLiteral("day"), (day.isValid() ? day : QDate::currentDate()).toString(kJournalDayFormat));
    line.insert(QStringLiteral("cells"), QJsonArray::fromStringList(cells));
    QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
    text.append('\n');
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(std::move(text));
    }
    m_wake.notify_all();
}

bool RecordJournal::flush()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_written.wait(hold, [this] { return m_lines.empty() && !m_busy; });
    return !m_failed;
}

void RecordJournal::run()
{
    QFile file(m_path);
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_stop || !m_lines.empty(); });
        if (m_lines.empty())
            break; // stopped, and everything is written
        QByteArray text = std::move(m_lines.front());
        m_lines.pop_front();
        m_busy = true;
        hold.unlock();
        // Each line goes to the system at once: a kill of the program after
        // this cannot take it back. The file is not kept open, so that the
        // save that folds it in can remove it on any system.
        bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
        ok = ok && file.write(text) == text.size() && file.flush();
        file.close();
        hold.lock();
        m_busy = false;
        m_failed = m_failed || !ok;
        m_written.notify_all();
    }
}

RecordJournal::Content RecordJournal::parse(const QByteArray& bytes)
{
    Content content;
    QMap<int, Row> rows;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        Row r;
        if (journalRowOf(line, &r))
            rows.insert(r.row, r); // a later line of the same row stands
        else
            content.unreadable << line;
    }
    content.rows = rows.values();
    return content;
}

RecordJournal::Content RecordJournal::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Content();
    return parse(file.readAll());
}

bool RecordJournal::isJournalName(const QString& fileName)
{
    return fileName.startsWith(kPrefix) && fileName.endsWith(kSuffix)
        && fileName.size() > kPrefix.size() + kSuffix.size();
}

QStringList RecordJournal::journalsIn(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    // Their names begin with the time of their batch: by name is oldest first.
    for (const QString& name : dir.entryList({ kPrefix + QStringLiteral("*") + kSuffix },
             QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (isJournalName(name))
            paths << dir.filePath(name);
    }
    return paths;
}
