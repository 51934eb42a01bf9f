// What the end of a batch upgrade costs the GUI thread: the checker appends
// a batch's rows to the day's workbook, which means reading the whole day
// file and writing it again. Appends 30 rows to a day file of 10 000 rows
// and, as the baseline of the same run, writes the same 30 rows to a new
// day file. Prints both times (the best of a few rounds) and their ratio.
// Then what keeping each record safe as its device ends costs: its row
// written to the batch's journal (RecordJournal, its own thread; the time
// until the line is in the file), against the day file rewritten with one
// more row, which writing each record into the workbook at once would
// cost per device.
//
//   build/tests/bin/workbook_bench [--rows 10000] [--batch 30] [--rounds 3]
//
// A run on the development host (the append reads the day file, writes it
// again and reads the written file back before it replaces the old one):
//   day file: 10000 rows, 516627 bytes; batch of 30 rows; best of 3 rounds
//   baseline: 30 rows to a new day file         14.3 ms
//   append:   30 rows to the day file          813.7 ms  (of which the read 272.8 ms)
//   ratio append / baseline: 56.7
//
// Last, a batch's end under the supervisor (UpgradeManager) with the same
// day file: the longest the GUI thread's event loop waits between two turns
// (a 1 ms timer; the worst of the rounds), from the batch's last report to
// batchFinished(), against the append above, which the GUI thread spent in
// one piece when the save ran there.
//
// Not a test: its times depend on the host. It exits non-zero when a
// workbook, the journal or the batch's end did not come out whole.
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "upgrade/RecordJournal.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradeResultChecker.h"
#include "upgrade/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

QSharedPointer<SearchDeviceInfo> record(int i)
{
    DeviceInfo device;
    const QByteArray n = QByteArray::number(i);
    copyRecordText(device.searchRecord.sdk.mac_addr,
        QStringLiteral("aa:bb:cc:%1:%2:%3")
            .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
            .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
            .arg(i & 0xff, 2, 16, QLatin1Char('0'))
            .toLatin1());
    copyRecordText(device.searchRecord.sdk.serialnum, "SN" + n);
    copyRecordText(device.searchRecord.sdk.p2p_id, "P2P" + n);
    copyRecordText(device.searchRecord.sdk.device_name, "camera " + n);
    copyRecordText(device.searchRecord.sdk.ip,
        "10.0." + QByteArray::number((i >> 8) & 0xff) + "." + QByteArray::number(i & 0xff));
    copyRecordText(device.searchRecord.sdk.device_version, "V1.0.0");
    auto r = QSharedPointer<SearchDeviceInfo>(new UpgradeDeviceInfo(&device));
    if (i % 3)
        r->succeed(NoReason);
    else
        r->fail(LoginFailed);
    return r;
}

// The records' debug lines would drown the figures.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

