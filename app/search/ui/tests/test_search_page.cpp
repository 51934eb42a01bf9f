// The search page: a search run and its publication on the GUI thread, the
// other pages' reload (the automatic-upgrade page too), the search refused
// while a device is busy, the views and the bottom panel by edition and
// width, the filter, the row click, the web page (only for a dotted IPv4
// address) and Modify and Query with the end of their batch.
#include "AppStyleSheet.h"
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/WorkPool.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"
#include "shell/ui/vlclientmsgpopup.h"
#include "support/FakeSearch.h" // app/search/tests
#include "sys/open_url.h"
#include "upgrade/ui/AutoUpgrade.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace test_search_page
{

namespace test_search_page
{

namespace
{

// A page that notes every reload: when, and what the lists held then.
template <class Page> class Counting : public Page
{
public:
    // Counts the devices DeviceInfoMng holds at each reload, so a test can tell whether a reload
    // came before the old devices went, after them, or after the new ones were published. The base
    // page's own reload is never run here.
    void refreshDeviceTable() override
    {
        listed.push_back(DeviceInfoMng::instance()->devices().size());
        // With a log attached, the reload also goes into the same sequence as the model reset that
        // the publication test logs, so the two can be put in order.
        if (log)
            log->push_back(QStringLiteral("reload"));
    }
    // One entry per reload, oldest first. Tests clear it between searches, so front() is the first
    // reload of the next search and back() is the latest.
    std::vector<int> listed;
    // Stays null unless a test attaches a vector; only the publication test does.
    std::vector<QString>* log = nullptr;
};

// Options for edition e with curpro set to protocol; every other option keeps its default.
ShellTestOptions edition(int e, int protocol = 0)
{
    ShellTestOptions o;
    o.edition = e;
    o.curpro = protocol;
    return o;
}

// A search page with the fake searches, a tool bar and two watching pages.
struct Page {
    // Built first from the options, so the edition and settings are in place before the fake, the
    // tool bar and the page exist.
    ShellTestEnv env;
    FakeSearch fake;
    // Constructed after fake, whose address it takes, and destroyed before it, so every
    // startSearch in a fixture reaches the fake's runs.
    SearchTransport::ScopedInstall install { &fake };
    std::unique_ptr<ToolBarFrame> bar;
    std::unique_ptr<SearchFrame> page;
    Counting<AutoUpgrade> autoUpgrade;
    Counting<DeviceInfoFrame> deviceInfo;

    // The tool bar exists before the page that is handed it. The watching pages fill the second
    // and thirteenth of setPages' slots, and every other slot is null.
    explicit Page(ShellTestOptions options = ShellTestOptions())
        : env(options)
    {
        bar = std::make_unique<ToolBarFrame>();
        page = std::make_unique<SearchFrame>();
        page->setToolBar(bar.get());
        page->setPages(nullptr, &deviceInfo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, &autoUpgrade, nullptr);
    }
    ~Page()
    {
        // Ends every run still open, so no answer or end arrives for a page that is about to go.
        fake.endAll();
        // Reset here while autoUpgrade and deviceInfo still live. Under member order alone, the
        // page would be destroyed after them while still holding pointers to them.
        page.reset();
        // DeviceInfoMng outlives each fixture, so its list is emptied and the next test starts
        // with no devices.
        DeviceInfoMng::instance()->setDevices({});
    }

    // One run of multicast answers at these addresses.
    void search(const std::vector<std::string>& ips)
    {
        // Answers go to the newest multicast run, the last one opened, so startSearch must open at
        // least one; edition 0 with curpro 0 opens exactly one.
        page->startSearch();
        const std::size_t i = fake.multicast.size() - 1;
        int n = 0;
        for (const std::string& ip : ips)
            fake.multicastAnswer(
                int(i), FakeSearch::multicastJson(ip, "00:00:00:00:01:" + std::to_string(10 + n++)));
        // Ending every run and then processing events lets the page publish on the GUI thread
        // before search returns.
        fake.endAll();
        QApplication::processEvents();
    }
    // Reads the model, not the view, so the order is the model's own: numeric by address, as the
    // publication test shows.
    QStringList shownIps() const
    {
        QStringList ips;
        for (DeviceInfo* d : page->currentModel()->devices())
            ips << d->ip();
        return ips;
    }
    template <class T> T* child(const char* name) const { return page->findChild<T*>(QLatin1String(name)); }
    // Indexes the current view's model, so a row number is a position in the view, not in the
    // order the answers arrived.
    QModelIndex cell(int row, int column) const { return page->currentView()->model()->index(row, column); }
};

} // namespace

TEST(SearchPage, PublicationRunsOnTheGuiThreadInItsOrder)
{
    Page p;
    std::vector<QString> log;
    p.deviceInfo.log = &log;
    bool modelSeen = false;
    // Runs at every reset. modelSeen limits the checks to the first reset that shows devices; by
    // then every device must already be in DeviceInfoMng and the call must be on the GUI thread.
    QObject::connect(p.page->currentModel(), &QAbstractItemModel::modelReset, [&] {
        if (!p.page->currentModel()->devices().isEmpty() && !modelSeen) {
            modelSeen = true;
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            EXPECT_EQ(DeviceInfoMng::instance()->devices().size(), 3) << "the lists before the model";
            log.push_back(QStringLiteral("model"));
        }
    });
    p.page->startSearch();
    // Search stays disabled from the start of a run until its publication ends.
    EXPECT_FALSE(p.bar->button(ToolBarButton::Search)->isEnabled());
    // Drops the resets and reloads caused by emptying the old lists, so only the publication's own
    // steps are compared.
    log.clear();
    // A separate thread delivers the answers and the end, as the transport would; join waits for
    // all four calls.
    std::thread callbacks([&] {
        p.fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.20", "00:00:00:00:00:20"));
        p.fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.3", "00:00:00:00:00:03"));
        p.fake.multicastAnswer(0, FakeSearch::multicastJson("10.0.0.9", "00:00:00:00:00:09"));
        p.fake.multicastEnd(0);
    });
    callbacks.join();
    EXPECT_TRUE(DeviceInfoMng::instance()->devices().isEmpty()) << "nothing published off the GUI thread";
    // A second pass handles events posted while the first ran, before the log is read.
    QApplication::processEvents();
    QApplication::processEvents();
    // The model reset comes first, then the device-info page's reload; the lists are complete for
    // both.
    EXPECT_EQ(log, (std::vector<QString> { "model", "reload" }));
    // The answers came .20, .3, .9, and text order would put .20 before .3; the model shows them
    // in numeric address order.
    EXPECT_EQ(p.shownIps(), (QStringList { "10.0.0.9", "192.168.1.3", "192.168.1.20" }));
    EXPECT_TRUE(p.bar->button(ToolBarButton::Search)->isEnabled());
    // Each device belongs to the GUI thread, not the callbacks thread, and starts unticked in the
    // search table.
    for (DeviceInfo* d : DeviceInfoMng::instance()->devices()) {
        EXPECT_EQ(d->thread(), qApp->thread());
        EXPECT_EQ(d->checkState[CheckBoxTableModel::SearchTable], int(Qt::Unchecked));
    }
    EXPECT_EQ(p.autoUpgrade.listed.back(), 3) << "the automatic-upgrade page reloads too";
}

TEST(SearchPage, ANewSearchEmptiesTheOtherPagesAndIsRefusedWhileADeviceIsBusy)
{
    Page p;
    p.search({ "192.168.1.10", "192.168.1.11" });
    ASSERT_EQ(DeviceInfoMng::instance()->devices().size(), 2);
    // Cleared, so the next search's reloads are read from its first one.
    p.autoUpgrade.listed.clear();
    p.deviceInfo.listed.clear();

    p.search({ "192.168.1.12" });
    // There are at least two reloads: one when the old devices were removed, and one after
    // publication. The first saw an empty list.
    ASSERT_GE(p.deviceInfo.listed.size(), 2u);
    EXPECT_EQ(p.deviceInfo.listed.front(), 0) << "reloaded empty as soon as the old devices went";
    EXPECT_EQ(p.autoUpgrade.listed.front(), 0);
    ASSERT_EQ(DeviceInfoMng::instance()->devices().size(), 1);

    // A session open: refused, nothing deleted, nothing searched.
    DeviceInfo* busy = DeviceInfoMng::instance()->devices().first();
    // The count of multicast runs so far. An unchanged count later means no search was started.
    const std::size_t starts = p.fake.multicast.size();
    // loggedIn stands in for an open session on the device.
    busy->loggedIn = true;
    p.page->startSearch();
    QCoreApplication::postEvent(p.page.get(), new QEvent(AutoRefreshEvent)); // the auto-refresh alike
    QApplication::processEvents();
    EXPECT_EQ(p.fake.multicast.size(), starts);
    EXPECT_EQ(DeviceInfoMng::instance()->devices().size(), 1);
    EXPECT_EQ(p.shownIps(), (QStringList { "192.168.1.12" }));
    EXPECT_TRUE(p.bar->button(ToolBarButton::Search)->isEnabled()) << "the tool bar is left as it is";
    busy->loggedIn = false;

    // A pool task queued or running: refused until it has returned.
    {
        // A single worker: the blocker holds it, so the device's task stays queued for the whole
        // check.
        WorkPool pool(1);
        QSemaphore release;
        QSemaphore running;
        struct Block {
            QSemaphore* release;
            QSemaphore* running;
        } block { &release, &running };
        // The blocker signals running once started, then waits for release. Block carries both
        // semaphores through the void* argument.
        pool.submit(
            [](void* b) {
                static_cast<Block*>(b)->running->release();
                static_cast<Block*>(b)->release->acquire();
            },
            &block, 0);
        // Waits until the blocker runs, so the device's task is known to sit queued behind it.
        running.acquire();
        pool.submit([](DeviceInfo*) {}, busy, 0); // queued behind the blocker
        // A task that is only queued already makes the device busy.
        EXPECT_TRUE(busy->isBusy());
        p.page->startSearch();
        EXPECT_EQ(p.fake.multicast.size(), starts);
        // Releasing the blocker lets the empty device task run, and stopAndWait waits, with 5000
        // as its limit, until the pool is done.
        release.release();
        pool.stopAndWait(5000);
    }
    // The task has returned, so the next startSearch opens exactly one new multicast run.
    EXPECT_FALSE(busy->isBusy());
    p.page->startSearch();
    EXPECT_EQ(p.fake.multicast.size(), starts + 1);
}

TEST(SearchPage, LateResultsOfAnEarlierRunNeverReachTheTable)
{
    // Edition 34 with curpro 1 opens a multicast and a LAN run at each start.
    Page p(edition(34, 1));
    p.page->startSearch(); // multicast and VLNet
    ASSERT_EQ(p.fake.lan.size(), 1u);
    // The second start opens the runs numbered 1; the runs numbered 0 now belong to an earlier
    // run.
    p.page->startSearch();
    // The earlier run's answer and end arrive after the restart and show nothing.
    p.fake.lanAnswer(0, FakeSearch::lanRecord("192.168.1.50", "00:00:00:00:00:50"));
    p.fake.lanEnd(0);
    QApplication::processEvents();
    EXPECT_TRUE(p.shownIps().isEmpty());
    // The current LAN run answers and the multicast run ends, but nothing is published until both
    // of the run's searches have ended.
    p.fake.lanAnswer(1, FakeSearch::lanRecord("192.168.1.51", "00:00:00:00:00:51"));
    p.fake.multicastEnd(1);
    QApplication::processEvents();
    EXPECT_TRUE(p.shownIps().isEmpty()) << "one of two markers";
    p.fake.lanEnd(1);
    QApplication::processEvents();
    EXPECT_EQ(p.shownIps(), (QStringList { "192.168.1.51" }));
}

TEST(SearchPage, TheSearchesByEditionProtocolAndView)
{
    struct Case {
        int edition;
        int protocol;
        std::size_t multicast;
        std::size_t lan;
    };
    // Each case gives edition, curpro, and how many multicast and LAN runs one startSearch opens.
    // For example, edition 0 searches by multicast with curpro 0 and by LAN with curpro 1, and
    // edition 42 opens two multicast runs. No case opens an ONVIF run.
    for (const Case& c : std::initializer_list<Case> { { 0, 0, 1, 0 }, { 0, 1, 0, 1 }, { 34, 0, 1, 1 },
             { 11, 1, 1, 1 }, { 47, 1, 1, 0 }, { 42, 0, 2, 0 } }) {
        SCOPED_TRACE(c.edition);
        Page p(edition(c.edition, c.protocol));
        p.page->startSearch();
        EXPECT_EQ(p.fake.multicast.size(), c.multicast);
        EXPECT_EQ(p.fake.lan.size(), c.lan);
        EXPECT_TRUE(p.fake.onvif.empty());
    }
    // The ONVIF view searches by ONVIF alone.
    Page p(edition(34));
    // The second protocol entry followed by search mode 1 switches to the ONVIF view. That opens
    // one ONVIF run by itself, with no startSearch and no multicast run.
    p.bar->protocolCombo()->setCurrentIndex(1);
    p.page->setSearchMode(1);
    ASSERT_EQ(p.fake.onvif.size(), 1u);
    EXPECT_EQ(p.fake.multicast.size(), 0u);
    VLONVIF_SEARCH_DEV_RSP onvif {};
    const VLNET_SEARCH_DEV_RSP lan = FakeSearch::lanRecord("192.168.1.60", "00:00:00:00:00:60");
    std::memcpy(&onvif, &lan, sizeof onvif);
    p.fake.onvifAnswer(0, onvif);
    p.fake.onvifEnd(0);
    QApplication::processEvents();
    EXPECT_EQ(p.shownIps(), (QStringList { "192.168.1.60" }));
    EXPECT_TRUE(p.page->currentModel()->devices().first()->isOnvif);
    EXPECT_EQ(p.page->currentView(), p.page->onvifView());
    EXPECT_FALSE(p.child<QPushButton>("m_pBtnQuery")->isHidden());
}

TEST(SearchPage, TheFilterMapsTheChoiceByEdition)
{
    struct Case {
        int edition;
        int choice;
        int column;
    };
    // Each case maps a filter choice to the proxy's key column. Edition 0 keeps the choice;
    // edition 34 turns 2 into 3; edition 53 turns 4 into 5; edition 42 turns 3 into 4 but leaves 2
    // at 2.
    for (const Case& c : std::initializer_list<Case> { { 0, 1, 1 }, { 0, 3, 3 }, { 34, 1, 1 }, { 34, 2, 3 },
             { 53, 4, 5 }, { 43, 2, 3 }, { 44, 3, 3 }, { 42, 3, 4 }, { 42, 2, 2 } }) {
        SCOPED_TRACE(testing::Message() << c.edition << " " << c.choice);
        Page p(edition(c.edition));
        p.page->setFilterColumn(c.choice);
        EXPECT_EQ(p.page->currentModel()->sortProxy()->filterKeyColumn(), c.column);
    }
    Page p;
    p.search({ "192.168.1.10", "192.168.1.22" });
    p.page->setFilterColumn(1);
    // The backslash makes the dot literal, so "1.2" must appear as written, whereas a bare dot
    // would match any character. One of the two devices stays shown.
    p.page->setFilterText(QStringLiteral("1\\.2"));
    EXPECT_EQ(p.page->currentModel()->shownDevices().size(), 1);
    // The same choice again leaves the proxy alone.
    p.page->currentModel()->sortProxy()->setFilterKeyColumn(7);
    p.page->setFilterColumn(1);
    EXPECT_EQ(p.page->currentModel()->sortProxy()->filterKeyColumn(), 7);
}

TEST(SearchPage, TheBottomPanelByEditionAndWidth)
{
    {
        Page p;
        // The default edition's panel includes the DNS1 edit.
        p.page->setBottomPanelVisible(true);
        EXPECT_TRUE(p.child<QLineEdit>("m_pEditDNS1")->isVisibleTo(p.page.get()));
        p.page->resize(1579, 600);
        QApplication::processEvents();
        p.page->show();
        // The width is set again once shown. 1579 gives mode 1 and 1580, one pixel more, gives
        // mode 0, so the switch lies between them.
        p.page->resize(1579, 600);
        QApplication::processEvents();
        EXPECT_EQ(p.page->panelLayoutMode(), 1);
        p.page->resize(1580, 600);
        QApplication::processEvents();
        EXPECT_EQ(p.page->panelLayoutMode(), 0);
    }
    {
        Page p(edition(10));
        p.page->setBottomPanelVisible(true);
        // Edition 10's panel hides DNS1 and caps the net-mask edit at 100 wide.
        EXPECT_FALSE(p.child<QLineEdit>("m_pEditDNS1")->isVisibleTo(p.page.get()));
        EXPECT_EQ(p.child<QLineEdit>("m_pEditNetMask")->maximumWidth(), 100);
    }
    for (int e : { 43, 44 }) {
        Page p(edition(e));
        p.search({ "192.168.1.10" });
        // In editions 43 and 44, a row click shows the panel without its port edit.
        p.page->onClickTableView(p.cell(0, 3));
        EXPECT_FALSE(p.child<QLineEdit>("m_pEditPort")->isVisibleTo(p.page.get()));
    }
}

// The address-mode choice is as wide as its longest entry in every
// language file, whichever language is shown, so "Static" is never cut:
// under the program's style sheet (its padding and its drop-down both take
// room) the style's text field holds each entry.
TEST(SearchPage, TheAddressModeChoiceFitsItsEntriesOfEveryLanguage)
{
    // Held for the whole loop, so the padding and drop-down the sheet sets count in the measured
    // room.
    AppStyleSheet sheet;
    // Filled language 0 then language 1 for each edition, so the last two entries are one
    // edition's two languages.
    std::vector<int> widths;
    for (int e : { 0, 10 }) {
        for (int language : { 0, 1 }) {
            SCOPED_TRACE(testing::Message() << "edition " << e << " language " << language);
            ShellTestOptions o = edition(e);
            o.cursel = language;
            Page p(o);
            p.page->resize(1440, 800);
            p.page->show();
            p.page->setBottomPanelVisible(true);
            QApplication::processEvents();
            QComboBox* mode = p.child<QComboBox>("m_pComNetMode");
            ASSERT_EQ(mode->count(), 2);
            // Equal minimum and maximum fix the width whatever layout holds the combo. Width equal
            // to the maximum shows the layout gave it that width.
            EXPECT_EQ(mode->minimumWidth(), mode->maximumWidth());
            ASSERT_EQ(mode->width(), mode->maximumWidth());
            QStyleOptionComboBox option;
            option.initFrom(mode);
            option.frame = mode->hasFrame();
            option.rect = mode->rect();
            // The room is the edit field the style leaves inside the combo's rect after frame,
            // padding and arrow; the chosen entry's text is drawn there.
            const int room
                = mode->style()
                      ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, mode)
                      .width();
            const QFontMetrics metrics(mode->font());
            GKAppSetting* settings = GKAppSetting::instance();
            int texts = 0;
            // Reads every language file the settings list, not only the one shown, so a width that
            // fits one language but cuts another fails here.
            for (const QString& file : settings->languageFiles()) {
                for (const QString& text :
                    TextTable::textsOfFile(settings->languageFilePath(file), { 56, 58 })) {
                    EXPECT_GE(room, metrics.horizontalAdvance(text)) << text.toStdString();
                    ++texts;
                }
            }
            EXPECT_EQ(texts, 4) << "DHCP and Static of ENU.xml and CHS.xml";
            widths.push_back(mode->width());
        }
        EXPECT_EQ(widths[widths.size() - 2], widths.back()) << "the same width in both languages";
    }
}

TEST(SearchPage, ARowClickFillsThePanelAndTheLinkColumnOpensTheWebPage)
{
    std::vector<vlsys::OpenUrlRequest> opened;
    // Takes every open request in place of the system and reports success, so the requests can be
    // counted and read.
    vlsys::setOpenUrlHook([&](const vlsys::OpenUrlRequest& r) {
        opened.push_back(r);
        return true;
    });
    for (int e : { 0, 10 }) {
        Page p(edition(e));
        p.search({ "192.168.1.10", "192.168.1.11" });
        EXPECT_FALSE(p.page->isBottomPanelShown());
        // A click on column 3 of row 1 shows the panel filled from that device and opens nothing.
        p.page->onClickTableView(p.cell(1, 3));
        EXPECT_TRUE(p.page->isBottomPanelShown());
        EXPECT_EQ(p.child<QLineEdit>("m_pEditIP")->text(), QStringLiteral("192.168.1.11"));
        EXPECT_EQ(p.child<QLineEdit>("m_pEditPort")->text(), QStringLiteral("9000"));
        EXPECT_EQ(p.child<QLineEdit>("m_pEditGateway")->text(), QStringLiteral("192.168.1.1"));
        EXPECT_EQ(p.child<QComboBox>("m_pComNetMode")->currentIndex(), 1);
        EXPECT_TRUE(opened.empty());
        // Column 1 opens the web page. Row 0 uses http on 80; once httpsCheck is ticked, row 1
        // uses https on 443.
        p.page->onClickTableView(p.cell(0, 1));
        DeviceInfo* https = p.page->currentModel()->devices().at(1);
        https->httpsCheck = Qt::Checked;
        p.page->onClickTableView(p.cell(1, 1));
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_EQ(opened[0].url, "http://192.168.1.10:80");
        EXPECT_EQ(opened[1].url, "https://192.168.1.11:443");
        // Only edition 0 asks for an elevated open.
        EXPECT_EQ(opened[0].elevated, e == 0);
        opened.clear();
    }
    // The hook captures opened by reference, so it is removed before that vector goes.
    vlsys::setOpenUrlHook({});
}

// The address text came in a search answer, which anyone on the LAN can
// send: only a dotted IPv4 address becomes a web page.
TEST(SearchPage, OnlyADottedIpv4AddressOpensAWebPage)
{
    std::vector<std::string> opened;
    vlsys::setOpenUrlHook([&](const vlsys::OpenUrlRequest& r) {
        opened.push_back(r.url);
        return true;
    });
    Page p;
    // Every answer becomes a row, whatever its address text, so each case finds its row. Only four
    // dot-separated numbers up to 255 open a page.
    p.search({ "192.168.1.10", "evil.example/x", "10.0.0.300", "10.1.1.1:81/x", "javascript:x" });
    struct Case {
        const char* ip;
        const char* url; // null: nothing opens
    } cases[] = {
        { "192.168.1.10", "http://192.168.1.10:80" },
        { "evil.example/x", nullptr },
        { "10.0.0.300", nullptr },
        { "10.1.1.1:81/x", nullptr },
        { "javascript:x", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        int row = -1;
        // The row is found by its device's address, since the view's order is not the answer
        // order.
        for (int r = 0; r < p.page->currentView()->model()->rowCount(); ++r) {
            if (p.page->currentModel()->deviceAt(p.cell(r, 0))->ip() == QLatin1String(c.ip))
                row = r;
        }
        ASSERT_GE(row, 0);
        opened.clear();
        p.page->onClickTableView(p.cell(row, 1));
        if (c.url) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], c.url);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
    vlsys::setOpenUrlHook({});
}

// The last report of a Modify may come before the device's session has
// closed: the controls and the tool bar come back only once no device of
// the batch is busy, at a later check.
TEST(SearchPage, TheControlsComeBackOnlyOnceNoDeviceOfTheBatchIsBusy)
{
    std::vector<DeviceInfo*> submitted;
    // Records each device instead of running its task, and reports the submit as accepted. No task
    // runs, so a device finishes only when removeWorkDevice is called.
    WorkPool::setSubmitHook([&](const WorkTask& task, int) {
        submitted.push_back(static_cast<DeviceInfo*>(task.argument));
        return true;
    });
    // Manual: time moves only by advance, so each later check happens where the test advances it.
    MockClock clock(MockClock::Manual);
    Page p;
    p.search({ "192.168.1.10", "192.168.1.11" });
    QApplication::sendPostedEvents(); // the publication's end
    ASSERT_TRUE(p.bar->button(ToolBarButton::Search)->isEnabled());
    // Ticking every box and then calling the head-box handler, as a head-box click does, makes a
    // batch of both devices.
    p.page->currentModel()->setAllCheckState(Qt::Checked);
    p.page->onHeadCheckChanged(Qt::Checked);
    // DHCP needs no address fields, so Modify submits both devices.
    p.child<QComboBox>("m_pComNetMode")->setCurrentIndex(0);
    p.page->OnBtnModifyClicked();
    ASSERT_EQ(submitted.size(), 2u);
    QPushButton* modify = p.child<QPushButton>("m_pBtnModify");
    EXPECT_FALSE(modify->isEnabled());
    EXPECT_FALSE(p.bar->button(ToolBarButton::Search)->isEnabled());

    // The second device's session is still open when its last report arrives.
    submitted[1]->loggedIn = true;
    for (DeviceInfo* d : submitted)
        p.page->removeWorkDevice(d, true, true);
    QApplication::processEvents();
    // Both reports are in and the work list is empty, yet the controls stay off while a device of
    // the batch is busy.
    EXPECT_TRUE(p.page->workList().isEmpty());
    EXPECT_FALSE(modify->isEnabled()) << "a session of the batch is still open";
    EXPECT_FALSE(p.bar->button(ToolBarButton::Search)->isEnabled());
    clock.advance(3000);
    EXPECT_FALSE(modify->isEnabled());

    submitted[1]->loggedIn = false;
    // With the session closed, 1000 more bring a check that finds no device busy and turns Modify
    // and Search back on.
    clock.advance(1000);
    EXPECT_TRUE(modify->isEnabled());
    EXPECT_TRUE(p.bar->button(ToolBarButton::Search)->isEnabled());
    // The hook captures submitted by reference, so it is removed before the test returns.
    WorkPool::setSubmitHook({});
}

TEST(SearchPage, ModifySubmitsConsecutiveAddressesOrTheOnvifOperation)
{
    struct Submitted {
        // The task's function, compared below with DeviceInfo's work functions to tell what kind
        // of work was submitted.
        void (*entry)(void*);
        DeviceInfo* device;
    };
    std::vector<Submitted> submitted;
    WorkPool::setSubmitHook([&](const WorkTask& task, int) {
        submitted.push_back({ task.function, static_cast<DeviceInfo*>(task.argument) });
        return true;
    });
    {
        Page p;
        p.search({ "192.168.1.10", "192.168.1.11", "192.168.1.12" });
        p.page->currentModel()->setAllCheckState(Qt::Checked);
        p.page->onHeadCheckChanged(Qt::Checked);
        EXPECT_TRUE(p.page->isBatch());
        p.child<QComboBox>("m_pComNetMode")->setCurrentIndex(1);
        p.child<QLineEdit>("m_pEditIP")->setText(QStringLiteral("192.168.1.254"));
        p.child<QLineEdit>("m_pEditGateway")->setText(QStringLiteral("192.168.1.1"));
        p.child<QLineEdit>("m_pEditNetMask")->setText(QStringLiteral("255.255.254.0"));
        p.child<QLineEdit>("m_pEditDNS1")->setText(QStringLiteral("8.8.8.8"));
        p.child<QLineEdit>("m_pEditDNS2")->setText(QStringLiteral("8.8.4.4"));
        p.child<QLineEdit>("m_pEditWebPort")->setText(QStringLiteral("8080"));
        // 192.168.2.0 lies outside 192.168.0.0/23: the whole batch is
        // refused with the invalid-address notice, nothing is sent.
        p.page->OnBtnModifyClicked();
        // Refusal is all or nothing: not even the first two addresses, which fit the /23, are
        // sent, and device 0's network status stays -1.
        EXPECT_TRUE(submitted.empty());
        EXPECT_TRUE(vlclientmsgpopup::instance()->textLabel()->text().contains(TextTable::text(326)));
        EXPECT_TRUE(p.child<QPushButton>("m_pBtnModify")->isEnabled());
        EXPECT_EQ(p.page->currentModel()->devices().at(0)->status(DeviceInfo::NetworkFamily), -1);
        // Under a /24 the third one would be the broadcast address.
        p.child<QLineEdit>("m_pEditIP")->setText(QStringLiteral("192.168.1.253"));
        p.child<QLineEdit>("m_pEditNetMask")->setText(QStringLiteral("255.255.255.0"));
        p.page->OnBtnModifyClicked();
        EXPECT_TRUE(submitted.empty());
        // Under a /16 the carry past .255 is a host address like any other.
        p.child<QLineEdit>("m_pEditIP")->setText(QStringLiteral("192.168.1.254"));
        p.child<QLineEdit>("m_pEditNetMask")->setText(QStringLiteral("255.255.0.0"));
        p.page->OnBtnModifyClicked();
        ASSERT_EQ(submitted.size(), 3u);
        QStringList ips;
        // Every device carries the form's settings: 8080 as httpPort, the typed mask, mode 1,
        // network status 4, and a pointer back to the page it reports to.
        for (const Submitted& s : submitted) {
            EXPECT_EQ(s.entry, &DeviceInfo::doModifyWork);
            ips << s.device->newIp;
            EXPECT_EQ(s.device->httpPort, 8080) << "the web interface's port";
            EXPECT_EQ(s.device->newMask, QStringLiteral("255.255.0.0"));
            EXPECT_EQ(s.device->addressMode, 1);
            EXPECT_EQ(s.device->status(DeviceInfo::NetworkFamily), 4);
            EXPECT_EQ(s.device->searchPage, p.page.get());
        }
        EXPECT_EQ(ips, (QStringList { "192.168.1.254", "192.168.1.255", "192.168.2.0" }));
        EXPECT_FALSE(p.child<QPushButton>("m_pBtnModify")->isEnabled());
        // The page keeps all three devices in its work list until each reports back.
        EXPECT_EQ(p.page->workList().size(), 3);

        // Each device reports back; the last re-enables the controls.
        for (const Submitted& s : submitted)
            p.page->removeWorkDevice(s.device, true, true);
        QApplication::processEvents();
        EXPECT_TRUE(p.child<QPushButton>("m_pBtnModify")->isEnabled());
        EXPECT_TRUE(p.page->workList().isEmpty());
    }
    submitted.clear();
    {
        // An invalid mask in static mode: one notice, nothing submitted.
        Page p;
        p.search({ "192.168.1.10" });
        // A click on column 3 of the only row fills the form with its settings.
        p.page->onClickTableView(p.cell(0, 3));
        // The /31 mask is refused with notice 329: one notice, nothing sent, Modify still enabled.
        p.child<QLineEdit>("m_pEditNetMask")->setText(QStringLiteral("255.255.255.254"));
        p.page->OnBtnModifyClicked();
        EXPECT_TRUE(submitted.empty());
        EXPECT_TRUE(vlclientmsgpopup::instance()->textLabel()->text().contains(TextTable::text(329)));
        EXPECT_TRUE(p.child<QPushButton>("m_pBtnModify")->isEnabled());

        // DHCP: no addresses, the ports as typed.
        p.child<QComboBox>("m_pComNetMode")->setCurrentIndex(0);
        // In DHCP the mask is not checked, so the same form submits, and the device keeps its own
        // address as newIp.
        p.page->OnBtnModifyClicked();
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0].device->addressMode, 0);
        EXPECT_EQ(submitted[0].device->newIp, QStringLiteral("192.168.1.10")) << "the record's own";
    }
    submitted.clear();
    {
        // The ONVIF view submits the ONVIF operations.
        Page p(edition(34));
        p.bar->protocolCombo()->setCurrentIndex(1);
        p.page->setSearchMode(1);
        VLONVIF_SEARCH_DEV_RSP onvif {};
        const VLNET_SEARCH_DEV_RSP lan = FakeSearch::lanRecord("192.168.1.60", "00:00:00:00:00:60");
        std::memcpy(&onvif, &lan, sizeof onvif);
        p.fake.onvifAnswer(0, onvif);
        p.fake.onvifEnd(0);
        QApplication::processEvents();
        p.page->onClickTableView(p.cell(0, 2));
        p.child<QComboBox>("m_pComNetMode")->setCurrentIndex(0);
        p.page->OnBtnModifyClicked();
        // The device's report ends the batch before Query is clicked.
        p.page->removeWorkDevice(submitted.back().device, true, true);
        QApplication::processEvents();
        p.page->on_m_pBtnQuery_clicked();
        ASSERT_EQ(submitted.size(), 2u);
        EXPECT_EQ(submitted[0].entry, &DeviceInfo::doOnvifParamWork);
        EXPECT_EQ(submitted[1].entry, &DeviceInfo::doOnvifQueryWork);
        // Query sends the settings' default user as the device's user.
        EXPECT_EQ(submitted[1].device->user, QString::fromLatin1(GKAppSetting::kDefaultUser));
    }
    WorkPool::setSubmitHook({});
}

