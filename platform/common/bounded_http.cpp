#include "bounded_http.h"

#include "common/ascii.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <httplib.h>
#include <map>
#include <thread>
#include <vector>

namespace vlhttp
{

std::string Reply::header(const std::string& name) const
{
    for (const auto& [n, v] : headers)
        if (vlascii::sameIgnoringCase(n, name))
            return v;
    return {};
}

namespace
{

// Stops the clients whose exchanges outlive their time, for every exchange
// of the process on one thread: once an exchange's time has passed it stops
// its client until the exchange has returned (a stop that comes while the
// client connects finds no socket yet and is repeated). The thread starts
// with the first exchange and stays, idle, for the next ones; the watch is
// never destroyed, so that an exchange still running while the process
// exits finds it.
class Deadlines
{
public:
    using Clock = std::chrono::steady_clock;

    static Deadlines& shared()
    {
        static Deadlines* const deadlines = new Deadlines;
        return *deadlines;
    }

    // Watches `client` until finish(id).
    std::uint64_t watch(httplib::Client& client, Clock::time_point deadline)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        const std::uint64_t id = ++m_lastId;
        m_watched.emplace(id, Watched { &client, deadline });
        if (deadline < m_nextWake)
            m_wake.notify_one();
        return id;
    }

    // Ends the watch of `id` once no stop of its client is under way; true
    // when its client had been stopped.
    bool finish(std::uint64_t id)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        const auto it = m_watched.find(id);
        m_stopDone.wait(hold, [&] { return !it->second.stopping; });
        const bool fired = it->second.fired;
        m_watched.erase(it);
        return fired;
    }

private:
    struct Watched {
        httplib::Client* client;
        Clock::time_point deadline; // after it passed: the next stop
        bool fired = false;
        bool stopping = false; // stop() runs without the lock
    };

    // A stop that finds no socket yet is repeated this often.
    static constexpr std::chrono::milliseconds kRestop { 50 };

    Deadlines() = default;

    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            const Clock::time_point now = Clock::now();
            std::vector<std::uint64_t> due;
            std::vector<httplib::Client*> clients;
            m_nextWake = Clock::time_point::max();
            for (auto& [id, w] : m_watched) {
                if (w.deadline <= now) {
                    w.fired = true;
                    w.stopping = true;
                    w.deadline = now + kRestop;
                    due.push_back(id);
                    clients.push_back(w.client);
                }
                m_nextWake = std::min(m_nextWake, w.deadline);
            }
            if (!due.empty()) {
                // An entry that is stopping stays until its stop has
                // returned: finish() waits for it.
                hold.unlock();
                for (httplib::Client* client : clients)
                    client->stop();
                hold.lock();
                for (std::uint64_t id : due)
                    m_watched.at(id).stopping = false;
                m_stopDone.notify_all();
                continue;
            }
            if (m_nextWake == Clock::time_point::max())
                m_wake.wait(hold);
            else
                m_wake.wait_until(hold, m_nextWake);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_stopDone;
    std::map<std::uint64_t, Watched> m_watched; // under m_lock
    std::uint64_t m_lastId = 0; // under m_lock
    Clock::time_point m_nextWake = Clock::time_point::max(); // under m_lock
    bool m_started = false; // under m_lock
};

// The watch of one exchange.
class Watchdog
{
public:
    Watchdog(httplib::Client& client, std::chrono::steady_clock::time_point deadline)
        : m_id(Deadlines::shared().watch(client, deadline))
    {
    }
    ~Watchdog() { finish(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Ends the watch; true when it had stopped the client.
    bool finish()
    {
        if (!m_finished) {
            m_finished = true;
            m_fired = Deadlines::shared().finish(m_id);
        }
        return m_fired;
    }

private:
    const std::uint64_t m_id;
    bool m_finished = false;
    bool m_fired = false;
};

// Whether an exchange's request went out: every end but those that come
// before a connection is made (or, over TLS, before its handshake ended).
bool sentBy(const httplib::Result& result)
{
    switch (result.error()) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
        return false;
    default:
        return true;
    }
}

} // namespace

Reply Exchanges::send(httplib::Client& client, httplib::Request& request, std::size_t maxBody,
    std::chrono::milliseconds maxTime)
{
    Reply reply;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_cancelled) {
            reply.error = "cancelled";
            return reply;
        }
        m_active.insert(&client);
    }
    const auto deadline = std::chrono::steady_clock::now() + maxTime;
    std::string received;
    bool tooLarge = false;
    bool tooLate = false;
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (received.size() + length > maxBody) {
            tooLarge = true;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            tooLate = true;
            return false;
        }
        received.append(data, length);
        return true;
    };
    httplib::Result result { nullptr, httplib::Error::Unknown };
    {
        Watchdog watchdog(client, deadline);
        result = client.send(request);
        tooLate |= watchdog.finish();
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_active.erase(&client);
    }
    // Past the connection, the request is on its way.
    reply.sent = sentBy(result);
    if (tooLarge) {
        reply.error = "answer too large";
        return reply;
    }
    if (tooLate) {
        reply.error = "answer took too long";
        return reply;
    }
    if (!result) {
        reply.error = httplib::to_string(result.error());
        return reply;
    }
    reply.delivered = true;
    reply.status = result->status;
    reply.body = std::move(received);
    for (const auto& [name, value] : result->headers)
        reply.headers.emplace_back(name, value);
    return reply;
}

void Exchanges::cancel()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_cancelled = true;
    for (httplib::Client* c : m_active)
        c->stop();
}

} // namespace vlhttp
