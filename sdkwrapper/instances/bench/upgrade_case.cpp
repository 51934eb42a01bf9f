// The upgrade case of media_bench: a firmware file sent to simulated
// devices through vl_start_upgrade (the VLNet stand-in reads the file by
// name, one chunk at a time, and sends it in UPGRADE_DATA frames, each
// answered), against a raw socket client in the same run that sends the
// same file the same way: UPGRADE_START, each chunk read from the file into
// one buffer and written behind its frame header in one write of the two,
// nothing else (as the stand-in does: a copy more would make the client a
// bound any wrapper could meet). Both are timed from the upgrade's start,
// the login before it not counted. A sampler reads this process's resident
// memory while the wrapper's upgrades run (the stand-in holds chunks, never
// the file); its own CPU time is not counted as the wrapper's. Each
// device's `received` list tells that it took the whole file (391).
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
#include <ctime>
#include <fstream>
#include <memory>
#include <sys/socket.h>
#include <sys/uio.h>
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
    double cpu_ms = 0; // this process's, the same span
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

// A frame whose payload goes out from the caller's buffer right behind its
// header: one write of the two buffers (as many as the socket takes), the
// payload never copied.
bool send_frame(int fd, const vlwire::HeaderBytes& head, const std::uint8_t* payload, std::size_t length)
{
    iovec parts[2] = { { const_cast<std::uint8_t*>(head.data()), head.size() },
        { const_cast<std::uint8_t*>(payload), length } };
    std::size_t first = 0;
    while (first < 2) {
        msghdr message {};
        message.msg_iov = parts + first;
        message.msg_iovlen = 2 - first;
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        auto left = std::size_t(sent);
        while (first < 2 && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

// A raw client's session with the device at `ip`, logged in (its login
// answered); null when the login failed.
std::unique_ptr<RawSession> raw_login(const std::string& ip)
{
    auto session = std::make_unique<RawSession>(ip, "media");
    if (!session->ok() || answer(session->fd(), 1) != 0)
        return nullptr;
    return session;
}

// The file sent over a raw client's session (null: none) straight off its
// socket, timed from the upgrade's start: the login before it is not
// counted, as the wrapper's is not.
Rate raw_upgrade(const RawSession* session, const std::string& path, std::uint32_t length)
{
    Rate r;
    if (!session)
        return r;
    const int fd = session->fd();
    std::uint32_t sequence = 1; // the login's
    const auto begin = steady_clock::now();
    const vltest::CpuTimer cpu;
    vlwire::UpgradeStart start;
    start.fileType = VLNET_UPGRADE_TYPE_NORMAL;
    start.length = length;
    start.name = "bench.bin";
    const auto head = vlwire::encodeUpgradeStart(start);
    send_all(fd, vlwire::encode(vlwire::kUpgradeStart, 0, ++sequence, head.data(), head.size()));
    std::int32_t code = answer(fd, sequence);
    std::ifstream in(path, std::ios::binary);
    // One buffer for every chunk, its offset word first.
    std::vector<std::uint8_t> chunk(4 + std::size_t(vlwire::kUpgradeChunk));
    for (std::uint32_t at = 0; code == 0 && at < length;) {
        const std::uint32_t n = std::min(vlwire::kUpgradeChunk, length - at);
        vlwire::putU32(chunk.data(), at);
        in.read(reinterpret_cast<char*>(chunk.data() + 4), n);
        const std::size_t size = 4 + std::size_t(n);
        if (!send_frame(
                fd, vlwire::encodeHeader(vlwire::kUpgradeData, 0, ++sequence, size), chunk.data(), size))
            break;
        code = answer(fd, sequence);
        at += n;
        r.bytes += n;
    }
    r.ok = code == VLNET_UPGRADE_DONE;
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    r.cpu_ms = cpu.elapsedMs();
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

// The largest resident size seen while it runs, in KiB. Its reads of
// /proc every 2 ms are CPU time of this process that no wrapper spends
// (with one device, some 15 to 30 ms of an upgrade of 64 MiB): the time
// its thread took is told, to be taken off the wrapper's.
class Sampler
{
public:
    Sampler()
        : m_thread([this] {
            while (!m_stop) {
                m_peak = std::max(m_peak.load(), status_kib("VmRSS:"));
                std::this_thread::sleep_for(milliseconds(2));
            }
            timespec used {};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
            m_cpu_ms = double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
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
    // Its thread's CPU time in ms, once stopped.
    double cpu_ms() const { return m_cpu_ms; }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<long> m_peak { 0 };
    double m_cpu_ms = 0; // written by the thread as it ends, read after the join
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
    const vltest::CpuTimer cpu;
    for (device* d : devices) {
        watches.push_back(std::make_unique<Watch>());
        running.push_back(vl_start_upgrade(d, json.c_str(), &Watch::on_status, watches.back().get()));
    }
    r.ok = int(devices.size()) == count;
    for (std::size_t i = 0; i < running.size(); ++i)
        r.ok = running[i] && watches[i]->wait() && r.ok;
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    *growth = sampler.stop() - before;
    r.cpu_ms = cpu.elapsedMs() - sampler.cpu_ms();
    for (std::size_t i = 0; i < running.size(); ++i)
        if (running[i])
            vl_stop_upgrade(running[i]);
    for (device* d : devices)
        vl_destroy_device(d);
    return r;
}

// Empties the `received` lists of devices first .. first + count - 1.
void forget_received(vltest::Devsim& sim, int first, int count)
{
    for (int i = first; i < first + count; ++i)
        sim.must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(i) + "}");
}

// Devices first .. first + count - 1 each took a whole file of `length`
// bytes (391) since their `received` lists were last emptied, as the lists
// tell (read and emptied); each that did not is said. How many did.
int took_whole(vltest::Devsim& sim, int first, int count, std::uint32_t length)
{
    int n = 0;
    for (int i = first; i < first + count; ++i) {
        Json::Value get(Json::objectValue);
        get["cmd"] = "received";
        get["device"] = i;
        get["clear"] = true;
        bool whole = false;
        // Kept: a range over a member of the temporary answer would dangle.
        const Json::Value answer = sim.must(get);
        for (const Json::Value& e : answer["received"])
            whole = whole
                || (e["what"] == "UPGRADE_DATA" && e["code"].asInt() == VLNET_UPGRADE_DONE
                    && e["whole"].asUInt64() == length);
        if (whole)
            ++n;
        else
            std::printf("upgrade    FAILED: device %d did not take the whole file\n", i);
    }
    return n;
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
    forget_received(sim, 0, kMany + 1);
    int whole = 0;

    const Rate raw_one = raw_upgrade(raw_login(ips[0]).get(), path, bytes);
    whole += took_whole(sim, 0, 1, bytes);
    long one_growth = 0;
    Rate one = through_wrapper(sim, 0, 1, path, &one_growth);
    one.bytes = bytes;
    whole += took_whole(sim, 0, 1, bytes);

    Rate raw_many;
    {
        // Logged in first, as the wrapper's devices are.
        std::vector<std::unique_ptr<RawSession>> sessions;
        for (int n = 0; n < kMany; ++n)
            sessions.push_back(raw_login(ips[n + 1]));
        std::vector<Rate> rates(kMany);
        std::vector<std::thread> threads;
        const auto begin = steady_clock::now();
        const vltest::CpuTimer cpu;
        for (int n = 0; n < kMany; ++n)
            threads.emplace_back([&, n] { rates[n] = raw_upgrade(sessions[n].get(), path, bytes); });
        for (auto& t : threads)
            t.join();
        raw_many.seconds = duration<double>(steady_clock::now() - begin).count();
        raw_many.cpu_ms = cpu.elapsedMs();
        raw_many.ok = true;
        for (const Rate& r : rates) {
            raw_many.bytes += r.bytes;
            raw_many.ok = raw_many.ok && r.ok;
        }
    }
    whole += took_whole(sim, 1, kMany, bytes);
    long many_growth = 0;
    Rate many = through_wrapper(sim, 1, kMany, path, &many_growth);
    many.bytes = static_cast<unsigned long long>(bytes) * kMany;
    whole += took_whole(sim, 1, kMany, bytes);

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
    std::printf("upgrade    CPU of this process per device: raw client %.2f ms, wrapper %.2f ms; %d at once: "
                "raw clients %.2f ms, wrapper %.2f ms\n",
        raw_one.cpu_ms, one.cpu_ms, kMany, raw_many.cpu_ms / kMany, many.cpu_ms / kMany);
    const bool ok = raw_one.ok && one.ok && raw_many.ok && many.ok && whole == 2 * (kMany + 1);
    return sim.stopCleanly() && ok ? 0 : 1;
}
