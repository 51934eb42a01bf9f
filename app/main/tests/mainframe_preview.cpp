// Shows the whole main window of one edition as the program does (style
// sheet, font, title bar, tool bar, pages) and saves a PNG of it:
//
//   mainframe_preview EDITION OUT.png [--page BUTTON] [--language N]
//                     [--file NAME] [--size WxH] [--restore] [--onvif]
//                     [--hold MS] [--devices N] [--row R]
//
// Under Xvfb: xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/mainframe_preview 0 main.png
// The window opens maximised over the screen's available area; --restore
// shows it at its restored size instead. --page clicks the tool-bar button of
// that number (ToolBarButton: 0 search, 1 upgrade, 2 configuration, ...).
// The settings live in a temporary folder; nothing of the user's is read,
// and the search page's searches send nothing. --devices lists N simulated
// devices instead (192.168.1.1 ...; a few inactive, a few on DHCP, mixed
// types and versions), published as a search publishes its results, so that
// every page's table shows them:
//
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/mainframe_preview 0 out.png --page 1 --devices 30
//
// --row clicks that row of the search page's table (its name cell), which
// opens the single-device form below the table.
//
// --upgrade-rows shows the listed devices' upgrade column as a running batch
// shows it (uploading with a percent, waiting with a countdown, completed,
// pending; waiting after an upload whose answer was lost, completed after
// one answered 500, failed after a refusal before the image, each with its
// reason), for a look at the upgrade page (--page 1).
//
// --auto-rows does the same for the automatic-upgrade page (--page 15):
// uploading with a percent, searching after the reboot, restoring,
// restored, pending, and an upgrade refused and restored all the same. An
// edition without a button for the page (every one but 33) still shows it
// with --page 15, through the page stack.
//
// --tip R shows the status cell's tool tip of row R of the page shown, and
// the picture is then of the whole screen (the tool tip is a window of its
// own).
//
// --close N shows the question a close asks while N devices are still being
// changed, over the window; the picture is of the whole screen.
//
// --file starts in that language file (which the edition must offer), with
// every shipped language file listed as in an installed program:
//
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/mainframe_preview 61 de.png --file GER_61.xml
//
// --size shows the window restored at that size (at least its minimum), such
// as --size 0x0 for the smallest window the user can make.
//
// --login N shows the login page with its session logged in (a web login
// answered in place: nothing is sent beyond this host) and the
// single-device dialog on its page N (0 reboot, 1 password, 2 defaults).
#include "ListedDevices.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "main/MainFrame.h"
#include "main/PageTable.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/LoginFrame.h"
#include "search/SearchTransport.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/TextTable.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/qt_poll.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/ui/AutoUpgrade.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTcpServer>
#include <QToolTip>
#include <cstdio>
#include <iterator>

