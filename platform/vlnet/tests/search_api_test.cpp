// The stand-in's searches without a network: refusals, and range searches on
// loopback against one answering socket of the test (the probe port is
// moved there), which show the callback contract, the time-out, the started
// search's rounds and its stop.
#include "events.h"
#include "search_events.h"
#include "support/vlnet_log.h"
#include "wire.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using vltest::rangeRecord;
using vltest::SearchEvents;
using vltest::searchRecord;
using vltest::startedRecord;

namespace
{

// One device on 127.0.0.1 that answers every probe with its description,
// and keeps the filters of the probes it got.
class LoopbackDevice
{
public:
    LoopbackDevice()
    {
        // A UDP socket, so each probe and each reply is one datagram; the device and the library's
        // search both talk over UDP on loopback.
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port is left at zero, so bind takes a free port from the kernel; getsockname below
        // reads back which one it got.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        // A 50 ms receive time-out makes recvfrom in run return now and then even when no probe
        // comes, so the loop sees m_stop within about 50 ms; without it the destructor's join
        // could wait forever.
        timeval tv { 0, 50000 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Started last, once m_fd and m_port are set, because run reads the socket from its first
        // step.
        m_thread = std::thread([this] { run(); });
    }
    // The order matters: the flag first, then the join, and the socket is closed only after the
    // thread has left recvfrom.
    ~LoopbackDevice()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    // Taken under m_lock because run reads m_name on the device thread while it builds each reply.
    void setName(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_name = name;
    }
    // Returns a copy made under the lock, so a test can look at it while the device thread keeps
    // appending.
    std::vector<std::string> filters()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_filters;
    }

private:
    // Answers each probe until m_stop is set. Short datagrams and other commands are ignored and
    // get no reply.
    void run()
    {
        // Counts the replies sent. Each reply shifts the seconds of system_time, so two replies in
        // a row never carry the same time.
        int second = 0;
        while (!m_stop) {
            std::uint8_t buf[2048];
            sockaddr_in peer {};
            socklen_t n = sizeof peer;
            ssize_t got = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &n);
            // A receive that timed out returns -1, which is also below the header size, so the
            // wake-up for m_stop takes this path too.
            if (got < ssize_t(vlwire::kHeaderSize))
                continue;
            auto h = vlwire::decodeHeader(buf);
            if (!h || h->command != vlwire::kProbe)
                continue;
            std::string body;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // Keeps the probe's body, the h->length bytes after the header. The seconds below
                // run 10 to 49: the first reply has 10, the 40th has 49, the 41st has 10 again, so
                // the field always has two digits.
                m_filters.emplace_back(reinterpret_cast<char*>(buf) + vlwire::kHeaderSize, h->length);
                // The clock moves on between rounds: that alone is no change.
                body = R"({"ip":"127.0.0.1","mac":"02:00:00:00:00:01","name":")" + m_name
                    + R"(","ipv6":"fd00::1","system_time":"2024-01-01 00:00:)"
                    + std::to_string(10 + second++ % 40) + "\"}";
            }
            // The reply carries the probe's own sequence number and status 0, and goes back to
            // whatever address and port the probe came from.
            auto frame = vlwire::encodeReply(vlwire::kProbe, h->sequence, 0, body);
            ::sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&peer), n);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    // Atomic because the destructor writes it on the test's thread while run reads it on the
    // device thread.
    std::atomic<bool> m_stop { false };
    // Guards both m_name and m_filters.
    std::mutex m_lock;
    // The name the tests look for until setName changes it.
    std::string m_name = "loop";
    std::vector<std::string> m_filters;
    std::thread m_thread;
};

// The device is a member, so its socket and port exist before SetUp runs, and it is destroyed only
// after TearDown has released the library.
class SearchApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before VLNetInit, so the probes of this test go to the device's port. The last
        // argument lets it overwrite a value left by an earlier test.
        setenv("VLNET_PROBE_PORT", std::to_string(device.port()).c_str(), 1);
        VLNetInit();
    }
    void TearDown() override
    {
        // Released first and the variable removed after, the reverse of SetUp.
        VLNetRelease();
        unsetenv("VLNET_PROBE_PORT");
    }

    LoopbackDevice device;
};

// A full device_name slot may have no terminating zero, so strnlen caps the length at the slot's
// size.
std::string name(const VLNET_SEARCH_DEV_RSP& r)
{
    return std::string(r.device_name, strnlen(r.device_name, sizeof r.device_name));
}

