// The session catalogue end to end: vl_device_login and the channel counts
// of the login, the P2P online check and the configuration transfer (a
// setting changed after an export comes back with its import), against
// simulated devices.
#include "common/json.h"
#include "lab_session.h"
#include "support/devsim.h"
#include "support/vlnet_lab.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace catalogue_lab_test
{

using lab_session::kPassword;
using lab_session::parse;
using lab_session::Session;

namespace
{

// The simulated devices are started once for the whole suite and shared by its tests, so a test
// that changes device state must restore what later tests rely on.
class CatalogueLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        // Eight generated devices from a fixed seed, with none inactive.
        startLab(vltest::kPatientTimes, { "--generate", "8", "--seed", "11", "--inactive-percent", "0" });
    }
};

struct Statuses {
    std::vector<std::string> texts;
    // Stores each status text in order; a null pointer is recorded as "(null)" so it stays visible
    // in a failure.
    static void VL_CALL on_text(const char* json, void* user)
    {
        static_cast<Statuses*>(user)->texts.emplace_back(json ? json : "(null)");
    }
};

// The data of an exported block, from the export's progress callback.
struct Exported {
    std::string data;
    int calls = 0;
    // first carries the block's address and second its data size: the block header of
    // VLNET_PARAM_IMPORT_HEAD_SIZE bytes is skipped and second bytes after it are copied. assign
    // keeps only the latest block, which is why the tests require calls to be exactly 1.
    static void VL_CALL on_block(intptr_t first, int second, void* user)
    {
        auto* e = static_cast<Exported*>(user);
        ++e->calls;
        e->data.assign(reinterpret_cast<const char*>(first) + VLNET_PARAM_IMPORT_HEAD_SIZE, size_t(second));
    }
};

// Builds a P2P status request; for example, id "X" with 600 gives {"p2p id":"X","p2p
// type":"tutk","time out":600}.
std::string p2p_request(const std::string& id, int timeout_ms)
{
    Json::Value r(Json::objectValue);
    r["p2p id"] = id;
    r["p2p type"] = "tutk";
    r["time out"] = timeout_ms;
    return vljson::write_compact(r);
}

} // namespace

TEST_F(CatalogueLab, LoginThenTheChannelCountsAreTheDevices)
{
    // One device of each kind, so each kind's count in the login response is checked.
    for (const char* kind : { "nvr", "ipc", "dvr" }) {
        const int n = first(kind);
        const Json::Value dev = state(n);
        device* d = vl_create_device();
        Session s;
        Json::Value req(Json::objectValue);
        req["ip or id"] = dev["network"]["ip"];
        req["user"] = "admin";
        req["password"] = kPassword;
        req["protocol"] = "media";
        const std::string json = vljson::write_compact(req);
        // Before login the device holds no channel count.
        EXPECT_EQ(vl_get_channel_number(d), 0) << kind << ": before the login";
        ASSERT_EQ(vl_device_login(d, json.c_str(), &Session::on_status, &Session::on_message, &s), vl_success)
            << kind;
        ASSERT_TRUE(s.wait_status("success")) << kind << ": " << s.status_list();
        // The counts after login must equal those in the simulator's state for that device.
        EXPECT_EQ(vl_get_channel_number(d), int(dev["channels"].size())) << kind;
        EXPECT_EQ(vl_get_analogy_channel_number(d), dev["analog_channels"].asInt()) << kind;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            // vl_device_login takes no raw-message callback, so Session's raw list must stay
            // empty.
            EXPECT_TRUE(s.raw.empty()) << kind << ": vl_device_login has no raw-message callback";
        }
        EXPECT_EQ(vl_destroy_device(d), vl_success);
    }
}

TEST_F(CatalogueLab, P2PStatusOfADeviceAndOfAnUnknownId)
{
    const int n = first("ipc");
    const std::string id = state(n)["p2p_id"].asString();
    ASSERT_FALSE(id.empty());

    Statuses online;
    EXPECT_EQ(vl_check_p2p_status(p2p_request(id, 5000).c_str(), &Statuses::on_text, &online), vl_success);
    ASSERT_EQ(online.texts.size(), 1u);
    // Status 0 for the device's own id, in the single callback the check makes.
    EXPECT_EQ(parse(online.texts[0])["status"], 0);
    // The device saw a probe that asked for its id.
    bool asked = false;
    const Json::Value got
        = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
    for (const auto& r : got)
        asked = asked || (r["what"] == "PROBE" && r["p2p_id"] == id);
    EXPECT_TRUE(asked);

    Statuses unknown;
    EXPECT_EQ(
        vl_check_p2p_status(p2p_request("VLPNOSUCHID", 600).c_str(), &Statuses::on_text, &unknown), -51);
    ASSERT_EQ(unknown.texts.size(), 1u);
    EXPECT_EQ(unknown.texts[0], "{\n\t\"status\" : -51\n}");
}

