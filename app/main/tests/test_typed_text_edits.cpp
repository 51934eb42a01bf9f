// Every line edit of the program, found by walking what a user can reach
// rather than by a list of pages: the main window of every edition under
// both protocols, built from the page table (every page, the login page
// with the single-device dialog's pages, the title bar and the tool bar),
// and every dialog the window opens, caught on the dialogs' one road
// (Dialogs::exec) while each action of the title bar's menus is triggered,
// each button of each page is pressed with a device ticked in every table
// (a batch action refuses at once without one, and the dialogs behind a
// selection never open), and the login page hears a device that waits for
// its first password. Every edit is a PasswordEdit or a UserNameEdit, or is
// held to its rows of the limit table (TextLimitEdit::hold: the texts
// devices keep), or says where it is built that it is a number or never
// sent (TextLimitEdit::markUnheld); an edit that hides its text is a
// PasswordEdit (TextLimitEdit::unheldEdits). Raw edits planted into a page,
// into a dialog and into a dialog behind a selection fail the same scan.
#include "MainFrameWindow.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfoMng.h"
#include "devices/RequestThreads.h"
#include "devices/WorkPool.h"
#include "devices/params/TextLimits.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "main/MainFrame.h"
#include "pages/ui/LoginFrame.h"
#include "search/SearchTransport.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/edition/EditionProfile.h"
#include "shell/ui/BaseDialog.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/TitleBarFrame.h"
#include "support/TableDevices.h"
#include "sys/open_url.h"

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
#include <functional>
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

// The name of a dialog's content (its class where it has none).
QString contentName(QDialog& dialog)
{
    const auto* base = qobject_cast<BaseDialog*>(&dialog);
    const QWidget* content = base ? base->content() : &dialog;
    if (!content)
        return QString();
    return content->objectName().isEmpty() ? QLatin1String(content->metaObject()->className())
                                           : content->objectName();
}

