// The stand-in's firmware upgrade against simulated devices: progress from
// the device and the outcome on the connection's callback thread, the
// image whole across chunks, the refusals, the device's failure codes, the
// stop after which no callback comes, and a device that does not come back
// or comes back without its password.
#include "events.h"
#include "support/devsim_lab.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <openssl/sha.h>
#include <string>
#include <thread>
#include <vector>

namespace upgrade_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

// The one password every login in this suite uses; the last test also relies on it being refused
// by a device that came back waiting for a first password.
const char* kPassword = "Admin_123";

// Every test uses device indexes of its own, so a plan set on one device does not change another
// test's devices.
class Upgrade : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Eleven devices, indexes 0 to 10, generated from a fixed seed with none inactive, so each
        // index the tests use exists and takes a first login.
        startLab(vltest::kPatientTimes, { "--generate", "11", "--seed", "7", "--inactive-percent", "0" });
    }
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
    static void set(int n, const std::string& stateJson)
    {
        // For example, set(4, "{}") sends {"cmd":"set","device":4,"state":{}} to the simulator.
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    // A logged-in media session to device n; the device flashes for long
    // unless the test says otherwise, so that the session stays.
    static int login(Events& ev, int n)
    {
        // Upgrades are taken only on media sessions; RefusedStartsGiveNoHandle shows that a web
        // login is refused. EXPECT rather than ASSERT because the helper returns a value, so a
        // failed login yields 0 and the later calls get 0 too.
        const int h = startV1(ev, ip(n), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        EXPECT_NE(h, 0);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
};

std::vector<std::uint8_t> image(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    // Xorshift32 from a fixed nonzero seed: each call of the same length yields the same bytes,
    // and the bytes vary enough that a lost or misplaced chunk changes the hash.
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low eight bits of the state become the byte.
        b = std::uint8_t(x);
    }
    return bytes;
}

std::string sha256Hex(const std::vector<std::uint8_t>& bytes)
{
    // Lowercase hex of the digest, 64 characters, compared with the sha256 the device records for
    // the whole image.
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), d);
    std::string out;
    // Two hex digits plus the terminator that snprintf writes.
    char hex[3];
    for (unsigned char c : d) {
        std::snprintf(hex, sizeof hex, "%02x", c);
        out += hex;
    }
    return out;
}

// What the upgrade callback got, and on which threads.
struct Report {
    std::mutex lock;
    std::condition_variable changed;
    // For progress, the data pointer carries the percentage, which the first test expects to end
    // at 100.
    std::vector<std::pair<std::uint32_t, std::intptr_t>> codes;
    std::vector<std::thread::id> threads;
    // Set by startEx only after the start call has returned, so a callback that runs before that
    // counts as early.
    std::atomic<bool> started { false };
    std::atomic<bool> stopped { false };
    // Atomic because onCode reads started and stopped and bumps these counters before it takes the
    // lock.
    std::atomic<int> early { 0 }, late { 0 };
    // Hold the first progress callback until released.
    bool holdFirst = false;
    // held is set by the callback once it pauses, and released is set by the test to let it go on.
    bool held = false, released = false;
    // Stop the upgrade from inside its first progress callback.
    int* stopInside = nullptr;
    // Stays -1 until the stop from inside has run, which makes the stop happen only on the first
    // progress callback.
    int stopInsideResult = -1;

    static void VLNET_CALL onCode(std::uint32_t code, void* data, void* user)
    {
        auto* r = static_cast<Report*>(user);
        if (!r->started)
            ++r->early;
        if (r->stopped)
            ++r->late;
        // A test that sets stopInside holds this lock while it stores the handle, so this wait
        // ensures the handle is read only after it was written.
        std::unique_lock<std::mutex> hold(r->lock);
        r->codes.emplace_back(code, reinterpret_cast<std::intptr_t>(data));
        r->threads.push_back(std::this_thread::get_id());
        // Notified before any pause, so a waiter sees this code even while the callback stays
        // held.
        r->changed.notify_all();
        if (code == VLNET_UPGRADE_PROGRESS && r->holdFirst && !r->held) {
            r->held = true;
            r->changed.notify_all();
            // wait_for releases the lock, so the test can set released. While paused, the
            // connection's callback thread is blocked and the outcome cannot be reported, which
            // the second-start test relies on. The 20 s cap ends the pause if the test never
            // releases it.
            r->changed.wait_for(hold, std::chrono::seconds(20), [&] { return r->released; });
        }
        if (code == VLNET_UPGRADE_PROGRESS && r->stopInside && r->stopInsideResult < 0) {
            // The lock is not held across VLNetStopRemoteUpgrade, so the test thread can go on
            // reading the record while the stop runs.
            hold.unlock();
            const int result = VLNetStopRemoteUpgrade(r->stopInside);
            hold.lock();
            r->stopInsideResult = result;
            r->stopped = true;
            r->changed.notify_all();
        }
    }
    // The predicate is checked under the record's lock; by default the wait gives up after 20 s
    // and returns false.
    bool waitFor(const std::function<bool()>& pred, int ms = 20000)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), pred);
    }
    bool waitFinal(int ms = 20000)
    {
        // The outcome is in once the last code is anything but progress; for example, codes of
        // progress, progress, done satisfy it, while progress alone does not.
        return waitFor([&] { return !codes.empty() && codes.back().first != VLNET_UPGRADE_PROGRESS; }, ms);
    }
    std::vector<std::uint32_t> list()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::uint32_t> out;
        for (auto& c : codes)
            out.push_back(c.first);
        return out;
    }
};

