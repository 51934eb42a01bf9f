// The result record of a device that must come back after a reboot, and the
// firmware file of a batch upgrade: its size bounds, its debug lines, and the
// private copy that keeps the mapped bytes whole while the chosen file
// changes.
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/StatusReasons.h"
#include "shell/TextTable.h"
#include "upgrade/SearchDeviceInfo.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/UpgradePackParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <utility>

TEST(SearchDeviceInfo, FinishesOnceAndFailsThroughTheDevicesSlot)
{
    ShellTestEnv env;
    DeviceInfo device;
    copyRecordText(device.searchRecord.sdk.mac_addr, "aa:bb:cc:00:11:22");
    copyRecordText(device.searchRecord.sdk.device_version, "V1");
    copyRecordText(device.searchRecord.sdk.p2p_id, "-x");
    // A name VLNet's search cut: the record, and so the day's workbook,
    // marks it as the tables do.
    std::memcpy(device.searchRecord.sdk.device_name, "Loading dock north, camera 3 of 12,AB", 36);
    SearchDeviceInfo record(&device);
    // The MAC and version are read back from the SDK record as written, while a P2P id of "-x" is
    // expected to come back empty.
    EXPECT_EQ(record.mac, QStringLiteral("aa:bb:cc:00:11:22"));
    EXPECT_EQ(record.oldVersion, QStringLiteral("V1"));
    EXPECT_TRUE(record.p2pId.isEmpty());
    // The memcpy above copies 36 bytes, ending at the "A", with no terminator, so the expected
    // name is those 36 characters followed by kAnswerCutMark.
    EXPECT_EQ(record.name, QStringLiteral("Loading dock north, camera 3 of 12,A") + kAnswerCutMark);
    EXPECT_FALSE(record.finished);

    // With the record in the device's videoFormatRecord slot and the operation set to VideoFormat,
    // setStatus reaches this record, and the checks below expect that status to finish it as
    // Failed and stamp a nonzero end time.
    device.videoFormatRecord = &record;
    device.operation = DeviceInfo::VideoFormat;
    device.setStatus(86);
    EXPECT_TRUE(record.finished);
    EXPECT_EQ(record.state, SearchDeviceInfo::Failed);
    EXPECT_EQ(record.result, QStringLiteral("Failed"));
    const qint64 end = record.endTime;
    EXPECT_GT(end, 0);

    // A later success must not overwrite the first outcome: result and endTime keep the values
    // saved from the failure.
    record.succeed(0); // the first outcome stays
    EXPECT_EQ(record.result, QStringLiteral("Failed"));
    EXPECT_EQ(record.endTime, end);

    // Each waiting state has its own budget (Holding 300, Rebooting 120, Searching 180), while
    // state 0 and the finished Succeed state get 0.
    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Holding), 300);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Rebooting), 120);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Searching), 180);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(0), 0);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Succeed), 0);
}

TEST(UpgradeDeviceInfo, TheFirstOutcomeStaysAndALaterFailureLogsNothing)
{
    ShellTestEnv env;
    // The mock clock starts at 08:00:00 on 2026-05-02, so the start time taken in the constructor
    // is that moment, and column 7 shows it.
    MockClock clock(1.0, QDateTime(QDate(2026, 5, 2), QTime(8, 0, 0)));
    DeviceInfo device;
    copyRecordText(device.searchRecord.sdk.mac_addr, "aa:bb:cc:00:11:22");
    UpgradeDeviceInfo record(&device);
    // Started when it was made; not finished yet, so no end time shows.
    EXPECT_EQ(record.startTime, clock.currentDateTime().toSecsSinceEpoch());
    EXPECT_EQ(record.cellText(7), QStringLiteral("2026-05-02 08:00:00"));
    // Column 8 stays empty until the record finishes.
    EXPECT_TRUE(record.cellText(8).isEmpty());

    // The clock moves 90 seconds (90 * 1000 ms), so succeed stamps the end time 08:00:00 + 90 s =
    // 08:01:30.
    clock.advance(90 * 1000);
    record.succeed(NoReason);
    EXPECT_EQ(record.result, QStringLiteral("Succeed"));
    EXPECT_EQ(record.state, SearchDeviceInfo::Succeed);
    EXPECT_TRUE(record.reason.isEmpty());
    EXPECT_EQ(record.cellText(8), QStringLiteral("2026-05-02 08:01:30"));
    const qint64 end = record.endTime;

    clock.advance(60 * 1000);
    // This failure comes after the success, so nothing changes, and the log must not gain a fail
    // line for it.
    record.fail(LoginFailed);
    EXPECT_EQ(record.result, QStringLiteral("Succeed"));
    EXPECT_EQ(record.state, SearchDeviceInfo::Succeed);
    EXPECT_EQ(record.endTime, end);
    QFile log(env.settings()->logFilePath());
    const QByteArray logged = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    EXPECT_FALSE(logged.contains("SearchDeviceInfo::fail")) << logged.toStdString();

    // A fresh record that fails first does log, with the MAC, the result word and the reason's
    // code, and stores the reason's text.
    UpgradeDeviceInfo failed(&device);
    failed.fail(LoginFailed);
    QFile again(env.settings()->logFilePath());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().contains("aa:bb:cc:00:11:22 finished with result Failed: 7"));
    EXPECT_EQ(failed.reason, QStringLiteral("Login failed."));
}

