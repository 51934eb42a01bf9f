#include "devices/HttpClient.h"

#include "common/tls_sessions.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceIo.h"
#include "devices/PasswordEncoding.h"
#include "shell/GKAppSetting.h"
#include "sys/reset_at_close.h"

#include <QCoreApplication>
#include <QDebug>
#include <QList>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace
{

const QByteArray kClientUserAgent
    = QByteArrayLiteral("User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
const QByteArray kTimedOut = QByteArrayLiteral("Connection timed out");

QMutex g_globalMutex;
bool g_globalDone = false; // under g_globalMutex
bool g_globalOk = false;
std::atomic<int> g_liveClients { 0 };
std::atomic<bool> g_debugOutput { false };

template <class Sink> size_t appendTo(char* data, size_t size, size_t count, void* out)
{
    auto* sink = static_cast<Sink*>(out);
    const size_t n = size * count;
    if (qint64(sink->bytes.size()) + qint64(n) > HttpClient::kMaxAnswerBytes) {
        // Anything but n ends the transfer (CURLE_WRITE_ERROR).
        sink->tooLarge = true;
        sink->offered = qint64(sink->bytes.size()) + qint64(n);
        return 0;
    }
    sink->bytes.append(data, static_cast<int>(n));
    return n;
}

// A header value without what would end the header line: a cookie or token
// from a device's answer must not add header lines of its own.
QByteArray headerSafe(QByteArray value)
{
    value.replace('\r', QByteArray());
    value.replace('\n', QByteArray());
    value.replace('\0', QByteArray());
    return value;
}

// "Name: value", or "Name;" for an empty value: libcurl drops a custom
// header whose value is empty unless it is written that way, and the device
// expects the header either way.
QByteArray headerLine(const char* name, const QByteArray& value)
{
    const QByteArray safe = headerSafe(value);
    if (safe.isEmpty())
        return QByteArray(name) + ';';
    return QByteArray(name) + ": " + safe;
}

// The request's header list, freed with it.
class HeaderList
{
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(m_list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    void append(const QByteArray& line) { m_list = curl_slist_append(m_list, line.constData()); }
    curl_slist* list() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// libcurl's trace, on the debug output: connection steps and header lines
// with their secrets masked; bodies only by their size (a body can carry a
// password).
int debugTrace(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    const QByteArray text(data, static_cast<int>(size));
    switch (type) {
    case CURLINFO_TEXT:
        qDebug().noquote() << "curl *" << QString::fromLatin1(text.trimmed());
        break;
    case CURLINFO_HEADER_OUT:
    case CURLINFO_HEADER_IN: {
        const char* mark = type == CURLINFO_HEADER_OUT ? "curl >" : "curl <";
        for (const QByteArray& line : text.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                qDebug().noquote() << mark << QString::fromLatin1(HttpClient::maskSecrets(trimmed));
        }
        break;
    }
    case CURLINFO_DATA_OUT:
    case CURLINFO_DATA_IN:
        qDebug().noquote() << (type == CURLINFO_DATA_OUT ? "curl > body" : "curl < body") << size << "bytes";
        break;
    default:
        break; // TLS records
    }
    return 0;
}

void setTrace(CURL* curl)
{
    if (HttpClient::debugOutput()) {
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &debugTrace);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    }
}

// "https://host:port" of the URL a connection is made for, else empty.
QByteArray tlsDeviceOf(const char* url)
{
    CURLU* parsed = curl_url();
    QByteArray device;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (parsed && url && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK
        && qstrcmp(scheme, "https") == 0)
        device = QByteArrayLiteral("https://") + QByteArray(host) + ':' + QByteArray(port);
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return device;
}

// libcurl makes a TLS context per connection and keeps no session past its
// handle: the context is hooked to the store of devices' sessions, for the
// device this connection goes to (the request's, or where a redirect led),
// so that a device the program talked to before resumes its session.
CURLcode attachTlsSessions(CURL* curl, void* ctx, void*)
{
    char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    const QByteArray device = tlsDeviceOf(url);
    if (!device.isEmpty())
        vltls::SessionStore::shared().attach(static_cast<SSL_CTX*>(ctx), device.toStdString());
    return CURLE_OK;
}

// libcurl's transfer-info function of every transfer but an upload's.
int abortAtClose(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return DeviceIo::closing() ? 1 : 0;
}

// What every request sets: its headers, URL and answer buffers, and no
// certificate check at all. Devices carry self-signed certificates that name
// no address: host-name checking alone would fail every request. Sessions
// are resumed from the store (attachTlsSessions), not libcurl's own cache,
// which holds a handful of devices and dies with its handle.
template <class Sink>
void setCommonOptions(
    CURL* curl, const HeaderList& headers, const QByteArray& url, Sink* body, Sink* answerHeaders)
{
    // The program's close ends a transfer at libcurl's next progress call
    // (at least once a second, connecting too): shut-down does not wait for
    // a device that holds its answer. An upload puts its own progress
    // function in place, which asks the same.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abortAtClose);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &attachTlsSessions);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendTo<Sink>);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &appendTo<Sink>);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, answerHeaders);
    setTrace(curl);
}

// The device a request goes to, "scheme://host:port".
QByteArray originOf(bool https, const HttpClient::UrlParts& parts)
{
    return (https ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + parts.host + ':'
        + QByteArray::number(parts.port);
}

QByteArray requestUrl(bool https, const HttpClient::UrlParts& parts)
{
    return originOf(https, parts) + parts.path;
}

// The HTTP status of the transfer's final answer; 0 when none came.
// libcurl keeps the last status line it read, an interim one too: it asks
// for "100 Continue" before a large body (an image over 1 MiB), and a device
// that said that much and then dropped the connection never answered the
// request.
long finalAnswerStatus(CURL* curl)
{
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status / 100 == 1 ? 0 : status;
}

// libcurl's pre-request function, called once a request of the transfer
// has its connection (TLS handshake and all) and just before it goes out on
// it: counts the requests that went out.
template <class Sink> int noteRequest(void* headers, char*, char*, int, int)
{
    ++static_cast<Sink*>(headers)->requestsSent;
    return CURL_PREREQFUNC_OK;
}

void failedToInit()
{
    std::fputs("Failed to init curl \n", stdout);
    std::fflush(stdout);
}

// An easy handle that serves one transfer: libcurl 7.88 keeps in a handle
// a pointer to the last header line of the answer before, which the next
// transfer frees and then, when the new answer's first header line is
// folded (begins with a space or a tab), appends to: one such answer freed
// memory twice and ended the program. A handle that serves one transfer has
// no answer before; a folded first line then fails its request.
struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// The connections that reads leave open, kept for the next read to the
// same device (HTTP keep-alive) in a libcurl share of the thread's own: the
// installed libcurl does not support a connection cache shared between
// concurrent threads (CURLSHOPT_SHARE(3)), and one shared by the work
// pool's threads wrote into connections that another thread's transfer had
// found dead and freed. So each thread that makes requests has its own
// share, which only its transfers join, one at a time, and whose lock
// callbacks therefore guard nothing (they watch that no other thread enters
// it, sharesEnteredAcross). The requests of one worker's run, and of the
// clients that follow it on the same thread, take up one connection; a
// write has connections of its own (HttpClient::mayRepeat,
// connectionOfItsOwn). One idle for two seconds is not used again (devices
// close idle connections after a few seconds, and a request sent as the
// device closes would have to be sent again): it is closed when the
// thread's next request starts.
//
// A kept connection serves a read only while nothing waits on it: a device
// may send more than its answer (the answer twice, a body longer than its
// Content-Length), and bytes that arrive after libcurl has read the answer
// wait on the connection, where libcurl 7.88 takes them for the answer of
// the next request it sends over it (a read-back after a write read the
// earlier answer). So the thread's reads open their sockets through the
// cache (CURLOPT_OPENSOCKETFUNCTION, CURLOPT_CLOSESOCKETFUNCTION, which
// libcurl keeps with the connection and calls on the thread that closes
// it), and before a read joins the share the cache looks at them without
// waiting: where one has bytes waiting, or has ended, the share is freed
// with its connections and made anew, and the read goes on a new one. Bytes
// that arrive after the next request went out cannot be told from its
// answer (HTTP/1.1 marks no answer with its request): where they are no
// HTTP answer the read is sent once more on a new connection (noHttpAnswer),
// and the reads after a write take up no kept connection (t_writtenDevice),
// so that an answer from before the write, sent again, settles nothing.
//
// A thread's share is made by its first read and freed when the thread
// ends, or, on the thread that calls globalCleanup and before
// curl_global_cleanup, while the owner runs no transfer: the owner then
// makes a new one with its next read. `use` hands the share from one to the
// other: the owner holds it for each transfer, whoever frees the share holds
// it meanwhile. The list of all threads' caches has its own lock, taken
// before a cache's `use`, never while a transfer runs. TLS sessions are kept
// apart, in vltls::SessionStore, per device for the process.
struct ConnectionCache {
    // libcurl counts a connection's idle time in whole seconds and lets one
    // serve again until that count passes this: idle for less than two.
    static constexpr long kMaxIdleSeconds = 1;
    // Connections a thread keeps at once: past this the one idle longest is
    // closed when a request ends. A worker's requests go to one device, and
    // a thread seldom comes back within two seconds to a device before the
    // one before it.
    static constexpr long kMaxConnections = 4;

    std::mutex use;
    CURLSH* share = nullptr; // under `use`; made on first use
    // The sockets the thread's reads opened and libcurl has not closed:
    // the kept connections', and the running read's. Under `use`.
    std::vector<curl_socket_t> sockets;
    // The thread whose transfer runs on the share now; none between
    // transfers. For the lock callbacks' watch.
    std::atomic<std::thread::id> inTransfer {};
};

// Whether libcurl is set up (between globalInit and globalCleanup): no share
// is made outside that time, as none could then be freed in order.
std::atomic<bool> g_curlReady { false };
std::atomic<int> g_sharesEnteredAcross { 0 };

// Every thread's cache, for globalCleanup. Never destroyed: a thread may end
// while the process exits.
std::mutex& cachesLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<ConnectionCache*>& caches()
{
    static auto* all = new std::vector<ConnectionCache*>;
    return *all;
}

// libcurl's lock callbacks of a thread's share. libcurl enters the share on
// the thread of the transfer that uses it: an entry by another thread while
// a transfer runs on it would be the concurrent use the library does not
// support.
void enterShare(CURL*, curl_lock_data, curl_lock_access, void* cache)
{
    const std::thread::id running = static_cast<ConnectionCache*>(cache)->inTransfer.load();
    if (running != std::thread::id() && running != std::this_thread::get_id())
        ++g_sharesEnteredAcross;
}
void leaveShare(CURL*, curl_lock_data, void*)
{
}

CURLSH* makeShare(ConnectionCache* cache)
{
    CURLSH* share = curl_share_init();
    if (share
        && (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &enterShare) != CURLSHE_OK
            || curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &leaveShare) != CURLSHE_OK
            || curl_share_setopt(share, CURLSHOPT_USERDATA, cache) != CURLSHE_OK
            || curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK)) {
        curl_share_cleanup(share);
        share = nullptr;
    }
    return share;
}

// Closes the kept connections of `cache` and frees its share; under its
// `use`. False when libcurl refuses (a handle still joined to it).
bool freeShare(ConnectionCache* cache)
{
    if (cache->share && curl_share_cleanup(cache->share) != CURLSHE_OK)
        return false;
    cache->share = nullptr;
    return true;
}

// libcurl's socket callbacks of a read's connections: the cache knows the
// sockets of its connections, to look at them before the next read.
curl_socket_t openReadSocket(void* cache, curlsocktype, curl_sockaddr* address)
{
    const curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
    if (s != CURL_SOCKET_BAD)
        static_cast<ConnectionCache*>(cache)->sockets.push_back(s);
    return s;
}
int closeReadSocket(void* cache, curl_socket_t s)
{
    auto& sockets = static_cast<ConnectionCache*>(cache)->sockets;
    sockets.erase(std::remove(sockets.begin(), sockets.end(), s), sockets.end());
#ifdef _WIN32
    return ::closesocket(s);
#else
    return ::close(s);
#endif
}

// Whether a socket of `cache` has something to read, or has ended, while no
// transfer runs on it: bytes no request of ours asked for. Under `use`.
bool holdsUnaskedBytes(const ConnectionCache* cache)
{
    if (cache->sockets.empty())
        return false;
    std::vector<pollfd> looks;
    looks.reserve(cache->sockets.size());
    for (const curl_socket_t s : cache->sockets)
        looks.push_back(pollfd { s, POLLIN, 0 });
#ifdef _WIN32
    return ::WSAPoll(looks.data(), ULONG(looks.size()), 0) != 0;
#else
    return ::poll(looks.data(), nfds_t(looks.size()), 0) != 0;
#endif
}

// The calling thread's cache, made and listed on first use; freed, with its
// connections, when the thread ends.
class ThreadCache
{
public:
    static ConnectionCache* get()
    {
        thread_local ThreadCache slot;
        if (!slot.m_cache) {
            slot.m_cache = new ConnectionCache;
            std::lock_guard<std::mutex> hold(cachesLock());
            caches().push_back(slot.m_cache);
        }
        return slot.m_cache;
    }

    ~ThreadCache()
    {
        if (!m_cache)
            return;
        // Under the list's lock, so that globalCleanup cannot free libcurl
        // while these connections close.
        std::lock_guard<std::mutex> hold(cachesLock());
        {
            std::lock_guard<std::mutex> use(m_cache->use);
            freeShare(m_cache); // refused only while a handle uses it: then left to the process's end
        }
        auto& all = caches();
        all.erase(std::remove(all.begin(), all.end(), m_cache), all.end());
        delete m_cache;
    }

private:
    ConnectionCache* m_cache = nullptr;
};

// Frees every thread's share (globalCleanup). False, with the shares of the
// threads between transfers freed, when a thread's transfer still runs.
bool freeAllShares()
{
    std::lock_guard<std::mutex> hold(cachesLock());
    bool all = true;
    for (ConnectionCache* cache : caches()) {
        std::unique_lock<std::mutex> use(cache->use, std::try_to_lock);
        all = use.owns_lock() && freeShare(cache) && all;
    }
    return all;
}

// The calling thread's share for one transfer of a read: held from before
// its handles are made until after they are cleaned up (declare it before
// them), so that no one frees it under them.
class KeptConnections
{
public:
    KeptConnections()
        : m_cache(ThreadCache::get())
        , m_use(m_cache->use)
    {
        // No handle is joined to the share between transfers: libcurl
        // frees it, with its connections.
        if (m_cache->share && holdsUnaskedBytes(m_cache))
            freeShare(m_cache);
        if (!m_cache->share && g_curlReady.load())
            m_cache->share = makeShare(m_cache);
        m_cache->inTransfer.store(std::this_thread::get_id());
    }
    ~KeptConnections() { m_cache->inTransfer.store(std::thread::id()); }
    KeptConnections(const KeptConnections&) = delete;
    KeptConnections& operator=(const KeptConnections&) = delete;

    // Lets `curl` take up a connection an earlier read of this thread left
    // open to its device, and leave its own for the next one. Without a
    // share the read has a connection of its own.
    void join(CURL* curl) const
    {
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openReadSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, m_cache);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &closeReadSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, m_cache);
        if (m_cache->share)
            curl_easy_setopt(curl, CURLOPT_SHARE, m_cache->share);
        curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, ConnectionCache::kMaxIdleSeconds);
        curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, ConnectionCache::kMaxConnections);
    }

