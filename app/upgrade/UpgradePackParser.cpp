#include "upgrade/UpgradePackParser.h"

#include "upgrade/UpgradePackPlace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <limits>

namespace
{
constexpr qint64 kLargestImage = std::numeric_limits<qint32>::max();
constexpr qint64 kCopyChunk = 4 * 1024 * 1024;
const QString kCopyPattern = QStringLiteral("image-*.bin");
} // namespace

struct UpgradePackParser::Mapping {
    QFile copy;
    uchar* data = nullptr;
    // The parser let go while uploads still held the mapping.
    bool outlivedParser = false;

    ~Mapping()
    {
        if (data && copy.isOpen())
            copy.unmap(data);
        if (outlivedParser)
            qDebug() << "UpgradePackParser: the last upload holding" << copy.fileName()
                     << "has ended; unmapped";
        if (copy.isOpen()) {
            copy.close();
            copy.remove();
        }
    }
};

UpgradePackParser::UpgradePackParser(QObject* parent)
    : QObject(parent)
{
}

UpgradePackParser::~UpgradePackParser()
{
    close();
}

namespace
{

// Opens `path` and checks its length; logs why it is refused where the
// reason is not plain from the size.
bool openImage(QFile& source, qint64& length)
{
    if (!source.open(QIODevice::ReadOnly)) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to open:" << source.fileName();
        return false;
    }
    length = source.size();
    if (length < UpgradePackParser::kMinimumSize)
        return false;
    // The uploads count the image in a signed 32-bit size; refused before
    // anything is copied.
    if (length > kLargestImage) {
        qDebug() << "UpgradePackParser::load"
                 << "file too large:" << source.fileName() << length;
        return false;
    }
    return true;
}

} // namespace

bool UpgradePackParser::usable(const QString& path)
{
    QFile source(path);
    qint64 length = 0;
    return openImage(source, length);
}

UpgradePackParser::Stamp UpgradePackParser::stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return { path, -1, {} };
    return { path, info.size(), info.lastModified() };
}

QString UpgradePackParser::copyFolder()
{
    return QDir(UpgradePackPlace::dataFolder()).filePath(QLatin1String(kCopyFolder));
}

UpgradePackParser::Prepared UpgradePackParser::prepare(
    const QString& path, const QString& folder, const std::atomic<bool>* cancel)
{
    // Taken before the copy: a file changed while it is copied has another
    // stamp at the next click, and is copied again then.
    const Stamp stamp = stampOf(path);
    QFile source(path);
    qint64 length = 0;
    if (!openImage(source, length))
        return {};
    removeLeftCopies(folder);
    auto mapping = std::make_shared<Mapping>();
    qint64 copied = 0;
    if (!copySource(source, mapping->copy, folder, copied, cancel))
        return {};
    source.close();
    // The file was cut while it was copied: what is left is no image (the
    // copy goes with `mapping`).
    if (copied < kMinimumSize)
        return {};
    mapping->data = mapping->copy.map(0, copied);
    if (!mapping->data) {
        qDebug() << "Map failed. Error code:" << mapping->copy.error()
                 << ", Message:" << mapping->copy.errorString();
        return {};
    }
    return { std::move(mapping), qint32(copied), stamp };
}

bool UpgradePackParser::take(const QString& path, Prepared prepared)
{
    close();
    m_path = path;
    if (!prepared.mapping)
        return false;
    m_mapping = std::move(prepared.mapping);
    m_size = prepared.size;
    m_data = m_mapping->data;
    m_stamp = prepared.stamp;
    return true;
}

bool UpgradePackParser::load(const QString& path)
{
    // The earlier copy goes before the folder's left copies are looked at.
    close();
    return take(path, prepare(path, copyFolder()));
}

void UpgradePackParser::close()
{
    if (m_mapping) {
        const long holds = holdCount();
        if (holds > 0) {
            // An upload thread that did not stop in time still reads the
            // bytes: the mapping goes with its last hold, not here.
            m_mapping->outlivedParser = true;
            UpgradePackPlace::log(QStringLiteral("UpgradePackParser::close"), __LINE__,
                QStringLiteral("%1 upload(s) still read the firmware; it stays mapped until they end")
                    .arg(holds));
        }
        m_mapping.reset();
    }
    m_data = nullptr;
    m_size = 0;
    m_path.clear();
    m_stamp = Stamp();
}

QString UpgradePackParser::copyPath() const
{
    return m_mapping && m_mapping->copy.isOpen() ? m_mapping->copy.fileName() : QString();
}

long UpgradePackParser::holdCount() const
{
    return m_mapping ? m_mapping.use_count() - 1 : 0;
}

void UpgradePackParser::removeLeftCopies(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList({ kCopyPattern }, QDir::Files))
        QFile::remove(dir.filePath(name));
}

bool UpgradePackParser::copySource(
    QFile& source, QFile& copy, const QString& folder, qint64& length, const std::atomic<bool>* cancel)
{
    length = 0;
    if (!QDir().mkpath(folder)) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to make the folder:" << folder;
        return false;
    }
    // One name per process and load: another instance of the program may
    // hold its own copy in the same folder.
    // Counted from any thread: the upgrade page copies on a worker.
    static std::atomic<int> loads { 0 };
    const QString name = QStringLiteral("image-%1-%2-%3.bin")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++loads);
    copy.setFileName(QDir(folder).filePath(name));
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to copy:" << source.fileName() << "to" << copy.fileName() << copy.errorString();
        copy.setFileName(QString());
        return false;
    }
    bool ok = true;
    QByteArray chunk;
    while (ok && length <= kLargestImage) {
        if (cancel && cancel->load()) {
            ok = false;
            break;
        }
        chunk = source.read(kCopyChunk);
        if (chunk.isEmpty()) {
            ok = source.error() == QFileDevice::NoError;
            break;
        }
        ok = copy.write(chunk) == chunk.size();
        length += chunk.size();
    }
    // A file that grew past the bound while it was copied.
    ok = ok && length <= kLargestImage && copy.flush();
    if (ok) {
        // Mapped read-only: nobody writes through the mapping.
        copy.close();
        ok = copy.open(QIODevice::ReadOnly);
    }
    if (!ok) {
        qDebug() << "UpgradePackParser::load"
                 << "failed to copy:" << source.fileName() << "to" << copy.fileName() << copy.errorString()
                 << source.errorString();
        if (copy.isOpen())
            copy.close();
        copy.remove();
        copy.setFileName(QString());
        length = 0;
        return false;
    }
    return true;
}
