#include "web/web_listener.h"

#include "sys/thread_warmup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <poll.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace devsim
{

namespace
{

// Requests one kept-alive connection serves, and how long it may wait for
// the next one: about what small embedded web servers allow.
constexpr size_t kMaxRequestsPerConnection = 100;
constexpr int kKeepAliveMs = 5000;
// A client that stops sending or reading for this long is gone.
constexpr time_t kIoTimeoutSeconds = 15;
constexpr size_t kMaxHead = 64 * 1024;
// How long a closing connection still reads what its client sends.
constexpr int kLingerMs = 2000;
// How long a served connection waits for its next request on its thread
// while other threads are idle.
constexpr int kNextRequestMs = 2;
// Connections the kernel completes before the listener accepts them. One
// listener stands for every device on its port, so it takes at once what
// hundreds of devices would each take in their own queue; cpp-httplib
// listens with 5, and a burst of logins to many devices overflowed that:
// the kernel dropped the handshakes, clients sent them again after one and
// three seconds, and their connect time-outs ran out (the kernel caps this
// at net.core.somaxconn).
constexpr int kListenBacklog = 4096;

thread_local WebConnection* t_current = nullptr;

std::string addressText(const sockaddr_storage& ss, int* port)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        *port = ntohs(a->sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr))
            inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof(text));
        else
            inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        *port = ntohs(a->sin6_port);
    }
    return text;
}

std::string localAddressAndPort(int fd, int* port)
{
    sockaddr_storage ss {};
    socklen_t len = sizeof(ss);
    *port = -1;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return {};
    return addressText(ss, port);
}

} // namespace

std::string localAddressOf(int fd)
{
    int port = -1;
    return localAddressAndPort(fd, &port);
}

namespace
{

// Answers go out as they are, whatever encodings the client takes:
// cpp-httplib would compress them (in brotli whenever a client takes it, and
// the program's client takes whatever libcurl can decode) at milliseconds of
// CPU an answer on both sides, for answers of a few hundred bytes; a
// device's small web server sends its JSON uncompressed.
void answerUncompressed(httplib::Request& request)
{
    request.headers.erase("Accept-Encoding");
}

// Threads the pool starts at once for waiting requests: two a processor.
// A batch's first round starts them all, each with its stack and malloc
// arena to fault in for the first time; four a processor cost that round a
// tenth more of the simulator's processor time and served it no faster.
size_t promptThreads()
{
    return 2 * std::max(1u, std::thread::hardware_concurrency());
}

// Adds `fd` to the watch set (`op` EPOLL_CTL_ADD) or arms it again
// (EPOLL_CTL_MOD) for one event: then the socket is left alone until armed
// again, so the watcher does not take it out of the set before it hands it
// on (the socket's close takes it out for good).
bool watchOnce(int epollFd, int fd, int op)
{
    epoll_event e {};
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    e.data.fd = fd;
    return epoll_ctl(epollFd, op, fd, &e) == 0;
}

// Closes with a reset: the client reads "connection reset by peer", as from
// a port nobody serves or a device that drops the connection.
void closeWithReset(int fd)
{
    linger hard { 1, 0 };
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    ::close(fd);
}

} // namespace

namespace
{

// What a thread touches before its first request when the pool keeps its
// threads ready: the stack that serving a request runs on (cpp-httplib,
// the handlers, OpenSSL) and its own malloc arena (vlsys::warmThreadMemory),
// and OpenSSL's state of the thread (below).
constexpr size_t kReadyStackBytes = 64 * 1024;

// A thread's first use of OpenSSL makes its error queue and its random
// generators.
void touchTls()
{
    unsigned char bytes[16];
    [[maybe_unused]] int made = RAND_bytes(bytes, sizeof bytes);
    made = RAND_priv_bytes(bytes, sizeof bytes);
    ERR_clear_error();
}

} // namespace