// Unlike the range search in the next test, these refusals return 0 and never call back.
TEST(SearchRefusals, RefusedSearchesMakeNoCallback)
{
    SearchEvents e;
    auto normal = searchRecord(e, 0, 100);
    VLNET_START_SEARCH_DEVICE started;
    std::memset(&started, 0, sizeof started);
    started.callback = &SearchEvents::callback;
    started.context = &e;
    // VLNetInit has not run yet, so both calls are refused.
    EXPECT_EQ(VLNetSearchDev(&normal), 0) << "not initialised";
    EXPECT_EQ(VLNetStartSearchDevice(&started), 0);

    VLNetInit();
    EXPECT_EQ(VLNetSearchDev(nullptr), 0);
    EXPECT_EQ(VLNetSearchDevPoint2Point(nullptr), 0);
    EXPECT_EQ(VLNetStartSearchDevice(nullptr), 0);
    auto noCallback = normal;
    noCallback.callback = nullptr;
    EXPECT_EQ(VLNetSearchDev(&noCallback), 0);
    // A range search without a callback is refused with 0. A bad range with a callback returns 1
    // and ends through it, as the next test shows.
    auto rangeWithoutCallback = rangeRecord(e, "127.0.0.1", "127.0.0.1", 0, 100);
    rangeWithoutCallback.callback = nullptr;
    EXPECT_EQ(VLNetSearchDevPoint2Point(&rangeWithoutCallback), 0);
    // Each range is bad in its own way: a stop that is a name, an octet above 255, a start after
    // the stop, and a span of 65537 addresses. A started search gets handle 0 for each of them.
    for (const auto& r : { std::pair<const char*, const char*> { "127.0.0.1", "localhost" },
             { "127.0.0.256", "127.0.0.1" }, { "127.0.0.3", "127.0.0.1" }, { "10.0.0.0", "10.1.0.0" } }) {
        started.start_ip = r.first;
        started.stop_ip = r.second;
        EXPECT_EQ(VLNetStartSearchDevice(&started), 0) << r.first << " - " << r.second;
    }
    // Neither value is a handle that VLNetStartSearchDevice gave out.
    int none = 0, unknown = 31337;
    EXPECT_EQ(VLNetStopSearchDevice(nullptr), 0);
    EXPECT_EQ(VLNetStopSearchDevice(&none), 0);
    EXPECT_EQ(VLNetStopSearchDevice(&unknown), 0);
    // The stop sets the caller's handle to zero even when the handle was unknown.
    EXPECT_EQ(unknown, 0);
    // Leaves 200 ms for a late callback to show up before the counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    VLNetRelease();
    EXPECT_EQ(e.list().size(), 0u);
    EXPECT_EQ(e.endCount(), 0);
}

// The program's IP-range page passes what the user typed unchecked and waits
// for the null record: every range search that cannot run ends with it, once,
// at once and with nothing found.
TEST(SearchRefusals, ARangeSearchThatCannotRunStillEndsOnce)
{
    {
        // The block's own SearchEvents is gone before VLNetInit, so nothing from it can reach the
        // loop below.
        SearchEvents e;
        auto range = rangeRecord(e, "127.0.0.1", "127.0.0.1", 0, 100);
        // Before VLNetInit a range search still returns 1 and ends through its callback.
        EXPECT_EQ(VLNetSearchDevPoint2Point(&range), 1) << "not initialised";
        EXPECT_EQ(e.endCount(), 1) << "ended before the call returns";
        // onCaller counts callbacks made on the thread that made the call, so the end came from
        // inside the call itself.
        EXPECT_EQ(e.onCaller.load(), 1) << "no thread of the stand-in runs";
    }
    VLNetInit();
    // Apart from the cases of the first test, these show that the addresses must be plain dotted
    // decimal: empty text, a trailing space and a hex octet are each refused.
    const struct {
        const char* start;
        const char* stop;
    } badRanges[] = {
        { "", "127.0.0.1" },
        { "127.0.0.1", "" },
        { "127.0.0.1", "localhost" },
        { "127.0.0.256", "127.0.0.1" },
        { "127.0.0.3", "127.0.0.1" }, // reversed
        { "10.0.0.0", "10.1.0.0" }, // 65537 addresses
        { "1.2.3.4 ", "1.2.3.5" },
        { "0x7f.0.0.1", "127.0.0.1" },
    };
    for (const auto& r : badRanges) {
        SCOPED_TRACE(std::string(r.start) + " - " + r.stop);
        SearchEvents e;
        // A fresh log capture for each range, so the single refusal line counted below belongs to
        // this range.
        vltest::VlnetLog log;
        // With a 5000 ms time-out, a range that was searched instead of refused would end far
        // later than a refusal.
        auto bad = rangeRecord(e, r.start, r.stop, 0, 5000);
        EXPECT_EQ(VLNetSearchDevPoint2Point(&bad), 1);
        ASSERT_TRUE(e.waitEnd());
        // Refused, not searched until its time-out: the stand-in says why.
        EXPECT_EQ(log.count("search refused:"), 1) << log.text();
        // A short pause, so that a second end would be caught by the count below.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(e.endCount(), 1);
        EXPECT_TRUE(e.list().empty());
        EXPECT_TRUE(e.clean());
    }
    VLNetRelease();
}

