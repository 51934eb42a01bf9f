// The PIR (723), flood-light (838) and recording-schedule (520) rows
// through the central query and write, without a network.
#include "row_device.h"
#include "settings/device_reset.h"
#include "vlnet.h"

#include <cstring>
#include <gtest/gtest.h>

namespace deterrence_schedules_rows_test
{

using namespace devsim;

namespace
{

using Bytes = RowDevice::Bytes;

// A recorder of `channels` channels and `outputs` alarm outputs.
struct Unit : RowDevice {
    // An Nvr with its kind's default device type, `channels` channels and `outputs` alarm outputs,
    // handed to RowDevice::add for the records, write and change calls the tests make.
    explicit Unit(int channels, int outputs = 2)
    {
        Device d;
        d.kind = Kind::Nvr;
        d.deviceType = defaultDeviceType(Kind::Nvr);
        d.channels.resize(std::size_t(channels));
        d.alarmOut = outputs;
        add(d);
    }
};

// A little-endian 16-bit value at `at`: bytes 0xC0 0x02 give 0x02C0, which is 704.
unsigned u16At(const Bytes& r, std::size_t at)
{
    return unsigned(r[at]) | unsigned(r[at + 1]) << 8;
}

} // namespace

// Six channels on a unit with 20 outputs. Byte 52 gives each channel's region form: 18 for blocks,
// or 200 and 201 for rectangles. Rectangle forms put 1 at byte 72 and 704 at byte 80, while block
// forms fill those bytes with 0xFF.
TEST(DeterrenceScheduleRows, PirChannelsSayTheirRegionFormByTheirRows)
{
    Unit u(6, 20);
    const std::vector<Bytes> pir = u.records(VLNET_PARAM_PIR);
    ASSERT_EQ(pir.size(), 6u);
    const unsigned rows[] = { 18, 200, 18, 18, 201, 18 };
    for (std::size_t c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(vlwire::getU32(pir[c].data()), VLNET_PARAM_PIR_SIZE);
        EXPECT_EQ(vlwire::getU32(pir[c].data() + 4), vlwire::channelMaskWord(int(c)));
        EXPECT_EQ(pir[c][52], rows[c]);
        const bool rects = rows[c] >= 200;
        EXPECT_EQ(pir[c][72], rects ? 1 : 0xFF);
        EXPECT_EQ(pir[c][72 + 199], rects ? 0 : 0xFF);
        EXPECT_EQ(u16At(pir[c], 72 + 8), rects ? 704u : 0xFFFFu);
        // The words at 12 and 312 carry the channel's own bit, so channel 3 gives 8.
        EXPECT_EQ(vlwire::getU32(pir[c].data() + 12), 1u << c);
        EXPECT_EQ(vlwire::getU32(pir[c].data() + 312), 1u << c);
        EXPECT_EQ(u16At(pir[c], 440 + 4 * 2), 703u) << "point 2 of the octagon";
        EXPECT_EQ(u16At(pir[c], 440 + 4 * 7 + 2), 144u);
        // Byte 71 is the last of a 16-byte field starting at 56; with 20 outputs only the field's
        // 16 bytes can be set.
        EXPECT_EQ(pir[c][56 + 15], 1) << "20 outputs: the field's 16";
    }
    EXPECT_EQ(u.records(VLNET_PARAM_PIR, true), pir);
}

// In flood-light rows, byte 13 holds the region form as the PIR's byte 52 does. The week runs from
// byte 16 as seven days of 48 slot bytes, Monday first, so Saturday starts 5 × 48 = 240 bytes in.
// A slot may hold 2 or 3, bits beyond the light's bit 0.
TEST(DeterrenceScheduleRows, FloodSlotBytesCarryMoreThanTheirLightBit)
{
    Unit u(4);
    const std::vector<Bytes> flood = u.records(VLNET_PARAM_FLOOD_LIGHT);
    ASSERT_EQ(flood.size(), 4u);
    EXPECT_EQ(flood[0][13], 18);
    EXPECT_EQ(flood[1][13], 200);
    EXPECT_EQ(flood[3][13], 201);
    EXPECT_EQ(flood[1][400], 1) << "one rectangle";
    EXPECT_EQ(flood[0][599], 0xFF) << "blocks";
    const std::uint8_t* monday = flood[0].data() + 16;
    const std::uint8_t* saturday = flood[0].data() + 16 + 5 * 48;
    EXPECT_EQ(monday[0], 1);
    EXPECT_EQ(monday[12], 0);
    EXPECT_EQ(monday[24], 2) << "bit 0 off";
    EXPECT_EQ(monday[47], 1);
    EXPECT_EQ(saturday[47], 3);
    EXPECT_EQ(saturday[24], 0);
    EXPECT_EQ(flood[0][16 + 7 * 48], 0) << "nothing past the week";
}

// Record-plan rows keep slot bytes from 348, 48 per day, and a 32-bit word per slot from 732 in
// the same day-by-day order. A write is answered back byte for byte, and a reset of the "record"
// category brings back the factory values.
TEST(DeterrenceScheduleRows, SchedulesAreKeptAsWrittenAndRestoredWithTheRecordSettings)
{
    Unit u(3);
    std::vector<Bytes> plan = u.records(VLNET_PARAM_RECORD_PLAN);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0][136], 0);
    EXPECT_EQ(plan[1][136], 1) << "smart schedules";
    EXPECT_EQ(plan[1][137], 1);
    EXPECT_EQ(plan[1][140 + 6], 2);
    EXPECT_EQ(plan[1][140 + 7], 0) << "entry 7";
    EXPECT_EQ(vlwire::getU32(plan[0].data() + 220), 24u);
    const std::uint8_t* slots = plan[0].data() + 348;
    EXPECT_EQ(slots[0], 0x07) << "normal, motion, alarm";
    EXPECT_EQ(slots[20], 0x05);
    EXPECT_EQ(slots[47], 0x2F) << "bits 3 and 5: the device's own";
    EXPECT_EQ(slots[5 * 48 + 20], 0x85) << "PIR at the weekend";
    EXPECT_EQ(slots[7 * 48], 0x01) << "day 7";
    EXPECT_EQ(vlwire::getU32(plan[0].data() + 732 + 4 * 16), 0x01u) << "intelligent";
    EXPECT_EQ(vlwire::getU32(plan[0].data() + 732 + 4 * 1), 0x08u);
    // Slot 20 of day 6 is word 6 × 48 + 20 = 308, at byte 732 + 1232.
    EXPECT_EQ(vlwire::getU32(plan[0].data() + 732 + 4 * (6 * 48 + 20)), 0x40u) << "sound on Sunday";

    // Written: answered back as written, every bit of it.
    plan[2][348 + 48 + 16] = 0x7A;
    // Day 1 slot 16 of channel 2 and its first word get values the factory copy does not hold, so
    // the reset below visibly replaces them.
    vlwire::putU32(plan[2].data() + 732, 0xDEADBEEFu);
    ASSERT_EQ(u.write(VLNET_PARAM_RECORD_PLAN, plan), vlwire::kOk);
    EXPECT_EQ(u.records(VLNET_PARAM_RECORD_PLAN), plan);

    // A restore of the record settings: the factory copy again.
    u.change([](Device& d) {
        ResetOrder order;
        order.categories = { "record" };
        Json::Value note;
        applyReset(d, order, note);
    });
    const std::vector<Bytes> again = u.records(VLNET_PARAM_RECORD_PLAN);
    EXPECT_EQ(again[2][348 + 48 + 16], 0x05);
    EXPECT_EQ(vlwire::getU32(again[2].data() + 732), 0x08u);
}

} // namespace deterrence_schedules_rows_test