// cpp-httplib's own pool starts all its threads (at least 8) at once for
// every listener; this one starts them as requests wait, up to a cap, and
// keeps them for the next burst. A burst of new connections (a batch's
// first round) would start a thread for each at once, each with its stack
// and malloc arena to fault in, for requests that take a fraction of a
// millisecond: beyond a few threads a processor, a thread starts only for a
// request that has waited kGrowAfter while no thread took a request, so
// handlers that hold their thread on purpose (a delayed or silent answer)
// still never hold up the others. Threads that keep taking requests are not
// held: in a batch's first round the processors are busy and requests wait
// their turn longer than kGrowAfter, and a thread started for each such wait
// only added its stack and arena to fault in, and switches, to work bound by
// the processors.
class WebPool
{
public:
    static constexpr auto kGrowAfter = std::chrono::milliseconds(5);
    using Now = WebListener::PoolNow;
    using TimePoint = std::chrono::steady_clock::time_point;

    WebPool(size_t maxThreads, size_t promptThreads)
        : m_max(maxThreads)
        , m_prompt(std::min(promptThreads, maxThreads))
    {
    }
    ~WebPool() { shutdown(); }

    // For tests, before the first job: the threads started at once, and how
    // long a request waits untaken before one more starts.
    void limit(size_t promptThreads, std::chrono::milliseconds growAfter)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_prompt = std::min(promptThreads, m_max);
        m_growAfter = growAfter;
    }

    // For tests, before the first job: the clock that the growth rule
    // reads. Its time passes only as the test says (moved()), so whether a
    // request waited long enough for one more thread does not depend on
    // how fast the machine runs the test.
    void setClock(Now now)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_now = std::move(now);
    }
    // The test clock moved on: the grower looks again. Under the lock, so
    // that a grower between its look at the clock and its wait is not
    // missed.
    void moved()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
        }
        m_growerWake.notify_all();
    }

    // Starts the threads that the pool would start at once for a burst,
    // each touching what its first requests would touch first, and keeps
    // them waiting.
    void ready()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        while (m_threads.size() < m_prompt && !m_shutdown)
            m_threads.emplace_back([this] { work(true); });
    }

    // A waiting thread is woken once the lock is let go: woken under it,
    // the thread would wake only to wait for the lock.
    void enqueue(std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            add(std::move(fn), now());
        }
        m_wake.notify_one();
    }

    // Several jobs under one hold of the lock.
    void enqueue(std::vector<std::function<void()>>& fns)
    {
        const size_t count = fns.size();
        if (count == 0)
            return;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const TimePoint queued = now();
            for (auto& fn : fns)
                add(std::move(fn), queued);
        }
        fns.clear();
        for (size_t i = 0; i < count; ++i)
            m_wake.notify_one();
    }

    // Runs what is queued, then ends every thread.
    void shutdown()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_shutdown = true;
        }
        m_wake.notify_all();
        m_growerWake.notify_all();
        if (m_grower.joinable())
            m_grower.join();
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
    }

    size_t threads() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_threads.size();
    }

    size_t busy() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_threads.size() - m_idle - m_ended;
    }

    // Whether a thread waits with nothing to do. Without the lock: every
    // served request asks, and the threads of a batch queued on it.
    bool spare() const { return m_spare.load(std::memory_order_relaxed); }

