// The rule that the GUI thread never waits on a device (DeviceIo.h): every
// transport call that waits, whatever road the program's code takes to it
// (by name, through a pointer taken of the function, through a helper
// object's member), passes the guard, which fires on the GUI thread and not
// on another; HttpClient's requests too. And the program's close: the
// requests, connections and waits of the program's threads end at once,
// and nothing new starts.
#include "devices/DeviceIo.h"
#include "devices/HttpClient.h"
#include "support/loopback_listener.h"
#include "support/poll.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QCoreApplication>
#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace device_io_test
{

// The calls the guard saw, in order.
QStringList& seen()
{
    static QStringList calls;
    return calls;
}
void record(const char* call)
{
    seen() << QLatin1String(call);
}

// Records instead of failing the test while it lives.
class Recording
{
public:
    Recording()
    {
        seen().clear();
        DeviceIo::resetGuiThreadCalls();
        DeviceIo::setHandler(&record);
    }
    ~Recording()
    {
        DeviceIo::setHandler(nullptr);
        DeviceIo::resetGuiThreadCalls();
    }
};

// A helper object whose member makes the call, as a worker's table of
// calls does.
struct Calls {
    std::function<int(const VLNET_SET_PARAM&)> set;
};

struct WaitingCall {
    const char* name;
    std::function<void()> call; // nothing valid: the library refuses at once
};

std::vector<WaitingCall> waitingCalls()
{
    // Taken without a call: the pointer a table keeps.
    int (*query)(int, const VLNET_QUERY_PARAM*) = VLNetQueryParam;
    auto* setEx = &VLNetSetParamEx;
    Calls helper;
    helper.set = [](const VLNET_SET_PARAM& s) { return VLNetSetParam(0, &s); };
    return {
        { "VLNetGetDevInfo", [] { VLNetGetDevInfo(0, nullptr, 0); } },
        { "VLNetQueryParam", [query] { query(0, nullptr); } },
        { "VLNetQueryParamEx",
            [] { VLNetQueryParamEx(0, static_cast<const VLNET_QUERY_PARAM_EX*>(nullptr)); } },
        { "VLNetSetParam",
            [helper] {
                VLNET_SET_PARAM s {};
                helper.set(s);
            } },
        { "VLNetSetParamEx", [setEx] { setEx(0, nullptr); } },
        { "VLNetPTZControl", [] { VLNetPTZControl(0, 0, nullptr); } },
        { "VLNetRemoteTest", [] { VLNetRemoteTest(0, nullptr); } },
        { "VLNetSetNewDevInfoEx", [] { VLNetSetNewDevInfoEx(nullptr); } },
        { "VLNetExportBackupNew", [] { VLNetExportBackupNew(0, nullptr); } },
        { "VLNetRemoteParamImportNew", [] { VLNetRemoteParamImportNew(0, nullptr); } },
        { "VLOnvifQueryParamEx", [] { VLOnvifQueryParamEx(0, nullptr); } },
        { "VLOnvifSetParam", [] { VLOnvifSetParam(0, nullptr); } },
        { "HttpClient",
            [] {
                // Port 1 of loopback: refused at once.
                HttpClient client;
                client.setTimeouts(2000, 2000);
                client.postJson(QByteArrayLiteral("http://127.0.0.1:1/API/Test/Get{}"));
            } },
    };
}

TEST(DeviceIo, EveryCallThatWaitsOnADeviceFiresTheGuardOnTheGuiThreadOnly)
{
    ASSERT_TRUE(HttpClient::globalInit());
    Recording recording;
    QStringList expected;
    for (const WaitingCall& c : waitingCalls()) {
        SCOPED_TRACE(c.name);
        c.call();
        expected << QLatin1String(c.name);
        EXPECT_EQ(seen(), expected);
        EXPECT_EQ(DeviceIo::lastGuiThreadCall(), QLatin1String(c.name));
    }
    EXPECT_EQ(DeviceIo::guiThreadCalls(), expected.size());

    // The same calls from another thread: none fires.
    seen().clear();
    std::thread worker([] {
        for (const WaitingCall& c : waitingCalls())
            c.call();
    });
    worker.join();
    EXPECT_TRUE(seen().isEmpty()) << seen().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(DeviceIo::guiThreadCalls(), expected.size());
}

TEST(DeviceIo, StartsAndStopsThatWaitOnNothingPassOnTheGuiThread)
{
    Recording recording;
    VLNetGetLastError();
    VLOnvifGetLastError();
    int handle = 0;
    VLNetConnectionStop(&handle);
    VLOnvifConnectionStop(&handle);
    device* d = vl_create_device();
    vl_device_logout(d);
    vl_destroy_device(d);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(QLatin1Char(' ')).toStdString();
}

TEST(DeviceIo, AWorkersQuestionRunsOnTheGuiThreadWhileTheWorkerWaits)
{
    std::atomic<bool> answered { false };
    bool onGui = false;
    std::thread worker([&] {
        const bool ran = DeviceIo::askGuiThread([&onGui] { onGui = DeviceIo::onGuiThread(); });
        answered = ran;
    });
    EXPECT_TRUE(vltest::pollUntil(
        [&] {
            QCoreApplication::processEvents();
            return answered.load();
        },
        60000));
    worker.join();
    EXPECT_TRUE(onGui);
}

// A device that takes connections and never answers.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = vltest::listenOnLoopback(m_port);
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            ++m_accepted;
            char buffer[4096];
            // Reads what comes until the client closes; answers nothing.
            ssize_t got = 0;
            while ((got = ::recv(c, buffer, sizeof buffer, 0)) > 0)
                m_received += int(got);
            ++m_closedByClient;
            ::close(c);
        });
    }
    ~SilentListener()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    unsigned port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }
    int closedByClient() const { return m_closedByClient.load(); }
    // Bytes of the request read: the connection accepted is only the
    // kernel's handshake, which comes before the client sends anything.
    int received() const { return m_received.load(); }

