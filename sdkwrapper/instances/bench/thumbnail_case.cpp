// The thumbnail case of media_bench: a day of short recordings, whose
// pictures devsim makes as it sends them. The wrapper's start by day (the
// day search, the stand-in's fetch writing each picture to a file, one
// report each) against a raw socket: the same day search and
// THUMBNAIL_OPEN on a session of its own, every picture read and dropped.
#include "thumbnail_case.h"

#include "bench_common.h"
#include "support/lab.h"
#include "vlnet.h"
#include "wire.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono;

namespace
{

using namespace media_bench;

// Figures for one way of reading the day: the records the day search returned, the pictures and
// their bytes, and the time taken; per_s is pictures a second, 0 when no time was measured.
struct Rate {
    unsigned long long pictures = 0;
    unsigned long long bytes = 0;
    unsigned long long records = 0;
    double seconds = 0;
    double per_s() const { return seconds > 0 ? double(pictures) / seconds : 0; }
};

vlwire::PlayTime day_time(int hour, int minute, int second)
{
    vlwire::PlayTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 1;
    t.hour = std::uint8_t(hour);
    t.minute = std::uint8_t(minute);
    t.second = std::uint8_t(second);
    return t;
}

// The reply to request `sequence`, skipping frames of the device's own.
bool read_reply(int fd, std::uint32_t sequence, std::vector<uint8_t>& data)
{
    vlwire::Header h;
    std::vector<uint8_t> payload;
    while (read_frame(fd, h, payload)) {
        if ((h.flags & vlwire::kReply) && h.sequence == sequence && payload.size() >= 4
            && vlwire::getU32(payload.data()) == 0) {
            data.assign(payload.begin() + 4, payload.end());
            return true;
        }
        if ((h.flags & vlwire::kReply) && h.sequence == sequence)
            return false;
    }
    return false;
}

// The day's records and their pictures read straight off a session.
Rate raw_read(const std::string& ip)
{
    Rate r;
    const RawSession session(ip, "media");
    const int fd = session.fd();
    vlwire::Header h;
    std::vector<uint8_t> payload;
    // The first frame the session sends is read and left unexamined before any request goes out;
    // if even that fails the result stays all zero.
    if (!session.ok() || !read_frame(fd, h, payload))
        return r;
    vlwire::RecordDayQuery q;
    // The form given here must match the one passed to decodeDayRecords below, or the answer is
    // decoded in the wrong layout.
    q.form = 4;
    q.begin = day_time(0, 0, 0);
    q.end = day_time(23, 59, 59);
    const auto query = vlwire::encodeRecordDayQuery(q);
    // Sequence 2 is the day search and 3 the thumbnail open; read_reply waits only for 2, and the
    // picture loop matches by command instead.
    send_all(fd, vlwire::encode(vlwire::kRecordDay, 0, 2, query.data(), query.size()));
    std::vector<uint8_t> answer;
    // The clock starts after the query is sent, so the raw time includes waiting for the day
    // search's answer, as the wrapper's time does.
    const auto begin = steady_clock::now();
    std::optional<std::vector<vlwire::DayRecord>> records;
    if (!read_reply(fd, 2, answer) || !(records = vlwire::decodeDayRecords(4, answer.data(), answer.size())))
        return r;
    r.records = records->size();
    vlwire::ThumbnailOpen open;
    open.fetch = 1;
    open.pictureType = VLNET_THUMBNAIL_JPEG;
    open.records = std::move(*records);
    const auto body = vlwire::encodeThumbnailOpen(open);
    send_all(fd, vlwire::encode(vlwire::kThumbnailOpen, 0, 3, body.data(), body.size()));
    // The open's own reply and any other frame are skipped; a picture that does not decode ends
    // the read, and a "none" picture adds its bytes but is not counted.
    while (read_frame(fd, h, payload)) {
        if (h.command != vlwire::kThumbnailPicture)
            continue;
        const auto picture = vlwire::decodeThumbnailPicture(payload.data(), payload.size());
        if (!picture)
            break;
        r.pictures += picture->none ? 0 : 1;
        r.bytes += picture->picture.size();
        if (picture->last)
            break;
    }
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    return r;
}

// Collects the wrapper's reports, which reach on_report on another thread: a null report marks the
// end, the day search report sets the record count, and any other report naming a file counts one
// picture; a report that does not parse counts nothing.
struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    unsigned long long records = 0;
    unsigned long long pictures = 0;
    bool ended = false;
    static void VL_CALL on_report(const char* json, void* user)
    {
        auto* w = static_cast<Watch*>(user);
        Json::Value v;
        std::lock_guard<std::mutex> hold(w->lock);
        if (!json)
            w->ended = true;
        else if (vljson::parse(json, v) && v["callback type"].asString() == "day search")
            w->records = v["detail info"].size();
        else if (!v["file name"].asString().empty())
            ++w->pictures;
        w->changed.notify_all();
    }
    // True once the end report came; false after ten minutes without it.
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::minutes(10), [&] { return ended; });
    }
};

} // namespace

int run_thumbnail_case(vltest::Devsim& sim, int segment_minutes)
{
    // Device 0's day is cut into files of `segment_minutes`, and its address comes from devsim's
    // reply.
    Json::Value set = one_day_of_recordings(0);
    set["state"]["recordings"]["segment_minutes"] = segment_minutes;
    const std::string ip = sim.must(set)["state"]["network"]["ip"].asString();

    // The raw read runs on its own session before the wrapper logs in, so the two never share the
    // device.
    const Rate raw = raw_read(ip);
    device* d = log_in(sim, 0);
    if (!d)
        return 1;
    vltest::TempDir dir;
    Rate wrapped;
    {
        Watch w;
        const std::string json = R"({"channel": 0, "begin time": "2024-05-01 00:00:00", )"
                                 R"("end time": "2024-05-01 23:59:59", "file directory": ")"
            + dir.path() + "\"}";
        const auto begin = steady_clock::now();
        base_instance* t = vl_start_playback_thumbnails(d, json.c_str(), &Watch::on_report, &w);
        // Pictures count only if the end report arrived; a timeout leaves `ended` false and the
        // wrapped picture count at 0.
        const bool ended = t && w.wait();
        wrapped.seconds = duration<double>(steady_clock::now() - begin).count();
        if (t)
            vl_stop_playback_thumbnails(t);
        // Held so that a report still arriving cannot change the counts while they are copied.
        std::lock_guard<std::mutex> hold(w.lock);
        wrapped.records = w.records;
        wrapped.pictures = ended ? w.pictures : 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            wrapped.bytes += std::filesystem::file_size(e.path());
    }
    vl_destroy_device(d);

    const double base = raw.per_s();
    std::printf("thumbnails a day of %d-minute files, %llu records: raw socket read %llu pictures (%.1f MB) "
                "in %.2f s: %.0f a second\n",
        segment_minutes, raw.records, raw.pictures, double(raw.bytes) / 1e6, raw.seconds, base);
    std::printf("thumbnails through the wrapper (day search, files, reports): %llu of %llu records as files "
                "(%.1f MB) in %.2f s: %.0f a second (%.2f x the raw read)\n",
        wrapped.pictures, wrapped.records, double(wrapped.bytes) / 1e6, wrapped.seconds, wrapped.per_s(),
        base > 0 ? wrapped.per_s() / base : 0.0);
    // Passes only when the day had records and both ways delivered one picture for each record.
    return raw.pictures == raw.records && wrapped.pictures == wrapped.records && raw.records > 0 ? 0 : 1;
}
