// The login page against simulated devices, as the user drives it: a new
// device is asked for its first password when the page is shown, gets it
// through the first-password dialog and then logs in with it; a password
// changed on the dialog's user page is followed by a login with the new
// password; a refused login says why; a restore that takes the device's
// password or address asks first, and afterwards the page and the search
// page's row say where the device went; after a switch of the protocol
// menu the restore page shows the new transport's boxes and the port field
// the device's port for it; and at VLNet's own limits a login to a port of
// another protocol, or to one that closes at once, ends with a failure on
// the line and leaves no socket open.
#include "DialogAnswers.h"
#include "MockClock.h"
#include "SessionFixture.h"
#include "ShellTestEnv.h"
#include "TableDevices.h"
#include "devices/DeviceInfoMng.h"
#include "pages/ui/Default.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/Reboot.h"
#include "pages/ui/User.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/FirstPasswordTyping.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

namespace test_login_page_lab
{

namespace
{

constexpr const char* kMediaport = "/new-cgi-bin/mediaport.cgi";

ShellTestOptions protocol(int p)
{
    ShellTestOptions o;
    o.curpro = p;
    return o;
}

// What the protocol menu's entry of `p` does.
void chooseProtocol(int p)
{
    GKAppSetting* settings = GKAppSetting::instance();
    settings->setProtocol(settings->protocols().indexOf(p));
}

// This process's TCP sockets to `ip`:`port`, in any state: a socket the
// program has closed holds no descriptor any more, one left open (a peer's
// close unread) still does.
int socketsTo(const QString& ip, int port)
{
    std::set<QByteArray> inodes;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
        const QString target = fd.symLinkTarget();
        const int at = target.indexOf(QLatin1String("socket:["));
        if (at >= 0)
            inodes.insert(target.mid(at + 8).chopped(1).toLatin1());
    }
    in_addr address {};
    ::inet_pton(AF_INET, ip.toLatin1().constData(), &address);
    // The kernel's spelling: the address word as the host reads it, the port.
    const QByteArray four = QByteArray::number(address.s_addr, 16).toUpper().rightJustified(8, '0');
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QByteArray remotes[] = { four + ':' + portHex, "0000000000000000FFFF0000" + four + ':' + portHex };
    int count = 0;
    for (const char* table : { "/proc/self/net/tcp", "/proc/self/net/tcp6" }) {
        QFile file { QString::fromLatin1(table) };
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10)
                continue;
            const bool toIt = fields[2] == remotes[0] || fields[2] == remotes[1];
            if (toIt && inodes.count(fields[9]))
                ++count;
        }
    }
    return count;
}

class LoginPageLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "8", "--seed", "41", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    }
    void SetUp() override { LoginFrame::setFirstLoginPending(false); }

    static QString ip(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    static QString portFor(int n, int protocol)
    {
        return QString::number(state(n)["network"][protocol ? "media_port" : "web_port"].asInt());
    }
    // Device n as the search page lists it.
    static DeviceInfo* listed(TableDevices& rows, int n)
    {
        TableDeviceSpec spec;
        spec.ip = ip(n);
        spec.mediaPort = portFor(n, 1).toInt();
        spec.webPort = portFor(n, 0).toInt();
        return rows.add(spec);
    }

    // Runs the GUI thread's events until `pred` holds (a minute at most).
    static bool until(const std::function<bool()>& pred) { return vltest::pumpUntil(pred, 60000); }
    static void fill(LoginFrame& page, int n, int p, const QString& user, const QString& password)
    {
        page.form().m_pEdtIP->setText(ip(n));
        page.form().m_pEdtPort->setText(portFor(n, p));
        page.setUserPassword(user, password);
    }
    static QString info(LoginFrame& page) { return page.dialog()->form().m_pLabInfo->text(); }
    static bool loggedIn(LoginFrame& page)
    {
        return page.session().state() == 101 && page.dialog()->pagesEnabled()
            && info(page) == TextTable::text(15);
    }
    // The flags the device answered to the mediaport requests since the
    // last call.
    static std::vector<int> flagsAnswered(int n)
    {
        std::vector<int> flags;
        for (const Json::Value& e : takeReceived(n, kMediaport))
            flags.push_back(e["flag"].asInt());
        return flags;
    }
};

} // namespace

