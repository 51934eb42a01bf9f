/*
 * Implements StreamSink over a session held through a weak pointer. Each call locks it first; once
 * the session is gone, nothing is sent, zero frames wait, the number is 0 and the sink is not
 * open.
 */
#include "session/session_sink.h"

#include "session/session.h"

#include <boost/asio/post.hpp>

namespace devsim
{

SessionSink::SessionSink(const std::shared_ptr<SessionServer::Session>& session)
    : m_session(session)
{
}

bool SessionSink::open() const
{
    auto s = m_session.lock();
    // A session that is only draining its queue before a graceful close already counts as not
    // open, so a source stops feeding it.
    return s && !s->m_closed && !s->m_closeAfterFlush;
}

void SessionSink::send(std::uint16_t command, const std::vector<std::uint8_t>& payload)
{
    if (auto s = m_session.lock())
        s->send(vlwire::encode(command, 0, 0, payload.data(), payload.size()));
}

std::size_t SessionSink::waiting() const
{
    auto s = m_session.lock();
    return s ? s->m_out.size() : 0;
}

void SessionSink::whenWaitingAtMost(std::size_t most, std::function<void()> ready)
{
    auto s = m_session.lock();
    if (!s || s->m_closed)
        return;
    // Posted rather than called, so `ready` never runs inside the caller. Otherwise it is queued
    // with its threshold for the session to run as its queue drains.
    if (s->m_out.size() <= most)
        boost::asio::post(s->m_server.m_io, std::move(ready));
    else
        s->m_writable.emplace_back(most, std::move(ready));
}

void SessionSink::end(bool graceful, const char* why)
{
    auto s = m_session.lock();
    if (!s)
        return;
    if (graceful)
        s->finish(why);
    else
        s->close(false, why);
}

int SessionSink::session() const
{
    auto s = m_session.lock();
    return s ? s->m_number : 0;
}

} // namespace devsim
