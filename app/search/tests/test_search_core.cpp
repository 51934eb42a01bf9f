// The searches without widgets: the background searcher's map and its runs,
// the search page's merging (PageSearcher) with its runs and the order of
// found devices, and the address checks and arithmetic of the network
// settings.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "search/DeviceSearcher.h"
#include "search/IpOrder.h"
#include "search/NetworkInput.h"
#include "search/PageSearcher.h"
#include "support/FakeSearch.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// Tests the device searches that run without widgets, using ShellTestEnv and a FakeSearch that
// each test installs as the SearchTransport. DeviceSearcher merges a multicast search and a VLNet
// search into maps keyed by MAC, and signals searched when every search it started has sent its
// end marker. PageSearcher merges the same kinds of answers into DeviceInfo records for a page,
// drops duplicates and hands the results over by run number. lessByIpAddress orders the found
// devices, and the NetworkInput functions check, step and judge IPv4 addresses. The tests feed
// answers and end markers by hand, naming each search by the index of its start. edition() builds
// environment options from an edition number and a protocol.
ShellTestOptions edition(int e, int protocol = 0)
{
    ShellTestOptions o;
    o.edition = e;
    o.curpro = protocol;
    return o;
}

// Multicast answers spell the MAC with colons, while the VLNet records below also use dashes; both
// spellings must meet on one map key.
const std::string kMac = "00:11:22:33:44:55";

} // namespace

// --- Background searcher -------------------------------------------------------

TEST(DeviceSearcher, TheMulticastRecordWinsOverTheLanRecordWhicheverComesFirst)
{
    ShellTestEnv env;
    // Each pass delivers VLNet's answer on the other side of the multicast answer, so the winner
    // cannot depend on arrival order.
    for (bool lanFirst : { true, false }) {
        SCOPED_TRACE(lanFirst);
        // A fresh fake and a fresh searcher for each pass, so the searches of each pass start
        // again at index 0.
        FakeSearch fake;
        SearchTransport::ScopedInstall install(&fake);
        DeviceSearcher searcher;
        QSignalSpy searched(&searcher, &DeviceSearcher::searched);
        // In the default edition start() opens exactly one multicast search and one VLNet search,
        // which the answers below address as index 0.
        searcher.start();
        ASSERT_EQ(fake.multicast.size(), 1u);
        ASSERT_EQ(fake.lan.size(), 1u);
        // A name longer than the record's field: the multicast answer's
        // whole name goes with its record.
        const std::string longName(40, 'n');
        VLNET_SEARCH_DEV_RSP lan = FakeSearch::lanRecord("192.168.1.20", "00-11-22-33-44-55", longName);
        // A channel count no real device sends; the VLNet-only record below must keep it, which
        // shows its fields were copied as they came.
        lan.analog_channel_num = -3;
        if (lanFirst)
            fake.lanAnswer(0, lan);
        // Same address and same MAC as the VLNet record, written with colons instead of dashes.
        fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.20", kMac, longName));
        if (!lanFirst)
            fake.lanAnswer(0, lan);
        // A device only VLNet found keeps only what VLNet defines.
        VLNET_SEARCH_DEV_RSP only = FakeSearch::lanRecord("192.168.1.21", "AA:BB:CC:DD:EE:FF", longName);
        // A second device, with a MAC no multicast answer mentions.
        only.analog_channel_num = -3;
        fake.lanAnswer(0, only);
        fake.multicastEnd(0);
        // One ended search is not enough: the VLNet search is still open, so nothing is signalled
        // yet.
        EXPECT_EQ(searched.count(), 0);
        fake.lanEnd(0);
        // The last open search has ended, so the run ends and searched is emitted once.
        EXPECT_EQ(searched.count(), 1);

        const DeviceSearcher::SearchRspMap map = searcher.results();
        ASSERT_EQ(map.size(), 2);
        // The key is the MAC in capitals without separators: "00:11:22:33:44:55" and
        // "00-11-22-33-44-55" both land on "001122334455".
        const SearchDevRsp& both = map.value(QStringLiteral("001122334455"));
        // Only the multicast answer fills devId, so a non-empty value shows that the multicast
        // record was kept, whichever came first.
        EXPECT_STREQ(both.devId, "aWQ=") << "the multicast record";
        const SearchDevRsp& lanOnly = map.value(QStringLiteral("AABBCCDDEEFF"));
        // A device that only VLNet answered for has an empty devId and an empty IPv6 text, because
        // it has no multicast answer to fill them.
        EXPECT_STREQ(lanOnly.devId, "");
        EXPECT_STREQ(lanOnly.ipv6Text, "");
        EXPECT_EQ(lanOnly.analogChannelCount, -3);
        // longTexts keeps texts too long for the record's fixed fields. Here it holds the full
        // 40-character name from the multicast answer.
        const DeviceSearcher::LongTextsMap whole = searcher.longTexts();
        EXPECT_EQ(
            whole.value(QStringLiteral("001122334455")).deviceName, QByteArray::fromStdString(longName));
        // A device that only VLNet answered for has no entry in longTexts.
        EXPECT_FALSE(whole.contains(QStringLiteral("AABBCCDDEEFF"))) << "VLNet's record came alone";

        // A new run starts empty.
        searcher.start();
        // start() empties both maps from the previous run before any new answer arrives.
        EXPECT_TRUE(searcher.results().isEmpty());
        EXPECT_TRUE(searcher.longTexts().isEmpty());
    }
}