// Over either protocol a new device gets the password typed into the
// first-password dialog over that protocol's own request (VLNet's at the
// media port, the web interface's at the web port), once: the line says it
// was set only once the device has it, and the Login that follows passes
// with it. A password the device's rules refuse leaves the device waiting
// and the line saying why. Where the device took the password and its
// answer was lost (cut with a reset, or never sent), the device is asked
// what it holds, and the line and the password edit say it; where the
// request was lost before the device took it, the device still waits.
TEST_F(LoginPageLab, ANewDeviceGetsItsFirstPasswordOverEitherProtocolOrTheLineSaysWhyNot)
{
    enum Refusal { None, BrokenRules, RulesTold, LostUntaken };
    const struct {
        const char* what;
        int protocol;
        int device;
        const char* password;
        Refusal refusal;
        std::string fault; // on the first password's answer: devsim's command
    } cases[] = {
        { "SDK", 1, 0, "First_pass1", None, "" },
        { "web", 0, 7, "First_pass2", None, "" },
        { "SDK, too short", 1, 0, "Short1", BrokenRules, "" },
        { "web, too short", 0, 7, "Short1", RulesTold, "" },
        { "SDK, the answer cut", 1, 0, "First_pass3", None,
            R"({"cmd":"fault","device":0,"command_faults":{"SAVE_PASSWORD":{"answer":"reset"}}})" },
        { "SDK, the answer never sent", 1, 0, "First_pass4", None,
            R"({"cmd":"fault","device":0,"command_faults":{"SAVE_PASSWORD":{"answer":"drop"}}})" },
        { "web, the answer cut", 0, 7, "First_pass5", None,
            R"({"cmd":"web","device":7,"faults":{"/API/FirstLogin/Password/Set":{"reset_after":true}}})" },
        { "web, lost before the device took it", 0, 7, "First_pass6", LostUntaken,
            R"({"cmd":"web","device":7,"faults":{"/API/FirstLogin/Password/Set":{"reset":true}}})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = c.device;
        const bool set = c.refusal == None;
        const bool lost = !c.fault.empty();
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":{\"activated\":false}}");
        sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(n) + R"(,"command_faults":{}})");
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + R"(,"clear":true})");
        if (lost)
            sim->must(c.fault);
        takeReceived(n, "");
        LoginFrame::setFirstLoginPending(false);
        ShellTestEnv env(protocol(c.protocol));
        const QString failed = TextTable::text(203) + QLatin1Char('\n');
        // VLNet's code says only that the rules were broken; the web's
        // "invalid_param" names none, and the device tells them (devsim's
        // standard set), with the one the password breaks.
        QString line = TextTable::text(156);
        if (c.refusal == BrokenRules)
            line = failed + TextTable::text(267);
        if (c.refusal == RulesTold)
            line = failed + TextTable::text(251) + QLatin1Char('\n')
                + TextTable::text(336).arg(8).arg(32).arg(2) + QLatin1Char('\n') + TextTable::text(250);
        if (c.refusal == LostUntaken)
            line = failed + TextTable::text(271);
        LoginFrame page;
        DialogAnswers answers;
        const QString typed = QLatin1String(c.password);
        int asked = 0;
        answers.onDialog = typingFirstPassword(typed, &asked);
        fill(page, n, c.protocol, QLatin1String(GKAppSetting::kDefaultUser), QString());
        // The main window shows the page.
        emit page.IsLoginFrame();
        ASSERT_TRUE(until([&] { return asked == 1 && !page.firstPasswordUnderWay(); }));
        ASSERT_TRUE(until([&] { return info(page) == line; })) << info(page).toStdString();
        EXPECT_EQ(answers.dialogTitles, QStringList { TextTable::text(154) });
        EXPECT_FALSE(page.dialog()->pagesEnabled());
        EXPECT_EQ(LoginFrame::firstLoginPending(), !set);
        EXPECT_EQ(page.form().m_pEdtPwd->text(), set ? typed : QString());

        // The device's side: the password went by the protocol's own
        // request, whole, and the device holds it or still waits.
        const Json::Value s = state(n);
        EXPECT_EQ(s["activated"].asBool(), set) << s.toStyledString();
        int flags = 0;
        int savePasswords = 0;
        int webFirst = 0;
        Json::Value got
            = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
        for (const Json::Value& e : got) {
            const std::string what = e["what"].asString();
            flags += what == kMediaport ? 1 : 0;
            savePasswords += what == "SAVE_PASSWORD" ? 1 : 0;
            if (what == "/API/FirstLogin/Password/Set") {
                ++webFirst;
                if (c.refusal == LostUntaken)
                    continue; // reset as it came: the device did not open it
                EXPECT_EQ(e["enc_password"].asString(), set ? "ok" : "too_short") << e.toStyledString();
                if (set) {
                    EXPECT_EQ(e["password"].asString(), c.password);
                }
            }
        }
        // A lost answer asks the device again whether it waits.
        EXPECT_EQ(flags, lost ? 2 : 1);
        EXPECT_EQ(savePasswords, c.protocol == 1 ? 1 : 0);
        EXPECT_EQ(webFirst, c.protocol == 0 ? 1 : 0);
        if (!set)
            continue;
        for (const Json::Value& user : s["users"]) {
            if (user["name"].asString() == GKAppSetting::kDefaultUser) {
                EXPECT_EQ(user["password"].asString(), c.password);
            }
        }

        // Login: the device answers 0 now, and the new password logs in.
        page.form().m_pBtnLogin->click();
        ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();
        EXPECT_EQ(asked, 1) << "no second dialog";
        EXPECT_FALSE(LoginFrame::firstLoginPending());
        page.session().logout();
    }
    for (const int n : { 0, 7 }) {
        sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(n) + R"(,"command_faults":{}})");
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + R"(,"clear":true})");
    }
}

