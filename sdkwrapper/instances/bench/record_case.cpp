// The recording case of media_bench: 16 live previews of one recorder at
// 25 frames a second, through the exported interface and the stand-ins,
// first only played (the baseline), then each recorded locally
// (vl_start_record ... vl_stop_record_ex) into a file of its own under the
// system's temporary folder. Prints the frames delivered to the players
// while the recordings ran against the frames written to the files and
// those dropped because the disk did not keep up, the most bytes that
// waited to be written (one recording's peak and the sum of the peaks),
// the bytes on disk, and the CPU per frame against the baseline's.
#include "record_case.h"

#include "bench_common.h"
#include "record_file.h"
#include "support/lab.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <filesystem>
#include <thread>
#include <vector>

namespace
{

using namespace media_bench;

struct RecordResult {
    int previews = 0;
    int recordings = 0; // that started
    unsigned long long delivered = 0; // frames the players took while recording
    unsigned long long written = 0;
    unsigned long long dropped = 0;
    unsigned long long in_files = 0; // frames the files hold, read back
    unsigned long long peak_one = 0; // bytes
    unsigned long long peak_sum = 0;
    unsigned long long disk = 0; // bytes
    int files_bad = 0;
    double cpu = 0;
};

RecordResult run_case(
    vltest::Devsim& sim, int n, int count, int seconds, const std::string& stream, bool record)
{
    RecordResult r;
    device* dev = log_in(sim, n);
    if (!dev)
        return r;
    vltest::TempDir dir;
    std::vector<base_instance*> previews;
    for (int k = 0; k < count; ++k) {
        Json::Value req(Json::objectValue);
        req["channel"] = k;
        req["stream type"] = stream;
        const std::string json = vljson::write_compact(req);
        vl_preview_param p {};
        p.dev = dev;
        p.json = json.c_str();
        p.status_callback = &ignore_status;
        if (base_instance* instance = vl_start_preview(&p))
            previews.push_back(instance);
    }
    r.previews = int(previews.size());
    // The streams run before the recordings start.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<unsigned long long> accepted(previews.size());
    std::vector<std::string> files(previews.size());
    const double cpu_start = cpu_seconds();
    for (size_t i = 0; i < previews.size(); ++i) {
        VLPLAY_TEST_PLAYER player {};
        VLPlayTestGetPlayer(vl_get_play_handle(previews[i]), &player);
        accepted[i] = player.accepted;
        if (!record)
            continue;
        files[i] = dir.file("preview" + std::to_string(i) + ".vlr");
        Json::Value req(Json::objectValue);
        req["file name"] = files[i];
        const std::string json = vljson::write_compact(req);
        if (vl_start_record(previews[i], json.c_str()) != vl_success)
            std::printf("recording %zu did not start\n", i);
        else
            ++r.recordings;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (size_t i = 0; i < previews.size(); ++i) {
        const int play = vl_get_play_handle(previews[i]);
        if (record) {
            vl_record_result times {};
            vl_stop_record_ex(previews[i], &times);
        }
        VLPLAY_TEST_PLAYER player {};
        VLPlayTestGetPlayer(play, &player);
        r.delivered += player.accepted - accepted[i];
        VLPLAY_TEST_STATE state {};
        VLPlayTestGetState(play, &state);
        if (record) {
            r.written += state.record_written;
            r.dropped += state.record_dropped;
            r.peak_one = std::max<unsigned long long>(r.peak_one, state.record_peak_bytes);
            r.peak_sum += state.record_peak_bytes;
        }
    }
    r.cpu = cpu_seconds() - cpu_start;
    for (base_instance* instance : previews)
        vl_stop_preview(instance);
    vl_destroy_device(dev);
    for (const std::string& file : files) {
        if (file.empty())
            continue;
        vlplay::record_file_facts facts;
        if (vlplay::check_record_file(file.c_str(), nullptr, &facts) != vlplay::open_ok) {
            ++r.files_bad;
            continue;
        }
        r.in_files += facts.frames;
        r.disk += facts.size;
    }
    return r;
}

} // namespace

int run_record_cases(vltest::Devsim& sim, int seconds, const std::string& stream)
{
    const int n = recorder_with(sim, 16);
    if (n < 0) {
        std::printf("record: FAILED: no recorder with 16 channels\n");
        return 1;
    }
    const RecordResult base = run_case(sim, n, 16, seconds, stream, false);
    const RecordResult rec = run_case(sim, n, 16, seconds, stream, true);
    auto us = [](const RecordResult& r) { return r.delivered ? r.cpu * 1e6 / double(r.delivered) : 0.0; };
    std::printf("record baseline %2d previews: %llu frames delivered; CPU %.2f s, %.1f us a frame\n",
        base.previews, base.delivered, base.cpu, us(base));
    std::printf(
        "record 16       %2d previews recorded: %llu frames delivered, %llu written (%.1f %%), %llu "
        "dropped, %llu in the files (%d files that do not open), %.1f MB on disk; writer peak %.1f KiB "
        "waiting in one recording, %.1f KiB in all; CPU %.2f s, %.1f us a frame (%.2f x baseline)\n",
        rec.previews, rec.delivered, rec.written,
        rec.delivered ? 100.0 * double(rec.written) / double(rec.delivered) : 0.0, rec.dropped, rec.in_files,
        rec.files_bad, double(rec.disk) / 1e6, double(rec.peak_one) / 1024.0, double(rec.peak_sum) / 1024.0,
        rec.cpu, us(rec), us(base) > 0 ? us(rec) / us(base) : 0.0);
    const bool ok = base.previews == 16 && base.delivered > 0 && rec.previews == 16 && rec.recordings == 16
        && rec.written > 0 && rec.in_files > 0 && rec.files_bad == 0;
    if (!ok)
        std::printf(
            "record          FAILED: %d and %d of 16 previews, %d of 16 recordings started, %llu frames "
            "written, %d files that do not open\n",
            base.previews, rec.previews, rec.recordings, rec.written, rec.files_bad);
    return ok ? 0 : 1;
}