TEST(DeviceSearcher, EditionFortyTwoEndsOnceAfterItsThreeMarkers)
{
    // Edition 42 starts two multicast searches and one VLNet search, so the run waits for three
    // end markers.
    ShellTestEnv env(edition(42));
    FakeSearch fake;
    SearchTransport::ScopedInstall install(&fake);
    DeviceSearcher searcher;
    QSignalSpy searched(&searcher, &DeviceSearcher::searched);
    searcher.start();
    ASSERT_EQ(fake.multicast.size(), 2u);
    ASSERT_EQ(fake.lan.size(), 1u);
    fake.lanEnd(0);
    // The end markers may come in any order: VLNet's first, then the second multicast search's.
    fake.multicastEnd(1);
    EXPECT_EQ(searched.count(), 0);
    // A malformed JSON answer is neither a device nor an end marker, so the run stays open.
    fake.multicastAnswer(0, "{not json"); // no marker
    EXPECT_EQ(searched.count(), 0);
    // The third marker ends the run, and the signal fires exactly once.
    fake.multicastEnd(0);
    EXPECT_EQ(searched.count(), 1);
}

TEST(DeviceSearcher, LateAnswersAndMarkersOfAnEarlierRunAreDropped)
{
    ShellTestEnv env;
    FakeSearch fake;
    SearchTransport::ScopedInstall install(&fake);
    DeviceSearcher searcher;
    QSignalSpy searched(&searcher, &DeviceSearcher::searched);
    searcher.start();
    searcher.start(); // the first run's multicast search is stopped; its VLNet search runs on
    // The second run's searches are multicast index 1 and VLNet index 1. The first run's VLNet
    // search is still index 0 and keeps running.
    EXPECT_TRUE(fake.multicast.at(0).ended);
    // The first run's VLNet search still answers and ends, but the searcher sees that they belong
    // to the old run: the answer is not stored and the marker does not end the current run.
    fake.lanAnswer(0, FakeSearch::lanRecord("192.168.1.30", "00:00:00:00:00:30"));
    fake.lanEnd(0);
    EXPECT_EQ(searched.count(), 0) << "a marker of the first run";
    EXPECT_TRUE(searcher.results().isEmpty());
    // Only the markers of the second run's own two searches end it.
    fake.multicastEnd(1);
    fake.lanEnd(1);
    EXPECT_EQ(searched.count(), 1);
}

