#pragma once
// The devices' two-way talks (platform/vlnet/PROTOCOL.md, "Two-way talk"):
// a client logs in on a session of its own as kind "stream" and opens a
// talk with one channel with TALK_OPEN (the caller's mode flags and request
// text, noted in `received`). The device answers, then sends its channel's
// audio as synthetic audio frames (platform/media/FRAMES.md, "Talk audio")
// at the talk's pace, made as they are sent, and counts and checks the
// audio the client sends (media/talk_audio.h). A talk whose session cannot
// take more drops whole frames and counts them.
//
// The control command "talk" lists a device's talks with what they sent
// and received, sends statuses (350 ends nothing by itself: "close" ends
// the talk) and texts, and closes or drops talks (README, "Two-way talk").
//
// Runs on the simulator's I/O thread.
#include "media/talk_audio.h"
#include "module.h"
#include "session/session_server.h"

#include <boost/asio/steady_timer.hpp>
#include <json/value.h>
#include <memory>
#include <vector>

namespace devsim
{

class TalkModule : public Module
{
public:
    explicit TalkModule(const ModuleContext& context);
    ~TalkModule() override;

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;
    void stop() override;

private:
    struct Talk;

    std::int32_t open(SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow& audio);
    void begin(const std::shared_ptr<Talk>& talk);
    void tick(const std::shared_ptr<Talk>& talk);
    void finish(const std::shared_ptr<Talk>& talk, const char* why);
    bool busy(int device, std::uint32_t channel);
    Json::Value control(int device, const Json::Value& request, Json::Value answer);

    boost::asio::io_context& m_io;
    DeviceStore& m_store;
    EventLog& m_log;
    std::vector<std::shared_ptr<Talk>> m_talks;
    bool m_stopped = false;
};

} // namespace devsim
