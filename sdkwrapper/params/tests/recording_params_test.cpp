// The recording pages (configuration and status) through vl_query_param
// and vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/RecordingParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kConfig = VLNET_PARAM_RECORD_CONFIG;
constexpr int kStatus = VLNET_PARAM_RECORD_STATUS;
constexpr size_t kConfigSize = VLNET_PARAM_RECORD_CONFIG_SIZE;
constexpr size_t kStatusSize = VLNET_PARAM_RECORD_STATUS_SIZE;

// A configuration record of `channel`: bytes 8 on a pattern of `marker`.
Bytes config_record(int channel, uint8_t marker)
{
    // Bytes 8 onward follow a step-5 pattern seeded by `marker`, so every channel's record differs
    // and a mixed-up record shows in a comparison.
    return record_of(kConfigSize, channel, marker, 5);
}

// A status record: recording at 25 fps, 2048 kbit/s, `width` x `height`.
Bytes status_record(uint32_t mask, unsigned width, unsigned height)
{
    // Byte 10 is the frame rate, bytes 12 to 15 the bit rate and 16 to 19 the width and height as
    // 16-bit values; the other set bytes are flags the answer passes on.
    Bytes r(kStatusSize, 0);
    put_size_and_mask(r, mask);
    r[8] = 1;
    r[9] = 2;
    r[10] = 25;
    const uint32_t bitrate = 2048;
    put_u32(r, 12, bitrate);
    put_u16(r, 16, width);
    put_u16(r, 18, height);
    r[20] = 1;
    r[21] = 1;
    return r;
}

class RecordingTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // The header is 8 bytes: the first four are echoed back unchanged by every set, and bytes
        // 4 to 7 are the device-wide RecordMode, PackTime, PreRecordTime and RedundanceRec (1, 2,
        // 3, 4 here), which every element repeats.
        sdk.params[kConfig].header = { 8, 0, 0, 0, 1, 2, 3, 4 };
        sdk.params[kConfig].records = { config_record(0, 1), config_record(1, 2), config_record(2, 3) };
    }
};

} // namespace

TEST_F(RecordingTest, EveryConfigurationElementCarriesTheDevicesSettings)
{
    const auto [result, answer] = query(dev, kConfig);
    ASSERT_EQ(result, vl_success);
    // The query must ask the SDK for the 8-byte header along with the records.
    EXPECT_EQ(calls("query").at(0).header_size, 8);
    const Json::Value all = json(answer);
    ASSERT_EQ(all.size(), 3u);
    for (Json::ArrayIndex i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]["ch"].asUInt(), i);
        EXPECT_EQ(all[i]["RecordMode"], 1);
        EXPECT_EQ(all[i]["PackTime"], 2);
        EXPECT_EQ(all[i]["PreRecordTime"], 3);
        EXPECT_EQ(all[i]["RedundanceRec"], 4);
        // "ch", 4 settings of the device, 10 of the channel, 5 entry arrays.
        EXPECT_EQ(all[i].size(), 20u) << answer;
        EXPECT_EQ(all[i]["ResolutionWidth"].size(), 8u);
    }
    EXPECT_EQ(all[1]["EncTypeVal"], config_record(1, 2)[114]);
    // Entry 7 of ResolutionHight is a little-endian 16-bit value read from bytes 102 and 103 of
    // the record.
    EXPECT_EQ(all[2]["ResolutionHight"][7]["item"],
        config_record(2, 3)[12 + 84 + 6] | config_record(2, 3)[12 + 84 + 7] << 8);
}