TEST_F(LoginPageLab, APasswordChangeOnTheUserPageLogsInAgainWithTheNewPassword)
{
    for (const int p : { 1, 0 }) {
        SCOPED_TRACE(p);
        const int n = p ? 1 : 2;
        ShellTestEnv env(protocol(p));
        // The five seconds before the new login pass in one second: time
        // enough to see the login pending after the change.
        MockClock clock(0.2);
        LoginFrame page;
        DialogAnswers answers;
        const QString fresh = QStringLiteral("Changed_pw%1").arg(p);
        // The page changes the device's main user, "admin".
        fill(page, n, p, QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
        page.form().m_pBtnLogin->click();
        ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();

        DeviceConfig* dialog = page.dialog();
        dialog->form().m_pBtnModifyUser->click();
        dialog->userPage()->form().m_pEdtNewPwd->setText(fresh);
        dialog->userPage()->form().m_pEdtConfirmPwd->setText(fresh);
        dialog->form().m_pBtnSet->click();
        // The change runs off the GUI thread; its outcome comes back to it.
        ASSERT_TRUE(until([&] { return !dialog->isWorking(); }));
        EXPECT_EQ(answers.messageTextIds(), QList<int>({ 156 }));
        EXPECT_EQ(info(page), TextTable::text(77));
        EXPECT_EQ(page.form().m_pEdtPwd->text(), fresh);
        EXPECT_TRUE(page.reloginPending());
        EXPECT_FALSE(page.form().m_pBtnLogin->isEnabled());

        ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();
        EXPECT_EQ(page.session().password(), fresh);
        EXPECT_TRUE(page.form().m_pBtnLogin->isEnabled());
        page.session().logout();
    }
}

TEST_F(LoginPageLab, ARefusedLoginShowsWhyAndLeavesTheDialogDisabled)
{
    ShellTestEnv env(protocol(1));
    struct Case {
        const char* user;
        const char* password;
        int state;
        int text;
    };
    for (const Case& c :
        { Case { "nobody", "Not_the_one9", 104, 18 }, Case { "admin", "Not_the_one9", 103, 16 } }) {
        SCOPED_TRACE(c.user);
        LoginFrame page;
        fill(page, 3, 1, QLatin1String(c.user), QLatin1String(c.password));
        page.form().m_pBtnLogin->click();
        ASSERT_TRUE(until([&] { return info(page) == TextTable::text(c.text); })) << page.session().state();
        EXPECT_EQ(page.session().state(), c.state);
        EXPECT_FALSE(page.dialog()->pagesEnabled());
        page.session().logout();
    }
}

TEST_F(LoginPageLab, ARestoreThatTakesThePasswordOrTheAddressAsksFirstAndTheRowSaysWhereTheDeviceWent)
{
    using K = DialogReset::Kind;
    struct Case {
        const char* what;
        int device;
        K kind;
        QList<int> warning; // the question's lines
        int outcome; // the box, the page's line and the row
        bool moves; // to the factory's address
        const char* type; // the factory type sent
    };
    for (const Case& c :
        { Case { "factory defaults", 4, K::FactoryDefaults, { 342, 343 }, 341, true, "factory_defaults" },
            Case { "inactive", 5, K::Inactive, { 342 }, 338, false, "restore_to_inactive" } }) {
        SCOPED_TRACE(c.what);
        const int n = c.device;
        const QString address = ip(n);
        ShellTestEnv env(protocol(0));
        // The search page's row of the device.
        TableDevices rows;
        DeviceInfo* row = rows.add({ address });
        DeviceInfoMng::instance()->appendDevices(rows.list());
        CheckBoxTableModel table(nullptr, CheckBoxTableModel::SearchTable);
        table.setDevices(rows.list());
        const QModelIndex statusCell = table.index(0, table.statusColumn());

        LoginFrame page;
        DialogAnswers answers;
        fill(page, n, 0, QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
        page.form().m_pBtnLogin->click();
        ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();
        DeviceConfig* dialog = page.dialog();
        // What the device offers comes after the login.
        ASSERT_TRUE(until([&] { return !dialog->isWorking(); }));
        dialog->form().m_pBtnDefault->click();
        QComboBox* kinds = dialog->defaultPage()->form().m_pComCloudType;
        const int entry = kinds->findData(int(c.kind));
        ASSERT_GE(entry, 0) << "the device lists the kind";
        kinds->setCurrentIndex(entry);
        takeReceived(n, ""); // what came before

        // Asked first, in the batch restore's words; cancelled: nothing goes.
        QStringList lines;
        for (int id : c.warning)
            lines << TextTable::text(id);
        answers.queueMessageAnswer(ResultCancel);
        dialog->form().m_pBtnSet->click();
        ASSERT_TRUE(until([&] { return !dialog->isWorking(); }));
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].text, lines.join(QLatin1Char('\n')));
        EXPECT_EQ(answers.messages[0].buttonMode, GKMessageBox::OkCancel);
        for (const char* path : { "/API/Maintenance/TransKey/Get", "/API/Maintenance/Reset/Set" })
            EXPECT_TRUE(takeReceived(n, path).empty()) << path;
        EXPECT_TRUE(state(n)["activated"].asBool());
        EXPECT_EQ(page.session().state(), 101);

        // Confirmed: the device takes the reset.
        dialog->form().m_pBtnSet->click();
        ASSERT_TRUE(until([&] { return !dialog->isWorking(); }));
        const auto sets = takeReceived(n, "/API/Maintenance/Reset/Set");
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0]["reset"]["factory_type"].asString(), c.type) << sets[0].toStyledString();
        EXPECT_TRUE(sets[0]["reset"]["accounts"].asBool());
        ASSERT_TRUE(until([&] {
            const Json::Value s = state(n);
            return !s["activated"].asBool()
                && (s["network"]["ip"].asString() != address.toStdString()) == c.moves;
        })) << state(n).toStyledString();
        if (c.moves) {
            EXPECT_EQ(
                state(n)["network"]["ip"].asString(), state(n)["reset"]["factory_network"]["ip"].asString());
        }

        // The page says what became of the device, logged out, not as a
        // failed login.
        // Asked twice (cancelled, confirmed), then told.
        EXPECT_EQ(answers.messageTextIds(), QList<int>({ -1, -1, c.outcome }));
        EXPECT_EQ(info(page), TextTable::text(c.outcome));
        EXPECT_EQ(page.session().state(), 3);
        EXPECT_FALSE(dialog->pagesEnabled());
        // So does the search page's row, beside the address it shows.
        EXPECT_EQ(table.data(statusCell).toString(), TextTable::text(c.outcome));
        EXPECT_EQ(row->ip(), address);
        EXPECT_FALSE(row->isActivated());
        DeviceInfoMng::instance()->appendDevices({});
    }
}