// Expects reasonText to map each code in the table, leaving codes without a text (0, 13, 16, -1)
// empty.
TEST(UpgradeDeviceInfo, ReasonAndColumnTables)
{
    UpgradeDeviceInfo record(nullptr);
    const struct {
        int code;
        const char* text;
    } reasons[] = {
        { 0, "" },
        { 1, "Unknown reason." },
        { 2, "Search failed after %1 seconds." },
        { 3, "Unexcepted device version (version not changed)." },
        { 6, "Upgrade stopped manually while rebooting, result is not corrected yet." },
        { 8, "Upload disconnected, maybe file is incompatible to the device." },
        { 12, "Upgrade file dose not match with the device." },
        { 13, "" },
        { 14, "Username error." },
        { 15, "Username or password error." },
        { 16, "" },
        { -1, "" },
    };
    for (const auto& r : reasons)
        EXPECT_EQ(record.reasonText(r.code), QString::fromLatin1(r.text)) << r.code;
    // The base SearchDeviceInfo has no reason texts and no columns; only UpgradeDeviceInfo fills
    // them in.
    EXPECT_TRUE(SearchDeviceInfo(nullptr).reasonText(1).isEmpty());

    const QMap<int, QString> columns = record.columns();
    // Eleven columns, keyed 0 to 10 in order; cellText returns an empty string for any index
    // outside that range, such as 11 or -1.
    EXPECT_EQ(columns.keys(), (QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ(columns.values(),
        (QStringList { QStringLiteral("Mac"), QStringLiteral("S/N"), QStringLiteral("P2P"),
            QStringLiteral("Name"), QStringLiteral("IP"), QStringLiteral("Old Version"),
            QStringLiteral("New Version"), QStringLiteral("Start Time"), QStringLiteral("Finished Time"),
            QStringLiteral("Result"), QStringLiteral("Reason") }));
    EXPECT_EQ(record.columnCount(), 11);
    EXPECT_EQ(SearchDeviceInfo(nullptr).columnCount(), 0);
    EXPECT_TRUE(SearchDeviceInfo(nullptr).columns().isEmpty());
    record.newVersion = QStringLiteral("V2");
    EXPECT_EQ(record.cellText(6), QStringLiteral("V2"));
    EXPECT_TRUE(record.cellText(11).isEmpty());
    EXPECT_TRUE(record.cellText(-1).isEmpty());
}

// The workbook is English in every language: a device's word that the
// language table has a text for is written in that text's English (the
// English table loaded here), and the same after the program has switched
// to another language; a word without a text stays as the device wrote it.
TEST(UpgradeDeviceInfo, TheWorkbookSaysADevicesWordInTheEnglishOfItsText)
{
    // Each word must have a text id in StatusReasons, and workbookWord must give that id's text
    // from the English table loaded by the environment.
    ShellTestEnv env;
    const char* const words[]
        = { "auth_failed", "secondary_auth_failed", "secondary_authentication_failed", "invalid_firmware",
              "firmware_mismatch", "firmware_damaged", "upgrade_head_mismatch", "same_as_user", "too_short",
              "too_long", "bad_character", "too_few_kinds", "weak", "already_activated", "not_activated" };
    QStringList english;
    for (const char* word : words) {
        SCOPED_TRACE(word);
        const int id = StatusReasons::textIdOf(QLatin1String(word));
        ASSERT_GE(id, 0) << "a word the language table has a text for";
        EXPECT_EQ(UpgradeDeviceInfo::workbookWord(QLatin1String(word)), TextTable::text(id));
        english << TextTable::text(id);
    }
    // A word without a text id passes through unchanged, and an empty word gives a null QString.
    EXPECT_EQ(
        UpgradeDeviceInfo::workbookWord(QStringLiteral("internal_error")), QStringLiteral("internal_error"));
    EXPECT_EQ(UpgradeDeviceInfo::workbookWord(QStringLiteral("")), QString());

    // After loading the CHS table, the check below confirms the texts really changed, then each
    // word must still map to the English text collected before the switch.
    ASSERT_TRUE(TextTable::reload(ShellTestEnv::programDir() + QStringLiteral("/Language/CHS.xml")));
    ASSERT_NE(TextTable::text(275), english.first());
    for (std::size_t i = 0; i < std::size(words); ++i)
        EXPECT_EQ(UpgradeDeviceInfo::workbookWord(QLatin1String(words[i])), english.at(int(i))) << words[i];
}

namespace
{

// The debug lines written while it lives.
class DebugLines
{
public:
    // A Qt message handler must be a plain function pointer, so the captureless lambda appends to
    // the static s_lines rather than to a member; the list is cleared first so earlier output is
    // not counted.
    DebugLines()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines << text; });
    }
    // Puts back the handler that was active before, so later tests log as usual.
    ~DebugLines() { qInstallMessageHandler(m_previous); }
    // Returns the lines gathered so far and leaves the list empty, so each check sees only the
    // lines since the previous take.
    QStringList take() { return std::exchange(s_lines, {}); }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return
// void; the path is returned even if the write fails.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// A fixed, non-uniform byte fill (values wrap around in char), so a copy that moves, drops or
// repeats bytes fails the comparison.
QByteArray pattern(int size)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// The private copies in the data folder.
QStringList copies(const ShellTestEnv& env)
{
    // Lists only regular files in the firmware folder; a folder that does not exist gives an empty
    // list.
    return QDir(env.dataDir() + QStringLiteral("/firmware")).entryList(QDir::Files);
}

} // namespace