private:
    ConnectionCache* m_cache;
    std::lock_guard<std::mutex> m_use;
};

// A write's connections: libcurl sends a request again (on a new
// connection) only where it went out on a connection that an earlier
// request had left open and that connection died before any byte of the
// answer came. A write takes up no kept connection (it joins no share, and
// makes a new one), and keeps none of its own between its steps (a Digest
// challenge and the request with the credentials): each step goes on a new
// connection, closed when the step ends, so none is sent twice. The kept
// connections stay for the requests after it.
void connectionOfItsOwn(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
}

// libcurl's socket option callback of a write's connections: each ends
// with a reset (SO_LINGER 0), as a VLNet session with a request unanswered
// does. A write that timed out may still wait in its connection's send
// queue, resent by TCP on a lossy link: an orderly close would leave it to
// TCP, which would deliver it after the caller has read back what the
// device holds (and called it not taken); the reset drops it. A write whose
// answer was read whole has nothing left to drop.
int resetWhenClosed(void*, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        vlsys::resetAtClose(socket);
    return CURL_SOCKOPT_OK;
}

// A write follows no redirect: libcurl sends a POST to where a 307 or 308
// points with its body again, and a device that pointed a write back at
// itself got it thousands of times. The redirect is the write's answer. A
// read, which the device answers alike however often it comes, follows a
// few, as the POST it was for every redirect: libcurl would make a GET of
// it after a 301, 302 or 303, which still carried our Content-Length and no
// body, and the device waited for the body until the time-out.
void followRedirects(CURL* curl, bool write)
{
    if (write) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(HttpClient::kMaxReadRedirects));
    curl_easy_setopt(curl, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

// What a transfer came to.
struct Transfer {
    bool made = false; // false: libcurl made no handle, nothing was sent
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0; // finalAnswerStatus
    qint64 uploaded = 0; // the body's bytes that went out
    // Every request of the transfer went on a connection an earlier
    // transfer had left open (libcurl made none).
    bool onKeptConnection = false;
};

// Runs one transfer on a handle of its own that `configure` sets up. One
// whose connection offered a TLS session and failed is made once more,
// without one and on a new handle, where the device failed the handshake
// (SessionStore::failedAfterOffer).
Transfer transfer(const std::function<void(CURL*)>& configure)
{
    // Every request of the program comes here: none waits on a device on
    // the GUI thread, and none starts once the program closes.
    DeviceIo::check("HttpClient");
    Transfer result;
    if (DeviceIo::closing()) {
        result.made = true; // nothing sent
        result.code = CURLE_ABORTED_BY_CALLBACK;
        return result;
    }
    EasyHandle curl(curl_easy_init());
    if (!curl)
        return result;
    result.made = true;
    configure(curl.get());
    vltls::SessionStore::OfferWatch offers;
    result.code = curl_easy_perform(curl.get());
    if (result.code != CURLE_OK && offers.offered()) {
        char* url = nullptr;
        curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &url);
        const std::string device = tlsDeviceOf(url).toStdString();
        if (!device.empty()
            && vltls::SessionStore::shared().failedAfterOffer(
                device, result.code == CURLE_SSL_CONNECT_ERROR)) {
            EasyHandle again(curl_easy_init());
            if (again) {
                configure(again.get());
                result.code = curl_easy_perform(again.get());
                curl = std::move(again);
            }
        }
    }
    result.status = finalAnswerStatus(curl.get());
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK)
        result.uploaded = qint64(uploaded);
    long connects = -1;
    result.onKeptConnection
        = curl_easy_getinfo(curl.get(), CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
    return result;
}

