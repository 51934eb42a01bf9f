#pragma once
// The devices' live streams (platform/vlnet/PROTOCOL.md, "Live streams"):
// a client logs in on a session of its own as kind "stream" and asks for
// one channel's stream with STREAM_OPEN; the device answers, reports 201
// and 202, and sends synthetic frames (platform/media/FRAMES.md) made as
// they are sent, never stored, paced by the stream's frame rate, a key
// frame first in each group of one second. A stream whose session cannot
// take more (TCP back-pressure: frames queued and not written) drops whole
// frames, as a live camera does, and counts them in its log.
//
// The control command "stream" sets a device's limit of open streams
// (208) and its "no authority" switch (309), sends states (209, 306, 308,
// 323, 326, or any code) or pass-through texts to its open streams,
// corrupts frames, and drops or closes streams (README, "Live streams").
//
// Runs on the simulator's I/O thread.
#include "media/stream_shapes.h"
#include "module.h"
#include "session/session_server.h"

#include <boost/asio/steady_timer.hpp>
#include <json/value.h>
#include <map>
#include <memory>
#include <vector>

namespace devsim
{

class LiveStreamModule : public Module
{
public:
    explicit LiveStreamModule(const ModuleContext& context);
    ~LiveStreamModule() override;

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;
    void stop() override;

private:
    struct Stream;
    struct Limits {
        int maxPreviews = 64; // 0: no limit
        bool noAuthority = false;
    };

    std::int32_t open(SessionRequest& request, const std::shared_ptr<StreamSink>& sink);
    void begin(const std::shared_ptr<Stream>& stream);
    void tick(const std::shared_ptr<Stream>& stream);
    void sendFrame(Stream& stream);
    void finish(const std::shared_ptr<Stream>& stream, const char* why);
    int openCount(int device);
    Json::Value control(int device, const Json::Value& request, Json::Value answer);

    boost::asio::io_context& m_io;
    DeviceStore& m_store;
    EventLog& m_log;
    std::map<int, Limits> m_limits;
    std::vector<std::shared_ptr<Stream>> m_streams;
    bool m_stopped = false;
};

} // namespace devsim
