// Shows a page with a typed text over the whole screen, as a maximised
// window holds it, with devices listed, and saves the screen: the network
// and product settings page with the device name the only product field
// ticked (--page info, the default), the OSD page's channel name (--page
// osd) or the password page's new password (--page password):
//
//   typed_texts_preview EDITION TYPING.png [--box BOX.png] [--page PAGE] [--protocol P] [--text TEXT]
//
// TYPING.png: a 38-character text (or TEXT; Qt takes --name itself on X11)
// typed key by key: the edit takes what fits its limits (the device name's
// 31 bytes, the channel name's width of 31, the new password's 16 bytes)
// and the tip under it says the rule that refused the rest. BOX.png: the same text
// put into the edit by the program and the page's button pressed: the
// refusal box with the limit's line over the page (nothing is sent: the
// box is closed before anything could be). Under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/typed_texts_preview 13 typing.png --box box.png
#include "ShellTestEnv.h"
#include "TableDevices.h"
#include "devices/DeviceInfoMng.h"
#include "devices/ui/TextLimitEdit.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/OSDConfig.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"
#include "support/qt_poll.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <memory>

namespace
{

// Types `text` into the focused `edit`, key by key, as the user would.
void typeKeys(QLineEdit* edit, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("edition"), QStringLiteral("customer edition"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file of the typing"));
    parser.addOption(
        { QStringLiteral("box"), QStringLiteral("PNG file of Set's refusal"), QStringLiteral("BOX.png") });
    parser.addOption({ QStringLiteral("text"), QStringLiteral("the name typed"), QStringLiteral("TEXT"),
        QStringLiteral("Warehouse North Gate Camera 07 Outdoor") });
    parser.addOption({ QStringLiteral("protocol"), QStringLiteral("protocol setting (0 web, 1 VLNet)"),
        QStringLiteral("P"), QStringLiteral("1") });
    parser.addOption({ QStringLiteral("page"), QStringLiteral("info, osd or password"),
        QStringLiteral("PAGE"), QStringLiteral("info") });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (args.size() != 2 || !screen) {
        std::fprintf(stderr,
            "usage: typed_texts_preview EDITION TYPING.png [--box BOX.png] [--page PAGE] [--protocol P] "
            "[--text TEXT]\n");
        return 2;
    }
    ShellTestEnv::Options options;
    options.edition = args.at(0).toInt();
    options.curpro = parser.value(QStringLiteral("protocol")).toInt();
    ShellTestEnv env(options);
    app.setFont(FontManager(options.edition).font());
    app.setStyleSheet(loadStyleSheet());

    TableDevices set;
    set.addRange(12);
    DeviceInfoMng::instance()->setDevices(set.release());
    int code = 0;
    {
        const QString which = parser.value(QStringLiteral("page"));
        std::unique_ptr<BatchPage> shown;
        QLineEdit* edit = nullptr;
        QPushButton* button = nullptr;
        if (which == QLatin1String("osd")) {
            auto* osd = new OSDConfig;
            shown.reset(osd);
            edit = osd->form().m_pEditChnName;
            button = osd->form().m_pBtnSet;
        } else if (which == QLatin1String("password")) {
            shown.reset(new ChangePassword);
            edit = shown->findChild<QLineEdit*>(QStringLiteral("m_pEditNewPWD"));
            button = shown->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"));
        } else {
            auto* info = new DeviceInfoFrame;
            shown.reset(info);
            for (int f = 0; f < DeviceInfoFrame::ProductFieldCount; ++f)
                info->productCheck(DeviceInfoFrame::ProductField(f))
                    ->setChecked(f == DeviceInfoFrame::DeviceName);
            edit = info->productEdit(DeviceInfoFrame::DeviceName);
            button = info->findChild<QPushButton*>(QStringLiteral("m_pBtnSet"));
        }
        BatchPage& page = *shown;
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(screen->availableGeometry());
        page.show();
        page.refreshDeviceTable();
        page.tableModel()->setCheckState(page.tableModel()->sortProxy()->index(2, 0), Qt::Checked);
        page.tableModel()->updateCheckedList();
        vltest::pumpFor(100);

        const QString name = parser.value(QStringLiteral("text"));
        page.activateWindow();
        edit->setFocus();
        // The window has the keyboard before the user types.
        vltest::pumpFor(200);
        typeKeys(edit, name);
        vltest::pumpFor(300);
        const QString refusal = TextLimitEdit::shownRefusal(edit);
        std::fprintf(stderr, "typed %d characters, the edit holds %d (%d bytes): \"%s\"; the refusal %s\n",
            int(name.size()), int(edit->text().size()), int(edit->text().toUtf8().size()),
            qPrintable(edit->echoMode() == QLineEdit::Normal ? edit->text() : QStringLiteral("...")),
            refusal.isEmpty() ? "not shown" : qPrintable(QStringLiteral("shown: ") + refusal));
        if (!screen->grabWindow(0).save(args.at(1))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
            code = 1;
        }

        const QString boxOut = parser.value(QStringLiteral("box"));
        if (!boxOut.isEmpty()) {
            // The box as the program shows it, held up for the picture.
            Dialogs::setDialogHook([&](QDialog& dialog) {
                dialog.show();
                const QRect area = screen->availableGeometry();
                dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
                vltest::pumpFor(300);
                if (!screen->grabWindow(0).save(boxOut)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(boxOut));
                    code = 1;
                }
                dialog.hide();
                return int(ResultOk);
            });
            edit->setText(name);
            if (QLineEdit* confirm = page.findChild<QLineEdit*>(QStringLiteral("m_pEditConfirmPWD")))
                confirm->setText(name);
            button->click();
            Dialogs::resetHooks();
            std::fprintf(stderr, "Set: %s\n", page.isBatchRunning() ? "sent" : "refused, nothing sent");
        }
    }
    DeviceInfoMng::instance()->setDevices({});
    return code;
}
