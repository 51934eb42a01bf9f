// Shows the shell's windows with the application style sheet and saves
// pictures of them, for a look by eye:
//
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/shell_gallery
//       OUTDIR [edition [hold-ms [language-file]]]
//
// A language file (such as GER.xml) shows the windows in that language.
// Writes OUTDIR/titlebar-main.png, message-ok.png, message-okcancel.png,
// about.png, settings.png, states.png (each window by itself; states.png
// shows buttons normal, hovered, pressed and disabled), popup.png (the pop-up
// notice) and screen.png (the whole screen, with the information menu open).
#include "ShellTestEnv.h"
#include "shell/EditionTexts.h"
#include "shell/TextTable.h"
#include "shell/edition/EditionProfile.h"
#include "shell/ui/BaseDialog.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/GKMessageBox.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/StyleSheet.h"
#include "shell/ui/TitleBarFrame.h"
#include "shell/ui/WidgetUtilities.h"
#include "shell/ui/vlclientmsgpopup.h"
#include "support/qt_poll.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

namespace
{

// grab() renders the widget itself into a pixmap, and the ".png" suffix picks the format. A failed
// write is only reported; the run goes on and still returns 0.
void save(QWidget* w, const QString& dir, const char* name)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (!w->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Without arguments the pictures go to the current directory. mkpath creates missing parents,
    // and its result is not checked; a failure shows up later as the "cannot write" messages.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    ShellTestEnv::Options options;
    // toInt() gives 0 for text that is not a number, so a bad edition argument falls back to
    // edition 0, as a missing one does.
    options.edition = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    ShellTestEnv env(options);
    const QString languageFile
        = argc > 4 ? QString::fromLocal8Bit(argv[4]) : env.settings()->currentLanguageFile();
    // The table is loaded only for a language file given on the command line. Otherwise the
    // settings' current language is used as it stands. A load failure is reported, and the windows
    // are drawn anyway.
    if (argc > 4 && !TextTable::load(env.settings()->languageFilePath(languageFile)))
        std::fprintf(stderr, "cannot read %s\n", qPrintable(env.settings()->languageFilePath(languageFile)));
    // Font and style sheet are both set before any widget is built, so every window below is
    // polished with them from the start.
    QApplication::setFont(FontManager(options.edition).font(languageFile));
    app.setStyleSheet(loadStyleSheet());

    // A stand-in for the main window: title bar above a page with a table.
    QWidget main;
    main.setObjectName(QStringLiteral("MainFrame"));
    main.setWindowFlags(Qt::FramelessWindowHint);
    main.setAttribute(Qt::WA_StyledBackground);
    auto* bar = new TitleBarFrame(&main, true);
    // The bar's height comes from the edition's profile, so the main title bar in the picture
    // matches the chosen edition.
    bar->setFixedHeight(EditionProfile::of(options.edition).mainWindow.titleBarHeight);
    auto* page = new QWidget(&main);
    auto* pageLayout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    auto* combo = new QComboBox(page);
    combo->addItems(
        { QStringLiteral("IP address"), QStringLiteral("Device name"), QStringLiteral("MAC address") });
    // This fixes the box to its widest item, whichever of the three that is, plus 40 pixels.
    fitComboBoxWidth(combo);
    auto* filter = new LineEdit(page, 32);
    filter->setPlaceholderText(TextTable::text(14));
    auto* search = new QPushButton(TextTable::text(10), page);
    auto* disabled = new QPushButton(TextTable::text(11), page);
    disabled->setEnabled(false);
    row->addWidget(combo);
    row->addWidget(filter);
    row->addStretch(1);
    row->addWidget(search);
    row->addWidget(disabled);
    pageLayout->addLayout(row);
    // Six rows by four columns, matching the four header labels and the six passes of the loop
    // below.
    auto* table = new QTableWidget(6, 4, page);
    table->setHorizontalHeaderLabels({ QStringLiteral("No."), QStringLiteral("IP address"),
        QStringLiteral("Model"), QStringLiteral("Status") });
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < 6; ++r) {
        table->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("10.1.0.%1").arg(20 + r)));
        table->setItem(r, 2, new QTableWidgetItem(QStringLiteral("IPC-42%1").arg(r)));
        // Alternates the status text: rows 0, 2 and 4 get text 15, and rows 1, 3 and 5 get text
        // 20.
        table->setItem(r, 3, new QTableWidgetItem(TextTable::text(r % 2 ? 20 : 15)));
    }
    // A selected row, together with the alternating colours, puts both row looks into the same
    // picture.
    table->selectRow(2);
    pageLayout->addWidget(table);
    auto* mainLayout = new QVBoxLayout(&main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(bar);
    mainLayout->addWidget(page);
    main.resize(900, 420);
    main.move(20, 20);
    main.show();
    // Events are pumped so the window is shown and laid out before it is grabbed.
    vltest::pumpFor(150);
    save(bar, out, "titlebar-main.png");
    save(&main, out, "main.png");

    // The boxes have no parent of their own. They are deleted by hand at the end, before the
    // stack-held dialogs are destroyed on return.
    auto* okBox
        = new GKMessageBox(TextTable::text(50), nullptr, GKMessageBox::OkOnly, GKMessageBox::WarningIcon);
    BaseDialog okDialog(okBox, TextTable::text(6), &main);
    okDialog.move(60, 480);
    okDialog.show();

    auto* askBox = new GKMessageBox(
        TextTable::text(125), nullptr, GKMessageBox::OkCancel, GKMessageBox::InformationIcon);
    BaseDialog askDialog(askBox, TextTable::text(6), &main);
    askDialog.move(420, 480);
    askDialog.show();

    auto* aboutBox = new GKMessageBox(
        EditionTexts::aboutText(options.edition), nullptr, GKMessageBox::NoButtons, GKMessageBox::AboutIcon);
    aboutBox->setStyleSheet(QStringLiteral("border:none;"));
    BaseDialog aboutDialog(aboutBox, TextTable::text(7), &main);
    // A bare border on a BaseDialog is rewritten to apply to its #DialogFrame body only, so the
    // box's "border:none" keeps the text area unframed.
    aboutDialog.setStyleSheet(QStringLiteral("border:1px solid rgb(134,134,134);"));
    aboutDialog.move(960, 40);
    aboutDialog.show();

    // The settings window's content, as TitleBarFrame builds it.
    auto* settingsContent = new QWidget;
    settingsContent->setMinimumSize(300, 120);
    auto* sLayout = new QVBoxLayout(settingsContent);
    auto* sRow = new QHBoxLayout;
    sRow->addWidget(new QLabel(TextTable::text(313), settingsContent));
    auto* pw = new QLineEdit(settingsContent);
    pw->setEchoMode(QLineEdit::Password);
    pw->setText(QStringLiteral("secret"));
    sRow->addWidget(pw);
    auto* sOk = new QPushButton(TextTable::text(216), settingsContent);
    sOk->setFixedSize(80, 25);
    sOk->setStyleSheet(QStringLiteral(".QPushButton{ color: white; }"));
    auto* sRow2 = new QHBoxLayout;
    sRow2->addStretch(1);
    sRow2->addWidget(sOk);
    sRow2->addStretch(1);
    sLayout->addLayout(sRow);
    sLayout->addLayout(sRow2);
    BaseDialog settingsDialog(settingsContent, TextTable::text(312), &main);
    settingsDialog.move(960, 300);
    settingsDialog.show();
    // One pause lets all four dialogs show and lay out before any of them is grabbed.
    vltest::pumpFor(300);

    save(&okDialog, out, "message-ok.png");
    save(&askDialog, out, "message-okcancel.png");
    save(&aboutDialog, out, "about.png");
    save(&settingsDialog, out, "settings.png");

    // Button states side by side: normal, hover, pressed, disabled.
    QWidget states;
    states.setObjectName(QStringLiteral("DialogFrame"));
    states.setAttribute(Qt::WA_StyledBackground);
    auto* statesLayout = new QVBoxLayout(&states);
    auto* pushRow = new QHBoxLayout;
    auto* stateBar = new TitleBarFrame(&states, false);
    stateBar->setFixedHeight(25);
    stateBar->setStyleSheet(QStringLiteral(".QLabel{color:white;}"));
    // Collects the second column's push button and close button, which are then drawn as hovered.
    QList<QWidget*> hovered;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(TextTable::text(4), &states);
        auto* t = new QToolButton(&states);
        t->setObjectName(QStringLiteral("closebutton"));
        t->setFixedSize(17, 16);
        // Columns 0 to 3 are normal, hovered, pressed (setDown) and disabled.
        if (i == 1) {
            hovered = { b, t };
        } else if (i == 2) {
            b->setDown(true);
            t->setDown(true);
        } else if (i == 3) {
            b->setEnabled(false);
            t->setEnabled(false);
        }
        pushRow->addWidget(b);
        // The close buttons are moved into the title bar and placed by hand at x = 20, 60, 100 and
        // 140, y = 4. They are in no layout.
        t->setParent(stateBar);
        t->move(20 + i * 40, 4);
    }
    statesLayout->addWidget(stateBar);
    statesLayout->addLayout(pushRow);
    auto* edits = new QHBoxLayout;
    auto* focused = new LineEdit(&states, 16);
    focused->setText(QStringLiteral("admin"));
    auto* off = new QLineEdit(QStringLiteral("read only"), &states);
    off->setReadOnly(true);
    edits->addWidget(focused);
    edits->addWidget(off);
    statesLayout->addLayout(edits);
    states.resize(420, 130);
    states.move(960, 480);
    states.show();
    vltest::pumpFor(200);
    // Focus is given after the window is up, so the picture shows the edit's focused look.
    focused->setFocus();
    // As if the pointer were on them (set after showing, which works out
    // what is under the pointer afresh).
    for (QWidget* w : hovered) {
        // WA_UnderMouse is set directly so the style draws the hover look even where no real
        // pointer event arrives.
        w->setAttribute(Qt::WA_UnderMouse);
        w->update();
    }
    // The pointer is also placed on the centre of the hovered push button, the first of the pair.
    QCursor::setPos(hovered.first()->mapToGlobal(hovered.first()->rect().center()));
    vltest::pumpFor(300);
    save(&states, out, "states.png");

    // The pop-up notice, held on screen (0 seconds), in its corner.
    vlclientmsgpopup popup;
    popup.showMessage(QStringLiteral("The upgrade finished on 12 of 12 devices."), 0);
    // The pause gives the notice time to appear in its corner before it is grabbed.
    vltest::pumpFor(400);
    save(&popup, out, "popup.png");

    // The information menu, open below its button, and the whole screen.
    if (QMenu* menu = bar->infoMenu()) {
        QToolButton* info = bar->infoButton();
        // The point (0, height) is the button's bottom-left corner, so the menu opens directly
        // below the button.
        menu->popup(info->mapToGlobal(QPoint(0, info->height())));
        vltest::pumpFor(200);
        // Making the language entry active opens its submenu, so the picture shows both menu
        // levels.
        if (bar->languageEntry() && bar->languageEntry()->menu()) {
            menu->setActiveAction(bar->languageEntry());
            vltest::pumpFor(400);
        }
    }
    // grabWindow(0) takes the whole screen, with every window shown so far. Unlike save(), a
    // failed write here is not reported.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(out + QStringLiteral("/screen.png"));
    // An optional pause (milliseconds) for a screenshot from outside.
    if (argc > 3)
        vltest::pumpFor(QString::fromLocal8Bit(argv[3]).toInt());

    // The contents are deleted before the dialogs that hold them. The dialog tests treat this
    // order, content first and then the dialog, as the usual one.
    delete okBox;
    delete askBox;
    delete aboutBox;
    delete settingsContent;
    return 0;
}
