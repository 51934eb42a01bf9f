// The HTTP client's connections, judged by a device of the test's own on
// loopback that keeps its connections open and counts them: the requests of
// a worker's run, and those of the next client that talks to the device,
// come over the connection the request before left open; threads reading at
// once each keep theirs, no libcurl share is entered by two, and a thread's
// connection closes when the thread ends or libcurl is cleaned up; an answer
// whose first header line is folded (begins with a space or a tab) fails its
// request, with a line in the log, and the requests after it are served as
// any other, whether it came to a run's later request or to the next
// client's first; a read answered on a kept connection with what is no
// HTTP answer (a stray byte, garbage, a cut status line) is sent once more
// on a new connection; a write goes on a connection of its own, so that one
// whose connection dies unanswered reaches the device once (a read is sent
// again), and so do the reads after it, and follows no redirect (a read
// follows a few); only an answer
// read whole tells what became of a request; a connection idle for two
// seconds is not used again; a write that timed out ends its connection
// with a reset, a read in order.
#include "ShellTestEnv.h"
#include "devices/DeviceIo.h"
#include "devices/HttpClient.h"
#include "devices/tests/support/HttpWrites.h"
#include "operations/WorkerFrame.h"
#include "support/poll.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_http_client_connections
{

namespace
{

// The client's own tests call it from their body, as a worker would: this
// program's application object serves its events, no window.
const DeviceIo::TransportTestProgram kNoWindow;

// A TCP socket bound to a free loopback port, listening with `backlog`
// unless that is negative.
struct LoopbackSocket {
    int fd = -1;
    sockaddr_in address {};
    unsigned port() const { return ntohs(address.sin_port); }
};
LoopbackSocket loopbackSocket(int backlog)
{
    LoopbackSocket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    s.address.sin_family = AF_INET;
    s.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s.fd, reinterpret_cast<sockaddr*>(&s.address), sizeof s.address);
    if (backlog >= 0)
        ::listen(s.fd, backlog);
    socklen_t size = sizeof s.address;
    ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&s.address), &size);
    return s;
}

// A device's web interface on a loopback port that keeps each connection
// open after its answer (HTTP/1.1 keep-alive), as devices do, and answers
// the requests in the order they come, whichever connection carries them,
// with what `answer` gives for the request's index (empty: the connection
// is closed instead; ending in kReset: what comes before it is sent, then
// the connection is reset; kHold: no answer, the connection left open;
// holding kLater: what comes before it is sent as the answer, what follows
// it once the test lets the device go on, releaseLater()).
// With `answersPerConnection`, the device closes a connection once it has
// answered that many requests on it (given the connection's number), as
// devices close kept connections, without a word. With a `greeting`, the
// device sends it on each connection before it reads anything.
class KeepAliveDevice
{
public:
    static inline const QByteArray kReset = QByteArrayLiteral("<reset>");
    static inline const QByteArray kHold = QByteArrayLiteral("<hold>");
    static inline const QByteArray kLater = QByteArrayLiteral("<later>");
    // A request as the device read it: the connection it came over (1 for
    // the first accepted), its request line, and whether it carried
    // credentials (an Authorization header).
    struct Seen {
        int connection = 0;
        QByteArray line;
        bool authorized = false;
    };

    explicit KeepAliveDevice(std::function<QByteArray(int)> answer,
        std::function<int(int)> answersPerConnection = {}, QByteArray greeting = {})
        : m_answer(std::move(answer))
        , m_answersPerConnection(std::move(answersPerConnection))
        , m_greeting(std::move(greeting))
    {
        const LoopbackSocket listening = loopbackSocket(64);
        m_fd = listening.fd;
        m_port = listening.port();
        m_acceptor = std::thread([this] { acceptAll(); });
    }
    ~KeepAliveDevice()
    {
        releaseLater();
        ::shutdown(m_fd, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_fd);
        std::vector<std::thread> served;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (const int c : m_connections)
                if (c >= 0)
                    ::shutdown(c, SHUT_RDWR);
            served.swap(m_served);
        }
        for (std::thread& t : served)
            t.join();
        for (const int c : m_connections)
            if (c >= 0)
                ::close(c);
    }
    KeepAliveDevice(const KeepAliveDevice&) = delete;
    KeepAliveDevice& operator=(const KeepAliveDevice&) = delete;

    unsigned port() const { return m_port; }
    // Connections accepted, requests read, and connections the client
    // closed (in order, or with a reset), so far.
    int accepted() const { return m_accepted.load(); }
    int requests() const { return m_requests.load(); }
    int closedByClient() const { return m_closedByClient.load(); }
    // Lets the device send what its answers hold after kLater: the
    // answer is read by then, and those bytes wait on its connection.
    void releaseLater()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_laterReleased = true;
        m_laterGo.notify_all();
    }
    // How many of those sends the client's side has taken in whole (its
    // system acknowledged every byte): they wait in its socket.
    int laterArrived() const { return m_laterArrived.load(); }
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_seen;
    }
    // The requests whose line names `path`; with `authorized`, those of
    // them that carried credentials.
    int requestsTo(const QByteArray& path, bool authorized = false) const
    {
        int n = 0;
        for (const Seen& s : seen())
            n += s.line.contains(" " + path + " ") && (s.authorized || !authorized);
        return n;
    }

