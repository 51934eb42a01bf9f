// The identifier, wizard, push and cloud rows (582, 720, 728, 805, 596,
// 828) without a network: what a device reports before anything was
// written, and what it keeps of each write.
#include "row_device.h"
#include "vlnet.h"

#include <cstring>
#include <gtest/gtest.h>

namespace setup_cloud_rows_test
{

using namespace devsim;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// A recorder of three channels with an identity of its own.
struct Camera : RowDevice {
    // An Nvr with three channels and its own id, type and hardware text, added through `add`,
    // which also gives it the admin user because `users` is empty.
    Camera()
    {
        Device d;
        d.kind = Kind::Nvr;
        d.deviceType = 3;
        d.deviceId = 0xC0FFEE01u;
        d.hardware = "HW-2.5-long-board-text";
        d.channels.resize(3);
        add(d);
    }
    // Hides `RowDevice::query`: header and records come back unsplit, as one buffer.
    std::int32_t query(int message, Bytes& data, bool defaults = false)
    {
        return queryRaw(message, data, defaults);
    }
    // A SET_PARAM of `records` (and `header`) with the request's last word,
    // which RowDevice's writes leave 0.
    std::int32_t write(int message, const Bytes& records, std::uint32_t word16 = 0, const Bytes& header = {})
    {
        const std::uint32_t size = vlwire::writeRecordSize(*vlwire::paramSizes(message));
        // Offset 0 holds the message, 8 the record size, 12 the record count, 16 the header length
        // and 20 the last word; header bytes then records follow the fixed head.
        Bytes payload(vlwire::kSetParamHeadSize);
        vlwire::putU32(payload.data(), std::uint32_t(message));
        vlwire::putU32(payload.data() + 8, size);
        vlwire::putU32(payload.data() + 12, std::uint32_t(records.size() / size));
        vlwire::putU32(payload.data() + 16, std::uint32_t(header.size()));
        vlwire::putU32(payload.data() + 20, word16);
        payload.insert(payload.end(), header.begin(), header.end());
        payload.insert(payload.end(), records.begin(), records.end());
        // Cleared so that after the call `note` holds only what this write noted.
        note = Json::Value();
        return writeParam(store, id, "admin", payload, note);
    }
    // The bytes stored for (message, channel) in the device's params, or empty when nothing was
    // stored; this tells a stored write apart from an answer built from the device's own fields.
    Bytes kept(int message, int channel)
    {
        const Device d = device();
        const auto it = d.params.find({ message, channel });
        return it == d.params.end() ? Bytes() : it->second;
    }
};

// Joins two 32-bit words, the one at `p` as the low half and the one at `p + 4` as the high half.
std::uint64_t u64(const std::uint8_t* p)
{
    return std::uint64_t(vlwire::getU32(p)) | std::uint64_t(vlwire::getU32(p + 4)) << 32;
}

} // namespace

TEST(SetupCloudRows, TheIdentifiersAreTheDevicesOwnUntilWritten)
{
    Camera c;
    Bytes data;
    ASSERT_EQ(c.query(VLNET_PARAM_PRODUCT_INFO, data), vlwire::kOk);
    ASSERT_EQ(data.size(), std::size_t(VLNET_PARAM_PRODUCT_INFO_SIZE)) << "the header alone";
    // Before any write the header holds its own size 32, the device id at 4, the hardware text at
    // 8 and the device type at 24.
    EXPECT_EQ(vlwire::getU32(data.data()), 32u);
    EXPECT_EQ(vlwire::getU32(data.data() + 4), 0xC0FFEE01u);
    // The 22-character hardware text is cut to its first 15 bytes, leaving room for a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data() + 8)), "HW-2.5-long-boa") << "15 bytes";
    EXPECT_EQ(data[24], 3);
    EXPECT_TRUE(c.kept(VLNET_PARAM_PRODUCT_INFO, 0).empty()) << "a read stores nothing";

    // The program's write: a structure of 32 bytes, custom type without NUL.
    Bytes product(VLNET_PARAM_PRODUCT_INFO_SIZE, 0);
    vlwire::putU32(product.data(), 32);
    vlwire::putU32(product.data() + 4, 0x1A2B);
    // Sixteen bytes with no terminator fill offsets 8 to 23; the query below must return them byte
    // for byte, so stored bytes replace the device's own fields.
    std::memcpy(product.data() + 8, "CustomTypeLonger", 16);
    product[24] = 0xFF;
    ASSERT_EQ(c.write(VLNET_PARAM_PRODUCT_INFO, product), vlwire::kOk) << c.note.toStyledString();
    ASSERT_EQ(c.query(VLNET_PARAM_PRODUCT_INFO, data), vlwire::kOk);
    EXPECT_EQ(data, product);
    EXPECT_EQ(c.kept(VLNET_PARAM_PRODUCT_INFO, 0), product);
}

