// The parameter rows that only keep what they are sent (readKept and
// writeKept), over every shape and count source, without a network.
#include "model/store.h"
#include "param_table.h"
#include "session/param_messages.h"
#include "settings/device_reset.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace devsim;

namespace
{

// One NVR with 4 channels, 4 alarm inputs, 2 disks and an administrator. Each test builds its own
// store, so writes never leak between tests.
struct Recorder {
    DeviceStore store;
    int id = 0;
    Recorder()
    {
        Device d;
        d.kind = Kind::Nvr;
        d.deviceType = defaultDeviceType(Kind::Nvr); // its alarm inputs are 518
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
    // Builds a query from the message's size table; paramSizes must know the message, since its
    // result is dereferenced. mask0 selects channels by bit, all by default; mask1 extends the
    // selector; `defaults` asks for the factory copy. The note is discarded.
    std::int32_t query(int message, std::vector<std::uint8_t>& data, std::uint32_t mask0 = 0xFFFFFFFF,
        bool defaults = false, std::uint32_t mask1 = 0)
    {
        const vlwire::ParamSizes* p = vlwire::paramSizes(message);
        vlwire::QueryParam q;
        q.message = message;
        q.mask[0] = mask0;
        q.mask[1] = mask1;
        q.recordSize = p->recordSize;
        q.headerSize = p->headerSize;
        Json::Value note;
        return queryParam(store, id, "admin", vlwire::encodeQueryParam(q), note, data, defaults);
    }
    // Frames the records after a head of kSetParamHeadSize bytes: message at offset 0, record size
    // at 8, record count at 12. For example, two image records of VLNET_PARAM_IMAGE_SIZE bytes
    // give a count of 2. The count divides with truncation, so bytes past the last whole record
    // are sent but not counted.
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
    // Groups hold three inputs a record, so 4 alarm inputs need 2 records; the record-config
    // header comes before the records and is skipped when the records are taken out.
    const Case cases[] = {
        { VLNET_PARAM_IMAGE, 4 }, // per channel
        { VLNET_PARAM_ALARM_IN, 4 }, // per alarm input
        { VLNET_PARAM_ALARM_IN_GROUPS, 2 }, // three alarm inputs a record
        { VLNET_PARAM_RECORD_CONFIG, 4 }, // a header, then per channel
        { VLNET_PARAM_EMAIL, 1 }, // a structure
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
            // Every record starts with its own size, and a per-channel record carries its
            // channel's mask word at offset 4.
            EXPECT_EQ(vlwire::getU32(rec), p.recordSize);
            if (p.form == vlwire::ParamForm::PerChannel) {
                EXPECT_EQ(vlwire::getU32(rec + 4), vlwire::channelMaskWord(int(i)));
            }
            // Byte 8 gets 100 plus the index so each record is distinguishable; the query after
            // the write must return exactly these bytes.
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
    EXPECT_EQ(data[9], 60) << "the device's own brightness";
    // Two records: the first names channel 3, the second channels 0 and 1
    // (no single channel: stored by its position, 1).
    std::vector<std::uint8_t> two(data.begin(), data.begin() + 2 * VLNET_PARAM_IMAGE_SIZE);
    // The first record is sent for channel 3, whatever channel it was read from.
    vlwire::putU32(two.data() + 4, vlwire::channelMaskWord(3));
    two[9] = 77;
    vlwire::putU32(two.data() + VLNET_PARAM_IMAGE_SIZE + 4, 0x3);
    two[VLNET_PARAM_IMAGE_SIZE + 9] = 88;
    Json::Value note;
    ASSERT_EQ(r.write(VLNET_PARAM_IMAGE, two, note), vlwire::kOk);
    // The note lists where each record was stored: channel 3, then position 1 for the 0x3 word,
    // which names no single channel.
    EXPECT_EQ(note["stored"][0].asInt(), 3);
    EXPECT_EQ(note["stored"][1].asInt(), 1);
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, data), vlwire::kOk);
    // Channel 1 gets 88 and channel 3 gets 77; channels 0 and 2 keep the device's 60.
    const std::uint8_t want[] = { 60, 88, 60, 77 };
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(data[std::size_t(c) * VLNET_PARAM_IMAGE_SIZE + 9], want[c]) << c;
    // Only channel 2, by the selector.
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, data, 0b100), vlwire::kOk);
    ASSERT_EQ(data.size(), std::size_t(VLNET_PARAM_IMAGE_SIZE));
    // The single record returned names channel 2 by its mask word, bit 2 set, value 4.
    EXPECT_EQ(vlwire::getU32(data.data() + 4), 4u);

    // A record naming a channel the device lacks refuses the whole list.
    vlwire::putU32(two.data() + 4, vlwire::channelMaskWord(40));
    Json::Value refused;
    // The failure is all-or-nothing: the note gets an "error" member.
    EXPECT_EQ(r.write(VLNET_PARAM_IMAGE, two, refused), vlwire::kBadRequest);
    EXPECT_TRUE(refused.isMember("error"));
}