private:
    void acceptAll()
    {
        for (;;) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            const int number = ++m_accepted;
            std::lock_guard<std::mutex> hold(m_lock);
            m_connections.push_back(c);
            m_served.emplace_back([this, c, number] { serve(c, number); });
        }
    }

    void serve(int c, int number)
    {
        QByteArray in;
        char buffer[4096];
        if (!m_greeting.isEmpty())
            ::send(c, m_greeting.constData(), size_t(m_greeting.size()), MSG_NOSIGNAL);
        int answered = 0;
        for (;;) {
            int end = in.indexOf("\r\n\r\n");
            while (end < 0) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    // A client that closes a socket with bytes unread
                    // resets the connection.
                    if ((n == 0 || errno == ECONNRESET) && in.isEmpty())
                        ++m_closedByClient;
                    return;
                }
                in.append(buffer, int(n));
                end = in.indexOf("\r\n\r\n");
            }
            int length = 0;
            bool authorized = false;
            for (const QByteArray& line : in.left(end).split('\n')) {
                const int colon = line.indexOf(':');
                const QByteArray name = colon > 0 ? line.left(colon).trimmed().toLower() : QByteArray();
                if (name == "content-length")
                    length = line.mid(colon + 1).trimmed().toInt();
                authorized = authorized || name == "authorization";
            }
            while (in.size() < end + 4 + length) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                in.append(buffer, int(n));
            }
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_seen.push_back({ number, in.left(in.indexOf("\r\n")), authorized });
            }
            in.remove(0, end + 4 + length);
            QByteArray out = m_answer(m_requests++);
            if (out == kHold)
                continue; // the client gives up and closes
            const bool resetAfter = out.endsWith(kReset);
            out.chop(resetAfter ? kReset.size() : 0);
            const int laterAt = out.indexOf(kLater);
            const QByteArray later = laterAt < 0 ? QByteArray() : out.mid(laterAt + kLater.size());
            out.truncate(laterAt < 0 ? out.size() : laterAt);
            if (!out.isEmpty() && ::send(c, out.constData(), size_t(out.size()), MSG_NOSIGNAL) < 0)
                out.clear();
            if (!later.isEmpty() && sendLater(c, later))
                ++m_laterArrived;
            if (resetAfter) {
                reset(c);
                return;
            }
            if (out.isEmpty() || (m_answersPerConnection && ++answered >= m_answersPerConnection(number))) {
                ::shutdown(c, SHUT_RDWR);
                return;
            }
        }
    }

    // Sends `bytes` on `c` once the test has released them; true when the
    // client's side has acknowledged them all.
    bool sendLater(int c, const QByteArray& bytes)
    {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_laterGo.wait(hold, [this] { return m_laterReleased; });
        }
        if (::send(c, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            return false;
        return vltest::pollUntil(
            [c] {
                int unacknowledged = -1;
                return ::ioctl(c, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
            },
            30000);
    }

    // Closes `c` with a reset (RST) instead of an orderly close.
    void reset(int c)
    {
        const linger abort { 1, 0 };
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        std::lock_guard<std::mutex> hold(m_lock);
        for (int& open : m_connections)
            if (open == c)
                open = -1;
        ::close(c);
    }

    std::function<QByteArray(int)> m_answer;
    std::function<int(int)> m_answersPerConnection;
    QByteArray m_greeting;
    int m_fd = -1;
    unsigned m_port = 0;
    std::atomic<int> m_accepted { 0 };
    std::atomic<int> m_requests { 0 };
    std::atomic<int> m_closedByClient { 0 };
    std::atomic<int> m_laterArrived { 0 };
    std::thread m_acceptor;
    mutable std::mutex m_lock;
    std::vector<int> m_connections; // under m_lock; -1 once reset
    std::vector<std::thread> m_served; // under m_lock
    std::vector<Seen> m_seen; // under m_lock
    std::condition_variable m_laterGo;
    bool m_laterReleased = false; // under m_lock
};

const QByteArray kSuccess = R"({"result":"success"})";

// A device's answer with `fold` (nothing, a space or a tab) before its first
// header line: a folded line continues the header before it, and the first
// one has none before it.
QByteArray answer(const QByteArray& fold = QByteArray())
{
    return "HTTP/1.1 200 OK\r\n" + fold + "X-Frame-Options: SAMEORIGIN\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + QByteArray::number(kSuccess.size()) + "\r\n\r\n" + kSuccess;
}

// An answer with `status` and `body`, whole.
QByteArray answerWith(int status, const QByteArray& body = kSuccess)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A redirect with `status` to `location`.
QByteArray redirect(int status, const QByteArray& location)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location
        + "\r\nContent-Length: 0\r\n\r\n";
}

