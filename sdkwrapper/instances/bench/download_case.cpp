// The download case of media_bench: devsim serves the recording file as
// fast as the client reads; the wrapper's downloads (by time, through the
// VLNet stand-in's download connection and its file writer) against a raw
// socket read of the same download request in the same run.
#include "download_case.h"

#include "bench_common.h"
#include "support/lab.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

using namespace std::chrono;

namespace
{

using namespace media_bench;

struct Rate {
    unsigned long long bytes = 0;
    double seconds = 0;
    bool ok = false;
    // Megabytes are decimal: 50,000,000 bytes in 2 s gives 25.0 MB/s; a zero duration gives 0
    // rather than dividing by zero.
    double mb_per_s() const { return seconds > 0 ? double(bytes) / 1e6 / seconds : 0; }
};

// The download read straight off a socket: the stream login and
// DOWNLOAD_OPEN, then every block until 291, nothing done with them.
Rate raw_read(const std::string& ip, uint8_t stream, int minutes)
{
    // The clock starts before the session opens, so the stream login counts toward the raw rate,
    // as the wrapper's login-free timings below do not.
    Rate r;
    const auto begin = steady_clock::now();
    const RawSession session(ip, "stream");
    if (!session.ok())
        return r;
    const int fd = session.fd();
    vlwire::Header h;
    std::vector<uint8_t> payload;
    vlwire::DownloadOpen open;
    open.kind = vlwire::kDownloadRange;
    open.form = 0;
    open.stream = stream;
    open.recordType = 1;
    open.begin = noon_plus(0);
    open.end = noon_plus(minutes);
    const auto body = vlwire::encodeDownloadOpen(open);
    send_all(fd, vlwire::encode(vlwire::kDownloadOpen, 0, 2, body.data(), body.size()));
    // The loop also ends when read_frame fails, for example when devsim closes the socket; r.ok
    // then stays false.
    while (read_frame(fd, h, payload)) {
        if (h.command == vlwire::kDownloadData) {
            r.bytes += payload.size();
        } else if (h.command == vlwire::kDownloadState && payload.size() == 4) {
            // Only a four-byte state whose value is VLNET_DOWNLOAD_OK counts as reaching the end;
            // any other state ends the read with ok false.
            r.ok = vlwire::getU32(payload.data()) == VLNET_DOWNLOAD_OK;
            break;
        } else if (h.command == vlwire::kDownloadOpen && (h.flags & vlwire::kReply) && payload.size() >= 4
            && vlwire::getU32(payload.data()) != 0) {
            break;
        }
    }
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    return r;
}

// Waits on one wrapper download: its status callback decides when it ended and whether it
// succeeded, and its data callback counts bytes.
struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    bool ok = false;
    // Atomic because the data callback adds to it while the main thread reads it afterwards
    // without taking the lock.
    std::atomic<unsigned long long> bytes { 0 };
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* w = static_cast<Watch*>(user);
        // Progress reports do not end the wait; every other status does, and only one containing
        // "download ok" marks success.
        if (std::strstr(json, "download percent"))
            return;
        std::lock_guard<std::mutex> hold(w->lock);
        w->ended = true;
        w->ok = std::strstr(json, "download ok") != nullptr;
        w->changed.notify_all();
    }
    static int VL_CALL on_data(const char*, int length, void* user)
    {
        static_cast<Watch*>(user)->bytes += unsigned(length);
        // Returns 1 for every block, so the download is never asked to stop from here.
        return 1;
    }
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        // After ten minutes without an end status the wait gives up; ok is then still false, so
        // the download counts as failed.
        changed.wait_for(hold, std::chrono::minutes(10), [&] { return ended; });
        return ok;
    }
};