TEST_F(LoginPageLab, AfterASwitchToVlnetTheRestorePageShowsItsBoxesAndASetReachesTheDevice)
{
    const int n = 6;
    ShellTestEnv env(protocol(0));
    DialogAnswers answers;
    TableDevices rows;
    LoginFrame page;
    page.setDevice(listed(rows, n));
    page.setUserPassword(QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
    page.form().m_pBtnLogin->click();
    ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();
    DeviceConfig* dialog = page.dialog();
    ASSERT_TRUE(until([&] { return !dialog->isWorking(); }));
    dialog->form().m_pBtnDefault->click();
    const Default::Form& f = dialog->defaultPage()->form();
    ASSERT_FALSE(f.m_pComCloudType->isHidden()) << "the device lists its reset types over the web";
    EXPECT_TRUE(f.m_pChkSystem->isHidden());

    // ≡ › Protocol › SDK: logged out, the device's media port on the line.
    chooseProtocol(1);
    ASSERT_TRUE(until([&] { return page.form().m_pEdtPort->text() == portFor(n, 1); }))
        << page.form().m_pEdtPort->text().toStdString();
    EXPECT_EQ(page.session().state(), 3);
    page.form().m_pBtnLogin->click();
    ASSERT_TRUE(until([&] { return loggedIn(page); })) << page.session().state();
    EXPECT_EQ(socketsTo(ip(n), portFor(n, 1).toInt()), 1) << "the session's connection";
    EXPECT_TRUE(f.m_pComCloudType->isHidden());
    for (const QCheckBox* box :
        { f.m_pChkDisplay, f.m_pChkRecord, f.m_pChkNetWork, f.m_pChkDevice, f.m_pChkSystem })
        EXPECT_FALSE(box->isHidden()) << box->objectName().toStdString();

    // One box ticked: the device takes VLNet's reset of it.
    sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + ",\"clear\":true}");
    f.m_pChkSystem->click();
    dialog->form().m_pBtnSet->click();
    ASSERT_TRUE(until([&] { return !dialog->isWorking(); }));
    EXPECT_EQ(answers.messageTextIds(), QList<int>({ 77 }));
    EXPECT_EQ(info(page), TextTable::text(77) + QLatin1Char('\n') + TextTable::text(347));
    Json::Value reset;
    EXPECT_TRUE(vltest::pollUntil([&] {
        const Json::Value got
            = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
        for (const Json::Value& e : got)
            if (e.isMember("reset"))
                reset = e["reset"];
        return !reset.isNull();
    }));
    Json::Value system(Json::arrayValue);
    system.append("system");
    EXPECT_EQ(reset["categories"], system) << reset.toStyledString();
    EXPECT_EQ(reset["network"].asString(), "keep") << reset.toStyledString();
    page.session().logout();
}

