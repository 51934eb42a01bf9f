// The upgrade case of media_bench: a firmware file sent to simulated
// devices through vl_start_upgrade (the VLNet stand-in reads the file by
// name, one chunk at a time, and sends it in UPGRADE_DATA frames, each
// answered), against a raw socket client in the same run that sends the
// same file the same way: login, UPGRADE_START, the chunks read from the
// file, nothing else. A sampler reads this process's resident memory
// while the wrapper's upgrades run: the stand-in holds chunks, never the
// file.
#include "upgrade_case.h"

#include "bench_common.h"
#include "firmware_image.h"
#include "support/lab.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace
{

using namespace media_bench;

constexpr int kMany = 30;

struct Rate {
    unsigned long long bytes = 0;
    double seconds = 0;
    bool ok = false;
    double mb_per_s() const { return seconds > 0 ? double(bytes) / 1e6 / seconds : 0; }
};

// A headed firmware file of `bytes` bytes, written a chunk at a time (the
// benchmark holds no more of it than the stand-in may).
bool write_firmware(const std::string& path, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint8_t> chunk(vlwire::kUpgradeChunk);
    std::uint32_t x = 2463534242u;
    std::uint32_t crc = 0;
    out.write(std::string(vlwire::kFirmwareHeadSize, '\0').data(), long(vlwire::kFirmwareHeadSize));
    for (std::size_t at = vlwire::kFirmwareHeadSize; at < bytes;) {
        const std::size_t n = std::min(chunk.size(), bytes - at);
        for (std::size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            chunk[i] = std::uint8_t(x);
        }
        crc = vlwire::firmwareChecksum(crc, chunk.data(), n);
        out.write(reinterpret_cast<const char*>(chunk.data()), long(n));
        at += n;
    }
    vlwire::FirmwareHead head;
    head.kind = VLNET_UPGRADE_TYPE_NORMAL;
    head.length = std::uint32_t(bytes);
    head.checksum = crc;
    head.version = "BENCH1";
    const auto encoded = vlwire::encodeFirmwareHead(head);
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(encoded.data()), long(encoded.size()));
    return bool(out);
}

// The reply to request `sequence`: its upgrade code; the device's status
// frames on the way are skipped. -1 when the session fails.
std::int32_t answer(int fd, std::uint32_t sequence)
{
    vlwire::Header h;
    std::vector<std::uint8_t> payload;
    while (read_frame(fd, h, payload)) {
        if (!(h.flags & vlwire::kReply) || h.sequence != sequence)
            continue;
        if (h.command == vlwire::kLogin)
            return 0;
        if (payload.size() != 8 || vlwire::getU32(payload.data()) != 0)
            return -1;
        return std::int32_t(vlwire::getU32(payload.data() + 4));
    }
    return -1;
}

// The file sent to the device at `ip` straight off a socket.
Rate raw_upgrade(const std::string& ip, const std::string& path, std::uint32_t length)
{
    Rate r;
    const auto begin = steady_clock::now();
    const RawSession session(ip, "media");
    if (!session.ok())
        return r;
    const int fd = session.fd();
    std::uint32_t sequence = 1;
    std::int32_t code = answer(fd, sequence);
    vlwire::UpgradeStart start;
    start.fileType = VLNET_UPGRADE_TYPE_NORMAL;
    start.length = length;
    start.name = "bench.bin";
    const auto head = vlwire::encodeUpgradeStart(start);
    if (code == 0) {
        send_all(fd, vlwire::encode(vlwire::kUpgradeStart, 0, ++sequence, head.data(), head.size()));
        code = answer(fd, sequence);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> chunk;
    for (std::uint32_t at = 0; code == 0 && at < length;) {
        const std::uint32_t n = std::min(vlwire::kUpgradeChunk, length - at);
        chunk.resize(4 + std::size_t(n));
        vlwire::putU32(chunk.data(), at);
        in.read(reinterpret_cast<char*>(chunk.data() + 4), n);
        send_all(fd, vlwire::encode(vlwire::kUpgradeData, 0, ++sequence, chunk.data(), chunk.size()));
        code = answer(fd, sequence);
        at += n;
        r.bytes += n;
    }
    r.ok = code == VLNET_UPGRADE_DONE;
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    return r;
}

struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    std::string end;
    static void VL_CALL on_status(const char* json, int, void* user)
    {
        auto* w = static_cast<Watch*>(user);
        Json::Value v;
        if (!vljson::parse(json, v) || v["status"].asString() == "percent")
            return;
        std::lock_guard<std::mutex> hold(w->lock);
        w->end = v["status"].asString();
        w->changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::minutes(10), [&] { return !end.empty(); });
        return end == "upgrade ok";
    }
};

// The largest resident size seen while it runs, in KiB.
class Sampler
{
public:
    Sampler()
        : m_thread([this] {
            while (!m_stop) {
                m_peak = std::max(m_peak.load(), status_kib("VmRSS:"));
                std::this_thread::sleep_for(milliseconds(2));
            }
        })
    {
    }
    ~Sampler() { stop(); }
    long stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<long> m_peak { 0 };
    std::thread m_thread;
};