// Hands over the image from memory; file type 3 is the default the cases use unless they pick
// another.
VLNET_UPGRADE_PARAM_EX record(Report& r, const std::vector<std::uint8_t>& bytes, int fileType = 3)
{
    VLNET_UPGRADE_PARAM_EX p {};
    p.file_path = "/tmp/firmware.bin";
    p.callback = &Report::onCode;
    p.user = &r;
    p.file_type = fileType;
    // The largest image here, 8 MiB, fits in 32 bits.
    p.length = std::uint32_t(bytes.size());
    p.data = bytes.data();
    return p;
}

int startEx(Report& r, int connection, const VLNET_UPGRADE_PARAM_EX& p)
{
    // Any callback before this call returns finds started still false and is counted in early; the
    // tests expect early to stay 0.
    const int h = VLNetStartRemoteUpgradeEx(connection, &p);
    r.started = true;
    return h;
}

// The thread of the connection's own callbacks: the status callback's.
std::thread::id dispatchThread(Events& ev)
{
    std::lock_guard<std::mutex> hold(ev.lock);
    // The first thread the status callback ran on; with no status seen yet it returns a default
    // id, which matches no real thread.
    return ev.threads.empty() ? std::thread::id() : *ev.threads.begin();
}

} // namespace

TEST_F(Upgrade, AnImageAboveTheFrameCapArrivesWholeWithRisingProgressThenTheDeviceComesBackNewer)
{
    const int n = 0;
    set(n, R"({"upgrade_plan":{"flash_ms":300,"reboot_ms":300}})");
    const std::string oldVersion = state(n)["firmware"].asString();
    Events ev;
    int h = login(ev, n);
    // Taken once before the upgrade, so the later call sees only this transfer's chunks.
    takeReceived(n, "UPGRADE_DATA");
    // 5 MiB + 333 bytes is above the 4 MiB chunk size checked below, so it needs at least two
    // chunks, the last of them uneven.
    const auto bytes = image(5 * 1024 * 1024 + 333);
    Report r;
    int upgrade = startEx(r, h, record(r, bytes));
    ASSERT_NE(upgrade, 0);
    ASSERT_TRUE(r.waitFinal());

    const auto codes = r.list();
    // At least two progress reports and the outcome.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.back(), std::uint32_t(VLNET_UPGRADE_DONE));
    std::intptr_t last = -1;
    for (std::size_t k = 0; k + 1 < codes.size(); ++k) {
        EXPECT_EQ(codes[k], std::uint32_t(VLNET_UPGRADE_PROGRESS));
        EXPECT_GT(r.codes[k].second, last) << "progress rises";
        last = r.codes[k].second;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(r.early, 0);
    for (auto t : r.threads)
        EXPECT_EQ(t, dispatchThread(ev)) << "on the connection's callback thread";

    std::string whole;
    for (const auto& e : takeReceived(n, "UPGRADE_DATA")) {
        // Each chunk stays within 4 MiB, and the record that carries sha256 holds the hash of the
        // image the device put together.
        EXPECT_LE(e["size"].asUInt64(), 4u * 1024 * 1024);
        if (e.isMember("sha256"))
            whole = e["sha256"].asString();
    }
    EXPECT_EQ(whole, sha256Hex(bytes));

    // A stop after the outcome still returns 1 and sets the handle to 0; a second stop with the
    // zeroed handle returns 0.
    EXPECT_EQ(VLNetStopRemoteUpgrade(&upgrade), 1);
    EXPECT_EQ(upgrade, 0);
    EXPECT_EQ(VLNetStopRemoteUpgrade(&upgrade), 0);
    // The session stays through the flash; then the device reboots into a
    // new version and the session comes back.
    EXPECT_TRUE(ev.waitStatus(VLNET_STATUS_CLOSED_BY_DEVICE) || ev.waitStatus(VLNET_STATUS_CONNECTION_LOST));
    ASSERT_TRUE(vltest::pollUntil([&] { return state(n)["firmware"].asString() != oldVersion; }, 20000));
    // Cleared so that the 101 waited for next is the reconnect's, not the first login's.
    ev.clear();
    EXPECT_TRUE(ev.waitStatus(101));
    VLNetConnectionStop(&h);
}

TEST_F(Upgrade, ASecondStartOnTheConnectionIsRefusedUntilTheOutcomeWasReported)
{
    const int n = 1;
    set(n, R"({"upgrade_plan":{"flash_ms":600000}})");
    Events ev;
    int h = login(ev, n);
    const auto bytes = image(3 * 1024 * 1024);
    Report r;
    r.holdFirst = true;
    int first = startEx(r, h, record(r, bytes));
    ASSERT_NE(first, 0);
    ASSERT_TRUE(r.waitFor([&] { return r.held; }));
    Report other;
    // The first upgrade's callback is paused, so its outcome cannot have been reported, and the
    // second start gets no handle.
    EXPECT_EQ(startEx(other, h, record(other, bytes)), 0);
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.released = true;
        r.changed.notify_all();
    }
    ASSERT_TRUE(r.waitFinal());
    EXPECT_EQ(r.list().back(), std::uint32_t(VLNET_UPGRADE_DONE));
    // Ended: a new start is taken, with a handle never given before.
    Report again;
    int second = startEx(again, h, record(again, bytes));
    EXPECT_NE(second, 0);
    // Handles are not reused, even on the same connection.
    EXPECT_NE(second, first);
    ASSERT_TRUE(again.waitFinal());
    // Both stops return 1 even though both upgrades have already ended.
    EXPECT_EQ(VLNetStopRemoteUpgrade(&first), 1);
    EXPECT_EQ(VLNetStopRemoteUpgrade(&second), 1);
    VLNetConnectionStop(&h);
}