TEST_F(RecordingTest, AConfigurationSetTakesTheDevicesSettingsFromTheElementCurChNames)
{
    struct Case {
        const char* data;
        std::vector<uint8_t> header; // bytes 4 to 7
        // Bytes 109 (ResolutionIndex) and 114 (EncTypeVal) of record 0, -1
        // for as delivered.
        int resolution;
        int codec;
    };
    const Bytes r0 = config_record(0, 1);
    // The header takes the settings of the element "curCh" names, else element 0, with any missing
    // setting sent as 0; a "curCh" that is negative, beyond the list or not whole takes none, so
    // the header is all zero while element 0 is still applied to record 0.
    const Case cases[] = {
        { "[]", { 0, 0, 0, 0 }, -1, -1 },
        { R"([{"RecordMode": 9, "PackTime": 8, "PreRecordTime": 7, "RedundanceRec": 6}])", { 9, 8, 7, 6 }, 0,
            -1 },
        { R"([{"curCh": 2, "RecordMode": 9}, {"RecordMode": 1}, {"RecordMode": 5, "PackTime": 60}])",
            { 5, 60, 0, 0 }, 0, -1 },
        { R"([{"curCh": -1, "RecordMode": 9}])", { 0, 0, 0, 0 }, 0, -1 },
        { R"([{"curCh": 7, "RecordMode": 9}])", { 0, 0, 0, 0 }, 0, -1 },
        { R"([{"curCh": 2.5, "RecordMode": 9}])", { 0, 0, 0, 0 }, 0, -1 },
        { R"([{"EncTypeVal": null, "ResolutionIndex": 3}])", { 0, 0, 0, 0 }, 3, -1 },
        { R"([{"EncTypeVal": 2}])", { 0, 0, 0, 0 }, 0, 2 },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(query(dev, kConfig).first, vl_success);
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kConfig, c.data), vl_success) << c.data;
        const auto s = calls("set").at(0);
        Bytes header { 8, 0, 0, 0 };
        header.insert(header.end(), c.header.begin(), c.header.end());
        EXPECT_EQ(s.header, header) << c.data;
        ASSERT_EQ(s.records.size(), 3u) << c.data;
        // Byte 109 becomes 0 whenever an element is applied without ResolutionIndex, so the
        // expected value is 0 for most cases.
        EXPECT_EQ(s.records[0][109], c.resolution < 0 ? r0[109] : c.resolution) << c.data;
        EXPECT_EQ(s.records[0][114], c.codec < 0 ? r0[114] : c.codec) << c.data;
        // No element applied: every record as delivered.
        if (c.resolution < 0) {
            // With "[]" no record is touched.
            EXPECT_EQ(s.records, sdk.params[kConfig].records) << c.data;
        }
    }
    // A "curCh" that is no number, or data that is no list of objects (the
    // list page given one object, a number), sends nothing.
    for (const char* bad :
        { R"([{"curCh": "2"}])", R"([{"curCh": 4294967296}])", R"([7])", R"({"RecordMode": 9})", "5" }) {
        ASSERT_EQ(query(dev, kConfig).first, vl_success);
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kConfig, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
}

TEST_F(RecordingTest, AConfigurationAnswerPassedBackSendsTheSameHeaderAndRecords)
{
    const std::string answer = query(dev, kConfig).second;
    sdk.param_calls.clear();
    // The answer carries the header settings in every element and each record's fields, so passing
    // it back must rebuild both unchanged.
    ASSERT_EQ(set(dev, kConfig, answer.c_str()), vl_success);
    const auto s = calls("set").at(0);
    EXPECT_EQ(s.header, sdk.params[kConfig].header);
    EXPECT_EQ(s.records, sdk.params[kConfig].records);
}

TEST_F(RecordingTest, TheStatusAnswersWhatTheDeviceReportsAndTakesNothing)
{
    // The middle record has mask 0 and so answers only its "ch".
    sdk.params[kStatus].records = { status_record(1u << 0, 704, 576), status_record(0, 1920, 1080),
        status_record(1u << 2, 65535, 0) };
    // Type 1200 still reads the current status, with one query and no call for defaults.
    const auto [result, answer] = query(dev, kStatus, 1200);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(calls("query").size(), 1u) << "the current status, also when the factory copy is asked";
    EXPECT_TRUE(calls("default").empty());
    const Json::Value all = json(answer);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(vljson::write_compact(all[1]), R"({"ch":1})");
    EXPECT_EQ(all[0]["Resolution"], "704 x 576");
    // Width and height are printed as delivered, even 65535 and 0.
    EXPECT_EQ(all[2]["Resolution"], "65535 x 0");
    EXPECT_EQ(all[2]["ChnNo"], 2);
    EXPECT_EQ(all[0]["Bitrate"], 2048);
    EXPECT_EQ(all[0].getMemberNames(),
        (std::vector<std::string> { "Bitrate", "ChnNo", "Fps", "RecStatus", "RecStreamMode", "RecType",
            "RecordSwitch", "Resolution", "ch" }));

    sdk.param_calls.clear();
    // The status page takes no set and refuses type 1, and neither reaches the SDK.
    EXPECT_EQ(set(dev, kStatus, answer.c_str()), vl_fail);
    EXPECT_EQ(query(dev, kStatus, 1).first, vl_fail);
    EXPECT_TRUE(sdk.param_calls.empty());
}