TEST(DeviceSearcher, ARunOfRefusedSearchesEndsAtOnceAndStopWithoutSearchesDoesNothing)
{
    ShellTestEnv env;
    // NoSearch refuses every search, so start() has no marker to wait for.
    NoSearch none;
    SearchTransport::ScopedInstall install(&none);
    DeviceSearcher searcher;
    // stop() with nothing started is called before the spy exists; it must leave the searcher
    // ready for the next start.
    searcher.stop();
    QSignalSpy searched(&searcher, &DeviceSearcher::searched);
    searcher.start();
    // With no search running, start() emits searched itself, right away.
    EXPECT_EQ(searched.count(), 1);
}

// --- The page's merging ------------------------------------------------------------

namespace
{

// Holds a PageSearcher with the two callbacks it takes. The first callback records each ended
// run's number and counts the calls; the second returns the onvif flag, which these tests leave
// false.
struct Merger {
    // Atomic, because the end callback can run on a search thread; one test calls endAll from a
    // std::thread.
    std::atomic<int> ended { 0 };
    std::atomic<quint64> endedRun { 0 };
    bool onvif = false;
    PageSearcher searcher { [this](quint64 run) {
                               endedRun = run;
                               ++ended;
                           },
        [this] { return onvif; } };

    // Takes the current run's records. The caller then owns the DeviceInfo pointers and must
    // delete them, as the tests do with qDeleteAll.
    QList<DeviceInfo*> take()
    {
        QList<DeviceInfo*> out;
        searcher.takeResults(searcher.currentRun(), out);
        return out;
    }
};

// A plan that starts both searches. replace decides whether a multicast answer replaces a VLNet
// answer for the same device.
PageSearcher::Plan bothSearches(bool replace)
{
    PageSearcher::Plan p;
    // One request body, so exactly one multicast search starts, and the answers address it as
    // index 0.
    p.multicastRequests = { QByteArrayLiteral("{}") };
    p.lanSearch = true;
    p.multicastReplacesLan = replace;
    return p;
}

} // namespace

TEST(PageSearcher, DuplicatesByAddressAndMacKeepTheFirstAnswer)
{
    ShellTestEnv env;
    FakeSearch fake;
    SearchTransport::ScopedInstall install(&fake);
    Merger m;
    m.searcher.start(bothSearches(false));
    fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.20", kMac, "First"));
    fake.lanAnswer(0, FakeSearch::lanRecord("192.168.1.20", "00:11:22:33:44:55", "Second"));
    fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.20", "00-11-22-33-44-55", "Third"));
    // Same MAC but another address, so it is not a duplicate: a duplicate must match both the
    // address and the MAC.
    fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.21", kMac, "Other address"));
    // Without a MAC nothing is a duplicate.
    fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.22", "", "NoMac1"));
    fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.22", "", "NoMac2"));
    // endAll ends every started search, and the run ends once.
    fake.endAll();
    EXPECT_EQ(m.ended, 1);
    const QList<DeviceInfo*> found = m.take();
    QStringList names;
    for (DeviceInfo* d : found)
        names << d->devName();
    // The kept records stay in the order their answers arrived.
    EXPECT_EQ(names, (QStringList { "First", "Other address", "NoMac1", "NoMac2" }));
    qDeleteAll(found);
}

