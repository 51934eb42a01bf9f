#pragma once
// The device-list workbook: the search data of a list of devices written to
// an .xlsx file (one sheet, a plain header row of language texts, one
// centred bold row per device), the way the export page (ExportExcel,
// app/pages/ui) writes it. Rows in, file out; no widget.
//
//   const auto layout = DeviceListWorkbook::layoutFor(edition, protocol);   // GUI thread
//   QVector<DeviceListWorkbook::Row> rows;
//   for (DeviceInfo* d : devices) rows << DeviceListWorkbook::rowOf(*d);  // GUI thread
//   QString error;
//   if (!DeviceListWorkbook::write(path, layout, rows, {}, &error)) ...    // any thread
//
// The values are taken from the device records on the GUI thread, so the
// write reads nothing that a search may replace or delete meanwhile.
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>

class DeviceInfo;

namespace DeviceListWorkbook
{

// What the workbook shows of one device.
struct Row {
    QString ip;
    int mediaPort = 0;
    int webPort = 0;
    int channels = 0;
    QString name;
    QString type;
    QString software;
    QString netmask;
    QString gateway;
    QString mac;
    QString netMode;
    QString p2pId;
};
// The row of a device record: its search record's texts as the tables show
// them, its channel count, its network mode's language text. GUI thread.
Row rowOf(const DeviceInfo& device);

// The columns and how they show their values.
struct Layout {
    // The media-port column (column 2); without it every later column moves
    // one to the left: 12 or 11 columns.
    bool portColumn = true;
    // A media port of 0 shows the text "N/A" instead of the number.
    bool notAvailablePort = false;
    // Mask and gateway with every part zero-padded to three digits.
    bool paddedAddresses = false;
    // The header texts of the columns written, left to right.
    QStringList headers;
};
// The layout of `edition` under the protocol setting `protocol`, with the
// header texts of the current language. GUI thread.
Layout layoutFor(int edition, int protocol);

// The widths of columns 1 to 12 (in characters), set whatever the number of
// columns written.
inline constexpr std::array<double, 12> kColumnWidths { 15, 15, 15, 15, 30, 20, 30, 15, 15, 25, 15, 30 };

// Writes the workbook to `path`, replacing a file there only once the new
// one is whole (Workbook::saveAs). `progress`, when set, is called on the
// calling thread with the percent of the device rows written (rising, each
// value at most once; 1 to 99 while the rows go in, 100 once the file is
// saved). False, with `error` set, when the file could
// not be written. Any thread; `rows` are read only.
bool write(const QString& path, const Layout& layout, const QVector<Row>& rows,
    const std::function<void(int percent)>& progress = {}, QString* error = nullptr);

} // namespace DeviceListWorkbook
