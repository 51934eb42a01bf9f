// A recorder's IP channels (530), its LAN list (310), a LAN camera's
// network through it (848) and the OSD bytes it keeps (573), through the
// central query and write, without a network.
#include "model/records.h"
#include "row_device.h"
#include "settings/ip_channels.h"
#include "settings/stream_osd.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace devsim;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// The one account every simulated device here carries. A binding or camera-network write that
// gives another password is refused by the camera, as the tests below show.
User admin()
{
    User u;
    u.name = "admin";
    u.password = "Admin_123";
    u.admin = true;
    return u;
}

Device camera(const std::string& ip, int channels, bool online = true)
{
    Device d;
    d.kind = Kind::Ipc;
    d.channels.resize(std::size_t(channels));
    d.users.push_back(admin());
    d.net.ip = ip;
    d.net.mask = "255.255.0.0";
    d.net.gateway = "192.168.0.1";
    d.mac = "02:56:4C:00:00:" + ip.substr(ip.rfind('.') + 1);
    d.name = "CAM-" + ip;
    d.model = "VL-IPC-4M20";
    d.firmware = "V8.1.2";
    d.faults.offline = !online;
    return d;
}

// A recorder of four IP channels (channel 2 offline) at 192.168.1.10 with
// cameras around it: A at .20 (two channels), B offline at .21, C in
// another subnet, and another recorder at .30.
struct Lan : RowDevice {
    // Store indexes: `recorder` comes from RowDevice's add, and `a` is camera A, which the
    // camera-network test moves.
    int recorder = 0;
    int a = 0;
    Lan()
    {
        Device d;
        d.kind = Kind::Nvr;
        d.channels.resize(4);
        d.channels[2].online = false;
        d.users.push_back(admin());
        d.net.ip = "192.168.1.10";
        d.net.mask = "255.255.0.0";
        recorder = add(d);
        a = store.add(camera("192.168.1.20", 2));
        store.add(camera("192.168.1.21", 1, false));
        store.add(camera("10.1.1.1", 1));
        // A copy of the recorder with its channels and account, so only its address differs; it
        // stays in the subnet but is listed only when a LAN switch asks for it.
        Device other = d;
        other.net.ip = "192.168.1.30";
        store.add(other);
    }
    // The admin's key from the recorder's device-info record. A LAN query carrying any other key
    // is answered kRefused.
    std::uint32_t userKey()
    {
        std::uint32_t key = 0;
        store.read(
            recorder, [&](const Device& d) { key = deviceInfoRecord(d, d.findUser("admin")).user_key; });
        return key;
    }
    // Sends one LAN-camera temporary-parameter query and cuts the answer into whole
    // VLNET_LAN_CAMERA records. `note` is cleared first, so it holds only this call's notes.
    std::int32_t lan(std::vector<VLNET_LAN_CAMERA>& out, std::uint32_t key)
    {
        vlwire::TemporaryParam t;
        t.command = VLNET_TEMP_PARAM_LAN_CAMERAS;
        t.userKey = key;
        t.recordSize = VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE;
        note = Json::Value();
        Bytes data;
        const std::int32_t result
            = queryTemporaryParam(store, recorder, "admin", vlwire::encodeTemporaryParam(t), note, data);
        out.clear();
        // Only whole records are copied: an answer of two and a half records' bytes yields two,
        // and the trailing bytes are dropped.
        for (std::size_t at = 0; at + sizeof(VLNET_LAN_CAMERA) <= data.size();
             at += sizeof(VLNET_LAN_CAMERA)) {
            VLNET_LAN_CAMERA r;
            std::memcpy(&r, data.data() + at, sizeof r);
            out.push_back(r);
        }
        return result;
    }
    std::vector<std::string> lanAddresses()
    {
        std::vector<VLNET_LAN_CAMERA> found;
        EXPECT_EQ(lan(found, userKey()), vlwire::kOk);
        std::vector<std::string> out;
        for (const auto& r : found)
            out.push_back(std::to_string(r.ip[0]) + "." + std::to_string(r.ip[1]) + "."
                + std::to_string(r.ip[2]) + "." + std::to_string(r.ip[3]) + ":" + std::to_string(r.port) + " "
                + r.device_class);
        return out;
    }
};