TEST(PageSearcher, WhereBothSearchesMergeAMulticastAnswerReplacesTheLanAnswer)
{
    // Edition 34 is where the plan sets multicastReplacesLan.
    ShellTestEnv env(edition(34));
    for (bool lanFirst : { true, false }) {
        SCOPED_TRACE(lanFirst);
        FakeSearch fake;
        SearchTransport::ScopedInstall install(&fake);
        Merger m;
        m.searcher.start(bothSearches(true));
        const VLNET_SEARCH_DEV_RSP lan = FakeSearch::lanRecord("192.168.1.20", kMac, "Lan");
        if (lanFirst)
            fake.lanAnswer(0, lan);
        fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.20", kMac, "Multi"));
        if (!lanFirst)
            fake.lanAnswer(0, lan);
        // A second multicast answer for the same device does not replace the first one; only a
        // VLNet answer gives way.
        fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.20", kMac, "Multi again"));
        fake.endAll();
        const QList<DeviceInfo*> found = m.take();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0]->devName(), QStringLiteral("Multi"));
        // searchSource is 2 when VLNet answered first and its record was replaced, and 1 when the
        // multicast answer came first and the later VLNet answer was dropped.
        EXPECT_EQ(found[0]->searchSource.load(), lanFirst ? 2 : 1);
        // The kept record belongs to the application thread, so the page's code can use it there.
        EXPECT_EQ(found[0]->thread(), QCoreApplication::instance()->thread());
        qDeleteAll(found);
    }
}

TEST(PageSearcher, AMulticastAnswersLongNameReachesTheDeviceWholeAndVlnetsCutIsMarked)
{
    // VLNet's record holds a name's first 36 bytes: 12 whole characters of
    // the first name (15 Chinese characters and four more bytes, 49), 11
    // and two bytes of the 12th of the second ("7" and 15 characters, 46).
    // The multicast answer holds each whole.
    const QString first = QString::fromUtf8(u8"东门停车场入口北侧枪机摄像头一") + QStringLiteral("-B12");
    const QString second = QStringLiteral("7") + QString::fromUtf8(u8"仓库东门停车场入口北侧枪机摄像");
    const struct {
        QString name;
        QString lanShown;
    } names[] = {
        { first, first.left(12) + kAnswerCutMark },
        { second, second.left(12) + kAnswerCutMark },
    };
    for (const auto& n : names) {
        const std::string name = n.name.toUtf8().toStdString();
        for (int e : { 0, 34 }) {
            for (bool lanFirst : { true, false }) {
                SCOPED_TRACE(
                    testing::Message() << name << ", edition " << e << (lanFirst ? ", VLNet first" : ""));
                ShellTestEnv env(edition(e));
                FakeSearch fake;
                SearchTransport::ScopedInstall install(&fake);
                Merger m;
                // Only edition 34 asks for replacement. In edition 0 the first answer wins,
                // whichever it is.
                m.searcher.start(bothSearches(e == 34));
                const VLNET_SEARCH_DEV_RSP lan = FakeSearch::lanRecord("192.168.1.20", kMac, name);
                if (lanFirst)
                    fake.lanAnswer(0, lan);
                fake.multicastAnswer(0, FakeSearch::multicastJson("192.168.1.20", kMac, name));
                if (!lanFirst)
                    fake.lanAnswer(0, lan);
                fake.endAll();
                const QList<DeviceInfo*> found = m.take();
                ASSERT_EQ(found.size(), 1);
                // Edition 0 keeps the first answer: VLNet's record, cut as
                // its own format cuts it.
                const bool multicastKept = e == 34 || !lanFirst;
                EXPECT_EQ(found[0]->devName(), multicastKept ? n.name : n.lanShown);
                EXPECT_EQ(found[0]->isNameCut(), !multicastKept);
                qDeleteAll(found);
            }
        }
    }
}

