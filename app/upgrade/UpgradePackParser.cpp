#include "upgrade/UpgradePackParser.h"

#include "shell/GKAppSetting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <limits>

namespace
{
constexpr qint64 kLargestImage = std::numeric_limits<qint32>::max();
constexpr qint64 kCopyChunk = 4 * 1024 * 1024;
const QString kCopyPattern = QStringLiteral("image-*.bin");
} // namespace

UpgradePackParser::UpgradePackParser(QObject* parent)
    : QObject(parent)
{
}

UpgradePackParser::~UpgradePackParser()
{
    close();
}

bool UpgradePackParser::load(const QString& path)
{
    close();
    m_path = path;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to open:" << path;
        return false;
    }
    const qint64 length = source.size();
    if (length < kMinimumSize)
        return false;
    // The uploads count the image in a signed 32-bit size; refused before
    // anything is copied.
    if (length > kLargestImage) {
        qDebug() << "UpgradePackParser::load"
                 << "file too large:" << path << length;
        return false;
    }
    const QString folder = QDir(GKAppSetting::instance()->dataDir()).filePath(QLatin1String(kCopyFolder));
    removeLeftCopies(folder);
    qint64 copied = 0;
    if (!copySource(source, folder, copied))
        return false;
    source.close();
    // The file was cut while it was copied: what is left is no image.
    if (copied < kMinimumSize) {
        close();
        m_path = path;
        return false;
    }
    m_size = qint32(copied);
    m_data = m_copy.map(0, copied);
    if (!m_data) {
        qDebug() << "Map failed. Error code:" << m_copy.error() << ", Message:" << m_copy.errorString();
        close();
        m_path = path;
        return false;
    }
    return true;
}

void UpgradePackParser::close()
{
    if (m_data && m_copy.isOpen())
        m_copy.unmap(const_cast<uchar*>(m_data));
    m_data = nullptr;
    if (m_copy.isOpen()) {
        m_copy.close();
        m_copy.remove();
    }
    m_copy.setFileName(QString());
    m_size = 0;
    m_path.clear();
}

void UpgradePackParser::removeLeftCopies(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList({ kCopyPattern }, QDir::Files))
        QFile::remove(dir.filePath(name));
}

bool UpgradePackParser::copySource(QFile& source, const QString& folder, qint64& length)
{
    length = 0;
    if (!QDir().mkpath(folder)) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to make the folder:" << folder;
        return false;
    }
    // One name per process and load: another instance of the program may
    // hold its own copy in the same folder.
    static int loads = 0;
    const QString name = QStringLiteral("image-%1-%2-%3.bin")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++loads);
    m_copy.setFileName(QDir(folder).filePath(name));
    if (!m_copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to copy:" << m_path << "to" << m_copy.fileName() << m_copy.errorString();
        m_copy.setFileName(QString());
        return false;
    }
    bool ok = true;
    QByteArray chunk;
    while (ok && length <= kLargestImage) {
        chunk = source.read(kCopyChunk);
        if (chunk.isEmpty()) {
            ok = source.error() == QFileDevice::NoError;
            break;
        }
        ok = m_copy.write(chunk) == chunk.size();
        length += chunk.size();
    }
    // A file that grew past the bound while it was copied.
    ok = ok && length <= kLargestImage && m_copy.flush();
    if (ok) {
        // Mapped read-only: nobody writes through the mapping.
        m_copy.close();
        ok = m_copy.open(QIODevice::ReadOnly);
    }
    if (!ok) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to copy:" << m_path << "to" << m_copy.fileName() << m_copy.errorString()
                 << source.errorString();
        if (m_copy.isOpen())
            m_copy.close();
        m_copy.remove();
        m_copy.setFileName(QString());
        length = 0;
        return false;
    }
    return true;
}