// True for the failures that lie in the answer itself, which libcurl could
// not read: a status line or header it cannot make sense of (a folded first
// header line among them), or a body whose encoding does not decode.
bool unreadableAnswer(CURLcode code)
{
    return code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_BAD_FUNCTION_ARGUMENT
        || code == CURLE_BAD_CONTENT_ENCODING;
}

// True where what came back on a connection is no HTTP answer at all: bytes
// that begin none (libcurl takes them for HTTP/0.9, which it refuses), a
// status line or head it cannot read, an answer cut short, nothing before
// the connection ended, a reset. Not a time-out: a device that is silent is
// silent on a new connection too.
bool noHttpAnswer(CURLcode code)
{
    return unreadableAnswer(code) || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_GOT_NOTHING
        || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_PARTIAL_FILE;
}

// The device the calling thread last sent a write to ("scheme://host:port"),
// until its next request to another one: the reads that follow a write to a
// device on its worker's thread (its read-back, the page read again) go on
// connections of their own. A kept connection carried answers from before
// the write, and a device may send more after an answer (the answer again,
// late): bytes that come after the next request went out cannot be told
// from its answer, and a read-back would read the value from before the
// write as the device's. A thread's requests go to one device at a time.
thread_local QByteArray t_writtenDevice;

} // namespace

