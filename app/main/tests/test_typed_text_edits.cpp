// Every line edit of the program, found by walking what a user can reach
// rather than by a list of pages: the main window of every edition under
// both protocols, built from the page table (every page, the login page
// with the single-device dialog's pages, the title bar and the tool bar),
// and every dialog the window opens, caught on the dialogs' one road
// (Dialogs::exec) while each action of the title bar's menus is triggered,
// each button of each page is pressed, and the login page hears a device
// that waits for its first password. Every edit is a PasswordEdit or a
// UserNameEdit, or is held to its rows of the limit table
// (TextLimitEdit::hold: the texts devices keep), or says where it is built
// that it is a number or never sent (TextLimitEdit::markUnheld); an edit
// that hides its text is a PasswordEdit (TextLimitEdit::unheldEdits). Raw
// edits planted into a page and into a dialog fail the same scan.
#include "MainFrameWindow.h"
#include "ShellTestEnv.h"
#include "devices/params/TextLimits.h"
#include "main/MainFrame.h"
#include "pages/ui/LoginFrame.h"
#include "search/SearchTransport.h"
#include "shell/edition/EditionProfile.h"
#include "shell/ui/BaseDialog.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/TitleBarFrame.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStringList>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace test_typed_text_edits
{

namespace typed_text_edits_test
{

namespace
{

// What the walk saw: the edits of every window and dialog, each with how
// it is held, and every edit found unheld.
struct Seen {
    QMap<QString, QString> edits; // "Page/edit" -> how it is held
    QStringList unheld;
    QSet<QString> dialogs; // the dialogs' contents by object name
};

QString how(const QLineEdit* edit)
{
    if (const auto* credential = qobject_cast<const CredentialEdit*>(edit)) {
        const QString kind = qobject_cast<const PasswordEdit*>(edit) ? QStringLiteral("PasswordEdit")
                                                                     : QStringLiteral("UserNameEdit");
        return credential->limit()
            ? kind + QStringLiteral(", ") + QLatin1String(credential->limit()->deviceField)
            : kind;
    }
    if (const TextLimitValidator* held = TextLimitEdit::validatorOf(edit)) {
        QStringList rows;
        for (const TextLimits::Row* row : held->rows())
            rows << QLatin1String(row->deviceField);
        return QStringLiteral("held: ") + rows.join(QStringLiteral("; "));
    }
    if (const auto what = TextLimitEdit::unheldOf(edit))
        return *what == TextLimitEdit::Unheld::Number ? QStringLiteral("a number")
                                                      : QStringLiteral("not sent");
    return QStringLiteral("nothing");
}

// The page (or dialog) an edit stands on, and its name.
QString nameOf(const QLineEdit* edit)
{
    QString owner;
    for (const QObject* p = edit->parent(); p; p = p->parent()) {
        if (qobject_cast<const PageBase*>(p) || qobject_cast<const BaseDialogFrame*>(p)
            || qobject_cast<const TitleBarFrame*>(p) || qobject_cast<const QDialog*>(p)) {
            owner = p->objectName().isEmpty() ? QLatin1String(p->metaObject()->className()) : p->objectName();
            break;
        }
    }
    return owner + QLatin1Char('/') + edit->objectName();
}

void look(const QWidget* root, Seen& seen)
{
    seen.unheld << TextLimitEdit::unheldEdits(root);
    for (const QLineEdit* edit : root->findChildren<QLineEdit*>())
        seen.edits.insert(nameOf(edit), how(edit));
}

// Every dialog on the dialogs' road is looked at and closed; messages are
// declined, so that no confirmation starts anything; file dialogs chose
// nothing.
struct DialogRoad {
    explicit DialogRoad(Seen& seen)
    {
        Dialogs::setMessageHook([](const Dialogs::MessageRequest&) { return int(ResultCancel); });
        Dialogs::setFileHook([](const Dialogs::FileRequest&) { return QString(); });
        Dialogs::setDialogHook([&seen](QDialog& dialog) {
            look(&dialog, seen);
            const auto* base = qobject_cast<BaseDialog*>(&dialog);
            const QWidget* content = base ? base->content() : &dialog;
            if (content)
                seen.dialogs << (content->objectName().isEmpty()
                        ? QLatin1String(content->metaObject()->className())
                        : content->objectName());
            return int(ResultCancel);
        });
    }
    ~DialogRoad() { Dialogs::resetHooks(); }
    DialogRoad(const DialogRoad&) = delete;
    DialogRoad& operator=(const DialogRoad&) = delete;
};

// The main window of one edition under one protocol, not shown.
struct Window : MainFrameWindow {
    Window(int edition, int protocol)
        : MainFrameWindow(options(edition, protocol), false)
    {
    }
    static ShellTestEnv::Options options(int edition, int protocol)
    {
        ShellTestEnv::Options o;
        o.edition = edition;
        o.curpro = protocol;
        return o;
    }
};

// Opens what the window opens on demand: each action of the title bar's
// menus, each enabled button of each page that a user sees on it (one that
// opens a menu of its own aside), and the first-password dialog the login
// page opens for a device that waits for one.
void openEveryDialog(MainFrame& frame)
{
    for (QMenu* menu : frame.titleBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (!action->menu() && !action->isSeparator() && action->isEnabled())
                action->trigger();
        }
    }
    QStackedWidget* stack = frame.pageStack();
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->isEnabled() && button->isVisibleTo(page) && !button->menu())
                button->click();
        }
        QCoreApplication::sendPostedEvents();
    }
    auto* login = qobject_cast<LoginFrame*>(frame.page(MainFrame::PageLogin));
    ASSERT_NE(login, nullptr);
    login->reply_cgi(QByteArrayLiteral("FirstLoginFlag:1"));
    LoginFrame::setFirstLoginPending(false);
}

} // namespace