namespace
{

// The login page with a web session that a login reply fed in place made
// logged in; the dialog on page `dialogPage`.
void showLoggedIn(MainFrame& window, int dialogPage)
{
    auto* login = window.page<LoginFrame>();
    if (!login)
        return;
    if (QPushButton* b = window.toolBar()->button(ToolBarButton::Config))
        b->click();
    const LoginFrame::Form& f = login->form();
    f.m_pEdtIP->setText(QStringLiteral("192.168.1.10"));
    f.m_pEdtPort->setText(QStringLiteral("80"));
    login->setUserPassword(
        QLatin1String(GKAppSetting::kDefaultUser), QLatin1String(GKAppSetting::kDefaultPassword));
    // A port of this host that takes connections and never answers: the
    // login waits there, and the reply below stands in for the device's.
    static QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    qputenv("VLNET_CONNECT_TIMEOUT_MS", "60000");
    qputenv("VLNET_REPLY_TIMEOUT_MS", "60000");
    VLNetInit();
    login->session().login(QStringLiteral("127.0.0.1"), silent.serverPort(),
        QLatin1String(GKAppSetting::kDefaultUser), QLatin1String(GKAppSetting::kDefaultPassword));
    // The web port of the reply: port 9 of this host refuses at once, so
    // the dialog's question what the device may reset ends at once.
    GKDevice::loginStatusCallback(
        R"({"status":"success","info":{"cookie":"c=1","token":"t","is_https":false,"port":9}})",
        &login->session());
    vltest::pumpFor(200);
    const DeviceConfig::Form& d = login->dialog()->form();
    QPushButton* pages[] = { d.m_pBtnReboot, d.m_pBtnModifyUser, d.m_pBtnDefault };
    pages[qBound(0, dialogPage, 2)]->click();
    vltest::pumpFor(50);
}

// The first devices' upgrade statuses as a batch in progress shows them.
void showUpgradeRows(MainFrame& window)
{
    const QList<DeviceInfo*> devices = DeviceInfoMng::instance()->devices();
    struct Row {
        int status;
        int percent;
        int countdown;
    } rows[] = {
        { DeviceStatus::Uploading, 47, 0 },
        { DeviceStatus::Uploading, 12, 0 },
        { DeviceStatus::WaitingForRestart, 0, 236 },
        { DeviceStatus::WaitingForRestart, 0, 88 },
        { DeviceStatus::UpgradeCompleted, 0, 0 },
        { DeviceStatus::Pending, 0, 0 },
        // Its upload's answer lost after the image went: waited for.
        { DeviceStatus::WaitingForRestart, 0, 173 },
        // Answered 500 after the image, back with the new version.
        { DeviceStatus::UpgradeCompleted, 0, 0 },
        // Refused before the image: failed, not looked for.
        { DeviceStatus::UpgradeCheckFailed, 0, 0 },
    };
    const QString reasons[std::size(rows)]
        = { {}, {}, {}, {}, {}, {}, TextTable::text(UpgradeDeviceInfo::kAnswerLostText), {},
              TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(403)
                  + QStringLiteral(": invalid_upgrade_token") };
    for (int i = 0; i < devices.size() && i < int(std::size(rows)); ++i) {
        DeviceInfo* d = devices.at(i);
        d->upgradePercent = rows[i].percent;
        d->countdown = rows[i].countdown;
        d->setFamilyStatus(DeviceInfo::UpgradeFamily, rows[i].status);
        if (!reasons[i].isEmpty()) {
            d->operation = DeviceInfo::Upgrade;
            d->setStatusReason(reasons[i]);
        }
    }
    if (auto* page = window.page<UpgradeFrame>())
        page->tableView()->viewport()->update();
}

// The first devices' automatic-upgrade statuses as a batch in progress
// shows them, in the family the edition's table shows and the last status.
void showAutoUpgradeRows(MainFrame& window)
{
    const QList<DeviceInfo*> devices = DeviceInfoMng::instance()->devices();
    struct Row {
        int status;
        int percent;
    } rows[] = {
        { DeviceStatus::AutoUploading, 47 },
        { DeviceStatus::AutoUploading, 12 },
        { DeviceStatus::SearchingAgain, 0 },
        { DeviceStatus::NotFoundYet, 0 },
        { DeviceStatus::Working, 0 },
        { DeviceStatus::Succeeded, 0 },
        { DeviceStatus::Pending, 0 },
        // Its upload refused, then restored: the row names both.
        { DeviceStatus::UpgradeFailed, 0 },
    };
    for (int i = 0; i < devices.size() && i < int(std::size(rows)); ++i) {
        DeviceInfo* d = devices.at(i);
        d->autoUpgradePercent = rows[i].percent;
        d->setFamilyStatus(DeviceInfo::AutoUpgradeFamily, rows[i].status);
        d->setFamilyStatus(DeviceInfo::LastStatus, rows[i].status);
        if (rows[i].status == DeviceStatus::UpgradeFailed) {
            d->operation = DeviceInfo::AutoRestore;
            d->setStatusReason(TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(403)
                + QStringLiteral(": invalid_upgrade_token\n")
                + TextTable::text(356).arg(
                    TextTable::text(DeviceInfo::statusTextId(DeviceStatus::Succeeded))));
        }
    }
    if (auto* page = window.page<AutoUpgrade>())
        page->tableView()->viewport()->update();
}

// The status cell's tool tip of row `row` of the page shown, as the pointer
// resting there shows it.
void showStatusTip(MainFrame& window, int row)
{
    auto* page = qobject_cast<BatchPage*>(window.pageStack()->currentWidget());
    if (!page)
        return;
    CheckBoxTableView* view = page->tableView();
    CheckBoxTableModel* model = page->tableModel();
    const QModelIndex cell = model->index(row, model->statusColumn());
    const QModelIndex shown = view->model()->index(row, model->statusColumn());
    const QRect rect = view->visualRect(shown);
    QToolTip::showText(view->viewport()->mapToGlobal(rect.center()), cell.data(Qt::ToolTipRole).toString(),
        view->viewport());
}

// The close's question over the window, shown as the close shows it; the
// screen is saved to `out` while it is up.
bool showCloseQuestion(MainFrame& window, int count, const QString& out)
{
    bool saved = false;
    Dialogs::setDialogHook([&](QDialog& dialog) {
        dialog.show();
        vltest::pumpFor(300);
        saved = QGuiApplication::primaryScreen()->grabWindow(0).save(out);
        dialog.hide();
        return int(ResultCancel);
    });
    Dialogs::message(MainFrame::closeQuestion(&window, count));
    Dialogs::resetHooks();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("edition"), QStringLiteral("customer edition"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    parser.addOption(
        { QStringLiteral("page"), QStringLiteral("tool-bar button to click"), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("language"), QStringLiteral("offered language position"),
        QStringLiteral("N"), QStringLiteral("0") });
    parser.addOption(
        { QStringLiteral("file"), QStringLiteral("language file to start in"), QStringLiteral("NAME") });
    parser.addOption(
        { QStringLiteral("size"), QStringLiteral("restored window size"), QStringLiteral("WxH") });
    parser.addOption({ QStringLiteral("restore"), QStringLiteral("show the window at its restored size") });
    parser.addOption({ QStringLiteral("onvif"), QStringLiteral("choose the ONVIF search") });
    parser.addOption({ QStringLiteral("hold"), QStringLiteral("milliseconds to keep the window up"),
        QStringLiteral("MS"), QStringLiteral("400") });
    parser.addOption({ QStringLiteral("devices"), QStringLiteral("simulated devices to list"),
        QStringLiteral("N"), QStringLiteral("0") });
    parser.addOption(
        { QStringLiteral("row"), QStringLiteral("search-page row to click"), QStringLiteral("R") });
    parser.addOption(
        { QStringLiteral("upgrade-rows"), QStringLiteral("upgrade statuses of a running batch") });
    parser.addOption(
        { QStringLiteral("auto-rows"), QStringLiteral("automatic-upgrade statuses of a running batch") });
    parser.addOption({ QStringLiteral("login"), QStringLiteral("login page logged in, dialog page N"),
        QStringLiteral("N") });
    parser.addOption({ QStringLiteral("tip"), QStringLiteral("status tool tip of row R of the page"),
        QStringLiteral("R") });
    parser.addOption({ QStringLiteral("close"), QStringLiteral("the close's question for N devices"),
        QStringLiteral("N") });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: mainframe_preview EDITION OUT.png [options]\n");
        return 2;
    }

    ShellTestEnv::Options options;
    options.edition = args.at(0).toInt();
    options.cursel = parser.value(QStringLiteral("language")).toInt();
    if (parser.isSet(QStringLiteral("file"))) {
        options.languageFiles = ShellTestEnv::shippedLanguageList();
        options.cursel = options.languageFiles.indexOf(parser.value(QStringLiteral("file")));
    }
    ShellTestEnv env(options);
    // The window searches as it is built; a preview sends nothing.
    NoSearch noSearch;
    SearchTransport::ScopedInstall quiet(&noSearch);

    ToolBarFrame::initResources();
    app.setStyleSheet(loadStyleSheet());
    QApplication::setFont(FontManager(options.edition).font(env.settings()->currentLanguageFile()));

    int code = 0;
    {
        // The window's pages go before the devices they list.
        struct DropDevices {
            ~DropDevices() { DeviceInfoMng::instance()->setDevices({}); }
        } dropDevices;
        MainFrame window;
        window.setAttribute(Qt::WA_QuitOnClose);
        window.setWindowTitle(TextTable::text(0));
        window.show();
        vltest::pumpFor(100);
        if ((parser.isSet(QStringLiteral("restore")) || parser.isSet(QStringLiteral("size")))
            && window.isMaximizedByFrame())
            window.toggleMaximized();
        if (parser.isSet(QStringLiteral("size"))) {
            const QStringList wh = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
            window.resize(QSize(wh.value(0).toInt(), wh.value(1).toInt()).expandedTo(window.minimumSize()));
            vltest::pumpFor(50);
        }
        const int devices = parser.value(QStringLiteral("devices")).toInt();
        if (devices > 0) {
            if (auto* searchPage = window.page<SearchFrame>())
                listDevices(searchPage, devices);
            vltest::pumpFor(50);
        }
        if (parser.isSet(QStringLiteral("row"))) {
            if (auto* searchPage = window.page<SearchFrame>()) {
                const int row = parser.value(QStringLiteral("row")).toInt();
                const QModelIndex cell = searchPage->currentView()->model()->index(row, 5);
                if (cell.isValid())
                    emit searchPage->currentView()->clicked(cell);
            }
        }
        if (parser.isSet(QStringLiteral("page"))) {
            const auto which = static_cast<ToolBarButton>(parser.value(QStringLiteral("page")).toInt());
            if (QPushButton* b = window.toolBar()->button(which))
                b->click();
            else if (const PageTable::Row* row = PageTable::rowOf(which))
                (window.*(row->slot))(); // no button in this edition: the page all the same
        }
        if (parser.isSet(QStringLiteral("upgrade-rows")))
            showUpgradeRows(window);
        if (parser.isSet(QStringLiteral("auto-rows")))
            showAutoUpgradeRows(window);
        if (parser.isSet(QStringLiteral("login")))
            showLoggedIn(window, parser.value(QStringLiteral("login")).toInt());
        if (parser.isSet(QStringLiteral("onvif")))
            window.toolBar()->protocolCombo()->setCurrentIndex(1);
        vltest::pumpFor(parser.value(QStringLiteral("hold")).toInt());

        std::fprintf(stderr, "window %dx%d at %d,%d; page %d\n", window.width(), window.height(), window.x(),
            window.y(), window.pageStack() ? window.pageStack()->currentIndex() : -1);
        bool saved = false;
        if (parser.isSet(QStringLiteral("close"))) {
            saved = showCloseQuestion(window, parser.value(QStringLiteral("close")).toInt(), args.at(1));
        } else if (parser.isSet(QStringLiteral("tip"))) {
            showStatusTip(window, parser.value(QStringLiteral("tip")).toInt());
            vltest::pumpFor(300);
            saved = QGuiApplication::primaryScreen()->grabWindow(0).save(args.at(1));
        } else {
            saved = window.grab().save(args.at(1));
        }
        if (!saved) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
            code = 1;
        }
    }
    if (parser.isSet(QStringLiteral("login")))
        VLNetRelease();
    return code;
}