// ---- Process-wide state ----------------------------------------------------

bool HttpClient::globalInit()
{
    QMutexLocker lock(&g_globalMutex);
    if (g_globalDone)
        return g_globalOk;
    g_globalOk = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    g_globalDone = true;
    g_curlReady = g_globalOk;
    if (qEnvironmentVariable("DORVEX_HTTP_DEBUG") == QLatin1String("1"))
        setDebugOutput(true);
    return g_globalOk;
}

bool HttpClient::globalCleanup()
{
    QMutexLocker lock(&g_globalMutex);
    if (!g_globalDone)
        return true;
    if (g_liveClients.load() > 0)
        return false;
    // Every thread's kept connections go first, while libcurl can still
    // close them; a thread's next read would make a share anew.
    g_curlReady = false;
    if (!freeAllShares()) {
        g_curlReady = g_globalOk;
        return false;
    }
    if (g_globalOk)
        curl_global_cleanup();
    g_globalDone = false;
    g_globalOk = false;
    return true;
}

int HttpClient::liveClients()
{
    return g_liveClients.load();
}

int HttpClient::sharesEnteredAcross()
{
    return g_sharesEnteredAcross.load();
}

void HttpClient::setDebugOutput(bool on)
{
    g_debugOutput = on;
}

bool HttpClient::debugOutput()
{
    return g_debugOutput.load();
}