TEST(KeptParams, MaskWordsNameOneChannelOrNone)
{
    struct Case {
        std::uint32_t word;
        int channel;
    };
    // Channels below 32 are a single set bit; 32 and above take the form 0xFFFF0000 plus the
    // channel number, as 0xFFFF0028 for 40. No bits, several bits, all ones, or 0xFFFF0003 name no
    // single channel.
    const Case cases[] = { { 1, 0 }, { 4, 2 }, { 0x80000000u, 31 }, { 0xFFFF0020u, 32 }, { 0xFFFF0028u, 40 },
        { 0, vlwire::kNoSingleChannel }, { 0x5, vlwire::kNoSingleChannel },
        { 0xFFFFFFFFu, vlwire::kNoSingleChannel }, { 0xFFFF0003u, vlwire::kNoSingleChannel } };
    for (const Case& c : cases)
        EXPECT_EQ(vlwire::maskWordChannel(c.word), c.channel) << std::hex << c.word;
    // Encoding and then decoding gives back the channel on both sides of 32 and up to 254.
    for (int c : { 0, 2, 31, 32, 40, 254 })
        EXPECT_EQ(vlwire::maskWordChannel(vlwire::channelMaskWord(c)), c);
}

TEST(KeptParams, AChannelStructureBySelectorStoredByItsMaskWord)
{
    Recorder r;
    // Channel 2's name is changed in the stored device, so the query below can tell its own values
    // from the factory copy.
    r.store.modify(r.id, [](Device& d) { d.channels[2].name = "Gate"; });
    std::vector<std::uint8_t> data;
    ASSERT_EQ(r.query(VLNET_PARAM_LIVE_CHANNEL, data, 1u << 2), vlwire::kOk);
    ASSERT_EQ(data.size(), std::size_t(VLNET_PARAM_LIVE_CHANNEL_SIZE));
    EXPECT_EQ(vlwire::getU32(data.data() + 4), 4u);
    // The channel name sits as a text string at offset 96 of the structure.
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data() + 96), "Gate");
    std::vector<std::uint8_t> factory;
    ASSERT_EQ(r.query(VLNET_PARAM_LIVE_CHANNEL, factory, 1u << 2, true), vlwire::kOk);
    // The factory copy keeps the generated name and still names channel 2 in its mask word.
    EXPECT_STREQ(reinterpret_cast<const char*>(factory.data() + 96), "CH3");
    EXPECT_EQ(vlwire::getU32(factory.data() + 4), 4u);
    EXPECT_NE(factory, data);

    // The selector names one channel the device has, or the query fails.
    struct Refused {
        std::uint32_t mask0, mask1;
    };
    // Rejects two bits, no bits, and a bit in the second selector word beyond the device's four
    // channels; a refused query leaves `data` empty.
    for (const Refused& c : { Refused { 0x3, 0 }, Refused { 0, 0 }, Refused { 0, 1u << 8 } }) {
        std::vector<std::uint8_t> none;
        EXPECT_EQ(r.query(VLNET_PARAM_LIVE_CHANNEL, none, c.mask0, false, c.mask1), vlwire::kBadRequest)
            << std::hex << c.mask0 << " " << c.mask1;
        EXPECT_TRUE(none.empty());
    }

    // Written naming channel 1: channel 1 changes, channel 2 stays.
    vlwire::putU32(data.data() + 4, vlwire::channelMaskWord(1));
    // Byte 8 is the record time; channel 2's own value is 1, read back below.
    data[8] = 3;
    Json::Value note;
    ASSERT_EQ(r.write(VLNET_PARAM_LIVE_CHANNEL, data, note), vlwire::kOk) << note.toStyledString();
    EXPECT_EQ(note["stored"][0].asInt(), 1);
    std::vector<std::uint8_t> back;
    ASSERT_EQ(r.query(VLNET_PARAM_LIVE_CHANNEL, back, 1u << 1), vlwire::kOk);
    EXPECT_EQ(back, data);
    ASSERT_EQ(r.query(VLNET_PARAM_LIVE_CHANNEL, back, 1u << 2), vlwire::kOk);
    EXPECT_EQ(back[8], 1) << "channel 2's own record time";

    // A mask word naming no channel, or one the device lacks, is refused;
    // so are two structures in one write.
    for (std::uint32_t word : { 0x3u, vlwire::channelMaskWord(4), 0u }) {
        vlwire::putU32(data.data() + 4, word);
        Json::Value refused;
        EXPECT_EQ(r.write(VLNET_PARAM_LIVE_CHANNEL, data, refused), vlwire::kBadRequest) << std::hex << word;
    }
    // A structure message takes exactly one record, so two copies are refused even though each
    // would be accepted alone.
    std::vector<std::uint8_t> two = back;
    two.insert(two.end(), back.begin(), back.end());
    Json::Value refused;
    EXPECT_EQ(r.write(VLNET_PARAM_LIVE_CHANNEL, two, refused), vlwire::kBadRequest);
}

