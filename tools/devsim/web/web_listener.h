#pragma once
// One listening socket of devsim's web interface: a cpp-httplib server on
// the wildcard address of one port, speaking one scheme, for every device
// whose web port (HTTP) or HTTPS port it is. With every device address local
// in the lab's "lan" namespace, the address a connection reached names the
// device, so a moved device needs nothing and 500 devices share one
// listener.
//
// The listener serves each connection itself (cpp-httplib parses and
// answers the requests): it keeps the request head as the client sent it
// (cpp-httplib keeps headers sorted by name), and can end a connection with
// a reset or a broken TLS record instead of an answer.
//
// A connection holds a thread only while one of its requests is read,
// handled and answered. Between requests of a kept-alive connection, and
// while a closing connection lingers, it is parked with the listener's one
// watcher thread, which hands it back to the pool when its client sends
// again and ends it when it has been idle too long. Clients keep a device's
// connections open across its requests, and one listener serves hundreds
// of devices: a thread per open connection made a batch's first round
// start a thread or more per device. The pool starts threads only as
// requests wait: a few a processor at once, more (at most kMaxThreads) for
// a request that has waited a few milliseconds; none while idle, unless the
// first few are kept ready (keepThreadsReady()).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

namespace devsim
{

// The local address of a connected socket as text (IPv4 for an IPv4-mapped
// address); empty when it has none.
std::string localAddressOf(int fd);

// One accepted connection: the stream that cpp-httplib reads requests from
// and writes answers to. It owns its socket and TLS state.
class WebConnection : public httplib::Stream
{
public:
    WebConnection(int fd, SSL* ssl);
    ~WebConnection() override;
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    ::socket_t socket() const override { return m_fd; }

    bool https() const { return m_ssl != nullptr; }
    SSL* ssl() const { return m_ssl; }
    // The head (request line and headers) of the request being served, as
    // the client sent it.
    const std::string& head() const { return m_head; }

    // Ends the connection after the current answer.
    void closeAfter() { m_closeAfter = true; }
    // Nothing more leaves; the connection ends with a reset.
    void resetInstead() { m_reset = true; }
    // Nothing more leaves but bytes that no TLS client can authenticate,
    // then a reset (on plain HTTP a reset alone).
    void breakTls() { m_reset = m_breakTls = true; }
    bool ending() const { return m_closeAfter || m_reset; }
    // What a device sends after the current answer (a web fault's `after`):
    // one byte, a copy of the answer, or bytes that are no HTTP answer,
    // `delayMs` after the answer went.
    enum class After { Nothing, Byte, Copy, Garbage };
    void sendAfterAnswer(After what, int delayMs)
    {
        m_after = what;
        m_afterMs = delayMs;
    }
    // For the listener, once the answer went: waits the delay, then sends
    // what sendAfterAnswer asked for. False when the client is gone.
    bool sendAfter();

    // For the listener: whether the client has sent something not yet
    // read (into this connection's buffer, TLS's, or the socket's), waiting
    // up to `waitMs` for the socket. A connection with input already read must not wait for the
    // socket: no more may come.
    bool hasInput(int waitMs = 0) const;
    // Begins the head of the next request.
    void startRequest();
    // Sends the head of an answer that write() still holds for its body.
    // False when the client is gone.
    bool flushHeld();
    // Ends what the connection sends, as marked: with a reset or after the
    // broken record (the socket is closed; false), or orderly (true: the
    // socket stays open to linger, see drain()).
    bool endSending();
    // A lingering close reads what its client still sends: a client may
    // still be sending a body that was not read (a refused upload), and
    // closing on unread bytes would reset the connection and could take the
    // answer with it. Reads what has come without waiting; false once the
    // client has closed its side (or failed).
    bool drain();

private:
    void keepHead(const char* data, size_t n);
    // One read of what the client sent (over TLS, of one record's
    // content): at most `size` bytes; 0 when the client closed a plain
    // connection, -1 on failure or the end of a TLS one.
    ssize_t receive(char* into, size_t size);
    // Sends all of [data, data + size) as one write (one TLS record).
    bool sendAll(const char* data, size_t size);

