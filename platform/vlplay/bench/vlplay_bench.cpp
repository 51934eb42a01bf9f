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
//
//   build/tests/bin/vlplay_bench [--players 16] [--seconds 4] [--width 1280] [--height 720]
//
// Not a test: it asserts nothing and its figures depend on the host.
#include "frame.h"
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

} // namespace

int main(int argc, char** argv)
{
    int players = 16;
    double seconds = 4;
    int width = 1280;
    int height = 720;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--players"))
            players = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(0.5, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--width"))
            width = std::clamp(std::atoi(argv[i + 1]), 16, int(vlmedia::kMaxSide));
        else if (!std::strcmp(argv[i], "--height"))
            height = std::clamp(std::atoi(argv[i + 1]), 16, int(vlmedia::kMaxSide));
    }
    std::printf("vlplay_bench: %dx%d pictures\n", width, height);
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
    return 0;
}