TEST_F(CatalogueLab, AnImportTheDeviceRefusesForWantOfTheRightFails)
{
    const int n = first("ipc");
    const std::string name = state(n)["name"].asString();
    set(n, parse(R"({"users":[{"name":"guest","password":"Guest_123","rights":{"settings":false}}]})"));
    const auto log_in = [&](device* d, Session& s, const char* user, const char* password) {
        Json::Value req(Json::objectValue);
        req["ip or id"] = state(n)["network"]["ip"];
        req["user"] = user;
        req["password"] = password;
        req["protocol"] = "media";
        const std::string json = vljson::write_compact(req);
        return vl_device_login(d, json.c_str(), &Session::on_status, &Session::on_message, &s) == vl_success
            && s.wait_status("success");
    };

    device* admin = vl_create_device();
    Session as_admin;
    ASSERT_TRUE(log_in(admin, as_admin, "admin", kPassword)) << as_admin.status_list();
    Exported exported;
    vl_remote_export_param ex { admin, &Exported::on_block, &exported };
    ASSERT_EQ(vl_remote_export(&ex), vl_success);
    ASSERT_EQ(exported.calls, 1);
    ASSERT_FALSE(exported.data.empty());
    set(n, parse(R"({"name":"renamed"})"));

    device* guest = vl_create_device();
    Session as_guest;
    ASSERT_TRUE(log_in(guest, as_guest, "guest", "Guest_123")) << as_guest.status_list();
    vl_remote_import_param refused { guest, exported.data.data(), int32_t(exported.data.size()) };
    // Drains PARAM_IMPORT records already held, so the count after the import covers only this
    // call.
    takeReceived(n, "PARAM_IMPORT");
    EXPECT_EQ(vl_remote_import(&refused), vl_fail) << "a device's \"no right\" is no success";
    const auto got = takeReceived(n, "PARAM_IMPORT");
    ASSERT_EQ(got.size(), 1u);
    // The device answered -6 and the wrapper turned it into vl_fail.
    EXPECT_EQ(got[0]["result"], -6) << "the device refused it for want of the right";
    EXPECT_EQ(state(n)["name"], "renamed") << "and changed nothing";

    // The same data from a user with the right loads.
    vl_remote_import_param taken { admin, exported.data.data(), int32_t(exported.data.size()) };
    // Same data through the admin session: the name set by the earlier export comes back.
    EXPECT_EQ(vl_remote_import(&taken), vl_success);
    EXPECT_EQ(state(n)["name"], name);

    EXPECT_EQ(vl_destroy_device(guest), vl_success);
    EXPECT_EQ(vl_destroy_device(admin), vl_success);
    set(n, parse(R"({"users":[{"name":"guest","remove":true}]})"));
}

TEST_F(CatalogueLab, AnImportedExportBringsBackASettingChangedSince)
{
    const int n = first("ipc", 1);
    device* d = vl_create_device();
    Session session;
    ASSERT_EQ(login(d, session, n, R"("protocol": "media")"), vl_success);
    ASSERT_TRUE(session.wait_status("success")) << session.status_list();
    const auto main_stream = [&] {
        // 1 MiB, taken as ample for the stream settings text.
        std::vector<char> out(1 << 20);
        EXPECT_EQ(
            vl_query_param(d, R"({"message": 570, "type": 1000})", out.data(), int(out.size())), vl_success);
        return parse(out.data());
    };
    const Json::Value before = main_stream();
    ASSERT_TRUE(before.isArray() && before.size() >= 1) << before;

    Exported exported;
    vl_remote_export_param ex { d, &Exported::on_block, &exported };
    ASSERT_EQ(vl_remote_export(&ex), vl_success);
    ASSERT_EQ(exported.calls, 1);

    Json::Value changed = before;
    const int bitrate = before[0]["Bitrate"].asInt();
    // Always differs from the old value: 25 becomes 24 and any other value becomes 25.
    changed[0]["Bitrate"] = bitrate == 25 ? 24 : 25;
    ASSERT_EQ(vl_set_param(d, R"({"message": 570, "type": 2000})", vljson::write_compact(changed).c_str()),
        vl_success);
    ASSERT_NE(main_stream()[0]["Bitrate"], bitrate) << "the device took the change";

    vl_remote_import_param im { d, exported.data.data(), int32_t(exported.data.size()) };
    ASSERT_EQ(vl_remote_import(&im), vl_success);
    // The export was taken before the change, so importing it restores the old bitrate.
    EXPECT_EQ(main_stream()[0]["Bitrate"], bitrate) << "the import brought the setting back";
    EXPECT_EQ(vl_destroy_device(d), vl_success);
}

} // namespace catalogue_lab_test
