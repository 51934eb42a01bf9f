// What the device-list export costs: 2000 device rows taken from their
// records (on the GUI thread) and written through DeviceListWorkbook::write,
// against, as the baseline of the same run, the same cells written with
// libxlsxwriter directly (one workbook_close, no staging file, no read
// back). Prints the best of a few rounds, the ratio, the rows per second
// and the export's CPU time per row.
//
//   build/tests/bin/device_list_workbook_bench [--rows 2000] [--rounds 5]
//
// Not a test: its times depend on the host. It exits non-zero when a
// workbook could not be written.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "pages/DeviceListWorkbook.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <xlsxwriter.h>

namespace
{

std::unique_ptr<DeviceInfo> makeDevice(int i)
{
    auto d = std::make_unique<DeviceInfo>();
    auto& r = d->searchRecord.sdk;
    const QByteArray n = QByteArray::number(i);
    copyRecordText(r.ip, "10.0." + QByteArray::number((i >> 8) & 0xff) + "." + QByteArray::number(i & 0xff));
    copyRecordText(r.device_name, "camera " + n);
    copyRecordText(r.device_type, "IPC-" + QByteArray::number(i % 7));
    copyRecordText(r.device_version, "V2.4." + QByteArray::number(i % 13));
    copyRecordText(r.netmask, "255.255.0.0");
    copyRecordText(r.gateway, "10.0.0.1");
    copyRecordText(r.mac_addr,
        QStringLiteral("aa:bb:cc:%1:%2:%3")
            .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
            .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
            .arg(i & 0xff, 2, 16, QLatin1Char('0'))
            .toLatin1());
    copyRecordText(r.p2p_id, "P2P" + n);
    r.media_port = 9000 + (i % 3);
    r.web_port = 80;
    r.channel_number = 1 + i % 4;
    return d;
}

// The same cells, straight into libxlsxwriter.
bool direct(const QString& path, const DeviceListWorkbook::Layout& layout,
    const QVector<DeviceListWorkbook::Row>& rows)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return false;
    // Headers go in row 0 with no format; data rows start at row 1 and use the centered bold
    // format.
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* bold = workbook_add_format(book);
    format_set_align(bold, LXW_ALIGN_CENTER);
    format_set_bold(bold);
    for (int c = 0; c < int(DeviceListWorkbook::kColumnWidths.size()); ++c)
        worksheet_set_column(
            sheet, lxw_col_t(c), lxw_col_t(c), DeviceListWorkbook::kColumnWidths[c], nullptr);
    for (int c = 0; c < layout.headers.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), layout.headers.at(c).toUtf8().constData(), nullptr);
    for (int i = 0; i < rows.size(); ++i) {
        const DeviceListWorkbook::Row& d = rows.at(i);
        const auto r = lxw_row_t(i + 1);
        lxw_col_t c = 0;
        // An empty text becomes a blank cell, and c still advances, so later cells keep their
        // columns.
        const auto text = [&](const QString& t) {
            if (t.isEmpty())
                worksheet_write_blank(sheet, r, c++, bold);
            else
                worksheet_write_string(sheet, r, c++, t.toUtf8().constData(), bold);
        };
        const auto number = [&](int v) { worksheet_write_number(sheet, r, c++, v, bold); };
        text(d.ip);
        // The media port column appears only when the layout has it, as in DeviceListWorkbook's
        // rows.
        if (layout.portColumn)
            number(d.mediaPort);
        number(d.webPort);
        number(d.channels);
        for (const QString* t :
            { &d.name, &d.type, &d.software, &d.netmask, &d.gateway, &d.mac, &d.netMode, &d.p2pId })
            text(*t);
    }
    // The file is written at workbook_close; only LXW_NO_ERROR counts as success.
    return workbook_close(book) == LXW_NO_ERROR;
}

double msOf(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = vltest::numberArg(argc, argv, "--rows", 2000);
    // At least one round, so that every minimum below is set; a --rounds of 0 or less runs once.
    const int rounds = std::max(1, vltest::numberArg(argc, argv, "--rounds", 5));
    ShellTestEnv env;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (int i = 0; i < count; ++i)
        devices.push_back(makeDevice(i));
    const DeviceListWorkbook::Layout layout = DeviceListWorkbook::layoutFor(0, 0);

    // The minima start huge so the first round's times replace them; each figure is the best over
    // all rounds.
    double snapshot = 1e300;
    double ours = 1e300;
    double oursCpu = 1e300;
    double baseline = 1e300;
    QVector<DeviceListWorkbook::Row> rows;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        // Cleared each round, so the snapshot time covers building all count rows and rows holds
        // exactly count rows for both writers.
        rows.clear();
        for (const auto& d : devices)
            rows << DeviceListWorkbook::rowOf(*d);
        snapshot = std::min(snapshot, msOf(t));

        t.restart();
        // Made right after the restart and read right after the write, so the CPU time spans the
        // same stretch as the wall time.
        const vltest::CpuTimer cpu;
        int calls = 0;
        if (!DeviceListWorkbook::write(
                dir.filePath(QStringLiteral("ours.xlsx")), layout, rows, [&](int) { ++calls; })) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        ours = std::min(ours, msOf(t));
        oursCpu = std::min(oursCpu, cpu.elapsedMs());

        t.restart();
        // The baseline writes the same rows in the same round, right after the export, to a file
        // of its own.
        if (!direct(dir.filePath(QStringLiteral("direct.xlsx")), layout, rows)) {
            std::fprintf(stderr, "the direct write failed\n");
            return 1;
        }
        baseline = std::min(baseline, msOf(t));
    }
    std::printf("%d device rows, %d columns; best of %d rounds\n", count, int(layout.headers.size()), rounds);
    std::printf("rows taken from the records (GUI thread) %8.1f ms\n", snapshot);
    std::printf("baseline: libxlsxwriter directly         %8.1f ms\n", baseline);
    std::printf("export:   DeviceListWorkbook::write      %8.1f ms  (%.0f rows/s)\n", ours,
        ours > 0 ? count * 1000.0 / ours : 0.0);
    std::printf("export:   CPU of this process            %8.1f ms  (%.1f us a row)\n", oursCpu,
        count > 0 ? oursCpu * 1000.0 / count : 0.0);
    // Above 1 means the export took longer than libxlsxwriter alone.
    std::printf("ratio export / baseline: %.2f\n", baseline > 0 ? ours / baseline : 0.0);
    return 0;
}