// A loopback port where nothing listens: a connection is refused.
unsigned closedPort()
{
    const LoopbackSocket unused = loopbackSocket(-1);
    ::close(unused.fd);
    return unused.port();
}

// A loopback port that takes no connection more: it listens, accepts none,
// and its queue is full with one, so that the system drops a client's
// connection request and the client waits until its connect time-out.
class FullListener
{
public:
    FullListener()
        : m_listening(loopbackSocket(0))
    {
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(
            m_filler, reinterpret_cast<const sockaddr*>(&m_listening.address), sizeof m_listening.address);
    }
    ~FullListener()
    {
        ::close(m_filler);
        ::close(m_listening.fd);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    unsigned port() const { return m_listening.port(); }

private:
    LoopbackSocket m_listening;
    int m_filler = -1;
};

WorkerFrame::ClientSetup setupFor(const KeepAliveDevice& device)
{
    WorkerFrame::ClientSetup setup;
    setup.host = QStringLiteral("127.0.0.1");
    setup.port = device.port();
    setup.cookie = "sid=1";
    setup.csrfToken = "t0k";
    return setup;
}

const QByteArray kPath = "/API/SystemConfig/DateTime/Get";

// The lines of the program's log that tell of an answer not read.
int unreadLines()
{
    QFile file(GKAppSetting::instance()->logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count("127.0.0.1: the answer could not be read");
}

class HttpClientConnections : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::globalInit()); }
    static void TearDownTestSuite() { EXPECT_TRUE(HttpClient::globalCleanup()); }

    ShellTestEnv env; // the log
};

