// Modify on the search page against 100 simulated devices: every device of
// a batch moves to its consecutive address by multicast (the web-interface
// protocol setting) and through VLNet (the VLNet setting), three checked
// devices alone as well; every row ends with its status, the page enables
// itself again, and both a new search and devsim's own list show each device
// at its new address.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceTexts.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/LabSearch.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace test_search_page_modify_lab
{

namespace
{

constexpr int kDevices = 100;

class SearchPageModifyLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "17", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
        // Listening times that a loaded machine's simulator fills.
        SearchTransport::install(&patient());
    }
    static void TearDownTestSuite()
    {
        SearchTransport::install(nullptr);
        VlnetLabSuite::TearDownTestSuite();
    }
    static LabSearch& patient()
    {
        static LabSearch transport;
        return transport;
    }

    static ShellTestOptions settings(int protocol)
    {
        ShellTestOptions o;
        o.edition = 0;
        o.curpro = protocol;
        return o;
    }

    template <class T> static T* child(SearchFrame& page, const char* name)
    {
        T* w = page.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // One search of the page; the devices it lists.
    static QList<DeviceInfo*> search(SearchFrame& page, ToolBarFrame& bar)
    {
        waitUntilDevsimIdle();
        page.startSearch();
        EXPECT_TRUE(vltest::pumpUntil([&] { return bar.button(ToolBarButton::Search)->isEnabled(); }, 120000))
            << "the search did not end";
        return page.currentModel()->devices();
    }

    // Searches until every device is listed, at most three times (a
    // simulator on a loaded machine may miss one search's listening time).
    // The first search listens briefly and counts only when every device
    // also answered the multicast search, which the moves rely on.
    static QList<DeviceInfo*> searchAll(SearchFrame& page, ToolBarFrame& bar)
    {
        {
            LabSearch::Briefly brief(patient());
            const QList<DeviceInfo*> found = search(page, bar);
            if (found.size() == kDevices && everyMulticastAnswered(found))
                return found;
        }
        QList<DeviceInfo*> found;
        for (int attempt = 0; attempt < 3 && found.size() != kDevices; ++attempt)
            found = search(page, bar);
        return found;
    }

    static bool everyMulticastAnswered(const QList<DeviceInfo*>& found)
    {
        return std::all_of(
            found.begin(), found.end(), [](DeviceInfo* d) { return d->searchSource.load() != 0; });
    }

    // Devsim's devices: MAC key -> address.
    static QMap<QString, QString> simulated()
    {
        QMap<QString, QString> out;
        const Json::Value list = sim->must(R"({"cmd":"list"})")["devices"];
        for (const Json::Value& d : list)
            out.insert(macKey(QString::fromStdString(d["mac"].asString())),
                QString::fromStdString(d["ip"].asString()));
        return out;
    }

    // Checks `rows` (all when empty), enters static settings starting at
    // `firstIp`, presses Modify and waits until the page is enabled again
    // (`waitMs` from the last device that ended).
    // The devices' new addresses by MAC key.
    static QMap<QString, QString> modify(
        SearchFrame& page, ToolBarFrame& bar, const QList<int>& rows, const QString& firstIp, int waitMs)
    {
        CheckBoxTableModel* model = page.currentModel();
        model->setAllCheckState(Qt::Unchecked);
        if (rows.isEmpty()) {
            model->setAllCheckState(Qt::Checked);
        } else {
            for (int row : rows)
                model->setCheckState(
                    page.currentView()->model()->index(row, model->checkColumn()), Qt::Checked);
            model->updateCheckedList();
        }
        page.onHeadCheckChanged(Qt::Checked);
        child<QComboBox>(page, "m_pComNetMode")->setCurrentIndex(1);
        child<QLineEdit>(page, "m_pEditUserName")->setText(QLatin1String(GKAppSetting::kDefaultUser));
        child<QLineEdit>(page, "m_pEditPassword")->setText(QLatin1String(GKAppSetting::kDefaultPassword));
        child<QLineEdit>(page, "m_pEditIP")->setText(firstIp);
        child<QLineEdit>(page, "m_pEditGateway")->setText(QStringLiteral("192.168.0.1"));
        child<QLineEdit>(page, "m_pEditNetMask")->setText(QStringLiteral("255.255.0.0"));
        child<QLineEdit>(page, "m_pEditDNS1")->setText(QStringLiteral("192.168.0.53"));
        child<QLineEdit>(page, "m_pEditDNS2")->setText(QStringLiteral("192.168.0.54"));
        // The work list shrinks as devices end, over VLNet at once.
        QList<DeviceInfo*> list;
        model->checkedDevices(list);
        page.OnBtnModifyClicked();
        QMap<QString, QString> moved;
        for (DeviceInfo* d : list)
            moved.insert(d->macKey(), d->newIp);
        EXPECT_EQ(list.size(), rows.isEmpty() ? kDevices : rows.size());
        EXPECT_FALSE(bar.button(ToolBarButton::Search)->isEnabled()) << "the page works";
        QElapsedTimer t;
        t.start();
        // The bound counts from the last device that ended.
        EXPECT_TRUE(vltest::pumpWhileProgressing(
            [&] {
                return page.workList().isEmpty() && child<QPushButton>(page, "m_pBtnModify")->isEnabled()
                    && bar.button(ToolBarButton::Search)->isEnabled();
            },
            [&] { return static_cast<long long>(page.workList().size()); }, waitMs))
            << page.workList().size() << " devices still working";
        std::printf("[ batch ] %d devices modified in %lld ms\n", int(list.size()), (long long)t.elapsed());
        return moved;
    }

    // Every device of `moved` ended with a final status and its text:
    // `status`, or, for at most one device in twenty, a status of `lost`.
    // On a loaded host a device's answers can go unheard: without its
    // answer to the first pass it gets no nonce and turns the update down
    // ("need auth", 70), or nothing is heard (69). The program's word is
    // held to the device's: one that ended with `status` must have moved,
    // one that ended failed must not have (a device that took its settings
    // is looked for and ends with `status`). Where each device must now be
    // by MAC key: its new address, or, when it failed, `before`'s.
    static QMap<QString, QString> expectStatuses(const QList<DeviceInfo*>& devices,
        const QMap<QString, QString>& moved, const QMap<QString, QString>& before, int status,
        const QSet<int>& lost = {})
    {
        const QMap<QString, QString> listed = simulated();
        QMap<QString, QString> where = moved;
        int ended = 0;
        int others = 0;
        for (DeviceInfo* d : devices) {
            if (!moved.contains(d->macKey()))
                continue;
            ++ended;
            const int s = d->status(DeviceInfo::NetworkFamily);
            if (s != status && lost.contains(s)) {
                ++others;
                std::printf("[ batch ] %s ended with %d\n", qPrintable(d->ip()), s);
                where.insert(d->macKey(), before.value(d->macKey()));
                EXPECT_EQ(listed.value(d->macKey()).toStdString(), before.value(d->macKey()).toStdString())
                    << "devsim: a device the program calls failed moved: " << d->macKey().toStdString();
            } else {
                EXPECT_EQ(s, status) << d->ip().toStdString();
            }
            EXPECT_FALSE(d->statusText(DeviceInfo::NetworkFamily).isEmpty()) << d->ip().toStdString();
        }
        EXPECT_EQ(ended, moved.size());
        EXPECT_LE(others, moved.size() / 20);
        return where;
    }

    // A new search and devsim both show each device where `moved` says; the
    // first device given its new address (`moved`'s value differs from
    // `before`'s) in detail.
    static void expectMoved(SearchFrame& page, ToolBarFrame& bar, const QMap<QString, QString>& moved,
        const QMap<QString, QString>& before)
    {
        const QMap<QString, QString> listed = simulated();
        for (auto it = moved.begin(); it != moved.end(); ++it)
            EXPECT_EQ(listed.value(it.key()).toStdString(), it.value().toStdString())
                << "devsim: " << it.key().toStdString();
        // A moved device answers at its new address at once; a search that
        // runs while one still settles is repeated. The first listens
        // briefly: the others listen their whole time.
        QMap<QString, QString> found;
        bool first = true;
        vltest::pumpUntil(
            [&] {
                found.clear();
                QList<DeviceInfo*> listed;
                if (first) {
                    LabSearch::Briefly brief(patient());
                    listed = search(page, bar);
                    first = false;
                } else {
                    listed = search(page, bar);
                }
                for (DeviceInfo* d : listed)
                    found.insert(d->macKey(), d->ip());
                for (auto it = moved.begin(); it != moved.end(); ++it) {
                    if (found.value(it.key()) != it.value())
                        return false;
                }
                return true;
            },
            120000);
        EXPECT_EQ(found.size(), kDevices);
        for (auto it = moved.begin(); it != moved.end(); ++it)
            EXPECT_EQ(found.value(it.key()).toStdString(), it.value().toStdString())
                << "search: " << it.key().toStdString();
        // One device in detail.
        auto one = moved.begin();
        while (one != moved.end() && one.value() == before.value(one.key()))
            ++one;
        ASSERT_NE(one, moved.end()) << "no device moved";
        const Json::Value state = sim->must(
            "{\"cmd\":\"get\",\"device\":\"" + one.value().toStdString() + "\"}")["state"]["network"];
        EXPECT_EQ(state["mask"].asString(), "255.255.0.0");
        EXPECT_EQ(state["gateway"].asString(), "192.168.0.1");
    }
};

} // namespace