// The file through the wrapper to devices `first` to `first + count - 1`,
// all at once; `growth` gets the peak resident growth in KiB.
Rate through_wrapper(vltest::Devsim& sim, int first, int count, const std::string& path, long* growth)
{
    Rate r;
    std::vector<device*> devices;
    for (int n = first; n < first + count; ++n)
        if (device* d = log_in(sim, n))
            devices.push_back(d);
    Json::Value request(Json::objectValue);
    request["file name"] = path;
    request["file type"] = "normal";
    const std::string json = vljson::write_compact(request);
    std::vector<std::unique_ptr<Watch>> watches;
    std::vector<base_instance*> running;
    const long before = status_kib("VmRSS:");
    Sampler sampler;
    const auto begin = steady_clock::now();
    for (device* d : devices) {
        watches.push_back(std::make_unique<Watch>());
        running.push_back(vl_start_upgrade(d, json.c_str(), &Watch::on_status, watches.back().get()));
    }
    r.ok = int(devices.size()) == count;
    for (std::size_t i = 0; i < running.size(); ++i)
        r.ok = running[i] && watches[i]->wait() && r.ok;
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    *growth = sampler.stop() - before;
    for (std::size_t i = 0; i < running.size(); ++i)
        if (running[i])
            vl_stop_upgrade(running[i]);
    for (device* d : devices)
        vl_destroy_device(d);
    return r;
}

} // namespace

int run_upgrade_cases(int mib)
{
    vltest::Devsim sim({ "--generate", std::to_string(kMany + 1), "--seed", "9", "--inactive-percent", "0",
        "--onvif-percent", "0" });
    std::vector<std::string> ips;
    for (int n = 0; n <= kMany; ++n) {
        Json::Value set(Json::objectValue);
        set["cmd"] = "set";
        set["device"] = n;
        // No device flashes or reboots while the benchmark runs.
        set["state"]["upgrade_plan"]["flash_ms"] = 600000;
        ips.push_back(sim.must(set)["state"]["network"]["ip"].asString());
    }
    vltest::TempDir dir;
    const std::string path = dir.file("firmware.bin");
    const std::uint32_t bytes = std::uint32_t(mib) << 20;
    if (!write_firmware(path, bytes)) {
        std::printf("upgrade    could not write %s\n", path.c_str());
        return 1;
    }
    const double file_mb = double(bytes) / 1e6;

    const Rate raw_one = raw_upgrade(ips[0], path, bytes);
    long one_growth = 0;
    Rate one = through_wrapper(sim, 0, 1, path, &one_growth);
    one.bytes = bytes;

    Rate raw_many;
    {
        std::vector<Rate> rates(kMany);
        std::vector<std::thread> threads;
        const auto begin = steady_clock::now();
        for (int n = 0; n < kMany; ++n)
            threads.emplace_back([&, n] { rates[n] = raw_upgrade(ips[n + 1], path, bytes); });
        for (auto& t : threads)
            t.join();
        raw_many.seconds = duration<double>(steady_clock::now() - begin).count();
        raw_many.ok = true;
        for (const Rate& r : rates) {
            raw_many.bytes += r.bytes;
            raw_many.ok = raw_many.ok && r.ok;
        }
    }
    long many_growth = 0;
    Rate many = through_wrapper(sim, 1, kMany, path, &many_growth);
    many.bytes = static_cast<unsigned long long>(bytes) * kMany;

    auto ratio = [](const Rate& r, const Rate& base) {
        return base.mb_per_s() > 0 ? r.mb_per_s() / base.mb_per_s() : 0.0;
    };
    std::printf("upgrade    %.1f MB firmware file: raw socket client %.1f MB/s%s\n", file_mb,
        raw_one.mb_per_s(), raw_one.ok ? "" : " (no 391)");
    std::printf("upgrade    through the wrapper: %.2f s, %.1f MB/s (%.2f x the raw client)%s; "
                "peak memory growth %.1f MB\n",
        one.seconds, one.mb_per_s(), ratio(one, raw_one), one.ok ? "" : " (no \"upgrade ok\")",
        one_growth / 1024.0);
    std::printf(
        "upgrade    %d at once: raw clients %.1f MB/s together%s; through the wrapper %.2f s, %.1f MB/s "
        "together (%.2f x the raw clients)%s; peak memory growth %.1f MB (%.2f MB an upgrade, "
        "the file %.1f MB)\n",
        kMany, raw_many.mb_per_s(), raw_many.ok ? "" : " (not every one got 391)", many.seconds,
        many.mb_per_s(), ratio(many, raw_many), many.ok ? "" : " (not every one said \"upgrade ok\")",
        many_growth / 1024.0, many_growth / 1024.0 / kMany, file_mb);
    const bool ok = raw_one.ok && one.ok && raw_many.ok && many.ok;
    return sim.stopCleanly() && ok ? 0 : 1;
}
