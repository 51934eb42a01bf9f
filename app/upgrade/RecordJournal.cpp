#include "upgrade/RecordJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <atomic>

namespace
{

const QDateTime g_journalProcessStart = QDateTime::currentDateTimeUtc();
std::atomic<int> g_journals { 0 };

const QLatin1String kPrefix(".upgrade-batch-");
const QLatin1String kSuffix(".journal");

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

void RecordJournal::append(int row, const QStringList& cells)
{
    QJsonObject line;
    line.insert(QStringLiteral("row"), row);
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

QList<RecordJournal::Row> RecordJournal::read(const QString& path)
{
    QList<Row> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        const QJsonValue row = o.value(QStringLiteral("row"));
        const QJsonValue cells = o.value(QStringLiteral("cells"));
        if (!row.isDouble() || !cells.isArray())
            continue;
        Row r;
        r.row = row.toInt();
        for (const QJsonValue& cell : cells.toArray())
            r.cells << cell.toString();
        rows << r;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.row < b.row; });
    return rows;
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
