// What a device sends is bounded, for every HTTP client of the tree: the
// workers' client (HttpClient), the GUI thread's requests
// (DeviceInfo::sendHttpRequest) and the stand-ins' exchanges
// (vlhttp::Exchanges), each against loopback servers that answer without
// end, accept and never answer, drip an answer below the bound, or answer
// exactly at the bound or one byte past it. Each ends with the outcome its
// caller expects, holding no more memory than about the bound.
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "common/bounded_http.h"
#include "devices/DeviceHttp.h"
#include "devices/DeviceInfo.h"
#include "devices/HttpClient.h"
#include "devices/tests/support/HttpWrites.h"
#include "operations/WorkerFrame.h"
#include "shell/Utilities.h"
#include "support/loopback_listener.h"
#include "support/poll.h"
#include "support/worker_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace test_answer_bounds
{

namespace
{

constexpr qint64 kBound = HttpClient::kMaxAnswerBytes;
// The most an endless server sends: far more than any bounded client keeps,
// so that a client without a bound shows in its memory, and not so much
// that such a client would hurt the machine.
constexpr qint64 kEndlessCap = 96LL * 1024 * 1024;
// Every client's whole time bound in the rows that test it (the program's
// are tens of seconds); in the rows that test the size it is so long that
// only the size decides, however slow the machine.
constexpr int kShortTimeMs = 1500;
constexpr int kLongTimeMs = 60000;

enum class Server { Endless, Silent, Drip, AtBound, PastBound };

const char* nameOf(Server s)
{
    switch (s) {
    case Server::Endless:
        return "endless body";
    case Server::Silent:
        return "accepts, never answers";
    case Server::Drip:
        return "drips below the bound";
    case Server::AtBound:
        return "answer exactly at the bound";
    case Server::PastBound:
        return "one byte past the bound";
    }
    return "?";
}

// A JSON object of exactly `size` bytes whose "result" is "success".
QByteArray answerOfSize(qint64 size)
{
    const QByteArray head = R"({"result":"success","pad":")";
    const QByteArray tail = R"("})";
    return head + QByteArray(int(size - head.size() - tail.size()), 'x') + tail;
}

