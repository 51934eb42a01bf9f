// The device information (502, 803), disk (503) and network (511, 600,
// 548) rows through the central query and write, without a network.
#include "row_device.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

namespace device_info_rows_test
{

using namespace devsim;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Returns the text of a fixed-width field that starts at byte at. The text ends at the first zero
// byte or after width bytes, so a field filled to its end with no terminator still reads whole: 36
// bytes of 'n' give a 36-character string. b must hold at least at + width bytes.
std::string textAt(const Bytes& b, std::size_t at, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && b[at + n])
        ++n;
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// A RowDevice holding one four-channel device of kind Nvr, with its name, number, identity texts
// and network settings set, so the tests can find these values at fixed offsets in the rows they
// query.
struct Recorder : RowDevice {
    Recorder()
    {
        Device d;
        d.kind = Kind::Nvr;
        d.channels.resize(4);
        d.name = "Hall";
        d.deviceId = 12;
        d.mac = "00:11:22:33:44:55";
        d.serial = "VLN000001000001";
        d.firmware = "V5.2.1 build 7";
        d.model = "NVR-4";
        d.p2pId = "VLP00000001";
        d.net.ip = "10.1.0.5";
        d.net.mask = "255.255.0.0";
        d.net.gateway = "10.1.0.1";
        d.net.webPort = 8080;
        add(d);
    }
};

} // namespace

// Fields the constructor does not set, such as the port read at 248 and the "offline" text at 256,
// come from the device's defaults.
TEST(DeviceInfoRows, TheDeviceInformationIsTheDevicesOwnAndTakesOnlyItsNameAndNumber)
{
    Recorder r;
    Bytes info;
    // The size is asserted first because the checks below index up to byte 604 of the answer.
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_VERSION, info), vlwire::kOk);
    ASSERT_EQ(info.size(), std::size_t(VLNET_PARAM_VERSION_SIZE));
    EXPECT_EQ(textAt(info, 4, 36), "Hall");
    EXPECT_EQ(vlwire::getU32(info.data() + 40), 12u);
    // The identity texts each sit in their own fixed-width field. The firmware text is checked
    // both at 117 and at VLNET_PARAM_VERSION_TEXT, which the test expects to be the same offset.
    EXPECT_EQ(textAt(info, 81, 36), "00:11:22:33:44:55");
    EXPECT_EQ(textAt(info, 117, 36), "V5.2.1 build 7");
    EXPECT_EQ(textAt(info, VLNET_PARAM_VERSION_TEXT, 36), "V5.2.1 build 7");
    EXPECT_EQ(textAt(info, 225, 19), "10.1.0.5");
    EXPECT_EQ(vlwire::getU32(info.data() + 248), 9000u);
    EXPECT_EQ(vlwire::getU32(info.data() + 252), 8080u);
    EXPECT_EQ(textAt(info, 256, 35), "offline");
    EXPECT_EQ(info[291], 0);
    EXPECT_EQ(textAt(info, 340, 45), "VLP00000001");
    EXPECT_EQ(textAt(info, 433, 17), "VLN000001000001");
    EXPECT_EQ(textAt(info, 585, 16), "255.255.0.0");
    EXPECT_EQ(Bytes(info.begin() + 601, info.begin() + 605), (Bytes { 10, 1, 0, 1 }));

    // The settable fields tests need: the DDNS status as a number, a P2P
    // UID with a blank.
    r.change([](Device& d) {
        // With ddnsCodeForm set, the status field at 256 starts with the code as a number (3)
        // instead of the "offline" text, and byte 291 changes from 0 to 0xAA.
        d.info.ddnsCodeForm = true;
        d.info.ddnsCode = 3;
        d.p2pId = "VLP 0001";
    });
    // The row is queried again because info still holds the bytes from before the change.
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_VERSION, info), vlwire::kOk);
    EXPECT_EQ(info[256], 3);
    EXPECT_EQ(info[291], 0xAA);
    EXPECT_EQ(textAt(info, 340, 45), "VLP 0001");

    // A write changes the name and the number; the rest is the device's.
    Bytes written = info;
    // The whole 36-byte name field is cleared first, so nothing of the earlier name remains after
    // the new one.
    std::memset(written.data() + 4, 0, 36);
    std::memcpy(written.data() + 4, "Gate", 4);
    vlwire::putU32(written.data() + 40, 99);
    // The firmware text and the IP field are altered in the written bytes. After the write, the
    // device's firmware and ip are unchanged, because only the name and the number are taken.
    std::memcpy(written.data() + 117, "V9", 3);
    std::memset(written.data() + 225, 0, 19);
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_VERSION, {}, written), vlwire::kOk);
    const Device after = r.device();
    EXPECT_EQ(after.name, "Gate");
    EXPECT_EQ(after.deviceId, 99u);
    EXPECT_EQ(after.firmware, "V5.2.1 build 7");
    EXPECT_EQ(after.net.ip, "10.1.0.5");
    // A name filling all 36 bytes is read to the field's end.
    std::memset(written.data() + 4, 'n', 36);
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_VERSION, {}, written), vlwire::kOk);
    EXPECT_EQ(r.device().name, std::string(36, 'n'));
    // An all-zero name field is an empty name and is refused, so the name stays as the 36 'n'
    // characters.
    std::memset(written.data() + 4, 0, 36);
    EXPECT_EQ(r.writeRaw(VLNET_PARAM_VERSION, {}, written), vlwire::kBadRequest) << "an empty name";
}