// The key of the first record of the range, from a day search.
unsigned first_key(device* d, const std::string& stream)
{
    struct Found {
        std::mutex lock;
        std::condition_variable changed;
        unsigned key = 0;
        bool done = false;
        // A null json marks the end of the search; only the first parsed result sets the key, and
        // later results are ignored.
        static void VL_CALL on_result(const char* json, void* user)
        {
            auto* f = static_cast<Found*>(user);
            std::lock_guard<std::mutex> hold(f->lock);
            Json::Value v;
            if (!json)
                f->done = true;
            else if (!f->key && vljson::parse(json, v))
                f->key = v["index"].asUInt();
            f->changed.notify_all();
        }
    } found;
    const std::string json = R"({"channel": 0, "record type": 1, "stream type": ")" + stream
        + R"(", "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 12:00:01"})";
    // Returns 0 when the search cannot start; the caller treats a key of 0 as no record found.
    base_instance* s = vl_search_record_by_day(d, json.c_str(), &Found::on_result, &found);
    if (!s)
        return 0;
    {
        std::unique_lock<std::mutex> hold(found.lock);
        // The search is stopped even when thirty seconds pass without its end, and the key found
        // so far is returned.
        found.changed.wait_for(hold, std::chrono::seconds(30), [&] { return found.done; });
    }
    vl_stop_search_record(s);
    return found.key;
}

std::string request(unsigned key, int minutes, const std::string& file)
{
    char json[512];
    std::snprintf(json, sizeof json,
        R"({"channel": 0, "index": %u, "begin time": "2024-05-01 12:00:00", )"
        R"("end time": "2024-05-01 %02d:%02d:00", "file name": "%s"})",
        key, 12 + minutes / 60, minutes % 60, file.c_str());
    return json;
}

} // namespace