// A server on a loopback port that plays one kind of device for every
// connection, one at a time, until it is destroyed.
class LoopbackDevice
{
public:
    LoopbackDevice(Server kind, const QByteArray& atBound, const QByteArray& pastBound)
        : m_kind(kind)
        , m_atBound(atBound)
        , m_pastBound(pastBound)
    {
        m_listener = vltest::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackDevice()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    LoopbackDevice(const LoopbackDevice&) = delete;
    LoopbackDevice& operator=(const LoopbackDevice&) = delete;

    unsigned port() const { return m_port; }

private:
    // Waits for `events` on `fd` in short steps; false once the server stops
    // or the peer has gone (hang-up or error).
    bool waitFor(int fd, short events)
    {
        while (!m_stop) {
            pollfd p { fd, events, 0 };
            const int n = ::poll(&p, 1, 20);
            if (n > 0)
                return (p.revents & (POLLERR | POLLNVAL)) == 0 && (p.revents & events) != 0;
        }
        return false;
    }
    bool sendAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            if (!waitFor(fd, POLLOUT))
                return false;
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    bool sendAll(int fd, const QByteArray& bytes)
    {
        return sendAll(fd, bytes.constData(), size_t(bytes.size()));
    }
    // Reads until the request's head and body are in.
    bool readRequest(int fd)
    {
        QByteArray in;
        char buffer[4096];
        for (;;) {
            const int end = in.indexOf("\r\n\r\n");
            if (end >= 0) {
                const int at = in.toLower().indexOf("content-length:");
                const int length
                    = at >= 0 ? in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toInt() : 0;
                if (in.size() >= end + 4 + length)
                    return true;
            }
            if (!waitFor(fd, POLLIN))
                return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            in.append(buffer, int(n));
        }
    }
    // Holds the connection until the client closes it or the server stops.
    void holdUntilClosed(int fd)
    {
        char buffer[4096];
        while (waitFor(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) > 0) { }
    }
    void answer(int fd)
    {
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        switch (m_kind) {
        case Server::Endless: {
            if (!sendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n"))
                return;
            const QByteArray chunk = QByteArray::number(65536, 16) + "\r\n" + QByteArray(65536, ' ') + "\r\n";
            for (qint64 sent = 0; sent < kEndlessCap; sent += 65536) {
                if (!sendAll(fd, chunk))
                    return;
            }
            break;
        }
        case Server::Silent:
            break;
        case Server::Drip: {
            // Far below the bound, a byte at a time: each wait for data is
            // short, the whole answer would take minutes.
            if (!sendAll(fd, head + "Content-Length: 100000\r\n\r\n"))
                return;
            for (int i = 0; i < 100000; ++i) {
                if (!sendAll(fd, " ", 1))
                    return;
                for (int step = 0; step < 5 && !m_stop; ++step)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            break;
        }
        case Server::AtBound:
        case Server::PastBound: {
            const QByteArray& body = m_kind == Server::AtBound ? m_atBound : m_pastBound;
            if (!sendAll(fd, head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n")
                || !sendAll(fd, body))
                return;
            break;
        }
        }
        holdUntilClosed(fd);
    }
    void serve()
    {
        while (waitFor(m_listener, POLLIN)) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (readRequest(fd))
                answer(fd);
            ::close(fd);
        }
    }

    Server m_kind;
    const QByteArray& m_atBound;
    const QByteArray& m_pastBound;
    int m_listener = -1;
    unsigned m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// ---- Memory ----------------------------------------------------------------

// A line "<name>: <n> kB" of /proc/self/status, in bytes; -1 when absent.
qint64 statusBytes(const char* name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size())) * 1024;
    }
    return -1;
}

// Makes the high-water mark of the resident set the resident set now.
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// How far the peak may rise over an exchange the client refuses. A bounded
// client keeps the answer up to the bound, a copy of it and its buffers
// while it reads; under AddressSanitizer freed blocks wait in quarantine and
// every block carries shadow memory, so the same work shows about twice as
// much. Either stays well below the endless server's cap, which a client
// without a bound would keep.
constexpr qint64 kPeakLimit
    = kAddressSanitizer ? 6 * kBound + 16 * 1024 * 1024 : 3 * kBound + 8 * 1024 * 1024;
static_assert(kPeakLimit < kEndlessCap, "a client without a bound must show");

// The lines of the program's log that name an answer past the bound.
int tooLargeLines()
{
    QFile file(GKAppSetting::instance()->logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray needle = "127.0.0.1: the answer";
    return file.readAll().count(needle);
}

// ---- The clients ------------------------------------------------------------

// What one exchange came to, in the terms of the client's caller.
struct Result {
    bool ended = false;
    bool answered = false; // the caller got the answer
    qint64 size = 0; // of the answer it got
    std::string failure; // what the caller was told otherwise
};

Result viaHttpClientHere(unsigned port, int timeMs)
{
    HttpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setTimeouts(10000, timeMs);
    const bool ok = HttpWriteKeysForTests::postAny(
        client, "http://127.0.0.1:" + QByteArray::number(port) + "/API/Test/Get{}");
    // The workers read every answer through readReply.
    const WorkerFrame::Reply reply = WorkerFrame::readReply(ok, client.responseBody());
    Result r;
    r.ended = true;
    r.answered = reply.outcome == WorkerFrame::Outcome::Ok;
    r.size = client.responseBody().size();
    if (!r.answered)
        r.failure = reply.outcome == WorkerFrame::Outcome::Error ? "error" : "fail";
    return r;
}

Result viaHttpClient(unsigned port, int timeMs)
{
    // On a thread of its own, as a worker's request.
    return vltest::offGuiThread([port, timeMs] { return viaHttpClientHere(port, timeMs); });
}

Result viaSendHttpRequest(unsigned port, int timeMs)
{
    // The program's 30 s, made the row's bound.
    MockClock clock(double(timeMs) / kHttpRequestTimeoutMs);
    DeviceInfo device;
    std::strcpy(device.searchRecord.sdk.ip, "127.0.0.1");
    device.searchRecord.sdk.web_port = port;
    auto result = std::make_shared<Result>();
    HttpRequestParam param;
    param.path = QByteArrayLiteral("/API/Test/Get");
    param.body = "{}";
    param.onSuccess = [result](DeviceInfo*, const QJsonObject& reply) {
        result->ended = true;
        result->answered = true;
        result->size = jsonToBytes(reply).size();
    };
    param.onFailure = [result](DeviceInfo*, const HttpRequestParam&) {
        result->ended = true;
        result->failure = "failure continuation";
    };
    // The GUI thread's loop runs without pause, as the program's does.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (result->ended)
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // The GUI thread is busy for a moment right after the request leaves, as
    // it may be painting: the bound must not hang on how soon it looks.
    QTimer::singleShot(0, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    device.sendHttpRequest(param);
    loop.exec();
    return *result;
}

Result viaExchanges(unsigned port, int timeMs)
{
    // Each wait for data as the stand-ins bound it; the whole exchange by
    // the row's bound.
    httplib::Client client("127.0.0.1", int(port));
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(1, 0);
    client.set_write_timeout(5, 0);
    client.set_keep_alive(false);
    httplib::Request request;
    request.method = "POST";
    request.path = "/API/Test/Get";
    request.body = "{}";
    vlhttp::Exchanges exchanges;
    const vlhttp::Reply reply
        = exchanges.send(client, request, std::size_t(kBound), std::chrono::milliseconds(timeMs));
    Result r;
    r.ended = true;
    r.answered = reply.delivered && reply.status == 200;
    r.size = qint64(reply.body.size());
    if (!r.answered)
        r.failure = reply.error;
    return r;
}

} // namespace

TEST(AnswerBounds, EveryClientEndsWithinItsBounds)
{
    ShellTestEnv env;
    // The GUI thread's requests print what they get on the debug output:
    // megabytes here.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
              if (type != QtDebugMsg)
                  std::fprintf(stderr, "%s\n", qPrintable(text));
          });
    const QByteArray atBound = answerOfSize(kBound);
    const QByteArray pastBound = answerOfSize(kBound + 1);
    ASSERT_EQ(atBound.size(), kBound);