// Reads a record back from the bytes a query returned, after checking that their length is the
// record's size.
template <typename Record> Record as(const Bytes& b)
{
    Record r;
    EXPECT_EQ(b.size(), sizeof r);
    std::memcpy(&r, b.data(), sizeof r);
    return r;
}

// The raw byte image of a record, the inverse of `as`, used to build write requests.
template <typename Record> Bytes bytes(const Record& r)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

// A binding of IP channel `channel` to `address`:`port` as a client sends
// it: the address as text only.
VLNET_IP_CHANNEL_PARAM binding(int channel, const char* address, std::uint32_t port, const char* password)
{
    // Zero-filled, so the `ip` octets stay 0 and the recorder must take the address from the text
    // alone.
    VLNET_IP_CHANNEL_PARAM r {};
    r.size = sizeof r;
    // A record names its channel by bit, as the read test checks with 1 << i.
    r.channel_mask = vlwire::channelMaskWord(channel);
    std::strcpy(r.address, address);
    r.port = port;
    std::strcpy(r.user, "admin");
    std::strcpy(r.password, password);
    r.enabled = 1;
    return r;
}

} // namespace

// Without any write, each online channel reads as bound to 172.20.0.(10 + channel) on port 9000
// and linked, channel 2 reads as unbound, and the factory copy has every channel unbound.
TEST(IpChannelRows, OnlineChannelsAreBoundToPoeCamerasUntilWrittenAndTheFactoryCopyBindsNone)
{
    Lan lan;
    const std::vector<Bytes> records = lan.records(VLNET_PARAM_IP_CHANNELS);
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto r = as<VLNET_IP_CHANNEL_PARAM>(records[i]);
        EXPECT_EQ(r.size, 768);
        EXPECT_EQ(r.channel_mask, 1u << i);
        EXPECT_EQ(r.enabled, i == 2 ? 0 : 1) << i;
        if (i != 2) {
            EXPECT_EQ(r.ip[0], 172);
            // For example, channel 3 reads 172.20.0.13.
            EXPECT_EQ(r.ip[3], 10 + i);
            EXPECT_EQ(r.port, 9000u);
            EXPECT_EQ(r.status, 1);
            EXPECT_STREQ(r.address, ("172.20.0." + std::to_string(10 + i)).c_str());
        }
    }
    // The `true` argument asks for the factory copy rather than the current records.
    for (const Bytes& b : lan.records(VLNET_PARAM_IP_CHANNELS, true))
        EXPECT_EQ(as<VLNET_IP_CHANNEL_PARAM>(b).enabled, 0);
}

// Camera B is offline, C is in another subnet and the other recorder is not listed by default, so
// only A remains.
TEST(IpChannelRows, TheLanListHoldsTheSubnetsOnlineCamerasForTheUsersKeyOnly)
{
    Lan lan;
    std::vector<VLNET_LAN_CAMERA> found;
    EXPECT_EQ(lan.lan(found, lan.userKey() + 1), vlwire::kRefused);
    EXPECT_EQ(lan.lanAddresses(), std::vector<std::string> { "192.168.1.20:9000 IPC" });
    ASSERT_EQ(lan.lan(found, lan.userKey()), vlwire::kOk);
    const VLNET_LAN_CAMERA& r = found.at(0);
    EXPECT_EQ(r.mask[1], 255);
    EXPECT_EQ(r.mask[2], 0);
    EXPECT_EQ(r.gateway[0], 192);
    EXPECT_EQ(r.channels, 2);
    EXPECT_STREQ(r.user, "admin");
    EXPECT_STREQ(r.password, "") << "a search tells no password";
    EXPECT_STREQ(r.mac, "02:56:4C:00:00:20");
    EXPECT_STREQ(r.device_type, "VL-IPC-4M20");
    EXPECT_EQ(r.device_type_high, 4u << 8);

    // On demand: another recorder, a copy of the first bound channel's
    // camera, or the one record of a recorder that found nothing.
    setLanSwitches(lan.recorder, { true, true, false });
    // The first two switches add the other recorder and a copy of channel 0's camera at
    // 172.20.0.10.
    EXPECT_EQ(lan.lanAddresses(),
        (std::vector<std::string> {
            "192.168.1.20:9000 IPC", "192.168.1.30:9000 NVR", "172.20.0.10:9000 IPC" }));
    setLanSwitches(lan.recorder, { true, true, true });
    // The third switch answers with one empty record: zero address, zero port and no class text.
    EXPECT_EQ(lan.lanAddresses(), std::vector<std::string> { "0.0.0.0:0 " });
    // Turns the on-demand answers off again before the test ends.
    setLanSwitches(lan.recorder, {});
}

