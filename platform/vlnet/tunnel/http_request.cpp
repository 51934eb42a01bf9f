/*
 * Runs one HTTP request per handle, each on a thread of its own. startRequest checks and parses
 * the URL and refuses hosts outside the allowed networks. It then files an HttpRequest in
 * g_requests and calls begin(). The thread waits until begin() has stored it in m_thread; run()
 * then builds an httplib client, sends through m_exchanges within a deadline, and hands the body
 * to the handler unless the request was closed. stopHttpRequest and the release-time stopper take
 * requests out of the table and call stop().
 */
#include "tunnel/http_request.h"

#include "common/bounded_http.h"
#include "session/netlog.h"
#include "sys/sigpipe_guard.h"
#include "tunnel/allowed_networks.h"

#include <boost/asio/ip/address.hpp>
#include <condition_variable>
#include <cstring>
#include <httplib.h>
#include <optional>

namespace vlnet
{

namespace
{

// Keeps its own copies of the URL and body, so the caller's strings may go once the start returns.
// The thread holds a shared_ptr to the object, so it outlives the table's reference.
class HttpRequest : public std::enable_shared_from_this<HttpRequest>
{
public:
    HttpRequest(int handle, HttpUrl url, bool get, std::optional<std::string> body,
        const VLNET_HTTP_CLIENT_REQUEST& request, const Settings& settings)
        : m_handle(handle)
        , m_url(std::move(url))
        , m_get(get)
        , m_body(std::move(body))
        , m_callback(request.answer_callback)
        , m_context(request.context)
        , m_settings(settings)
    {
    }
    // Detaching avoids std::terminate, which destroying a joinable std::thread would cause.
    ~HttpRequest()
    {
        if (m_thread.joinable())
            m_thread.detach(); // only when begin() was the last thing to fail
    }

    void begin()
    {
        // The thread waits for m_begun because the handler may call stop(). stop() compares the
        // current thread against m_thread, so m_thread must already be assigned; otherwise a stop
        // from the handler would try to join its own thread.
        std::thread thread([this, self = shared_from_this()] {
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [&] { return m_begun; });
            }
            run();
        });
        std::lock_guard<std::mutex> hold(m_lock);
        m_thread = std::move(thread);
        m_begun = true;
        m_wake.notify_all();
    }

    // Cancelling first makes a send under way return early, so the join is not held for the full
    // deadline. On the request's own thread (the handler calling stop) the thread is detached
    // instead of joined. Both callers take the request out of the table first, so each request is
    // stopped at most once this way.
    void stop()
    {
        m_exchanges.cancel();
        if (std::this_thread::get_id() == m_thread.get_id()) {
            m_closed.store(true);
            m_thread.detach();
            return;
        }
        if (m_thread.joinable())
            m_thread.join();
        m_closed.store(true);
    }

private:
    void run()
    {
        vlsys::SigpipeGuard noSigpipe;
        const bool v6 = m_url.host.find(':') != std::string::npos;
        const std::string base = std::string(m_url.https ? "https://" : "http://")
            + (v6 ? "[" + m_url.host + "]" : m_url.host) + ":" + std::to_string(m_url.port);
        httplib::Client client(base);
        if (!client.is_valid()) {
            logLine("http %d: no client for %s", m_handle, base.c_str());
            return;
        }
        const int connectMs = m_settings.connectTimeoutMs;
        const int replyMs = m_settings.replyTimeoutMs;
        // Millisecond settings are split into seconds and microseconds: 2500 ms gives 2 s and
        // 500000 µs.
        client.set_connection_timeout(connectMs / 1000, (connectMs % 1000) * 1000);
        client.set_read_timeout(replyMs / 1000, (replyMs % 1000) * 1000);
        client.set_write_timeout(replyMs / 1000, (replyMs % 1000) * 1000);
        client.set_keep_alive(false);
        client.enable_server_certificate_verification(false);
        httplib::Request request;
        request.method = m_get ? "GET" : "POST";
        request.path = m_url.path;
        if (m_body) {
            request.body = *m_body;
            request.headers.emplace("Content-Type", "application/json");
        }
        // The overall limit covers one connect and two reply timeouts. With 3000 ms to connect and
        // 5000 ms for a reply it is 13000 ms; 2LL keeps the sum from overflowing int. The answer
        // is capped at VLNET_HTTP_MAX_ANSWER_BYTES.
        const vlhttp::Reply reply = m_exchanges.send(client, request, VLNET_HTTP_MAX_ANSWER_BYTES,
            std::chrono::milliseconds(connectMs + 2LL * replyMs));
        // When the exchange delivers nothing, the handler is never called; the reason is only
        // logged.
        if (!reply.delivered) {
            logLine("http %d: no answer: %s", m_handle, reply.error.c_str());
            return;
        }
        logLine("http %d: answer %d, %zu bytes", m_handle, reply.status, reply.body.size());
        // A request stopped while its exchange was finishing gets no handler call.
        if (m_closed.load())
            return;
        // Our own copy, alive for the call.
        const std::string text = reply.body;
        VLNET_HTTP_ANSWER answer { text.c_str(), m_context };
        m_callback(&answer);
    }

