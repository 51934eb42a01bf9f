// The batch pages' core without widgets: BatchWork's lists and reports from
// many threads, its busy test, and the pure rules of BatchRules and
// PageEditions as tables.
#include "QtPrinters.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/WorkPool.h"
#include "pages/BatchRules.h"
#include "pages/BatchWork.h"
#include "shell/TextTable.h"
#include "shell/edition/PageEditions.h"
#include "support/TableDevices.h"
#include "support/qt_poll.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// The event type BatchWork is given for the page; Receiver counts it apart from any other custom
// event.
constexpr int kEmptyEvent = 1010;

// The page: counts its empty events.
class Receiver : public QObject
{
public:
    int emptied = 0;
    int others = 0;

protected:
    // others must stay 0: BatchWork is expected to post only the empty event to the page.
    void customEvent(QEvent* e) override
    {
        if (int(e->type()) == kEmptyEvent)
            ++emptied;
        else
            ++others;
    }
};

// work is declared after page because it is given &page, so it is also destroyed before the page.
struct BatchWorkTest : ::testing::Test {
    ShellTestEnv env;
    TableDevices devices;
    Receiver page;
    BatchWork work { &page, kEmptyEvent };
};

} // namespace

// Pool threads report the devices of a batch at once, with and without
// removal, and with devices of other batches: the page hears of the empty
// list exactly once, and every refresh runs on the page's thread.
TEST_F(BatchWorkTest, ReportsFromManyThreadsEmptyTheListOnce)
{
    devices.addRange(64);
    TableDevices strangers;
    // Eight devices that are never taken into this page's batch.
    strangers.addRange(8, 100);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        page.emptied = 0;
        // take sets the batch afresh each round, so every round starts with all 64 devices listed.
        work.take(devices.list());
        std::atomic<int> refreshes { 0 };
        std::atomic<int> offThread { 0 };
        QThread* const gui = QThread::currentThread();
        auto refresh = [&](DeviceInfo*) {
            ++refreshes;
            if (QThread::currentThread() != gui)
                ++offThread;
        };
        std::vector<std::thread> threads;
        constexpr int kThreads = 8;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Thread t reports devices t, t+8, t+16 and so on, so each of the 64 devices
                // belongs to exactly one thread. i % 8 equals t, so each thread ends the same
                // stranger eight times.
                for (int i = t; i < devices.size(); i += kThreads) {
                    work.report(devices.at(i), false, refresh); // progress only
                    work.report(strangers.at(i % strangers.size()), true, refresh);
                    work.report(devices.at(i), true, refresh);
                    work.report(devices.at(i), true, refresh); // a second end
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        // 64 devices times 4 reports gives 256. The refresh runs for every report, including a
        // stranger's and a second end.
        const int expected = devices.size() * 4;
        // pumpUntil runs this thread's events, which is where the posted refreshes land.
        ASSERT_TRUE(vltest::pumpUntil([&] { return refreshes.load() == expected; }));
        // Delivers the empty event, if one is still waiting, before it is counted.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(page.emptied, 1);
        EXPECT_EQ(page.others, 0);
        EXPECT_EQ(offThread.load(), 0);
        EXPECT_TRUE(work.workList().isEmpty());
        EXPECT_EQ(work.batchList().size(), devices.size()) << "the batch list stays for the check timer";
    }
}

TEST_F(BatchWorkTest, OnlyARemovalThatEmptiesTheListPostsTheEvent)
{
    devices.addRange(2);
    DeviceInfo* a = devices.at(0);
    DeviceInfo* b = devices.at(1);
    // Each case sets the lists, reports one device once, and counts the empty events that follow.
    struct Case {
        const char* what;
        QList<DeviceInfo*> list;
        DeviceInfo* device;
        bool remove;
        int events;
    } cases[] = {
        { "the last device ends", { a }, a, true, 1 },
        { "one of two ends", { a, b }, a, true, 0 },
        { "progress of the last device", { a }, a, false, 0 },
        { "a device of no batch of the page, list empty", {}, a, true, 0 },
        { "a device of another batch", { a }, b, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page.emptied = 0;
        work.take(c.list);
        // A null refresh is accepted; only the empty event is counted here.
        work.report(c.device, c.remove, nullptr);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(page.emptied, c.events);
    }
}

TEST_F(BatchWorkTest, ARefreshForAPageThatIsGoneIsDropped)
{
    devices.addRange(1);
    auto gone = std::make_unique<Receiver>();
    BatchWork other(gone.get(), kEmptyEvent);
    int refreshed = 0;
    other.take(devices.list());
    // The refresh is posted from another thread and the page is destroyed before it is delivered,
    // so it must never run.
    std::thread([&] { other.report(devices.at(0), true, [&](DeviceInfo*) { ++refreshed; }); }).join();
    gone.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshed, 0);
}