TEST(UpgradePackParser, MapsFilesOfAtLeast1024BytesAndSaysWhyOthersFail)
{
    ShellTestEnv env;
    QTemporaryDir dir;
    DebugLines debug;
    UpgradePackParser parser;
    const QByteArray exact = pattern(1024);
    // A 1024-byte file is the smallest accepted: it is mapped whole, and no debug line is written.
    EXPECT_TRUE(parser.load(writeFile(dir, "exact.bin", exact)));
    ASSERT_NE(parser.data(), nullptr);
    EXPECT_EQ(parser.size(), 1024);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(parser.data()), parser.size()), exact);
    // The page's bytes as the uploads read them.
    const UploadDataSource& source = parser;
    EXPECT_EQ(source.uploadData(), reinterpret_cast<const char*>(parser.data()));
    EXPECT_EQ(source.uploadSize(), 1024);
    EXPECT_TRUE(debug.take().isEmpty());

    // One byte short fails without a debug line, leaves the parser empty and makes no private
    // copy.
    EXPECT_FALSE(parser.load(writeFile(dir, "short.bin", QByteArray(1023, 'f'))));
    EXPECT_EQ(parser.data(), nullptr);
    EXPECT_EQ(parser.size(), 0);
    EXPECT_EQ(parser.uploadData(), nullptr);
    EXPECT_TRUE(debug.take().isEmpty()) << "a short file is refused silently";
    EXPECT_TRUE(copies(env).isEmpty());

    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    // A file that cannot be opened gives exactly one debug line naming the load function, the
    // reason and the path.
    EXPECT_FALSE(parser.load(missing));
    EXPECT_EQ(parser.data(), nullptr);
    const QStringList lines = debug.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("UpgradePackParser::load")));
    EXPECT_TRUE(lines.first().contains(QStringLiteral("failed to open:")));
    EXPECT_TRUE(lines.first().contains(missing));
}

TEST(UpgradePackParser, MapsAPrivateCopyThatOutlivesChangesToTheChosenFile)
{
    ShellTestEnv env;
    QTemporaryDir dir;
    UpgradePackParser parser;
    const QByteArray first = pattern(4096);
    const QString path = writeFile(dir, "first.bin", first);
    ASSERT_TRUE(parser.load(path));
    EXPECT_EQ(parser.path(), path);
    // The private copy lives under the data folder's firmware directory, and one load leaves
    // exactly one file there.
    const QString copy = parser.copyPath();
    EXPECT_TRUE(copy.startsWith(env.dataDir() + QStringLiteral("/firmware/")));
    EXPECT_EQ(copies(env).size(), 1);

    // Another program cuts the file, then writes something else into it:
    // a read past the new end of a mapping of the file itself would be a
    // crash (SIGBUS); the copy's bytes stay as they were loaded.
    {
        QFile f(path);
        ASSERT_TRUE(f.resize(0));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("other");
    }
    // Even after the chosen file is cut to nothing and rewritten, the mapped bytes still equal the
    // 4096 bytes that were loaded.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(parser.data()), parser.size()), first);

    // A second load releases the first mapping and its copy.
    const QByteArray second = pattern(2048).toUpper();
    // Loading a second file maps its 2048 bytes, deletes the first copy, and leaves one file in
    // the folder.
    ASSERT_TRUE(parser.load(writeFile(dir, "second.bin", second)));
    EXPECT_EQ(parser.size(), 2048);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(parser.data()), parser.size()), second);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(copies(env).size(), 1);

    // Close clears the data, size and path and deletes the copy; a second close finds nothing to
    // release and changes nothing.
    parser.close();
    EXPECT_EQ(parser.data(), nullptr);
    EXPECT_EQ(parser.size(), 0);
    EXPECT_TRUE(parser.path().isEmpty());
    EXPECT_TRUE(copies(env).isEmpty()) << "close deletes the copy";
    parser.close(); // harmless
    EXPECT_EQ(parser.data(), nullptr);
    EXPECT_TRUE(copies(env).isEmpty());
}

