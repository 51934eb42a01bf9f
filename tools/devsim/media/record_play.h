#pragma once
// The devices' record play (platform/vlnet/PROTOCOL.md, "Record play"): a
// client logs in on a session of its own as kind "stream" and asks with
// PLAY_OPEN for the recordings of one channel and stream from one time to
// another; the device answers, reports 303 and 304, sends the frames of its
// recordings (model/recordings.h, made as they are sent), 309 after the
// last one, and 300 when it closes the stream itself; 301 when the range
// holds no recording. Recorded frames are never dropped: a stream waits for
// its session to take them. The device paces them by their time stamps
// (faster by the request's net speed) or, with the pace "client", sends
// them as fast as the client reads.
//
// The control command "playback" sets a device's pace, its limit of open
// playbacks (325), its "no authority" switch (310) and its "fail open"
// switch (305), sends playback messages (any code) or pass-through texts
// to its open playbacks, and drops or closes them (README, "Record play").
//
// The schedule of the recordings is the device's state member
// "recordings" (saved with the state, shown by get, replaced by set).
//
// Runs on the simulator's I/O thread.
#include "media/stream_shapes.h"
#include "model/recordings.h"
#include "module.h"
#include "session/session_server.h"

#include <boost/asio/steady_timer.hpp>
#include <json/value.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

// What a playback asks, read and checked: pure, over a Device (the caller
// holds the store's lock), so that the session and the fuzz target read
// requests alike.
struct PlayLimits {
    int maxPlaybacks = 16; // 0: no limit
    bool noAuthority = false;
    bool failOpen = false;
};
// The playback message that refuses the request (305 for a channel out of
// range, a stream the device does not record or the "fail open" switch,
// 310 for a user without the playback right or the "no authority" switch,
// 325 when `open` playbacks reach the limit), or 0.
std::int32_t playRefusal(const Device& d, const std::string& user, const vlwire::PlayOpen& request, int open,
    const PlayLimits& limits);

// What record play, downloads, record search and thumbnails read of a
// device and its recordings catalogue alike:
// Whether the device records a stream (main, sub, mobile, fourth).
bool recordedStream(std::uint32_t stream);
// Whether the user is known and has the playback right.
bool mayPlayBack(const Device& d, const std::string& user);
// The one recorded file a client names (a download's file, a thumbnail's
// record) by channel, stream, begin, end, record type and type words, or
// nothing: a channel the device lacks, a stream it does not record or a
// file it does not have.
std::optional<Recording> namedRecording(const Device& d, std::uint32_t channel, std::uint32_t stream,
    const vlwire::PlayTime& begin, const vlwire::PlayTime& end, std::uint32_t recordType,
    const std::uint32_t (&typeWords)[4], std::int64_t now);
// The shape of the recordings of a channel's stream.
RecordingShape recordingShape(const Device& d, std::uint32_t channel, std::uint8_t stream);
// The type filter of a record type a client asks for: 0 for every type
// (0 or all bits), else the type's bits.
std::uint32_t recordTypeMask(std::uint32_t recordType);
// The type filter of a request (recordTypeMask of its record type).
std::uint32_t playTypeMask(const vlwire::PlayOpen& request);
// Seconds since 1970 of a request's time.
std::int64_t playSeconds(const vlwire::PlayTime& t);
// A request's time of seconds since 1970 (the year held to 0 - 65535).
vlwire::PlayTime playTime(std::int64_t seconds);

class RecordPlayModule : public Module
{
public:
    explicit RecordPlayModule(const ModuleContext& context);
    ~RecordPlayModule() override;

    static const StatePart* statePart();
    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;
    void stop() override;

private:
    struct Play;
    struct Settings : PlayLimits {
        bool clientPace = false; // as fast as the client reads
    };

    std::int32_t open(SessionRequest& request, const std::shared_ptr<StreamSink>& sink);
    void begin(const std::shared_ptr<Play>& play);
    void pump(const std::shared_ptr<Play>& play);
    bool sendNext(Play& play);
    void finish(const std::shared_ptr<Play>& play, const char* why);
    int openCount(int device);
    Json::Value control(int device, const Json::Value& request, Json::Value answer);

    boost::asio::io_context& m_io;
    DeviceStore& m_store;
    EventLog& m_log;
    std::map<int, Settings> m_settings;
    std::vector<std::shared_ptr<Play>> m_plays;
    bool m_stopped = false;
};

} // namespace devsim
