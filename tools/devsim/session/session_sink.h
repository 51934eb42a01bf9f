#pragma once
// The sink of the stream a session carries (StreamSink). It holds its
// session weakly: a stream source that outlives the session sends into
// nothing and keeps nothing alive. Run on the I/O thread.
#include "session/session_server.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace devsim
{

class SessionSink : public StreamSink
{
public:
    explicit SessionSink(const std::shared_ptr<SessionServer::Session>& session);

    bool open() const override;
    void send(std::uint16_t command, const std::vector<std::uint8_t>& payload) override;
    std::size_t waiting() const override;
    void whenWaitingAtMost(std::size_t most, std::function<void()> ready) override;
    void end(bool graceful, const char* why) override;
    int session() const override;

private:
    std::weak_ptr<SessionServer::Session> m_session;
};

} // namespace devsim
