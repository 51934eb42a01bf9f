// The network change, snapshots and PTZ end to end: the exports through the
// VLNet stand-in to simulated devices, and what the devices received.
#include "lab_session.h"
#include "session/snapshot.h"
#include "support/lab.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace control_lab_test
{

using lab_session::DeviceLab;
using lab_session::search_address;
using lab_session::Session;
using vltest::Lab;

namespace
{

// Reads a whole file as bytes; a path that cannot be opened fails the stream and so yields an
// empty vector, which the snapshot test uses to show that a refused capture wrote no file.
std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Fixture over DeviceLab; each test creates and logs in devices of its own through loggedIn and
// destroys them itself.
class ControlLab : public DeviceLab
{
protected:
    // The seed is fixed, so each run generates the same twelve devices and first(...) picks the
    // same ones.
    static void SetUpTestSuite()
    {
        // Patient, but for the connect time-out: a network change to a
        // device that never answers ends only by this bound, and a slow
        // device still has far longer than it needs to greet.
        startLab({ "200", "10000", "30000", "2000" },
            { "--generate", "12", "--seed", "21", "--inactive-percent", "0" });
    }

    // A network change of device n to `ip` as the search reported it.
    static Json::Value change(
        int n, const std::string& ip, const std::string& password = lab_session::kPassword)
    {
        // Reads the device's current state, so after a move the original ip and MAC come from
        // where the device now is, not where the suite started it.
        const Json::Value st = state(n);
        Json::Value r(Json::objectValue);
        r["user"] = "admin";
        r["password"] = password;
        r["original ip"] = st["network"]["ip"];
        r["change ip"] = ip;
        r["netmask"] = "255.255.0.0";
        r["gateway"] = "192.168.0.1";
        r["dns1"] = "192.168.0.1";
        r["mac addr"] = st["mac"];
        // The device type goes into the upper bits of a 64-bit field: type 3 becomes 3 << 40 =
        // 3298534883328.
        r["device type ull"] = Json::UInt64(std::uint64_t(st["device_type"].asUInt()) << 40);
        r["media port"] = st["network"]["media_port"];
        r["web port"] = st["network"]["web_port"];
        r["network mode"] = "static";
        return r;
    }
    // Serializes the request compactly and returns the export's result code unchanged.
    static int modify(const Json::Value& request)
    {
        return vl_modify_device(vljson::write_compact(request).c_str());
    }
    // Sends a state patch whose users array holds just this one user.
    static void setUser(int n, const Json::Value& user)
    {
        Json::Value s(Json::objectValue);
        s["users"].append(user);
        set(n, s);
    }

    // Device n logged in as `user`; the device is the test's.
    device* loggedIn(int n, Session& session, const char* password = lab_session::kPassword,
        const std::string& user = "admin")
    {
        // The device is created here and belongs to the caller, who destroys it with
        // vl_destroy_device.
        device* dev = vl_create_device();
        const std::string extra = "\"user\": \"" + user + "\"";
        // The admin login passes no extra field; any other user adds a "user" member naming it.
        EXPECT_EQ(login(dev, session, n, user == "admin" ? std::string() : extra, password), vl_success);
        // On failure the printed status texts show which statuses arrived instead of "success".
        EXPECT_TRUE(session.wait_status("success")) << ::testing::PrintToString(session.status_texts());
        return dev;
    }
};

TEST_F(ControlLab, ModifyMovesTheDeviceAndTheNextSearchFindsItThere)
{
    const int n = first("ipc");
    const std::string old = state(n)["network"]["ip"].asString();
    const std::string moved = Lab::deviceIp4(100);
    // Drains earlier requests so that the single record checked below is this call's.
    takeReceived(n, "SET_NEW_DEV_INFO");

    ASSERT_EQ(modify(change(n, moved)), vl_success);
    EXPECT_EQ(state(n)["network"]["ip"], moved);
    const auto got = takeReceived(n, "SET_NEW_DEV_INFO");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["result"], 0);
    EXPECT_EQ(got[0]["user"], "admin");
    EXPECT_EQ(got[0]["original_ip"], old);
    EXPECT_EQ(got[0]["new_ip"], moved);
    EXPECT_EQ(got[0]["mac"], state(n)["mac"]);
    EXPECT_EQ(got[0]["network_mode"], 2);

    const auto there = search_address(moved);
    ASSERT_EQ(there.count(moved), 1u);
    EXPECT_EQ(there.at(moved)["mac addr"], state(n)["mac"]);
    EXPECT_EQ(there.at(moved)["network mode"], "static");
    EXPECT_EQ(there.at(moved)["netmask"], "255.255.0.0");
    // Once the device has moved, a search at its old address must come back empty.
    EXPECT_TRUE(search_address(old, false).empty()) << "nothing answers at the old address";

    // Back again, over PPPoE this time: the search reports the mode.
    Json::Value back = change(n, old);
    // Built from the moved state, this request carries the moved address as original ip and the
    // old one as change ip.
    back["network mode"] = "pppoe";
    ASSERT_EQ(modify(back), vl_success);
    EXPECT_EQ(search_address(old).at(old)["network mode"], "pppoe");
}

TEST_F(ControlLab, APasswordOfSixtyFourCharactersFillsItsField)
{
    const int n = first("nvr");
    // Four characters plus sixty make exactly 64.
    const std::string password = "Aa1_" + std::string(60, 'x');
    Json::Value admin(Json::objectValue);
    admin["name"] = "admin";
    admin["password"] = password;
    setUser(n, admin);
    const std::string old = state(n)["network"]["ip"].asString();
    const std::string moved = Lab::deviceIp4(101);

    // The 63-character prefix is a different password, so the device refuses and stays where it
    // was.
    EXPECT_EQ(modify(change(n, moved, password.substr(0, 63))), vl_fail)
        << "63 characters are not the password";
    EXPECT_EQ(state(n)["network"]["ip"], old);
    // 68 characters are sent; only the first 64 reach the field, and they equal the password, so
    // this change succeeds.
    EXPECT_EQ(modify(change(n, moved, password + "more")), vl_success) << "the field takes the first 64";
    EXPECT_EQ(state(n)["network"]["ip"], moved);
    const auto got = takeReceived(n, "SET_NEW_DEV_INFO");
    // Both the refused and the accepted request reached the device, in that order.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["error"], "the record does not open with the user's password");
    EXPECT_EQ(got[1]["password_length"].asInt(), 64);
    EXPECT_EQ(search_address(moved).size(), 1u);
}

TEST_F(ControlLab, RefusedUnreachableOrSilentDevicesFail)
{
    const int n = first("ipc", 1);
    const std::string old = state(n)["network"]["ip"].asString();
    EXPECT_EQ(modify(change(n, Lab::deviceIp4(102), "Wrong_123")), vl_fail);
    Json::Value request = change(n, Lab::deviceIp4(102));
    request["mac addr"] = "00:00:00:00:00:01";
    EXPECT_EQ(modify(request), vl_fail) << "a MAC that is not the device's own";
    request = change(n, "192.168.1.300");
    EXPECT_EQ(modify(request), vl_fail) << "300 sends 0.0.0.0, which a device refuses";
    EXPECT_EQ(state(n)["network"]["ip"], old);

    request = change(n, Lab::deviceIp4(102));
    // No device answers at this original address, so there is nobody to change.
    request["original ip"] = Lab::deviceIp4(150);
    EXPECT_EQ(modify(request), vl_fail) << "nobody at that address";

    // With replies dropped, the call ends only by the connect time-out set in SetUpTestSuite; the
    // fault is cleared afterwards so the device serves later tests.
    sim->must(R"({"cmd":"fault","device":)" + std::to_string(n) + R"(,"drop":true})");
    EXPECT_EQ(modify(change(n, Lab::deviceIp4(102))), vl_fail) << "a device that never answers";
    sim->must(R"({"cmd":"fault","device":)" + std::to_string(n) + R"(,"clear":true})");
    EXPECT_EQ(state(n)["network"]["ip"], old);
    // A JSON string instead of an object, and below a port given as a string, both fail at parsing
    // and not at the device.
    EXPECT_EQ(modify(Json::Value("not an object")), vl_parse_json_error);
    EXPECT_EQ(vl_modify_device(R"({"media port": "9000"})"), vl_parse_json_error);
}

TEST_F(ControlLab, ASnapshotIsAValidJpegFile)
{
    const int n = first("nvr", 1);
    const int channels = int(state(n)["channels"].size());
    vltest::TempDir dir;
    const std::string path = dir.file("snap.jpg");
    device* dev = vl_create_device();
    const std::string request = R"({"channel": 1, "picture name": ")" + path + "\"}";
    // A device that has not logged in is refused before anything is sent; it is destroyed and a
    // fresh one logged in.
    EXPECT_EQ(vl_capture_picture_from_device(dev, request.c_str()), vl_need_login_first);
    vl_destroy_device(dev);

    Session session;
    dev = loggedIn(n, session);
    // Drains earlier captures so exactly one record belongs to this test.
    takeReceived(n, "CAPTURE");
    ASSERT_EQ(vl_capture_picture_from_device(dev, request.c_str()), vl_success);
    int width = 0, height = 0;
    EXPECT_TRUE(devsim::jpegSize(fileBytes(path), &width, &height));
    EXPECT_EQ(width, devsim::kSnapshotWidth);
    const auto got = takeReceived(n, "CAPTURE");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["channel"], 1);
    EXPECT_EQ(got[0]["picture_format"].asInt(), 8);

    // Channels are numbered from 0, so a channel equal to the count is one past the last: with 16
    // channels, channel 16.
    const std::string beyond = R"({"channel": )" + std::to_string(channels) + R"(, "picture name": ")"
        + dir.file("none.jpg") + "\"}";
    EXPECT_EQ(vl_capture_picture_from_device(dev, beyond.c_str()), vl_fail);
    const std::string nowhere
        = R"({"channel": 0, "picture name": ")" + dir.file("no/such/folder.jpg") + "\"}";
    EXPECT_EQ(vl_capture_picture_from_device(dev, nowhere.c_str()), vl_fail);
    // The refused capture wrote no file at its path.
    EXPECT_TRUE(fileBytes(dir.file("none.jpg")).empty());
    vl_destroy_device(dev);
}

