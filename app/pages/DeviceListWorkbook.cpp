/*
 * Turns device records into value rows, picks the columns and header texts for an edition and
 * protocol, and writes the rows into a Workbook that is saved to a file in one step. layoutFor
 * decides whether the media-port column exists, and write follows that decision cell by cell so
 * that headers and values stay aligned.
 */
#include "pages/DeviceListWorkbook.h"

#include "devices/DeviceInfo.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/TextTable.h"
#include "shell/edition/PageEditions.h"
#include "shell/edition/SearchPageEditions.h"
#include "upgrade/Workbook.h"

namespace DeviceListWorkbook
{

namespace
{

// Language-table numbers of the header texts, left to right; the media
// port's is the second.
constexpr int kHeaderTexts[] = { 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127 };
constexpr int kMediaPortText = 33;

const QString kNotAvailable = QStringLiteral("N/A");

} // namespace

Row rowOf(const DeviceInfo& device)
{
    Row r;
    r.ip = device.ip();
    r.mediaPort = device.mediaPort();
    r.webPort = device.listedWebPort();
    r.channels = device.channelCount();
    r.name = device.devName();
    r.type = device.devType();
    r.software = device.software();
    r.netmask = device.netmask();
    r.gateway = device.gateway();
    r.mac = device.mac();
    r.netMode = device.netModeText();
    r.p2pId = device.p2pId();
    return r;
}

Layout layoutFor(int edition, int protocol)
{
    Layout layout;
    // The port column is dropped only when the edition ties it to the web protocol and the setting
    // is not 0.
    layout.portColumn = !PageEditions::rules(edition).workbookPortNeedsWeb || protocol == 0;
    const SearchPageEditions::Rules& search = SearchPageEditions::rules(edition);
    layout.notAvailablePort = search.notAvailablePort;
    layout.paddedAddresses = search.paddedAddresses;
    for (int text : kHeaderTexts) {
        if (text != kMediaPortText || layout.portColumn)
            layout.headers << TextTable::text(text);
    }
    return layout;
}

bool write(const QString& path, const Layout& layout, const QVector<Row>& rows,
    const std::function<void(int)>& progress, QString* error)
{
    Workbook book;
    // All twelve widths are set even when only eleven columns are written, so the last width then
    // applies to an empty column.
    for (int c = 0; c < int(kColumnWidths.size()); ++c)
        book.setColumnWidth(c + 1, kColumnWidths[c]);
    // The header stays plain; every device row is centred and bold.
    for (int c = 0; c < layout.headers.size(); ++c)
        book.write(1, c + 1, layout.headers.at(c), Workbook::Plain);

    const Workbook::Format format = Workbook::Centred | Workbook::Bold;
    const auto address = [&](const QString& text) {
        return layout.paddedAddresses ? CheckBoxTableModel::padIpAddress(text) : text;
    };
    int shown = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const Row& d = rows.at(i);
        // Row 1 holds the header, so device i goes to row i + 2; c counts the 1-based column.
        const int r = i + 2;
        int c = 1;
        book.write(r, c++, d.ip, format);
        if (layout.portColumn) {
            // With a port of 0 and the edition's rule set, the cell holds text rather than a
            // number.
            if (layout.notAvailablePort && d.mediaPort == 0)
                book.write(r, c++, kNotAvailable, format);
            else
                book.write(r, c++, double(d.mediaPort), format);
        }
        book.write(r, c++, double(d.webPort), format);
        book.write(r, c++, double(d.channels), format);
        book.write(r, c++, d.name, format);
        book.write(r, c++, d.type, format);
        book.write(r, c++, d.software, format);
        book.write(r, c++, address(d.netmask), format);
        book.write(r, c++, address(d.gateway), format);
        book.write(r, c++, d.mac, format);
        book.write(r, c++, d.netMode, format);
        book.write(r, c++, d.p2pId, format);
        // 100 only once the file is in its place.
        const int percent = int((qint64(i) + 1) * 99 / rows.size());
        if (progress && percent > shown) {
            shown = percent;
            progress(percent);
        }
    }
    if (book.saveAs(path)) {
        if (progress)
            progress(100);
        return true;
    }
    if (error)
        *error = book.errorString();
    return false;
}

} // namespace DeviceListWorkbook