// Every dialog on the dialogs' road is looked at and closed; messages are
// declined, so that no confirmation starts anything; file dialogs chose
// nothing. `plant`, where given, sees each dialog before it is looked at.
struct DialogRoad {
    explicit DialogRoad(Seen& seen, std::function<void(QDialog&)> plant = {})
    {
        Dialogs::setMessageHook([](const Dialogs::MessageRequest&) { return int(ResultCancel); });
        Dialogs::setFileHook([](const Dialogs::FileRequest&) { return QString(); });
        Dialogs::setDialogHook([&seen, plant](QDialog& dialog) {
            if (plant)
                plant(dialog);
            look(&dialog, seen);
            const QString name = contentName(dialog);
            if (!name.isEmpty())
                seen.dialogs << name;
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

// What a pressed button starts stays on this host and never runs: every
// task handed to the work pool is dropped, every web page the window would
// open is not, and the listed devices are on loopback at ports nobody
// serves (a request of the GUI thread's ends at once). The devices go once
// the window has gone.
struct KeptHere {
    KeptHere()
    {
        WorkPool::setSubmitHook([](const WorkTask&, int) { return true; });
        vlsys::setOpenUrlHook([](const vlsys::OpenUrlRequest&) { return true; });
    }
    ~KeptHere()
    {
        RequestThreads::instance()->waitForDone(30000);
        QCoreApplication::sendPostedEvents();
        DeviceInfoMng::instance()->setDevices({});
        vlsys::setOpenUrlHook({});
        WorkPool::setSubmitHook({});
    }
    KeptHere(const KeptHere&) = delete;
    KeptHere& operator=(const KeptHere&) = delete;
};

// Lists devices as a search publishes them, so that every page's table
// shows some: a camera, one waiting for its first password, a recorder, a
// camera on DHCP. Again where a pressed button searched (and found
// nothing): the devices join those the window lists.
void listDevices(MainFrame& frame)
{
    auto* search = frame.page<SearchFrame>();
    ASSERT_NE(search, nullptr);
    if (search->currentModel()->rowCount() > 0)
        return;
    TableDevices set;
    const struct {
        const char* type;
        int channels;
        bool activated;
        int networkMode;
    } kinds[] = { { "IPC-200", 1, true, 2 }, { "IPC-410", 1, false, 2 }, { "NVR-16", 16, true, 2 },
        { "IPC-P3", 1, true, 0 } };
    int n = 0;
    for (const auto& kind : kinds) {
        ++n;
        TableDeviceSpec spec;
        spec.ip = QStringLiteral("127.0.9.%1").arg(n);
        spec.mediaPort = 1;
        spec.webPort = 1;
        spec.name = QStringLiteral("Walk-%1").arg(n);
        spec.type = QLatin1String(kind.type);
        spec.channels = kind.channels;
        spec.activated = kind.activated;
        spec.networkMode = kind.networkMode;
        spec.mac = QStringLiteral("00:12:34:56:79:%1").arg(n, 2, 16, QLatin1Char('0'));
        set.add(spec);
    }
    const QList<DeviceInfo*> devices = set.release();
    DeviceInfoMng::instance()->appendDevices(devices);
    search->currentModel()->setDevices(devices);
    QCoreApplication::postEvent(search, new QEvent(SearchListChangedEvent));
    // The search page tells the other pages, which reload their tables.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

// Ticks the first device of every table under `root` that shows one; how
// many tables it ticked.
int tickEveryTable(QWidget& root)
{
    int ticked = 0;
    for (CheckBoxTableView* view : root.findChildren<CheckBoxTableView*>()) {
        CheckBoxTableModel* model = view->checkModel();
        if (!model || model->sortProxy()->rowCount() == 0)
            continue;
        model->setCheckState(model->sortProxy()->index(0, 0), Qt::Checked);
        model->updateCheckedList();
        ++ticked;
    }
    return ticked;
}

// Opens what the window opens on demand: each action of the title bar's
// menus, each enabled button of each page that a user sees on it (one that
// opens a menu of its own aside), a device ticked in each of the page's
// tables first, and the first-password dialog the login page opens for a
// device that waits for one.
void openEveryDialog(MainFrame& frame, bool tick = true)
{
    for (QMenu* menu : frame.titleBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (!action->menu() && !action->isSeparator() && action->isEnabled())
                action->trigger();
        }
    }
    int ticked = 0;
    QStackedWidget* stack = frame.pageStack();
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        if (tick) {
            listDevices(frame);
            ticked += tickEveryTable(*page);
        }
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->isEnabled() && button->isVisibleTo(page) && !button->menu())
                button->click();
        }
        QCoreApplication::sendPostedEvents();
    }
    if (tick) {
        EXPECT_GE(ticked, 10) << "the pages' tables, each with a device ticked";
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
            KeptHere here;
            Window w(edition, protocol);
            look(w.frame.get(), seen);
            DialogRoad road(seen);
            openEveryDialog(*w.frame);
            // The pages and the dialogs again, after every click.
            look(w.frame.get(), seen);
        }
    }
    EXPECT_TRUE(seen.unheld.isEmpty()) << seen.unheld.join(QLatin1Char('\n')).toStdString();
    // The walk reached the dialogs built on demand: the first password's,
    // the settings' default password's (the editions that keep one), and
    // those behind a selection: the restore's choice of what it restores.
    EXPECT_TRUE(seen.dialogs.contains(QStringLiteral("InitPwdBox")));
    EXPECT_TRUE(seen.dialogs.contains(QStringLiteral("SettingsContent")));
    EXPECT_TRUE(seen.dialogs.contains(QStringLiteral("DefaultSelection")))
        << seen.dialogs.values().join(QLatin1Char(' ')).toStdString();
    for (const QString& dialog : seen.dialogs)
        std::printf("[ dialog ] %s\n", qPrintable(dialog));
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

// A raw password edit planted in a dialog that opens only behind a
// selection (the recovery page's choice of what a restore restores): the
// walk finds it, as it ticks a device in every table first. Without the
// tick every batch action refuses before its dialog, and the plant passes
// unseen.
TEST(TypedTextEdits, ARawPasswordEditInADialogBehindASelectionFailsTheWalk)
{
    const auto plantSecret = [](QDialog& dialog) {
        if (contentName(dialog) != QLatin1String("DefaultSelection"))
            return;
        auto* secret = new QLineEdit(&dialog);
        secret->setObjectName(QStringLiteral("plantedSecret"));
        secret->setEchoMode(QLineEdit::Password);
    };
    for (const bool tick : { false, true }) {
        SCOPED_TRACE(tick ? "a device ticked in every table" : "nothing ticked");
        Seen seen;
        KeptHere here;
        Window w(0, 1);
        DialogRoad road(seen, plantSecret);
        openEveryDialog(*w.frame, tick);
        EXPECT_EQ(seen.dialogs.contains(QStringLiteral("DefaultSelection")), tick);
        if (!tick) {
            EXPECT_TRUE(seen.unheld.isEmpty()) << seen.unheld.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_EQ(seen.unheld.size(), 1) << seen.unheld.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(seen.unheld.front().contains(QLatin1String("DefaultSelection/plantedSecret")))
            << seen.unheld.front().toStdString();
        EXPECT_TRUE(seen.unheld.front().contains(QLatin1String("held to no row")))
            << seen.unheld.front().toStdString();
    }
}

} // namespace typed_text_edits_test

} // namespace test_typed_text_edits