namespace
{

// VLNet at the limits it ships with, not the patient ones of the suite
// above: these logins fail, and how long they may take is the product's.
class LoginPageLimitsLab : public vltest::DevsimLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* name : { "VLNET_RECONNECT_MS", "VLNET_CONNECT_TIMEOUT_MS", "VLNET_REPLY_TIMEOUT_MS",
                 "VLNET_KEEPALIVE_MS" })
            unsetenv(name);
        startDevsim({ "--generate", "1", "--seed", "43", "--inactive-percent", "0", "--onvif-percent", "0",
            "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
        VLNetInit();
    }
    static void TearDownTestSuite()
    {
        VLNetRelease();
        stopDevsim();
    }
};

} // namespace

TEST_F(LoginPageLimitsLab, ALoginToAPortOfAnotherProtocolOrOneThatClosesEndsWithAFailureAndNoSocketOpen)
{
    const Json::Value network = state(0)["network"];
    const QString address = QString::fromStdString(network["ip"].asString());
    const int webPort = network["web_port"].asInt();
    ShellTestEnv env(protocol(0));
    TableDevices rows;
    TableDeviceSpec spec;
    spec.ip = address;
    spec.mediaPort = network["media_port"].asInt();
    spec.webPort = webPort;
    LoginFrame page;
    page.setDevice(rows.add(spec));
    page.setUserPassword(QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
    ASSERT_EQ(page.form().m_pEdtPort->text(), QString::number(webPort));
    // ≡ › Protocol › SDK: the media port, as choosing the device gives it.
    chooseProtocol(1);
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return page.form().m_pEdtPort->text() == QString::number(spec.mediaPort);
    })) << page.form().m_pEdtPort->text().toStdString();

    pages_test::ClosingPort closing;
    const struct {
        const char* what;
        QString ip;
        int port;
    } cases[] = {
        { "HTTP on the web port", address, webPort },
        { "a port that closes at once", QStringLiteral("127.0.0.1"), closing.port() },
    };
    const QString failed = TextTable::text(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page.form().m_pEdtIP->setText(c.ip);
        page.form().m_pEdtPort->setText(QString::number(c.port));
        page.form().m_pBtnLogin->click();
        // The outcome comes within VLNet's connect limit; the wait is only
        // a generous bound on it.
        ASSERT_TRUE(vltest::pumpUntil(
            [&] { return page.dialog()->form().m_pLabInfo->text().startsWith(failed); }, 60000))
            << page.dialog()->form().m_pLabInfo->text().toStdString();
        EXPECT_EQ(
            page.dialog()->form().m_pLabInfo->text(), failed + QLatin1Char('\n') + TextTable::text(271));
        EXPECT_TRUE(page.dialog()->form().m_pLabInfo->isEnabled());
        EXPECT_FALSE(page.dialog()->pagesEnabled());
        EXPECT_EQ(page.session().state(), 3);
        EXPECT_EQ(page.session().connectionHandle(), 0);
        EXPECT_TRUE(page.form().m_pBtnLogin->isEnabled());
        EXPECT_TRUE(vltest::pumpUntil([&] { return socketsTo(c.ip, c.port) == 0; }, 60000))
            << socketsTo(c.ip, c.port) << " socket(s) still open";
    }
}

