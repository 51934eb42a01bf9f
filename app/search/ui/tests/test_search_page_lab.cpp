// The search page against 200 simulated devices, 20 of them ONVIF-capable:
// one search lists every device once, in IP order, whichever searches the
// edition runs; the ONVIF view lists the ONVIF devices, and its Query fills
// their rows with what each device answers.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceTexts.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/LabSearch.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "vlonvifs.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace test_search_page_lab
{

namespace
{

constexpr int kDevices = 200;

class SearchPageLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "7", "--onvif-percent", "10" });
        VLOnvifInit();
        // Listening times that a loaded machine's simulator of 200 devices
        // fills (the ONVIF search: probes for 2 s, then waits 8 s more).
        VLOnvifSetSearchTimeout(2, 8, 10);
        SearchTransport::install(&patient());
    }
    static void TearDownTestSuite()
    {
        SearchTransport::install(nullptr);
        VLOnvifRelease();
        VlnetLabSuite::TearDownTestSuite();
    }
    static LabSearch& patient()
    {
        static LabSearch transport;
        return transport;
    }

    // Devsim's addresses, all of them or those of the ONVIF devices.
    static QSet<QString> simulated(bool onvifOnly)
    {
        QSet<QString> ips;
        const Json::Value list = sim->must(R"({"cmd":"list"})")["devices"];
        for (const Json::Value& d : list) {
            if (!onvifOnly || d["onvif"].asBool())
                ips.insert(QString::fromStdString(d["ip"].asString()));
        }
        return ips;
    }

    static ShellTestOptions edition(int e)
    {
        ShellTestOptions o;
        o.edition = e;
        o.curpro = 0;
        return o;
    }

    // Runs one search of the page and waits for its publication.
    static QList<DeviceInfo*> searchOnce(SearchFrame& page, ToolBarFrame& bar, int mode)
    {
        if (mode == 0)
            page.startSearch();
        else
            page.setSearchMode(mode);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000 && !bar.button(ToolBarButton::Search)->isEnabled())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(bar.button(ToolBarButton::Search)->isEnabled()) << "the search did not end";
        return page.currentModel()->devices();
    }

    // Searches until the page lists every address of `expected`, at most
    // three times (a simulator on a loaded machine may miss one search's
    // listening time); the devices of the last search. A search of the LAN
    // view counts only when every device also answered the multicast search
    // (on a loaded machine one window may hear every device's LAN answer but
    // not every multicast one), and the first listens briefly; the ONVIF
    // view's search takes its own time whatever the window.
    static QList<DeviceInfo*> search(
        SearchFrame& page, ToolBarFrame& bar, int mode, const QSet<QString>& expected)
    {
        QList<DeviceInfo*> found;
        for (int attempt = 0; attempt < 3; ++attempt) {
            waitUntilDevsimIdle();
            const bool brief = attempt == 0 && mode == 0;
            {
                std::optional<LabSearch::Briefly> window;
                if (brief)
                    window.emplace(patient());
                found = searchOnce(page, bar, mode == 0 || attempt == 0 ? mode : 0);
            }
            QSet<QString> ips;
            bool multicast = true;
            for (DeviceInfo* d : found) {
                ips.insert(d->ip());
                multicast = multicast && d->searchSource.load() != 0;
            }
            if (ips.contains(expected) && (multicast || mode != 0))
                break;
        }
        return found;
    }

    static void expectOnceEachInIpOrder(const QList<DeviceInfo*>& found, const QSet<QString>& expected)
    {
        QSet<QString> ips;
        QSet<QString> macs;
        quint32 last = 0;
        for (DeviceInfo* d : found) {
            ips.insert(d->ip());
            macs.insert(d->macKey());
            const QByteArray text = d->ip().toLatin1();
            unsigned char b[4] = {};
            ASSERT_EQ(parseIPv4(text.constData(), b), 1) << d->ip().toStdString();
            const quint32 value = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
            EXPECT_GT(value, last) << d->ip().toStdString();
            last = value;
        }
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_EQ(ips, expected);
        EXPECT_EQ(macs.size(), expected.size());
    }
};

} // namespace

TEST_F(SearchPageLab, BothLanSearchesListEveryDeviceOnceInIpOrder)
{
    ShellTestEnv env(edition(34));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    const QList<DeviceInfo*> found = search(page, bar, 0, simulated(false));
    expectOnceEachInIpOrder(found, simulated(false));
    int merged = 0;
    for (DeviceInfo* d : found)
        merged += d->searchSource.load() != 0 ? 1 : 0;
    EXPECT_EQ(merged, kDevices) << "every device answers the multicast search";
    // A second search lists them all again, once.
    expectOnceEachInIpOrder(search(page, bar, 0, simulated(false)), simulated(false));
    DeviceInfoMng::instance()->setDevices({});
}