// Byte 56 of the second part is the P2P switch, 1 by default. Byte 72 repeats the firmware text in
// a 64-byte field.
TEST(DeviceInfoRows, TheSecondPartCarriesTheP2pSwitchAndIsRefusedByItsFault)
{
    Recorder r;
    Bytes second;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_DEVICE_INFO2, second), vlwire::kOk);
    EXPECT_EQ(second[56], 1);
    EXPECT_EQ(textAt(second, 72, 64), "V5.2.1 build 7");
    second[56] = 0;
    // Writing 0 clears the device's p2pSwitch. The first part then shows 0 at byte 471, because
    // both parts are built from the same device.
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_DEVICE_INFO2, {}, second), vlwire::kOk);
    EXPECT_FALSE(r.device().info.p2pSwitch);
    Bytes info;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_VERSION, info), vlwire::kOk);
    EXPECT_EQ(info[471], 0) << "the first part shows the switch too";
    // A switch takes only 0 or 1, so 2 is refused.
    second[56] = 2;
    EXPECT_EQ(r.writeRaw(VLNET_PARAM_DEVICE_INFO2, {}, second), vlwire::kBadRequest);

    // Setting a query fault for this row makes the query return that code instead of data.
    r.change([](Device& d) { d.faults.params[VLNET_PARAM_DEVICE_INFO2].query = vlwire::kUnsupported; });
    EXPECT_EQ(r.queryRaw(VLNET_PARAM_DEVICE_INFO2, second), vlwire::kUnsupported);
}

