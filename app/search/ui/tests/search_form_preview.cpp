// Draws the search page with its network form in one of the states a user
// reaches, with the program's style sheet, and saves a PNG of the screen
// (the page fills it; the notice is a window of its own):
//
//   search_form_preview STATE OUT.png [--edition E]
//
// STATE:
//   typed    three devices ticked, a start address and a mask typed, then a
//            click on another row: what was typed stays
//   one      one device ticked: the form shows its settings
//   refused  one device ticked, its ports and its mask emptied, Modify: the
//            notice names each empty field
//
// The searches are FakeSearch's (app/search/tests). Under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/search_form_preview typed typed.png
#include "ShellTestEnv.h"
#include "devices/DeviceInfoMng.h"
#include "devices/WorkPool.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/FakeSearch.h" // app/search/tests

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

namespace
{

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

// Types `text` into `edit` as a user does.
void type(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("state"), QStringLiteral("typed, one or refused"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    parser.addOption({ QStringLiteral("edition"), QStringLiteral("customer edition"), QStringLiteral("E"),
        QStringLiteral("0") });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    const QString state = args.value(0);
    if (args.size() != 2 || !QStringList({ "typed", "one", "refused" }).contains(state)) {
        std::fprintf(stderr, "usage: search_form_preview typed|one|refused OUT.png [--edition E]\n");
        return 2;
    }

    ShellTestOptions options;
    options.edition = parser.value(QStringLiteral("edition")).toInt();
    ShellTestEnv env(options);
    CheckBoxTableView::initResources();
    ToolBarFrame::initResources();
    app.setFont(FontManager(options.edition).font());
    app.setStyleSheet(loadStyleSheet() + QStringLiteral("QWidget#PreviewWindow { background: #ffffff; }"));
    // Nothing reaches a device: a Modify's work is only noted.
    WorkPool::setSubmitHook([](const WorkTask&, int) { return true; });

    FakeSearch fake;
    SearchTransport::ScopedInstall install(&fake);
    QWidget window;
    window.setObjectName(QStringLiteral("PreviewWindow"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    ToolBarFrame bar;
    auto* page = new SearchFrame(&window);
    page->setToolBar(&bar);
    layout->addWidget(page);
    window.setGeometry(0, 0, 1440, 900);
    window.show();

    page->startSearch();
    static const char* const kNames[] = { "Gate", "Lobby", "Parking", "Yard", "Office", "Stairs" };
    for (int n = 0; n < 8; ++n)
        fake.multicastAnswer(int(fake.multicast.size()) - 1,
            FakeSearch::multicastJson("192.168.1." + std::to_string(20 + n),
                "00:1a:2b:3c:4d:" + std::to_string(10 + n), kNames[n % 6]));
    fake.endAll();
    settle();

    CheckBoxTableView* view = page->currentView();
    CheckBoxTableModel* model = page->currentModel();
    const auto tick = [&](int row) {
        model->setCheckState(view->model()->index(row, 0), Qt::Checked);
        model->updateCheckedList();
        page->onClickTableView(view->model()->index(row, 0));
    };
    const auto edit = [&](const char* name) { return page->findChild<QLineEdit*>(QLatin1String(name)); };

    if (state == QLatin1String("typed")) {
        tick(1);
        tick(2);
        tick(3);
        type(edit("m_pEditIP"), QStringLiteral("192.168.1.101"));
        type(edit("m_pEditNetMask"), QStringLiteral("255.255.0.0"));
        type(edit("m_pEditGateway"), QStringLiteral("192.168.1.254"));
        page->onClickTableView(view->model()->index(5, 3));
    } else {
        tick(2);
        if (state == QLatin1String("refused")) {
            for (const char* name : { "m_pEditPort", "m_pEditWebPort", "m_pEditNetMask" })
                edit(name)->clear();
            page->OnBtnModifyClicked();
        }
    }
    settle();
    // The notice slides in over a second.
    if (state == QLatin1String("refused")) {
        for (int i = 0; i < 60; ++i) {
            QApplication::processEvents();
            QThread::msleep(25);
        }
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1440, 900);
    if (!shot.toImage().save(args.at(1))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    std::printf("%s: IP \"%s\", mask \"%s\", gateway \"%s\", ports \"%s\"/\"%s\"\n", qPrintable(state),
        qPrintable(edit("m_pEditIP")->text()), qPrintable(edit("m_pEditNetMask")->text()),
        qPrintable(edit("m_pEditGateway")->text()), qPrintable(edit("m_pEditPort")->text()),
        qPrintable(edit("m_pEditWebPort")->text()));
    WorkPool::setSubmitHook({});
    DeviceInfoMng::instance()->setDevices({});
    return 0;
}
