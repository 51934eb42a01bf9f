// VLNetStartGetPlaybackThumbnails and VLNetStopGetPlaybackThumbnails over a
// media session, and the process-wide table of fetches (thumbnails.h).
#include "media/thumbnails.h"

#include "media/record_search.h"
#include "media/thumbnail_file.h"
#include "session/commands.h"
#include "session/handler_gate.h"
#include "session/netlog.h"
#include "session/record_time.h"
#include "session/runtime.h"
#include "session/session.h"
#include "wire.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace vlnet
{

namespace
{

// One fetch: its copied request, what has been reported, and the gate of
// its handler calls.
class Fetch
{
public:
    Fetch(int handle, int login, std::vector<VLNET_RECORD_INFO_EX> records, std::string directory,
        std::int32_t pictureType, VLNET_THUMBNAIL_CALLBACK callback, void* context)
        : m_handle(handle)
        , m_login(login)
        , m_records(std::move(records))
        , m_directory(std::move(directory))
        , m_pictureType(pictureType)
        , m_callback(callback)
        , m_context(context)
        , m_reported(m_records.size(), false)
    {
    }

    int handle() const { return m_handle; }
    int login() const { return m_login; }

    // The start has returned the handle: handlers may run.
    void open() { m_gate.open(); }

    // A picture (or, with no picture, the cut of a dropped session) on the
    // dispatch thread: its report, then, at the fetch's end, a report of
    // every record not reported yet and the null report.
    void deliver(const std::optional<vlwire::ThumbnailPicture>& picture, bool end)
    {
        const bool admitted = m_gate.enter([&] {
            if (m_finished)
                return false;
            if (end)
                m_finished = true; // whatever comes after is not handed over
            return true;
        });
        if (!admitted)
            return;
        if (picture)
            reportPicture(*picture);
        if (end) {
            for (std::size_t i = 0; i < m_records.size() && on(); ++i)
                if (!m_reported[i])
                    report(i, VLNET_THUMBNAIL_LOST, 0, nullptr, 0);
            if (on())
                m_callback(nullptr, m_context);
        }
        m_gate.leave();
    }

    // No handler runs or will run once it returns (but the one it may be
    // called from). True when the device had not ended the fetch yet.
    bool end()
    {
        m_gate.end();
        // Set only under the gate's lock by a delivery it let in, and no
        // delivery is let in any more.
        return !m_finished;
    }

private:
    bool on() { return !m_gate.ended(); }

    void reportPicture(const vlwire::ThumbnailPicture& picture)
    {
        const std::size_t at = picture.position;
        if (at >= m_records.size() || m_reported[at]) {
            logLine("thumbnails %d: a picture for record %u, which %s", m_handle, unsigned(picture.position),
                at >= m_records.size() ? "was not asked for" : "was reported already");
            return;
        }
        if (picture.none) {
            report(at, VLNET_THUMBNAIL_NONE, 0, nullptr, 0);
            return;
        }
        ThumbnailFile file;
        file.status = VLNET_THUMBNAIL_REFUSED;
        try {
            file = writeThumbnail(m_directory, m_pictureType, picture.channel, m_records[at].begin,
                picture.picture.data(), picture.picture.size());
        } catch (const std::exception&) {
            // The dispatch thread goes on; the record is reported without
            // its picture.
        }
        if (file.status != VLNET_THUMBNAIL_WRITTEN)
            logLine("thumbnails %d: the picture of record %zu (%zu bytes) refused", m_handle, at,
                picture.picture.size());
        report(at, file.status, picture.channel, file.status == VLNET_THUMBNAIL_WRITTEN ? &file : nullptr,
            file.size);
    }

    void report(std::size_t at, std::int32_t status, std::uint32_t channel, const ThumbnailFile* file,
        std::uint32_t size)
    {
        m_reported[at] = true;
        if (!on())
            return;
        VLNET_THUMBNAIL_ITEM item;
        std::memset(&item, 0, sizeof item);
        item.size = sizeof item;
        item.position = std::int32_t(at);
        item.channel = file ? channel : 0;
        item.picture_type = m_pictureType;
        item.picture_size = size;
        item.record = m_records[at];
        VLNET_THUMBNAIL_REPORT r;
        std::memset(&r, 0, sizeof r);
        r.item = &item;
        r.status = status;
        r.path = file ? file->path.c_str() : nullptr;
        m_callback(&r, m_context);
    }

    const int m_handle;
    const int m_login;
    const std::vector<VLNET_RECORD_INFO_EX> m_records;
    const std::string m_directory;
    const std::int32_t m_pictureType;
    const VLNET_THUMBNAIL_CALLBACK m_callback;
    void* const m_context;
    std::vector<bool> m_reported; // the dispatch thread's alone
    HandlerGate m_gate; // ended: stopped, nothing more is handed over
    bool m_finished = false; // the end is (being) reported; under the gate's lock
};

// The fetches by a handle of their own; the device knows a fetch by it too.
LockedHandleTable<Fetch>& thumbnailTable()
{
    static LockedHandleTable<Fetch> t;
    return t;
}

vlwire::DayRecord wireRecord(const VLNET_RECORD_INFO_EX& r)
{
    vlwire::DayRecord d;
    d.begin = wireTime(r.begin);
    d.end = wireTime(r.end);
    d.recordType = r.record_type;
    d.fileSize = r.file_size;
    d.recordId = r.record_id;
    d.diskEventId = r.disk_event_id;
    d.dst = r.dst_flag;
    std::memcpy(d.typeWords, r.type_words, sizeof d.typeWords);
    d.typeText.assign(r.type_text, strnlen(r.type_text, sizeof r.type_text));
    d.lock = r.lock;
    return d;
}

// Why a request is refused before anything is sent; null when it is fine.
const char* refusal(const VLNET_THUMBNAIL_REQUEST& request)
{
    if (!request.callback)
        return "no handler";
    if (!request.records || request.count < 1 || request.count > VLNET_THUMBNAIL_MAX_RECORDS)
        return "no records, or more than a fetch takes";
    if (request.picture_type != VLNET_THUMBNAIL_JPEG && request.picture_type != VLNET_THUMBNAIL_PNG)
        return "a picture type other than 5 (JPEG) and 6 (PNG)";
    std::error_code ec;
    if (!request.directory || !*request.directory
        || !std::filesystem::is_directory(std::filesystem::u8path(request.directory), ec))
        return "no such directory";
    return nullptr;
}

int startThumbnails(int login, const VLNET_THUMBNAIL_REQUEST& request)
{
    if (const char* why = refusal(request)) {
        logLine("thumbnails of connection %d refused: %s", login, why);
        return 0;
    }
    auto session = mediaLoginOf(login);
    if (!session)
        return 0;
    // Copied here: the caller frees its records once the call returns.
    std::vector<VLNET_RECORD_INFO_EX> records(std::size_t(request.count));
    std::memcpy(records.data(), request.records, records.size() * sizeof(VLNET_RECORD_INFO_EX));
    vlwire::ThumbnailOpen open;
    open.pictureType = std::uint32_t(request.picture_type);
    open.records.reserve(records.size());
    for (auto& r : records) {
        r.size = sizeof r;
        open.records.push_back(wireRecord(r));
    }
    std::shared_ptr<Fetch> fetch = thumbnailTable().add([&](int handle) {
        return std::make_shared<Fetch>(handle, login, std::move(records), request.directory,
            request.picture_type, request.callback, request.context);
    });
    open.fetch = std::uint32_t(fetch->handle());
    // Registered before the request leaves: pictures may follow right
    // behind the device's answer.
    const auto reply = session->exchange(vlwire::kThumbnailOpen, vlwire::encodeThumbnailOpen(open));
    if (!reply || reply->result != vlwire::kOk) {
        thumbnailTable().take(fetch->handle());
        fetch->end();
        logLine("thumbnails of connection %d: %s", login, reply ? resultText(reply->result) : "no answer");
        return 0;
    }
    logLine("thumbnails %d of connection %d: %d records, %s into %s", fetch->handle(), login, request.count,
        request.picture_type == VLNET_THUMBNAIL_PNG ? "PNG" : "JPEG", request.directory);
    fetch->open();
    return fetch->handle();
}

int stop(int* handle)
{
    if (!handle || !*handle)
        return 0;
    std::shared_ptr<Fetch> fetch = thumbnailTable().take(*handle);
    if (!fetch)
        return 0;
    *handle = 0;
    const bool running = fetch->end();
    logLine("thumbnails %d stopped", fetch->handle());
    if (!running)
        return 1;
    // The device drops the pictures it still had to send; nothing waits
    // for its answer, and a picture on its way finds no fetch.
    if (auto session = std::dynamic_pointer_cast<Session>(Runtime::instance().find(fetch->login()))) {
        std::vector<std::uint8_t> payload(4);
        vlwire::putU32(payload.data(), std::uint32_t(fetch->handle()));
        session->exchangeAsync(vlwire::kThumbnailStop, std::move(payload), [](std::optional<Reply>) {});
    }
    return 1;
}

template <class Call> int guardedThumbnails(Call&& call)
{
    try {
        return call();
    } catch (const std::exception& e) {
        logLine("thumbnails refused: %s", e.what());
        return 0;
    }
}

std::vector<std::shared_ptr<Fetch>> fetchesOf(int login)
{
    return thumbnailTable().select([login](const Fetch& fetch) { return fetch.login() == login; });
}

// A THUMBNAIL_PICTURE frame of login `login` (I/O thread): the delivery to
// run on the dispatch thread, or nothing for a frame that does not read or
// names no running fetch of that login.
std::function<void()> thumbnailFrame(int login, const std::vector<std::uint8_t>& payload)
{
    auto picture = vlwire::decodeThumbnailPicture(payload.data(), payload.size());
    if (!picture)
        return nullptr;
    std::shared_ptr<Fetch> fetch = thumbnailTable().find(int(picture->fetch));
    if (!fetch || fetch->login() != login)
        return nullptr;
    return [fetch, picture = std::move(picture)] { fetch->deliver(picture, picture->last); };
}

// The login's session dropped or was reset: the deliveries (to run on the
// dispatch thread) report every record not reported yet as lost, then the
// end.
std::vector<std::function<void()>> cutThumbnailsOf(int login)
{
    std::vector<std::function<void()>> out;
    for (auto& fetch : fetchesOf(login))
        out.push_back([fetch] { fetch->deliver(std::nullopt, true); });
    return out;
}

class ThumbnailPart : public SessionPart
{
public:
    explicit ThumbnailPart(int login)
        : m_login(login)
    {
    }
    std::function<void()> onFrame(std::uint16_t, const std::vector<std::uint8_t>& payload) override
    {
        return thumbnailFrame(m_login, payload);
    }
    std::vector<std::function<void()>> onCut() override { return cutThumbnailsOf(m_login); }
    // The login's stop ends its fetches through the runtime (below).
    void onStop() override { }

private:
    const int m_login;
};

const SessionPartAdded thumbnailParts { SessionPartKind { SessionPartPlace::Thumbnails,
    { vlwire::kThumbnailPicture }, [](int login) { return std::make_unique<ThumbnailPart>(login); } } };

// The login's stop: its fetches hand nothing more over (their handles stay
// until their own stop).
void endThumbnailsOf(int login)
{
    for (auto& fetch : fetchesOf(login))
        fetch->end();
}

const StopperAdded thumbnailStops { Stopper {
    StopPlace::Thumbnails, [](int login) { endThumbnailsOf(login); }, nullptr } };
} // namespace

int startPlaybackThumbnails(int login, const VLNET_THUMBNAIL_REQUEST& request)
{
    return guardedThumbnails([&] { return startThumbnails(login, request); });
}

int stopPlaybackThumbnails(int* handle)
{
    return stop(handle);
}

} // namespace vlnet
