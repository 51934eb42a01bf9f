#include "web/web_client.h"

#include "common/tls_sessions.h"
#include "sys/sigpipe_guard.h"

#include <deque>
#include <httplib.h>

namespace vlnet
{

namespace
{
// Answers larger than this are no answer of a login.
constexpr std::size_t kMaxBody = 4 << 20;

std::string baseUrl(const WebTarget& t)
{
    const bool v6 = t.address.find(':') != std::string::npos;
    return std::string(t.https ? "https://" : "http://") + (v6 ? "[" + t.address + "]" : t.address) + ":"
        + std::to_string(t.port);
}

// The HTTPS clients of logins that are gone, their connections closed, for
// the next login to the same device: a client's TLS context (made with the
// client, some 14 KB that take a fifth of a resumed handshake's time to set
// up) serves its next connections too. Never destroyed: a login may end
// while the process exits. Any thread; m_lock guards the clients, and no
// client is closed or freed under it.
class ColdClients
{
public:
    static constexpr std::size_t kMaxClients = 512;

    static ColdClients& shared()
    {
        static ColdClients* const clients = new ColdClients;
        return *clients;
    }

    // A client that served `base` before, else null.
    std::unique_ptr<httplib::Client> take(const std::string& base)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it) {
            if (it->first == base) {
                std::unique_ptr<httplib::Client> client = std::move(it->second);
                m_clients.erase(std::next(it).base());
                return client;
            }
        }
        return nullptr;
    }

    // Closes the connection of `client` (an HTTPS client of `base` whose last
    // exchange was answered whole) and keeps the client. The caller holds
    // SIGPIPE back: closing writes the close notice.
    void give(const std::string& base, std::unique_ptr<httplib::Client> client)
    {
        client->stop();
        std::unique_ptr<httplib::Client> dropped;
        std::lock_guard<std::mutex> hold(m_lock);
        m_clients.emplace_back(base, std::move(client));
        if (m_clients.size() > kMaxClients) {
            dropped = std::move(m_clients.front().second);
            m_clients.erase(m_clients.begin());
        }
    }

private:
    ColdClients() = default;

    std::mutex m_lock;
    std::deque<std::pair<std::string, std::unique_ptr<httplib::Client>>> m_clients; // the oldest first
};

} // namespace

// ---- Kept connections ------------------------------------------------------

WebConnections::WebConnections() = default;

void WebConnections::retire(std::vector<Idle>& idle)
{
    for (auto& i : idle)
        if (i.base.compare(0, 8, "https://") == 0)
            ColdClients::shared().give(i.base, std::move(i.client));
    idle.clear();
}

WebConnections::~WebConnections()
{
    // Closing a TLS connection writes its close notice.
    vlsys::SigpipeGuard noSigpipe;
    std::vector<Idle> idle;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        idle.swap(m_idle);
    }
    retire(idle);
}

std::vector<WebConnections::Idle> WebConnections::takeStale(std::chrono::steady_clock::time_point now)
{
    std::vector<Idle> stale;
    for (auto it = m_idle.begin(); it != m_idle.end();) {
        if (now - it->since > std::chrono::milliseconds(kMaxIdleMs)) {
            stale.push_back(std::move(*it));
            it = m_idle.erase(it);
        } else {
            ++it;
        }
    }
    return stale;
}

std::unique_ptr<httplib::Client> WebConnections::take(const WebTarget& target)
{
    const std::string base = baseUrl(target);
    std::vector<Idle> stale;
    std::unique_ptr<httplib::Client> client;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        stale = takeStale(std::chrono::steady_clock::now());
        // The one kept last: the most recently used.
        for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
            if (it->base == base) {
                client = std::move(it->client);
                m_idle.erase(std::next(it).base());
                break;
            }
        }
    }
    retire(stale);
    if (client)
        return client;
    if (target.https)
        client = ColdClients::shared().take(base);
    if (client)
        return client;
    client = std::make_unique<httplib::Client>(base);
    if (!client->is_valid())
        return nullptr;
    client->set_keep_alive(true);
    // A request goes out as two writes (head, body): on a connection that
    // has served before, the body would wait for the device's delayed
    // acknowledgement of the head, some 40 ms a request.
    client->set_tcp_nodelay(true);
    client->enable_server_certificate_verification(false);
    // Its connections resume the device's TLS session where one is kept
    // (this login's before, or another's), instead of a full handshake each.
    if (target.https)
        vltls::SessionStore::shared().attach(client->ssl_context(), base);
    return client;
}

void WebConnections::keep(const WebTarget& target, std::unique_ptr<httplib::Client> client)
{
    std::vector<Idle> stale;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        stale = takeStale(now);
        m_idle.push_back(Idle { baseUrl(target), std::move(client), now });
    }
    retire(stale);
}

std::size_t WebConnections::idle() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_idle.size();
}

// ---- Exchanges ---------------------------------------------------------------

WebClient::WebClient(std::shared_ptr<WebConnections> connections)
    : m_connections(std::move(connections))
{
}

WebReply WebClient::post(const WebTarget& target, const std::string& path, const Headers& headers,
    const std::string& body, int connectMs, int replyMs)
{
    WebReply reply;
    vlsys::SigpipeGuard noSigpipe;
    std::unique_ptr<httplib::Client> client = m_connections->take(target);
    if (!client) {
        reply.error = "no address";
        return reply;
    }
    client->set_connection_timeout(connectMs / 1000, (connectMs % 1000) * 1000);
    client->set_read_timeout(replyMs / 1000, (replyMs % 1000) * 1000);
    client->set_write_timeout(replyMs / 1000, (replyMs % 1000) * 1000);
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.headers.emplace("Content-Type", "application/json");
    for (const auto& [name, value] : headers)
        req.headers.emplace(name, value);
    req.body = body;
    // A whole exchange: the connect, the wait for the answer and its reading.
    const auto maxTime = std::chrono::milliseconds(connectMs + 2LL * replyMs);
    const auto began = std::chrono::steady_clock::now();
    vltls::SessionStore::OfferWatch offers;
    reply = m_exchanges.send(*client, req, kMaxBody, maxTime);
    if (!reply.delivered && offers.offered() && target.https) {
        // A handshake the device failed at once after it was offered a
        // session is made once more without one
        // (SessionStore::failedAfterOffer); one that timed out is not.
        const bool handshakeFailed = reply.error == httplib::to_string(httplib::Error::SSLConnection)
            && std::chrono::steady_clock::now() - began < std::chrono::milliseconds(connectMs);
        if (vltls::SessionStore::shared().failedAfterOffer(baseUrl(target), handshakeFailed))
            reply = m_exchanges.send(*client, req, kMaxBody, maxTime);
    }
    // The connection ends with its exchange: a device may send more than its
    // answer (the answer again, late, or a stray byte), and what comes after
    // the next request went out on it cannot be told from that request's
    // answer; a login would read the range's answer as its own. The client
    // of an answered exchange, with its TLS context, serves the next one on
    // a new connection.
    if (reply.delivered) {
        client->stop();
        m_connections->keep(target, std::move(client));
    }
    return reply;
}

void WebClient::cancel()
{
    m_exchanges.cancel();
}

} // namespace vlnet