    int m_fd;
    SSL* m_ssl;
    // What the last read brought that cpp-httplib has not taken yet.
    char m_buffer[4096];
    size_t m_offset = 0;
    size_t m_length = 0;
    std::string m_head;
    bool m_headDone = false;
    // An answer's head, held for the body that follows it: cpp-httplib
    // writes the two apart, and two writes sent two segments (two TLS
    // records), each read and woken for on the client's side.
    std::string m_held;
    bool m_answered = false; // the answer to the current request has begun
    After m_after = After::Nothing; // of the current request
    int m_afterMs = 0;
    std::string m_answerCopy; // what the current answer sent, for After::Copy
    // The two ends' addresses, asked of the socket once: cpp-httplib asks
    // for them with every request.
    mutable std::string m_remoteIp;
    mutable int m_remotePort = -1;
    mutable std::string m_localIp;
    mutable int m_localPort = -1;
    bool m_closeAfter = false;
    bool m_reset = false;
    bool m_breakTls = false;
    bool m_ended = false;
};

class WebPool;

class WebListener : public httplib::Server
{
public:
    // Requests served at once: one listener serves hundreds of devices,
    // each of which would have served its own, and a handler may hold its
    // thread on purpose (a delayed or silent answer).
    static constexpr size_t kMaxThreads = 1024;

    // Tells whether a connection that reached `localIp` is taken; when not,
    // it is reset, as a closed port would be.
    using Admit = std::function<bool(const std::string& localIp)>;

    // `tls` (borrowed, outlives the listener): HTTPS; null: plain HTTP.
    WebListener(std::uint16_t port, SSL_CTX* tls, Admit admit);
    ~WebListener() override;

    // Binds the wildcard address of both families (IPv4 alone where the
    // host has no IPv6) and starts serving on a thread of its own. False
    // with `error` when the port cannot be had.
    bool start(std::string* error);
    // Stops accepting and cuts the connections, at once and from any thread
    // (one that serves a connection of this listener included).
    void halt();
    // halt(), then waits for every thread of the listener.
    void close();

    std::uint16_t port() const { return m_port; }
    bool https() const { return m_tls != nullptr; }

    // The connection that the calling thread serves (inside a handler);
    // null on any other thread.
    static WebConnection* current();

    // For tests, before start(): how long a kept-alive connection may wait
    // for its next request, and a closing one linger.
    void setIdleLimits(int keepAliveMs, int lingerMs)
    {
        m_keepAliveMs = keepAliveMs;
        m_lingerMs = lingerMs;
    }
    // For tests, before start(): the threads the pool starts at once, and
    // how long a request waits while no thread takes one before the pool
    // starts one more.
    void setPoolLimits(size_t promptThreads, int growAfterMs);
    // For tests, before start(): the clock the pool's growth rule reads (how
    // long a request has waited, and since when no thread took one) in
    // place of the steady clock. The pool then looks at it only when told
    // that it moved: poolClockMoved(), from any thread.
    using PoolNow = std::function<std::chrono::steady_clock::time_point()>;
    void setPoolClock(PoolNow now);
    void poolClockMoved();
    // Before start(): the pool's first threads (those it would start at
    // once for a burst) start with the listener, each touching its stack,
    // its malloc arena and OpenSSL's state of its own, and wait for
    // requests. A simulator's first batch of hundreds of devices otherwise
    // paid for all of that with its first requests: kept ready, they took
    // 7 % off the simulator's processor time in a first batch of password
    // changes, 13 % over HTTPS.
    void keepThreadsReady() { m_readyThreads = true; }
    // For tests: the pool's threads, those serving a connection now, and
    // the connections parked between requests or lingering.
    size_t threads() const;
    size_t serving() const;
    size_t parked() const;

private:
    // A connection between two of its requests.
    struct Parked;
    using Deadline = std::chrono::steady_clock::time_point;

    bool process_and_close_socket(::socket_t sock) override;
    // On a pool thread: serves the connection's requests while it has
    // input, then parks it (or ends it).
    void serve(std::unique_ptr<Parked> c);
    // Ends the connection: at once, or parked to linger.
    void end(std::unique_ptr<Parked> c);
    void park(std::unique_ptr<Parked> c);
    void watch();

    std::uint16_t m_port;
    SSL_CTX* m_tls;
    Admit m_admit;
    int m_keepAliveMs;
    int m_lingerMs;
    bool m_readyThreads = false;
    int m_stopFd = -1;
    int m_listenFd = -1; // the listening socket, once bound
    std::atomic<bool> m_stopping { false };
    std::unique_ptr<WebPool> m_pool;
    std::thread m_thread;
    std::mutex m_liveLock;
    std::set<int> m_live; // sockets being served on a thread, cut by halt()

    // The watcher waits on m_epollFd: the parked sockets, m_stopFd and
    // m_wakeFd (a parked connection's deadline is nearer than its wait).
    // m_parkLock guards m_parked, m_watching (parked connections have a
    // watcher; false before start() and once it has stopped) and
    // m_watchUntil. The pool's lock is never taken while it is held.
    int m_epollFd = -1;
    int m_wakeFd = -1;
    std::thread m_watcher;
    mutable std::mutex m_parkLock;
    std::unordered_map<int, std::unique_ptr<Parked>> m_parked;
    bool m_watching = false;
    Deadline m_watchUntil;
};

} // namespace devsim