namespace
{

// Devices that restart in a few seconds, so that a test sees them go and
// come back.
class DialogLineLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "6", "--seed", "47", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0", "--reboot-seconds", "3" });
    }
    static QString ip(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    static QString info(LoginFrame& page) { return page.dialog()->form().m_pLabInfo->text(); }
    static void login(LoginFrame& page, int n, int protocol)
    {
        page.form().m_pEdtIP->setText(ip(n));
        page.form().m_pEdtPort->setText(
            QString::number(state(n)["network"][protocol ? "media_port" : "web_port"].asInt()));
        page.setUserPassword(QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword));
        page.form().m_pBtnLogin->click();
    }
    static bool loggedIn(LoginFrame& page)
    {
        return page.session().state() == 101 && page.dialog()->pagesEnabled() && !page.dialog()->isWorking()
            && info(page) == TextTable::text(15);
    }
    // Runs the GUI thread's events until `pred` holds, noting every text
    // the line shows meanwhile.
    static bool watch(LoginFrame& page, QSet<QString>& seen, const std::function<bool()>& pred)
    {
        return vltest::pumpUntil(
            [&] {
                seen.insert(info(page));
                return pred();
            },
            60000);
    }
    static bool rebooting(int n, int bootsBefore)
    {
        const Json::Value s = state(n);
        return s["rebooting"].asBool() || s["boots"].asInt() > bootsBefore;
    }
    static bool back(int n, int bootsBefore)
    {
        const Json::Value s = state(n);
        return !s["rebooting"].asBool() && s["boots"].asInt() == bootsBefore + 1;
    }
};

} // namespace

