// Draws the device-list export page while an export runs, with the
// program's style sheet and font, and saves a PNG: the progress label
// beside the button, caught between its first and its last percent.
//
//   export_progress_preview EDITION OUT.png [--devices N] [--notice SCREEN.png]
//
// --notice shows the page over the whole screen, as a maximised window
// holds it, and once the export has ended saves the screen with the
// notice that says where the list went (clear of the Export button).
//
// The workbook goes to a temporary folder and is deleted. Under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/export_progress_preview 0 progress.png
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "TableDevices.h"
#include "devices/DeviceInfoMng.h"
#include "pages/ui/ExportExcel.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"
#include "shell/ui/vlclientmsgpopup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("edition"), QStringLiteral("customer edition"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    parser.addOption({ QStringLiteral("devices"), QStringLiteral("devices exported"), QStringLiteral("N"),
        QStringLiteral("60000") });
    parser.addOption({ QStringLiteral("notice"), QStringLiteral("the screen after the export"),
        QStringLiteral("SCREEN.png") });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        std::fprintf(
            stderr, "usage: export_progress_preview EDITION OUT.png [--devices N] [--notice SCREEN.png]\n");
        return 2;
    }
    ShellTestEnv::Options options;
    options.edition = args.at(0).toInt();
    ShellTestEnv env(options);
    app.setFont(FontManager(options.edition).font());
    app.setStyleSheet(loadStyleSheet());

    TableDevices set;
    set.addRange(parser.value(QStringLiteral("devices")).toInt());
    DeviceInfoMng::instance()->setDevices(set.release());
    const QString noticeOut = parser.value(QStringLiteral("notice"));
    ExportExcel page;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!noticeOut.isEmpty() && screen) {
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(screen->availableGeometry());
    } else {
        page.resize(1200, 420);
    }
    page.show();
    page.refreshDeviceTable();
    page.tableModel()->setAllCheckState(Qt::Checked);
    page.tableModel()->updateCheckedList();

    QTemporaryDir dir;
    DialogAnswers answers;
    answers.queueFileName(dir.filePath(QStringLiteral("devices.xlsx")));
    page.form().m_pBtnExcel->click();

    // Until the label shows a percent past the first; then the picture.
    const QRegularExpression running(QStringLiteral("^Export Processing  ([1-9][0-9]?)%$"));
    QElapsedTimer t;
    t.start();
    while (!running.match(page.form().m_lavelStatus->text()).hasMatch() && page.runningExports() > 0
        && t.elapsed() < 120000) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
    const QString shown = page.form().m_lavelStatus->text();
    const bool saved = page.grab().toImage().save(args.at(1));
    std::fprintf(stderr, "label \"%s\"\n", qPrintable(shown));
    // The export ends before its folder and devices go.
    while (page.runningExports() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    bool noticeSaved = true;
    if (!noticeOut.isEmpty() && screen) {
        // The notice shown and at rest: its slide-in over.
        vlclientmsgpopup* notice = vlclientmsgpopup::instance();
        t.restart();
        while (!(notice->isVisible() && !notice->isSliding()) && t.elapsed() < 30000) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        QApplication::processEvents();
        noticeSaved = screen->grabWindow(0).save(noticeOut);
    }
    DeviceInfoMng::instance()->setDevices({});
    if (!saved || !noticeSaved) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(saved ? noticeOut : args.at(1)));
        return 1;
    }
    return 0;
}