TEST_F(BatchWorkTest, ABatchStaysBusyWhileADeviceIsLoggedInOrHasAPoolTask)
{
    EXPECT_TRUE(work.idle()) << "an empty batch";
    devices.addRange(3);
    work.take(devices.list());
    EXPECT_TRUE(work.idle());

    devices.at(1)->loggedIn = true;
    EXPECT_FALSE(work.idle());
    devices.at(1)->loggedIn = false;
    EXPECT_TRUE(work.idle());

    // One pool thread, held by a task of device 0; device 2's task waits in
    // the queue behind it.
    WorkPool pool(1);
    std::atomic<bool> release { false };
    std::atomic<bool> started { false };
    // The tasks are captureless lambdas, so they reach the flags through these statics.
    static std::atomic<bool>* s_release;
    static std::atomic<bool>* s_started;
    s_release = &release;
    s_started = &started;
    pool.submit(
        [](DeviceInfo*) {
            *s_started = true;
            while (!*s_release)
                QThread::msleep(1);
        },
        devices.at(0), WorkPool::NormalQueue);
    pool.submit([](DeviceInfo*) {}, devices.at(2), WorkPool::NormalQueue);
    // Waits until device 0's task runs, so idle is tested while the pool thread is held.
    ASSERT_TRUE(vltest::pumpUntil([&] { return started.load(); }));
    EXPECT_FALSE(work.idle()) << "a running task";
    EXPECT_EQ(WorkPool::deviceTaskCount(devices.at(2)), 1) << "a queued task";
    release = true;
    // After release both tasks finish, and device 2 no longer counts as having one.
    ASSERT_TRUE(vltest::pumpUntil([&] { return work.idle(); }));
    EXPECT_EQ(WorkPool::deviceTaskCount(devices.at(2)), 0);
}

// The one test of a device that must not be deleted or handed to a second
// operation yet: each condition alone makes it busy, none leaves it free.
TEST_F(BatchWorkTest, EachBusyConditionAloneMakesADeviceBusy)
{
    devices.addRange(1);
    DeviceInfo* d = devices.at(0);
    EXPECT_FALSE(d->isBusy());
    // Each case turns exactly one busy condition on and off, with all the others off.
    struct Case {
        const char* name;
        std::function<void(bool)> set;
    } cases[] = {
        { "logged in", [d](bool on) { d->loggedIn = on; } },
        { "queued for an upload slot", [d](bool on) { d->uploadSlotQueued = on; } },
        { "holding an upload slot", [d](bool on) { d->uploadSlotHeld = on; } },
        { "in an open upgrade task", [d](bool on) { d->openUpgradeTasks = on ? 1 : 0; } },
        { "a video-format run", [d](bool on) { d->videoFormatRunning = on; } },
        { "an automatic upgrade", [d](bool on) { d->autoUpgradeRunning = on; } },
    };
    work.take({ d });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        EXPECT_TRUE(d->isBusy());
        EXPECT_FALSE(work.idle());
        c.set(false);
        EXPECT_FALSE(d->isBusy());
        EXPECT_TRUE(work.idle());
    }
    // A count above 1 is busy too, not only exactly 1.
    d->openUpgradeTasks = 2;
    EXPECT_TRUE(d->isBusy()) << "two tasks";
    d->openUpgradeTasks = 0;
}