TEST(PageSearcher, RecordsFromOtherThreadsLiveOnTheApplicationThread)
{
    ShellTestEnv env;
    FakeSearch fake;
    SearchTransport::ScopedInstall install(&fake);
    Merger m;
    m.searcher.start(bothSearches(false));
    // Two threads deliver 50 multicast and 50 VLNet answers at the same time. Every answer has its
    // own address and MAC, so none is a duplicate and all 100 must remain.
    std::thread a([&] {
        for (int i = 0; i < 50; ++i)
            fake.multicastAnswer(
                0, FakeSearch::multicastJson("10.0.0." + std::to_string(i + 1), "m" + std::to_string(i)));
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i)
            fake.lanAnswer(
                0, FakeSearch::lanRecord("10.0.1." + std::to_string(i + 1), "l" + std::to_string(i)));
    });
    a.join();
    b.join();
    // The end markers also arrive from another thread, yet the run ends exactly once.
    std::thread end([&] { fake.endAll(); });
    end.join();
    EXPECT_EQ(m.ended, 1);
    const QList<DeviceInfo*> found = m.take();
    ASSERT_EQ(found.size(), 100);
    for (DeviceInfo* d : found)
        EXPECT_EQ(d->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(found.first()->ip(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(found.last()->ip(), QStringLiteral("10.0.1.50"));
    qDeleteAll(found);
}

TEST(PageSearcher, LateAnswersAndMarkersOfAnEarlierRunAreDroppedAndItsRecordsFreed)
{
    ShellTestEnv env;
    FakeSearch fake;
    SearchTransport::ScopedInstall install(&fake);
    Merger m;
    // start() returns a new run number; the end callback and takeResults identify the run by it.
    const quint64 first = m.searcher.start(bothSearches(false));
    fake.lanAnswer(0, FakeSearch::lanRecord("192.168.1.5", "00:00:00:00:00:05"));
    // foundCount counts the records held for the current run before they are taken.
    EXPECT_EQ(m.searcher.foundCount(), 1);
    const quint64 second = m.searcher.start(bothSearches(false));
    // Each start gives a different run number.
    EXPECT_NE(first, second);
    EXPECT_EQ(m.searcher.foundCount(), 0) << "the unpublished records of the first run are deleted";
    // The first run's VLNet search cannot be stopped: its late answer and
    // its marker reach nobody.
    fake.lanAnswer(0, FakeSearch::lanRecord("192.168.1.6", "00:00:00:00:00:06"));
    fake.lanEnd(0);
    EXPECT_EQ(m.ended, 0);
    EXPECT_EQ(m.searcher.foundCount(), 0);
    QList<DeviceInfo*> out;
    // takeResults returns false for a run that is no longer current.
    EXPECT_FALSE(m.searcher.takeResults(first, out));
    // VLNet index 1 is the second run's own VLNet search.
    fake.lanAnswer(1, FakeSearch::lanRecord("192.168.1.7", "00:00:00:00:00:07"));
    fake.endAll();
    EXPECT_EQ(m.ended, 1);
    // The end callback reports the second run's number, not the first's.
    EXPECT_EQ(m.endedRun, second);
    EXPECT_TRUE(m.searcher.takeResults(second, out));
    ASSERT_EQ(out.size(), 1);
    qDeleteAll(out);
}

TEST(PageSearcher, OnlyStartedSearchesAreWaitedFor)
{
    ShellTestEnv env;
    FakeSearch fake;
    // The VLNet search is refused, so only the multicast search starts, and its end marker alone
    // ends the run.
    fake.refuseLan = true;
    SearchTransport::ScopedInstall install(&fake);
    Merger m;
    m.searcher.start(bothSearches(false));
    fake.multicastEnd(0);
    EXPECT_EQ(m.ended, 1);
    // Now both searches are refused: start() must call the end callback itself, or the page would
    // wait forever.
    fake.refuseMulticast = true;
    m.searcher.start(bothSearches(false));
    EXPECT_EQ(m.ended, 2) << "nothing started: the run ends at once";
}

TEST(PageSearcher, TheOrderOfFoundDevices)
{
    ShellTestEnv env;
    auto device = [](const char* ip) {
        auto* d = new DeviceInfo;
        copyRecordText(d->searchRecord.sdk.ip, QByteArray(ip));
        return d;
    };
    // Each device holds only an address. The list mixes a padded address, text that is not an
    // address, and addresses that sort differently as numbers than as strings.
    QList<DeviceInfo*> list { device("192.168.1.20"), device("192.168.001.5"), device("192.168.1.3"),
        device("10.0.0.1"), device("abc"), device("192.168.1.100") };
    std::sort(list.begin(), list.end(), lessByIpAddress);
    QStringList ips;
    for (DeviceInfo* d : list)
        ips << d->ip();
    EXPECT_EQ(ips,
        (QStringList { "192.168.001.5", "abc", "10.0.0.1", "192.168.1.3", "192.168.1.20", "192.168.1.100" }));
    // A strict order both ways round.
    for (DeviceInfo* a : list) {
        EXPECT_FALSE(lessByIpAddress(a, a));
        for (DeviceInfo* b : list)
            EXPECT_FALSE(lessByIpAddress(a, b) && lessByIpAddress(b, a));
    }
    qDeleteAll(list);
}

// --- Address checks ---------------------------------------------------------------------

TEST(NetworkInput, HostAddresses)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Accepted: four dotted decimal parts, each 0–255. Refused: a first part of 127 or 0, a first
    // part of 224 or more, a last part of 0 or 255, and any extra character or empty part. A
    // three-digit first part "010" passes, while a four-digit "0001" fails.
    for (const Case& c : std::initializer_list<Case> { { "10.0.0.1", true }, { "192.168.1.254", true },
             { "223.255.255.1", true }, { "127.0.0.1", false }, { "0.1.2.3", false }, { "224.0.0.1", false },
             { "10.0.0.0", false }, { "10.0.0.255", false }, { "", false }, { "10.0.0", false },
             { "10.0.0.1.", false }, { ".10.0.0.1", false }, { "10..0.1", false }, { "10.0.0.1 ", false },
             { "10.0.0.0001", false }, { "10.0.0.256", false }, { "10.0.0.x", false },
             { "10.0.0.1.2", false }, { "010.0.0.1", true } }) {
        EXPECT_EQ(isValidHostAddress(QString::fromLatin1(c.text)), c.valid) << c.text;
    }
}

TEST(NetworkInput, SubnetMasks)
{
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : std::initializer_list<Case> { { "255.0.0.0", true }, { "255.255.255.0", true },
             { "255.255.255.252", true }, { "255.255.128.0", true }, { "254.0.0.0", false },
             { "255.255.255.254", false }, { "255.255.255.255", false }, { "255.0.255.0", false },
             { "255.255.255.", false }, { "255.255.0", false }, { "", false }, { "255.255.255.0 ", false },
             { "255..255.0", false } }) {
        EXPECT_EQ(isValidNetMask(QString::fromLatin1(c.text)), c.valid) << c.text;
    }
}

