// The parameter rows that only keep what they are sent (readKept and
// writeKept), over every shape and count source, without a network.
#include "model/store.h"
#include "param_table.h"
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace devsim;

namespace
{

struct Recorder {
    DeviceStore store;
    int id = 0;
    Recorder()
    {
        Device d;
        d.kind = Kind::Nvr;
        d.channels.resize(4);
        d.alarmIn = 4;
        d.disks = 2;
        User admin;
        admin.name = "admin";
        admin.password = "Admin_123";
        admin.admin = true;
        d.users.push_back(admin);
        id = store.add(d);
    }
    std::int32_t query(int message, std::vector<std::uint8_t>& data, std::uint32_t mask0 = 0xFFFFFFFF)
    {
        const vlwire::ParamSizes* p = vlwire::paramSizes(message);
        vlwire::QueryParam q;
        q.message = message;
        q.mask[0] = mask0;
        q.recordSize = p->recordSize;
        q.headerSize = p->headerSize;
        Json::Value note;
        return queryParam(store, id, "admin", vlwire::encodeQueryParam(q), note, data);
    }
    std::int32_t write(int message, const std::vector<std::uint8_t>& records, Json::Value& note)
    {
        const std::uint32_t size = vlwire::writeRecordSize(*vlwire::paramSizes(message));
        std::vector<std::uint8_t> payload(vlwire::kSetParamHeadSize);
        vlwire::putU32(payload.data(), std::uint32_t(message));
        vlwire::putU32(payload.data() + 8, size);
        vlwire::putU32(payload.data() + 12, std::uint32_t(records.size() / size));
        payload.insert(payload.end(), records.begin(), records.end());
        return writeParam(store, id, "admin", payload, note);
    }
};

} // namespace

TEST(KeptParams, EveryShapeAnswersItsCountAndKeepsWhatWasWritten)
{
    struct Case {
        int message;
        std::size_t records; // of the recorder above
    };
    const Case cases[] = {
        { VLNET_PARAM_IMAGE, 4 }, // per channel
        { VLNET_PARAM_ALARM_IN, 4 }, // per alarm input
        { VLNET_PARAM_ALARM_IN_GROUPS, 2 }, // three alarm inputs a record
        { VLNET_PARAM_IP_CHANNELS, 4 }, { VLNET_PARAM_STORAGE, 2 }, // a header, then a record per disk
        { VLNET_PARAM_RECORD_CONFIG, 4 }, // a header, then per channel
        { VLNET_PARAM_NETWORK, 1 }, // a structure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const vlwire::ParamSizes& p = *vlwire::paramSizes(c.message);
        Recorder r;
        std::vector<std::uint8_t> data;
        ASSERT_EQ(r.query(c.message, data), vlwire::kOk);
        ASSERT_EQ(data.size(), p.headerSize + c.records * p.recordSize);
        std::vector<std::uint8_t> records(data.begin() + p.headerSize, data.end());
        for (std::size_t i = 0; i < c.records; ++i) {
            std::uint8_t* rec = records.data() + i * p.recordSize;
            EXPECT_EQ(vlwire::getU32(rec), p.recordSize);
            if (p.form == vlwire::ParamForm::PerChannel) {
                EXPECT_EQ(vlwire::getU32(rec + 4), vlwire::channelMaskWord(int(i)));
            }
            rec[8] = std::uint8_t(100 + i);
        }
        Json::Value note;
        ASSERT_EQ(r.write(c.message, records, note), vlwire::kOk) << note.toStyledString();
        ASSERT_EQ(r.query(c.message, data), vlwire::kOk);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + p.headerSize, data.end()), records);
    }
}

TEST(KeptParams, APerChannelRecordLandsOnTheChannelItsMaskWordNames)
{
    Recorder r;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, data), vlwire::kOk);
    EXPECT_EQ(data[9], 50) << "the factory brightness";
    // Two records: the first names channel 3, the second channels 0 and 1
    // (no single channel: stored by its position, 1).
    std::vector<std::uint8_t> two(data.begin(), data.begin() + 2 * VLNET_PARAM_IMAGE_SIZE);
    vlwire::putU32(two.data() + 4, vlwire::channelMaskWord(3));
    two[9] = 77;
    vlwire::putU32(two.data() + VLNET_PARAM_IMAGE_SIZE + 4, 0x3);
    two[VLNET_PARAM_IMAGE_SIZE + 9] = 88;
    Json::Value note;
    ASSERT_EQ(r.write(VLNET_PARAM_IMAGE, two, note), vlwire::kOk);
    EXPECT_EQ(note["stored"][0].asInt(), 3);
    EXPECT_EQ(note["stored"][1].asInt(), 1);
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, data), vlwire::kOk);
    const std::uint8_t want[] = { 50, 88, 50, 77 };
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(data[std::size_t(c) * VLNET_PARAM_IMAGE_SIZE + 9], want[c]) << c;
    // Only channel 2, by the selector.
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, data, 0b100), vlwire::kOk);
    ASSERT_EQ(data.size(), std::size_t(VLNET_PARAM_IMAGE_SIZE));
    EXPECT_EQ(vlwire::getU32(data.data() + 4), 4u);

    // A record naming a channel the device lacks refuses the whole list.
    vlwire::putU32(two.data() + 4, vlwire::channelMaskWord(40));
    Json::Value refused;
    EXPECT_EQ(r.write(VLNET_PARAM_IMAGE, two, refused), vlwire::kBadRequest);
    EXPECT_TRUE(refused.isMember("error"));
}

TEST(KeptParams, MaskWordsNameOneChannelOrNone)
{
    struct Case {
        std::uint32_t word;
        int channel;
    };
    const Case cases[] = { { 1, 0 }, { 4, 2 }, { 0x80000000u, 31 }, { 0xFFFF0020u, 32 }, { 0xFFFF0028u, 40 },
        { 0, vlwire::kNoSingleChannel }, { 0x5, vlwire::kNoSingleChannel },
        { 0xFFFFFFFFu, vlwire::kNoSingleChannel }, { 0xFFFF0003u, vlwire::kNoSingleChannel } };
    for (const Case& c : cases)
        EXPECT_EQ(vlwire::maskWordChannel(c.word), c.channel) << std::hex << c.word;
    for (int c : { 0, 2, 31, 32, 40, 254 })
        EXPECT_EQ(vlwire::maskWordChannel(vlwire::channelMaskWord(c)), c);
}
