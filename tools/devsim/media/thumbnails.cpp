/*
 * Serves playback-thumbnail fetches. `open` decodes a request and checks the right and picture
 * type. It stores a `Fetch` under its device in `m_fetches` (ending any earlier fetch with the
 * same session and number) and posts `pump`. Each `pump` turn waits until at most four frames
 * queue on the session, sends one record's frame through `sendNext`, then posts itself again. It
 * stops on `stop`, on a closed session, after the last record, or when the device's `hold_after`
 * switch is reached. `live` prunes finished fetches and is used by `open`, `stopFetch` and
 * `control`; `control` edits the per-device switches that `pump` reads on every turn.
 */
#include "media/thumbnails.h"

#include "common/json.h"
#include "control/control_table.h"
#include "image_file.h"
#include "media/record_play.h"
#include "media/session_control.h"
#include "picture.h"
#include "session/session_server.h"
#include "vlnet.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace devsim
{

namespace
{

// Pictures a fetch lets wait in its session before it waits for the client.
constexpr std::size_t kThumbnailMaxWaiting = 4;
// Records shown in a request's note.
constexpr std::size_t kNotedRecords = 16;

} // namespace

std::int32_t thumbnailRefusal(const Device& d, const std::string& user, const vlwire::ThumbnailOpen& request)
{
    // The right is checked first, so a user without it gets `kNoRight` even for a bad picture
    // type.
    if (!mayPlayBack(d, user))
        return vlwire::kNoRight;
    if (request.pictureType != VLNET_THUMBNAIL_JPEG && request.pictureType != VLNET_THUMBNAIL_PNG)
        return vlwire::kBadRequest;
    return vlwire::kOk;
}

std::optional<Recording> thumbnailRecording(
    const Device& d, const vlwire::DayRecord& record, std::int64_t now)
{
    // Type word 1 names the channel and type word 2 the stream, the same words `sendNext` uses for
    // the picture.
    return namedRecording(d, record.typeWords[1], record.typeWords[2], record.begin, record.end,
        record.recordType, record.typeWords, now);
}

Json::Value thumbnailOpenNote(const vlwire::ThumbnailOpen& request)
{
    Json::Value note(Json::objectValue);
    note["fetch"] = request.fetch;
    note["picture_type"] = request.pictureType;
    note["count"] = Json::UInt(request.records.size());
    Json::Value records(Json::arrayValue);
    // At most 16 records are noted; `count` still gives the full number.
    for (std::size_t i = 0; i < request.records.size() && i < kNotedRecords; ++i) {
        Json::Value r(Json::objectValue);
        r["channel"] = request.records[i].typeWords[1];
        r["begin"] = vlwire::timeText(request.records[i].begin);
        records.append(r);
    }
    note["records"] = records;
    return note;
}

std::vector<std::uint8_t> thumbnailPicture(
    std::uint32_t channel, std::uint8_t stream, std::int64_t begin, std::uint32_t pictureType)
{
    // A negative begin is clamped to 0, and seconds become microseconds: a begin of 90 is stamped
    // as 90000000.
    const vlmedia::picture pic = vlmedia::render_still(std::uint16_t(channel), stream,
        std::uint64_t(std::max<std::int64_t>(begin, 0)) * 1000000u, kThumbnailWidth, kThumbnailHeight);
    std::vector<std::uint8_t> out;
    // Any type other than PNG gives JPEG; `thumbnailRefusal` has already limited the type to those
    // two.
    if (pictureType == VLNET_THUMBNAIL_PNG)
        vlmedia::encode_png(pic, &out);
    else
        vlmedia::encode_jpeg(pic, &out);
    return out;
}

// One fetch in progress, shared by `m_fetches` and the posted `pump` turns.
struct ThumbnailModule::Fetch {
    int device = 0;
    int session = 0;
    std::uint32_t number = 0;
    std::shared_ptr<StreamSink> sink;
    std::uint32_t pictureType = VLNET_THUMBNAIL_JPEG;
    std::vector<vlwire::DayRecord> records;
    // Every record sent advances it, with or without a picture, so it is also the count sent.
    std::size_t next = 0; // the record whose picture goes next
    std::size_t pictures = 0; // sent with a picture
    bool stopped = false;
    // Set when `hold_after` stops the fetch; reported by `control`.
    bool held = false;
};

ThumbnailModule::ThumbnailModule(const ModuleContext& context)
    : m_io(context.io)
    , m_store(context.store)
{
}

ThumbnailModule::~ThumbnailModule() = default;

void ThumbnailModule::stop()
{
    m_stopped = true;
    // Posted turns still hold their fetches, but `m_stopped` makes them return at once.
    m_fetches.clear();
}

std::vector<std::shared_ptr<ThumbnailModule::Fetch>>& ThumbnailModule::live(int device)
{
    auto& fetches = m_fetches[device];
    // Drops fetches that were stopped, are complete, or whose session closed. The map lookup
    // creates an empty list for a device not seen before.
    fetches.erase(std::remove_if(fetches.begin(), fetches.end(),
                      [](const std::shared_ptr<Fetch>& f) {
                          return f->stopped || f->next >= f->records.size() || !f->sink->open();
                      }),
        fetches.end());
    return fetches;
}

void ThumbnailModule::attach(Servers& servers)
{
    // Stays null until `attach` runs; `sendNext` and `control` check for that.
    m_sessions = &servers.sessions;
    servers.sessions.addCommand(vlwire::kThumbnailOpen, true, [this](SessionRequest& r) { return open(r); });
    servers.sessions.addCommand(
        vlwire::kThumbnailStop, true, [this](SessionRequest& r) { return stopFetch(r); });
}

std::int32_t ThumbnailModule::open(SessionRequest& r)
{
    auto request = vlwire::decodeThumbnailOpen(r.payload.data(), r.payload.size());
    if (!request) {
        r.note["error"] = "not a thumbnail request";
        r.log = "thumbnail request unreadable";
        return vlwire::kBadRequest;
    }
    r.note = thumbnailOpenNote(*request);
    // Stays `kUnsupported` if the store read does not run its callback.
    std::int32_t result = vlwire::kUnsupported;
    r.store.read(r.device, [&](const Device& d) { result = thumbnailRefusal(d, r.user, *request); });
    r.log = "thumbnails " + std::to_string(request->fetch) + " of " + std::to_string(request->records.size())
        + " records";
    if (result != vlwire::kOk)
        return result;
    auto fetch = std::make_shared<Fetch>();
    fetch->device = r.device;
    fetch->session = r.sink->session();
    fetch->number = request->fetch;
    fetch->sink = r.sink;
    fetch->pictureType = request->pictureType;
    fetch->records = std::move(request->records);
    // Pruned first, so only running fetches are matched against the new one.
    auto& fetches = live(r.device);
    // The same number again on the session (a client asking anew) ends the
    // first.
    for (auto& f : fetches)
        if (f->session == fetch->session && f->number == fetch->number)
            f->stopped = true;
    fetches.push_back(fetch);
    // The pictures follow the answer.
    boost::asio::post(m_io, [this, fetch] { pump(fetch); });
    return vlwire::kOk;
}

std::int32_t ThumbnailModule::stopFetch(SessionRequest& r)
{
    // The payload must be exactly the 4-byte fetch number.
    if (r.payload.size() != 4) {
        r.note["error"] = "not a fetch number";
        return vlwire::kBadRequest;
    }
    const std::uint32_t number = vlwire::getU32(r.payload.data());
    const int session = r.sink->session();
    bool pending = false;
    std::size_t sent = 0;
    for (auto& f : live(r.device)) {
        if (f->session != session || f->number != number)
            continue;
        pending = true;
        // `next` counts the records already sent.
        sent = f->next;
        f->stopped = true;
    }
    // Called again only to prune the fetches just stopped.
    live(r.device);
    r.note["fetch"] = number;
    r.note["stopped"] = pending;
    if (pending)
        r.note["sent"] = Json::UInt64(sent);
    r.log = "thumbnails " + std::to_string(number) + (pending ? " stopped" : " stopped (nothing pending)");
    return vlwire::kOk;
}

void ThumbnailModule::pump(const std::shared_ptr<Fetch>& fetch)
{
    if (m_stopped || fetch->stopped || !fetch->sink->open() || fetch->next >= fetch->records.size())
        return;
    const Switches& sw = m_switches[fetch->device];
    // With `hold_after` 3, records 0 to 2 go out and the fetch holds at `next` 3. Nothing posts
    // `pump` again, so lifting the switch later does not resume a held fetch.
    if (sw.holdAfter && fetch->next >= std::size_t(*sw.holdAfter)) {
        // Held: the rest goes only with a stop or the session's end.
        fetch->held = true;
        return;
    }
    // The state is checked again when the callback runs, because the fetch may be stopped or the
    // session closed while it waits.
    fetch->sink->whenWaitingAtMost(kThumbnailMaxWaiting, [this, fetch] {
        if (m_stopped || fetch->stopped || !fetch->sink->open())
            return;
        // `next` is below the record count here, because `pump` returned otherwise.
        sendNext(*fetch);
        // One picture a turn: other devices go on between.
        boost::asio::post(m_io, [this, fetch] { pump(fetch); });
    });
}

void ThumbnailModule::sendNext(Fetch& fetch)
{
    const vlwire::DayRecord& record = fetch.records[fetch.next];
    vlwire::ThumbnailPicture frame;
    frame.fetch = fetch.number;
    frame.position = std::uint32_t(fetch.next);
    // Set only on the final record's frame.
    frame.last = fetch.next + 1 == fetch.records.size();
    std::optional<Recording> found;
    std::uint32_t stream = 0;
    m_store.read(fetch.device, [&](const Device& d) {
        found = thumbnailRecording(d, record, wallSeconds());
        stream = record.typeWords[2];
    });
    // A thumbnail deleted on this device gives no picture even when the recording exists.
    if (found && m_sessions && m_sessions->thumbnailDeletes().deleted(fetch.device, record))
        found.reset();
    if (found) {
        frame.channel = record.typeWords[1];
        frame.picture
            = thumbnailPicture(frame.channel, std::uint8_t(stream), found->begin, fetch.pictureType);
    }
    // No picture when the record was not found, was deleted, or the encoder returned nothing.
    frame.none = frame.picture.empty();
    // `pictures` counts only frames that carry one; `next` counts every frame.
    fetch.pictures += frame.none ? 0 : 1;
    ++fetch.next;
    fetch.sink->send(vlwire::kThumbnailPicture, vlwire::encodeThumbnailPicture(frame));
}

void ThumbnailModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("thumbnails", [this](int device, const Json::Value& request, Json::Value answer) {
        return control(device, request, std::move(answer));
    });
}