TEST_F(SearchApi, RangeSearchReportsTheDeviceOnAStandInThreadThenEndsOnce)
{
    SearchEvents e;
    auto range = rangeRecord(e, "127.0.0.1", "127.0.0.3", 7, 300);
    ASSERT_EQ(VLNetSearchDevPoint2Point(&range), 1);
    ASSERT_TRUE(e.waitEnd());
    // Waits past the end, so a record sent after the null record would still be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto records = e.list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(e.endCount(), 1);
    EXPECT_TRUE(e.clean());
    EXPECT_EQ(name(records[0]), "loop");
    // fd00::1 from the reply, parsed into bytes: the first one is 0xFD.
    EXPECT_EQ(records[0].ipv6[0], 0xFD);
    // system_time comes as text in the reply and ends up split into fields of the record.
    EXPECT_EQ(records[0].system_time.year, 2024);
    // The search keeps listening for its whole time-out even after the only device has answered.
    EXPECT_GE(e.msToEnd(), 300);
    // The type byte of the start record travels with the probe.
    auto filters = device.filters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0], R"({"oem_type":7})");
}

TEST_F(SearchApi, TimeOutZeroListensForTheDefaultTime)
{
    SearchEvents e;
    // A time-out of 0 picks the default, which is not the same as ending at once.
    auto range = rangeRecord(e, "127.0.0.1", "127.0.0.1", 0, 0);
    ASSERT_EQ(VLNetSearchDevPoint2Point(&range), 1);
    ASSERT_TRUE(e.waitRecords(1));
    ASSERT_TRUE(e.waitEnd());
    // 50 ms of slack for timer jitter.
    EXPECT_GE(e.msToEnd(), VLNET_SEARCH_DEFAULT_TIMEOUT_MS - 50);
    EXPECT_EQ(e.list().size(), 1u);
}

TEST_F(SearchApi, StartedSearchReportsChangesOnlyAndItsStopEndsIt)
{
    SearchEvents e;
    // The last argument is the time between rounds.
    auto s = startedRecord(e, "127.0.0.1", "127.0.0.1", 100);
    int handle = VLNetStartSearchDevice(&s);
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(e.waitRecords(1));
    // Several rounds with only the clock moving: no new record.
    ASSERT_TRUE(vltest::pollUntil([&] { return device.filters().size() >= 4; }));
    EXPECT_EQ(e.list().size(), 1u);
    // A new name is a real change, so the next round brings a second record.
    device.setName("renamed");
    ASSERT_TRUE(e.waitRecords(2));
    EXPECT_EQ(name(e.list()[1]), "renamed");

    // The stop returns 1 and clears the handle, and the search's null record has already come.
    EXPECT_EQ(VLNetStopSearchDevice(&handle), 1);
    // Marks the point after which the test expects no callback. The 300 ms sleep below gives a
    // late one time to show in e.clean().
    e.stopped = true;
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(e.endCount(), 1) << "the null record comes before the stop returns";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(e.clean());
    EXPECT_EQ(e.endCount(), 1);
}

TEST_F(SearchApi, AStopFromInsideTheCallbackAndAReleaseStillEndTheSearch)
{
    SearchEvents fromInside;
    auto s = startedRecord(fromInside, "127.0.0.1", "127.0.0.1", 100);
    // Stops the search from inside its own first record's callback; the null record is skipped.
    fromInside.inCallback = [](SearchEvents& e, const VLNET_SEARCH_DEV_RSP* r) {
        if (!r)
            return;
        // The start call may not have handed its handle over yet.
        int handle = 0;
        // The first record can arrive before VLNetStartSearchDevice has returned and stored the
        // handle, so the callback waits for it.
        while ((handle = e.handle.load()) == 0)
            std::this_thread::yield();
        // -1 makes later callbacks leave the wait at once and skip the stop, because -1 is not
        // above zero, so the stop is made only once.
        e.handle = -1; // stopped
        if (handle > 0) {
            // A stop from inside the callback must return without waiting for that same callback.
            EXPECT_EQ(VLNetStopSearchDevice(&handle), 1);
        }
    };
    fromInside.handle = VLNetStartSearchDevice(&s);
    ASSERT_NE(fromInside.handle, 0);
    ASSERT_TRUE(fromInside.waitEnd());
    // Exactly one record: the stop in the first callback ended the search before more could come.
    EXPECT_EQ(fromInside.list().size(), 1u);

    // A search the caller forgot ends with the release.
    SearchEvents forgotten;
    // The same start record with a new context, so this search's callbacks go to forgotten.
    s.context = &forgotten;
    ASSERT_NE(VLNetStartSearchDevice(&s), 0);
    ASSERT_TRUE(forgotten.waitRecords(1));
    // Never stopped by the caller, the search ends with its null record during the release.
    VLNetRelease();
    EXPECT_EQ(forgotten.endCount(), 1);
    // TearDown calls VLNetRelease, so the library is set up again here.
    VLNetInit(); // for TearDown
    // The release did not end the search that had already ended a second time.
    EXPECT_EQ(fromInside.endCount(), 1);
}

} // namespace