TEST(DeviceInfoRows, DisksComeWithTheirSizesAndOnlyTheStorageSettingsAreWritten)
{
    // disks is the device's disk count and bytes the listed sizes. A disk past the end of the list
    // gets 2 TiB (2 << 40). In the third case disks 0 and 1 take 1 TiB and 5 TiB, and disk 2 falls
    // back to 2 TiB.
    struct Case {
        int disks;
        std::vector<std::uint64_t> bytes;
    };
    const Case cases[] = {
        { 0, {} },
        { 1, {} },
        { 3, { 1ull << 40, 5ull << 40 } },
    };
    constexpr std::size_t kHeader = VLNET_PARAM_STORAGE_HEADER_SIZE;
    constexpr std::size_t kDisk = VLNET_PARAM_STORAGE_SIZE;
    for (const Case& c : cases) {
        Recorder r;
        r.change([&](Device& d) {
            d.disks = c.disks;
            d.info.diskBytes = c.bytes;
        });
        Bytes data;
        ASSERT_EQ(r.queryRaw(VLNET_PARAM_STORAGE, data), vlwire::kOk);
        // The answer is one header followed by one record per disk. With zero disks it is the
        // header alone.
        ASSERT_EQ(data.size(), kHeader + std::size_t(c.disks) * kDisk);
        EXPECT_EQ(data[4], 1) << "overwrite on";
        EXPECT_EQ(textAt(data, 528, 16), "Auto");
        for (int i = 0; i < c.disks; ++i) {
            std::uint64_t total = 0;
            // The 8-byte total at offset 16 of each disk record is read with memcpy in the host's
            // byte order.
            std::memcpy(&total, data.data() + kHeader + std::size_t(i) * kDisk + 16, 8);
            const std::uint64_t expected
                = std::size_t(i) < c.bytes.size() ? c.bytes[std::size_t(i)] : 2ull << 40;
            EXPECT_EQ(total, expected);
            // Byte 41 of each disk record is the disk's 1-based number.
            EXPECT_EQ(data[kHeader + std::size_t(i) * kDisk + 41], i + 1);
        }
    }

    Recorder r;
    Bytes data;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_STORAGE, data), vlwire::kOk);
    // Only the header is written: overwrite at byte 4 is turned off and byte 7 is set to 1. A
    // second query must return exactly this header.
    Bytes header(data.begin(), data.begin() + kHeader);
    header[4] = 0;
    header[7] = 1;
    // On failure, r.note is printed to show why the device refused.
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_STORAGE, header, {}), vlwire::kOk) << r.note.toStyledString();
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_STORAGE, data), vlwire::kOk);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + kHeader), header);
    Bytes factory;
    // The true argument asks for the factory values, where overwrite is still 1 after the write.
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_STORAGE, factory, true), vlwire::kOk);
    EXPECT_EQ(factory[4], 1);

    // The disks are the device's; a switch is 0 or 1; a header alone is
    // only for the rows that take one.
    Bytes disk(data.begin() + kHeader, data.begin() + kHeader + kDisk);
    // Disk records are the device's own, so a write that carries one is refused.
    EXPECT_EQ(r.writeRaw(VLNET_PARAM_STORAGE, header, disk), vlwire::kBadRequest);
    header[4] = 2;
    EXPECT_EQ(r.writeRaw(VLNET_PARAM_STORAGE, header, {}), vlwire::kBadRequest);
    // RECORD_CONFIG with a header and no records is refused, because only some rows accept a
    // header alone.
    EXPECT_EQ(r.writeRaw(VLNET_PARAM_RECORD_CONFIG, Bytes(VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE, 0), {}),
        vlwire::kBadRequest);
}

TEST(NetworkRows, TheNetworkStructuresAreTheDevicesRealSettings)
{
    // The network row carries the IP and mask as four bytes each at 4 and 8, the media port at 16
    // and the web port at 20. Byte 265 marks IPv6 in use.
    Recorder r;
    Bytes net;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_NETWORK, net), vlwire::kOk);
    EXPECT_EQ(Bytes(net.begin() + 4, net.begin() + 8), (Bytes { 10, 1, 0, 5 }));
    EXPECT_EQ(Bytes(net.begin() + 8, net.begin() + 12), (Bytes { 255, 255, 0, 0 }));
    EXPECT_EQ(vlwire::getU32(net.data() + 16), 9000u);
    EXPECT_EQ(vlwire::getU32(net.data() + 20), 8080u);
    EXPECT_EQ(net[265], 1) << "the device uses IPv6";
    Bytes rtsp;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_RTSP, rtsp), vlwire::kOk);
    EXPECT_EQ(vlwire::getU32(rtsp.data() + 4), 554u);

    // What the device does not act on is kept as written.
    net[36] = 'u';
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_NETWORK, {}, net), vlwire::kOk);
    Bytes again;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_NETWORK, again), vlwire::kOk);
    EXPECT_EQ(again, net);

    // A device refuses no address, no netmask and port 0.
    struct Bad {
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    // Each case starts from the accepted bytes and spoils one field: a zero address, a mask whose
    // one bits are not contiguous, or a port field. Every such write must be refused.
    const Bad bad[] = {
        { 4, { 0, 0, 0, 0 } },
        { 8, { 255, 0, 255, 0 } },
        { 16, { 0, 0, 0, 0 } },
        { 20, { 0, 0, 1, 0 } },
    };
    for (const Bad& b : bad) {
        Bytes changed = net;
        std::copy(b.bytes.begin(), b.bytes.end(), changed.begin() + long(b.at));
        EXPECT_EQ(r.writeRaw(VLNET_PARAM_NETWORK, {}, changed), vlwire::kBadRequest) << b.at;
    }
    Bytes noPort = rtsp;
    vlwire::putU32(noPort.data() + 4, 0);
    EXPECT_EQ(r.writeRaw(VLNET_PARAM_RTSP, {}, noPort), vlwire::kBadRequest);
    // None of the refused writes moved the device from its address.
    EXPECT_EQ(r.device().net.ip, "10.1.0.5");
}