TEST(IpChannelRows, BindingALanCameraMakesItsChannelOnlineWithWhatTheRecorderLearns)
{
    Lan lan;
    // Channel 2 (offline) bound to camera A with its password.
    ASSERT_EQ(lan.write(VLNET_PARAM_IP_CHANNELS, { bytes(binding(2, "192.168.1.20", 9000, "Admin_123")) }),
        vlwire::kOk)
        << lan.note.toStyledString();
    // The note says, record by record, whether the binding reached its camera.
    EXPECT_EQ(lan.note["linked"][0], true);
    auto r = as<VLNET_IP_CHANNEL_PARAM>(lan.records(VLNET_PARAM_IP_CHANNELS).at(2));
    EXPECT_EQ(r.enabled, 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.ip[3], 20) << "the octets follow the address text";
    EXPECT_EQ(r.camera_channels, 2);
    EXPECT_STREQ(r.mac, "02:56:4C:00:00:20");
    EXPECT_STREQ(r.camera_name, "CAM-192.168.1.20");
    EXPECT_TRUE(lan.device(lan.recorder).channels[2].online);
    // One VLNET_CHANNEL_STATUS per channel back to back, so channel 2 starts at twice the record
    // size.
    const Bytes status = channelStatusMessage(lan.device(lan.recorder));
    VLNET_CHANNEL_STATUS ch2;
    std::memcpy(&ch2, status.data() + 2 * sizeof ch2, sizeof ch2);
    // State 2 is what an online channel reads in the device-model tests.
    EXPECT_EQ(ch2.cur_chn_state, 2) << "the channel status record follows";

    // A password the camera refuses: bound, not linked, offline.
    ASSERT_EQ(lan.write(VLNET_PARAM_IP_CHANNELS, { bytes(binding(2, "192.168.1.20", 9000, "wrong")) }),
        vlwire::kOk);
    // The binding is kept (enabled 1) but unlinked (status 0), and the channel goes offline.
    r = as<VLNET_IP_CHANNEL_PARAM>(lan.records(VLNET_PARAM_IP_CHANNELS).at(2));
    EXPECT_EQ(r.enabled, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(lan.device(lan.recorder).channels[2].online);

    // Unbound: offline; an address no device has is a PoE camera, linked.
    VLNET_IP_CHANNEL_PARAM off = binding(2, "192.168.1.20", 9000, "Admin_123");
    off.enabled = 0;
    ASSERT_EQ(lan.write(VLNET_PARAM_IP_CHANNELS, { bytes(off), bytes(binding(3, "172.20.9.9", 80, "")) }),
        vlwire::kOk);
    EXPECT_FALSE(lan.device(lan.recorder).channels[2].online);
    EXPECT_TRUE(lan.device(lan.recorder).channels[3].online);

    // Refused whole: a channel the recorder lacks, a bound one without an
    // address.
    EXPECT_EQ(
        lan.write(VLNET_PARAM_IP_CHANNELS,
            { bytes(binding(1, "192.168.1.20", 9000, "")), bytes(binding(4, "192.168.1.20", 9000, "")) }),
        vlwire::kBadRequest);
    // A bound record with an empty address is refused as well.
    EXPECT_EQ(lan.write(VLNET_PARAM_IP_CHANNELS, { bytes(binding(1, "", 9000, "")) }), vlwire::kBadRequest);
    EXPECT_EQ(as<VLNET_IP_CHANNEL_PARAM>(lan.records(VLNET_PARAM_IP_CHANNELS).at(1)).ip[0], 172)
        << "unchanged";
}

TEST(IpChannelRows, ACameraNetworkThroughTheRecorderMovesTheCamera)
{
    Lan lan;
    // Zero-filled, so `port` is 0; a port of 0 leaves the camera's media port as it was.
    VLNET_CAMERA_NETWORK_PARAM n {};
    n.size = sizeof n;
    const std::uint8_t old_ip[] = { 192, 168, 1, 20 };
    const std::uint8_t new_ip[] = { 192, 168, 1, 25 };
    const std::uint8_t mask[] = { 255, 255, 255, 0 };
    std::memcpy(n.old_ip, old_ip, 4);
    std::memcpy(n.new_ip, new_ip, 4);
    std::memcpy(n.mask, mask, 4);
    std::strcpy(n.user, "admin");
    std::strcpy(n.password, "wrong");
    // A refused password still answers kOk; the refusal appears only in the note, and the camera
    // does not move.
    ASSERT_EQ(lan.write(VLNET_PARAM_CAMERA_NETWORK, { bytes(n) }), vlwire::kOk);
    EXPECT_EQ(lan.note["error"], "the camera refuses the user or password");
    EXPECT_EQ(lan.device(lan.a).net.ip, "192.168.1.20");

    std::strcpy(n.password, "Admin_123");
    // The MAC is given in lower case against the camera's upper-case one, and the move still
    // happens, so the match ignores case.
    std::strcpy(n.mac, "02:56:4c:00:00:20");
    ASSERT_EQ(lan.write(VLNET_PARAM_CAMERA_NETWORK, { bytes(n) }), vlwire::kOk);
    EXPECT_EQ(lan.note["moved"], lan.a) << lan.note.toStyledString();
    EXPECT_EQ(lan.device(lan.a).net.ip, "192.168.1.25");
    EXPECT_EQ(lan.device(lan.a).net.mask, "255.255.255.0");
    EXPECT_EQ(lan.device(lan.a).net.mediaPort, 9000) << "a port of 0 stays";

    // The same request again now fails, because the camera has left the old address.
    ASSERT_EQ(lan.write(VLNET_PARAM_CAMERA_NETWORK, { bytes(n) }), vlwire::kOk);
    EXPECT_EQ(lan.note["error"], "no camera at 192.168.1.20");
}

TEST(IpChannelRows, OsdKeepsTheBytesItDoesNotActOnAndMapsTheTimeAndDateNibbles)
{
    Lan lan;
    std::vector<Bytes> records = lan.records(VLNET_PARAM_OSD);
    ASSERT_EQ(records.size(), 4u);
    auto r = as<VLNET_OSD_PARAM>(records[1]);
    // The macro packs the time and date modes into one field; web OSD later reads these as 12
    // hours and DD-MM-YYYY.
    r.time_date_mode = VLNET_OSD_TIME_DATE(VLNET_OSD_TIME_12H, VLNET_OSD_DATE_DMY);
    // These fields, and the bytes set below, are ones the recorder does not act on; the write must
    // keep them byte for byte.
    r.flicker_ctrl = 2;
    std::strcpy(r.name2, "Second");
    std::strcpy(r.rows[10], "last row");
    r.colours[3][3] = 16;
    r.reserved1568[127] = 9;
    records[1] = bytes(r);
    // All four records are written back, and only channel 1's record has changed.
    ASSERT_EQ(lan.write(VLNET_PARAM_OSD, records), vlwire::kOk) << lan.note.toStyledString();
    EXPECT_EQ(lan.records(VLNET_PARAM_OSD)[1], records[1]) << "every byte as written";
    // The web view names channel index 1 as "CH2".
    const Json::Value web = webOsd(lan.device(lan.recorder), Json::Value());
    EXPECT_EQ(web["channel_info"]["CH2"]["datetime"]["time_format"], 12);
    EXPECT_EQ(web["channel_info"]["CH2"]["datetime"]["date_format"], "DD-MM-YYYY");
    EXPECT_EQ(as<VLNET_OSD_PARAM>(lan.records(VLNET_PARAM_OSD, true)[1]).flicker_ctrl, 0)
        << "the factory copy";
}