// A restore (web restore defaults, a Record restore over SDK) or a reboot
// that the device took restarts it: the line gives the step's outcome and
// says the device is restarting, behind the box while it is open, while the
// device is away and after it is back, never "Login failed"; Login then
// logs in again, as the line says.
TEST_F(DialogLineLab, ARestoreOrRebootTheDeviceTookSaysItRestartsAndNeverThatALoginFailed)
{
    enum Action { RestoreDefaults, RecordRestore, Reboot };
    const struct {
        const char* what;
        int protocol;
        int device;
        Action action;
        int outcome;
    } cases[] = {
        { "web, restore defaults", 0, 0, RestoreDefaults, 77 },
        { "SDK, the record settings", 1, 1, RecordRestore, 77 },
        { "web, reboot", 0, 2, Reboot, 75 },
        { "SDK, reboot", 1, 3, Reboot, 75 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = c.device;
        ShellTestEnv env(protocol(c.protocol));
        const QString line = TextTable::text(c.outcome) + QLatin1Char('\n') + TextTable::text(347);
        LoginFrame page;
        DeviceConfig* dialog = page.dialog();
        login(page, n, c.protocol);
        ASSERT_TRUE(vltest::pumpUntil([&] { return loggedIn(page); }, 60000)) << page.session().state();
        if (c.action == Reboot) {
            dialog->form().m_pBtnReboot->click();
        } else {
            dialog->form().m_pBtnDefault->click();
            const Default::Form& f = dialog->defaultPage()->form();
            if (c.action == RestoreDefaults) {
                const int entry = f.m_pComCloudType->findData(int(DialogReset::Kind::RestoreDefaults));
                ASSERT_GE(entry, 0) << "the device lists the kind";
                f.m_pComCloudType->setCurrentIndex(entry);
            } else {
                f.m_pChkRecord->click();
            }
        }
        takeReceived(n, "");
        const int boots = state(n)["boots"].asInt();

        QSet<QString> seen;
        QString lineBehindTheBox;
        QList<int> boxes;
        bool awayWhileOpen = false;
        Dialogs::setMessageHook([&](const Dialogs::MessageRequest& r) {
            boxes << r.textId;
            // The box stays open while the device goes away: whatever its
            // closed session says comes now, behind the box.
            awayWhileOpen = watch(page, seen, [&] { return rebooting(n, boots); });
            watch(page, seen, [&] { return page.session().state() == 3; });
            lineBehindTheBox = info(page);
            return int(ResultOk);
        });
        if (c.action == Reboot)
            dialog->rebootPage()->form().m_pBtnReboot->click();
        else
            dialog->form().m_pBtnSet->click();
        ASSERT_TRUE(watch(page, seen, [&] { return !dialog->isWorking() && !boxes.isEmpty(); }));
        Dialogs::resetHooks();
        EXPECT_EQ(boxes, QList<int>({ c.outcome }));
        EXPECT_TRUE(awayWhileOpen) << "the device restarts";
        EXPECT_EQ(lineBehindTheBox, line);
        EXPECT_EQ(info(page), line);
        EXPECT_FALSE(dialog->pagesEnabled());
        EXPECT_EQ(page.session().state(), 3) << "the dialog ended the session";

        // Away, then back: the line says the same all along.
        ASSERT_TRUE(watch(page, seen, [&] { return back(n, boots); })) << state(n).toStyledString();
        // What was posted meanwhile is handled before the line is read again
        // (the ended session posts nothing more).
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        seen.insert(info(page));
        EXPECT_EQ(info(page), line);
        for (const QString& text : seen) {
            EXPECT_FALSE(text.startsWith(TextTable::text(16))) << text.toStdString();
            EXPECT_FALSE(text.startsWith(TextTable::text(345))) << text.toStdString();
        }

        // The device's side: what was asked of it.
        const Json::Value got
            = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
        Json::Value reset;
        int reboots = 0;
        for (const Json::Value& e : got) {
            if (e.isMember("reset"))
                reset = e["reset"];
            reboots += e["what"] == "/API/Maintenance/DeviceReboot/Set" || e["command"] == 303 ? 1 : 0;
        }
        if (c.action == Reboot) {
            EXPECT_EQ(reboots, 1);
        } else if (c.action == RecordRestore) {
            Json::Value record(Json::arrayValue);
            record.append("record");
            EXPECT_EQ(reset["categories"], record) << reset.toStyledString();
        } else {
            EXPECT_EQ(reset["factory_type"].asString(), "restore_defaults") << reset.toStyledString();
        }

        // What the line says to do works.
        page.form().m_pBtnLogin->click();
        ASSERT_TRUE(vltest::pumpUntil([&] { return loggedIn(page); }, 60000)) << page.session().state();
        page.session().logout();
    }
}

// A session whose login had passed and that ends without anything asked of
// the dialog (the device restarted from elsewhere) says that the session
// ended, not that a login failed: over the web its next heartbeat goes
// unanswered, over VLNet the device closes the connection.
TEST_F(DialogLineLab, ASessionThatEndsAfterItsLoginSaysSo)
{
    for (const int p : { 0, 1 }) {
        SCOPED_TRACE(p);
        const int n = 4 + p;
        ShellTestEnv env(protocol(p));
        LoginFrame page;
        login(page, n, p);
        ASSERT_TRUE(vltest::pumpUntil([&] { return loggedIn(page); }, 60000)) << page.session().state();
        sim->must("{\"cmd\":\"reboot\",\"device\":" + std::to_string(n) + "}");
        QSet<QString> seen;
        ASSERT_TRUE(watch(page, seen, [&] { return info(page) == TextTable::text(345); }))
            << info(page).toStdString();
        EXPECT_FALSE(page.dialog()->pagesEnabled());
        for (const QString& text : seen)
            EXPECT_FALSE(text.startsWith(TextTable::text(16))) << text.toStdString();
        page.session().logout();
    }
}

} // namespace test_login_page_lab
