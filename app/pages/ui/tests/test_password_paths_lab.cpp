// Every path on which the program gives a device a password, against
// simulated devices, each with a password of ASCII only, one with a Latin-1
// letter, one with a character outside Latin-1 and one holding a lone
// surrogate: the first password of the login page over the web and over
// VLNet, the password page's batch and the single-device dialog's user
// page over the web and over VLNet in both password layouts, and the
// initial device page's activation by multicast. Either the device keeps
// the password's UTF-8 bytes and the workers' logins pass with it over the
// web interface and over VLNet, or the path refused it before anything was
// sent (the device received no set, kept what it had, and the user is told
// why).
//
// Then every way the program logs in or proves a password (the workers',
// the login page's session, the read-backs, over either transport; the
// workers' and the GUI thread's HTTP Digest; the second authentication)
// meets a device holding each password as UTF-8; a password that cannot go
// never reaches the device.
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
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/User.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/FirstPasswordTyping.h"
#include "support/PageLab.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

namespace
{

const QString kOld = QLatin1String(GKAppSetting::kDefaultPassword);
const QString kMain = QStringLiteral("admin"); // the generated devices' main account
const QString kDefaultUser = QLatin1String(GKAppSetting::kDefaultUser);

// The passwords every path is given (the devices' rules take each: 8 to 32
// bytes of at least two kinds).
struct Password {
    const char* what;
    QString text;
    bool goes; // a transport can carry it at all
};
const Password kPasswords[] = {
    { "ASCII", QStringLiteral("Kelp74Rx"), true },
    { "a Latin-1 letter", QStringLiteral("Kelp74Rx\u00e9"), true },
    { "outside Latin-1", QStringLiteral("Kelp74Rx\u20ac"), true },
    { "a lone surrogate", QStringLiteral("Kelp74Rx") + QChar(0xD800), false },
};

class PasswordPathsLab : public PageLabSuite
{
public:
    // For the paths and ways below.
    using PageLabSuite::received;
    using PageLabSuite::sim;
    using PageLabSuite::state;

protected:
    // Devices 0 to 8 serve one path each, 9 the logins; every wrong
    // password is refused as such, never by a lock.
    static void SetUpTestSuite()
    {
        startPagesLab(10, 71, { "--https-port", "0", "--login-lock-after", "0" });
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
    // The account whose password it sets, and the bytes its field takes.
    QString account;
    int maxBytes;
    bool firstPassword; // the device waits for its first password
    std::vector<std::string> setRequests; // what the device notes of a set
    SetPassword set;
    // Its edits take printable ASCII only (LineEdit): a password with any
    // other character is refused as it is typed and never reaches the page.
    bool asciiEdits = false;
};

bool printableAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 33 || c.unicode() > 126)
            return false;
    }
    return true;
}