QByteArray HttpClient::maskSecrets(const QByteArray& headerLine)
{
    static const QList<QByteArray> secret = { "cookie", "set-cookie", "x-csrftoken", "x-upgrade-token",
        "authorization", "proxy-authorization" };
    const int colon = headerLine.indexOf(':');
    const int semicolon = headerLine.indexOf(';');
    // "Name;" is libcurl's form of an empty header: nothing to hide.
    if (colon < 0 || (semicolon >= 0 && semicolon < colon))
        return headerLine;
    if (!secret.contains(headerLine.left(colon).trimmed().toLower()))
        return headerLine;
    return headerLine.left(colon + 1) + " ***";
}

// ---- One client --------------------------------------------------------------

HttpClient::HttpClient()
{
    ++g_liveClients;
}

HttpClient::~HttpClient()
{
    --g_liveClients;
}

void HttpClient::setReceiver(QObject* receiver)
{
    QMutexLocker lock(&m_receiverMutex);
    m_receiver = receiver;
}

void HttpClient::cancel()
{
    QMutexLocker lock(&m_receiverMutex);
    m_cancelled = true;
}

HttpClient::UrlParts HttpClient::splitUrl(const QByteArray& text) const
{
    UrlParts parts;
    const int brace = text.indexOf('{');
    const QByteArray urlPart = brace < 0 ? text : text.left(brace);
    if (brace >= 0) {
        const int last = text.lastIndexOf('}');
        parts.body = last > brace ? text.mid(brace, last - brace + 1) : text.mid(brace);
    }

    QByteArray rest;
    if (urlPart.startsWith("http://"))
        rest = urlPart.mid(7);
    else if (urlPart.startsWith("https://"))
        rest = urlPart.mid(8);
    else
        return parts;

    const int slash = rest.indexOf('/');
    parts.path = slash < 0 ? QByteArrayLiteral("/") : rest.mid(slash);
    const QByteArray hostPort = slash < 0 ? rest : rest.left(slash);
    const int colon = hostPort.indexOf(':');
    parts.host = colon < 0 ? hostPort : hostPort.left(colon);
    bool portOk = true;
    if (m_portSet)
        parts.port = m_port;
    else if (colon < 0)
        parts.port = m_https ? 443 : 80;
    else
        parts.port = hostPort.mid(colon + 1).toInt(&portOk);
    parts.ok = portOk && parts.port >= 1 && parts.port <= 65535 && !parts.host.isEmpty();
    return parts;
}

