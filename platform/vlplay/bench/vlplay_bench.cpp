// How the player stand-in copes with many streams: 16 players fed through
// VLPlayInputNetFrame, once at 25 frames per second each (live video, the
// baseline) and once at full pace (each feeder sends as fast as the player
// takes frames, heeding its back-pressure, with the player at sixteen times
// the normal speed). Prints, per run, frames rendered against frames input,
// the peak queue length against the hard cap, and the CPU the process
// used; then the full-pace run's rendering rate against the baseline's.
// A third run is the full-pace one with every player recording what it
// receives (VLPlayStartlocalrecordFileEx, into a temporary folder): the
// bytes written per second, the files that open afterwards, and its
// rendering rate against the full-pace run's.
// The file case plays one large recording at full pace (a file player
// whose clock the bench moves on as fast as it renders): by default one
// written as a download writes it (--file-minutes of the synthetic stream
// at 25 frames a second), or a downloaded file given with --file. It
// prints the open (which checks the whole file once), the frames played per
// second and their megabytes, against a plain read of the same file's
// frames through the recording reader in the same run.
// The conversion case converts the same large recording
// (VLPlayConvertFileStart, to 100) and prints its megabytes per second
// against a plain copy of the same file in the same run.
//
//   build/tests/bin/vlplay_bench [--players 16] [--seconds 4] [--width 1280] [--height 720]
//       [--file-minutes 4] [--file PATH] [--file-only] [--convert-only]
//
// Not a test: its figures depend on the host. It exits non-zero when a
// player rendered nothing, a recording does not open, or a file did not
// play or convert to its end.
#include "frame.h"
#include "record_file.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace
{

struct Feeder {
    int32_t handle = 0;
    std::mutex lock;
    std::condition_variable more;
    bool may_send = true;
    uint64_t input = 0;
    uint64_t held_back = 0; // answers VLPLAY_E_QUEUE_FULL
    uint64_t refused = 0;

    static void VLPLAY_CALL on_message(int32_t code, void* context)
    {
        auto* f = static_cast<Feeder*>(context);
        if (code != VLPLAY_MSG_MORE_DATA)
            return;
        std::lock_guard<std::mutex> hold(f->lock);
        f->may_send = true;
        f->more.notify_all();
    }
};

struct Result {
    uint64_t input = 0;
    uint64_t rendered = 0;
    uint64_t held_back = 0;
    uint64_t refused = 0;
    int32_t peak = 0;
    int32_t hard_cap = 0;
    double seconds = 0;
    double cpu = 0;
    uint64_t recorded_bytes = 0;
    int files_open = 0;
};

Result run(
    int players, double seconds, int width, int height, bool full_pace, const std::string& record_dir = {})
{
    std::vector<std::unique_ptr<Feeder>> feeders;
    for (int i = 0; i < players; ++i) {
        auto f = std::make_unique<Feeder>();
        f->handle = VLPlayCreatePlayInstance(full_pace ? VLPLAY_KIND_REMOTE : VLPLAY_KIND_LIVE);
        VLPlaySetCallbackMessageEx(f->handle, &Feeder::on_message, f.get());
        if (full_pace)
            VLPlaySetPlayModeEx(f->handle, VLPLAY_MODE_FAST16, 0);
        else
            VLPlaySetCushionRange(f->handle, 1, 200);
        VLPlayStartPlay(f->handle);
        if (!record_dir.empty()) {
            const std::string name = record_dir + "/" + std::to_string(i) + ".vlr";
            VLPLAY_LOCAL_RECORD rec {};
            rec.file_name = name.c_str();
            VLPlayStartlocalrecordFileEx(f->handle, &rec);
        }
        feeders.push_back(std::move(f));
    }
    const std::clock_t cpu0 = std::clock();
    const auto t0 = steady_clock::now();
    const auto end = t0 + duration_cast<steady_clock::duration>(duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < players; ++i) {
        threads.emplace_back([&, i] {
            Feeder& f = *feeders[size_t(i)];
            vlmedia::stream_params s;
            s.channel = uint16_t(i);
            s.width = uint16_t(width);
            s.height = uint16_t(height);
            s.start_us = 1714564800ull * 1000000ull;
            vlmedia::frame_generator gen(s);
            for (uint32_t n = 0;; ++n) {
                if (!full_pace)
                    std::this_thread::sleep_until(t0 + microseconds(uint64_t(n) * gen.interval_us()));
                if (steady_clock::now() >= end)
                    break;
                if (full_pace) {
                    std::unique_lock<std::mutex> lk(f.lock);
                    if (!f.more.wait_until(lk, end, [&] { return f.may_send; }))
                        break;
                }
                const std::vector<uint8_t> frame = gen.next();
                const int answer = VLPlayInputNetFrame(f.handle, frame.data(), int32_t(frame.size()));
                std::lock_guard<std::mutex> hold(f.lock);
                if (answer == -1) {
                    ++f.refused;
                    continue;
                }
                ++f.input;
                if (answer == VLPLAY_E_QUEUE_FULL) {
                    ++f.held_back;
                    f.may_send = false;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // What was rendered by the end of the feeding time.
    Result r;
    r.seconds = duration<double>(steady_clock::now() - t0).count();
    for (auto& f : feeders) {
        VLPLAY_TEST_PLAYER t {};
        VLPlayTestGetPlayer(f->handle, &t);
        r.input += f->input;
        r.held_back += f->held_back;
        r.refused += f->refused;
        r.rendered += t.rendered;
        r.peak = std::max(r.peak, t.peak_queued);
        r.hard_cap = t.hard_cap;
    }
    for (auto& f : feeders)
        VLPlayDestroyPlayInstance(f->handle);
    r.cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    if (!record_dir.empty()) {
        for (int i = 0; i < players; ++i) {
            const std::string name = record_dir + "/" + std::to_string(i) + ".vlr";
            std::error_code ec;
            const auto size = std::filesystem::file_size(name, ec);
            if (!ec)
                r.recorded_bytes += size;
            const int32_t h = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
            r.files_open += VLPlayOpenPlayFile(h, name.c_str()) == VLPLAY_OPEN_OK ? 1 : 0;
            VLPlayDestroyPlayInstance(h);
        }
    }
    return r;
}

void print(const char* name, const Result& r, int players)
{
    std::printf("%s: %d players, %.1f s\n", name, players, r.seconds);
    std::printf("  frames input %llu, rendered %llu (%.1f%%), held back %llu, refused %llu\n",
        static_cast<unsigned long long>(r.input), static_cast<unsigned long long>(r.rendered),
        r.input ? 100.0 * double(r.rendered) / double(r.input) : 0.0,
        static_cast<unsigned long long>(r.held_back), static_cast<unsigned long long>(r.refused));
    std::printf("  rendered per second %.0f; peak queue %d of hard cap %d frames\n",
        double(r.rendered) / r.seconds, r.peak, r.hard_cap);
    std::printf("  CPU %.2f s (%.0f%% of one core), %.2f ms per picture\n", r.cpu, 100.0 * r.cpu / r.seconds,
        r.rendered ? 1000.0 * r.cpu / double(r.rendered) : 0.0);
}

// ---- The file case ----------------------------------------------------------

// A recording of the synthetic stream as a download writes it: its frames
// whole, one after the other.
bool write_recording(const std::string& path, int minutes, int width, int height)
{
    vlmedia::stream_params s;
    s.width = uint16_t(width);
    s.height = uint16_t(height);
    s.start_us = 1714564800ull * 1000000ull;
    vlmedia::frame_generator gen(s);
    vlplay::record_file_writer w;
    if (!w.create(path))
        return false;
    const uint32_t frames = uint32_t(minutes) * 60u * uint32_t(s.fps);
    for (uint32_t i = 0; i < frames; ++i) {
        const vlmedia::frame_header h = gen.video_header(i);
        const std::vector<uint8_t> f = vlmedia::encode_frame(h);
        const auto type
            = h.kind == vlmedia::frame_kind::key ? vlplay::frame_type::key : vlplay::frame_type::video;
        if (!w.add_frame(type, h.timestamp_us, f.data(), f.size()))
            return false;
    }
    return w.close();
}

struct FileResult {
    bool ok = false;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    double open_seconds = 0;
    double seconds = 0;
    double cpu = 0;
};

struct FileEnd {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;

    static void VLPLAY_CALL on_message(int32_t code, void* context)
    {
        auto* e = static_cast<FileEnd*>(context);
        if (code != VLPLAY_MSG_FILE_END)
            return;
        std::lock_guard<std::mutex> hold(e->lock);
        e->ended = true;
        e->changed.notify_all();
    }
};

// The file through a file player, its clock moved past every frame's time
// once the first is shown: nothing waits for its time, every frame is read,
// checked, rendered and reported as fast as the player can.
FileResult play_at_full_pace(const std::string& path)
{
    FileResult r;
    VLPlayTestUseManualClock(1);
    FileEnd end;
    const int32_t h = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
    VLPlaySetCallbackMessageEx(h, &FileEnd::on_message, &end);
    const auto o0 = steady_clock::now();
    const int opened = VLPlayOpenPlayFile(h, path.c_str());
    r.open_seconds = duration<double>(steady_clock::now() - o0).count();
    if (opened == VLPLAY_OPEN_OK) {
        const std::clock_t cpu0 = std::clock();
        const auto t0 = steady_clock::now();
        VLPlayStartPlay(h);
        VLPlayTestWaitIdle(h, 60000);
        VLPlayTestAdvanceClock(uint64_t(1) << 50);
        std::unique_lock<std::mutex> lk(end.lock);
        r.ok = end.changed.wait_for(lk, minutes(30), [&] { return end.ended; });
        r.seconds = duration<double>(steady_clock::now() - t0).count();
        r.cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
        VLPLAY_TEST_PLAYER t {};
        VLPlayTestGetPlayer(h, &t);
        r.frames = t.rendered;
    }
    VLPlayDestroyPlayInstance(h);
    VLPlayTestUseManualClock(0);
    std::error_code ec;
    r.bytes = std::filesystem::file_size(path, ec);
    return r;
}

// The same file's frames read one after the other through the recording
// reader, each checked as the player checks it.
FileResult plain_read(const std::string& path)
{
    FileResult r;
    const std::clock_t cpu0 = std::clock();
    const auto t0 = steady_clock::now();
    const std::shared_ptr<vlplay::record_file_reader> reader = vlplay::record_file_reader::open(path);
    if (!reader)
        return r;
    uint64_t at = vlplay::kRecordHeaderSize;
    uint64_t next = 0;
    vlplay::record_frame f;
    while (reader->read(at, &f, &next)) {
        r.frames
            += vlmedia::check_frame(f.payload.data(), f.payload.size(), nullptr) == vlmedia::frame_check::ok;
        at = next;
    }
    r.ok = at == reader->size();
    r.seconds = duration<double>(steady_clock::now() - t0).count();
    r.cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    r.bytes = reader->size();
    return r;
}

// ---- The conversion case ------------------------------------------------------

struct ConvertEnd {
    std::mutex lock;
    std::condition_variable changed;
    int32_t last = -1;

    static int32_t VLPLAY_CALL on_progress(int32_t progress, void* context)
    {
        auto* e = static_cast<ConvertEnd*>(context);
        std::lock_guard<std::mutex> hold(e->lock);
        e->last = progress;
        e->changed.notify_all();
        return 0;
    }
};

struct CopyResult {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
};

// The file converted to a new one, to its report of 100.
CopyResult convert(const std::string& path, const std::string& target)
{
    CopyResult r;
    ConvertEnd end;
    const int32_t h = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
    const std::clock_t cpu0 = std::clock();
    const auto t0 = steady_clock::now();
    if (VLPlayConvertFileStart(h, path.c_str(), target.c_str(), &end, &ConvertEnd::on_progress) == 0) {
        std::unique_lock<std::mutex> lk(end.lock);
        r.ok = end.changed.wait_for(lk, minutes(30), [&] { return end.last == 100; });
    }
    r.seconds = duration<double>(steady_clock::now() - t0).count();
    r.cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    VLPlayDestroyPlayInstance(h);
    return r;
}

// The file copied as it is, in blocks of a megabyte, to a new one.
CopyResult plain_copy(const std::string& path, const std::string& target)
{
    CopyResult r;
    const std::clock_t cpu0 = std::clock();
    const auto t0 = steady_clock::now();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (in && out) {
        std::vector<char> block(1 << 20);
        size_t n = 0;
        r.ok = true;
        while (r.ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0)
            r.ok = std::fwrite(block.data(), 1, n, out) == n;
        r.ok = r.ok && !std::ferror(in);
    }
    if (in)
        std::fclose(in);
    if (out && std::fclose(out) != 0)
        r.ok = false;
    r.seconds = duration<double>(steady_clock::now() - t0).count();
    r.cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    return r;
}

int run_convert_case(const std::string& path, const std::filesystem::path& dir)
{
    std::error_code ec;
    const double mb = double(std::filesystem::file_size(path, ec)) / 1e6;
    const CopyResult copied = plain_copy(path, (dir / "copy.vlrf").string());
    const CopyResult converted = convert(path, (dir / "converted.vlrf").string());
    vlplay::record_file_facts facts;
    const bool opens = vlplay::check_record_file((dir / "converted.vlrf").string().c_str(), nullptr, &facts)
        == vlplay::open_ok;
    std::printf("conversion case: %.1f MB\n", mb);
    if (!copied.ok || !converted.ok || !opens || !facts.converted) {
        std::printf("  the file was not converted (copy %s, conversion %s, converted file %s)\n",
            copied.ok ? "ok" : "failed", converted.ok ? "ok" : "failed", opens ? "opens" : "does not open");
        return 1;
    }
    std::printf("  plain copy (baseline): %.2f s, %.1f MB/s, CPU %.2f s\n", copied.seconds,
        mb / copied.seconds, copied.cpu);
    std::printf("  converted (every frame checked, %u frames): %.2f s, %.1f MB/s, CPU %.2f s\n", facts.frames,
        converted.seconds, mb / converted.seconds, converted.cpu);
    std::printf("conversion runs at %.3f times the plain copy's megabytes per second\n",
        copied.seconds / converted.seconds);
    return 0;
}

int run_file_case(const std::string& given, int minutes, int width, int height, bool convert_only = false)
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec)
        / ("vlplay_bench_file."
            + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string path = given;
    if (path.empty()) {
        std::filesystem::create_directories(dir, ec);
        path = (dir / "recording.vlrf").string();
        if (!write_recording(path, minutes, width, height)) {
            std::printf("file case: the recording cannot be written\n");
            std::filesystem::remove_all(dir, ec);
            return 1;
        }
    }
    if (convert_only) {
        std::filesystem::create_directories(dir, ec);
        const int result = run_convert_case(path, dir);
        std::filesystem::remove_all(dir, ec);
        return result;
    }
    const FileResult read = plain_read(path);
    const FileResult played = play_at_full_pace(path);
    std::printf("file case: %s, %.1f MB\n", given.empty() ? "written as a download writes it" : path.c_str(),
        double(played.bytes) / 1e6);
    if (!read.ok || !played.ok) {
        std::printf("  the file did not play to its end (read %s, played %s)\n", read.ok ? "ok" : "failed",
            played.ok ? "ok" : "failed");
        std::filesystem::remove_all(dir, ec);
        return 1;
    }
    std::printf("  plain read (baseline): %llu frames in %.2f s, %.0f frames/s, %.1f MB/s, CPU %.2f s\n",
        static_cast<unsigned long long>(read.frames), read.seconds, double(read.frames) / read.seconds,
        double(read.bytes) / 1e6 / read.seconds, read.cpu);
    std::printf("  open (checks the whole file): %.2f s\n", played.open_seconds);
    std::printf("  played at full pace: %llu frames in %.2f s, %.0f frames/s, %.1f MB/s, CPU %.2f s\n",
        static_cast<unsigned long long>(played.frames), played.seconds,
        double(played.frames) / played.seconds, double(played.bytes) / 1e6 / played.seconds, played.cpu);
    std::printf("playing runs at %.3f times the plain read's frames per second (%.0f times real time)\n",
        (double(played.frames) / played.seconds) / (double(read.frames) / read.seconds),
        double(played.frames) / 25.0 / played.seconds);
    std::filesystem::create_directories(dir, ec);
    const int converted = run_convert_case(path, dir);
    std::filesystem::remove_all(dir, ec);
    return converted;
}

} // namespace

int main(int argc, char** argv)
{
    int players = 16;
    double seconds = 4;
    int width = 1280;
    int height = 720;
    int file_minutes = 4;
    std::string file;
    bool file_only = false;
    bool convert_only = false;
    for (int i = 1; i < argc; ++i) {
        file_only = file_only || !std::strcmp(argv[i], "--file-only");
        convert_only = convert_only || !std::strcmp(argv[i], "--convert-only");
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--file-only") || !std::strcmp(argv[i], "--convert-only")) {
            --i;
            continue;
        }
        if (!std::strcmp(argv[i], "--players"))
            players = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(0.5, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--width"))
            width = std::clamp(std::atoi(argv[i + 1]), 16, int(vlmedia::kMaxSide));
        else if (!std::strcmp(argv[i], "--height"))
            height = std::clamp(std::atoi(argv[i + 1]), 16, int(vlmedia::kMaxSide));
        else if (!std::strcmp(argv[i], "--file-minutes"))
            file_minutes = std::clamp(std::atoi(argv[i + 1]), 1, 600);
        else if (!std::strcmp(argv[i], "--file"))
            file = argv[i + 1];
    }
    std::printf("vlplay_bench: %dx%d pictures\n", width, height);
    if (file_only || convert_only)
        return run_file_case(file, file_minutes, width, height, convert_only);
    const Result live = run(players, seconds, width, height, false);
    print("25 frames per second (baseline)", live, players);
    const Result full = run(players, seconds, width, height, true);
    print("full pace", full, players);
    const double base = double(live.rendered) / live.seconds;
    std::printf("full pace renders %.1f times the baseline's pictures per second\n",
        base > 0 ? double(full.rendered) / full.seconds / base : 0.0);

    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec)
        / ("vlplay_bench." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir, ec);
    const Result rec = run(players, seconds, width, height, true, dir.string());
    print("full pace, recording", rec, players);
    std::printf("  recorded %.1f MB (%.1f MB/s), %d of %d files open\n", double(rec.recorded_bytes) / 1e6,
        double(rec.recorded_bytes) / 1e6 / rec.seconds, rec.files_open, players);
    const double full_rate = double(full.rendered) / full.seconds;
    std::printf("recording renders %.2f times the full pace's pictures per second\n",
        full_rate > 0 ? double(rec.rendered) / rec.seconds / full_rate : 0.0);
    std::filesystem::remove_all(dir, ec);
    const bool rendered = live.rendered > 0 && full.rendered > 0 && rec.rendered > 0;
    if (!rendered || rec.files_open != players)
        std::printf("FAILED: rendered %llu, %llu and %llu pictures; %d of %d recordings open\n",
            static_cast<unsigned long long>(live.rendered), static_cast<unsigned long long>(full.rendered),
            static_cast<unsigned long long>(rec.rendered), rec.files_open, players);
    const int played = run_file_case(file, file_minutes, width, height);
    return rendered && rec.files_open == players && played == 0 ? 0 : 1;
}