// Ticks row `row` as a click on its box does: the box, then the click.
void tick(Page& p, int row, Qt::CheckState state = Qt::Checked)
{
    // The box and the checked list change first, as a box click changes them before the click
    // reaches the page, so onClickTableView sees the new tick.
    p.page->currentModel()->setCheckState(p.cell(row, 0), state);
    p.page->currentModel()->updateCheckedList();
    p.page->onClickTableView(p.cell(row, 0));
}

// Types `text` into an edit of the page as a user does (an empty text: the
// user empties it).
void type(Page& p, const char* name, const QString& text)
{
    QLineEdit* edit = p.child<QLineEdit>(name);
    // Focus, select-all and Backspace empty the edit by keyboard. The keys go through the edit's
    // own input, so it emits textEdited, which setText does not.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // An empty text sends no keys, leaving the edit empty after the Backspace.
    QTest::keyClicks(edit, text);
}

TEST(SearchPage, TheFormKeepsWhatTheUserTypedUntilTheUserEmptiesItOrTheBatchEnds)
{
    std::vector<DeviceInfo*> submitted;
    WorkPool::setSubmitHook([&](const WorkTask& task, int) {
        submitted.push_back(static_cast<DeviceInfo*>(task.argument));
        return true;
    });
    Page p;
    p.search({ "192.168.1.10", "192.168.1.11", "192.168.1.12", "192.168.1.13" });
    const auto text = [&](const char* name) { return p.child<QLineEdit>(name)->text(); };
    QComboBox* mode = p.child<QComboBox>("m_pComNetMode");

    // One ticked device: the form shows its settings.
    tick(p, 1);
    EXPECT_TRUE(p.page->isBatch());
    EXPECT_EQ(text("m_pEditIP"), QStringLiteral("192.168.1.11"));
    EXPECT_EQ(text("m_pEditPort"), QStringLiteral("9000"));
    EXPECT_EQ(text("m_pEditWebPort"), QStringLiteral("80"));
    EXPECT_EQ(text("m_pEditNetMask"), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(text("m_pEditGateway"), QStringLiteral("192.168.1.1"));

    // A second one: a batch, whose form holds no device's settings; what
    // the user types for it stays over every tick and row click.
    tick(p, 2);
    // The second tick blanks the address and the gateway.
    EXPECT_EQ(text("m_pEditIP"), QString());
    EXPECT_EQ(text("m_pEditGateway"), QString());
    type(p, "m_pEditIP", QStringLiteral("192.168.1.101"));
    type(p, "m_pEditNetMask", QStringLiteral("255.255.0.0"));
    mode->setCurrentIndex(1);
    EXPECT_TRUE(p.page->isTyped(p.child<QLineEdit>("m_pEditIP")));
    // Each step changes the selection: a row click, a tick and untick of row 0, all rows ticked
    // from the head box, and a click on column 5. After each, the typed fields keep their text.
    for (const auto& step : std::vector<std::function<void()>> {
             [&] { p.page->onClickTableView(p.cell(3, 3)); },
             [&] { tick(p, 0); },
             [&] { tick(p, 0, Qt::Unchecked); },
             [&] {
                 p.page->currentModel()->setAllCheckState(Qt::Checked);
                 p.page->onHeadCheckChanged(Qt::Checked);
             },
             [&] { p.page->onClickTableView(p.cell(0, 5)); },
         }) {
        step();
        EXPECT_EQ(text("m_pEditIP"), QStringLiteral("192.168.1.101"));
        EXPECT_EQ(text("m_pEditNetMask"), QStringLiteral("255.255.0.0"));
        EXPECT_EQ(text("m_pEditGateway"), QString()) << "not typed: no device's";
    }

    // Down to one ticked device: the typed fields stay, the others show it.
    p.page->currentModel()->setAllCheckState(Qt::Unchecked);
    p.page->onHeadCheckChanged(Qt::Unchecked);
    tick(p, 3);
    EXPECT_EQ(text("m_pEditIP"), QStringLiteral("192.168.1.101"));
    EXPECT_EQ(text("m_pEditNetMask"), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(text("m_pEditGateway"), QStringLiteral("192.168.1.1"));
    // A single row (no box ticked) the same.
    tick(p, 3, Qt::Unchecked);
    // With no box ticked, a plain row click is no batch, and the typed fields still win over row
    // 2's own values.
    p.page->onClickTableView(p.cell(2, 3));
    EXPECT_FALSE(p.page->isBatch());
    EXPECT_EQ(text("m_pEditIP"), QStringLiteral("192.168.1.101"));
    EXPECT_EQ(text("m_pEditGateway"), QStringLiteral("192.168.1.1"));

    // The user empties a field: the device's own comes back.
    type(p, "m_pEditIP", QString());
    EXPECT_FALSE(p.page->isTyped(p.child<QLineEdit>("m_pEditIP")));
    p.page->onClickTableView(p.cell(0, 3));
    EXPECT_EQ(text("m_pEditIP"), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(text("m_pEditNetMask"), QStringLiteral("255.255.0.0"));

    // The batch ends: the devices' own settings come back at the next click.
    mode->setCurrentIndex(0);
    // A DHCP Modify of the clicked row 0 submits that one device.
    p.page->OnBtnModifyClicked();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(text("m_pEditNetMask"), QStringLiteral("255.255.0.0")) << "kept while the batch runs";
    // Its report ends the batch and the typed marks go with it, so row 1's click shows its own
    // address and mask.
    p.page->removeWorkDevice(submitted[0], true, true);
    QApplication::processEvents();
    ASSERT_TRUE(p.child<QPushButton>("m_pBtnModify")->isEnabled());
    p.page->onClickTableView(p.cell(1, 3));
    EXPECT_EQ(text("m_pEditIP"), QStringLiteral("192.168.1.11"));
    EXPECT_EQ(text("m_pEditNetMask"), QStringLiteral("255.255.255.0"));
    WorkPool::setSubmitHook({});
}

TEST(SearchPage, TheRefusalNamesEveryEmptyFieldModifyNeeds)
{
    std::vector<DeviceInfo*> submitted;
    WorkPool::setSubmitHook([&](const WorkTask& task, int) {
        submitted.push_back(static_cast<DeviceInfo*>(task.argument));
        return true;
    });
    struct Case {
        const char* what;
        int ticked; // 0: one row clicked
        int mode; // 1 static, 0 DHCP
        std::vector<const char*> emptied;
        std::vector<int> named; // language numbers of the labels named
        std::vector<int> notNamed;
    };
    // In the DHCP case only the web port, label 42, is named, since the address and port are not
    // needed. In the three-device case the address is named as label 45, and neither port, since
    // empty ports keep each device's own.
    const Case cases[] = {
        { "one device, static", 0, 1,
            { "m_pEditIP", "m_pEditGateway", "m_pEditNetMask", "m_pEditPort", "m_pEditWebPort" },
            { 32, 38, 37, 33, 42 }, {} },
        { "one ticked device, static", 1, 1, { "m_pEditNetMask", "m_pEditPort" }, { 37, 33 }, { 42, 38 } },
        { "one device, DHCP", 0, 0, { "m_pEditWebPort", "m_pEditIP" }, { 42 }, { 32, 33 } },
        // Empty ports leave each device of a batch its own.
        { "three devices, static", 3, 1, { "m_pEditIP", "m_pEditNetMask" }, { 45, 37 }, { 33, 42, 38 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        p.search({ "192.168.1.10", "192.168.1.11", "192.168.1.12" });
        // No ticks: a click on column 3 of row 0 selects that device alone.
        if (c.ticked == 0)
            p.page->onClickTableView(p.cell(0, 3));
        for (int row = 0; row < c.ticked; ++row)
            tick(p, row);
        if (c.ticked > 1) {
            // What the batch needs besides the fields emptied.
            p.child<QLineEdit>("m_pEditGateway")->setText(QStringLiteral("192.168.1.1"));
        }
        p.child<QComboBox>("m_pComNetMode")->setCurrentIndex(c.mode);
        for (const char* name : c.emptied)
            p.child<QLineEdit>(name)->clear();
        // Cleared, so the text read below comes only from this Modify.
        vlclientmsgpopup::instance()->textLabel()->clear();
        p.page->OnBtnModifyClicked();
        EXPECT_TRUE(submitted.empty());
        const QString notice = vlclientmsgpopup::instance()->textLabel()->text();
        EXPECT_TRUE(notice.startsWith(TextTable::text(104))) << notice.toStdString();
        // Labels are looked for only in the notice's first line, the text before the first CR LF.
        const QString named = notice.section(QStringLiteral("\r\n"), 0, 0);
        for (int id : c.named)
            EXPECT_TRUE(named.contains(TextTable::text(id))) << id << ": " << notice.toStdString();
        for (int id : c.notNamed)
            EXPECT_FALSE(named.contains(TextTable::text(id))) << id << ": " << notice.toStdString();
        // An empty field is named as one to fill in, not as an invalid one.
        EXPECT_FALSE(notice.contains(TextTable::text(329))) << notice.toStdString();
        EXPECT_TRUE(p.child<QPushButton>("m_pBtnModify")->isEnabled());
    }
    // The popup is a shared instance; hiding it keeps this notice from lingering into later tests.
    vlclientmsgpopup::instance()->hide();
    WorkPool::setSubmitHook({});
}

TEST(SearchPage, ValidatorsAndTheNoticeOfBadInput)
{
    PortValidator v;
    struct Case {
        const char* text;
        QValidator::State state;
    };
    // Empty is Acceptable, so the field can be cleared. 1 to 65535 pass; 0, a leading zero as in
    // 070, 65536, a letter and a minus sign are Invalid.
    for (const Case& c : std::initializer_list<Case> { { "", QValidator::Acceptable },
             { "1", QValidator::Acceptable }, { "65535", QValidator::Acceptable },
             { "0", QValidator::Invalid }, { "070", QValidator::Invalid }, { "65536", QValidator::Invalid },
             { "8a", QValidator::Invalid }, { "-1", QValidator::Invalid } }) {
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(v.validate(text, pos), c.state) << c.text;
    }

    Page p;
    p.page->setBottomPanelVisible(true);
    // Static mode, so the address fields are checked.
    p.child<QComboBox>("m_pComNetMode")->setCurrentIndex(1);
    EXPECT_TRUE(p.page->validateNetworkInput(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.254"),
        QStringLiteral("255.0.0.0"), QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1")));
    // The second set fails several checks at once; the one notice lists all of them, 326, 327, 329
    // and 328, rather than stopping at the first.
    EXPECT_FALSE(p.page->validateNetworkInput(QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.0"),
        QStringLiteral("254.0.0.0"), QStringLiteral("x"), QStringLiteral("1.1.1.1")));
    const QString notice = vlclientmsgpopup::instance()->textLabel()->text();
    for (int id : { 326, 327, 329 })
        EXPECT_TRUE(notice.contains(TextTable::text(id))) << id;
    // arg fills the template's lowest placeholder with the field name and its trailing space.
    EXPECT_TRUE(notice.contains(TextTable::text(328).arg(QStringLiteral("DNS1 "))));
    vlclientmsgpopup::instance()->hide();
}

} // namespace test_search_page

} // namespace test_search_page
