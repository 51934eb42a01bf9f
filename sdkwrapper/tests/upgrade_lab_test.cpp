// The firmware upgrade end to end: vl_start_upgrade names a firmware file,
// the VLNet stand-in reads it chunk by chunk and sends it to a simulated
// device, whose progress and outcome reach the caller as status texts. A
// camera comes back with the version its firmware carries; a recorder
// hands IP-camera firmware on to the cameras of the channels named and
// reports each; the device's checks of the image and its refusals arrive
// as their texts.
#include "firmware_image.h"
#include "lab_session.h"
#include "support/poll.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace upgrade_lab_test
{

using lab_session::Session;

namespace
{

// The bound, in milliseconds, for every wait and poll in this file.
constexpr int kPatientMs = 60000;

struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Json::Value> reports;

    static void VL_CALL on_status(const char* json, int reserved, void* user)
    {
        auto* r = static_cast<Reports*>(user);
        // Parsed outside the lock; reserved is stored as a member so tests can check it with the
        // rest.
        Json::Value v = lab_session::parse(json);
        v["reserved"] = reserved;
        std::lock_guard<std::mutex> hold(r->lock);
        r->reports.push_back(v);
        r->changed.notify_all();
    }
    // The status that ended the upgrade: the first that is no progress.
    std::string wait_end()
    {
        std::unique_lock<std::mutex> hold(lock);
        std::string end;
        changed.wait_for(hold, std::chrono::milliseconds(kPatientMs), [&] {
            for (const auto& r : reports) {
                const std::string s = r["status"].asString();
                // rfind with position 0 is a prefix test, so percents and camera reports of the
                // form "ipc upgrade…" count as progress. end takes the last other status in the
                // list, and is empty if none came within the bound.
                if (s != "percent" && s.rfind("ipc upgrade", 0) != 0)
                    end = s;
            }
            return !end.empty();
        });
        return end;
    }
    std::vector<Json::Value> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        return reports;
    }
};

class UpgradeLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes, { "--generate", "6", "--seed", "23", "--inactive-percent", "0" });
    }

    // Device n logged in over a media session.
    device* log_in(int n, Session& session)
    {
        device* d = vl_create_device();
        // EXPECT, so the device is still returned for destroying when the login fails.
        EXPECT_EQ(login(d, session, n, R"("protocol": "media")"), vl_success);
        EXPECT_TRUE(session.wait_status("success")) << session.status_list();
        return d;
    }
    // A firmware file in devsim's folder.
    static std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = sim->dir().path() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return path;
    }
    static std::string request(const std::string& path, const char* type, const std::string& more = "")
    {
        Json::Value r(Json::objectValue);
        r["file name"] = path;
        r["file type"] = type;
        std::string json = vljson::write_compact(r);
        if (!more.empty())
            json = json.substr(0, json.size() - 1) + "," + more + "}";
        return json;
    }
};

} // namespace

TEST_F(UpgradeLab, ACameraTakesNormalFirmwareWithRisingPercentsAndComesBackWithItsVersion)
{
    const int n = first("ipc");
    set(n, lab_session::parse(R"({"upgrade_plan":{"flash_ms":200,"reboot_ms":300}})"));
    // Boot count before the upgrade, used to tell when the device has rebooted.
    const int boots = state(n)["boots"].asInt();
    // An odd length, 3 MiB plus 17 bytes, is not a multiple of any power-of-two chunk size.
    const auto image = vlwire::firmwareImage(3, "V7.7.7", 3 * 1024 * 1024 + 17);
    const std::string path = write_file("normal.bin", image);
    Session session;
    device* d = log_in(n, session);
    // Drains earlier UPGRADE_START records, so exactly one is counted below.
    takeReceived(n, "UPGRADE_START");

    Reports reports;
    base_instance* u = vl_start_upgrade(
        d, request(path, "normal", R"("sleep time": 5)").c_str(), &Reports::on_status, &reports);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(reports.wait_end(), "upgrade ok");
    const auto all = reports.all();
    int last = -1;
    // Every report except the last is a percent, each higher than the one before, with no channel
    // member.
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        EXPECT_EQ(all[i]["status"], "percent");
        EXPECT_GT(all[i]["percent"].asInt(), last) << "the percents rise";
        last = all[i]["percent"].asInt();
        EXPECT_FALSE(all[i].isMember("channel"));
    }
    EXPECT_EQ(last, 100);
    for (const auto& r : all)
        EXPECT_EQ(r["reserved"], 0);
    const auto starts = takeReceived(n, "UPGRADE_START");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["file_type"], 3);
    EXPECT_EQ(starts[0]["sleep_time"], 5);
    EXPECT_EQ(starts[0]["length"].asUInt64(), image.size());
    // The device got file type 3, the sleep time, the image's full length and the bare file name
    // without its folder.
    EXPECT_EQ(starts[0]["name"], "normal.bin");
    EXPECT_EQ(vl_stop_upgrade(u), vl_success);

    // It flashes, reboots and comes back newer; the session returns.
    ASSERT_TRUE(vltest::pollUntil(
        [&] {
            const Json::Value s = state(n);
            return s["online"].asBool() && s["boots"].asInt() > boots;
        },
        kPatientMs));
    EXPECT_EQ(state(n)["firmware"], "V7.7.7");
    // The session reports success a second time after the reboot.
    EXPECT_TRUE(session.wait_status("success", 2, kPatientMs)) << session.status_list();
    EXPECT_EQ(vl_destroy_device(d), vl_success);
}

