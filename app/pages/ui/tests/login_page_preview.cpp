// Drives the login page against simulated devices as an installer does and
// saves what it shows, at 1440x900 with the program's style sheet and font
// (not a test; run by hand in the lab, under Xvfb):
//
//   tests/lab/lab run -- xvfb-run -a -s "-screen 0 1440x900x24" build/tests/bin/login_page_preview OUT
//
// OUT/restore-after-switch.png: a web login that showed the reset types,
//   then ≡ › Protocol › SDK and a login over VLNet: the restore page.
// OUT/login-line-result.png: a login over SDK typed with the web port
//   (HTTP there): the failure on the line, readable beside the disabled
//   pages.
// OUT/factory-defaults-box.png: factory defaults over the web, the box
//   that says where the device went over the page whose line says the same.
// OUT/first-password-set.png, OUT/first-password-refused.png: a new
//   device's first password over the web, taken, then one its rules
//   refuse: the line once the device has answered.
// OUT/reboot-box.png, OUT/reboot-line.png: a reboot over the web, the box
//   over the page whose line says the device restarts, then the page after
//   the box, once the device is away.
// OUT/other-device-box.png: a password change over the web whose answer
//   devsim holds while the user chooses another device and logs in to it;
//   once the first device answers, the box that tells its outcome with its
//   address, over the page logged in to the second.
// OUT/nothing-changed.png: a password change over SDK whose read of the
//   user list devsim never answers (VLNet's reply limit, 30 s here): the
//   line says nothing was changed.
#include "ShellTestEnv.h"
#include "TableDevices.h"
#include "pages/ui/Default.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/InitPwdBox.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/Reboot.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"
#include "support/devsim.h"
#include "support/qt_poll.h"
#include "vlnet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

