#pragma once
// The devices' record download (platform/vlnet/PROTOCOL.md, "Record
// download"): a client logs in on a session of its own as kind "stream" and
// asks with DOWNLOAD_OPEN for one recorded file (found by channel, stream,
// begin, end, record type and type words among the channel's records) or
// for the recordings of a time range. The device answers with the bytes to
// come and sends them as a recording file (platform/vlplay/RECORD_FILE.md)
// in DOWNLOAD_DATA blocks, made from the recordings catalogue as they are
// sent (model/recordings.h), then DOWNLOAD_STATE 291. DOWNLOAD_PAUSE holds
// the transfer until DOWNLOAD_RESUME; a client that closes ends it.
//
// The control command "download" sets a device's rate (bytes a second, 0:
// as fast as the client reads), a fault (a status the device answers with,
// at the open or once a share of the bytes has gone), sends statuses or
// texts to its open downloads, and drops or closes them (README, "Record
// download").
//
// Runs on the simulator's I/O thread.
#include "model/recordings.h"
#include "model/store.h"
#include "module.h"
#include "session/session_server.h"
#include "wire.h"

#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <json/value.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devsim
{

struct DownloadSettings {
    std::uint64_t rate = 0; // bytes a second; 0: as fast as the client reads
    std::int32_t fault = 0; // a download status the device answers with; 0: none
    int faultAt = 0; // percent of the bytes sent before the fault; 0: at the open
};

// What a download serves, read and checked: pure over a Device (the caller
// holds the store's lock), so that the session and the fuzz target read
// requests alike.
struct DownloadPlan {
    std::vector<Recording> records; // a file: its record alone; a range: none (the catalogue's)
    RecordingShape shape;
    RecordingSchedule schedule;
    std::int64_t from = 0, to = 0; // seconds since 1970
    std::uint32_t typeMask = 0;
};
// The download status that refuses the request (292 for a channel out of
// range, a stream the device does not record, a file it does not have or a
// range without recordings; 310 for a user without the playback right; the
// fault switch at the open), or 0 with `plan` filled. `now` is the current
// time in seconds.
std::int32_t downloadRefusal(const Device& d, const std::string& user, const vlwire::DownloadOpen& request,
    const DownloadSettings& settings, std::int64_t now, DownloadPlan& plan);
// The frames of a plan.
RecordingFrames downloadFrames(
    const DownloadPlan& plan, const vlwire::DownloadOpen& request, std::int64_t now);
// The bytes of the recording file a plan makes: the header and each frame
// with its head and checksum.
std::uint64_t downloadBytes(const RecordingFrames& frames);

class DownloadModule : public Module
{
public:
    explicit DownloadModule(const ModuleContext& context);
    ~DownloadModule() override;

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;
    void stop() override;

private:
    struct Download;

    std::int32_t open(
        SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow& control);
    void pump(const std::shared_ptr<Download>& d);
    void setPaused(const std::shared_ptr<Download>& d, bool paused);
    void finish(const std::shared_ptr<Download>& d, const char* why);
    Json::Value control(int device, const Json::Value& request, Json::Value answer);

    boost::asio::io_context& m_io;
    DeviceStore& m_store;
    EventLog& m_log;
    std::map<int, DownloadSettings> m_settings;
    std::vector<std::shared_ptr<Download>> m_downloads;
    bool m_stopped = false;
};

} // namespace devsim
