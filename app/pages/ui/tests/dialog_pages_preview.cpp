// Draws the single-device dialog's pages side by side, with the program's
// style sheet and font, and saves a PNG:
//
//   dialog_pages_preview EDITION OUT.png [--protocol P] [--init-password] [--restore]
//                        [--file NAME]
//
// The pages are shown as the dialog holds them (no session: nothing is
// sent); the password edits hold a typed password. --init-password draws
// the first-password dialog (InitPwdBox in its frame) instead, with a
// password typed. --restore draws the question before a factory reset
// beside the dialog as it stands after one, with the box that says where
// the device went over it (the line behind says the same, readable while
// the pages are disabled). --file draws in that language file (GER.xml, RUS.xml, ...). Under
// Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/dialog_pages_preview 0 pages.png
#include "ShellTestEnv.h"
#include "pages/ui/Default.h"
#include "pages/ui/DefaultSelection.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/InitPwdBox.h"
#include "pages/ui/Reboot.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/BaseDialog.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/GKMessageBox.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/StyleSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace
{

// One page in a titled box of the dialog's page size.
void addPage(QHBoxLayout* row, QWidget* window, const QString& title, QWidget* page)
{
    auto* box = new QGroupBox(title, window);
    auto* inner = new QVBoxLayout(box);
    inner->addWidget(page);
    box->setFixedSize(360, 300);
    row->addWidget(box);
}

// Lets the windows shown lay themselves out and paint before they are
// grabbed.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("edition"), QStringLiteral("customer edition"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    parser.addOption({ QStringLiteral("protocol"), QStringLiteral("protocol setting (0 web, 1 VLNet)"),
        QStringLiteral("P"), QStringLiteral("1") });
    parser.addOption({ QStringLiteral("init-password"), QStringLiteral("draw the first-password dialog") });
    parser.addOption(
        { QStringLiteral("restore"), QStringLiteral("draw a factory reset's question and outcome") });
    parser.addOption({ QStringLiteral("file"), QStringLiteral("language file"), QStringLiteral("NAME") });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        std::fprintf(stderr,
            "usage: dialog_pages_preview EDITION OUT.png [--protocol P] [--init-password] "
            "[--restore] [--file NAME]\n");
        return 2;
    }

    ShellTestEnv::Options options;
    options.edition = args.at(0).toInt();
    options.curpro = parser.value(QStringLiteral("protocol")).toInt();
    if (parser.isSet(QStringLiteral("file")))
        options.languageFiles = QStringList { parser.value(QStringLiteral("file")) };
    ShellTestEnv env(options);
    app.setFont(FontManager(options.edition).font());
    app.setStyleSheet(loadStyleSheet() + QStringLiteral("QWidget#PreviewWindow { background: #ffffff; }"));

    if (parser.isSet(QStringLiteral("init-password"))) {
        InitPwdBox box;
        box.form().m_pEdtPwd->setText(QStringLiteral("First_pass1"));
        box.form().m_pEdtConfirm->setText(QStringLiteral("First_pass1"));
        BaseDialog dialog(&box, TextTable::text(154));
        dialog.show();
        settle();
        if (!dialog.grab().toImage().save(args.at(1))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
            return 1;
        }
        return 0;
    }

    if (parser.isSet(QStringLiteral("restore"))) {
        // The question, as Dialogs shows it.
        DefaultSelection::Losses losses;
        losses.password = true;
        losses.address = true;
        GKMessageBox box(DefaultSelection::warning(losses, DefaultSelection::Whom::OneDevice), nullptr,
            GKMessageBox::OkCancel, GKMessageBox::WarningIcon);
        BaseDialog question(&box, TextTable::text(221));
        question.show();
        // What the device became, as the dialog tells it.
        const QString outcome = TextTable::text(341);
        GKMessageBox told(outcome, nullptr, GKMessageBox::OkOnly, GKMessageBox::InformationIcon);
        BaseDialog box2(&told, TextTable::text(6));
        box2.show();
        // The dialog after the device took it: logged out, its line saying
        // where the device went.
        DeviceConfig after;
        after.setObjectName(QStringLiteral("PreviewWindow"));
        after.resize(760, 400);
        after.show();
        // Shown without a session it turns to its first page; the restore
        // leaves it on its reset page.
        after.form().m_pBtnDefault->setChecked(true);
        after.OnDefaultPage();
        after.form().m_pLabInfo->setText(outcome);
        settle();
        const QImage left = question.grab().toImage();
        const QImage right = after.grab().toImage();
        const QImage over = box2.grab().toImage();
        QImage both(left.width() + right.width() + 30, std::max(left.height(), right.height()) + 20,
            QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter paint(&both);
        paint.drawImage(10, 10, left);
        paint.drawImage(left.width() + 20, 10, right);
        // The box stands over the dialog's pages, as it does in the program.
        paint.drawImage(left.width() + 20 + (right.width() - over.width()) / 2, 10 + 40, over);
        paint.end();
        if (!both.save(args.at(1))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
            return 1;
        }
        return 0;
    }

    QWidget window;
    window.setObjectName(QStringLiteral("PreviewWindow"));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(10, 10, 10, 10);

    addPage(row, &window, QStringLiteral("Reboot (page 0)"), new Reboot);

    auto* user = new User;
    user->form().m_pEdtNewPwd->setText(QStringLiteral("Fresh_pass42"));
    user->form().m_pEdtConfirmPwd->setText(QStringLiteral("Fresh_pass42"));
    addPage(row, &window, QStringLiteral("User (page 1)"), user);

    // As after a login over VLNet, before the user chose anything but the
    // system category.
    auto* reset = new Default;
    reset->form().m_pChkSystem->setChecked(true);
    addPage(row, &window, QStringLiteral("Default (page 2)"), reset);

    window.show();
    settle();
    if (!window.grab().toImage().save(args.at(1))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
