// The rows of the image (508), live-view (715, 820) and e-mail (514, 813)
// settings: what a device reports before any write, and what it keeps.
#include "row_device.h"
#include "vlnet.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace devsim;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// A camera of four channels, queried by a selector of its own.
struct Camera : RowDevice {
    // Four channels, so mask bits 0 to 3 each name a channel and an unrestricted query returns
    // four records.
    Camera()
    {
        Device d;
        d.channels.resize(4);
        add(d);
    }
    // Builds the query with only mask word 0 set and the record and header sizes that
    // vlwire::paramSizes gives for `message`. It runs the query as "admin" and returns the
    // selected channels' records back to back; `defaults` asks for the factory values.
    Bytes query(int message, std::uint32_t mask0 = 0xFFFFFFFF, bool defaults = false)
    {
        const vlwire::ParamSizes* p = vlwire::paramSizes(message);
        vlwire::QueryParam q;
        q.message = message;
        q.mask[0] = mask0;
        q.recordSize = p->recordSize;
        q.headerSize = p->headerSize;
        Json::Value queried;
        Bytes data;
        EXPECT_EQ(
            queryParam(store, id, "admin", vlwire::encodeQueryParam(q), queried, data, defaults), vlwire::kOk)
            << message;
        return data;
    }
    // Sends `records` with an empty header through writeRaw.
    std::int32_t write(int message, const Bytes& records) { return writeRaw(message, {}, records); }
};

// The text of a fixed-width field: up to its first NUL, or all `width` bytes when there is none.
std::string text_at(const Bytes& b, std::size_t at, std::size_t width)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at),
        strnlen(reinterpret_cast<const char*>(b.data() + at), width));
}

} // namespace

TEST(ViewRows, ImageRecordsCarryTheirBitFieldsAndSunTimes)
{
    Camera c;
    const Bytes factory = c.query(VLNET_PARAM_IMAGE, 1u << 2, true);
    ASSERT_EQ(factory.size(), std::size_t(VLNET_PARAM_IMAGE_SIZE));
    // The 32-bit word at offset 4 equals the bit that selected the channel: 4 for channel 2 here,
    // and 8 for channel 3 in the live-view records below.
    EXPECT_EQ(vlwire::getU32(factory.data() + 4), 4u);
    EXPECT_EQ(factory[14], 0x49) << "colour mode 1, display rule 2, show default";
    EXPECT_EQ(factory[15], 0x05) << "load balancing 1 and a bit of the device's own";
    EXPECT_EQ((Bytes(factory.begin() + 88, factory.begin() + 95)), (Bytes { 6, 30, 15, 0, 18, 30, 45 }));
    // The same channel without `defaults` gives the device's own values, which differ from the
    // factory ones at offset 9.
    const Bytes own = c.query(VLNET_PARAM_IMAGE, 1u << 2);
    EXPECT_EQ(own[9], 60) << "the device's own brightness";

    Bytes written = own;
    written[15] = 0x06;
    written[88] = 7;
    ASSERT_EQ(c.write(VLNET_PARAM_IMAGE, written), vlwire::kOk);
    // The query returns the written bytes whole, so bytes 15 and 88 are kept as written.
    EXPECT_EQ(c.query(VLNET_PARAM_IMAGE, 1u << 2), written);
    // Channel 1's record is untouched, because a write reaches only the channel its record names.
    EXPECT_EQ(c.query(VLNET_PARAM_IMAGE, 1u << 1)[15], 0x05) << "channel 1 keeps its own";
}

TEST(ViewRows, LiveViewRecordsAndTheLiveChannelStructure)
{
    Camera c;
    const Bytes all = c.query(VLNET_PARAM_LIVE);
    ASSERT_EQ(all.size(), 4u * VLNET_PARAM_LIVE_SIZE);
    // Records come in channel order, so channel 3's record begins three record sizes in.
    const std::uint8_t* three = all.data() + 3 * VLNET_PARAM_LIVE_SIZE;
    EXPECT_EQ(vlwire::getU32(three + 4), 8u);
    EXPECT_EQ(three[12], 1) << "preview audio";
    EXPECT_EQ(three[17], 80) << "line-out volume";
    EXPECT_EQ(three[18], 2) << "flash frequency";
    Bytes one(three, three + VLNET_PARAM_LIVE_SIZE);
    one[16] = 1;
    // A single record is written alone, and a query of channel 3 must return it byte for byte.
    ASSERT_EQ(c.write(VLNET_PARAM_LIVE, one), vlwire::kOk);
    EXPECT_EQ(c.query(VLNET_PARAM_LIVE, 1u << 3), one);

    // 820: the channel's own battery bytes past the written fields; a write
    // is kept under the channel its mask word names.
    Bytes live = c.query(VLNET_PARAM_LIVE_CHANNEL, 1u << 3);
    ASSERT_EQ(live.size(), std::size_t(VLNET_PARAM_LIVE_CHANNEL_SIZE));
    EXPECT_EQ(live[228], 90);
    EXPECT_EQ(live[229], 3);
    live[300] = 0x77;
    // Six bytes carry the terminating NUL along with the five letters.
    std::memcpy(live.data() + 96, "Porch", 6);
    ASSERT_EQ(c.write(VLNET_PARAM_LIVE_CHANNEL, live), vlwire::kOk);
    EXPECT_EQ(c.query(VLNET_PARAM_LIVE_CHANNEL, 1u << 3), live);
    // Channel 2's byte at 300 stays 0, so the write went to channel 3 only.
    EXPECT_EQ(c.query(VLNET_PARAM_LIVE_CHANNEL, 1u << 2)[300], 0);
}

TEST(EmailRows, BothLayoutsReportANewDevicesSettingsAndKeepWhatIsWritten)
{
    Camera c;
    struct Case {
        int message;
        std::size_t first, width;
        std::uint32_t port;
    };
    // Both layouts keep one field order at different offsets and widths, so each position is
    // `first` plus a multiple of `width`. In the first layout the address is at 4 + 3 × 36 = 112,
    // the port at 4 + 6 × 36 = 220, the e-mail switch at 224 and the name at 228.
    for (const Case& k :
        { Case { VLNET_PARAM_EMAIL, 4, 36, 25 }, Case { VLNET_PARAM_EMAIL2, 8, 128, 465 } }) {
        SCOPED_TRACE(k.message);
        Bytes s = c.query(k.message);
        // One record, whatever the channel count.
        ASSERT_EQ(s.size(), std::size_t(vlwire::paramSizes(k.message)->recordSize));
        EXPECT_EQ(text_at(s, k.first, k.width), "smtp.mail.lan");
        EXPECT_EQ(text_at(s, k.first + 3 * k.width, k.width), "installer@mail.lan");
        EXPECT_EQ(vlwire::getU32(s.data() + k.first + 6 * k.width), k.port);
        EXPECT_EQ(text_at(s, k.first + 6 * k.width + 8, k.width), "camera");
        s[k.first + 6 * k.width + 4] = 1; // e-mail on
        ASSERT_EQ(c.write(k.message, s), vlwire::kOk);
        EXPECT_EQ(c.query(k.message), s);
    }
}
