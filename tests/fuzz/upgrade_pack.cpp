// A firmware file as the upgrade page loads it (UpgradePackParser), whatever
// the user picked: a file shorter than an image is refused without a copy;
// any other is copied privately and mapped, byte for byte the file; the
// copy goes with the last hold on it (an upload still reading keeps it),
// and a load of the next file leaves no copy of the last one behind.
//   first byte: bit 0 an upload holds the mapping across the close, bit 1
//   the file is loaded twice, bit 2 a file that is not there is loaded
//   first, bit 3 the copies' folder cannot be made (a file has its name);
//   the rest is the file
#include "fuzz.h"
#include "upgrade/UpgradePackParser.h"
#include "upgrade/UpgradePackPlace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

namespace
{

QTemporaryDir* g_dir = nullptr;
long g_logged = 0;

QStringList copies()
{
    return QDir(QDir(g_dir->path()).filePath(QLatin1String(UpgradePackParser::kCopyFolder)))
        .entryList(QDir::Files);
}

} // namespace

// The program's settings are not needed: the copies go to a folder of the
// run's own, and a mapping that outlives its parser is only counted.
QString UpgradePackPlace::dataFolder()
{
    return g_dir->path();
}

void UpgradePackPlace::log(const QString&, int, const QString&)
{
    ++g_logged;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = new QTemporaryDir();
    if (!g_dir->isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const int flags = in.byte();
    const std::string bytes = in.rest();
    const QString path = QDir(g_dir->path()).filePath(QStringLiteral("chosen.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            std::abort();
    }
    UpgradePackParser parser;
    if (flags & 4) {
        if (parser.load(path + QStringLiteral(".gone")) || parser.data() || !copies().isEmpty())
            std::abort();
    }
    const QString folder = QDir(g_dir->path()).filePath(QLatin1String(UpgradePackParser::kCopyFolder));
    if (flags & 8) {
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        if (!blocker.open(QIODevice::WriteOnly))
            std::abort();
        const bool loaded = parser.load(path);
        blocker.remove();
        if (loaded || parser.data())
            std::abort();
        return 0;
    }
    for (int load = 0; load < (flags & 2 ? 2 : 1); ++load) {
        const bool loaded = parser.load(path);
        if (loaded != (bytes.size() >= std::size_t(UpgradePackParser::kMinimumSize)))
            std::abort();
        if (!loaded) {
            if (parser.data() || parser.size() != 0 || !copies().isEmpty())
                std::abort();
            continue;
        }
        // The bytes the uploads read are the file's, and only one copy is
        // kept.
        if (parser.size() != qint32(bytes.size())
            || std::memcmp(parser.data(), bytes.data(), bytes.size()) != 0
            || parser.uploadSize() != qint64(bytes.size()) || copies().size() != 1)
            std::abort();
    }
    std::shared_ptr<const void> hold = flags & 1 ? parser.holdData() : nullptr;
    const uchar* mapped = parser.data();
    const QString copy = parser.copyPath();
    const long logged = g_logged;
    parser.close();
    // The mapping that outlives its parser is told of, once.
    if (g_logged != logged + (hold ? 1 : 0))
        std::abort();
    if (hold) {
        // An upload still reads: the bytes stay mapped under it.
        if (!mapped || std::memcmp(mapped, bytes.data(), bytes.size()) != 0)
            std::abort();
        hold.reset();
    }
    if (!copies().isEmpty() || (!copy.isEmpty() && QFile::exists(copy)))
        std::abort();
    QFile::remove(path);
    return 0;
}