TEST_F(UpgradeLab, ARecorderReportsTheCamerasOfTheChannelsNamed)
{
    const int n = first("nvr");
    Json::Value s = lab_session::parse(
        R"({"analog_channels":0,"upgrade_plan":{"ipc_percents":[10,200],"ipc_states":{"3":255}}})");
    // Four online IP channels, CH1 to CH4, with no analog channels, so the channel numbers start
    // with the cameras.
    for (int c = 0; c < 4; ++c) {
        Json::Value ch(Json::objectValue);
        ch["name"] = "CH" + std::to_string(c + 1);
        ch["online"] = true;
        s["channels"].append(ch);
    }
    set(n, s);
    const Json::Value before = state(n);
    const std::string path = write_file("ipc.bin", vlwire::firmwareImage(5, "IPC2.0", 64 * 1024));
    Session session;
    device* d = log_in(n, session);

    Reports reports;
    base_instance* u = vl_start_upgrade(
        d, request(path, "vl ipc", R"("channel": "1 3")").c_str(), &Reports::on_status, &reports);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(reports.wait_end(), "upgrade ok");
    std::vector<std::string> cameras;
    for (const auto& r : reports.all()) {
        // Keeps only the camera reports, as "channel status [percent]".
        if (r["status"].asString().rfind("ipc upgrade", 0) != 0)
            continue;
        std::string line = r["channel"].asString() + " " + r["status"].asString();
        if (r.isMember("percent"))
            line += " " + r["percent"].asString();
        cameras.push_back(line);
    }
    // The plan's percents 10 and 200 arrive as 10 and -56 (200 - 256 = -56). Channel 3, given
    // state 255 in the plan, ends in fail, while channel 1 succeeds.
    EXPECT_EQ(cameras,
        (std::vector<std::string> { "1 ipc upgrade percent 10", "1 ipc upgrade percent -56",
            "1 ipc upgrade success", "3 ipc upgrade percent 10", "3 ipc upgrade percent -56",
            "3 ipc upgrade fail" }));
    EXPECT_EQ(vl_stop_upgrade(u), vl_success);
    const Json::Value after = state(n);
    // Upgrading the cameras leaves the recorder's firmware and boot count unchanged.
    EXPECT_EQ(after["firmware"], before["firmware"]) << "the recorder keeps its own firmware";
    EXPECT_EQ(after["boots"], before["boots"]);
    EXPECT_EQ(vl_destroy_device(d), vl_success);
}

TEST_F(UpgradeLab, TheDevicesChecksAndRefusalsArriveAsTheirTexts)
{
    const int n = first("ipc", 1);
    auto other_kind = vlwire::firmwareImage(7, "V9", 4096);
    auto broken = vlwire::firmwareImage(3, "V9", 4096);
    // Flipping one byte in the middle leaves the image the right length but breaks its checksum.
    broken[2000] ^= 0x5A;
    struct Case {
        const char* name;
        std::string path;
        const char* plan; // the device's upgrade plan first
        const char* status;
    };
    const Case cases[] = {
        { "firmware of another kind", write_file("other.bin", other_kind), "{}", "version error" },
        { "an image that does not match its checksum", write_file("broken.bin", broken), "{}",
            "read file error" },
        { "a file too short to be firmware", write_file("short.bin", std::vector<uint8_t>(500, 1)), "{}",
            "invalid file" },
        { "no such file", sim->dir().path() + "/none.bin", "{}", "read file error" },
        { "the device is upgrading", write_file("plain.bin", std::vector<uint8_t>(4096, 7)),
            R"({"vlnet_result":396})", "upgrading" },
        { "a code the wrapper does not know", sim->dir().path() + "/plain.bin", R"({"vlnet_result":401})",
            "unknown error" },
    };
    Session session;
    device* d = log_in(n, session);
    for (const Case& c : cases) {
        // Every case runs on one logged-in device, with its own Reports and its own start and
        // stop.
        SCOPED_TRACE(c.name);
        set(n, lab_session::parse(std::string(R"({"upgrade_plan":)") + c.plan + "}"));
        Reports reports;
        base_instance* u
            = vl_start_upgrade(d, request(c.path, "normal").c_str(), &Reports::on_status, &reports);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(reports.wait_end(), c.status);
        EXPECT_EQ(vl_stop_upgrade(u), vl_success);
    }
    set(n, lab_session::parse(R"({"upgrade_plan":{"vlnet_result":0}})"));
    EXPECT_EQ(vl_destroy_device(d), vl_success);
}

} // namespace upgrade_lab_test