    struct Client {
        const char* name;
        std::function<Result(unsigned, int)> run;
        const char* tooLarge; // the failure an answer past the bound gives
        const char* tooLate; // the failure of one that drips without end
    };
    const Client clients[] = {
        { "HttpClient", viaHttpClient, "error", "error" },
        { "sendHttpRequest", viaSendHttpRequest, "failure continuation", "failure continuation" },
        { "bounded_http", viaExchanges, "answer too large", "answer took too long" },
    };
    const Server servers[]
        = { Server::Endless, Server::Silent, Server::Drip, Server::AtBound, Server::PastBound };
    const bool peaks = resetPeak();
    if (!peaks)
        ADD_FAILURE() << "/proc/self/clear_refs cannot be written: the memory bound goes unchecked";

    for (const Client& client : clients) {
        for (Server server : servers) {
            SCOPED_TRACE(std::string(client.name) + ", " + nameOf(server));
            LoopbackDevice device(server, atBound, pastBound);
            resetPeak();
            const bool timed = server == Server::Silent || server == Server::Drip;
            const int loggedBefore = tooLargeLines();
            const qint64 before = statusBytes("VmRSS");
            const Result r = client.run(device.port(), timed ? kShortTimeMs : kLongTimeMs);
            const qint64 peak = statusBytes("VmHWM");
            ASSERT_TRUE(r.ended) << "no outcome within two minutes";
            if (server == Server::AtBound) {
                EXPECT_TRUE(r.answered) << r.failure;
                // The JSON clients hand on the object they read (the same
                // bytes here); the others the body as it came.
                EXPECT_EQ(r.size, kBound);
            } else {
                EXPECT_FALSE(r.answered);
                EXPECT_FALSE(r.failure.empty());
                if (server == Server::Drip) {
                    EXPECT_EQ(r.failure, client.tooLate);
                } else if (server != Server::Silent) { // a silent device may end a single wait first
                    EXPECT_EQ(r.failure, client.tooLarge);
                }
            }
            // The program's clients log an answer past the bound once, with
            // the device and the size.
            const bool large = server == Server::Endless || server == Server::PastBound;
            if (std::string(client.name) != "bounded_http") {
                EXPECT_EQ(tooLargeLines() - loggedBefore, large ? 1 : 0);
            }
            // An answer taken is held and read by its caller like any other
            // (the GUI thread's client parses it and prints it on the debug
            // output): the bound is about what a client refuses.
            if (peaks && before > 0 && peak > 0 && server != Server::AtBound) {
                EXPECT_LT(peak - before, kPeakLimit) << "peak " << peak << ", before " << before;
            }
        }
    }
    qInstallMessageHandler(previous);
}

} // namespace test_answer_bounds