TEST(TypedTextEdits, EveryEditOfEveryPageAndDialogIsHeldOrSaysWhatItIs)
{
    Seen seen;
    for (int edition = 0; edition <= EditionProfile::kLastKnownEdition; ++edition) {
        for (const int protocol : { 0, 1 }) {
            SCOPED_TRACE(testing::Message() << "edition " << edition << ", protocol " << protocol);
            Window w(edition, protocol);
            look(w.frame.get(), seen);
            DialogRoad road(seen);
            openEveryDialog(*w.frame);
            // The pages and the dialogs again, after every click.
            look(w.frame.get(), seen);
        }
    }
    EXPECT_TRUE(seen.unheld.isEmpty()) << seen.unheld.join(QLatin1Char('\n')).toStdString();
    // The walk reached the dialogs built on demand: the first password's
    // and the settings' default password's (the editions that keep one).
    EXPECT_TRUE(seen.dialogs.contains(QStringLiteral("InitPwdBox")));
    EXPECT_TRUE(seen.dialogs.contains(QStringLiteral("SettingsContent")));
    for (auto it = seen.edits.cbegin(); it != seen.edits.cend(); ++it)
        std::printf("[ edit ] %s: %s\n", qPrintable(it.key()), qPrintable(it.value()));

    // Every password is typed into the one edit, and every one that logs in
    // takes every password the program sets.
    int passwords = 0;
    for (auto it = seen.edits.cbegin(); it != seen.edits.cend(); ++it) {
        if (!it.value().startsWith(QLatin1String("PasswordEdit")))
            continue;
        ++passwords;
    }
    EXPECT_GE(passwords, 30) << "the login page's, the pages', the search panel's and the dialogs'";
}

// The scan finds what a new edit would be if it skipped the rule: a raw
// edit planted on a page of the built window, one that hides its text held
// as a device's text, and a raw password edit in a dialog on the road.
TEST(TypedTextEdits, PlantedRawEditsFailTheScan)
{
    Window w(0, 1);
    ASSERT_TRUE(TextLimitEdit::unheldEdits(w.frame.get()).isEmpty())
        << TextLimitEdit::unheldEdits(w.frame.get()).join(QLatin1Char('\n')).toStdString();
    auto* login = qobject_cast<LoginFrame*>(w.frame->page(MainFrame::PageLogin));
    ASSERT_NE(login, nullptr);

    auto* raw = new QLineEdit(login->form().loginLine);
    raw->setObjectName(QStringLiteral("plantedName"));
    QStringList found = TextLimitEdit::unheldEdits(w.frame.get());
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.front().contains(QLatin1String("plantedName"))) << found.front().toStdString();
    delete raw;

    auto* hidden = new QLineEdit(login->form().loginLine);
    hidden->setObjectName(QStringLiteral("plantedPassword"));
    hidden->setEchoMode(QLineEdit::Password);
    TextLimitEdit::hold(
        hidden, TextLimits::row(TextLimits::Field::ModifyPassword, TextLimits::Transport::Vlnet));
    found = TextLimitEdit::unheldEdits(w.frame.get());
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.front().contains(QLatin1String("plantedPassword"))) << found.front().toStdString();
    delete hidden;

    Seen seen;
    {
        DialogRoad road(seen);
        auto* content = new BaseDialogFrame;
        content->setObjectName(QStringLiteral("PlantedDialog"));
        auto* column = new QVBoxLayout(content);
        auto* secret = new QLineEdit(content);
        secret->setObjectName(QStringLiteral("plantedSecret"));
        secret->setEchoMode(QLineEdit::Password);
        column->addWidget(secret);
        BaseDialog dialog(content, QStringLiteral("planted"), nullptr);
        Dialogs::exec(dialog);
        delete content;
    }
    EXPECT_TRUE(seen.dialogs.contains(QStringLiteral("PlantedDialog")));
    ASSERT_EQ(seen.unheld.size(), 1) << seen.unheld.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.unheld.front().contains(QLatin1String("plantedSecret")));
}

} // namespace typed_text_edits_test

} // namespace test_typed_text_edits
