#pragma once
// The devices' playback thumbnails (platform/vlnet/PROTOCOL.md, "Playback
// thumbnails"): THUMBNAIL_OPEN on a logged-in session asks for a picture of
// each of a list of records. The device answers, then sends one
// THUMBNAIL_PICTURE per record in the order asked, the last with the last
// flag: a small JPEG (picture type 5) or PNG (6) of the record's channel at
// its begin, the channel and time as text and in the machine-readable
// stamp of the synthetic media (platform/media/picture.h), or no picture
// for a record it does not have or whose thumbnail it deleted (remote test
// 426, session/thumbnail_deletes.h). A record is found as a download finds
// a file: channel and stream from its type words 1 and 2, then its begin,
// end, record type and type words. Pictures wait for the session (a few
// queued at most); THUMBNAIL_STOP drops those still to come, and so does
// the session's end.
//
// The control command `thumbnails` holds every fetch of a device after a
// number of pictures (`hold_after`: a fetch stopped mid-way), lists the
// running fetches and the deleted thumbnails, and restores those (`clear`).
//
// Runs on the simulator's I/O thread.
#include "model/recordings.h"
#include "model/store.h"
#include "module.h"
#include "wire.h"

#include <cstdint>
#include <json/value.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

class SessionServer;
class StreamSink;
struct SessionRequest;

// Pure over a Device (the caller holds the store's lock), so that the
// session and the fuzz target read requests alike.
// The result word of a THUMBNAIL_OPEN: kNoRight for a user without the
// playback right, kBadRequest for a picture type other than 5 and 6, else
// kOk.
std::int32_t thumbnailRefusal(const Device& d, const std::string& user, const vlwire::ThumbnailOpen& request);
// The recording an asked record names, or nothing: the device has none.
std::optional<Recording> thumbnailRecording(
    const Device& d, const vlwire::DayRecord& record, std::int64_t now);
// What the request is noted as: fetch, picture type, count and the first
// records' channel and begin.
Json::Value thumbnailOpenNote(const vlwire::ThumbnailOpen& request);

// The picture of a recording: a still of the channel at its begin with the
// stamp (channel, stream, begin in microseconds), JPEG for picture type 5
// and PNG for 6. Empty when the encoder fails.
std::vector<std::uint8_t> thumbnailPicture(
    std::uint32_t channel, std::uint8_t stream, std::int64_t begin, std::uint32_t pictureType);
constexpr int kThumbnailWidth = 320;
constexpr int kThumbnailHeight = 180;

class ThumbnailModule : public Module
{
public:
    explicit ThumbnailModule(const ModuleContext& context);
    ~ThumbnailModule() override;

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;
    void stop() override;

private:
    struct Fetch;
    struct Switches {
        std::optional<int> holdAfter; // pictures of each fetch before it holds
    };

    std::int32_t open(SessionRequest& request);
    std::int32_t stopFetch(SessionRequest& request);
    void pump(const std::shared_ptr<Fetch>& fetch);
    void sendNext(Fetch& fetch);
    // The device's fetches whose sessions still run.
    std::vector<std::shared_ptr<Fetch>>& live(int device);
    Json::Value control(int device, const Json::Value& request, Json::Value answer);

    boost::asio::io_context& m_io;
    DeviceStore& m_store;
    SessionServer* m_sessions = nullptr;
    std::map<int, Switches> m_switches;
    std::map<int, std::vector<std::shared_ptr<Fetch>>> m_fetches;
    bool m_stopped = false;
};

} // namespace devsim