TEST(NetworkInput, ConsecutiveAddressesCarryAndEndEmptyAfterTheLast)
{
    EXPECT_EQ(consecutiveAddresses(QStringLiteral("192.168.1.254"), 3),
        (QStringList { "192.168.1.254", "192.168.1.255", "192.168.2.0" }));
    EXPECT_EQ(consecutiveAddresses(QStringLiteral("10.0.255.255"), 2),
        (QStringList { "10.0.255.255", "10.1.0.0" }));
    EXPECT_EQ(consecutiveAddresses(QStringLiteral("255.255.255.254"), 4),
        (QStringList { "255.255.255.254", "255.255.255.255", "", "" }));
    // Text that is not an address is returned as the first entry, with empty slots after it; a
    // count of 0 gives an empty list.
    EXPECT_EQ(consecutiveAddresses(QStringLiteral("10.0.0"), 3), (QStringList { "10.0.0", "", "" }));
    EXPECT_TRUE(consecutiveAddresses(QStringLiteral("10.0.0.1"), 0).isEmpty());
}

TEST(NetworkInput, NextAddress)
{
    struct Case {
        const char* text;
        const char* next;
    } cases[] = {
        { "10.0.0.254", "10.0.0.255" },
        { "10.0.0.255", "10.0.1.0" },
        { "10.255.255.255", "11.0.0.0" },
        { "0.0.0.0", "0.0.0.1" },
        { "255.255.255.254", "255.255.255.255" },
        { "255.255.255.255", "" }, // nothing after the last
        { "10.0.0.01", "" }, // a leading zero
        { "10.0.0.256", "" },
        { "10.0.0", "" },
        { "10.0.0.1.", "" },
        { " 10.0.0.1", "" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextAddress(QString::fromLatin1(c.text)), QString::fromLatin1(c.next)) << c.text;
}

// The addresses of a batch against the typed mask: network and broadcast
// addresses and addresses past the first one's subnet refuse the batch.
TEST(NetworkInput, BatchAddressesStayInsideTheSubnet)
{
    struct Case {
        const char* first;
        int count;
        const char* mask;
        int unusable; // index of the first refused address, -1 none
    } cases[] = {
        { "192.168.1.253", 3, "255.255.255.0", 2 }, // .255 is the broadcast address
        { "192.168.1.254", 3, "255.255.255.0", 1 }, { "192.168.1.252", 3, "255.255.255.0", -1 },
        { "192.168.1.254", 3, "255.255.0.0", -1 }, // .254, .255, 192.168.2.0 in 192.168/16
        { "192.168.255.253", 3, "255.255.0.0", 2 }, // 192.168.255.255
        { "192.168.1.0", 2, "255.255.255.0", 0 }, // the network address
        { "10.0.0.62", 2, "255.255.255.192", 1 }, // 10.0.0.63 ends the /26
        { "10.0.0.1", 1, "255.255.255.255", 0 }, // a /32 leaves no host
        { "10.0.0.1", 300, "255.255.255.0", 254 }, // 10.0.0.255
        { "10.0.0.1", 300, "255.255.0.0", -1 },
        { "10.0.0.01", 3, "255.255.255.0", -1 }, // no address to judge: the device refuses it
        { "10.0.0.1", 3, "255.0.255.0", -1 }, // no contiguous mask: judged elsewhere
        { "10.0.0.1", 3, "", -1 },
        { "255.255.255.254", 3, "0.0.0.0", 1 }, // the broadcast address, then none left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        SCOPED_TRACE(c.mask);
        const QStringList batch = consecutiveAddresses(QString::fromLatin1(c.first), c.count);
        EXPECT_EQ(firstUnusableAddress(batch, QString::fromLatin1(c.mask)), c.unusable);
    }
    // An empty batch has nothing to refuse.
    EXPECT_EQ(firstUnusableAddress({}, QStringLiteral("255.255.255.0")), -1);
    // Devices that keep their own address are passed over.
    EXPECT_EQ(firstUnusableAddress({ "10.0.0.5", "", "10.0.0.7" }, QStringLiteral("255.255.255.0")), -1);
    EXPECT_EQ(firstUnusableAddress({ "10.0.0.5", "10.0.1.5" }, QStringLiteral("255.255.255.0")), 1);
}

TEST(NetworkInput, AddressesHeldByOtherListedDevices)
{
    // The calls pass the new addresses, then the devices' current addresses, then every listed
    // device's address. The result lists the indexes whose new address some other listed device
    // holds.
    const QStringList listed { "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.9" };
    // 10.0.0.1 keeps its own; 10.0.0.2 and .3 move onto each other's
    // addresses in one batch; .9 is held by a device outside the batch.
    EXPECT_EQ(addressesHeldByOthers({ "10.0.0.1", "10.0.0.3", "10.0.0.9", "" },
                  { "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4" }, listed),
        (QList<int> { 1, 2 }));
    // New addresses that no listed device holds give no clashes.
    EXPECT_TRUE(
        addressesHeldByOthers({ "10.0.1.1", "10.0.1.2" }, { "10.0.0.1", "10.0.0.2" }, listed).isEmpty());
    // Two listed records with one address: the other one clashes.
    EXPECT_EQ(
        addressesHeldByOthers({ "10.0.0.1" }, { "10.0.0.1" }, { "10.0.0.1", "10.0.0.1" }), QList<int> { 0 });
}
