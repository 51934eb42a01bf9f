#pragma once
// The HTTP exchanges of the stand-in's web logins: one JSON POST to a
// device's web interface over HTTP or HTTPS, bounded by time-outs, and cut
// short by cancel() from any thread. HTTPS does not check the device's
// certificate: devices carry self-signed ones that name no address.
//
// A login's exchanges come in bursts (the range, the two Digest rounds of the
// login, the information texts, later the device record and the logout).
// Each exchange has a connection of its own, closed once it is answered: a
// device may send more than its answer (the answer again, late, or a stray
// byte), and bytes that come on a kept connection after the next request
// went out cannot be told from that request's answer (HTTP/1.1 marks no
// answer with its request), so a login would read the range's answer, or
// its own challenge, as the answer to its next step. The client of an
// answered exchange is kept for the next exchange to the same device, for
// kMaxIdleMs, and connects anew.
//
// HTTPS costs a handshake per connection: a device's TLS session is kept for
// the process (common/tls_sessions.h), and a later connection to the same
// device, whichever exchange or login makes it, resumes it; the client, with
// its TLS context, is kept for the next exchange (WebConnections) and then
// for the next login to the same device (512 at most in the process).
// Neither changes what is sent.
#include "common/bounded_http.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib
{
class Client;
} // namespace httplib

namespace vlnet
{

struct WebTarget {
    std::string address; // IPv4 or IPv6 text
    std::uint16_t port = 0;
    bool https = false;
};

using WebReply = vlhttp::Reply;

// The clients of one or more WebClients between exchanges, their connections
// closed (WebClient::post). Any thread.
class WebConnections
{
public:
    static constexpr int kMaxIdleMs = 2000;

    WebConnections();
    ~WebConnections();
    WebConnections(const WebConnections&) = delete;
    WebConnections& operator=(const WebConnections&) = delete;

    // A client kept for `target` (one taken is no longer kept), else a new
    // client; null when the target names no address.
    std::unique_ptr<httplib::Client> take(const WebTarget& target);
    // Keeps `client`, whose exchange was answered whole, for the next
    // exchange with `target`.
    void keep(const WebTarget& target, std::unique_ptr<httplib::Client> client);
    // The clients kept now, for tests.
    std::size_t idle() const;

private:
    struct Idle {
        std::string base; // the target's base URL
        std::unique_ptr<httplib::Client> client;
        std::chrono::steady_clock::time_point since;
    };
    // Takes the connections idle for too long out of m_idle (under m_lock).
    std::vector<Idle> takeStale(std::chrono::steady_clock::time_point now);
    // Closes the connections of `idle` (not under m_lock), leaving their
    // HTTPS clients to later logins of the process.
    static void retire(std::vector<Idle>& idle);

    mutable std::mutex m_lock;
    std::vector<Idle> m_idle; // under m_lock
};

class WebClient
{
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // A client with connections of its own, or one that shares those of
    // another client (whose cancel() does not touch this one's exchanges).
    explicit WebClient(std::shared_ptr<WebConnections> connections = std::make_shared<WebConnections>());
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // POSTs `body` (JSON) to `path`; `connectMs` bounds the connect (and
    // the TLS handshake), `replyMs` each wait for data, and connectMs + 2 x
    // replyMs the whole exchange. Several exchanges
    // may run at once from different threads. Nothing is sent once
    // cancel() was called.
    WebReply post(const WebTarget& target, const std::string& path, const Headers& headers,
        const std::string& body, int connectMs, int replyMs);
    // Ends the exchanges under way (their replies are errors) and every later one.
    void cancel();

    const std::shared_ptr<WebConnections>& connections() const { return m_connections; }

private:
    std::shared_ptr<WebConnections> m_connections;
    vlhttp::Exchanges m_exchanges;
};

} // namespace vlnet
