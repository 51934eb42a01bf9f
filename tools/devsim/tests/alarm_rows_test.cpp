// The alarm rows (516 motion, 518 and 531 alarm inputs, 808 their groups)
// through the central query and write, without a network.
#include "row_device.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace devsim;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// One device of the given kind, with the given counts of channels, alarm inputs and alarm outputs,
// placed behind RowDevice's query and write.
struct Unit : RowDevice {
    Unit(Kind kind, int channels, int inputs, int outputs)
    {
        Device d;
        d.kind = kind;
        d.deviceType = defaultDeviceType(kind);
        d.channels.resize(std::size_t(channels));
        d.alarmIn = inputs;
        d.alarmOut = outputs;
        add(d);
    }
    // These messages have no header.
    std::int32_t query(int message, std::vector<Bytes>& records)
    {
        // An empty header is passed on to RowDevice::query.
        Bytes header;
        return RowDevice::query(message, header, records);
    }
};

unsigned u16At(const Bytes& r, std::size_t at)
{
    // A little-endian 16-bit read: the bytes 0xBF, 0x02 give 0x02BF = 703.
    return unsigned(r[at]) | unsigned(r[at + 1]) << 8;
}

} // namespace

TEST(AlarmRows, ACameraAnswersItsAlarmInputsAs531AndARecorderAs518)
{
    struct Case {
        Kind kind;
        int answered;
        int refused;
    };
    // Each kind answers one of the two alarm-input messages and refuses the other.
    const Case cases[] = { { Kind::Ipc, VLNET_PARAM_CAMERA_ALARM_IN, VLNET_PARAM_ALARM_IN },
        { Kind::Nvr, VLNET_PARAM_ALARM_IN, VLNET_PARAM_CAMERA_ALARM_IN },
        { Kind::Dvr, VLNET_PARAM_ALARM_IN, VLNET_PARAM_CAMERA_ALARM_IN } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answered);
        // Two channels, three inputs and two outputs; one record comes back per input, so three
        // records.
        Unit u(c.kind, 2, 3, 2);
        std::vector<Bytes> records;
        ASSERT_EQ(u.query(c.answered, records), vlwire::kOk);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(vlwire::getU32(records[2].data() + 4), vlwire::channelMaskWord(2));
        EXPECT_EQ(vlwire::getU32(records[1].data() + 12), 2u) << "input 1 records channel 1";
        EXPECT_EQ(records[2][12], 0) << "no channel 2 to record";
        EXPECT_EQ(records[0][20], 1);
        EXPECT_EQ(records[0][21], 1);
        EXPECT_EQ(records[0][22], 0) << "two outputs";
        // One byte is changed before the write, and the query that follows must return the changed
        // records exactly.
        records[1][9] = 0;
        ASSERT_EQ(u.write(c.answered, records), vlwire::kOk);
        std::vector<Bytes> again;
        ASSERT_EQ(u.query(c.answered, again), vlwire::kOk);
        EXPECT_EQ(again, records);
        // The refused message gives kUnsupported for both query and write.
        EXPECT_EQ(u.query(c.refused, again), vlwire::kUnsupported);
        EXPECT_EQ(u.write(c.refused, records), vlwire::kUnsupported);
    }
}

TEST(AlarmRows, GroupsOfThreeInputsAndMotionRegionsByAbilities)
{
    // Seven inputs in groups of three make three groups (3 + 3 + 1); inside a group the inputs sit
    // 152 bytes apart, which is why input 7 would be at 152 + 12 in the last group.
    Unit u(Kind::Nvr, 3, 7, 40);
    std::vector<Bytes> groups;
    ASSERT_EQ(u.query(VLNET_PARAM_ALARM_IN_GROUPS, groups), vlwire::kOk);
    ASSERT_EQ(groups.size(), 3u) << "seven inputs in threes";
    EXPECT_EQ(groups[2][12], 1) << "input 6 records";
    EXPECT_EQ(groups[2][152 + 12], 0) << "no input 7";
    EXPECT_EQ(groups[0][152 + 16 + 1], 1) << "input 1 records channel 1";
    EXPECT_EQ(groups[0][48 + 31], 1);
    EXPECT_EQ(groups[0][48 + 32], 0) << "a row of 32 outputs";

    // Channels 0 and 1 get different bits in abilitiesArr[2] and channel 2 keeps none; the three
    // motion records that follow differ in shape accordingly.
    u.change([](Device& d) {
        d.channels[0].abilitiesArr[2] = 1u << 30;
        d.channels[1].abilitiesArr[2] = 1u << 8;
    });
    std::vector<Bytes> motion;
    ASSERT_EQ(u.query(VLNET_PARAM_MOTION, motion), vlwire::kOk);
    ASSERT_EQ(motion.size(), 3u);
    EXPECT_EQ(motion[0][223], 4) << "areas";
    EXPECT_EQ(motion[0][222], 6) << "points an area may have";
    EXPECT_EQ(u16At(motion[0], 72 + 4 * 2), 703u) << "point 2 of area 0";
    EXPECT_EQ(motion[1][72], 1) << "one rectangle";
    EXPECT_EQ(u16At(motion[1], 72 + 8), 704u);
    EXPECT_EQ(motion[2][72 + 199], 0xFF) << "blocks";
    EXPECT_EQ(motion[0][56 + 15], 1);
    EXPECT_EQ(motion[0][56 + 16], 0) << "16 outputs, the field's (x of point 0 after it)";
    EXPECT_EQ(vlwire::getU32(motion[2].data() + 312), 4u) << "channel 2 in the 256-channel mask";

    // The fault: channel 0's areas and every record's outputs overrun.
    u.change([](Device& d) { d.faults.wideAlarmRecords = true; });
    // With the fault on, the counts read 200 and the written outputs run past their field.
    ASSERT_EQ(u.query(VLNET_PARAM_MOTION, motion), vlwire::kOk);
    EXPECT_EQ(motion[0][223], 200);
    EXPECT_EQ(motion[0][222], 200);
    EXPECT_EQ(motion[0][56 + 39], 1) << "40 outputs, over the points of area 0";
    EXPECT_EQ(motion[0][56 + 40], 0);
    std::vector<Bytes> inputs;
    ASSERT_EQ(u.query(VLNET_PARAM_ALARM_IN, inputs), vlwire::kOk);
    EXPECT_EQ(inputs[0][37], 1) << "past the field, into the bytes after it";
}