TEST(SetupCloudRows, TheWizardAndSubscriptionCarryWordsWithBit31Set)
{
    Camera c;
    Bytes wizard;
    ASSERT_EQ(c.query(VLNET_PARAM_WIZARD, wizard), vlwire::kOk);
    ASSERT_EQ(wizard.size(), std::size_t(VLNET_PARAM_WIZARD_SIZE));
    EXPECT_EQ(u64(wizard.data() + 16), 0x8000000000000003ull);
    EXPECT_EQ(vlwire::getU32(wizard.data() + 24), 0x800000FFu);
    EXPECT_STREQ(reinterpret_cast<const char*>(wizard.data() + 56), "London");

    Bytes subscription;
    ASSERT_EQ(c.query(VLNET_PARAM_PUSH_SUBSCRIPTION, subscription), vlwire::kOk);
    ASSERT_EQ(subscription.size(), std::size_t(VLNET_PARAM_PUSH_SUBSCRIPTION_SIZE));
    // The low three bits, one per channel, give 0x7, with bit 31 also set.
    EXPECT_EQ(vlwire::getU32(subscription.data() + 76), 0x80000007u) << "three channels and bit 31";
    EXPECT_EQ(vlwire::getU32(subscription.data() + 268), 0u) << "no person alarms";

    // Kept as written; the factory copy stays.
    wizard[37] = 20;
    // Changes one byte in each structure; after the writes, a plain query returns them as written.
    subscription[300] = 9;
    ASSERT_EQ(c.write(VLNET_PARAM_WIZARD, wizard), vlwire::kOk);
    ASSERT_EQ(c.write(VLNET_PARAM_PUSH_SUBSCRIPTION, subscription), vlwire::kOk);
    Bytes back;
    ASSERT_EQ(c.query(VLNET_PARAM_WIZARD, back), vlwire::kOk);
    EXPECT_EQ(back, wizard);
    ASSERT_EQ(c.query(VLNET_PARAM_PUSH_SUBSCRIPTION, back), vlwire::kOk);
    EXPECT_EQ(back, subscription);
    // Asking for defaults bypasses what was stored: byte 37 reads 14 again, not the written 20.
    ASSERT_EQ(c.query(VLNET_PARAM_WIZARD, back, true), vlwire::kOk);
    EXPECT_EQ(back[37], 14);
}

TEST(SetupCloudRows, CloudStorageIsAHeaderAndARecordPerChannelWithItsMaskWord)
{
    Camera c;
    Bytes data;
    ASSERT_EQ(c.query(VLNET_PARAM_CLOUD_STORAGE, data), vlwire::kOk);
    constexpr std::size_t kHeader = VLNET_PARAM_CLOUD_STORAGE_HEADER_SIZE;
    constexpr std::size_t kRecord = VLNET_PARAM_CLOUD_STORAGE_SIZE;
    ASSERT_EQ(data.size(), kHeader + 3 * kRecord);
    // The header starts with its own size; byte 136 counts the channels and the word at 164 is the
    // three-channel mask with bit 31.
    EXPECT_EQ(vlwire::getU32(data.data()), kHeader);
    EXPECT_EQ(data[136], 3) << "channels that may upload";
    EXPECT_EQ(vlwire::getU32(data.data() + 164), 0x80000007u);
    for (int ch = 0; ch < 3; ++ch) {
        const std::uint8_t* rec = data.data() + kHeader + std::size_t(ch) * kRecord;
        // Each per-channel record starts with its size, then that channel's mask word, and holds a
        // name CH1, CH2, CH3 at offset 36.
        EXPECT_EQ(vlwire::getU32(rec), kRecord);
        EXPECT_EQ(vlwire::getU32(rec + 4), vlwire::channelMaskWord(ch));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 36)), "CH" + std::to_string(ch + 1));
    }

    // Header and records in one write: both kept.
    Bytes header(data.begin(), data.begin() + long(kHeader));
    Bytes records(data.begin() + long(kHeader), data.end());
    header[133] = 1;
    records[kRecord + 104] = 0;
    ASSERT_EQ(c.write(VLNET_PARAM_CLOUD_STORAGE, records, 0, header), vlwire::kOk) << c.note.toStyledString();
    Bytes back;
    ASSERT_EQ(c.query(VLNET_PARAM_CLOUD_STORAGE, back), vlwire::kOk);
    Bytes want = header;
    want.insert(want.end(), records.begin(), records.end());
    EXPECT_EQ(back, want);
}

TEST(SetupCloudRows, PushAndCloudDriveAreWriteOnlyAndKeptWithTheLastWordNoted)
{
    struct Case {
        int message;
        std::uint32_t word16;
    };
    // PUSH is sent with a last word of 30 and DROPBOX with 0, so the noted word is checked for
    // both a nonzero and a zero value.
    for (const Case& k : { Case { VLNET_PARAM_PUSH, 30 }, Case { VLNET_PARAM_DROPBOX, 0 } }) {
        SCOPED_TRACE(k.message);
        Camera c;
        Bytes none;
        // A query of these messages is refused and leaves the output empty, so only a write can
        // store them.
        EXPECT_EQ(c.query(k.message, none), vlwire::kUnsupported);
        EXPECT_TRUE(none.empty());
        const std::uint32_t size = vlwire::writeRecordSize(*vlwire::paramSizes(k.message));
        Bytes structure(size, 0);
        vlwire::putU32(structure.data(), size);
        structure[40] = 'x';
        ASSERT_EQ(c.write(k.message, structure, k.word16), vlwire::kOk) << c.note.toStyledString();
        EXPECT_EQ(c.note["word16"].asUInt(), k.word16);
        // The noted hex text takes two characters per byte of the written structure.
        EXPECT_EQ(c.note["hex"].asString().size(), 2u * size);
        EXPECT_EQ(c.kept(k.message, 0), structure);
    }
}

} // namespace setup_cloud_rows_test