bool HttpClient::mayRepeat(const QByteArray& path)
{
    const QByteArray step = path.mid(path.lastIndexOf('/') + 1);
    return step == "Get" || step == "Range" || step == "Logout";
}

bool HttpClient::postJson(const QByteArray& text)
{
    return post(text, false);
}

bool HttpClient::postWrite(const WriteKey& key, const QByteArray& origin, const QByteArray& body)
{
    return post(origin + key.path() + body, true);
}

bool HttpClient::post(const QByteArray& text, bool write)
{
    m_body.clear();
    m_headers.clear();
    m_status = 0;
    m_delivery = Delivery::NotSent;
    const UrlParts parts = splitUrl(text);
    if (!parts.ok) {
        m_response.clear();
        return false;
    }
    if (!write && !mayRepeat(parts.path)) {
        // A read's road: a request that may change the device goes with its
        // row's key, or not at all.
        GKAppSetting::instance()->log(QStringLiteral("HttpClient::postJson"), __LINE__,
            QStringLiteral("%1: %2 may change the device and has no row's key; not sent")
                .arg(QString::fromLatin1(parts.host), QString::fromLatin1(parts.path)));
        m_response.clear();
        return false;
    }
    const QByteArray url = requestUrl(m_https, parts);
    m_postBody = parts.body;

    HeaderList headers;
    headers.append("Accept: */*");
    headers.append(kClientUserAgent);
    headers.append(headerLine("Host", parts.host));
    headers.append("Content-Length: " + QByteArray::number(m_postBody.size()));
    headers.append("Connection: Keep-Alive");
    headers.append("Cache-Control: no-cache");
    headers.append("Content-Type: application/json");
    headers.append("X-Requested-With: XMLHttpRequest");
    headers.append(headerLine("X-csrftoken", m_csrfToken));
    headers.append(headerLine("Cookie", m_cookie));
    // Each call offers Digest only with its own complete credentials.
    const QByteArray user = UserNameEncoding::bytes(m_digestUser).value_or(QByteArray());
    const QByteArray password = PasswordEncoding::bytes(m_digestPassword).value_or(QByteArray());
    const bool digest = !user.isEmpty() && !password.isEmpty();

    // A read after a write to its device takes up no kept connection
    // (t_writtenDevice); nor does a write.
    const QByteArray device = originOf(m_https, parts);
    const bool afterWrite = !write && t_writtenDevice == device;
    if (write)
        t_writtenDevice = device;
    else if (!afterWrite)
        t_writtenDevice.clear();
    // A read's share is held until its handles are gone (they end with
    // transfer()).
    std::optional<KeptConnections> kept;
    if (!write && !afterWrite)
        kept.emplace();
    bool fresh = false; // the read once more, on a new connection
    const auto configure = [&](CURL* curl) {
        setCommonOptions(curl, headers, url, &m_body, &m_headers);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &noteRequest<AnswerSink>);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &m_headers);
        if (write) {
            connectionOfItsOwn(curl);
            curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &resetWhenClosed);
        } else if (afterWrite) {
            connectionOfItsOwn(curl);
        } else {
            kept->join(curl);
            if (fresh)
                curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        }
        followRedirects(curl, write);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_totalTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_postBody.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_postBody.constData());
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        if (digest) {
            // The body goes out whole, without credentials: offered up
            // front, Digest makes libcurl send an empty probe first, and a
            // device that asks no credentials on that path would take the
            // empty body as the request. CURLAUTH_ONLY makes libcurl send
            // the request as it stands and answer only a Digest challenge,
            // with the credentials and the body again, within this transfer
            // (a second transfer would need a handle of its own, which would
            // not know the challenge).
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST | CURLAUTH_ONLY));
        }
    };
    Transfer done = transfer(configure);
    if (!write && done.made && done.onKeptConnection && noHttpAnswer(done.code) && !answerTooLarge()) {
        // What came back on the kept connection is no answer to this read:
        // bytes the device sent after an earlier answer, or the connection
        // ended under it. A read may be sent again; once, on a new
        // connection, which carries nothing from before it.
        GKAppSetting::instance()->log(QStringLiteral("HttpClient"), __LINE__,
            QStringLiteral("%1: %2 was answered with no HTTP answer on a kept connection (libcurl error %3); "
                           "sent once more on a new one")
                .arg(m_host.isEmpty() ? QString::fromLatin1(parts.host) : m_host,
                    QString::fromLatin1(parts.path))
                .arg(int(done.code)));
        m_body.clear();
        m_headers.clear();
        fresh = true;
        done = transfer(configure);
    }
    if (!done.made) {
        failedToInit();
        m_response.clear();
        return false;
    }

    if (answerTooLarge()) {
        noteTooLarge(parts.host);
        m_body.bytes.clear();
    } else if (unreadableAnswer(done.code)) {
        noteUnreadable(parts.host, done.code);
        m_body.bytes.clear();
    }
    if (done.code == CURLE_OPERATION_TIMEDOUT)
        m_body.bytes = kTimedOut;
    m_response = m_body.bytes;
    m_body.bytes.clear();
    // Only an answer read to its end says what the device did. libcurl
    // keeps the status line of an answer it read in part (cut, reset, too
    // large, unreadable further on), and that of an earlier step of the
    // transfer (a Digest challenge's 401) when the last step got nothing: a
    // write the device may have taken would read as refused, or as done. A
    // read that ran out of redirects had its last answer, the redirect,
    // whole.
    const bool whole = done.status != 0 && (done.code == CURLE_OK || done.code == CURLE_TOO_MANY_REDIRECTS);
    m_status = whole ? int(done.status) : 0;
    if (whole)
        m_delivery = Delivery::Answered;
    else if (m_headers.requestsSent > 0)
        m_delivery = Delivery::AnswerLost;
    return done.code == CURLE_OK && done.status == 200;
}

