#pragma once
// The firmware file of a batch upgrade, mapped read-only and whole, so that
// the uploads to every device of the batch read the same bytes without a
// copy per device. No parsing beyond a minimum size.
//
// What is mapped is a private copy of the chosen file, made once per load in
// the data folder (GKAppSetting::dataDir() through UpgradePackPlace.h,
// folder kCopyFolder): another
// program may cut or rewrite the chosen file while a batch runs (Windows
// refuses that, Linux does not), and a read past the new end of a mapping
// is a crash (SIGBUS) in an upload thread or in the SDK. close() deletes the
// copy; a copy left by a run that crashed goes at the next load.
//
// It is the upgrade page's UploadDataSource: the devices' uploads (the
// token's head, the VLNet record, the upload thread) read it through
// DeviceInfo::upgradeFirmware.
//
// The mapping is shared: an upload thread holds it (holdData) for as long
// as the thread lives. close() lets go of the parser's own share; a thread
// that outlived its bounded stop keeps the mapping (logged) until it ends,
// so the bytes are never unmapped under a reader.
//
// The copy of a large file takes seconds: the upgrade page makes it on a
// worker (prepare, on any thread) and gives it to the parser (take) once it
// is in; load does both on the caller's thread. The page keeps the copy for
// as long as the chosen file's stamp (path, length, modification time) is
// the same (holds), so a click that is refused, or repeated, does not copy
// the file again.
//
//   UpgradePackParser::Prepared copy = UpgradePackParser::prepare(path, UpgradePackParser::copyFolder());
//   ... back on the GUI thread:
//   if (!firmware.take(path, std::move(copy))) ...
//
// Threads: load, take, close and copyFolder on the GUI thread, and only
// while no batch runs; usable and prepare on any thread; data and size (and
// the UploadDataSource calls) from the upload threads while the file is
// mapped.
#include "devices/UploadThread.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class UpgradePackParser : public QObject, public UploadDataSource
{
    Q_OBJECT

    // The private copy and its mapping; unmapped, closed and deleted with
    // the last hold.
    struct Mapping;

public:
    // A firmware image shorter than this is no image.
    static constexpr qint64 kMinimumSize = 1024;
    // The folder of the data folder that holds the private copies.
    static constexpr const char* kCopyFolder = "firmware";

    // What tells one state of a file from another without reading it.
    struct Stamp {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Stamp& o) const
        {
            return path == o.path && size == o.size && modified == o.modified;
        }
        bool operator!=(const Stamp& o) const { return !(*this == o); }
    };

    // A mapped private copy that no parser holds yet; the copy is deleted
    // with it when it is not taken.
    struct Prepared {
        std::shared_ptr<Mapping> mapping;
        qint32 size = 0;
        // The file's stamp as it was before the copy began.
        Stamp stamp;
    };

    explicit UpgradePackParser(QObject* parent = nullptr);
    ~UpgradePackParser() override;

    // Whether `path` opens and has the length of an image (kMinimumSize to
    // under 2 GiB), without reading it; the failures logged as load logs
    // them.
    static bool usable(const QString& path);
    // The file's stamp now (size -1 when there is no file).
    static Stamp stampOf(const QString& path);
    // The folder of the private copies in the data folder.
    static QString copyFolder();
    // Copies `path` into `folder` (the copies the folder holds from runs
    // that crashed go first) and maps the copy. Empty on the failures load
    // names, and when `cancel` turns true while the copy runs (the copy
    // deleted).
    static Prepared prepare(
        const QString& path, const QString& folder, const std::atomic<bool>* cancel = nullptr);
    // Releases any earlier file, then holds `prepared`, a copy of `path`.
    // False (nothing mapped) when it is empty.
    bool take(const QString& path, Prepared prepared);

    // Releases any earlier file, then copies `path` into the data folder and
    // maps the copy. False (and nothing mapped, no copy left) when the file
    // cannot be opened, is shorter than kMinimumSize, is 2 GiB or longer
    // (refused before anything is copied), cannot be copied or mapped.
    bool load(const QString& path);
    // The mapped bytes, or null.
    const uchar* data() const { return m_data; }
    // The mapped length (0 when nothing is mapped).
    qint32 size() const { return m_size; }
    // The path given to the last load (the user's file, not the copy).
    QString path() const { return m_path; }
    // Whether a copy of the file as `stamp` tells it is mapped.
    bool holds(const Stamp& stamp) const { return m_mapping && m_stamp == stamp; }
    // The private copy while one exists; empty otherwise.
    QString copyPath() const;
    // Releases the parser's share of the mapping: the mapping and the copy
    // go (the copy deleted) once no hold is left; nothing when already
    // closed.
    void close();
    // Holds on the present mapping other than the parser's own (uploads
    // still reading it).
    long holdCount() const;

    // UploadDataSource
    const char* uploadData() const override { return reinterpret_cast<const char*>(m_data); }
    qint64 uploadSize() const override { return m_size; }
    std::shared_ptr<const void> holdData() const override { return m_mapping; }

private:
    // Removes the copies in the folder that no program holds open any more
    // (on Linux every one: a mapping outlives its file's name there).
    static void removeLeftCopies(const QString& folder);
    // Copies the open source into `copy`, a new file in `folder`; the
    // length is what was read. False with a debug line otherwise, or when
    // `cancel` turns true.
    static bool copySource(
        QFile& source, QFile& copy, const QString& folder, qint64& length, const std::atomic<bool>* cancel);

    QString m_path;
    Stamp m_stamp;
    const uchar* m_data = nullptr;
    qint32 m_size = 0;
    std::shared_ptr<Mapping> m_mapping;
};