private:
    int m_fd = -1;
    unsigned m_port = 0;
    std::atomic<int> m_accepted { 0 };
    std::atomic<int> m_closedByClient { 0 };
    std::atomic<int> m_received { 0 };
    std::thread m_thread;
};

// Last in the program: the close is the process's. Each wait below has a
// bound of a minute of its own; the close ends it long before, whatever the
// machine's speed.
TEST(DeviceIo, TheCloseEndsRequestsConnectionsAndWaitsAndStartsNothingNew)
{
    ASSERT_TRUE(HttpClient::globalInit());
    ASSERT_EQ(VLNetInit(), 1);
    SilentListener device;

    // A request in flight, a worker's wait for a device and an open
    // connection (to a port where nothing listens for VLNet) when the
    // close begins.
    std::atomic<bool> requestEnded { false };
    HttpClient::Delivery delivery = HttpClient::Delivery::Answered;
    std::thread request([&] {
        HttpClient client;
        client.setTimeouts(60000, 60000);
        client.postJson(QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(device.port())
            + QByteArrayLiteral("/API/Test/Get{}"));
        delivery = client.lastDelivery();
        requestEnded = true;
    });
    std::atomic<bool> waitEnded { false };
    std::thread waiter([&] {
        std::mutex lock;
        std::condition_variable never;
        std::unique_lock<std::mutex> hold(lock);
        DeviceIo::waitFor(never, hold, 60000, [] { return false; });
        waitEnded = true;
    });
    std::atomic<bool> pauseEnded { false };
    std::thread pause([&] {
        EXPECT_FALSE(DeviceIo::sleepFor(60000));
        pauseEnded = true;
    });
    VLNET_CONNECTION_START_EX start {};
    start.address = "127.0.0.1";
    start.port = int(device.port()) + 1;
    start.user = "admin";
    start.password = "admin";
    const int before = DeviceIo::openConnections();
    const int handle = VLNetConnectionStartEx(&start);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(DeviceIo::openConnections(), before + 1);
    // The request went out: its bytes arrived, not only its connection.
    ASSERT_TRUE(vltest::pollUntil([&] { return device.accepted() == 1 && device.received() > 0; }, 60000));

    DeviceIo::beginClose();
    EXPECT_TRUE(DeviceIo::closing());
    EXPECT_EQ(DeviceIo::openConnections(), 0);
    EXPECT_TRUE(vltest::pollUntil([&] { return requestEnded && waitEnded && pauseEnded; }, 30000));
    request.join();
    waiter.join();
    pause.join();
    // The request went out and was cut: not an answer.
    EXPECT_EQ(delivery, HttpClient::Delivery::AnswerLost);
    EXPECT_TRUE(vltest::pollUntil([&] { return device.closedByClient() == 1; }, 30000));
    // The connection was stopped: its own stop later finds nothing.
    int own = handle;
    EXPECT_EQ(VLNetConnectionStop(&own), 0);

    // Nothing new starts.
    EXPECT_EQ(VLNetConnectionStartEx(&start), 0);
    std::thread late([&device] {
        HttpClient client;
        EXPECT_FALSE(client.postJson(QByteArrayLiteral("http://127.0.0.1:")
            + QByteArray::number(device.port()) + QByteArrayLiteral("/API/Test/Get{}")));
        EXPECT_EQ(client.lastDelivery(), HttpClient::Delivery::NotSent);
    });
    late.join();
    EXPECT_EQ(device.accepted(), 1);
    bool asked = false;
    std::thread question([&] { asked = DeviceIo::askGuiThread([] {}); });
    question.join();
    EXPECT_FALSE(asked);

    DeviceIo::endCloseForTests();
    VLNetRelease();
}

} // namespace device_io_test