TEST(NetworkRows, ANetworkWriteMovesTheDeviceOnlyWhenItsSessionIsQuiet)
{
    Recorder r;
    Bytes net;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_NETWORK, net), vlwire::kOk);
    const std::uint8_t moved[] = { 10, 1, 0, 77 };
    std::memcpy(net.data() + 4, moved, 4);
    vlwire::putU32(net.data() + 16, 9100);

    QuietStep quiet;
    // Passing a QuietStep lets the write hand the move back instead of applying it. quiet is true
    // when a step is waiting and the device keeps its old address.
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_NETWORK, {}, net, &quiet), vlwire::kOk);
    ASSERT_TRUE(quiet) << "a session runs the move itself";
    EXPECT_EQ(r.device().net.ip, "10.1.0.5") << "not before the session is quiet";

    // The IPv6 and RTSP structures of the same set act at once.
    Bytes ipv6;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_IPV6, ipv6), vlwire::kOk);
    // The IPv6 and RTSP writes made while the move waits are applied straight away.
    std::memcpy(ipv6.data() + 48, "2001:db8::5", 11);
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_IPV6, {}, ipv6), vlwire::kOk);
    Bytes rtsp;
    ASSERT_EQ(r.queryRaw(VLNET_PARAM_RTSP, rtsp), vlwire::kOk);
    vlwire::putU32(rtsp.data() + 4, 8554);
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_RTSP, {}, rtsp), vlwire::kOk);
    EXPECT_EQ(r.device().net.ipv6, "2001:db8::5");
    EXPECT_EQ(r.device().net.rtspPort, 8554);

    // Running the held step applies the move. The move keeps the IPv6 address and RTSP port
    // written in between instead of overwriting them, and afterwards the store finds the device by
    // its new IP.
    quiet(r.store, r.id);
    const Device after = r.device();
    EXPECT_EQ(after.net.ip, "10.1.0.77");
    EXPECT_EQ(after.net.mediaPort, 9100);
    EXPECT_EQ(after.net.ipv6, "2001:db8::5") << "the move keeps what came in between";
    EXPECT_EQ(after.net.rtspPort, 8554);
    EXPECT_EQ(r.store.findByIp("10.1.0.77"), std::optional<int>(r.id));

    // Without a session the move is at once.
    const std::uint8_t back[] = { 10, 1, 0, 5 };
    std::memcpy(net.data() + 4, back, 4);
    // Without a QuietStep the move is applied inside writeRaw.
    ASSERT_EQ(r.writeRaw(VLNET_PARAM_NETWORK, {}, net), vlwire::kOk);
    EXPECT_EQ(r.device().net.ip, "10.1.0.5");
    std::memcpy(ipv6.data() + 48, "not-v6", 7);
    // Text that is not an IPv6 address is refused.
    EXPECT_EQ(r.writeRaw(VLNET_PARAM_IPV6, {}, ipv6), vlwire::kBadRequest);
}

} // namespace device_info_rows_test