TEST_F(ControlLab, PtzCommandsReachTheDeviceAsSent)
{
    const int n = first("nvr", 2);
    Session session;
    device* dev = loggedIn(n, session);
    // Drains earlier PTZ requests so the five counted below are this test's.
    takeReceived(n, "PTZ_CONTROL");
    EXPECT_EQ(vl_ptz_control(dev, R"({"ptz type": "normal", "channel": 0, "operation": "up", "speed": 5,
        "flag": "start"})"),
        vl_success);
    EXPECT_EQ(vl_ptz_control(dev, R"({"ptz type": "preset", "channel": 1, "operation": "call", "index": 4})"),
        vl_success);
    EXPECT_EQ(vl_ptz_control(dev, R"({"ptz type": "set cruise", "channel": 1, "speed": 7, "preset count": 3,
        "pps": [1, 2, 3]})"),
        vl_success);
    EXPECT_EQ(vl_new_ptz_control(
                  dev, R"({"ptz type": "normal", "channel": 0, "operation": "zoom in", "flag": "stop"})"),
        vl_success);
    // This command still reaches the device, which refuses the channel; that is why five records
    // arrive, not four.
    EXPECT_EQ(vl_ptz_control(dev, R"({"ptz type": "normal", "channel": 99, "operation": "up"})"), vl_fail)
        << "a channel the device does not have";
    const auto got = takeReceived(n, "PTZ_CONTROL");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0]["command"], 1);
    // Compares only the first 24 hex digits, the leading 12 bytes of each record.
    EXPECT_EQ(got[0]["record"].asString().substr(0, 24), "000000000000000005000000");
    EXPECT_EQ(got[1]["command"], 93);
    EXPECT_EQ(got[1]["record"].asString().substr(0, 24), "010000000500000003000000");
    EXPECT_EQ(got[2]["command"], 53);
    // Takes 14 hex digits from byte 8, the seven bytes that follow the cruise's leading fields.
    EXPECT_EQ(got[2]["record"].asString().substr(16, 14), "03050700010203");
    EXPECT_EQ(got[3]["command"], 103);
    // vl_new_ptz_control arrives under a command of its own, carrying an action field.
    EXPECT_EQ(got[3]["action"], 2);
    vl_destroy_device(dev);

    // A user the device refuses PTZ.
    Json::Value pilot(Json::objectValue);
    pilot["name"] = "pilot";
    pilot["password"] = "Pilot_123";
    // Only the PTZ right is withheld, so login succeeds and PTZ alone is refused.
    pilot["rights"]["ptz"] = false;
    setUser(n, pilot);
    Session refused;
    dev = loggedIn(n, refused, "Pilot_123", "pilot");
    EXPECT_EQ(vl_ptz_control(dev, R"({"ptz type": "call cruise", "channel": 0})"), vl_no_right);
    vl_device_logout(dev);
    EXPECT_EQ(vl_ptz_control(dev, R"({"ptz type": "call cruise", "channel": 0})"), vl_parse_ptz_param_error);
    vl_destroy_device(dev);
}

} // namespace

} // namespace control_lab_test
