// Every path on which the program gives a device a password, against
// simulated devices, each with a password of ASCII only, one with a Latin-1
// letter, one with the euro sign, one with an ideograph, one holding a lone
// surrogate, of 17 and of 33 characters, as long as the path and the
// devices take and as long as the path takes: the first password of the
// login page over the web and over VLNet, the password page's batch and the
// single-device dialog's user page over the web and over VLNet in both
// password layouts, and the initial device page's activation by multicast.
// Each password is typed into the path's edits as a user types it (the one
// password edit: PasswordEdit). Either the device keeps the password's UTF-8
// bytes, the password typed into every login field of the program is held
// whole and logs in over the web interface and over VLNet, or the password
// was refused visibly with the reason: by the edit (a character that cannot
// go, the edit's length), before anything was sent (the slot of the
// device's layout), or by the device's own rules (its length), and the
// device kept what it had.
//
// Then every way the program logs in or proves a password (the workers',
// the login page's session, the read-backs, over either transport; the
// workers' and the GUI thread's HTTP Digest; the second authentication)
// meets a device holding each password as UTF-8; a password that cannot go
// never reaches the device. The batch pages' Password logs in for a query
// and a set with a password of 20 and of 32 characters.
//
// User names alike: every path that sends or sets one (the password
// changes, whose 32-byte layout writes the login's name into the main
// account's record; the device settings page's Modify over VLNet, whose
// record the device opens for the user it names, and by multicast), with a
// name of ASCII only, one with a Latin-1 letter, one outside Latin-1 and one
// holding a lone surrogate, leaves a device whose user logs in under that
// name over either transport, or refused it before sending; every login
// sends the name as the device keeps it. A password change logged in as a
// user who is not the main account does not rename that account.
#include "DialogAnswers.h"
#include "devices/DeviceHttp.h"
#include "devices/GKDevice.h"
#include "devices/tests/support/ConnectEvents.h"
#include "devices/tests/support/HttpWrites.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/InitPwdBox.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/OSDConfig.h"
#include "pages/ui/RebootDevice.h"
#include "pages/ui/User.h"
#include "search/SearchTransport.h"
#include "search/ui/SearchFrame.h"
#include "shell/TextTable.h"
#include "support/JobHandBack.h"
#include "support/PageLab.h"
#include "support/worker_thread.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

namespace test_password_paths_lab
{

namespace
{

const QString kOld = QLatin1String(GKAppSetting::kDefaultPassword);
const QString kMain = QStringLiteral("admin"); // the generated devices' main account
const QString kDefaultUser = QLatin1String(GKAppSetting::kDefaultUser);

// The passwords every path is given (each of at least two kinds, 8 bytes or
// more, as the devices' rules want).
struct Password {
    const char* what;
    QString text;
    bool goes; // a transport can carry it at all
};
const Password kPasswords[] = {
    { "ASCII", QStringLiteral("Kelp74Rx"), true },
    { "a Latin-1 letter", QStringLiteral("Kelp74Rx\u00e9"), true },
    { "outside Latin-1", QStringLiteral("Kelp74Rx\u20ac"), true },
    { "an ideograph", QStringLiteral("Kelp74Rx\u4e2d"), true },
    { "a lone surrogate", QStringLiteral("Kelp74Rx") + QChar(0xD800), false },
    { "17 characters", QStringLiteral("Kelp74RxKelp74RxK"), true },
    { "33 characters", QStringLiteral("Kelp74RxKelp74RxKelp74RxKelp74RxK"), true },
};

// The most bytes the devices' rules take here (password_rules.max_length).
constexpr int kDeviceMaxBytes = 64;

// A password of `bytes` bytes of UTF-8, of two kinds, an ideograph in it
// where it has room for one.
QString ofBytes(int bytes)
{
    QString text = QStringLiteral("K7");
    if (bytes >= 8)
        text += QStringLiteral("\u4e2d");
    while (text.toUtf8().size() < bytes)
        text += QLatin1Char(text.size() % 2 ? 'x' : '4');
    return text;
}

class PasswordPathsLab : public PageLabSuite
{
public:
    // For the paths and ways below.
    using PageLabSuite::received;
    using PageLabSuite::sim;
    using PageLabSuite::state;

protected:
    // Devices 0 to 8 serve one path each, 9 the logins; every wrong
    // password is refused as such, never by a lock; the devices take
    // passwords of up to 64 bytes.
    static void SetUpTestSuite()
    {
        startPagesLab(10, 71, { "--https-port", "0", "--login-lock-after", "0" });
        for (int n = 0; n < 10; ++n)
            setDevice(n, R"({"password_rules":{"max_length":64}})");
        for (const int n : { 4, 7 })
            setDevice(n, R"({"record":{"c32PasswordFlag":0}})");
    }

