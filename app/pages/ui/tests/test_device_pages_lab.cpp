// The network and product settings page and the password page against
// simulated devices, from their buttons: the search page lists the devices
// and reloads both pages; Modify moves three devices to consecutive
// addresses (multicast with the web-interface setting, VLNet with the VLNet
// setting), as devsim's list shows; Set writes a name and type that devsim
// then holds; Enable NTP switches the clock's NTP on; a password change on
// two devices, after which the new password logs in; the page's Search
// asks the search page, which lists the devices again.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceTexts.h"
#include "devices/tests/support/ConnectEvents.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "search/NetworkInput.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/LabSearch.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace test_device_pages_lab
{

namespace
{

// Runs the device info page and the password page against eight devsim devices, all answering
// searches. Each test builds a Window, whose search page fills both pages' tables, and uses
// searchAll before touching a page. Window::check selects rows, a page button starts a batch,
// batchEnds waits for it, and devsim's state confirms the result. The suite shares one LabSearch
// transport and one lab; tests pick different table rows so that one test's writes don't decide
// another's.
constexpr int kDevices = 8;
const char kFreshPassword[] = "Fresh_pass42";

// The main window's part that these pages need: the tool bar, the search
// page and the two pages, which the search page reloads.
struct Window {
    // The search page gets the tool bar and the two pages in its second and fourth page slots, so
    // its results reach both tables; the tool bar's search request starts a search on it.
    explicit Window(int protocol)
        : env(options(protocol))
    {
        search.setToolBar(&bar);
        info.setToolBar(&bar);
        password.setToolBar(&bar);
        search.setPages(nullptr, &info, nullptr, &password, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr);
        QObject::connect(&bar, &ToolBarFrame::SearchRequest, &search, &SearchFrame::startSearch);
        info.show();
    }
    ~Window()
    {
        // The records go while the settings still exist, once no work holds them.
        vltest::pumpUntil([] { return !DeviceInfoFrame::listedDeviceBusy(); }, 60000);
        search.currentModel()->clearDevices();
        info.tableModel()->clearDevices();
        password.tableModel()->clearDevices();
        DeviceInfoMng::instance()->setDevices({});
    }
    static ShellTestOptions options(int protocol)
    {
        ShellTestOptions o;
        o.curpro = protocol;
        return o;
    }

    // A search until every device is listed (at most three, after a brief
    // first one that counts only when every device also answered the
    // multicast search, which the pages' work relies on).
    bool searchAll(LabSearch& patient)
    {
        {
            // The brief-search object lives only in this block, so only the first attempt runs
            // under it.
            LabSearch::Briefly brief(patient);
            vltest::DevsimLabSuite::waitUntilDevsimIdle();
            search.startSearch();
            // The tool bar's Search button turns enabled again when a search ends; a search that
            // takes more than 120 s fails the whole call.
            if (!vltest::pumpUntil([&] { return bar.button(ToolBarButton::Search)->isEnabled(); }, 120000))
                return false;
            const QList<DeviceInfo*> found = info.tableModel()->devices();
            // A nonzero searchSource on every record is the "answered the multicast search"
            // condition; eight rows without it sends the search into the retry loop.
            if (found.size() == kDevices && std::all_of(found.begin(), found.end(), [](DeviceInfo* d) {
                    return d->searchSource.load() != 0;
                }))
                return true;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            vltest::DevsimLabSuite::waitUntilDevsimIdle();
            search.startSearch();
            if (!vltest::pumpUntil([&] { return bar.button(ToolBarButton::Search)->isEnabled(); }, 120000))
                return false;
            // Retries only need all eight rows, not the multicast answer.
            if (info.tableModel()->devices().size() == kDevices)
                return true;
        }
        return false;
    }

    template <class T> T* child(QWidget& page, const char* name)
    {
        // Finds a widget by object name; a missing one records a non-fatal failure naming it and
        // returns null.
        T* w = page.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Checks the rows of the devices at `ips` on `page`'s table.
    static void check(BatchPage& page, const QStringList& ips)
    {
        CheckBoxTableModel* model = page.tableModel();
        // Clears every row first so rows checked by an earlier call or search don't join the
        // batch.
        model->setAllCheckState(Qt::Unchecked);
        // Walks the sort proxy's rows, so each index is a proxy index as deviceAt receives it;
        // rows are matched by IP.
        for (int row = 0; row < model->sortProxy()->rowCount(); ++row) {
            const QModelIndex index = model->sortProxy()->index(row, 0);
            if (ips.contains(model->deviceAt(index)->ip()))
                model->setCheckState(index, Qt::Checked);
        }
        // Refreshes the model's checked list after the row changes, before the caller reads
        // checkedDevices.
        model->updateCheckedList();
    }

    // Declared first, so the test environment is built before the frames and destroyed after them.
    ShellTestEnv env;
    ToolBarFrame bar;
    SearchFrame search;
    DeviceInfoFrame info;
    ChangePassword password;
};

class DevicePagesLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Eight devices from a fixed seed, none inactive, none ONVIF, all with the application's
        // default password and HTTPS port 0.
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "57", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
        // Searches from every Window go through the shared patient transport until teardown
        // removes it, before the base lab stops.
        SearchTransport::install(&patient());
    }
    static void TearDownTestSuite()
    {
        SearchTransport::install(nullptr);
        VlnetLabSuite::TearDownTestSuite();
    }
    static LabSearch& patient()
    {
        // Function-local static: one transport for the whole suite, created on first use.
        static LabSearch transport;
        return transport;
    }

    // Reads the address devsim currently holds for device n, not the one in the page's table.
    static QString ipOf(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    // Devsim's device of a listed record.
    static int indexOf(const DeviceInfo* d)
    {
        // Matches devsim's list to a record by MAC key, which stays the same after Modify changes
        // the address; -1 when no device matches.
        const Json::Value list = sim->must(R"({"cmd":"list"})")["devices"];
        for (const Json::Value& e : list) {
            if (macKey(QString::fromStdString(e["mac"].asString())) == d->macKey())
                return e["index"].asInt();
        }
        return -1;
    }
    static void set(int n, const std::string& stateJson)
    {
        // stateJson is spliced in as raw text, so it must be a JSON object.
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    static int loginCode(int n, const QString& user, const QString& password)
    {
        // A stand-alone record filled from devsim's network state rather than from a search, so
        // the login does not depend on the page's records.
        DeviceInfo d;
        ConnectEvents events(&d);
        const Json::Value net = state(n)["network"];
        copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
        d.searchRecord.sdk.web_port = net["web_port"].asUInt();
        d.searchRecord.sdk.media_port = net["media_port"].asUInt();
        d.user = user;
        d.password = password;
        d.operation = DeviceInfo::QueryVersion;
        d.loginDevice();
        // Takes the first connect event's code; -1 when none arrives within the wait.
        const int code = events.waitFor(1) ? events.codes.front() : -1;
        d.logoutDevice(__LINE__);
        return code;
    }
    static bool batchEnds(BatchPage& page, int ms = 120000)
    {
        // Pumps the event loop so the batch can progress; the default limit is 120 s.
        return vltest::pumpUntil([&] { return !page.isBatchRunning(); }, ms);
    }
};

} // namespace

TEST_F(DevicePagesLab, ModifyMovesThreeDevicesToConsecutiveAddresses)
{
    // Protocol 0 then 1, each with a fresh Window; p * 3 picks rows 0–2 for p = 0 and rows 3–5 for
    // p = 1, so the second pass moves other devices.
    for (const int p : { 0, 1 }) {
        SCOPED_TRACE(p);
        Window w(p);
        ASSERT_TRUE(w.searchAll(patient()));
        const QList<DeviceInfo*> listed = w.info.tableModel()->devices();
        const QStringList ips { listed.at(p * 3)->ip(), listed.at(p * 3 + 1)->ip(),
            listed.at(p * 3 + 2)->ip() };
        Window::check(w.info, ips);
        QList<DeviceInfo*> batch;
        w.info.tableModel()->checkedDevices(batch);
        ASSERT_EQ(batch.size(), 3);
        // Devsim indexes are taken before Modify, since the devices' addresses change afterwards.
        QList<int> sims;
        for (DeviceInfo* d : batch)
            sims << indexOf(d);
        // Starting at .254 makes the three addresses cross into the next third octet.
        const QString first = p ? QStringLiteral("192.168.61.254") : QStringLiteral("192.168.60.254");
        w.child<QLineEdit>(w.info, "m_pEditStartIP")->setText(first);
        // Keeps the first device's current media port.
        w.child<QLineEdit>(w.info, "m_pEditMediaPort")->setText(QString::number(batch[0]->mediaPort()));
        w.child<QLineEdit>(w.info, "m_pEditGateway")->setText(QStringLiteral("192.168.0.1"));
        w.child<QLineEdit>(w.info, "m_pEditNetmask")->setText(QStringLiteral("255.255.0.0"));
        w.child<QPushButton>(w.info, "m_pBtnModify")->click();
        // The batch is reported as running right after the click.
        EXPECT_TRUE(w.info.isBatchRunning());
        ASSERT_TRUE(batchEnds(w.info));
        // 192.168.6x.254, 192.168.6x.255, 192.168.(6x+1).0
        const QStringList want = consecutiveAddresses(first, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(vltest::pollUntil([&] { return ipOf(sims[i]) == want[i]; }, 20000))
                << sims[i] << " at " << ipOf(sims[i]).toStdString();
    }
}

TEST_F(DevicePagesLab, SetWritesNameAndTypeThatTheDeviceThenHolds)
{
    Window w(1);
    ASSERT_TRUE(w.searchAll(patient()));
    // Row 6 is not among the rows that the Modify test moves.
    DeviceInfo* d = w.info.tableModel()->devices().at(6);
    const int n = indexOf(d);
    Window::check(w.info, { d->ip() });
    // Unchecks every product field so only the three checked below are written.
    for (int f = 0; f < DeviceInfoFrame::ProductFieldCount; ++f)
        w.info.productCheck(DeviceInfoFrame::ProductField(f))->setChecked(false);
    w.info.productCheck(DeviceInfoFrame::DeviceName)->setChecked(true);
    // Non-ASCII characters in the name test that the text reaches devsim without loss.
    w.info.productEdit(DeviceInfoFrame::DeviceName)->setText(QStringLiteral("Lobby \u4e1c\u95e8"));
    w.info.productCheck(DeviceInfoFrame::DeviceType)->setChecked(true);
    w.info.productEdit(DeviceInfoFrame::DeviceType)->setText(QStringLiteral("IPC-T57"));
    w.info.productCheck(DeviceInfoFrame::KeyId)->setChecked(true);
    w.info.productEdit(DeviceInfoFrame::KeyId)->setText(QStringLiteral("0x1A2B"));
    w.child<QPushButton>(w.info, "m_pBtnSet")->click();
    ASSERT_TRUE(batchEnds(w.info));
    // The name is polled; the model is read once, after the name has arrived.
    EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["name"].asString() == "Lobby \u4e1c\u95e8"; }, 20000))
        << state(n)["name"].asString();
    EXPECT_EQ(state(n)["model"].asString(), "IPC-T57");
    EXPECT_EQ(d->lastStatus(), 5) << "success";
}