TEST_F(Upgrade, AStopAbortsTheTransferAndNoCallbackFollows)
{
    const int n = 2;
    set(n, R"({"upgrade_plan":{"flash_ms":600000}})");
    const std::string oldVersion = state(n)["firmware"].asString();
    Events ev;
    int h = login(ev, n);
    const auto bytes = image(8 * 1024 * 1024);
    std::vector<std::unique_ptr<Report>> reports;
    // Odd runs stop from inside the first progress callback. Even runs stop from the caller's
    // thread: runs 2, 6 and 10 wait for a first callback, and runs 0, 4 and 8 stop right after the
    // start.
    for (int run = 0; run < 12; ++run) {
        reports.push_back(std::make_unique<Report>());
        Report& r = *reports.back();
        int upgrade = 0;
        if (run % 2) {
            // From inside the first progress callback.
            r.stopInside = &upgrade;
            {
                std::lock_guard<std::mutex> hold(r.lock); // the callback reads `upgrade`
                upgrade = startEx(r, h, record(r, bytes));
            }
            ASSERT_NE(upgrade, 0);
            ASSERT_TRUE(r.waitFor([&] { return r.stopInsideResult >= 0; })) << "run " << run;
            EXPECT_EQ(r.stopInsideResult, 1);
        } else {
            upgrade = startEx(r, h, record(r, bytes));
            ASSERT_NE(upgrade, 0);
            if (run % 4 == 2) {
                ASSERT_TRUE(r.waitFor([&] { return !r.codes.empty(); })) << "run " << run;
            }
            EXPECT_EQ(VLNetStopRemoteUpgrade(&upgrade), 1);
            r.stopped = true;
        }
        EXPECT_EQ(upgrade, 0);
        // A stop from the caller's thread races the transfer: on a slow
        // machine the device may take the whole image before the stop, and
        // that end may be reported. Nothing else but progress comes.
        const auto codes = r.list();
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // A DONE is allowed only for a stop from the caller's thread, and only as the last
            // code.
            const bool takenFirst
                = !(run % 2) && i + 1 == codes.size() && codes[i] == std::uint32_t(VLNET_UPGRADE_DONE);
            EXPECT_TRUE(codes[i] == std::uint32_t(VLNET_UPGRADE_PROGRESS) || takenFirst)
                << "run " << run << ": " << codes[i];
        }
    }
    // Whatever was under way when the last stop returned has had its chance.
    VLNET_DEVICE_INFO info;
    // A call made on the connection after the last stop; the 200 ms sleep then gives any pending
    // callback time to show up as late.
    EXPECT_EQ(VLNetGetDevInfo(h, &info, sizeof info), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& r : reports) {
        EXPECT_EQ(r->late, 0);
        EXPECT_EQ(r->early, 0);
    }
    // The long flash plan, together with every run being stopped, leaves the firmware as it was.
    EXPECT_EQ(state(n)["firmware"].asString(), oldVersion) << "no image was flashed";
    EXPECT_FALSE(takeReceived(n, "UPGRADE_STOP").empty());
    VLNetConnectionStop(&h);
}