// The login page's first password, through its dialog, by the protocol's
// own request.
QString firstPasswordOnTheLoginPage(int n, int protocol, const QString& password)
{
    ShellTestEnv env(withProtocol(protocol));
    LoginFrame::setFirstLoginPending(false);
    LoginFrame page;
    DialogAnswers answers;
    int asked = 0;
    answers.onDialog = typingFirstPassword(password, &asked);
    const Json::Value network = networkOf(n);
    page.form().m_pEdtIP->setText(QString::fromStdString(network["ip"].asString()));
    page.form().m_pEdtPort->setText(QString::number(network[protocol ? "media_port" : "web_port"].asInt()));
    page.setUserPassword(kDefaultUser, QString());
    emit page.IsLoginFrame();
    EXPECT_TRUE(vltest::pumpUntil([&] { return asked == 1 && !page.firstPasswordUnderWay(); }, 60000));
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

// Gives `edit` the text as a user gives it (insert, as a paste): empty
// where the edit took it, else what it took.
QString typed(QLineEdit* edit, const QString& text)
{
    edit->clear();
    edit->insert(text);
    return edit->text() == text ? QString() : QStringLiteral("the edit took \"%1\" of it").arg(edit->text());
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
    page.form().m_pEdtNewPwd->setText(password);
    page.form().m_pEdtConfirmPwd->setText(password);
    EXPECT_EQ(page.checkInput(), User::Valid);
    const User::ChangeOutcome outcome = WorkerFrame::awaitJob(page.changeJob());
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
    ui.m_pEditPwd->setText(password);
    ui.m_pEditConfirmPwd->setText(password);
    ui.m_pComSetMode->setCurrentIndex(1);
    ui.m_pEditSyncIPCPwd->setText(password);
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
        { "first password, web", 0, kDefaultUser, 127, true, { "/API/FirstLogin/Password/Set" },
            [](int n, const QString& p) { return firstPasswordOnTheLoginPage(n, 0, p); } },
        { "first password, VLNet", 1, kDefaultUser, 255, true, { "SAVE_PASSWORD" },
            [](int n, const QString& p) { return firstPasswordOnTheLoginPage(n, 1, p); } },
        { "password page, web", 2, kMain, 16, false, { userSet },
            [](int n, const QString& p) { return passwordPage(n, 0, p); }, true },
        { "password page, VLNet, 32-byte layout", 3, kMain, 16, false, { "SET_PARAM" },
            [](int n, const QString& p) { return passwordPage(n, 1, p); }, true },
        { "password page, VLNet, 8-byte layout", 4, kMain, 8, false, { "SET_PARAM" },
            [](int n, const QString& p) { return passwordPage(n, 1, p); }, true },
        { "user page, web", 5, kMain, 127, false, { userSet },
            [](int n, const QString& p) { return userPage(n, 0, p); } },
        { "user page, VLNet, 32-byte layout", 6, kMain, 32, false, { "SET_PARAM" },
            [](int n, const QString& p) { return userPage(n, 1, p); } },
        { "user page, VLNet, 8-byte layout", 7, kMain, 8, false, { "SET_PARAM" },
            [](int n, const QString& p) { return userPage(n, 1, p); } },
        { "initial device page", 8, kMain, 32, true, { "SET_PASSWORD" },
            [](int n, const QString& p) { return initialDevicePage(n, p); } },
    };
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
                return SettingReadBack::WebLogin(readBackTarget(n, 0, u, p)).outcome()
                    == SettingReadBack::Login::LoggedIn;
            },
            webCredentials },
        { "a read-back's login, VLNet",
            [](int n, const QString& u, const QString& p) {
                ShellTestEnv env;
                return SettingReadBack::VlnetLogin(readBackTarget(n, 1, u, p)).outcome()
                    == SettingReadBack::Login::LoggedIn;
            },
            mediaLogin },
        { "the workers' HTTP Digest",
            [](int n, const QString& u, const QString& p) {
                ShellTestEnv env;
                WorkerFrame::WebRun run(webSetup(n), QString());
                run.setCredentials(u, p);
                return run.write(HttpWriteKeysForTests::key(kWebLogin), "{}").outcome
                    == WorkerFrame::Outcome::Ok;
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
                const auto proof = run.secondaryAuth(true);
                if (!proof)
                    return false;
                QJsonObject data;
                data.insert(QStringLiteral("base_secondary_authentication"), *proof);
                if (run.write(HttpWriteKeysForTests::key("/API/Web/Heartbeat"), WorkerFrame::envelope(data))
                        .outcome
                    != WorkerFrame::Outcome::Ok)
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
    // Its user edit takes printable ASCII only (LineEdit).
    bool asciiEdit = false;
};

std::vector<NamePath> namePaths()
{
    const QString edit = QStringLiteral("the edit took");
    const QString noSession = QStringLiteral("no session");
    const std::string userSet = "/API/SystemConfig/User/Set";
    return {
        { "password page, web", 2, { userSet },
            [](int n, const QString& u) { return passwordPage(n, 0, kNew, u); }, kNew, edit, true },
        { "password page, VLNet, 32-byte layout", 3, { "SET_PARAM" },
            [](int n, const QString& u) { return passwordPage(n, 1, kNew, u); }, kNew, edit, true },
        { "password page, VLNet, 8-byte layout", 4, { "SET_PARAM" },
            [](int n, const QString& u) { return passwordPage(n, 1, kNew, u); }, kNew, edit, true },
        { "user page, web", 5, { userSet }, [](int n, const QString& u) { return userPage(n, 0, kNew, u); },
            kNew, noSession },
        { "user page, VLNet, 32-byte layout", 6, { "SET_PARAM" },
            [](int n, const QString& u) { return userPage(n, 1, kNew, u); }, kNew, noSession },
        { "user page, VLNet, 8-byte layout", 7, { "SET_PARAM" },
            [](int n, const QString& u) { return userPage(n, 1, kNew, u); }, kNew, noSession },
        { "settings page Modify, VLNet", 8, { "SET_NEW_DEV_INFO" },
            [](int n, const QString& u) { return settingsPageModify(n, 1, u); }, kOld, edit },
        { "settings page Modify, multicast", 0, { "UPDATE_INFO" },
            [](int n, const QString& u) { return settingsPageModify(n, 0, u); }, kOld, TextTable::text(354) },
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

TEST_F(PasswordPathsLab, WhatEachPathSetsLogsInOverEitherTransportOrIsRefusedBeforeSending)
{
    for (const SetPath& path : setPaths()) {
        SCOPED_TRACE(path.name);
        const int n = path.device;
        for (const Password& password : kPasswords) {
            SCOPED_TRACE(password.what);
            // The device as the path finds it: new, or with the old password.
            if (path.firstPassword)
                setDevice(n, R"({"activated":false})");
            else
                setDevice(
                    n, "{\"users\":[{\"name\":" + quoted(kMain) + ",\"password\":" + quoted(kOld) + "}]}");
            clearReceived(n);
            const QByteArray wire = password.text.toUtf8();
            const bool typedAway = path.asciiEdits && !printableAscii(password.text);
            const bool taken = password.goes && wire.size() <= path.maxBytes && !typedAway;

            const QString said = path.set(n, password.text);

            // The device's side: what it got and what it keeps.
            int sets = 0;
            for (const Json::Value& e : allReceived(n))
                for (const std::string& what : path.setRequests)
                    sets += e["what"] == what ? 1 : 0;
            const Json::Value s = state(n);
            if (!taken) {
                EXPECT_EQ(sets, 0) << "refused before anything was sent";
                // The user is told why: a character that cannot go, or the
                // field's limit.
                const QString why = typedAway ? QStringLiteral("the edit took")
                    : password.goes           ? QString::number(path.maxBytes)
                                              : TextTable::text(257);
                EXPECT_TRUE(said.contains(why)) << said.toStdString();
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
            // And the program logs in with it, over either transport.
            for (const int p : { 0, 1 }) {
                SCOPED_TRACE(p ? "VLNet login" : "web login");
                EXPECT_TRUE(recordLogsIn(n, p, path.account, password.text));
            }
        }
    }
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

TEST_F(PasswordPathsLab, WhatEachPathSendsAsAUserNameLogsInAfterwardsOrIsRefusedBeforeSending)
{
    for (const NamePath& path : namePaths()) {
        SCOPED_TRACE(path.name);
        const int n = path.device;
        for (const UserName& name : kUserNames) {
            SCOPED_TRACE(name.what);
            // The device's one user, its main account, by that name where
            // it can hold it.
            const QString held = name.goes ? name.text : kMain;
            giveUsers(n, { held });
            clearReceived(n);
            const bool typedAway = path.asciiEdit && !printableAscii(name.text);
            const bool taken = name.goes && !typedAway;

            const QString said = path.run(n, name.text);

            int sent = 0;
            for (const Json::Value& e : allReceived(n))
                for (const std::string& what : path.requests)
                    sent += e["what"] == what ? 1 : 0;
            // No user renamed, none added.
            EXPECT_EQ(userNames(n), QStringList { held });
            if (!taken) {
                EXPECT_EQ(sent, 0) << "refused before anything was sent";
                const QString why = typedAway ? QStringLiteral("the edit took") : path.uncarried;
                EXPECT_TRUE(said.contains(why)) << said.toStdString();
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
}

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