// The pending mark and the submit loop of every batch page: the work list's
// devices only, in order, one task each on the normal queue.
TEST_F(BatchWorkTest, ThePendingMarkAndOneTaskPerDeviceOfTheWorkList)
{
    struct Submitted {
        WorkTask::Function entry;
        DeviceInfo* device;
        int queue;
    };
    std::vector<Submitted> submitted;
    // The hook records each submission instead of running it; returning true counts it as
    // submitted.
    WorkPool::setSubmitHook([&](const WorkTask& task, int queue) {
        submitted.push_back({ task.function, static_cast<DeviceInfo*>(task.argument), queue });
        return true;
    });
    devices.addRange(4);
    work.take(devices.list());
    // The work list is a subset of the batch, in an order of its own: devices 2, 0, 3.
    work.setWorkList({ devices.at(2), devices.at(0), devices.at(3) });
    work.markPending(DeviceInfo::NetworkFamily);
    EXPECT_TRUE(work.submitAll(&DeviceInfo::doModifyWork));
    WorkPool::setSubmitHook({});
    ASSERT_EQ(submitted.size(), 3u);
    const DeviceInfo* order[] = { devices.at(2), devices.at(0), devices.at(3) };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(submitted[i].device, order[i]);
        EXPECT_EQ(submitted[i].entry, &DeviceInfo::doModifyWork);
        EXPECT_EQ(submitted[i].queue, WorkPool::NormalQueue);
        EXPECT_EQ(order[i]->status(DeviceInfo::NetworkFamily), 4);
    }
    // Device 1 is in the batch but not in the work list, so it gets neither the mark nor a task.
    EXPECT_NE(devices.at(1)->status(DeviceInfo::NetworkFamily), 4) << "not in the work list";
}

TEST_F(BatchWorkTest, ReplacedDevicesLeaveBothLists)
{
    devices.addRange(4);
    work.take(devices.list());
    work.setWorkList({ devices.at(0), devices.at(3) });
    // keepOnly narrows both lists: the work list {0, 3} becomes {3}, and the batch {0, 1, 2, 3}
    // becomes {1, 3}.
    work.keepOnly({ devices.at(1), devices.at(3) });
    EXPECT_EQ(work.workList(), (QList<DeviceInfo*> { devices.at(3) }));
    EXPECT_EQ(work.batchList(), (QList<DeviceInfo*> { devices.at(1), devices.at(3) }));
    // An empty keepOnly empties the batch, and an empty batch is idle.
    work.keepOnly({});
    EXPECT_TRUE(work.batchList().isEmpty());
    EXPECT_TRUE(work.idle());
}

// ---- Rules ------------------------------------------------------------------

