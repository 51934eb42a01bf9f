// The result record of a device that must come back after a reboot, and the
// firmware file of a batch upgrade.
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "upgrade/SearchDeviceInfo.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/UpgradePackParser.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SearchDeviceInfo, FinishesOnceAndFailsThroughTheDevicesSlot)
{
    ShellTestEnv env;
    DeviceInfo device;
    copyRecordText(device.searchRecord.sdk.mac_addr, "aa:bb:cc:00:11:22");
    copyRecordText(device.searchRecord.sdk.device_version, "V1");
    copyRecordText(device.searchRecord.sdk.p2p_id, "-x");
    SearchDeviceInfo record(&device);
    EXPECT_EQ(record.mac, QStringLiteral("aa:bb:cc:00:11:22"));
    EXPECT_EQ(record.oldVersion, QStringLiteral("V1"));
    EXPECT_TRUE(record.p2pId.isEmpty());
    EXPECT_FALSE(record.finished);

    device.videoFormatRecord = &record;
    device.operation = DeviceInfo::VideoFormat;
    device.setStatus(86);
    EXPECT_TRUE(record.finished);
    EXPECT_EQ(record.state, SearchDeviceInfo::Failed);
    EXPECT_EQ(record.result, QStringLiteral("Failed"));
    const qint64 end = record.endTime;
    EXPECT_GT(end, 0);

    record.succeed(0); // the first outcome stays
    EXPECT_EQ(record.result, QStringLiteral("Failed"));
    EXPECT_EQ(record.endTime, end);

    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Holding), 300);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Rebooting), 120);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Searching), 180);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(0), 0);
    EXPECT_EQ(SearchDeviceInfo::stateBudget(SearchDeviceInfo::Succeed), 0);
}

TEST(UpgradeDeviceInfo, TheFirstOutcomeStaysAndALaterFailureLogsNothing)
{
    ShellTestEnv env;
    MockClock clock(1.0, QDateTime(QDate(2026, 5, 2), QTime(8, 0, 0)));
    DeviceInfo device;
    copyRecordText(device.searchRecord.sdk.mac_addr, "aa:bb:cc:00:11:22");
    UpgradeDeviceInfo record(&device);
    // Started when it was made; not finished yet, so no end time shows.
    EXPECT_EQ(record.startTime, clock.currentDateTime().toSecsSinceEpoch());
    EXPECT_EQ(record.cellText(7), QStringLiteral("2026-05-02 08:00:00"));
    EXPECT_TRUE(record.cellText(8).isEmpty());

    clock.advance(90 * 1000);
    record.succeed(NoReason);
    EXPECT_EQ(record.result, QStringLiteral("Succeed"));
    EXPECT_EQ(record.state, SearchDeviceInfo::Succeed);
    EXPECT_TRUE(record.reason.isEmpty());
    EXPECT_EQ(record.cellText(8), QStringLiteral("2026-05-02 08:01:30"));
    const qint64 end = record.endTime;

    clock.advance(60 * 1000);
    record.fail(LoginFailed);
    EXPECT_EQ(record.result, QStringLiteral("Succeed"));
    EXPECT_EQ(record.state, SearchDeviceInfo::Succeed);
    EXPECT_EQ(record.endTime, end);
    QFile log(env.settings()->logFilePath());
    const QByteArray logged = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    EXPECT_FALSE(logged.contains("SearchDeviceInfo::fail")) << logged.toStdString();

    UpgradeDeviceInfo failed(&device);
    failed.fail(LoginFailed);
    QFile again(env.settings()->logFilePath());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().contains("aa:bb:cc:00:11:22 finished with result Failed: 7"));
    EXPECT_EQ(failed.reason, QStringLiteral("Login failed."));
}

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
    EXPECT_TRUE(SearchDeviceInfo(nullptr).reasonText(1).isEmpty());

    const QMap<int, QString> columns = record.columns();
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

TEST(UpgradePackParser, MapsFilesOfAtLeast1024Bytes)
{
    QTemporaryDir dir;
    auto file = [&](const char* name, int size) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'f'));
        return path;
    };
    UpgradePackParser parser;
    EXPECT_TRUE(parser.load(file("exact.bin", 1024)));
    ASSERT_NE(parser.data(), nullptr);
    EXPECT_EQ(parser.size(), 1024);
    EXPECT_EQ(parser.data()[1023], 'f');

    EXPECT_FALSE(parser.load(file("short.bin", 1023)));
    EXPECT_EQ(parser.data(), nullptr);
    EXPECT_EQ(parser.size(), 0);
    EXPECT_FALSE(parser.load(dir.filePath(QStringLiteral("missing.bin"))));
    EXPECT_EQ(parser.data(), nullptr);

    EXPECT_TRUE(parser.load(file("second.bin", 2048)));
    EXPECT_EQ(parser.size(), 2048);
    parser.close();
    parser.close();
    EXPECT_EQ(parser.data(), nullptr);
    EXPECT_TRUE(parser.path().isEmpty());
}