private:
    struct Job {
        std::function<void()> fn;
        TimePoint queued;
    };

    // With m_lock held: the growth rule's now.
    TimePoint now() const { return m_now ? m_now() : std::chrono::steady_clock::now(); }

    // With m_lock held; the caller wakes a thread for the job.
    void add(std::function<void()> fn, TimePoint queued)
    {
        m_jobs.push_back({ std::move(fn), queued });
        counted();
        if (m_jobs.size() > m_idle) {
            if (m_threads.size() < m_prompt)
                m_threads.emplace_back([this] { work(false); });
            else if (m_threads.size() < m_max)
                startGrower();
        }
    }

    // With m_lock held, after m_idle or m_jobs changed.
    void counted() { m_spare.store(m_idle > m_jobs.size(), std::memory_order_relaxed); }

    void work(bool warm)
    {
        if (warm) {
            vlsys::warmThreadMemory(kReadyStackBytes);
            touchTls();
        }
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            ++m_idle;
            counted();
            m_wake.wait(hold, [this] { return m_shutdown || !m_jobs.empty(); });
            --m_idle;
            counted();
            if (m_jobs.empty()) {
                ++m_ended;
                return;
            }
            std::function<void()> fn = std::move(m_jobs.front().fn);
            m_jobs.pop_front();
            counted();
            m_lastTaken = now();
            hold.unlock();
            fn();
            fn = nullptr; // what the job holds goes before the thread counts as idle
            hold.lock();
        }
    }

    // With m_lock held.
    void startGrower()
    {
        if (m_grower.joinable())
            m_growerWake.notify_one();
        else if (!m_shutdown)
            m_grower = std::thread([this] { grow(); });
    }

    // Starts a thread whenever the oldest waiting request has waited
    // kGrowAfter, no thread is free for it and none took a request for as
    // long.
    void grow()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_shutdown) {
            if (m_jobs.size() <= m_idle || m_threads.size() >= m_max) {
                m_growerWake.wait(hold);
                continue;
            }
            auto due = std::max(m_jobs.front().queued, m_lastTaken) + m_growAfter;
            if (now() < due) {
                // A test's clock moves only when the test says (moved()).
                if (m_now)
                    m_growerWake.wait(hold);
                else
                    m_growerWake.wait_until(hold, due);
                continue;
            }
            m_threads.emplace_back([this] { work(false); });
            // The new thread takes the oldest; the next one waits its turn.
            m_jobs.front().queued = now();
        }
    }

    size_t m_max;
    size_t m_prompt;
    std::chrono::milliseconds m_growAfter = kGrowAfter;
    Now m_now; // empty: the steady clock
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_growerWake;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_threads;
    std::thread m_grower;
    size_t m_idle = 0;
    std::atomic<bool> m_spare { false }; // m_idle > m_jobs.size(), for spare()
    size_t m_ended = 0;
    bool m_shutdown = false;
    TimePoint m_lastTaken; // when a thread last took a request
};

namespace
{

// cpp-httplib owns the queue it makes and shuts it down when its accept loop
// ends; the listener's pool outlives that loop, since parked connections
// come back to it until the watcher has stopped.
class PoolHandle : public httplib::TaskQueue
{
public:
    explicit PoolHandle(WebPool& pool)
        : m_pool(pool)
    {
    }
    void enqueue(std::function<void()> fn) override { m_pool.enqueue(std::move(fn)); }
    void shutdown() override { }

private:
    WebPool& m_pool;
};

} // namespace