    // The bytes device n keeps as `user`'s password; empty when it has no
    // such user.
    static QByteArray heldPassword(int n, const QString& user)
    {
        const Json::Value users = state(n)["users"];
        for (const Json::Value& u : users) {
            if (QString::fromStdString(u["name"].asString()) != user)
                continue;
            if (u.isMember("password_hex"))
                return QByteArray::fromHex(QByteArray::fromStdString(u["password_hex"].asString()));
            return QByteArray::fromStdString(u["password"].asString());
        }
        return QByteArray();
    }
    // What device n received since its list was last cleared.
    static Json::Value allReceived(int n)
    {
        return sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
    }
    static void clearReceived(int n) { takeReceived(n, ""); }
};

// ---- The paths that set a password ------------------------------------------

// What a path told the user: empty where it set the password; the reason
// where it refused or failed.
using SetPassword = std::function<QString(int n, const QString& password)>;

std::string quoted(const QString& text)
{
    return "\"" + text.toStdString() + "\"";
}

Json::Value networkOf(int n)
{
    return PasswordPathsLab::state(n)["network"];
}

ShellTestOptions withProtocol(int protocol)
{
    ShellTestOptions o;
    o.curpro = protocol;
    return o;
}

struct SetPath {
    const char* name;
    int device;
    // The account whose password it sets, the bytes its edits take, and
    // the bytes the device's field for it takes (no more than the edits').
    QString account;
    int editBytes;
    int maxBytes;
    bool firstPassword; // the device waits for its first password
    std::vector<std::string> setRequests; // what the device notes of a set
    SetPassword set;
};

// Gives `edit` the text as a user gives it (insert, as a paste): empty
// where the edit took it whole; else what the edit said at its refusal.
QString typed(QLineEdit* edit, const QString& text)
{
    edit->clear();
    edit->insert(text);
    if (edit->text() == text)
        return QString();
    const QString why = TextLimitEdit::shownRefusal(edit);
    EXPECT_FALSE(why.isEmpty()) << "a refusal without a word";
    EXPECT_TRUE(edit->text().isEmpty()) << "refused whole, not cut";
    return QStringLiteral("the edit refused it: ") + why;
}

// The login page's first password, through its dialog, typed by the user,
// by the protocol's own request.
QString firstPasswordOnTheLoginPage(int n, int protocol, const QString& password)
{
    ShellTestEnv env(withProtocol(protocol));
    LoginFrame::setFirstLoginPending(false);
    LoginFrame page;
    DialogAnswers answers;
    int asked = 0;
    QString refused;
    answers.onDialog = [&](BaseDialog& dialog) {
        auto* box = qobject_cast<InitPwdBox*>(dialog.content());
        if (!box)
            return int(ResultCancel);
        ++asked;
        dialog.setResult(ResultCancel);
        for (QLineEdit* edit : { static_cast<QLineEdit*>(box->form().m_pEdtPwd),
                 static_cast<QLineEdit*>(box->form().m_pEdtConfirm) }) {
            refused = typed(edit, password);
            if (!refused.isEmpty())
                return int(ResultCancel); // the user closes it
        }
        box->form().m_pBtnOk->click();
        return int(dialog.result());
    };
    const Json::Value network = networkOf(n);
    page.form().m_pEdtIP->setText(QString::fromStdString(network["ip"].asString()));
    page.form().m_pEdtPort->setText(QString::number(network[protocol ? "media_port" : "web_port"].asInt()));
    page.setUserPassword(kDefaultUser, QString());
    emit page.IsLoginFrame();
    EXPECT_TRUE(vltest::pumpUntil([&] { return asked == 1 && !page.firstPasswordUnderWay(); }, 60000));
    if (!refused.isEmpty())
        return refused;
    // The dialog's refusal; else the line says what the device answered.
    QStringList said;
    for (const auto& m : answers.messages)
        said << m.text;
    if (said.isEmpty()) {
        const QLabel* line = page.dialog()->form().m_pLabInfo;
        const QString set = TextTable::text(156);
        const QString failed = TextTable::text(203);
        EXPECT_TRUE(
            vltest::pumpUntil([&] { return line->text() == set || line->text().startsWith(failed); }, 30000))
            << line->text().toStdString();
        if (line->text() != set)
            said << line->text();
    }
    page.session().logout();
    return said.join(QLatin1Char('\n'));
}

// The password page's batch on device n, logged in as `user`.
QString passwordPage(int n, int protocol, const QString& password, const QString& user = kMain)
{
    PageLabWindow<ChangePassword> w(protocol);
    const QList<DeviceInfo*> chosen = w.check({ n });
    if (chosen.size() != 1)
        return QStringLiteral("not listed");
    const auto edit = [&](const char* name) { return w.page->findChild<QLineEdit*>(QLatin1String(name)); };
    // The edits refuse what they do not take.
    for (const auto& [name, text] :
        { std::pair { "m_pEditUserName", user }, std::pair { "m_pEditPassword", kOld },
            std::pair { "m_pEditNewPWD", password }, std::pair { "m_pEditConfirmPWD", password } }) {
        const QString refused = typed(edit(name), text);
        if (!refused.isEmpty())
            return refused;
    }
    auto* modify = w.page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"));
    EXPECT_TRUE(w.run(modify, chosen, DeviceInfo::PasswordFamily));
    const DeviceInfo* d = chosen.front();
    if (d->status(DeviceInfo::PasswordFamily) == DeviceStatus::Succeeded)
        return QString();
    return d->statusText(DeviceInfo::PasswordFamily) + QLatin1Char('\n')
        + d->statusReason(DeviceInfo::PasswordFamily);
}

// The single-device dialog's user page on a session of device n, logged
// in as `user`.
QString userPage(int n, int protocol, const QString& password, const QString& user = kMain)
{
    ShellTestEnv env(withProtocol(protocol));
    const Json::Value network = networkOf(n);
    GKDevice session;
    SessionOwner owner;
    session.setOwner(&owner);
    session.login(QString::fromStdString(network["ip"].asString()),
        network[protocol ? "media_port" : "web_port"].asInt(), user, kOld);
    if (!owner.waitFor(1) || owner.codes.front() != 101)
        return QStringLiteral("no session");
    User page;
    page.setSession(&session);
    // Shown, the edits take the slot of the session's device.
    page.show();
    for (QLineEdit* edit : { static_cast<QLineEdit*>(page.form().m_pEdtNewPwd),
             static_cast<QLineEdit*>(page.form().m_pEdtConfirmPwd) }) {
        const QString refused = typed(edit, password);
        if (!refused.isEmpty()) {
            session.setOwner(nullptr);
            session.logout();
            return refused;
        }
    }
    EXPECT_EQ(page.checkInput(), User::Valid);
    const User::ChangeOutcome outcome = handedBack(page.changeJob()).value_or(User::ChangeOutcome());
    page.takeChange(outcome);
    session.setOwner(nullptr);
    session.logout();
    if (outcome.status == PasswordChange::kChanged)
        return QString();
    return PasswordChange::reasonOf(outcome.status, outcome.detail)
        + QStringLiteral(" (status %1)").arg(outcome.status);
}

// The initial device page's activation of device n by multicast, the
// camera password the same.
QString initialDevicePage(int n, const QString& password)
{
    PageLabWindow<InitialDevice> w(0);
    PageLabSuite::asMulticastFound(w);
    const InitialDevice::Form& ui = w.page->form();
    const QList<DeviceInfo*> chosen = w.check({ n });
    if (chosen.size() != 1)
        return QStringLiteral("not listed");
    ui.m_pComSetMode->setCurrentIndex(1);
    for (QLineEdit* edit : { static_cast<QLineEdit*>(ui.m_pEditPwd),
             static_cast<QLineEdit*>(ui.m_pEditConfirmPwd), static_cast<QLineEdit*>(ui.m_pEditSyncIPCPwd) }) {
        const QString refused = typed(edit, password);
        if (!refused.isEmpty())
            return refused;
    }
    EXPECT_TRUE(w.run(ui.m_pBtnInitialized, chosen, DeviceInfo::ActivateFamily, {}, 120000));
    const DeviceInfo* d = chosen.front();
    if (d->status(DeviceInfo::ActivateFamily) == DeviceStatus::MulticastSucceeded)
        return QString();
    return d->statusText(DeviceInfo::ActivateFamily) + QLatin1Char('\n')
        + d->statusReason(DeviceInfo::ActivateFamily);
}

// Every path, with its device and what the device notes of its set.
std::vector<SetPath> setPaths()
{
    const std::string userSet = "/API/SystemConfig/User/Set";
    return {
        { "first password, web", 0, kDefaultUser, 127, 127, true, { "/API/FirstLogin/Password/Set" },
            [](int n, const QString& p) { return firstPasswordOnTheLoginPage(n, 0, p); } },
        { "first password, VLNet", 1, kDefaultUser, 255, 255, true, { "SAVE_PASSWORD" },
            [](int n, const QString& p) { return firstPasswordOnTheLoginPage(n, 1, p); } },
        { "password page, web", 2, kMain, 16, 16, false, { userSet },
            [](int n, const QString& p) { return passwordPage(n, 0, p); } },
        { "password page, VLNet, 32-byte layout", 3, kMain, 16, 16, false, { "SET_PARAM" },
            [](int n, const QString& p) { return passwordPage(n, 1, p); } },
        { "password page, VLNet, 8-byte layout", 4, kMain, 16, 8, false, { "SET_PARAM" },
            [](int n, const QString& p) { return passwordPage(n, 1, p); } },
        { "user page, web", 5, kMain, 127, 127, false, { userSet },
            [](int n, const QString& p) { return userPage(n, 0, p); } },
        { "user page, VLNet, 32-byte layout", 6, kMain, 32, 32, false, { "SET_PARAM" },
            [](int n, const QString& p) { return userPage(n, 1, p); } },
        { "user page, VLNet, 8-byte layout", 7, kMain, 8, 8, false, { "SET_PARAM" },
            [](int n, const QString& p) { return userPage(n, 1, p); } },
        { "initial device page", 8, kMain, 1000, 1000, true, { "SET_PASSWORD" },
            [](int n, const QString& p) { return initialDevicePage(n, p); } },
    };
}

// Every edit of the program into which a user types a password to log in
// (the login page's, the batch pages' input row, the search panel's, the
// settings page's two faces, the password page's login), built afresh, each
// given `password` as a user types it: what each holds.
QStringList typedIntoEveryLoginField(const QString& password)
{
    ShellTestEnv env;
    NoSearch quiet;
    SearchTransport::ScopedInstall install(&quiet);
    LoginFrame login;
    RebootDevice batch;
    SearchFrame search;
    ChangePassword passwordPage;
    DeviceInfoFrame settings;
    QList<QLineEdit*> fields { login.form().m_pEdtPwd, batch.form().m_pEditPwd,
        search.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword")),
        passwordPage.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword")),
        settings.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword")),
        settings.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword_2")) };
    QStringList held;
    for (QLineEdit* field : fields) {
        EXPECT_NE(qobject_cast<PasswordEdit*>(field), nullptr) << "the one password edit";
        if (!field)
            continue;
        EXPECT_EQ(typed(field, password), QString());
        held << field->text();
    }
    return held;
}

// ---- The ways a password is proved ------------------------------------------

struct LoginWay {
    const char* name;
    // Whether `user` with `password` logs in on device n.
    std::function<bool(int n, const QString& user, const QString& password)> logsIn;
    // Whether a received entry carried a password to the device.
    std::function<bool(const Json::Value& entry)> carried;
};

bool recordLogsIn(int n, int protocol, const QString& user, const QString& password)
{
    ShellTestEnv env(withProtocol(protocol));
    DeviceInfo d;
    const Json::Value network = networkOf(n);
    copyRecordText(d.searchRecord.sdk.ip, network["ip"].asString().c_str());
    d.searchRecord.sdk.web_port = network["web_port"].asUInt();
    d.searchRecord.sdk.media_port = network["media_port"].asUInt();
    ConnectEvents events(&d);
    d.user = user;
    d.password = password;
    d.operation = DeviceInfo::QueryVersion;
    d.loginDevice();
    const bool answered = events.waitFor(1, 30000);
    const bool in = answered && events.codes.front() == ConnectCode::LoggedIn;
    d.logoutDevice(__LINE__);
    events.settle(100);
    return in;
}

bool sessionLogsIn(int n, int protocol, const QString& user, const QString& password)
{
    ShellTestEnv env(withProtocol(protocol));
    const Json::Value network = networkOf(n);
    GKDevice session;
    SessionOwner owner;
    session.setOwner(&owner);
    session.login(QString::fromStdString(network["ip"].asString()),
        network[protocol ? "media_port" : "web_port"].asInt(), user, password);
    const bool in = owner.waitFor(1) && owner.codes.front() == 101;
    session.setOwner(nullptr);
    session.logout();
    return in;
}

SettingReadBack::Target readBackTarget(int n, int protocol, const QString& user, const QString& password)
{
    const Json::Value network = networkOf(n);
    SettingReadBack::Target t;
    t.ip = QString::fromStdString(network["ip"].asString());
    t.port = network[protocol ? "media_port" : "web_port"].asInt();
    t.user = user;
    t.password = password;
    return t;
}

WorkerFrame::ClientSetup webSetup(int n)
{
    const Json::Value network = networkOf(n);
    WorkerFrame::ClientSetup setup;
    setup.host = QString::fromStdString(network["ip"].asString());
    setup.port = network["web_port"].asUInt();
    return setup;
}

const char* const kWebLogin = "/API/Web/Login";

std::vector<LoginWay> loginWays()
{
    const auto mediaLogin = [](const Json::Value& e) { return e["what"] == "LOGIN"; };
    // Credentials of a web login: the entries the device noted a user for.
    const auto webCredentials
        = [](const Json::Value& e) { return e["what"] == kWebLogin && e.isMember("user"); };
    return {
        { "the workers' login, web",
            [](int n, const QString& u, const QString& p) { return recordLogsIn(n, 0, u, p); },
            webCredentials },
        { "the workers' login, VLNet",
            [](int n, const QString& u, const QString& p) { return recordLogsIn(n, 1, u, p); }, mediaLogin },
        { "the login page's session, web",
            [](int n, const QString& u, const QString& p) { return sessionLogsIn(n, 0, u, p); },
            webCredentials },
        { "the login page's session, VLNet",
            [](int n, const QString& u, const QString& p) { return sessionLogsIn(n, 1, u, p); }, mediaLogin },
        { "a read-back's login, web",
            [](int n, const QString& u, const QString& p) {
                ShellTestEnv env;
                return vltest::offGuiThread([&] {
                    return SettingReadBack::WebLogin(readBackTarget(n, 0, u, p)).outcome()
                        == SettingReadBack::Login::LoggedIn;
                });
            },
            webCredentials },
        { "a read-back's login, VLNet",
            [](int n, const QString& u, const QString& p) {
                ShellTestEnv env;
                return vltest::offGuiThread([&] {
                    return SettingReadBack::VlnetLogin(readBackTarget(n, 1, u, p)).outcome()
                        == SettingReadBack::Login::LoggedIn;
                });
            },
            mediaLogin },
        { "the workers' HTTP Digest",
            [](int n, const QString& u, const QString& p) {
                ShellTestEnv env;
                WorkerFrame::WebRun run(webSetup(n), QString());
                run.setCredentials(u, p);
                return vltest::offGuiThread([&] {
                    return run.write(HttpWriteKeysForTests::key(kWebLogin), "{}").outcome;
                }) == WorkerFrame::Outcome::Ok;
            },
            webCredentials },
        { "the GUI thread's HTTP Digest",
            [](int n, const QString& u, const QString& p) {
                ShellTestEnv env;
                DeviceInfo d;
                const Json::Value network = networkOf(n);
                copyRecordText(d.searchRecord.sdk.ip, network["ip"].asString().c_str());
                d.searchRecord.sdk.web_port = network["web_port"].asUInt();
                d.user = u;
                d.password = p;
                int answer = 0; // 1 in, -1 refused
                HttpRequestParam request;
                request.path = kWebLogin;
                request.write = HttpWriteKeysForTests::key(request.path);
                request.body = "{}";
                request.onSuccess = [&answer](DeviceInfo*, const QJsonObject&) { answer = 1; };
                request.onFailure = [&answer](DeviceInfo*, const HttpRequestParam&) { answer = -1; };
                d.sendHttpRequest(request);
                EXPECT_TRUE(vltest::pumpUntil([&] { return answer != 0; }, 60000));
                return answer == 1;
            },
            webCredentials },
        { "the second authentication",
            [](int n, const QString& u, const QString& p) {
                ShellTestEnv env;
                // The device's word on this proof alone (below).
                PasswordPathsLab::sim->must(
                    "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
                const Json::Value session = PasswordPathsLab::sim->must("{\"cmd\":\"web\",\"device\":"
                    + std::to_string(n) + ",\"login\":{\"user\":" + quoted(u) + "}}")["session"];
                WorkerFrame::ClientSetup setup = webSetup(n);
                setup.cookie = QByteArray::fromStdString(session["cookie"].asString());
                setup.csrfToken = QByteArray::fromStdString(session["token"].asString());
                WorkerFrame::WebRun run(setup, p);
                const bool proved = vltest::offGuiThread([&] {
                    const auto proof = run.secondaryAuth(true);
                    if (!proof)
                        return false;
                    QJsonObject data;
                    data.insert(QStringLiteral("base_secondary_authentication"), *proof);
                    return run.write(HttpWriteKeysForTests::key("/API/Web/Heartbeat"),
                                  WorkerFrame::envelope(data))
                               .outcome
                        == WorkerFrame::Outcome::Ok;
                });
                if (!proved)
                    return false;
                // The device's word on the proof (no other request here
                // carries one), once its list has it.
                std::string word;
                vltest::pollUntil(
                    [&] {
                        for (const Json::Value& beat : PasswordPathsLab::received(n, "/API/Web/Heartbeat"))
                            if (beat.isMember("secondary_auth"))
                                word = beat["secondary_auth"].asString();
                        return !word.empty();
                    },
                    10000);
                return word == "ok";
            },
            [](const Json::Value& e) { return e.isMember("secondary_auth"); } },
    };
}

// ---- The paths that send or set a user name ---------------------------------

// The user names every path is given, of the kinds the passwords are: the
// name of the device's main account where the device can hold it.
using UserName = Password;
const UserName kUserNames[] = {
    { "ASCII", QStringLiteral("operator7"), true },
    { "a Latin-1 letter", QStringLiteral("op\u00e9rateur"), true },
    { "outside Latin-1", QStringLiteral("\u64cd\u4f5c\u5458"), true },
    { "a lone surrogate", QStringLiteral("operator") + QChar(0xD800), false },
};

const QString kNew = QStringLiteral("Kelp74Rx");

// The device settings page's Modify of device n to the settings it has, as
// `user`: VLNet's re-address record (protocol 1), the multicast update (0).
QString settingsPageModify(int n, int protocol, const QString& user)
{
    PageLabWindow<DeviceInfoFrame> w(protocol);
    if (protocol == 0)
        PageLabSuite::asMulticastFound(w);
    const QList<DeviceInfo*> chosen = w.check({ n });
    if (chosen.size() != 1)
        return QStringLiteral("not listed");
    const auto edit = [&](const char* name) { return w.page->findChild<QLineEdit*>(QLatin1String(name)); };
    const QString refused = typed(edit("m_pEditUser"), user);
    if (!refused.isEmpty())
        return refused;
    const Json::Value network = networkOf(n);
    edit("m_pEditPassword")->setText(kOld);
    edit("m_pEditStartIP")->setText(QString::fromStdString(network["ip"].asString()));
    edit("m_pEditMediaPort")->setText(QString::number(network["media_port"].asInt()));
    edit("m_pEditGateway")->setText(QString::fromStdString(network["gateway"].asString()));
    edit("m_pEditNetmask")->setText(QString::fromStdString(network["mask"].asString()));
    auto* modify = w.page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"));
    EXPECT_TRUE(w.run(modify, chosen, DeviceInfo::NetworkFamily, {}, 120000));
    const DeviceInfo* d = chosen.front();
    const int done = protocol ? DeviceStatus::Succeeded : DeviceStatus::MulticastSucceeded;
    if (d->status(DeviceInfo::NetworkFamily) == done)
        return QString();
    return d->statusText(DeviceInfo::NetworkFamily) + QLatin1Char('\n')
        + d->statusReason(DeviceInfo::NetworkFamily);
}

struct NamePath {
    const char* name;
    int device;
    std::vector<std::string> requests; // what the device notes of what the path sends
    // What it told the user: empty where the device took what it sent.
    std::function<QString(int n, const QString& user)> run;
    // The user's password afterwards.
    QString password;
    // What the user is told of a name that cannot go.
    QString uncarried;
};

std::vector<NamePath> namePaths()
{
    // The user-name edits refuse it as it is typed, and say why.
    const QString edit = TextTable::text(354);
    const QString noSession = QStringLiteral("no session");
    const std::string userSet = "/API/SystemConfig/User/Set";
    return {
        { "password page, web", 2, { userSet },
            [](int n, const QString& u) { return passwordPage(n, 0, kNew, u); }, kNew, edit },
        { "password page, VLNet, 32-byte layout", 3, { "SET_PARAM" },
            [](int n, const QString& u) { return passwordPage(n, 1, kNew, u); }, kNew, edit },
        { "password page, VLNet, 8-byte layout", 4, { "SET_PARAM" },
            [](int n, const QString& u) { return passwordPage(n, 1, kNew, u); }, kNew, edit },
        { "user page, web", 5, { userSet }, [](int n, const QString& u) { return userPage(n, 0, kNew, u); },
            kNew, noSession },
        { "user page, VLNet, 32-byte layout", 6, { "SET_PARAM" },
            [](int n, const QString& u) { return userPage(n, 1, kNew, u); }, kNew, noSession },
        { "user page, VLNet, 8-byte layout", 7, { "SET_PARAM" },
            [](int n, const QString& u) { return userPage(n, 1, kNew, u); }, kNew, noSession },
        { "settings page Modify, VLNet", 8, { "SET_NEW_DEV_INFO" },
            [](int n, const QString& u) { return settingsPageModify(n, 1, u); }, kOld, edit },
        { "settings page Modify, multicast", 0, { "UPDATE_INFO" },
            [](int n, const QString& u) { return settingsPageModify(n, 0, u); }, kOld, edit },
    };
}

// The names of device n's users, in its order.
QStringList userNames(int n)
{
    QStringList names;
    const Json::Value users = PasswordPathsLab::state(n)["users"];
    for (const Json::Value& u : users)
        names << QString::fromStdString(u["name"].asString());
    return names;
}

// Device n with these users alone, in this order (the first the main
// account): each an administrator with the old password.
void giveUsers(int n, const QStringList& names)
{
    std::vector<std::string> users;
    for (const QString& was : userNames(n))
        users.push_back("{\"name\":" + quoted(was) + ",\"remove\":true}");
    for (const QString& name : names)
        users.push_back("{\"name\":" + quoted(name) + ",\"password\":" + quoted(kOld) + ",\"admin\":true}");
    std::string list;
    for (const std::string& u : users)
        list += (list.empty() ? "" : ",") + u;
    PasswordPathsLab::setDevice(n, "{\"activated\":true,\"users\":[" + list + "]}");
    ASSERT_EQ(userNames(n), names);
}

} // namespace

// Each path a test of its own: together they take most of the program's
// time, which its shards then share.
constexpr int kSetPaths = 9;

class PasswordPathSet : public PasswordPathsLab, public testing::WithParamInterface<int>
{
};

TEST_P(PasswordPathSet, WhatThePathSetsLogsInOverEitherTransportOrIsRefusedBeforeSending)
{
    const std::vector<SetPath> paths = setPaths();
    ASSERT_EQ(paths.size(), std::size_t(kSetPaths));
    const SetPath& path = paths[std::size_t(GetParam())];
    SCOPED_TRACE(path.name);
    const int n = path.device;
    std::vector<Password> passwords(std::begin(kPasswords), std::end(kPasswords));
    const int longest = std::min(path.editBytes, path.maxBytes);
    passwords.push_back(
        { "as long as the path and the devices take", ofBytes(std::min(longest, kDeviceMaxBytes)), true });
    if (longest > kDeviceMaxBytes)
        passwords.push_back({ "as long as the path takes", ofBytes(longest), true });
    for (const Password& password : passwords) {
        SCOPED_TRACE(password.what);
        // The device as the path finds it: new, or with the old password.
        if (path.firstPassword)
            setDevice(n, R"({"activated":false})");
        else
            setDevice(n, "{\"users\":[{\"name\":" + quoted(kMain) + ",\"password\":" + quoted(kOld) + "}]}");
        clearReceived(n);
        const QByteArray wire = password.text.toUtf8();
        // Refused as it is typed (a character, the edit's length), or
        // before anything is sent (the device's field), or by the
        // device's own rules; else taken.
        const bool byEdit = !password.goes || wire.size() > path.editBytes;
        const bool bySlot = !byEdit && wire.size() > path.maxBytes;
        const bool byDevice = !byEdit && !bySlot && wire.size() > kDeviceMaxBytes;

        const QString said = path.set(n, password.text);

        // The device's side: what it got and what it keeps.
        int sets = 0;
        for (const Json::Value& e : allReceived(n))
            for (const std::string& what : path.setRequests)
                sets += e["what"] == what ? 1 : 0;
        const Json::Value s = state(n);
        if (byEdit || bySlot || byDevice) {
            if (!byDevice) {
                EXPECT_EQ(sets, 0) << "refused before anything was sent";
            }
            // The user is told why: a character that cannot go, the
            // edit's or the field's limit, or the device's rule.
            EXPECT_FALSE(said.isEmpty());
            if (!password.goes) {
                EXPECT_TRUE(said.contains(TextTable::text(257))) << said.toStdString();
            } else if (!byDevice) {
                EXPECT_TRUE(said.contains(QString::number(byEdit ? path.editBytes : path.maxBytes)))
                    << said.toStdString();
            }
            if (path.firstPassword) {
                EXPECT_FALSE(s["activated"].asBool());
            } else {
                EXPECT_EQ(heldPassword(n, path.account), kOld.toUtf8());
            }
            continue;
        }
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        EXPECT_GE(sets, 1);
        EXPECT_TRUE(s["activated"].asBool());
        EXPECT_EQ(heldPassword(n, path.account).toHex(), wire.toHex()) << "its UTF-8 bytes";
        // Every login field of the program takes it as typed, and the
        // program logs in with it over either transport.
        const QStringList held = typedIntoEveryLoginField(password.text);
        for (const QString& text : held)
            EXPECT_EQ(text, password.text);
        for (const int p : { 0, 1 }) {
            SCOPED_TRACE(p ? "VLNet login" : "web login");
            EXPECT_TRUE(recordLogsIn(n, p, path.account, held.value(0)));
        }
    }
}
INSTANTIATE_TEST_SUITE_P(EachPath, PasswordPathSet, testing::Range(0, kSetPaths));

// The activation's passwords go as typed, or not at all: a password the
// program put into the page (the settings' default) that cannot go is
// refused with the reason, and the devices receive nothing.
TEST_F(PasswordPathsLab, TheActivationSendsNothingOfAPasswordThatCannotGoAndSaysWhy)
{
    const int n = 8;
    setDevice(n, R"({"activated":false})");
    clearReceived(n);
    PageLabWindow<InitialDevice> w(0);
    PageLabSuite::asMulticastFound(w);
    const InitialDevice::Form& ui = w.page->form();
    const QList<DeviceInfo*> chosen = w.check({ n });
    ASSERT_EQ(chosen.size(), 1);
    const QString cannot = QStringLiteral("Activ8_p") + QChar(0xDC00);
    ui.m_pEditPwd->setText(cannot);
    ui.m_pEditConfirmPwd->setText(cannot);
    ui.m_pBtnInitialized->click();
    ASSERT_EQ(w.answers.messageTextIds(), QList<int> { 257 });
    EXPECT_FALSE(w.page->isBatchRunning());
    for (const Json::Value& e : allReceived(n))
        EXPECT_NE(e["what"].asString(), "SET_PASSWORD") << "nothing sent";
    EXPECT_FALSE(state(n)["activated"].asBool());

    // The same password typed: the edit refuses its last character and
    // says why; what is left goes whole.
    ui.m_pEditPwd->clear();
    ui.m_pEditPwd->insert(cannot);
    EXPECT_EQ(ui.m_pEditPwd->text(), QString());
    EXPECT_EQ(TextLimitEdit::shownRefusal(ui.m_pEditPwd), TextTable::text(257));
}

// The batch pages' login takes the passwords the program sets on other
// pages: 20 and 32 characters typed into the OSD page's Password log in
// for its query and its set, over either transport.
TEST_F(PasswordPathsLab, TheBatchPagesLogInWithTwentyAndThirtyTwoCharacters)
{
    const int n = 9;
    for (const QString& password : { QStringLiteral("Kelp74RxKelp74RxKe\u00e9"),
             QStringLiteral("Kelp74RxKelp74RxKelp74RxKelp74R\u4e2d") }) {
        SCOPED_TRACE(password.toStdString());
        setDevice(n, "{\"users\":[{\"name\":" + quoted(kMain) + ",\"password\":" + quoted(password) + "}]}");
        for (const int protocol : { 0, 1 }) {
            SCOPED_TRACE(protocol ? "VLNet" : "web");
            PageLabWindow<OSDConfig> w(protocol);
            const OSDConfig::Form& ui = w.page->form();
            EXPECT_EQ(typed(ui.m_pEditUserName, kMain), QString());
            EXPECT_EQ(typed(ui.m_pEditPassword, password), QString()) << "held whole, not cut to 16";
            const QList<DeviceInfo*> chosen = w.check({ n });
            ASSERT_EQ(chosen.size(), 1);
            clearReceived(n);
            ASSERT_TRUE(w.run(ui.m_pBtnQuery, chosen, DeviceInfo::OsdFamily));
            EXPECT_EQ(chosen[0]->status(DeviceInfo::OsdFamily), DeviceStatus::ReadSucceeded)
                << chosen[0]->statusReason(DeviceInfo::OsdFamily).toStdString();
            ui.m_pEditChnName->setText(QStringLiteral("Gate 7"));
            ASSERT_TRUE(w.run(ui.m_pBtnSet, chosen, DeviceInfo::OsdFamily));
            EXPECT_EQ(chosen[0]->status(DeviceInfo::OsdFamily), DeviceStatus::Succeeded)
                << chosen[0]->statusReason(DeviceInfo::OsdFamily).toStdString();
            EXPECT_EQ(state(n)["channels"][0]["name"].asString(), "Gate 7");
            // The device proved the password it keeps, whole.
            int logins = 0;
            for (const Json::Value& e : allReceived(n))
                logins += e["what"] == "LOGIN" || (e["what"] == kWebLogin && e.isMember("user")) ? 1 : 0;
            EXPECT_GE(logins, 2);
        }
    }
    setDevice(n, "{\"users\":[{\"name\":" + quoted(kMain) + ",\"password\":" + quoted(kOld) + "}]}");
}

TEST_F(PasswordPathsLab, EveryLoginSendsThePasswordAsTheDeviceKeepsIt)
{
    const int n = 9;
    const QString wrong = QStringLiteral("Wrong_pw7");
    for (const LoginWay& way : loginWays()) {
        SCOPED_TRACE(way.name);
        for (const Password& password : kPasswords) {
            SCOPED_TRACE(password.what);
            if (password.goes) {
                setDevice(n,
                    "{\"users\":[{\"name\":" + quoted(kMain) + ",\"password\":" + quoted(password.text)
                        + "}]}");
                ASSERT_EQ(heldPassword(n, kMain), password.text.toUtf8());
                EXPECT_TRUE(way.logsIn(n, kMain, password.text));
                continue;
            }
            // Nothing of a password that cannot go reaches the device.
            clearReceived(n);
            EXPECT_FALSE(way.logsIn(n, kMain, password.text));
            for (const Json::Value& e : allReceived(n))
                EXPECT_FALSE(way.carried(e)) << e.toStyledString();
        }
        // A wrong password does not log in: the ways are no pass for any.
        EXPECT_FALSE(way.logsIn(n, kMain, wrong));
    }
}

// Each path a test of its own, as the sets' above.
constexpr int kNamePaths = 8;

class NamePathSet : public PasswordPathsLab, public testing::WithParamInterface<int>
{
};

TEST_P(NamePathSet, WhatThePathSendsAsAUserNameLogsInAfterwardsOrIsRefusedBeforeSending)
{
    const std::vector<NamePath> paths = namePaths();
    ASSERT_EQ(paths.size(), std::size_t(kNamePaths));
    const NamePath& path = paths[std::size_t(GetParam())];
    SCOPED_TRACE(path.name);
    const int n = path.device;
    for (const UserName& name : kUserNames) {
        SCOPED_TRACE(name.what);
        // The device's one user, its main account, by that name where
        // it can hold it.
        const QString held = name.goes ? name.text : kMain;
        giveUsers(n, { held });
        clearReceived(n);
        const bool taken = name.goes;

        const QString said = path.run(n, name.text);

        int sent = 0;
        for (const Json::Value& e : allReceived(n))
            for (const std::string& what : path.requests)
                sent += e["what"] == what ? 1 : 0;
        // No user renamed, none added.
        EXPECT_EQ(userNames(n), QStringList { held });
        if (!taken) {
            EXPECT_EQ(sent, 0) << "refused before anything was sent";
            EXPECT_TRUE(said.contains(path.uncarried)) << said.toStdString();
            EXPECT_EQ(heldPassword(n, held), kOld.toUtf8());
            continue;
        }
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        EXPECT_GE(sent, 1);
        EXPECT_EQ(heldPassword(n, held), path.password.toUtf8());
        // And the user logs in under the name, over either transport.
        for (const int p : { 0, 1 }) {
            SCOPED_TRACE(p ? "VLNet login" : "web login");
            EXPECT_TRUE(recordLogsIn(n, p, name.text, path.password));
        }
    }
    // The main account the other tests change.
    giveUsers(n, { kMain });
}
INSTANTIATE_TEST_SUITE_P(EachPath, NamePathSet, testing::Range(0, kNamePaths));

// The 32-byte layout writes the login's name into the main account's
// record: logged in as another user, the change would rename the main
// account to that user's name. It is refused before the set, the row
// saying as whom to log in; the 8-byte layout and the web interface, which
// write no name, change the main account's password as asked.
TEST_F(PasswordPathsLab, APasswordChangeAsAnotherUserNeverRenamesTheMainAccount)
{
    const QString other = QStringLiteral("op\u00e9rateur\u64cd");
    const struct {
        const char* name;
        int device;
        std::function<QString(int n)> run;
        bool refused;
    } cases[] = {
        { "password page, VLNet, 32-byte layout", 3,
            [](int n) { return passwordPage(n, 1, kNew, QStringLiteral("operator7")); }, true },
        { "user page, VLNet, 32-byte layout", 6, [&other](int n) { return userPage(n, 1, kNew, other); },
            true },
        { "user page, VLNet, 8-byte layout", 7, [&other](int n) { return userPage(n, 1, kNew, other); },
            false },
        { "user page, web", 5, [&other](int n) { return userPage(n, 0, kNew, other); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.device;
        const QString login = c.device == 3 ? QStringLiteral("operator7") : other;
        giveUsers(n, { kMain, login });
        clearReceived(n);

        const QString said = c.run(n);

        int sets = 0;
        for (const Json::Value& e : allReceived(n))
            sets += e["what"] == "SET_PARAM" || e["what"] == "/API/SystemConfig/User/Set" ? 1 : 0;
        EXPECT_EQ(userNames(n), (QStringList { kMain, login })) << "no user renamed";
        EXPECT_EQ(heldPassword(n, login), kOld.toUtf8());
        if (c.refused) {
            EXPECT_EQ(sets, 0);
            EXPECT_TRUE(said.contains(TextTable::text(353).arg(kMain))) << said.toStdString();
            EXPECT_EQ(heldPassword(n, kMain), kOld.toUtf8());
            continue;
        }
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        EXPECT_EQ(heldPassword(n, kMain), kNew.toUtf8());
        EXPECT_TRUE(recordLogsIn(n, 1, kMain, kNew));
    }
    for (const auto& c : cases)
        giveUsers(c.device, { kMain });
}

TEST_F(PasswordPathsLab, EveryLoginSendsTheUserNameAsTheDeviceKeepsIt)
{
    const int n = 9;
    for (const LoginWay& way : loginWays()) {
        // It proves the session's password, whose user the device knows.
        if (std::string(way.name) == "the second authentication")
            continue;
        SCOPED_TRACE(way.name);
        for (const UserName& name : kUserNames) {
            SCOPED_TRACE(name.what);
            if (name.goes) {
                giveUsers(n, { name.text });
                EXPECT_TRUE(way.logsIn(n, name.text, kOld));
                continue;
            }
            // Nothing of a name that cannot go reaches the device.
            giveUsers(n, { kMain });
            clearReceived(n);
            EXPECT_FALSE(way.logsIn(n, name.text, kOld));
            for (const Json::Value& e : allReceived(n))
                EXPECT_FALSE(way.carried(e)) << e.toStyledString();
        }
    }
    giveUsers(n, { kMain });
}

} // namespace test_password_paths_lab