TEST_F(DevicePagesLab, EnableNtpReachesTheDevice)
{
    Window w(1);
    ASSERT_TRUE(w.searchAll(patient()));
    // Row 7 is not used by the other write tests.
    DeviceInfo* d = w.info.tableModel()->devices().at(7);
    const int n = indexOf(d);
    set(n, R"({"time":{"ntp":false}})");
    ASSERT_FALSE(state(n)["time"]["ntp"].asBool());
    Window::check(w.info, { d->ip() });
    w.child<QPushButton>(w.info, "m_pBtnEnableNTP")->click();
    ASSERT_TRUE(batchEnds(w.info)) << "status " << d->lastStatus() << ", program log:\n"
                                   << w.env.logTail(d->ip()).toStdString();
    EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["time"]["ntp"].asBool(); }, 20000));
}

TEST_F(DevicePagesLab, APasswordChangeOnTwoDevicesLogsInWithTheNewPassword)
{
    const QString user = QStringLiteral("admin");
    const QString old = QString::fromLatin1(GKAppSetting::kDefaultPassword);
    const QString fresh = QString::fromLatin1(kFreshPassword);
    QList<int> changed;
    {
        Window w(0);
        ASSERT_TRUE(w.searchAll(patient()));
        const QList<DeviceInfo*> listed = w.password.tableModel()->devices();
        // A fresh search leaves the header check box unchecked.
        EXPECT_EQ(w.password.tableView()->headCheckState(), Qt::Unchecked) << "no row checked after a search";
        Window::check(w.password, { listed.at(4)->ip(), listed.at(5)->ip() });
        // Devsim indexes are kept because the records go with the Window.
        changed << indexOf(listed.at(4)) << indexOf(listed.at(5));
        w.child<QLineEdit>(w.password, "m_pEditUserName")->setText(user);
        w.child<QLineEdit>(w.password, "m_pEditPassword")->setText(old);
        w.child<QLineEdit>(w.password, "m_pEditNewPWD")->setText(fresh);
        w.child<QLineEdit>(w.password, "m_pEditConfirmPWD")->setText(fresh);
        w.child<QPushButton>(w.password, "m_pBtnModify")->click();
        // The Upgrade button is disabled while the password batch runs and enabled again when it
        // ends.
        EXPECT_FALSE(w.bar.button(ToolBarButton::Upgrade)->isEnabled());
        ASSERT_TRUE(batchEnds(w.password));
        EXPECT_TRUE(w.bar.button(ToolBarButton::Upgrade)->isEnabled());
        EXPECT_EQ(listed.at(4)->status(DeviceInfo::PasswordFamily), 5);
        EXPECT_EQ(listed.at(5)->status(DeviceInfo::PasswordFamily), 5);
    }
    for (const int p : { 0, 1 }) {
        SCOPED_TRACE(p);
        // Each protocol setting gets its own environment; every changed device must accept the new
        // password and refuse the old one under both.
        ShellTestEnv env(Window::options(p));
        for (int n : changed) {
            EXPECT_EQ(loginCode(n, user, fresh), 101) << n;
            EXPECT_NE(loginCode(n, user, old), 101) << n;
        }
    }
}

// The page's Search asks the search page, which deletes the old records
// only once nothing holds them, and lists the devices again.
TEST_F(DevicePagesLab, SearchFromThePageListsTheDevicesAgain)
{
    Window w(1);
    ASSERT_TRUE(w.searchAll(patient()));
    // The search run counter shows that the button started a new search.
    const quint64 run = w.search.searchRun();
    w.child<QPushButton>(w.info, "m_pBtnSearch")->click();
    // The page's table is emptied as soon as the button is clicked, before any result arrives.
    EXPECT_TRUE(w.info.tableModel()->devices().isEmpty());
    EXPECT_GT(w.search.searchRun(), run);
    ASSERT_TRUE(vltest::pumpUntil([&] { return w.bar.button(ToolBarButton::Search)->isEnabled(); }, 120000));
    EXPECT_FALSE(w.info.isBatchRunning());
    EXPECT_FALSE(w.info.tableModel()->devices().isEmpty());
    // After the search, the page lists exactly the manager's records.
    EXPECT_EQ(w.info.tableModel()->devices(), DeviceInfoMng::instance()->devices());
}

} // namespace test_device_pages_lab