TEST_F(SearchPageModifyLab, AHundredDevicesMoveInOneBatchByMulticast)
{
    ShellTestEnv env(settings(0));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    const QList<DeviceInfo*> found = searchAll(page, bar);
    ASSERT_EQ(found.size(), kDevices);
    const QMap<QString, QString> before = simulated();
    const QMap<QString, QString> moved = modify(page, bar, {}, QStringLiteral("192.168.20.1"), 90000);
    ASSERT_EQ(moved.size(), kDevices);
    const QMap<QString, QString> where = expectStatuses(found, moved, before, 61, { 69, 70 });
    for (DeviceInfo* d : found)
        EXPECT_EQ(d->updateHandle.load(), nullptr) << "stopped and cleared";
    expectMoved(page, bar, where, before);
    DeviceInfoMng::instance()->setDevices({});
}

TEST_F(SearchPageModifyLab, AHundredDevicesMoveInOneBatchThroughVlnet)
{
    ShellTestEnv env(settings(1));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    const QList<DeviceInfo*> found = searchAll(page, bar);
    ASSERT_EQ(found.size(), kDevices);
    const QMap<QString, QString> before = simulated();
    const QMap<QString, QString> moved = modify(page, bar, {}, QStringLiteral("192.168.30.1"), 90000);
    ASSERT_EQ(moved.size(), kDevices);
    expectStatuses(found, moved, before, 5);
    // The rows show the new settings at once.
    for (DeviceInfo* d : found) {
        EXPECT_EQ(d->ip().toStdString(), moved.value(d->macKey()).toStdString());
        EXPECT_EQ(d->netmask(), QStringLiteral("255.255.0.0"));
    }
    expectMoved(page, bar, moved, before);
    DeviceInfoMng::instance()->setDevices({});
}

TEST_F(SearchPageModifyLab, ThreeCheckedDevicesMoveToConsecutiveAddresses)
{
    ShellTestEnv env(settings(0));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    const QList<DeviceInfo*> found = searchAll(page, bar);
    ASSERT_EQ(found.size(), kDevices);
    const QMap<QString, QString> before = simulated();
    const QMap<QString, QString> moved
        = modify(page, bar, { 3, 40, 77 }, QStringLiteral("192.168.40.250"), 60000);
    ASSERT_EQ(moved.size(), 3);
    EXPECT_EQ(QSet<QString>(moved.begin(), moved.end()),
        (QSet<QString> { "192.168.40.250", "192.168.40.251", "192.168.40.252" }));
    const QMap<QString, QString> where = expectStatuses(found, moved, before, 61, { 69, 70 });
    // The others stay where they were.
    const QMap<QString, QString> listed = simulated();
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!moved.contains(it.key())) {
            EXPECT_EQ(listed.value(it.key()).toStdString(), it.value().toStdString());
        }
    }
    expectMoved(page, bar, where, before);
    DeviceInfoMng::instance()->setDevices({});
}

} // namespace test_search_page_modify_lab