Json::Value ThumbnailModule::control(int device, const Json::Value& request, Json::Value answer)
{
    // A "clear" of another type is refused like every other member, before
    // anything changes (reading it as a bool would throw on a text).
    vljson::reader r(request, vljson::policy::exact);
    // The exact policy rejects a `clear` of the wrong type instead of converting it.
    const bool clear = r.flag("clear");
    if (!r.ok())
        return ControlTable::fail(answer, r.error());
    // `clear` starts from default switches, otherwise from the device's current ones. Nothing is
    // stored until `hold_after` is valid.
    Switches sw = clear ? Switches() : m_switches[device];
    if (request.isMember("hold_after")) {
        const Json::Value& v = request["hold_after"];
        // `null` lifts the hold; a negative or non-integer value fails, and the switches stay as
        // they were.
        if (v.isNull())
            sw.holdAfter.reset();
        else if (v.isInt() && v.asInt() >= 0)
            sw.holdAfter = v.asInt();
        else
            return ControlTable::fail(answer, "\"hold_after\" must be a count of pictures or null");
    }
    // Running fetches see the new switches at their next `pump` turn.
    m_switches[device] = sw;
    if (clear && m_sessions)
        m_sessions->thumbnailDeletes().restore(device);
    Json::Value out(Json::objectValue);
    out["hold_after"] = sw.holdAfter ? Json::Value(*sw.holdAfter) : Json::Value();
    out["deleted"] = Json::UInt64(m_sessions ? m_sessions->thumbnailDeletes().count(device) : 0);
    Json::Value fetches(Json::arrayValue);
    // Pruned before listing; held fetches still count as running and are listed.
    for (const auto& f : live(device)) {
        Json::Value o(Json::objectValue);
        o["session"] = f->session;
        o["fetch"] = f->number;
        o["count"] = Json::UInt64(f->records.size());
        o["sent"] = Json::UInt64(f->next);
        o["pictures"] = Json::UInt64(f->pictures);
        o["held"] = f->held;
        fetches.append(o);
    }
    out["fetches"] = fetches;
    answer["thumbnails"] = out;
    return answer;
}

} // namespace devsim
