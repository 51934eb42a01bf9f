// The network, device information and disk pages end to end: devices of
// the simulator answer messages 511 (with 600 and 548), 502 (with 803) and
// 503 through the VLNet stand-in, read and written through vl_query_param
// and vl_set_param; a network set moves the device.
#include "core/device.h"
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "support/lab.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"

#include <chrono>
#include <gtest/gtest.h>
#include <json/json.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace network_lab_test
{

using lab_session::search_address;
using lab_session::Session;

namespace
{

// An address text as the page's four {"item"} objects.
Json::Value address_items(const std::string& ip)
{
    Json::Value items(Json::arrayValue);
    unsigned a[4] = {};
    std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
    for (unsigned octet : a) {
        Json::Value item(Json::objectValue);
        item["item"] = Json::Int(octet);
        items.append(item);
    }
    return items;
}

// Every test of the suite shares one lab that is started once, so a test that changes a device,
// such as moving it to a new address, has to put it back before it ends.
class NetworkLab : public ParamLab
{
protected:
    static void SetUpTestSuite() { startParamLab(6, 12); }

    // The messages of device n's SET_PARAM requests since the last look,
    // with their results.
    static std::vector<std::pair<int, int>> sets_of(int n)
    {
        // takeReceived drains what it returns, so each call yields only the sets that arrived
        // since the previous call, in the order they were received; the tests compare against
        // exact sequences.
        std::vector<std::pair<int, int>> out;
        for (const Json::Value& e : takeReceived(n, "SET_PARAM"))
            out.emplace_back(e["msg"].asInt(), e["result"].asInt());
        return out;
    }
    static bool wait_for_ip(int n, const std::string& ip)
    {
        // Polls the simulator's state every 50 ms for up to 30 s and returns false on timeout, so
        // the caller's ASSERT_TRUE fails instead of hanging when the device never moves.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (state(n)["network"]["ip"].asString() == ip)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

} // namespace

TEST_F(NetworkLab, ANetworkSetMovesTheDeviceWhereASearchAndANewLoginFindIt)
{
    const int n = first("ipc");
    const std::string old = state(n)["network"]["ip"].asString();
    const std::string moved = vltest::Lab::deviceIp4(120);
    Login before;
    log_in(before, n);
    auto [result, page] = query(before.dev, VLNET_PARAM_NETWORK);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(page["IPAddr"], address_items(old));
    EXPECT_EQ(page["Port"], state(n)["network"]["media_port"]);
    // The device answers that it uses IPv6, which is why every set below sends three structures,
    // with IPv6 last.
    EXPECT_EQ(page["UseIPV6"], 1);
    EXPECT_EQ(page["RtspPort"], state(n)["network"]["rtsp_port"]);

    // A bad address is refused and the device stays.
    takeReceived(n, "SET_PARAM");
    Json::Value nowhere = page;
    nowhere["IPAddr"] = address_items("0.0.0.0");
    EXPECT_EQ(set_page(before.dev, VLNET_PARAM_NETWORK, nowhere), vl_fail);
    // The refused set still sends all three structures: RTSP is accepted, the network structure
    // answers -2 and IPv6 is sent after it, while set_page reports vl_fail overall.
    EXPECT_EQ((std::vector<std::pair<int, int>> {
                  { VLNET_PARAM_RTSP, 0 }, { VLNET_PARAM_NETWORK, -2 }, { VLNET_PARAM_IPV6, 0 } }),
        sets_of(n));
    EXPECT_EQ(state(n)["network"]["ip"], old);

    // The set's three structures all arrive before the device moves.
    page["IPAddr"] = address_items(moved);
    page["PPPOEuser"] = "kept";
    ASSERT_EQ(set_page(before.dev, VLNET_PARAM_NETWORK, page), vl_success);
    EXPECT_EQ((std::vector<std::pair<int, int>> {
                  { VLNET_PARAM_RTSP, 0 }, { VLNET_PARAM_NETWORK, 0 }, { VLNET_PARAM_IPV6, 0 } }),
        sets_of(n));
    // The set returns before the device moves, so the test waits for the state to show the new
    // address.
    ASSERT_TRUE(wait_for_ip(n, moved));
    // The login made at the old address loses its connection when the device moves.
    EXPECT_TRUE(before.session.wait_status("close")) << before.session.status_list();

    const auto there = search_address(moved);
    ASSERT_EQ(there.count(moved), 1u);
    EXPECT_EQ(there.at(moved)["mac addr"], state(n)["mac"]);
    EXPECT_TRUE(search_address(old, false).empty()) << "nothing answers at the old address";

    // A fresh login is needed because the first session closed with the move.
    Login after;
    log_in(after, n);
    auto [again, read] = query(after.dev, VLNET_PARAM_NETWORK);
    ASSERT_EQ(again, vl_success);
    EXPECT_EQ(read["IPAddr"], address_items(moved));

    // And back, for the suite's other tests.
    read["IPAddr"] = address_items(old);
    ASSERT_EQ(set_page(after.dev, VLNET_PARAM_NETWORK, read), vl_success);
    ASSERT_TRUE(wait_for_ip(n, old));
}

TEST_F(NetworkLab, TheDeviceInformationAndTheDisksComeFromTheDevice)
{
    const int n = first("nvr");
    Json::Value s(Json::objectValue);
    s["disks"] = 2;
    // Two disks of 1 TiB (2^40 bytes) and 4 TiB, used below to check the size conversion.
    s["info"]["disk_bytes"].append(Json::UInt64(1ull << 40));
    s["info"]["disk_bytes"].append(Json::UInt64(4ull << 40));
    s["p2p_id"] = "VLP 12";
    set(n, s);
    Login l;
    log_in(l, n);

    // bQuerySecondParam asks for the 803 structure as well, which supplies P2PSwitch; without it
    // only the first part answers.
    auto [result, info] = query(l.dev, VLNET_PARAM_VERSION, 900, R"({"bQuerySecondParam": true})");
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(info["DeviceName"], state(n)["name"]);
    EXPECT_EQ(info["HardwareVer"], state(n)["firmware"]);
    EXPECT_EQ(info["SoftwareVer"], state(n)["firmware"]);
    EXPECT_EQ(info["P2pUID"], "VLP 12");
    EXPECT_EQ(info["P2PSwitch"], 1) << "the second part";
    EXPECT_EQ(info["IpAddr"], state(n)["network"]["ip"]);

    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(
        set_page(l.dev, VLNET_PARAM_VERSION, lab_session::parse(R"({"DeviceName": "Yard", "P2PSwitch": 0})")),
        vl_success);
    EXPECT_EQ(state(n)["name"], "Yard");
    EXPECT_EQ(state(n)["info"]["p2p_switch"], false);
    // The set carries DeviceName and P2PSwitch only, and the UID is not changed by the page.
    EXPECT_EQ(state(n)["p2p_id"], "VLP 12") << "the device keeps its own UID";

    // A device that does not read 803: no answer lacking its keys, the
    // query fails; the first part alone still answers.
    sim->must(R"({"cmd":"fault","device":)" + std::to_string(n) + R"(,"param_faults":{"803":{"query":-4}}})");
    EXPECT_EQ(query(l.dev, VLNET_PARAM_VERSION, 900, R"({"bQuerySecondParam": true})").first, vl_fail);
    auto [first_part, first_only] = query(l.dev, VLNET_PARAM_VERSION, 900, "{}");
    ASSERT_EQ(first_part, vl_success);
    EXPECT_FALSE(first_only.isMember("NVRVersion"));
    sim->must(R"({"cmd":"fault","device":)" + std::to_string(n) + R"(,"param_faults":{}})");

    auto [disks_result, disks] = query(l.dev, VLNET_PARAM_STORAGE);
    ASSERT_EQ(disks_result, vl_success);
    ASSERT_EQ(disks.size(), 2u);
    // 1 TiB is 2^40 bytes, and 2^40 / 1024 = 2^30 = 1073741824 KiB; 4 TiB is 2^32 KiB, which wraps
    // to 0 in a 32-bit field.
    EXPECT_EQ(disks[0]["HddTotalSize"].asUInt(), 1073741824u);
    EXPECT_EQ(disks[1]["HddTotalSize"].asUInt(), 0u) << "4 TiB in KiB, cut to 32 bits";
    EXPECT_EQ(disks[0]["OverWrite"], 1);
    Json::Value change = disks;
    change[0]["OverWrite"] = 0;
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_STORAGE, change), vl_success);
    EXPECT_EQ(query(l.dev, VLNET_PARAM_STORAGE).second[1]["OverWrite"], 0);
}

} // namespace network_lab_test