TEST_F(Upgrade, RefusedStartsGiveNoHandle)
{
    Events ev;
    int h = login(ev, 3);
    const auto bytes = image(4096);
    Report r;
    VLNET_UPGRADE_PARAM_EX p = record(r, bytes);
    // h + 1000 stands for a handle that no connection has.
    EXPECT_EQ(VLNetStartRemoteUpgradeEx(h + 1000, &p), 0) << "unknown handle";
    EXPECT_EQ(VLNetStartRemoteUpgradeEx(h, nullptr), 0);
    p.data = nullptr;
    p.file_path = nullptr;
    EXPECT_EQ(VLNetStartRemoteUpgradeEx(h, &p), 0) << "neither bytes nor a file";
    EXPECT_EQ(VLNetStartRemoteUpgrade(h, nullptr), 0);

    Events web;
    int w = startV1(web, ip(3), "admin", kPassword, VLNET_PROTOCOL_HTTP);
    ASSERT_NE(w, 0);
    p = record(r, bytes);
    EXPECT_EQ(VLNetStartRemoteUpgradeEx(w, &p), 0) << "a web login";
    VLNetConnectionStop(&w);
    // None of the refused starts, including the one on the web login, reaches the callback.
    EXPECT_TRUE(r.list().empty());
    VLNetConnectionStop(&h);
}

// One upgrade per case, each on a device of its own; the outcome is the
// only callback besides progress.
TEST_F(Upgrade, TheDeviceAndTheFileDecideTheFailureCodes)
{
    // The image file for the by-name case, 3000 bytes written into the simulator's directory.
    const std::string path = sim->dir().path() + "/firmware.bin";
    {
        const auto bytes = image(3000);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 3000);
    }
    struct Case {
        const char* name;
        int device;
        const char* plan; // devsim state set first
        std::size_t bytes; // 0: by name
        const char* file;
        int fileType;
        std::uint32_t code;
    };
    // Device 4 serves four cases in turn, each one re-planned by set before its login. In the
    // bit-40 case, element 1 holding 256 reads as bit 32 + 8 = 40 if each element holds 32 bits.
    const Case cases[] = {
        { "short image", 4, R"({})", 1000, nullptr, 3, VLNET_UPGRADE_FILE_BAD },
        { "type 7 without ability bit 40", 4, R"({"record":{"ControlBitArray":[0,0,0,0,0,0,0,0]}})", 4096,
            nullptr, 7, VLNET_UPGRADE_TYPE_REFUSED },
        { "an unknown file type", 4, R"({})", 4096, nullptr, 9, VLNET_UPGRADE_TYPE_REFUSED },
        { "IP-camera firmware for a camera", 4, R"({"kind":"ipc"})", 4096, nullptr, 5,
            VLNET_UPGRADE_TYPE_REFUSED },
        { "version same by the device's switch", 5, R"({"upgrade_plan":{"vlnet_result":397}})", 4096, nullptr,
            3, VLNET_UPGRADE_VERSION_SAME },
        { "764 by the device's switch", 5, R"({"upgrade_plan":{"vlnet_result":764}})", 4096, nullptr, 3,
            764 },
        { "the device drops the connection mid-transfer", 6, R"({"upgrade_plan":{"drop_after":1500000}})",
            3 * 1024 * 1024, nullptr, 3, VLNET_UPGRADE_FAILED },
        { "a file that cannot be read", 7, R"({})", 0, "/nonexistent/firmware.bin", 3,
            VLNET_UPGRADE_FILE_UNREADABLE },
        { "by name, type 7 with ability bit 40", 8,
            R"({"record":{"ControlBitArray":[0,256,0,0,0,0,0,0]},"upgrade_plan":{"flash_ms":600000}})", 0,
            path.c_str(), 7, VLNET_UPGRADE_DONE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.device, c.plan);
        Events ev;
        int h = login(ev, c.device);
        Report r;
        int upgrade = 0;
        std::vector<std::uint8_t> bytes;
        if (c.bytes) {
            bytes = image(c.bytes);
            upgrade = startEx(r, h, record(r, bytes, c.fileType));
        } else {
            // Cases without bytes go through the plain start with a file path instead of bytes
            // from memory.
            VLNET_UPGRADE_PARAM p { c.file, &Report::onCode, &r, c.fileType, 0 };
            upgrade = VLNetStartRemoteUpgrade(h, &p);
            r.started = true;
        }
        ASSERT_NE(upgrade, 0);
        ASSERT_TRUE(r.waitFinal());
        // The device's result reaches the callback as the last code; 764 comes through unchanged.
        EXPECT_EQ(r.list().back(), c.code);
        EXPECT_EQ(VLNetStopRemoteUpgrade(&upgrade), 1);
        VLNetConnectionStop(&h);
    }
}