bool HttpClient::get(const QByteArray& url)
{
    m_body.clear();
    m_headers.clear();
    m_response.clear();
    m_status = 0;
    m_delivery = Delivery::NotSent;
    const UrlParts parts = splitUrl(url);
    if (!parts.ok)
        return false;
    const QByteArray target = requestUrl(m_https, parts);
    HeaderList headers;
    headers.append("Accept: */*");
    headers.append(kClientUserAgent);
    headers.append(headerLine("Host", parts.host));
    const Transfer done = transfer([&](CURL* curl) {
        setCommonOptions(curl, headers, target, &m_body, &m_headers);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &noteRequest<AnswerSink>);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &m_headers);
        // A page read now and then: no kept connection to take up or leave.
        connectionOfItsOwn(curl);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_totalTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    });
    if (!done.made) {
        failedToInit();
        return false;
    }
    if (answerTooLarge())
        noteTooLarge(parts.host);
    else if (unreadableAnswer(done.code))
        noteUnreadable(parts.host, done.code);
    // Only a whole answer is one.
    if (done.code == CURLE_OK && !answerTooLarge()) {
        m_status = int(done.status);
        m_response = m_body.bytes;
    }
    m_body.bytes.clear();
    if (m_status != 0)
        m_delivery = Delivery::Answered;
    else if (m_headers.requestsSent > 0)
        m_delivery = Delivery::AnswerLost;
    return m_status == 200;
}