TEST(UpgradePackParser, ACopyLeftByACrashedRunGoesAtTheNextLoad)
{
    ShellTestEnv env;
    QTemporaryDir dir;
    const QString folder = env.dataDir() + QStringLiteral("/firmware");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A leftover copy of 5000 bytes, placed in the firmware folder before any parser exists.
    QFile left(folder + QStringLiteral("/image-4242-1-1.bin"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(QByteArray(5000, 'x'));
    left.close();

    UpgradePackParser parser;
    // Loading any file removes the leftover, so only the new copy remains in the folder.
    ASSERT_TRUE(parser.load(writeFile(dir, "image.bin", pattern(1500))));
    EXPECT_FALSE(left.exists());
    EXPECT_EQ(copies(env), QStringList { QFileInfo(parser.copyPath()).fileName() });
}

TEST(UpgradePackParser, AFileOf2GiBOrMoreIsRefusedBeforeAnyCopy)
{
    ShellTestEnv env;
    QTemporaryDir dir;
    DebugLines debug;
    const QString path = dir.filePath(QStringLiteral("huge.bin"));
    {
        // Sparse: no disk space is taken.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Size 2^31 + 1 = 2147483649 bytes, one byte past 2 GiB, with no data written.
        ASSERT_TRUE(f.resize(qint64(1) << 31 | 1));
    }
    UpgradePackParser parser;
    // The size check fails before any copy is made: no data, no copy, and exactly one debug line
    // saying the file is too large.
    EXPECT_FALSE(parser.load(path));
    EXPECT_EQ(parser.data(), nullptr);
    EXPECT_EQ(parser.size(), 0);
    EXPECT_TRUE(copies(env).isEmpty());
    const QStringList lines = debug.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("file too large")));
}

// An upload thread that outlived its bounded stop still reads the bytes:
// its hold keeps the mapping and the copy past close (logged), and they go
// with the last hold. The next load maps a new copy meanwhile.
TEST(UpgradePackParser, AHoldKeepsTheMappingPastCloseUntilItGoes)
{
    ShellTestEnv env;
    QTemporaryDir dir;
    UpgradePackParser parser;
    const QByteArray bytes = pattern(8192);
    ASSERT_TRUE(parser.load(writeFile(dir, "held.bin", bytes)));
    const char* data = parser.uploadData();
    const QString copy = parser.copyPath();
    // holdData gives a shared hold on the current mapping, and holdCount reports one holder.
    std::shared_ptr<const void> hold = parser.holdData();
    ASSERT_TRUE(hold);
    EXPECT_EQ(parser.holdCount(), 1);

    // Close detaches the parser (data null, holdCount 0), but the held mapping stays readable, its
    // copy stays on disk, and close logs how many uploads still read it.
    parser.close();
    EXPECT_EQ(parser.data(), nullptr);
    EXPECT_EQ(parser.holdCount(), 0);
    EXPECT_EQ(QByteArray(data, bytes.size()), bytes) << "still mapped for the holder";
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(env.logTail(QStringLiteral("UpgradePackParser::close"))
                    .contains(QStringLiteral("1 upload(s) still read the firmware")));

    // A new load maps a new copy while the old one is still held; the old bytes at data stay
    // unchanged.
    ASSERT_TRUE(parser.load(writeFile(dir, "next.bin", pattern(2048))));
    EXPECT_EQ(QByteArray(data, bytes.size()), bytes);
    // Dropping the last hold releases the old mapping and deletes its copy, leaving only the new
    // copy.
    hold.reset();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(copies(env), QStringList { QFileInfo(parser.copyPath()).fileName() });

    // Without holders close lets go at once and says nothing.
    const QString second = parser.copyPath();
    // With no holders, close deletes the copy at once, and the "still read" line still appears
    // only once in the log.
    parser.close();
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(env.logTail(QStringLiteral("still read")).count(QStringLiteral("still read")), 1);
}