// A restore of the channel settings returns kept records to the factory
// copy, written ones and a device's own values alike; other messages keep
// theirs.
TEST(KeptParams, ARestoreOfChannelSettingsBringsBackTheFactoryCopy)
{
    Recorder r;
    std::vector<std::uint8_t> image;
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, image), vlwire::kOk);
    std::vector<std::uint8_t> factory;
    // `defaults` = true returns the factory copy, which for this device differs from its own
    // values.
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, factory, 0xFFFFFFFF, true), vlwire::kOk);
    ASSERT_NE(image, factory) << "a device's own values differ from the factory copy";
    std::vector<std::uint8_t> one(image.begin(), image.begin() + VLNET_PARAM_IMAGE_SIZE);
    // Only channel 0's record is written, with a brightness of 99.
    one[9] = 99;
    std::vector<std::uint8_t> network;
    ASSERT_EQ(r.query(VLNET_PARAM_EMAIL, network), vlwire::kOk);
    // A change to the email structure, which the channel restore must leave in place.
    network[8] = 7;
    Json::Value note;
    ASSERT_EQ(r.write(VLNET_PARAM_IMAGE, one, note), vlwire::kOk);
    ASSERT_EQ(r.write(VLNET_PARAM_EMAIL, network, note), vlwire::kOk);

    ResetOrder order;
    order.categories = { "channel" };
    Json::Value resetNote;
    // The reset runs inside store.modify, so it works on the stored device that the queries read.
    r.store.modify(r.id, [&](Device& d) { applyReset(d, order, resetNote); });
    std::vector<std::uint8_t> after;
    ASSERT_EQ(r.query(VLNET_PARAM_IMAGE, after), vlwire::kOk);
    // The whole image message, written channel and untouched ones alike, equals the factory copy
    // after the restore.
    EXPECT_EQ(after, factory);
    bool listed = false;
    // The reset note must list the image message among those it cleared.
    for (const auto& m : resetNote["reset"]["cleared"])
        listed = listed || m.asInt() == VLNET_PARAM_IMAGE;
    EXPECT_TRUE(listed) << resetNote.toStyledString();
    std::vector<std::uint8_t> live;
    std::vector<std::uint8_t> liveFactory;
    ASSERT_EQ(r.query(VLNET_PARAM_LIVE_CHANNEL, live, 1), vlwire::kOk);
    ASSERT_EQ(r.query(VLNET_PARAM_LIVE_CHANNEL, liveFactory, 1, true), vlwire::kOk);
    // Channel 0's live-channel structure also goes back to its factory copy.
    EXPECT_EQ(live, liveFactory);
    ASSERT_EQ(r.query(VLNET_PARAM_EMAIL, after), vlwire::kOk);
    EXPECT_EQ(after, network) << "not a channel setting";
}