bool HttpClient::upload(const WriteKey& key, const QByteArray& origin, const QByteArray& upgradeToken,
    const QString& fileName, const char* data, qint64 length, int speedFactor)
{
    (void)fileName; // the device learnt the name with the token
    m_lastPercent = -1;
    m_body.clear();
    m_headers.clear();
    m_response.clear();
    m_status = 0;
    m_delivery = Delivery::NotSent;
    m_uploadSent = 0;
    const UrlParts parts = splitUrl(origin + key.path());
    if (!parts.ok || length < 0 || (length > 0 && !data) || isCancelled())
        return false;
    const QByteArray scheme = m_https ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://");
    HeaderList headers;
    headers.append("Accept: application/json,text/plain,*/*");
    headers.append(kClientUserAgent);
    headers.append(headerLine("Host", parts.host));
    headers.append("Content-Length: " + QByteArray::number(length));
    headers.append(headerLine("Referer", scheme + parts.host + '/'));
    headers.append("Connection: Keep-Alive");
    headers.append("Cache-Control: no-cache");
    headers.append(headerLine("X-csrftoken", m_csrfToken));
    headers.append(headerLine("Cookie", m_cookie));
    headers.append(headerLine("X-Upgrade-Token", upgradeToken));
    const QByteArray requestTarget = requestUrl(m_https, parts);
    // The reads after it read what the device holds now (t_writtenDevice).
    t_writtenDevice = originOf(m_https, parts);

    // A handle of its own, and a connection of its own that ends with it,
    // by a reset as a write's.
    const Transfer done = transfer([&](CURL* curl) {
        setCommonOptions(curl, headers, requestTarget, &m_body, &m_headers);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &noteRequest<AnswerSink>);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &m_headers);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &resetWhenClosed);
        if (speedFactor > 0)
            curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(speedFactor) * kSpeedUnit);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpClient::progressCallback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(kUploadConnectTimeoutS));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(kUploadTimeoutS));
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, length > 0 ? data : "");
    });
    if (!done.made) {
        failedToInit();
        return false;
    }
    const CURLcode code = done.code;
    const long status = done.status;
    m_uploadSent = done.uploaded;

    if (answerTooLarge()) {
        noteTooLarge(parts.host);
        m_body.bytes.clear();
    }
    m_response = m_body.bytes;
    m_body.bytes.clear();
    // A device that answered and then let the connection drop still said
    // what it said; a time-out or a cancelled upload is no answer, whatever
    // began to arrive.
    m_status = code == CURLE_OPERATION_TIMEDOUT || isCancelled() ? 0 : int(status);
    // An answer begun and then dropped still says what the device did.
    if (m_status != 0)
        m_delivery = Delivery::Answered;
    else if (m_headers.requestsSent > 0)
        m_delivery = Delivery::AnswerLost;
    if (code == CURLE_OPERATION_TIMEDOUT) {
        m_response = kTimedOut;
        return false;
    }
    if (isCancelled())
        return false;
    if (code != CURLE_OK)
        qDebug() << "Curl error:" << int(code);
    return status == 200;
}

void HttpClient::noteUnreadable(const QByteArray& host, int curlCode) const
{
    const QString device = m_host.isEmpty() ? QString::fromLatin1(host) : m_host;
    GKAppSetting::instance()->log(QStringLiteral("HttpClient"), __LINE__,
        QStringLiteral("%1: the answer could not be read (%2, libcurl error %3); the request failed")
            .arg(device, QString::fromLatin1(curl_easy_strerror(CURLcode(curlCode))))
            .arg(curlCode));
}

void HttpClient::noteTooLarge(const QByteArray& host) const
{
    const bool headers = m_headers.tooLarge;
    const QString device = m_host.isEmpty() ? QString::fromLatin1(host) : m_host;
    GKAppSetting::instance()->log(QStringLiteral("HttpClient"), __LINE__,
        QStringLiteral("%1: the answer's %2 passed %3 bytes (%4 arrived); the request failed")
            .arg(device, headers ? QStringLiteral("headers") : QStringLiteral("body"))
            .arg(kMaxAnswerBytes)
            .arg(headers ? m_headers.offered : m_body.offered));
}

int HttpClient::progressCallback(
    void* client, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal, int64_t uploadNow)
{
    (void)downloadTotal;
    (void)downloadNow;
    auto* self = static_cast<HttpClient*>(client);
    if (self->isCancelled() || DeviceIo::closing())
        return 1; // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
    if (uploadTotal > 0) {
        const int64_t percent = uploadNow * 100 / uploadTotal;
        if (percent >= 0 && percent <= 100 && percent != self->m_lastPercent) {
            self->m_lastPercent = static_cast<int>(percent);
            self->postProgress(static_cast<int>(percent));
        }
    }
    return 0;
}

void HttpClient::postProgress(int percent)
{
    QMutexLocker lock(&m_receiverMutex);
    if (m_cancelled.load() || !m_receiver)
        return;
    QCoreApplication::postEvent(
        m_receiver, new QUpgradeEvent(m_autoMode ? AutoUpgradeEvent : UpgradeEvent, kProgressCode, percent));
}