double msOf(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    int rows = 10000;
    int batch = 30;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--batch"))
            batch = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    ShellTestEnv env;
    MockClock clock(1.0, QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0)));
    const QString dayFile = UpgradeResultChecker::dayFilePath(clock.currentDateTime().date());

    UpgradeResultChecker checker;
    // The day file of `rows` rows, written once.
    for (int i = 0; i < rows; ++i)
        checker.add(record(i));
    if (checker.write() != dayFile) {
        std::fprintf(stderr, "could not write the day file\n");
        return 1;
    }
    checker.clear();
    const QByteArray full = [&] {
        QFile f(dayFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (int i = 0; i < batch; ++i)
        checker.add(record(rows + i));

    double append = 1e300;
    double fresh = 1e300;
    double readOnly = 1e300;
    for (int round = 0; round < rounds; ++round) {
        // Baseline: the same rows to a new day file.
        QFile::remove(dayFile);
        QElapsedTimer t;
        t.start();
        if (checker.write() != dayFile)
            return 1;
        fresh = std::min(fresh, msOf(t));

        // The append: the day file of `rows` rows, read and written again.
        QFile f(dayFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(full) != full.size())
            return 1;
        f.close();
        t.restart();
        if (checker.write() != dayFile)
            return 1;
        append = std::min(append, msOf(t));

        t.restart();
        Workbook read(dayFile);
        readOnly = std::min(readOnly, msOf(t));
        if (read.state() != Workbook::Loaded || read.lastUsedRow() != rows + 1 + batch)
            return 1;
    }
    std::printf("day file: %d rows, %lld bytes; batch of %d rows; best of %d rounds\n", rows,
        static_cast<long long>(full.size()), batch, rounds);
    std::printf("baseline: %d rows to a new day file     %8.1f ms\n", batch, fresh);
    std::printf("append:   %d rows to the day file       %8.1f ms  (of which the read %.1f ms)\n", batch,
        append, readOnly);
    std::printf("ratio append / baseline: %.1f\n", append / fresh);

    // One record at a time.
    checker.clear();
    checker.add(record(rows + batch));
    double rewriteOne = 1e300;
    double journalOne = 1e300;
    QStringList cells;
    for (int c = 0; c < checker.records().first()->columnCount(); ++c)
        cells << checker.records().first()->cellText(c);
    for (int round = 0; round < rounds; ++round) {
        QFile f(dayFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(full) != full.size())
            return 1;
        f.close();
        QElapsedTimer t;
        t.start();
        if (checker.write() != dayFile)
            return 1;
        rewriteOne = std::min(rewriteOne, msOf(t));

        RecordJournal journal(QFileInfo(dayFile).absolutePath());
        t.restart();
        journal.append(round, cells);
        if (!journal.flush())
            return 1;
        journalOne = std::min(journalOne, msOf(t));
        QFile::remove(journal.path());
    }
    std::printf("per device: its row to the batch's journal  %8.3f ms\n", journalOne);
    std::printf("per device: the day file rewritten with it  %8.1f ms  (%.0f times the journal)\n",
        rewriteOne, journalOne > 0 ? rewriteOne / journalOne : 0.0);

    // A batch's end under the supervisor, the day file of `rows` rows again.
    checker.clear();
    double longestGap = 0;
    double endToFinished = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QFile f(dayFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(full) != full.size())
            return 1;
        f.close();
        std::vector<std::unique_ptr<DeviceInfo>> devices;
        QList<DeviceInfo*> list;
        for (int i = 0; i < batch; ++i) {
            devices.push_back(std::make_unique<DeviceInfo>());
            copyRecordText(devices.back()->searchRecord.sdk.mac_addr,
                QStringLiteral("aa:bb:cd:00:%1:%2")
                    .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                    .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                    .toLatin1());
            list << devices.back().get();
        }
        UpgradeManager manager;
        QEventLoop loop;
        QElapsedTimer t;
        QObject::connect(&manager, &UpgradeManager::batchFinished, &loop, [&] {
            endToFinished = std::min(endToFinished, msOf(t));
            loop.quit();
        });
        if (!manager.startBatch(list, nullptr))
            return 1;
        for (DeviceInfo* d : list)
            manager.onDeviceFailed(d, LoginFailed);
        // Every report is in: the next tick ends the batch.
        qint64 last = -1;
        double gap = 0;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = t.nsecsElapsed();
            if (last >= 0)
                gap = std::max(gap, double(now - last) / 1e6);
            last = now;
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        t.start();
        beat.start();
        loop.exec();
        beat.stop();
        if (manager.isRunning() || QFileInfo(dayFile).size() <= full.size())
            return 1;
        longestGap = std::max(longestGap, gap); // the worst round
    }
    std::printf("batch end: longest event-loop gap  %8.1f ms  (the report to batchFinished %.1f ms; "
                "the save on the GUI thread held it %.1f ms)\n",
        longestGap, endToFinished, append);
    return 0;
}