// After 391 the device may stay away, or come back waiting for a first
// password; either way with the new version once it is there.
TEST_F(Upgrade, ADeviceThatStaysAwayOrComesBackWithoutPasswordFollowsItsPlan)
{
    const auto bytes = image(64 * 1024);
    {
        SCOPED_TRACE("never back");
        const int n = 9;
        set(n, R"({"upgrade_plan":{"flash_ms":100,"reboot_ms":200,"never_back":true}})");
        const std::string oldVersion = state(n)["firmware"].asString();
        // Boots are counted so that the poll below sees exactly one finished reboot.
        const int boots = state(n)["boots"].asInt();
        Events ev;
        int h = login(ev, n);
        Report r;
        int upgrade = startEx(r, h, record(r, bytes));
        ASSERT_NE(upgrade, 0);
        ASSERT_TRUE(r.waitFinal());
        EXPECT_EQ(r.list().back(), std::uint32_t(VLNET_UPGRADE_DONE));
        EXPECT_EQ(VLNetStopRemoteUpgrade(&upgrade), 1);
        ASSERT_TRUE(vltest::pollUntil(
            [&] {
                const Json::Value s = state(n);
                return !s["rebooting"].asBool() && s["boots"].asInt() == boots + 1;
            },
            20000));
        const Json::Value away = state(n);
        EXPECT_FALSE(away["online"].asBool());
        EXPECT_TRUE(away["faults"]["offline"].asBool());
        Events fresh;
        int other = startV1(fresh, ip(n), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        // With the device away, a new login ends with the connection lost.
        EXPECT_TRUE(fresh.waitStatus(VLNET_STATUS_CONNECTION_LOST, 30000)) << "nobody answers";
        VLNetConnectionStop(&other);
        // Back on the network by hand: the session returns, newer.
        ev.clear();
        // Clearing the offline fault brings the device back, and the first session, still held,
        // logs in again.
        sim->must(R"({"cmd":"fault","device":9,"offline":false})");
        EXPECT_TRUE(ev.waitStatus(VLNET_STATUS_LOGIN_SUCCESS, 30000));
        EXPECT_NE(state(n)["firmware"].asString(), oldVersion);
        VLNetConnectionStop(&h);
    }
    {
        SCOPED_TRACE("back inactive");
        const int n = 10;
        set(n, R"({"upgrade_plan":{"flash_ms":100,"reboot_ms":200,"back_inactive":true}})");
        const std::string oldVersion = state(n)["firmware"].asString();
        const int boots = state(n)["boots"].asInt();
        Events ev;
        int h = login(ev, n);
        Report r;
        int upgrade = startEx(r, h, record(r, bytes));
        ASSERT_NE(upgrade, 0);
        ASSERT_TRUE(r.waitFinal());
        EXPECT_EQ(r.list().back(), std::uint32_t(VLNET_UPGRADE_DONE));
        EXPECT_EQ(VLNetStopRemoteUpgrade(&upgrade), 1);
        // This session is stopped before the reboot, so the only check afterwards is a fresh
        // login.
        VLNetConnectionStop(&h);
        ASSERT_TRUE(vltest::pollUntil(
            [&] {
                const Json::Value s = state(n);
                return s["online"].asBool() && s["boots"].asInt() == boots + 1;
            },
            20000));
        const Json::Value back = state(n);
        EXPECT_FALSE(back["activated"].asBool());
        EXPECT_NE(back["firmware"].asString(), oldVersion);
        Events refused;
        int again = startV1(refused, ip(n), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        // The device is back with the new firmware but not activated, so the usual password is
        // refused.
        EXPECT_TRUE(refused.waitStatus(VLNET_STATUS_WRONG_PASSWORD)) << "no login before a first password";
        VLNetConnectionStop(&again);
    }
}

} // namespace upgrade_lab_test
