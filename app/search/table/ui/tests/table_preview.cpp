// Draws one device table as a page shows it, with the program's style sheet,
// and saves a PNG, for looking at the table without the rest of the program:
//
//   table_preview EDITION OUT.png [--kind K] [--rows N] [--width W]
//                 [--height H] [--https] [--filter TEXT] [--checked N]
//                 [--lan-names] [--tooltip ROW]
//
// 30 devices of varied addresses, names, channels and statuses; some rows
// checked, one hovered, sorted by address. --lan-names gives every third
// device a long name as VLNet's search answers it (36 bytes, marked as
// cut); --tooltip shows the name cell's tool tip of the shown row ROW and
// saves the whole screen. Under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/tests/bin/table_preview 0 table.png
#include "ShellTestEnv.h"
#include "TableDevices.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"
#include "shell/ui/ToolBarFrame.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <QRegExp>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <cstdio>

namespace
{

// Long names, the second and third cut inside a Chinese character by a
// 36-byte field.
const char* const kLongNames[] = {
    "Loading dock north, camera 3 of 12, east gate, level two",
    u8"7仓库东门停车场入口北侧枪机摄像",
    u8"东门停车场入口北侧枪机摄像头一-B12",
};

// Varied devices: cameras and recorders of a few networks.
void addDevices(TableDevices& devices, int count, int family, bool lanNames)
{
    // Seven names, four types and seven statuses cycle at different periods, so neighbouring rows
    // differ in most columns; a status of -1 gives the device no family status.
    static const char* const kNames[] = { "Gate", "Lobby", "Parking", "Yard", "Office", "Stairs", "Store" };
    static const char* const kTypes[] = { "IPC-2MP-B", "IPC-4MP-D", "NVR-16", "DVR-8" };
    static const int kStatuses[] = { -1, 1, 2, 4, 3, -1, 5 };
    for (int i = 0; i < count; ++i) {
        TableDeviceSpec spec;
        // host lies in 2..251: for i=7, 259 % 250 = 9, plus 2 gives 11.
        const int host = (i * 37) % 250 + 2;
        // Every fifth device (i%5 == 4) gets a 10.0.x address with x = i%3, so the sort meets two
        // prefixes; i=4 gives 10.0.1.150.
        spec.ip = i % 5 == 4 ? QStringLiteral("10.0.%1.%2").arg(i % 3).arg(host)
                             : QStringLiteral("192.168.1.%1").arg(host);
        // Name cycle plus i+1 in two digits: i=0 gives Gate-01.
        spec.name
            = QStringLiteral("%1-%2").arg(QLatin1String(kNames[i % 7])).arg(i + 1, 2, 10, QLatin1Char('0'));
        // With --lan-names, devices 0, 3, 6, 9 take long names 0, 1, 2, 0 in turn (i/3 % 3) and
        // are flagged as named by a LAN answer.
        if (lanNames && i % 3 == 0) {
            spec.name = QString::fromUtf8(kLongNames[i / 3 % 3]);
            spec.nameFromLanAnswer = true;
        }
        spec.type = QLatin1String(kTypes[i % 4]);
        // By i%4 the channels run 1, 1, 16, 8, giving NVR-16 rows 16 and DVR-8 rows 8.
        spec.channels = (i % 4 == 2) ? 16 : (i % 4 == 3 ? 8 : 1);
        // Every sixth device (i%6 == 5) is not activated.
        spec.activated = i % 6 != 5;
        spec.mediaPort = 9000 + (i % 3);
        spec.webPort = i % 4 == 1 ? 8080 : 80;
        // Version from i: i=0 gives V2.0.10.
        spec.software = QStringLiteral("V%1.%2.%3").arg(2 + i % 2).arg(i % 5).arg(10 + i);
        // The last two octets come from i/16 and i*7 % 256 in two hex digits: i=3 gives
        // 00:1a:2b:3c:00:15.
        spec.mac = QStringLiteral("00:1a:2b:3c:%1:%2")
                       .arg(i / 16, 2, 16, QLatin1Char('0'))
                       .arg(i * 7 % 256, 2, 16, QLatin1Char('0'));
        // First three fields of the address plus .1: 192.168.1.x gives 192.168.1.1.
        spec.gateway = spec.ip.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".1");
        spec.serial = QStringLiteral("SN%1").arg(202400 + i);
        spec.p2p = QStringLiteral("P2P%1").arg(7300 + i * 3);
        spec.networkMode = i % 3 == 0 ? 0 : 2;
        DeviceInfo* device = devices.add(spec);
        // Statuses of -1 (i%7 = 0 or 5) skip setFamilyStatus.
        const int status = kStatuses[i % 7];
        if (status >= 0)
            device->setFamilyStatus(family, status);
        // Every third device has no queried version; only i%4 == 1 has a match version equal to
        // its software, the rest V2.0.0, so both matching and differing versions show.
        device->queriedVersion = i % 3 == 0 ? QString() : spec.software;
        device->matchVersion = i % 4 == 1 ? spec.software : QStringLiteral("V2.0.0");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("edition"), QStringLiteral("customer edition"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    // Values go through toInt, so a value that is not a number gives 0.
    parser.addOption({ QStringLiteral("kind"), QStringLiteral("table kind 0..15"), QStringLiteral("K"),
        QStringLiteral("0") });
    parser.addOption({ QStringLiteral("rows"), QStringLiteral("number of devices"), QStringLiteral("N"),
        QStringLiteral("30") });
    parser.addOption({ QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("W"),
        QStringLiteral("1500") });
    parser.addOption({ QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("H"),
        QStringLiteral("980") });
    parser.addOption({ QStringLiteral("https"), QStringLiteral("an https column in column 2") });
    parser.addOption({ QStringLiteral("filter"), QStringLiteral("filter the name column by TEXT"),
        QStringLiteral("TEXT") });
    parser.addOption({ QStringLiteral("checked"), QStringLiteral("check every N-th row (0: none)"),
        QStringLiteral("N"), QStringLiteral("3") });
    parser.addOption(
        { QStringLiteral("lan-names"), QStringLiteral("long names as VLNet's search cuts them") });
    parser.addOption({ QStringLiteral("tooltip"), QStringLiteral("show the name tool tip of shown row ROW"),
        QStringLiteral("ROW") });
    // QCommandLineParser::process exits by itself on an unknown option or --help.
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    // Exactly two positional arguments; otherwise exit code 2, apart from the 1 of a failed save.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: table_preview EDITION OUT.png [options]\n");
        return 2;
    }

    ShellTestEnv::Options options;
    options.edition = args.at(0).toInt();
    // Made before any table object and kept until main returns.
    ShellTestEnv env(options);
    // The view's constructor makes the same call; its once-flag makes the repeat harmless.
    CheckBoxTableView::initResources();
    ToolBarFrame::initResources();
    app.setFont(FontManager(options.edition).font());
    // The appended rule gives the window a white background behind the table.
    app.setStyleSheet(loadStyleSheet() + QStringLiteral("QWidget#PreviewWindow { background: #ffffff; }"));

    const auto kind = CheckBoxTableModel::TableKind(parser.value(QStringLiteral("kind")).toInt());
    TableDevices devices;
    // One status family, from edition and kind, is applied to every device.
    addDevices(devices, parser.value(QStringLiteral("rows")).toInt(),
        CheckBoxTableModel::statusFamily(options.edition, kind), parser.isSet(QStringLiteral("lan-names")));

    QWidget window;
    window.setObjectName(QStringLiteral("PreviewWindow"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* view = new CheckBoxTableView(&window);
    layout->addWidget(view);
    auto* model = new CheckBoxTableModel(view, kind);
    // --https puts the https boxes in column 2.
    if (parser.isSet(QStringLiteral("https")))
        view->setCheckModelWithHttps(model->sortProxy(), 0, 2);
    else
        view->setCheckModel(model->sortProxy(), 0);
    model->setDevices(devices.list());

    // States are written into the devices after setDevices, so the model's lists are rebuilt
    // below. --checked 3 checks devices 0, 3, 6, ..., and the odd ones among them (3, 9, ...) get
    // their https box checked; 0 or less checks none.
    const int every = parser.value(QStringLiteral("checked")).toInt();
    for (int i = 0; every > 0 && i < devices.size(); i += every) {
        devices.at(i)->checkState[kind] = Qt::Checked;
        devices.at(i)->httpsCheck = i % 2 ? Qt::Checked : Qt::Unchecked;
    }
    if (parser.isSet(QStringLiteral("filter"))) {
        // The column headed by text 60; indexOf gives -1 when no header matches, and a filter key
        // column of -1 filters on all columns.
        model->sortProxy()->setFilterKeyColumn(model->headerTexts().indexOf(TextTable::text(60)));
        model->sortProxy()->setFilterRegExp(
            QRegExp(parser.value(QStringLiteral("filter")), Qt::CaseInsensitive, QRegExp::RegExp));
        model->refreshShownList();
    }
    model->updateCheckedList();
    model->updateHttpsList();
    // resizeColumnsToContents sets widths now, but the fit the view schedules on the sort's layout
    // change runs in processEvents below and sets them again.
    view->sortByColumn(1, Qt::AscendingOrder);
    view->resizeColumnsToContents();

    window.resize(
        parser.value(QStringLiteral("width")).toInt(), parser.value(QStringLiteral("height")).toInt());
    window.show();
    // Events run first so layout and fit are done. setHoverRow takes a source row, so shown row 4
    // is mapped to its source; selectRow takes the shown row.
    QApplication::processEvents();
    view->setHoverRow(model->sortProxy()->mapToSource(model->sortProxy()->index(4, 0)).row());
    view->selectRow(7);
    QApplication::processEvents();

    QImage image;
    // The tool tip of the name cell in shown row ROW, placed at the cell's center with the cell as
    // its area.
    if (parser.isSet(QStringLiteral("tooltip"))) {
        const QModelIndex cell = model->sortProxy()->index(parser.value(QStringLiteral("tooltip")).toInt(),
            model->headerTexts().indexOf(TextTable::text(60)));
        const QRect rect = view->visualRect(cell);
        QToolTip::showText(view->viewport()->mapToGlobal(rect.center()),
            cell.data(Qt::ToolTipRole).toString(), view->viewport(), rect);
        QApplication::processEvents();
        // The tool tip is a separate top-level window that window.grab would miss, so the whole
        // screen is grabbed.
        image = window.screen()->grabWindow(0).toImage();
    } else {
        image = window.grab().toImage();
    }
    // The image format follows the file's extension; a failed save exits with 1.
    if (!image.save(args.at(1))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
