#include "bounded_http.h"

#include "common/ascii.h"

#include <condition_variable>
#include <httplib.h>
#include <thread>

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

// Stops a client whose exchange outlives its time: once the time has passed
// it stops the client until the exchange has returned (a stop that comes
// while the client connects finds no socket yet and is repeated).
class Watchdog
{
public:
    Watchdog(httplib::Client& client, std::chrono::steady_clock::time_point deadline)
        : m_thread([this, &client, deadline] {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_done.wait_until(hold, deadline, [this] { return m_finished; }))
                return;
            m_fired = true;
            while (!m_finished) {
                hold.unlock();
                client.stop();
                hold.lock();
                m_done.wait_for(hold, std::chrono::milliseconds(50), [this] { return m_finished; });
            }
        })
    {
    }
    ~Watchdog() { finish(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Ends the watch; true when it had stopped the client.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false; // under m_lock
    bool m_fired = false; // under m_lock until the thread has ended
    std::thread m_thread; // last: starts once the members above exist
};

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