bool save(const QImage& image, const QString& path)
{
    if (image.save(path)) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

bool fail(const char* what, LoginFrame& page)
{
    std::fprintf(
        stderr, "%s; the line says: %s\n", what, qPrintable(page.dialog()->form().m_pLabInfo->text()));
    return false;
}

// The message box of `r` drawn over the page as it stands while the box is
// open, saved as `path`; `meanwhile` runs while the box is shown.
bool saveBoxOver(QWidget& page, const Dialogs::MessageRequest& r, const QString& path,
    const std::function<void()>& meanwhile = {})
{
    GKMessageBox box(r.text, nullptr, r.buttonMode, r.iconKind);
    BaseDialog frame(&box, r.title);
    frame.show();
    if (meanwhile)
        meanwhile();
    settle();
    QImage shot = page.grab().toImage();
    const QImage over = frame.grab().toImage();
    QPainter paint(&shot);
    paint.drawImage((shot.width() - over.width()) / 2, (shot.height() - over.height()) / 2, over);
    paint.end();
    return save(shot, path);
}

void chooseProtocol(int p)
{
    GKAppSetting* settings = GKAppSetting::instance();
    settings->setProtocol(settings->protocols().indexOf(p));
}

bool run(vltest::Devsim& sim, const QString& out)
{
    const auto network = [&](int n) {
        return sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"]["network"];
    };
    TableDevices rows;
    const auto listed = [&](int n) {
        TableDeviceSpec spec;
        spec.ip = QString::fromStdString(network(n)["ip"].asString());
        spec.mediaPort = network(n)["media_port"].asInt();
        spec.webPort = network(n)["web_port"].asInt();
        return rows.add(spec);
    };
    LoginFrame page;
    page.setObjectName(QStringLiteral("PreviewWindow"));
    page.resize(1440, 900);
    page.show();
    DeviceConfig* dialog = page.dialog();
    const auto loggedIn = [&] {
        return vltest::pumpUntil(
            [&] { return page.session().state() == 101 && dialog->pagesEnabled() && !dialog->isWorking(); },
            60000);
    };

    // Over the web, then over VLNet after the switch.
    page.setDevice(listed(0));
    page.setUserPassword(QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
    page.form().m_pBtnLogin->click();
    if (!loggedIn())
        return fail("no web login", page);
    dialog->form().m_pBtnDefault->click();
    chooseProtocol(1);
    settle();
    page.form().m_pBtnLogin->click();
    if (!loggedIn())
        return fail("no VLNet login", page);
    settle();
    if (!save(page.grab().toImage(), out + QStringLiteral("/restore-after-switch.png")))
        return false;

    // Over SDK to the web port.
    page.form().m_pEdtPort->setText(QString::number(network(0)["web_port"].asInt()));
    page.form().m_pBtnLogin->click();
    if (!vltest::pumpUntil(
            [&] { return dialog->form().m_pLabInfo->text().startsWith(TextTable::text(16)); }, 60000))
        return fail("no outcome", page);
    settle();
    if (!save(page.grab().toImage(), out + QStringLiteral("/login-line-result.png")))
        return false;

    // Factory defaults over the web; the box drawn over the page as it
    // stands while the box is open.
    chooseProtocol(0);
    settle();
    page.setDevice(listed(1));
    page.form().m_pBtnLogin->click();
    if (!loggedIn())
        return fail("no web login", page);
    dialog->form().m_pBtnDefault->click();
    QComboBox* kinds = dialog->defaultPage()->form().m_pComCloudType;
    kinds->setCurrentIndex(kinds->findData(int(DialogReset::Kind::FactoryDefaults)));
    bool saved = false;
    Dialogs::setMessageHook([&](const Dialogs::MessageRequest& r) {
        if (r.buttonMode == GKMessageBox::OkCancel)
            return int(ResultOk);
        saved = saveBoxOver(page, r, out + QStringLiteral("/factory-defaults-box.png"));
        return int(ResultOk);
    });
    dialog->form().m_pBtnSet->click();
    vltest::pumpUntil([&] { return !dialog->isWorking() && saved; }, 60000);
    Dialogs::resetHooks();
    page.session().logout();
    if (!saved)
        return fail("no factory-defaults box", page);

    // A new device's first password over the web: taken, then refused.
    sim.must(R"({"cmd":"set","device":2,"state":{"activated":false}})");
    page.setDevice(listed(2));
    page.setUserPassword(QLatin1String(GKAppSetting::kDefaultUser), QString());
    for (const char* typed : { "First_pass1", "Short1" }) {
        if (QString::fromLatin1(typed) == QLatin1String("Short1"))
            sim.must(R"({"cmd":"set","device":2,"state":{"activated":false}})");
        bool asked = false;
        Dialogs::setDialogHook([&](QDialog& q) {
            auto* d = qobject_cast<BaseDialog*>(&q);
            auto* box = d ? qobject_cast<InitPwdBox*>(d->content()) : nullptr;
            if (!box)
                return int(ResultCancel);
            asked = true;
            d->setResult(ResultCancel);
            box->form().m_pEdtPwd->setText(QLatin1String(typed));
            box->form().m_pEdtConfirm->setText(QLatin1String(typed));
            box->form().m_pBtnOk->click();
            return int(d->result());
        });
        emit page.IsLoginFrame();
        const bool answered = vltest::pumpUntil(
            [&] {
                const QString line = dialog->form().m_pLabInfo->text();
                return asked && !page.firstPasswordUnderWay() && line != TextTable::text(19);
            },
            60000);
        Dialogs::resetHooks();
        if (!answered)
            return fail("no first-password outcome", page);
        settle();
        const bool set = QString::fromLatin1(typed) == QLatin1String("First_pass1");
        const QString name
            = set ? QStringLiteral("/first-password-set.png") : QStringLiteral("/first-password-refused.png");
        if (!save(page.grab().toImage(), out + name))
            return false;
    }

    // A reboot over the web: the box over the page, then the page.
    page.setDevice(listed(3));
    page.setUserPassword(QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
    page.form().m_pBtnLogin->click();
    if (!loggedIn())
        return fail("no web login", page);
    dialog->form().m_pBtnReboot->click();
    saved = false;
    Dialogs::setMessageHook([&](const Dialogs::MessageRequest& r) {
        // The box stays open while the device goes.
        saved = saveBoxOver(page, r, out + QStringLiteral("/reboot-box.png"), [&] {
            vltest::pumpUntil(
                [&] { return sim.must(R"({"cmd":"get","device":3})")["state"]["rebooting"].asBool(); },
                60000);
        });
        return int(ResultOk);
    });
    dialog->rebootPage()->form().m_pBtnReboot->click();
    vltest::pumpUntil([&] { return !dialog->isWorking() && saved; }, 60000);
    Dialogs::resetHooks();
    if (!saved)
        return fail("no reboot box", page);
    settle();
    if (!save(page.grab().toImage(), out + QStringLiteral("/reboot-line.png")))
        return false;

    // A password change of device 4 held while the page logs in to device 5.
    sim.must(R"({"cmd":"web","device":4,"faults":{"/API/SystemConfig/User/Set":{"hold":true}}})");
    page.setDevice(listed(4));
    page.form().m_pBtnLogin->click();
    if (!loggedIn())
        return fail("no web login", page);
    dialog->form().m_pBtnModifyUser->click();
    dialog->userPage()->form().m_pEdtNewPwd->setText(QStringLiteral("Changed_pw4"));
    dialog->userPage()->form().m_pEdtConfirmPwd->setText(QStringLiteral("Changed_pw4"));
    dialog->form().m_pBtnSet->click();
    if (!vltest::pumpUntil(
            [&] { return sim.must(R"({"cmd":"held","device":4})")["held"].asInt() == 1; }, 60000))
        return fail("the change was not held", page);
    page.setDevice(listed(5));
    page.form().m_pBtnLogin->click();
    const QString five = QString::fromStdString(network(5)["ip"].asString());
    if (!vltest::pumpUntil(
            [&] {
                return page.session().state() == 101 && page.session().ip() == five && dialog->pagesEnabled();
            },
            60000))
        return fail("no login to the second device", page);
    saved = false;
    Dialogs::setMessageHook([&](const Dialogs::MessageRequest& r) {
        saved = saveBoxOver(page, r, out + QStringLiteral("/other-device-box.png"));
        return int(ResultOk);
    });
    sim.must(R"({"cmd":"release","device":4})");
    vltest::pumpUntil([&] { return !dialog->isWorking() && saved; }, 60000);
    Dialogs::resetHooks();
    page.session().logout();
    if (!saved)
        return fail("no box for the first device", page);

    // Over SDK, a password change whose read goes unanswered.
    chooseProtocol(1);
    settle();
    page.setDevice(listed(5));
    page.setUserPassword(QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
    page.form().m_pBtnLogin->click();
    if (!loggedIn())
        return fail("no VLNet login", page);
    sim.must(R"({"cmd":"fault","device":5,"param_faults":{"505":{"query_answer":"drop"}}})");
    dialog->form().m_pBtnModifyUser->click();
    dialog->userPage()->form().m_pEdtNewPwd->setText(QStringLiteral("Changed_pw5"));
    dialog->userPage()->form().m_pEdtConfirmPwd->setText(QStringLiteral("Changed_pw5"));
    dialog->form().m_pBtnSet->click();
    if (!vltest::pumpUntil([&] { return !dialog->isWorking(); }, 120000))
        return fail("no outcome of the change", page);
    sim.must(R"({"cmd":"fault","device":5,"clear":true})");
    settle();
    const bool shot = save(page.grab().toImage(), out + QStringLiteral("/nothing-changed.png"));
    page.session().logout();
    return shot;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: login_page_preview OUT (a folder; in the lab)\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Patient times: a slow answer of a loaded machine is no failure here.
    setenv("VLNET_CONNECT_TIMEOUT_MS", "30000", 1);
    setenv("VLNET_REPLY_TIMEOUT_MS", "30000", 1);
    vltest::Devsim sim({ "--generate", "6", "--seed", "41", "--inactive-percent", "0", "--onvif-percent", "0",
        "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    VLNetInit();
    ShellTestOptions options;
    options.curpro = 0;
    bool ok = false;
    {
        ShellTestEnv env(options);
        app.setFont(FontManager(0).font());
        app.setStyleSheet(
            loadStyleSheet() + QStringLiteral("QWidget#PreviewWindow { background: #ffffff; }"));
        ok = run(sim, out);
    }
    VLNetRelease();
    return ok ? 0 : 1;
}
