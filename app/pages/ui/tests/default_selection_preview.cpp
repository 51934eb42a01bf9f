// Draws the restore's choice dialog (DefaultSelection) in its three forms
// side by side, with the program's style sheet and font, and saves a PNG:
//
//   default_selection_preview EDITION OUT.png [--protocol P]
//
// Each form is drawn as the user would see it after a few clicks: the media
// categories with network and "except network", the web categories with
// channel and network, the reset type at "factory defaults". Under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/default_selection_preview 0 dialog.png
#include "ShellTestEnv.h"
#include "pages/ui/DefaultSelection.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("edition"), QStringLiteral("customer edition"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    parser.addOption({ QStringLiteral("protocol"), QStringLiteral("protocol setting (0 web, 1 VLNet)"),
        QStringLiteral("P"), QStringLiteral("0") });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: default_selection_preview EDITION OUT.png [--protocol P]\n");
        return 2;
    }

    ShellTestEnv::Options options;
    options.edition = args.at(0).toInt();
    options.curpro = parser.value(QStringLiteral("protocol")).toInt();
    ShellTestEnv env(options);
    app.setFont(FontManager(options.edition).font());
    app.setStyleSheet(loadStyleSheet());

    std::vector<std::unique_ptr<DefaultSelection>> dialogs;
    for (int mode :
        { DefaultSelection::MediaCategories, DefaultSelection::WebCategories, DefaultSelection::ResetType }) {
        auto d = std::make_unique<DefaultSelection>(nullptr, mode);
        const DefaultSelection::Form& w = d->form();
        if (mode == DefaultSelection::MediaCategories) {
            w.m_cDisplay->click();
            w.m_cNetwork->click();
            w.m_rExceptNetwork->click();
        } else if (mode == DefaultSelection::WebCategories) {
            w.m_cHttpChannel->click();
            w.m_cHttpNetwork->click();
        } else {
            w.m_pComCloudType->setCurrentIndex(2);
        }
        d->show();
        dialogs.push_back(std::move(d));
    }
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }

    // The three grabs in a row on white, 10 px apart.
    std::vector<QImage> shots;
    int width = 10, height = 0;
    for (const auto& d : dialogs) {
        shots.push_back(d->grab().toImage());
        width += shots.back().width() + 10;
        height = qMax(height, shots.back().height());
    }
    QImage sheet(width, height + 20, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 10;
    for (const QImage& shot : shots) {
        painter.drawImage(x, 10, shot);
        x += shot.width() + 10;
    }
    painter.end();
    if (!sheet.save(args.at(1))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