namespace
{

// A request and its answer in memory, for the rehearsal below.
class MemoryStream : public httplib::Stream
{
public:
    explicit MemoryStream(std::string in)
        : m_in(std::move(in))
    {
    }
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override
    {
        size_t n = std::min(size, m_in.size() - m_at);
        std::memcpy(ptr, m_in.data() + m_at, n);
        m_at += n;
        return ssize_t(n);
    }
    ssize_t write(const char*, size_t size) override { return ssize_t(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 1;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 2;
    }
    ::socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string m_in;
    size_t m_at = 0;
};

// cpp-httplib makes some of its tables on first use, in function-local
// statics (the methods it knows, the pattern of a Range header). The
// library is built without the thread checker, so the checker cannot see
// the guard that orders a table's making before its use on another thread:
// two pool threads that parsed their first requests at once were reported
// as a data race, and a simulator under the checker ended on it. One
// request of each kind, parsed and answered on the thread that starts the
// first listener, makes them before any listener's thread exists.
class Rehearsal : public httplib::Server
{
public:
    Rehearsal()
    {
        Get(".*", [](const httplib::Request&, httplib::Response& s) { s.set_content("ok", "text/plain"); });
        Post(".*", [](const httplib::Request&, httplib::Response& s) { s.set_content("ok", "text/plain"); });
    }
    void run()
    {
        for (const char* request : {
                 "GET /a?b=c HTTP/1.1\r\nHost: h\r\nRange: bytes=0-0,1-1\r\n\r\n",
                 "POST /a HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                 "Content-Length: 2\r\n\r\n{}",
                 "BREW / HTTP/1.1\r\n\r\n",
             }) {
            MemoryStream stream(request);
            bool closed = false;
            process_request(stream, true, closed, [](httplib::Request& r) { answerUncompressed(r); });
        }
    }
};

void rehearseLibrary()
{
    static const bool done = [] {
        Rehearsal().run();
        return true;
    }();
    (void)done;
}

} // namespace

WebConnection::WebConnection(int fd, SSL* ssl)
    : m_fd(fd)
    , m_ssl(ssl)
{
}

WebConnection::~WebConnection()
{
    endSending();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WebConnection::is_readable() const
{
    // Nothing the client waits for stays held while we wait for it.
    if (!m_held.empty() && !const_cast<WebConnection*>(this)->flushHeld())
        return true; // the read that follows fails
    if (m_offset < m_length || (m_ssl && (SSL_pending(m_ssl) > 0 || SSL_has_pending(m_ssl))))
        return true;
    pollfd p { m_fd, POLLIN, 0 };
    return ::poll(&p, 1, int(kIoTimeoutSeconds * 1000)) > 0;
}

bool WebConnection::is_writable() const
{
    if (m_reset)
        return true;
    pollfd p { m_fd, POLLOUT, 0 };
    return ::poll(&p, 1, int(kIoTimeoutSeconds * 1000)) > 0;
}

ssize_t WebConnection::read(char* ptr, size_t size)
{
    if (m_reset || size == 0)
        return m_reset ? -1 : 0;
    // A head written before a read (an interim "100 Continue") is not held:
    // its client waits for it before it sends more.
    if (!m_held.empty() && !flushHeld())
        return -1;
    ssize_t n = 0;
    if (m_offset < m_length) {
        n = ssize_t(std::min(size, m_length - m_offset));
        std::memcpy(ptr, m_buffer + m_offset, size_t(n));
        m_offset += size_t(n);
    } else if (size >= sizeof(m_buffer)) {
        // A body read in pieces as large as the buffer goes straight to its
        // reader.
        n = receive(ptr, size);
        if (n <= 0)
            return n;
    } else {
        // cpp-httplib reads a request's head a byte at a time: each byte
        // was a call into TLS (or the kernel) of its own, hundreds a
        // request. The head comes from what one read brought.
        ssize_t got = receive(m_buffer, sizeof(m_buffer));
        if (got <= 0)
            return got;
        m_offset = 0;
        m_length = size_t(got);
        n = ssize_t(std::min(size, m_length));
        std::memcpy(ptr, m_buffer, size_t(n));
        m_offset = size_t(n);
    }
    keepHead(ptr, size_t(n));
    return n;
}

ssize_t WebConnection::receive(char* into, size_t size)
{
    if (m_ssl) {
        int n = SSL_read(m_ssl, into, int(std::min<size_t>(size, INT_MAX)));
        if (n > 0)
            return n;
        // Nothing reads OpenSSL's reason for a failed read: it goes, so
        // that the next connection this thread serves starts without it.
        ERR_clear_error();
        return -1;
    }
    ssize_t got;
    do
        got = ::recv(m_fd, into, size, 0);
    while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : got;
}

namespace
{
// Answers up to this size go out in one write with their head.
constexpr size_t kJoinedAnswerMax = 16 * 1024;
} // namespace

ssize_t WebConnection::write(const char* ptr, size_t size)
{
    if (m_reset)
        return ssize_t(size); // swallowed: the connection ends with a reset
    if (m_after == After::Copy)
        m_answerCopy.append(ptr, size);
    if (!m_held.empty()) {
        // The body of the held head: both in one write when small.
        if (m_held.size() + size <= kJoinedAnswerMax) {
            m_held.append(ptr, size);
            bool sent = sendAll(m_held.data(), m_held.size());
            m_held.clear();
            return sent ? ssize_t(size) : -1;
        }
        if (!flushHeld())
            return -1;
    } else if (!m_answered && size < kJoinedAnswerMax && size >= 13
        && std::string_view(ptr, size).substr(0, 7) == "HTTP/1." && ptr[9] != '1'
        && std::string_view(ptr + size - 4, 4) == "\r\n\r\n") {
        // A final answer's head (cpp-httplib writes it whole, in one call):
        // held for its body, or sent once the request is answered. An
        // interim one ("100 Continue") goes at once: its client waits for
        // it.
        m_answered = true;
        m_held.assign(ptr, size);
        return ssize_t(size);
    }
    m_answered = true;
    if (m_ssl) {
        int n = SSL_write(m_ssl, ptr, int(std::min<size_t>(size, INT_MAX)));
        if (n > 0)
            return n;
        ERR_clear_error(); // as after a failed read
        return -1;
    }
    ssize_t n;
    do
        n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
}

void WebConnection::get_remote_ip_and_port(std::string& ip, int& port) const
{
    if (m_remoteIp.empty()) {
        sockaddr_storage ss {};
        socklen_t len = sizeof(ss);
        m_remotePort = -1;
        if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
            m_remoteIp = addressText(ss, &m_remotePort);
    }
    ip = m_remoteIp;
    port = m_remotePort;
}

void WebConnection::get_local_ip_and_port(std::string& ip, int& port) const
{
    if (m_localIp.empty())
        m_localIp = localAddressAndPort(m_fd, &m_localPort);
    ip = m_localIp;
    port = m_localPort;
}

void WebConnection::keepHead(const char* data, size_t n)
{
    if (m_headDone)
        return;
    size_t scanFrom = m_head.size() < 3 ? 0 : m_head.size() - 3;
    m_head.append(data, std::min(n, kMaxHead - std::min(kMaxHead, m_head.size())));
    size_t end = m_head.find("\r\n\r\n", scanFrom);
    if (end != std::string::npos) {
        m_head.resize(end + 4);
        m_headDone = true;
    } else if (m_head.size() >= kMaxHead) {
        m_headDone = true;
    }
}

void WebConnection::startRequest()
{
    m_head.clear();
    m_headDone = false;
    m_answered = false;
    m_after = After::Nothing;
    m_afterMs = 0;
    m_answerCopy.clear();
}

bool WebConnection::sendAfter()
{
    if (m_after == After::Nothing || m_reset || !m_answered)
        return true;
    if (m_afterMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_afterMs));
    // Not an answer's first bytes ("HTTP/"), nor blanks a client may skip.
    static const std::string kGarbage = std::string("\x7f\x01garbage", 9) + " after the answer\r\n\r\n";
    std::string bytes;
    switch (m_after) {
    case After::Byte:
        bytes = "x";
        break;
    case After::Copy:
        bytes = m_answerCopy;
        break;
    case After::Garbage:
        bytes = kGarbage;
        break;
    case After::Nothing:
        break;
    }
    m_after = After::Nothing;
    return bytes.empty() || sendAll(bytes.data(), bytes.size());
}

bool WebConnection::flushHeld()
{
    if (m_held.empty() || m_reset) {
        m_held.clear();
        return true;
    }
    bool sent = sendAll(m_held.data(), m_held.size());
    m_held.clear();
    return sent;
}

bool WebConnection::sendAll(const char* data, size_t size)
{
    if (m_ssl) {
        if (SSL_write(m_ssl, data, int(size)) == int(size))
            return true;
        ERR_clear_error(); // as after a failed read
        return false;
    }
    while (size > 0) {
        ssize_t n;
        do
            n = ::send(m_fd, data, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool WebConnection::hasInput(int waitMs) const
{
    if (m_offset < m_length || (m_ssl && (SSL_pending(m_ssl) > 0 || SSL_has_pending(m_ssl))))
        return true;
    pollfd p { m_fd, POLLIN, 0 };
    int n;
    do
        n = ::poll(&p, 1, waitMs);
    while (n < 0 && errno == EINTR);
    // A client that left or failed is input too: reading it ends the
    // connection.
    return n != 0;
}

bool WebConnection::endSending()
{
    if (m_ended)
        return m_fd >= 0;
    flushHeld();
    m_ended = true;
    if (m_breakTls && m_ssl) {
        // An application-data record of random bytes: the client's record
        // layer cannot authenticate it.
        unsigned char record[5 + 32] = { 0x17, 0x03, 0x03, 0x00, 0x20 };
        RAND_bytes(record + 5, 32);
        [[maybe_unused]] ssize_t sent = ::send(m_fd, record, sizeof(record), MSG_NOSIGNAL);
    }
    if (m_ssl) {
        if (!m_reset)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
        ERR_clear_error();
    }
    if (m_reset) {
        closeWithReset(m_fd);
        m_fd = -1;
        return false;
    }
    ::shutdown(m_fd, SHUT_WR);
    return true;
}

bool WebConnection::drain()
{
    char sink[4096];
    for (;;) {
        ssize_t n = ::recv(m_fd, sink, sizeof(sink), MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

struct WebListener::Parked {
    Parked(int fd, SSL* ssl)
        : conn(fd, ssl)
    {
    }

    WebConnection conn;
    size_t served = 0; // requests answered so far
    bool lingering = false;
    bool watched = false; // in the watcher's epoll set
    Deadline deadline;
};

WebListener::WebListener(std::uint16_t port, SSL_CTX* tls, Admit admit)
    : m_port(port)
    , m_tls(tls)
    , m_admit(std::move(admit))
    , m_keepAliveMs(kKeepAliveMs)
    , m_lingerMs(kLingerMs)
    , m_pool(std::make_unique<WebPool>(kMaxThreads, promptThreads()))
{
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    new_task_queue = [this] { return new PoolHandle(*m_pool); };
    set_keep_alive_max_count(kMaxRequestsPerConnection);
    set_read_timeout(kIoTimeoutSeconds);
    set_write_timeout(kIoTimeoutSeconds);
    // Plain SO_REUSEADDR: cpp-httplib's default (SO_REUSEPORT) would let a
    // second listener, of the other scheme or another simulator, share the
    // port without an error.
    set_socket_options([this](::socket_t s) {
        int yes = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        m_listenFd = s; // the last one made is the one bound
    });
}

WebListener::~WebListener()
{
    close();
    m_pool.reset();
    for (int fd : { m_stopFd, m_wakeFd, m_epollFd })
        if (fd >= 0)
            ::close(fd);
}

bool WebListener::start(std::string* error)
{
    if (m_stopFd < 0 || m_wakeFd < 0 || m_epollFd < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    if (!bind_to_port("::", m_port) && !bind_to_port("0.0.0.0", m_port)) {
        *error = "cannot listen on port " + std::to_string(m_port) + ": " + std::strerror(errno);
        return false;
    }
    // Listening again on a listening socket only sets its backlog.
    int listening = 0;
    socklen_t size = sizeof(listening);
    if (getsockopt(m_listenFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening
        || ::listen(m_listenFd, kListenBacklog) != 0) {
        *error
            = "cannot widen the listen queue of port " + std::to_string(m_port) + ": " + std::strerror(errno);
        stop();
        return false;
    }
    if (m_port == 0) {
        int bound = 0;
        localAddressAndPort(m_listenFd, &bound);
        m_port = std::uint16_t(bound);
    }
    for (int fd : { m_stopFd, m_wakeFd }) {
        epoll_event e {};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &e);
    }
    {
        std::lock_guard<std::mutex> hold(m_parkLock);
        m_watching = true;
        m_watchUntil = Deadline::max();
    }
    rehearseLibrary();
    if (m_readyThreads)
        m_pool->ready();
    m_watcher = std::thread([this] { watch(); });
    m_thread = std::thread([this] { listen_after_bind(); });
    // stop() only acts on a running server: wait until it runs.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebListener::halt()
{
    if (m_stopping.exchange(true) || !m_thread.joinable())
        return;
    // Wakes the watcher, which ends the parked connections.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_stopFd, &one, sizeof(one));
    stop();
    // Threads blocked reading a request or a body wake up at once.
    std::lock_guard<std::mutex> hold(m_liveLock);
    for (int fd : m_live)
        ::shutdown(fd, SHUT_RDWR);
}

void WebListener::close()
{
    if (!m_thread.joinable())
        return;
    halt();
    m_thread.join();
    m_watcher.join();
    // Connections accepted last, or handed back before the watcher stopped,
    // end on the pool's threads.
    m_pool->shutdown();
}

WebConnection* WebListener::current()
{
    return t_current;
}

void WebListener::setPoolLimits(size_t promptThreads, int growAfterMs)
{
    m_pool->limit(promptThreads, std::chrono::milliseconds(growAfterMs));
}

void WebListener::setPoolClock(PoolNow now)
{
    m_pool->setClock(std::move(now));
}

void WebListener::poolClockMoved()
{
    m_pool->moved();
}

size_t WebListener::threads() const
{
    return m_pool->threads();
}

size_t WebListener::serving() const
{
    return m_pool->busy();
}

size_t WebListener::parked() const
{
    std::lock_guard<std::mutex> hold(m_parkLock);
    return m_parked.size();
}

bool WebListener::process_and_close_socket(::socket_t sock)
{
    int localPort = -1;
    std::string local = localAddressAndPort(sock, &localPort);
    if (m_stopping || local.empty() || !m_admit(local)) {
        closeWithReset(sock);
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(m_liveLock);
        m_live.insert(sock);
    }
    int nodelay = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof(nodelay));
    SSL* ssl = nullptr;
    bool ok = true;
    if (m_tls) {
        ssl = SSL_new(m_tls);
        // A record's header and its content in one read of the socket, not
        // two; what a read brings beyond the record waits in TLS's buffer
        // (SSL_has_pending, which hasInput() and is_readable() ask).
        if (ssl)
            SSL_set_read_ahead(ssl, 1);
        ERR_clear_error();
        if (!ssl || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
            // A failed handshake (a client that gives up on the certificate,
            // or a refusal by the device): nothing to answer.
            if (ssl)
                SSL_free(ssl);
            ssl = nullptr;
            ERR_clear_error();
            ok = false;
        }
    }
    {
        std::lock_guard<std::mutex> hold(m_liveLock);
        m_live.erase(sock);
    }
    if (!ok) {
        ::close(sock);
        return false;
    }
    auto c = std::make_unique<Parked>(sock, ssl);
    if (m_stopping) {
        end(std::move(c));
        return true;
    }
    c->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_keepAliveMs);
    if (c->conn.hasInput())
        serve(std::move(c));
    else
        park(std::move(c));
    return true;
}

void WebListener::serve(std::unique_ptr<Parked> c)
{
    WebConnection& conn = c->conn;
    int fd = conn.socket();
    {
        std::lock_guard<std::mutex> hold(m_liveLock);
        m_live.insert(fd);
    }
    bool open = true;
    t_current = &conn;
    // The input that woke the connection is read at once; after an answer,
    // a client that already sent its next request is served on this thread.
    do {
        if (m_stopping) {
            open = false;
            break;
        }
        conn.startRequest();
        bool clientCloses = false;
        bool last = c->served + 1 == kMaxRequestsPerConnection;
        bool ok;
        try {
            ok = process_request(conn, last, clientCloses, [&conn](httplib::Request& r) {
                r.ssl = conn.ssl();
                answerUncompressed(r);
            });
        } catch (...) {
            // Handlers' exceptions are answered inside; one from the
            // parsing itself (out of memory) ends only this connection.
            conn.resetInstead();
            ok = false;
        }
        // An answer without a body leaves its head held.
        if (!conn.flushHeld() || !conn.sendAfter())
            ok = false;
        ++c->served;
        if (!ok || clientCloses || conn.ending() || c->served >= kMaxRequestsPerConnection)
            open = false;
        // A client that talks to its device request after request sends the
        // next one within a fraction of a millisecond: while other threads
        // stand idle, this one waits that long on its connection rather than
        // parking it and waking the watcher and then another thread for the
        // very next request.
    } while (open && (conn.hasInput() || (m_pool->spare() && conn.hasInput(kNextRequestMs))));
    t_current = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_liveLock);
        m_live.erase(fd);
    }
    if (!open) {
        end(std::move(c));
        return;
    }
    c->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_keepAliveMs);
    park(std::move(c));
}

void WebListener::end(std::unique_ptr<Parked> c)
{
    if (!c->conn.endSending() || m_stopping)
        return; // closed by c's end
    // A client that closed first (most end their connections so) has
    // nothing more to send: the connection closes here, as the watcher
    // would close it at once.
    if (!c->conn.drain())
        return;
    c->lingering = true;
    c->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_lingerMs);
    park(std::move(c));
}

void WebListener::park(std::unique_ptr<Parked> c)
{
    std::unique_lock<std::mutex> hold(m_parkLock);
    if (!m_watching)
        return; // stopping: c ends here (the listener's own halt wakes no one else)
    int fd = c->conn.socket();
    Deadline deadline = c->deadline;
    if (!watchOnce(m_epollFd, fd, c->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD))
        return;
    c->watched = true;
    m_parked.emplace(fd, std::move(c));
    if (deadline < m_watchUntil) {
        m_watchUntil = deadline;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
    }
}

void WebListener::watch()
{
    std::vector<epoll_event> events(256);
    std::vector<std::unique_ptr<Parked>> ending;
    std::vector<std::function<void()>> ready;
    std::unique_lock<std::mutex> hold(m_parkLock);
    for (;;) {
        // m_watchUntil is at most the nearest deadline (connections handed
        // on leave theirs behind): the wait ends by it.
        int waitMs = -1;
        if (m_watchUntil != Deadline::max())
            waitMs = int(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(m_watchUntil - std::chrono::steady_clock::now())
                    .count(),
                0, INT_MAX));
        hold.unlock();
        int n;
        do
            n = epoll_wait(m_epollFd, events.data(), int(events.size()), waitMs);
        while (n < 0 && errno == EINTR);
        hold.lock();
        bool stopping = false;
        for (int i = 0; i < n; ++i) {
            int fd = events[size_t(i)].data.fd;
            if (fd == m_stopFd) {
                stopping = true;
                continue;
            }
            if (fd == m_wakeFd) {
                std::uint64_t count;
                [[maybe_unused]] ssize_t r = ::read(m_wakeFd, &count, sizeof(count));
                continue;
            }
            auto it = m_parked.find(fd);
            if (it == m_parked.end())
                continue;
            if (it->second->lingering) {
                if (it->second->conn.drain() && watchOnce(m_epollFd, fd, EPOLL_CTL_MOD))
                    continue;
                ending.push_back(std::move(it->second));
            } else {
                // Its client sent again (or left): back to a thread.
                Parked* raw = it->second.release();
                ready.push_back([this, raw] { serve(std::unique_ptr<Parked>(raw)); });
            }
            m_parked.erase(it);
        }
        if (stopping) {
            m_watching = false;
            for (auto& [fd, c] : m_parked)
                ending.push_back(std::move(c));
            m_parked.clear();
        } else if (auto now = std::chrono::steady_clock::now(); now >= m_watchUntil) {
            m_watchUntil = Deadline::max();
            for (auto it = m_parked.begin(); it != m_parked.end();) {
                Parked& c = *it->second;
                if (c.deadline <= now && !c.lingering && c.conn.endSending()) {
                    // Idle too long: the connection closes, lingering.
                    c.lingering = true;
                    c.deadline = now + std::chrono::milliseconds(m_lingerMs);
                }
                if (c.deadline > now) {
                    m_watchUntil = std::min(m_watchUntil, c.deadline);
                    ++it;
                    continue;
                }
                ending.push_back(std::move(it->second));
                it = m_parked.erase(it);
            }
        }
        // Connections go back to the pool, and end (an orderly close, or a
        // socket closed, which takes it out of the epoll set), outside the
        // lock: threads that park a connection meanwhile need not wait.
        hold.unlock();
        m_pool->enqueue(ready);
        ending.clear();
        hold.lock();
        if (stopping)
            return;
    }
}

} // namespace devsim