int run_download_cases(vltest::Devsim& sim, const std::string& stream, int minutes)
{
    // Loads a day of recordings on device 0 and takes its address from the returned state for the
    // raw socket read.
    const std::string ip = sim.must(one_day_of_recordings(0))["state"]["network"]["ip"].asString();
    Json::Value rate(Json::objectValue);
    rate["cmd"] = "download";
    rate["device"] = 0;
    rate["rate"] = 0;
    // Sent before any read, so the raw read and the three wrapper cases all get the same pace from
    // devsim.
    sim.must(rate);
    const uint8_t code = raw_stream_code(stream);

    // Runs before the wrapper logs in, so the raw read has devsim to itself.
    const Rate raw = raw_read(ip, code, minutes);
    device* d = log_in(sim, 0);
    if (!d)
        return 1;
    const unsigned key = first_key(d, stream);
    if (!key) {
        std::printf("download   no record found\n");
        vl_destroy_device(d);
        return 1;
    }
    vltest::TempDir dir;
    // Called here with 1 and after the downloads with 0, where its return is the printed peak, so
    // the pair brackets the three cases.
    VLNetStandInDownloadPeak(nullptr, 1);
    const long rss_before = status_kib("VmRSS:");

    // One download into a file.
    Rate to_file;
    {
        Watch w;
        const std::string file = dir.file("one.vlrf");
        const auto begin = steady_clock::now();
        base_instance* i
            = vl_start_download_by_time(d, request(key, minutes, file).c_str(), &Watch::on_status, &w);
        // A download that never started, or whose status was not "download ok", makes the case
        // fail.
        to_file.ok = i && w.wait();
        to_file.seconds = duration<double>(steady_clock::now() - begin).count();
        if (i)
            vl_stop_download(i);
        // Opening at the end makes tellg the file's size; a missing file counts as 0 bytes. The
        // file is then removed so each case starts clean.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        to_file.bytes = in ? static_cast<unsigned long long>(in.tellg()) : 0;
        std::remove(file.c_str());
    }
    // One to the data callback alone.
    Rate to_data;
    {
        Watch w;
        const std::string json = request(key, minutes, "");
        // An empty file name with a data callback measures delivery to the caller without writing
        // a file; the bytes come from the callback.
        vl_download_param p {};
        p.dev = d;
        p.json = json.c_str();
        p.status_callback = &Watch::on_status;
        p.data_callback = &Watch::on_data;
        p.user = &w;
        const auto begin = steady_clock::now();
        base_instance* i = vl_start_download_by_time_v1(&p);
        to_data.ok = i && w.wait();
        to_data.seconds = duration<double>(steady_clock::now() - begin).count();
        to_data.bytes = w.bytes;
        if (i)
            vl_stop_download(i);
    }
    // Eight at once, each into its file.
    Rate eight;
    {
        constexpr int kMany = 8;
        // Each Watch sits behind a unique_ptr so the address given as the callback's user stays
        // fixed while the vector grows.
        std::vector<std::unique_ptr<Watch>> watches;
        std::vector<base_instance*> running;
        const auto begin = steady_clock::now();
        for (int n = 0; n < kMany; ++n) {
            watches.push_back(std::make_unique<Watch>());
            running.push_back(vl_start_download_by_time(d,
                request(key, minutes, dir.file("many" + std::to_string(n) + ".vlrf")).c_str(),
                &Watch::on_status, watches.back().get()));
        }
        eight.ok = true;
        for (int n = 0; n < kMany; ++n)
            eight.ok = running[n] && watches[n]->wait() && eight.ok;
        // The time runs until the slowest of the eight ends, so the rate is their combined
        // throughput.
        eight.seconds = duration<double>(steady_clock::now() - begin).count();
        for (int n = 0; n < kMany; ++n) {
            if (running[n])
                vl_stop_download(running[n]);
            const std::string file = dir.file("many" + std::to_string(n) + ".vlrf");
            std::ifstream in(file, std::ios::binary | std::ios::ate);
            // The file names are rebuilt the same way as when the downloads started; the sizes of
            // all eight files are summed.
            eight.bytes += in ? static_cast<unsigned long long>(in.tellg()) : 0;
            std::remove(file.c_str());
        }
    }
    int bound = 0;
    const int peak = VLNetStandInDownloadPeak(&bound, 0);
    // VmHWM is the process's resident peak since it started, so it covers the raw read and earlier
    // bench cases too.
    const long hwm = status_kib("VmHWM:");
    vl_destroy_device(d);

    const double base = raw.mb_per_s();
    // Each case's rate against the raw read: 80 MB/s against 100 MB/s prints 0.80; with no raw
    // rate it prints 0.
    auto ratio = [&](const Rate& r) { return base > 0 ? r.mb_per_s() / base : 0.0; };
    std::printf("download   %d min of \"%s\": raw socket read %.1f MB in %.2f s: %.1f MB/s%s\n", minutes,
        stream.c_str(), double(raw.bytes) / 1e6, raw.seconds, base, raw.ok ? "" : " (did not reach the end)");
    std::printf("download   to a file: %.1f MB in %.2f s: %.1f MB/s (%.2f x the raw read)%s\n",
        double(to_file.bytes) / 1e6, to_file.seconds, to_file.mb_per_s(), ratio(to_file),
        to_file.ok ? "" : " (no \"download ok\")");
    std::printf("download   to the data callback: %.1f MB in %.2f s: %.1f MB/s (%.2f x the raw read)%s\n",
        double(to_data.bytes) / 1e6, to_data.seconds, to_data.mb_per_s(), ratio(to_data),
        to_data.ok ? "" : " (no \"download ok\")");
    std::printf(
        "download   8 at once to files: %.1f MB in %.2f s: %.1f MB/s together (%.2f x the raw read)%s\n",
        double(eight.bytes) / 1e6, eight.seconds, eight.mb_per_s(), ratio(eight),
        eight.ok ? "" : " (not every one said \"download ok\")");
    std::printf("download   stand-in peak: %d blocks of at most 64 KiB waiting for the handlers (bound %d); "
                "process RSS %.1f MB before the downloads, peak %.1f MB for the whole run\n",
        peak, bound, rss_before / 1024.0, hwm / 1024.0);
    // The case passes only when the raw read and all three wrapper cases reached their ends.
    return raw.ok && to_file.ok && to_data.ok && eight.ok ? 0 : 1;
}