TEST_F(HttpClientConnections, AFoldedFirstHeaderLineFailsItsRequestAndTheNextRequestsAreServed)
{
    struct Case {
        const char* what;
        bool sameRun; // the folded answer comes to the run's second request, else to the next client's first
        QByteArray fold;
    } cases[] = {
        { "a run's second request, folded with a space", true, " " },
        { "a run's second request, folded with a tab", true, "\t" },
        { "the next client's first request, folded with a space", false, " " },
        { "the next client's first request, folded with a tab", false, "\t" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device folds its answers to the second request and to that
        // request sent once more.
        KeepAliveDevice device([&](int i) { return answer(i == 1 || i == 2 ? c.fold : QByteArray()); });
        const WorkerFrame::ClientSetup setup = setupFor(device);
        const int linesBefore = unreadLines();
        std::vector<WorkerFrame::Reply> replies;
        if (c.sameRun) {
            WorkerFrame::WebRun run(setup, QString());
            for (int i = 0; i < 3; ++i)
                replies.push_back(run.read(kPath, "{}"));
        } else {
            for (int i = 0; i < 3; ++i) {
                // Each a client of its own, as the login's, the worker's and
                // the logout's requests are.
                WorkerFrame::WebRun run(setup, QString());
                replies.push_back(run.read(kPath, "{}"));
            }
        }
        ASSERT_EQ(replies.size(), 3u);
        EXPECT_EQ(replies[0].outcome, WorkerFrame::Outcome::Ok);
        EXPECT_EQ(replies[1].outcome, WorkerFrame::Outcome::Error) << "the folded answer was taken";
        EXPECT_FALSE(replies[1].httpOk);
        EXPECT_EQ(replies[2].outcome, WorkerFrame::Outcome::Ok) << "the request after it";
        EXPECT_EQ(device.requests(), 4);
        // The folded answer came over the connection the first request left
        // open (which is then closed: what it carried is not to be trusted),
        // the read was sent once more on a second, folded again, and closed;
        // the third read opened the third.
        EXPECT_EQ(device.accepted(), 3);
        EXPECT_EQ(unreadLines(), linesBefore + 1) << "the failure's reason in the log";
    }
}

TEST_F(HttpClientConnections, RequestsOneAfterAnotherComeOverOneConnection)
{
    KeepAliveDevice device([](int) { return answer(); });
    const WorkerFrame::ClientSetup setup = setupFor(device);
    {
        // A worker's run: three requests on one client.
        WorkerFrame::WebRun run(setup, QString());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(run.read(kPath, "{}").outcome, WorkerFrame::Outcome::Ok);
    }
    {
        // The next run on the same device.
        WorkerFrame::WebRun run(setup, QString());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(run.read(kPath, "{}").outcome, WorkerFrame::Outcome::Ok);
    }
    {
        // A client of its own for one request, as the logout's.
        HttpClient client;
        setup.apply(client);
        EXPECT_TRUE(HttpWriteKeysForTests::postAny(client, setup.requestText(kPath)));
    }
    EXPECT_EQ(device.requests(), 6);
    EXPECT_EQ(device.accepted(), 1) << "each request opened a connection of its own";
}

TEST_F(
    HttpClientConnections, AWriteWhoseConnectionDiesUnansweredIsSentOnceAndReadsAfterItTakeNoKeptConnection)
{
    // The device takes the run's second request and then ends the
    // connection it came over without a word. Where that was the connection
    // the first request left open, libcurl would send the request again on
    // a new one: a read may repeat (it is answered there), a write must not
    // (the device may have taken it). So a write goes on a connection of its
    // own, fails, and reaches the device once; so does the request with
    // the credentials of a write on a path that asks for Digest, which
    // libcurl sends after the challenge within the same transfer.
    const QByteArray write = "/API/SystemConfig/DateTime/Set";
    const QByteArray challenge = "HTTP/1.1 401 Unauthorized\r\n"
                                 "WWW-Authenticate: Digest realm=\"device\", qop=\"auth\", nonce=\"n0\"\r\n"
                                 "Content-Length: 0\r\n\r\n";
    struct Case {
        const char* what;
        QByteArray path; // the second request's
        bool digest; // the device challenges it first
        QByteArray end; // how the device ends its connection: empty closes, kReset resets
        int sent; // how often the device got it (with credentials, where it challenged)
        WorkerFrame::Outcome outcome;
        std::vector<int> connections; // those it came over, in order
    } cases[] = {
        { "a write, the connection closed", write, false, QByteArray(), 1, WorkerFrame::Outcome::Error,
            { 2 } },
        { "a write, the connection reset", write, false, KeepAliveDevice::kReset, 1,
            WorkerFrame::Outcome::Error, { 2 } },
        { "a reboot, the connection reset", "/API/Maintenance/DeviceReboot/Set", false,
            KeepAliveDevice::kReset, 1, WorkerFrame::Outcome::Error, { 2 } },
        { "a write after a Digest challenge, the connection closed", "/API/Maintenance/Customfactory/Set",
            true, QByteArray(), 1, WorkerFrame::Outcome::Error, { 2, 3 } },
        { "a write after a Digest challenge, the connection reset", "/API/Maintenance/Customfactory/Set",
            true, KeepAliveDevice::kReset, 1, WorkerFrame::Outcome::Error, { 2, 3 } },
        { "a read, the connection closed", kPath, false, QByteArray(), 2, WorkerFrame::Outcome::Ok,
            { 1, 2 } },
        { "a read, the connection reset", kPath, false, KeepAliveDevice::kReset, 2, WorkerFrame::Outcome::Ok,
            { 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int ends = c.digest ? 2 : 1; // the request whose connection ends
        KeepAliveDevice device([&](int i) { return i == ends ? c.end : i == 1 ? challenge : answer(); });
        WorkerFrame::WebRun run(setupFor(device), QString());
        if (c.digest)
            run.setCredentials(QStringLiteral("admin"), QStringLiteral("pw"));
        EXPECT_EQ(run.read(kPath, "{}").outcome, WorkerFrame::Outcome::Ok);
        const WorkerFrame::Reply reply = HttpClient::mayRepeat(c.path)
            ? run.read(c.path, "{}")
            : run.write(HttpWriteKeysForTests::key(c.path), "{}");
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(reply.answered(), c.outcome == WorkerFrame::Outcome::Ok)
            << "no answer: the caller reads back";
        EXPECT_EQ(run.read(kPath, "{}").outcome, WorkerFrame::Outcome::Ok) << "the request after it";

        const std::vector<KeepAliveDevice::Seen> seen = device.seen();
        ASSERT_EQ(seen.size(), c.connections.size() + 2);
        for (std::size_t i = 0; i < c.connections.size(); ++i)
            EXPECT_EQ(seen[i + 1].connection, c.connections[i]) << seen[i + 1].line.toStdString();
        // Beside the first and the last request, both reads.
        EXPECT_EQ(device.requestsTo(c.path, c.digest) - (c.path == kPath ? 2 : 0), c.sent);
        if (c.path != kPath) {
            // The read after the write (its read-back) on a connection of
            // its own: the kept one carried an answer from before the write.
            EXPECT_EQ(seen.back().connection, int(c.connections.size()) + 2);
            EXPECT_EQ(device.accepted(), int(c.connections.size()) + 2);
        } else {
            // The read after a read took up the connection its resend made.
            EXPECT_EQ(seen.back().connection, 2);
            EXPECT_EQ(device.accepted(), 2);
        }
    }
}

TEST_F(HttpClientConnections, BytesADeviceSendsAfterItsAnswerAreNoLaterReadsAnswer)
{
    // A device that sends more than its answer to a read (the answer once
    // more, or a body longer than its Content-Length), the rest coming
    // after the client has read the answer: the bytes wait on the
    // connection the read leaves open. The next read on the thread, sent
    // over it, would take them for its own answer (the read-back of a write
    // read the earlier answer), or fail on them where they form none. Each
    // read answers what the device answered to it, on a new connection
    // where the kept one holds bytes, with the write between too.
    const QByteArray write = "/API/SystemConfig/DateTime/Set";
    auto numbered = [](int request) {
        return answerWith(200, R"({"result":"success","request":)" + QByteArray::number(request) + '}');
    };
    struct Case {
        const char* what;
        QByteArray later; // what the device sends after the first read's answer
        bool writeBetween; // the second read is a write's read-back
    } cases[] = {
        { "the answer sent twice", numbered(0), false },
        { "the answer sent twice, a write between", numbered(0), true },
        { "a body longer than its Content-Length", R"(,"more":"than it said"})", false },
        { "a body longer than its Content-Length, a write between", R"(,"more":"than it said"})", true },
        { "a refusal after the answer, a write between", answerWith(500, "{}"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeepAliveDevice device(
            [&](int i) { return i == 0 ? numbered(0) + KeepAliveDevice::kLater + c.later : numbered(i); });
        const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(device.port());
        HttpClient client;
        client.setTimeouts(10000, 30000);
        ASSERT_TRUE(HttpWriteKeysForTests::postAny(client, origin + kPath + "{}"));
        EXPECT_EQ(
            client.responseBody().toStdString(), numbered(0).mid(numbered(0).indexOf('{')).toStdString());
        device.releaseLater();
        ASSERT_TRUE(vltest::pollUntil([&] { return device.laterArrived() == 1; }, 30000))
            << "the device's later bytes did not reach the client";
        int request = 1;
        if (c.writeBetween) {
            EXPECT_TRUE(HttpWriteKeysForTests::postAny(client, origin + write + "{}"));
            EXPECT_EQ(client.responseBody().toStdString(),
                numbered(request).mid(numbered(request).indexOf('{')).toStdString());
            ++request;
        }
        const bool ok = HttpWriteKeysForTests::postAny(client, origin + kPath + "{}");
        EXPECT_TRUE(ok) << "the read the device answered failed";
        EXPECT_EQ(client.lastDelivery(), HttpClient::Delivery::Answered);
        EXPECT_EQ(client.lastStatus(), 200);
        EXPECT_EQ(client.responseBody().toStdString(),
            numbered(request).mid(numbered(request).indexOf('{')).toStdString())
            << "the read took what the device sent before it";
        EXPECT_EQ(device.requests(), request + 1);
        // The connection that held them is closed, not left to the device.
        EXPECT_TRUE(vltest::pollUntil([&] { return device.closedByClient() >= 1; }, 30000));
    }
}

TEST_F(HttpClientConnections, AReadAnsweredWithNoHttpAnswerOnAKeptConnectionIsSentOnceMoreAndAWriteNever)
{
    // Bytes a device sent after an earlier answer that reach the client only
    // after its next request went out on the kept connection come first in
    // what that request reads: a stray byte, garbage, a status line cut by a
    // reset. A read may be sent again: once, on a new connection, which
    // carries nothing from before it. A write is never sent twice (the
    // device may have taken it): it fails, its answer lost, and the caller
    // reads back.
    const QByteArray write = "/API/SystemConfig/DateTime/Set";
    const QByteArray garbage = QByteArray("\x7f\x01garbage", 9) + " after the answer\r\n\r\n";
    auto numbered = [](int request) {
        return answerWith(200, R"({"result":"success","request":)" + QByteArray::number(request) + '}');
    };
    struct Case {
        const char* what;
        QByteArray before; // what comes before the second request's answer
        bool reset; // the device resets the connection after `before` instead of answering
    } comes[] = {
        { "a stray byte", "x", false },
        { "garbage", garbage, false },
        { "a status line cut by a reset", "HTTP/1.1 2", true },
    };
    for (const Case& c : comes) {
        for (const bool isWrite : { false, true }) {
            SCOPED_TRACE(std::string(c.what) + (isWrite ? ", to a write" : ", to a read"));
            const QByteArray second = isWrite ? write : kPath;
            KeepAliveDevice device([&](int i) {
                if (i != 1)
                    return numbered(i);
                return c.reset ? c.before + KeepAliveDevice::kReset : c.before + numbered(i);
            });
            WorkerFrame::WebRun run(setupFor(device), QString());
            ASSERT_EQ(run.read(kPath, "{}").outcome, WorkerFrame::Outcome::Ok);
            const WorkerFrame::Reply reply
                = isWrite ? run.write(HttpWriteKeysForTests::key(second), "{}") : run.read(second, "{}");
            EXPECT_EQ(device.requestsTo(second) - (isWrite ? 0 : 1), isWrite ? 1 : 2)
                << "how often the device got the request";
            if (isWrite) {
                EXPECT_EQ(reply.outcome, WorkerFrame::Outcome::Error);
                EXPECT_TRUE(reply.lost()) << "the device may have taken it";
            } else {
                EXPECT_EQ(reply.outcome, WorkerFrame::Outcome::Ok);
                EXPECT_TRUE(reply.answered());
                EXPECT_EQ(reply.object.value(QStringLiteral("request")).toInt(), 2)
                    << "the read took the answer to its resend";
                const std::vector<KeepAliveDevice::Seen> seen = device.seen();
                ASSERT_EQ(seen.size(), 3u);
                EXPECT_EQ(seen[1].connection, 1) << "first on the kept connection";
                EXPECT_EQ(seen[2].connection, 2) << "then on a new one";
            }
        }
    }
}

TEST_F(HttpClientConnections, AConnectionIdleForTwoSecondsIsNotUsedAgain)
{
    // Devices close idle connections after a few seconds: a request sent
    // over one as the device closes it would be lost.
    KeepAliveDevice device([](int) { return answer(); });
    const WorkerFrame::ClientSetup setup = setupFor(device);
    {
        WorkerFrame::WebRun run(setup, QString());
        EXPECT_EQ(run.read(kPath, "{}").outcome, WorkerFrame::Outcome::Ok);
    }
    // libcurl ages a kept connection on the wall clock, which no Clock of
    // ours drives: the sleep is the least idle time, and a slow machine only
    // leaves the connection idle for longer, so the verdict holds at any speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    {
        WorkerFrame::WebRun run(setup, QString());
        EXPECT_EQ(run.read(kPath, "{}").outcome, WorkerFrame::Outcome::Ok);
    }
    EXPECT_EQ(device.accepted(), 2);
    // The idle one is closed, not left to the device.
    EXPECT_TRUE(vltest::pollUntil([&] { return device.closedByClient() >= 1; }, 30000));
}

TEST_F(HttpClientConnections, ThreadsReadingAtOnceKeepTheirConnectionsToThemselves)
{
    // The pool's thirty threads reading from one device at once, run after
    // run, while the device closes each kept connection after one to three
    // answers without a word, as devices do: a thread's kept connection
    // dies under it, and libcurl drops it, or sends the read again on a new
    // one. libcurl does not support a connection cache that concurrent
    // threads share; one that the pool's threads shared freed a connection
    // under another thread's transfer. No thread enters a libcurl share
    // while another's request runs on it, every read is answered, and a
    // connection still serves more than one read.
    constexpr int kThreads = 30;
    constexpr int kRuns = 4;
    constexpr int kReads = 3; // a worker's run
    KeepAliveDevice device([](int) { return answer(); }, [](int connection) { return 1 + connection % 3; });
    const WorkerFrame::ClientSetup setup = setupFor(device);
    const int enteredBefore = HttpClient::sharesEnteredAcross();
    std::atomic<int> ok { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRuns; ++r) {
                WorkerFrame::WebRun run(setup, QString());
                for (int i = 0; i < kReads; ++i)
                    ok += run.read(kPath, "{}").outcome == WorkerFrame::Outcome::Ok;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(HttpClient::sharesEnteredAcross(), enteredBefore) << "a share entered by two threads at once";
    EXPECT_EQ(ok.load(), kThreads * kRuns * kReads);
    // The device reads no request on a connection it has closed: each it
    // read, it answered.
    EXPECT_EQ(device.requests(), kThreads * kRuns * kReads);
    EXPECT_LT(device.accepted(), device.requests()) << "no connection served a second read";
}

TEST_F(HttpClientConnections, AThreadsKeptConnectionClosesWhenTheThreadEndsOrAtTheCleanUp)
{
    // A thread's kept connection is its own: nothing else may close it while
    // the thread could use it, and libcurl's state may go only once no
    // connection is left. It closes when the thread ends, and when the
    // program cleans libcurl up while the thread lives on between requests.
    KeepAliveDevice device([](int) { return answer(); });
    const WorkerFrame::ClientSetup setup = setupFor(device);
    auto read = [&] {
        HttpClient client;
        setup.apply(client);
        return HttpWriteKeysForTests::postAny(client, setup.requestText(kPath));
    };
    std::thread([&] { EXPECT_TRUE(read()); }).join();
    EXPECT_TRUE(vltest::pollUntil([&] { return device.closedByClient() == 1; }, 30000))
        << "the connection of a thread that ended is left open";

    std::promise<void> readDone;
    std::promise<void> goOn;
    std::thread living([&] {
        EXPECT_TRUE(read());
        readDone.set_value();
        goOn.get_future().wait();
        EXPECT_TRUE(read()) << "a read after the clean-up and a new start";
    });
    readDone.get_future().wait();
    EXPECT_TRUE(HttpClient::globalCleanup());
    EXPECT_TRUE(vltest::pollUntil([&] { return device.closedByClient() == 2; }, 30000))
        << "the clean-up left a living thread's connection open";
    ASSERT_TRUE(HttpClient::globalInit());
    goOn.set_value();
    living.join();
    EXPECT_TRUE(vltest::pollUntil([&] { return device.closedByClient() == 3; }, 30000));
    EXPECT_EQ(device.accepted(), 3);
    EXPECT_EQ(device.requests(), 3);
}

TEST_F(HttpClientConnections, WhatBecameOfARequestIsToldByAnAnswerReadWholeOnly)
{
    // A write whose answer was not read whole may have been taken: its
    // caller reads the setting back. Only an answer read to its end has a
    // status; one cut in its head or body keeps none of what it began with.
    const QByteArray write = "/API/SystemConfig/DateTime/Set";
    const QByteArray challenge = "HTTP/1.1 401 Unauthorized\r\n"
                                 "WWW-Authenticate: Digest realm=\"device\", qop=\"auth\", nonce=\"n0\"\r\n"
                                 "Content-Length: 0\r\n\r\n";
    const QByteArray tooLarge = answerWith(200, QByteArray(int(HttpClient::kMaxAnswerBytes) + 1, 'x'));
    using Delivery = HttpClient::Delivery;
    enum class Peer { Device, Refusing, Full, NotTls };
    struct Case {
        const char* what;
        Peer peer;
        std::vector<QByteArray> answers; // by request; the last for any after it
        Delivery delivery;
        int status;
        int received; // requests the device read
        int connectMs = 10000;
        int totalMs = 30000;
    } cases[] = {
        { "answered", Peer::Device, { answer() }, Delivery::Answered, 200, 1 },
        { "refused with a status", Peer::Device, { answerWith(500) }, Delivery::Answered, 500, 1 },
        { "a redirect, which a write does not follow", Peer::Device, { redirect(307, write) },
            Delivery::Answered, 307, 1 },
        { "no answer, the connection closed", Peer::Device, { QByteArray() }, Delivery::AnswerLost, 0, 1 },
        { "no answer, the connection reset", Peer::Device, { KeepAliveDevice::kReset }, Delivery::AnswerLost,
            0, 1 },
        // The device never answers: the time-out only has to leave the
        // request time to go out, however slow the machine.
        { "late: the time-out came after the request went out", Peer::Device, { KeepAliveDevice::kHold },
            Delivery::AnswerLost, 0, 1, 10000, 3000 },
        { "the head cut half-way, then a reset", Peer::Device,
            { "HTTP/1.1 200 OK\r\nContent-Ty" + KeepAliveDevice::kReset }, Delivery::AnswerLost, 0, 1 },
        { "a reset right after the status line", Peer::Device,
            { "HTTP/1.1 200 OK\r\n" + KeepAliveDevice::kReset }, Delivery::AnswerLost, 0, 1 },
        { "the head whole, the body cut short of its length, then a reset", Peer::Device,
            { answer().chopped(5) + KeepAliveDevice::kReset }, Delivery::AnswerLost, 0, 1 },
        { "a folded first header line", Peer::Device, { answer(" ") }, Delivery::AnswerLost, 0, 1 },
        { "an answer too large", Peer::Device, { tooLarge }, Delivery::AnswerLost, 0, 1 },
        { "a Digest challenge answered, the request with the credentials not", Peer::Device,
            { challenge, QByteArray() }, Delivery::AnswerLost, 0, 2 },
        { "the connection refused", Peer::Refusing, {}, Delivery::NotSent, 0, 0 },
        { "no connection within the connect time-out", Peer::Full, {}, Delivery::NotSent, 0, 0, 1000 },
        { "the TLS handshake failed", Peer::NotTls, { answer() }, Delivery::NotSent, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<QByteArray> answers = c.answers;
        KeepAliveDevice device(
            [answers](int i) {
                return answers.empty() ? QByteArray() : answers[std::min<std::size_t>(i, answers.size() - 1)];
            },
            {}, c.peer == Peer::NotTls ? QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") : QByteArray());
        const FullListener full;
        const unsigned port = c.peer == Peer::Refusing ? closedPort()
            : c.peer == Peer::Full                     ? full.port()
                                                       : device.port();
        HttpClient client;
        client.setHttps(c.peer == Peer::NotTls);
        client.setTimeouts(c.connectMs, c.totalMs);
        client.setCredentials(QStringLiteral("admin"), QStringLiteral("pw"));
        const bool ok = HttpWriteKeysForTests::postAny(
            client, "http://127.0.0.1:" + QByteArray::number(port) + write + "{}");
        EXPECT_EQ(client.lastDelivery(), c.delivery);
        EXPECT_EQ(client.lastStatus(), c.status);
        EXPECT_EQ(ok, c.status == 200);
        EXPECT_EQ(device.requests(), c.received);
    }
}

TEST_F(HttpClientConnections, AWriteFollowsNoRedirectAndAReadAFew)
{
    // A device that points a request back at its own path: libcurl sends a
    // POST again, body and all, where a redirect points. A write is sent
    // once, its answer the redirect; a read goes round a few times, each
    // time whole (the device would wait for a body announced and not sent),
    // and then ends, the last redirect its answer.
    const QByteArray write = "/API/SystemConfig/DateTime/Set";
    for (const int status : { 301, 302, 303, 307, 308 }) {
        for (const QByteArray& path : { write, kPath }) {
            SCOPED_TRACE(std::to_string(status) + " " + path.toStdString());
            KeepAliveDevice device([&](int) { return redirect(status, path); });
            HttpClient client;
            client.setTimeouts(10000, 30000);
            EXPECT_FALSE(HttpWriteKeysForTests::postAny(
                client, "http://127.0.0.1:" + QByteArray::number(device.port()) + path + "{}"));
            EXPECT_EQ(client.lastDelivery(), HttpClient::Delivery::Answered);
            EXPECT_EQ(client.lastStatus(), status);
            EXPECT_EQ(device.requests(), path == write ? 1 : 1 + HttpClient::kMaxReadRedirects);
        }
    }
    // A read that a redirect leads to where it is answered.
    const QByteArray moved = "/API/Moved/Get";
    KeepAliveDevice device([&](int i) { return i == 0 ? redirect(307, moved) : answer(); });
    HttpClient client;
    EXPECT_TRUE(HttpWriteKeysForTests::postAny(
        client, "http://127.0.0.1:" + QByteArray::number(device.port()) + kPath + "{}"));
    EXPECT_EQ(client.lastStatus(), 200);
    EXPECT_EQ(device.requestsTo(moved), 1);
}

TEST_F(HttpClientConnections, AWriteThatTimesOutEndsItsConnectionWithAReset)
{
    // A device that reads nothing until the client has given up on its
    // request. On a lossy link TCP would still be resending a write from
    // the closed connection's send queue, to reach the device after the
    // caller has read back what it holds: a write's connection ends with a
    // reset, which drops it, and the device reading late sees the
    // connection reset. A read's ends in order: it may come late, and be
    // answered alike.
    struct Case {
        const char* what;
        QByteArray path;
        bool reset;
    } cases[] = {
        { "a write", "/API/SystemConfig/DateTime/Set", true },
        { "a reboot", "/API/Maintenance/DeviceReboot/Set", true },
        { "a read", kPath, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoopbackSocket listening = loopbackSocket(4);
        std::atomic<int> accepted { -1 };
        std::thread acceptor([&] { accepted = ::accept(listening.fd, nullptr, nullptr); });
        HttpClient client;
        // The device never answers: the time-out only has to leave the
        // request time to go out, however slow the machine.
        client.setTimeouts(10000, 3000);
        EXPECT_FALSE(HttpWriteKeysForTests::postAny(
            client, "http://127.0.0.1:" + QByteArray::number(listening.port()) + c.path + "{}"));
        EXPECT_EQ(client.lastDelivery(), HttpClient::Delivery::AnswerLost);
        const bool came = vltest::pollUntil([&] { return accepted.load() >= 0; }, 30000);
        if (!came)
            ::shutdown(listening.fd, SHUT_RDWR);
        acceptor.join();
        ::close(listening.fd);
        ASSERT_TRUE(came) << "no connection";
        // The device reads now: what came, then how the connection ended.
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(accepted, buffer, sizeof buffer, 0)) > 0) { }
        const int error = n < 0 ? errno : 0;
        ::close(accepted);
        EXPECT_EQ(error == ECONNRESET, c.reset) << "recv: " << n << ", errno " << error;
        EXPECT_EQ(n == 0, !c.reset) << "an orderly end";
    }
}

} // namespace

} // namespace test_http_client_connections