TEST(BatchRules, TheProtocolFilterKeepsWhatTheSettingReaches)
{
    ShellTestEnv env;
    TableDevices devices;
    devices.addRange(3);
    // Device i gets search source i, so the kept sources name the kept devices.
    for (int source = 0; source < 3; ++source)
        devices.at(source)->searchSource = source;
    const QList<DeviceInfo*> all = devices.list();
    struct Case {
        int protocol;
        QList<int> kept; // search sources
    } cases[] = {
        { 0, { 1, 2 } }, // the web interface: not the VLNet-only finds
        { 1, { 0, 2 } }, // VLNet: not the multicast-only finds
        { 2, { 0, 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        QList<int> kept;
        for (DeviceInfo* d : BatchRules::protocolFiltered(all, c.protocol))
            kept << d->searchSource.load();
        EXPECT_EQ(kept, c.kept);
    }
    struct EditionCase {
        int edition;
        bool narrow;
        bool wide;
    } editions[] = { { 34, true, true }, { 11, false, true }, { 0, false, false }, { 53, false, false } };
    for (const EditionCase& e : editions) {
        SCOPED_TRACE(e.edition);
        EXPECT_FALSE(PageEditions::filtersByProtocol(e.edition, PageEditions::ProtocolFilter::None));
        EXPECT_EQ(PageEditions::filtersByProtocol(e.edition, PageEditions::ProtocolFilter::Narrow), e.narrow);
        EXPECT_EQ(PageEditions::filtersByProtocol(e.edition, PageEditions::ProtocolFilter::Wide), e.wide);
    }
}

TEST(BatchRules, TheFilterChoiceMapsToItsColumnByEdition)
{
    // Editions 34, 53, 43, 44 and 42 move some choices to other columns; editions 0 and 20 keep
    // each choice as its column.
    struct Case {
        int edition;
        int choice;
        int column;
    } cases[] = {
        { 34, 0, 0 },
        { 34, 1, 1 },
        { 34, 2, 3 },
        { 34, 5, 6 },
        { 53, 3, 4 },
        { 43, 2, 3 },
        { 44, 2, 3 },
        { 43, 3, 3 },
        { 43, 1, 1 },
        { 42, 3, 4 },
        { 42, 2, 2 },
        { 42, 4, 4 },
        { 0, 2, 2 },
        { 0, 5, 5 },
        { 20, 3, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageEditions::filterColumn(c.edition, c.choice), c.column) << c.edition << " " << c.choice;
}

TEST(BatchRules, TheWebPageAddressByVariantAndEdition)
{
    ShellTestEnv env;
    using W = BatchRules::WebPage;
    // Only a dotted IPv4 address gives a URL; any other text gives an empty one. A port of 0 gives
    // a URL without a port.
    struct Case {
        W variant;
        int edition;
        const char* ip;
        int port;
        bool secure;
        const char* url; // empty: none
    } cases[] = {
        { W::Http, 0, "10.0.0.5", 8080, true, "http://10.0.0.5:8080" },
        { W::Http, 20, "10.0.0.5", 80, false, "http://10.0.0.5:80" },
        { W::HttpsFlag, 0, "10.0.0.5", 8443, true, "https://10.0.0.5:8443" },
        { W::HttpsFlag, 42, "10.0.0.5", 81, false, "http://10.0.0.5:81" },
        { W::HttpsOn443, 20, "10.0.0.5", 81, false, "https://10.0.0.5:443" },
        { W::HttpsOn443, 42, "10.0.0.5", 81, false, "https://10.0.0.5:443" },
        { W::HttpsOn443, 0, "10.0.0.5", 81, true, "http://10.0.0.5:81" },
        { W::HttpsOn443, 7, "10.0.0.5", 81, true, "http://10.0.0.5:81" },
        { W::HttpsBox, 0, "10.0.0.5", 81, true, "https://10.0.0.5:443" },
        { W::HttpsBox, 0, "10.0.0.5", 81, false, "http://10.0.0.5:81" },
        { W::Http, 0, "10.0.0.7", 0, false, "http://10.0.0.7" }, // no port of its own
        { W::None, 0, "10.0.0.5", 80, false, "" },
        // Texts that came from the network and are no dotted IPv4 address.
        { W::Http, 0, "evil.example/x", 80, false, "" },
        { W::HttpsOn443, 20, "evil.example/x", 80, false, "" },
        { W::Http, 0, "10.0.0.300", 80, false, "" },
        { W::Http, 0, "10.0.0.8/x?y#", 80, false, "" },
        { W::Http, 0, "", 80, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.variant) << " " << c.edition << " " << c.ip);
        EXPECT_EQ(BatchRules::webPageUrl(c.variant, QLatin1String(c.ip), c.port, c.secure, c.edition),
            QLatin1String(c.url));
    }
    // Raised rights for the standard edition only.
    EXPECT_TRUE(PageEditions::rules(0).elevatedWebPage);
    for (int e : { 20, 34, 42 })
        EXPECT_FALSE(PageEditions::rules(e).elevatedWebPage) << e;
}

TEST(BatchRules, TheNoticesAtTheEndOfLongWorkNameTheirFileAsALink)
{
    ShellTestEnv env;
    // Five lines: a heading, three counts, and the file as a link, with the path's space
    // percent-encoded in the href but kept in the link text.
    const QString summary
        = BatchRules::upgradeSummary(3, 1, 2, QStringLiteral("/data/upgrade records/2024-05-07.xlsx"));
    const QStringList lines = summary.split(QStringLiteral("<br>"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], TextTable::text(149).toHtmlEscaped());
    EXPECT_EQ(lines[1], TextTable::text(314).toHtmlEscaped() + QStringLiteral(": 3"));
    EXPECT_EQ(lines[2], TextTable::text(21).toHtmlEscaped() + QStringLiteral(": 1"));
    EXPECT_EQ(lines[3], TextTable::text(316).toHtmlEscaped() + QStringLiteral(": 2"));
    EXPECT_EQ(lines[4],
        TextTable::text(48).toHtmlEscaped()
            + QStringLiteral(": <a href=\"file:///data/upgrade%20records/2024-05-07.xlsx\">"
                             "/data/upgrade records/2024-05-07.xlsx</a>"));
    // No file: the counts alone. A path of odd characters stays text.
    EXPECT_EQ(BatchRules::upgradeSummary(0, 0, 0, QString()).split(QStringLiteral("<br>")).size(), 4);
    const QString odd = BatchRules::noticeWithFile(
        { QStringLiteral("a<b") }, QStringLiteral("File"), QStringLiteral("/tmp/x&<y>.xlsx"));
    // Lines and path are HTML-escaped; in the href, < and > are percent-encoded and & is escaped.
    EXPECT_EQ(odd,
        QStringLiteral(
            "a&lt;b<br>File: <a href=\"file:///tmp/x&amp;%3Cy%3E.xlsx\">/tmp/x&amp;&lt;y&gt;.xlsx</a>"));
}