TEST_F(SearchPageLab, TheMulticastSearchAloneListsEveryDevice)
{
    ShellTestEnv env(edition(0));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    expectOnceEachInIpOrder(search(page, bar, 0, simulated(false)), simulated(false));
    DeviceInfoMng::instance()->setDevices({});
}

TEST_F(SearchPageLab, TheOnvifViewListsTheOnvifDevices)
{
    ShellTestEnv env(edition(34));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    bar.protocolCombo()->setCurrentIndex(1);
    const QList<DeviceInfo*> found = search(page, bar, 1, simulated(true));
    expectOnceEachInIpOrder(found, simulated(true));
    EXPECT_EQ(found.size(), kDevices / 10);
    for (DeviceInfo* d : found)
        EXPECT_TRUE(d->isOnvif);
    DeviceInfoMng::instance()->setDevices({});
}

TEST_F(SearchPageLab, QueryFillsTheCheckedOnvifRowsWithWhatEachDeviceAnswers)
{
    ShellTestEnv env(edition(34));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    bar.protocolCombo()->setCurrentIndex(1);
    const QList<DeviceInfo*> found = search(page, bar, 1, simulated(true));
    ASSERT_EQ(found.size(), kDevices / 10);

    // Devsim's index of each listed address.
    QMap<QString, int> indexOf;
    QSet<QString> activated;
    const Json::Value list = sim->must(R"({"cmd":"list"})")["devices"];
    for (const Json::Value& d : list) {
        const QString ip = QString::fromStdString(d["ip"].asString());
        indexOf.insert(ip, d["index"].asInt());
        if (d["activated"].asBool())
            activated.insert(ip);
    }
    QMap<DeviceInfo*, QString> ips;
    for (DeviceInfo* d : found)
        ips.insert(d, d->ip());
    QPushButton* query = page.findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"));
    ASSERT_NE(query, nullptr);

    // Three activated devices (an inactive one has no account to log in
    // with), one after the other, as a user picks a row and presses Query.
    // Each now holds settings the search did not hear: only the query
    // brings them into its row.
    QList<int> rows;
    for (int row = 0; row < found.size() && rows.size() < 3; ++row) {
        const DeviceInfo* d = page.currentModel()->deviceAt(page.currentView()->model()->index(row, 0));
        if (d && activated.contains(d->ip()))
            rows.append(row);
    }
    ASSERT_EQ(rows.size(), 3);
    QSet<DeviceInfo*> asked;
    for (int row : rows) {
        SCOPED_TRACE(row);
        const QModelIndex index = page.currentView()->model()->index(row, 0);
        DeviceInfo* d = page.currentModel()->deviceAt(index);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(indexOf.contains(d->ip())) << d->ip().toStdString();
        const int n = indexOf.value(d->ip());
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + R"(,"state":{"network":{"mask":"255.255.254.0","gateway":"192.168.0.254","dhcp":false}}})");
        const int webPort = state(n)["network"]["web_port"].asInt();
        page.currentView()->setCurrentIndex(index);
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditUserName"))->setText(QStringLiteral("admin"));
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"))->setText(QStringLiteral("Admin_123"));
        query->click();
        asked.insert(d);
        EXPECT_FALSE(query->isEnabled()) << "the page works";
        EXPECT_TRUE(vltest::pollUntil(
            [&] {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                // The login's end too: a query that runs on a pool thread
                // tells the page before it logs out.
                return page.workList().isEmpty() && query->isEnabled() && !d->isBusy();
            },
            60000))
            << "the query did not end";
        EXPECT_EQ(d->status(DeviceInfo::NetworkFamily), 24);
        EXPECT_FALSE(d->statusText(DeviceInfo::NetworkFamily).isEmpty());
        EXPECT_EQ(d->netmask(), QStringLiteral("255.255.254.0"));
        EXPECT_EQ(d->gateway(), QStringLiteral("192.168.0.254"));
        EXPECT_EQ(d->webPort(), webPort);
        EXPECT_EQ(d->networkMode(), VLONVIF_ADDRESS_STATIC);
        EXPECT_EQ(d->connectionHandle, 0) << "logged out";
        bool heard = false;
        const Json::Value received
            = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
        for (const Json::Value& r : received)
            heard = heard || r["transport"].asString() == "onvif";
        EXPECT_TRUE(heard) << "the device was not asked over ONVIF";
    }
    // Every address stays; the others were not asked.
    for (DeviceInfo* d : found) {
        EXPECT_EQ(d->ip(), ips.value(d));
        if (!asked.contains(d)) {
            EXPECT_NE(d->status(DeviceInfo::NetworkFamily), 24) << d->ip().toStdString();
            EXPECT_NE(d->gateway(), QStringLiteral("192.168.0.254")) << d->ip().toStdString();
        }
    }
    DeviceInfoMng::instance()->setDevices({});
}

} // namespace test_search_page_lab