    const int m_handle;
    const HttpUrl m_url;
    const bool m_get;
    const std::optional<std::string> m_body;
    const VLNET_HTTP_ANSWER_CALLBACK m_callback;
    void* const m_context;
    const Settings m_settings;
    vlhttp::Exchanges m_exchanges;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_begun = false; // guarded by m_lock
    std::atomic<bool> m_closed { false };
    std::thread m_thread;
};

// Requests under way, each under its handle until take() removes it.
LockedHandleTable<HttpRequest> g_requests;

std::shared_ptr<HttpRequest> takeRequest(int handle)
{
    return g_requests.take(handle);
}

// Refused with 0 when there is no URL or handler, or when the runtime is not running. A URL that
// does not parse and a host outside the allowed networks are logged as well. Method 0 means GET;
// any other value means POST.
int startRequest(const VLNET_HTTP_CLIENT_REQUEST& r)
{
    Runtime& rt = Runtime::instance();
    if (!r.url || !r.answer_callback || !rt.running())
        return 0;
    const std::string text = r.url;
    HttpUrl url;
    if (!parseHttpUrl(text, url)) {
        logLine("VLNetStartHttpClient refused: %s does not read as a URL", text.c_str());
        return 0;
    }
    if (!addressAllowed(url.host)) {
        logLine("VLNetStartHttpClient refused: %s is outside the allowed networks", url.host.c_str());
        return 0;
    }
    std::optional<std::string> body;
    if (r.body)
        body = std::string(r.body);
    logLine("VLNetStartHttpClient %s %s, %zu bytes", r.method == 0 ? "GET" : "POST", text.c_str(),
        body ? body->size() : std::size_t(0));
    int handle = 0;
    // The factory receives the new handle; it is copied out for the return value and for the
    // cleanup below.
    std::shared_ptr<HttpRequest> request = g_requests.add([&](int fresh) {
        handle = fresh;
        return std::make_shared<HttpRequest>(fresh, url, r.method == 0, std::move(body), r, rt.settings());
    });
    // If begin() throws, for example because no thread could be made, the request leaves the table
    // again. The exception then reaches startHttpRequest, which logs it and returns 0.
    try {
        request->begin();
    } catch (...) {
        takeRequest(handle);
        throw;
    }
    return handle;
}

} // namespace

bool parseHttpUrl(const std::string& url, HttpUrl& out)
{
    HttpUrl u;
    std::string rest;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        u.https = true;
        rest = url.substr(8);
    } else {
        return false;
    }
    const auto slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    u.path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return false;
        u.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
        }
        if (u.host.find(':') == std::string::npos)
            return false;
    } else {
        const auto colon = authority.find(':');
        u.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
        if (u.host.find(':') != std::string::npos)
            return false;
    }
    if (u.host == "localhost")
        u.host = "127.0.0.1";
    boost::system::error_code ec;
    boost::asio::ip::make_address(u.host, ec);
    if (ec)
        return false;
    if (port.empty()) {
        u.port = u.https ? 443 : 80;
    } else {
        // Allowing at most five digits keeps stoi within int. 0 and 65536..99999 are then refused
        // by the range check.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int n = std::stoi(port);
        if (n < 1 || n > 65535)
            return false;
        u.port = std::uint16_t(n);
    }
    for (char c : u.path)
        if (static_cast<unsigned char>(c) <= ' ')
            return false; // no request line of ours carries blanks or control bytes
    out = std::move(u);
    return true;
}

namespace
{
// Every request ends at the last VLNetRelease.
void stopAllHttpRequests()
{
    // Each request is taken out of the table before it is stopped, so a later VLNetStopHttpClient
    // with its handle returns 0.
    for (auto& request : g_requests.takeWhere([](const HttpRequest&) { return true; }))
        request->stop();
}

// Registers stopAllHttpRequests to run at StopPlace::HttpRequests when the runtime is released.
const StopperAdded httpRequestStops { Stopper {
    StopPlace::HttpRequests, nullptr, [] { stopAllHttpRequests(); } } };
} // namespace

// Exceptions from startRequest, thread creation included, become a logged refusal with 0 instead
// of crossing the C boundary.
int startHttpRequest(const VLNET_HTTP_CLIENT_REQUEST& request)
{
    try {
        return startRequest(request);
    } catch (const std::exception& e) {
        logLine("VLNetStartHttpClient refused: %s", e.what());
        return 0;
    }
}

// The request leaves the table before stop(), so a second stop with the same handle returns 0.
// *handle is zeroed before the wait for the thread.
int stopHttpRequest(int* handle)
{
    if (!handle)
        return 0;
    auto request = takeRequest(*handle);
    if (!request)
        return 0;
    *handle = 0;
    request->stop();
    return 1;
}

} // namespace vlnet
