// The encoding and recording rows (570 to 572 kept bytes, 815, 704, 519,
// 702) through the central query and write, without a network.
#include "row_device.h"
#include "settings/device_reset.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

namespace encode_recording_test
{

using namespace devsim;

namespace
{

using Bytes = std::vector<std::uint8_t>;

struct Recorder : RowDevice {
    // Builds a Nvr with the given number of channels, four by default, so each per-channel row has
    // that many records.
    explicit Recorder(int channels = 4)
    {
        Device d;
        d.kind = Kind::Nvr;
        d.channels.resize(std::size_t(channels));
        add(d);
    }
};

} // namespace

TEST(EncodeRows, StreamRecordsKeepTheBytesTheDeviceDoesNotActOnUntilARestore)
{
    Recorder r;
    // Every stream message answers with one record per channel. Of the three, only the sub stream
    // sets the JPEG flag.
    for (int message : { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_SUB_STREAM, VLNET_PARAM_MOBILE_STREAM }) {
        SCOPED_TRACE(message);
        std::vector<Bytes> records = r.records(message);
        ASSERT_EQ(records.size(), 4u);
        const auto first = recordOf<VLNET_STREAM_PARAM>(records[0]);
        EXPECT_GT(first.resolution_count, 0);
        EXPECT_EQ(first.have_audio, 1);
        EXPECT_EQ(first.resolutions[0].frame_rate_min, 1);
        EXPECT_EQ(first.resolutions[0].frame_rate_max, 25);
        EXPECT_NE(first.resolutions[0].bitrate_range, 0u);
        EXPECT_EQ(first.flags & VLNET_STREAM_FLAG_USE_JPEG, message == VLNET_PARAM_SUB_STREAM ? 1 : 0);
        // Bytes the device does not act on are set to values that depend on their offset, for
        // example 0xAC at 124. The round trip must return them, while the factory query still
        // shows the defaults.
        for (std::size_t at : { 12, 13, 14, 16, 116, 117, 119, 120, 121, 123, 124, 131 })
            records[2][at] = std::uint8_t(0xA0 + at % 16);
        ASSERT_EQ(r.write(message, records), vlwire::kOk) << r.note.toStyledString();
        EXPECT_EQ(r.records(message), records) << "a round trip returns every byte";
        Bytes header;
        std::vector<Bytes> factory;
        ASSERT_EQ(r.query(message, header, factory, true), vlwire::kOk);
        EXPECT_NE(factory[2], records[2]);
    }
    // A refused write keeps nothing of its records.
    std::vector<Bytes> records = r.records(VLNET_PARAM_MAIN_STREAM);
    // The write changes byte 13 of record 1 but carries an invalid frame rate in record 3. The
    // whole write is refused, and record 1 keeps its old byte.
    records[1][13] = 0x11;
    records[3][17] = 99; // no such frame rate
    EXPECT_EQ(r.write(VLNET_PARAM_MAIN_STREAM, records), vlwire::kBadRequest);
    EXPECT_NE(r.records(VLNET_PARAM_MAIN_STREAM)[1][13], 0x11);

    // Restoring the factory copy drops the kept bytes, so byte 124 of record 2 is no longer 0xAC.
    r.change([](Device& d) { restoreFactoryCopy(d, VLNET_PARAM_MAIN_STREAM); });
    EXPECT_NE(r.records(VLNET_PARAM_MAIN_STREAM)[2][124], 0xA0 + 124 % 16);
}

TEST(EncodeRows, TheAlarmStreamHasARecordForEachOnlineChannel)
{
    Recorder r;
    // With channel 3 offline, the alarm stream answers three records, each equal to its channel's
    // main-stream record until written.
    r.change([](Device& d) { d.channels[3].online = false; });
    std::vector<Bytes> alarm = r.records(VLNET_PARAM_ALARM_STREAM);
    ASSERT_EQ(alarm.size(), 3u) << "fewer records than channels";
    const std::vector<Bytes> main = r.records(VLNET_PARAM_MAIN_STREAM);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(alarm[c], main[c]) << "a channel never written answers its main stream's record";

    auto changed = recordOf<VLNET_STREAM_PARAM>(alarm[1]);
    changed.fps = 6;
    changed.reserved124[0] = 7;
    // The changed fps and reserved byte go only to the alarm record. The main stream's fps stays
    // 25.
    alarm[1] = recordBytes(changed);
    ASSERT_EQ(r.write(VLNET_PARAM_ALARM_STREAM, alarm), vlwire::kOk) << r.note.toStyledString();
    EXPECT_EQ(r.records(VLNET_PARAM_ALARM_STREAM)[1], alarm[1]);
    EXPECT_EQ(recordOf<VLNET_STREAM_PARAM>(r.records(VLNET_PARAM_MAIN_STREAM)[1]).fps, 25)
        << "the main stream stays";

    struct Case {
        const char* what;
        std::uint32_t mask;
        int fps;
    };
    // Each bad record is sent after a valid one. It names an offline channel (bit 3), a channel
    // past the four that exist (bit 9), or a frame rate of 40. Every such write is refused and the
    // note gains an "error" member.
    for (const Case& c : { Case { "an offline channel", 1u << 3, 10 },
             Case { "no such channel", 1u << 9, 10 }, Case { "a frame rate not offered", 1u << 0, 40 } }) {
        auto bad = recordOf<VLNET_STREAM_PARAM>(alarm[0]);
        bad.channel_mask = c.mask;
        bad.fps = std::uint8_t(c.fps);
        EXPECT_EQ(r.write(VLNET_PARAM_ALARM_STREAM, { alarm[2], recordBytes(bad) }), vlwire::kBadRequest)
            << c.what;
        EXPECT_TRUE(r.note.isMember("error")) << c.what;
    }
}

TEST(EncodeRows, TheAreaRecordCarriesTheMobileStreamAndKeepsItsArea)
{
    Recorder r(2);
    std::vector<Bytes> areas = r.records(VLNET_PARAM_AREA_ENCODE);
    ASSERT_EQ(areas.size(), 2u);
    // The area record wraps a stream record equal to the channel's mobile stream, and its area
    // covers the whole picture until written.
    auto a = recordOf<VLNET_AREA_ENCODE_PARAM>(areas[1]);
    EXPECT_EQ(a.picture_width, 1920);
    EXPECT_EQ(a.picture_height, 1080);
    EXPECT_EQ(a.area_width, 1920) << "the whole picture until written";
    EXPECT_EQ(recordBytes(a.stream), r.records(VLNET_PARAM_MOBILE_STREAM)[1]);

    // The new area values, including x = -1, come back exactly as written. The stream part changes
    // the mobile stream itself, so MOBILE_STREAM then shows fps 12 and quality 2.
    a.area_x = -1;
    a.area_width = 640;
    a.area_switch = 1;
    a.stream.fps = 12;
    a.stream.video_quality = 2;
    areas[1] = recordBytes(a);
    ASSERT_EQ(r.write(VLNET_PARAM_AREA_ENCODE, areas), vlwire::kOk) << r.note.toStyledString();
    EXPECT_EQ(r.records(VLNET_PARAM_AREA_ENCODE), areas);
    const auto mobile = recordOf<VLNET_STREAM_PARAM>(r.records(VLNET_PARAM_MOBILE_STREAM)[1]);
    EXPECT_EQ(mobile.fps, 12) << "one mobile stream behind both messages";
    EXPECT_EQ(mobile.video_quality, 2);

    // An fps of 0 is refused, and the mobile stream keeps fps 12.
    a.stream.fps = 0;
    areas[1] = recordBytes(a);
    EXPECT_EQ(r.write(VLNET_PARAM_AREA_ENCODE, areas), vlwire::kBadRequest);
    EXPECT_EQ(recordOf<VLNET_STREAM_PARAM>(r.records(VLNET_PARAM_MOBILE_STREAM)[1]).fps, 12);
}

TEST(RecordingRows, TheConfigurationComesWithItsHeaderAndIsKeptWithIt)
{
    Recorder r;
    Bytes header;
    std::vector<Bytes> records;
    ASSERT_EQ(r.query(VLNET_PARAM_RECORD_CONFIG, header, records), vlwire::kOk);
    // The header's size field is 8 and its pack time 60. Record 2 offers 8 resolutions, the first
    // 3840 wide.
    const auto h = recordOf<VLNET_RECORD_CONFIG_HEADER>(header);
    EXPECT_EQ(h.size, 8);
    EXPECT_EQ(h.pack_time, 60);
    ASSERT_EQ(records.size(), 4u);
    const auto c = recordOf<VLNET_RECORD_CONFIG_PARAM>(records[2]);
    EXPECT_EQ(c.record_on, 1);
    EXPECT_EQ(c.resolutions[0].width, 3840);
    EXPECT_EQ(c.resolution_count, 8);

    // Header byte 5 becomes 30, record 2's recording switch at byte 8 is turned off, and byte 114
    // is set. The header and records must come back exactly as written.
    header[5] = 30;
    records[2][8] = 0; // recording off
    records[2][114] = 1;
    ASSERT_EQ(r.write(VLNET_PARAM_RECORD_CONFIG, records, header), vlwire::kOk) << r.note.toStyledString();
    Bytes header_back;
    std::vector<Bytes> back;
    ASSERT_EQ(r.query(VLNET_PARAM_RECORD_CONFIG, header_back, back), vlwire::kOk);
    EXPECT_EQ(header_back, header);
    EXPECT_EQ(back, records);
    // header_hex holds the 8 header bytes as two hex characters each, 16 in all.
    EXPECT_EQ(r.note["header_hex"].asString().size(), 16u);
}

TEST(RecordingRows, TheStatusFollowsTheChannelsAndTheirConfiguration)
{
    Recorder r;
    // Each channel is given a different state, and record 3's recording is switched off below, so
    // the status shows one case per channel.
    r.change([](Device& d) {
        d.channels[1].online = false;
        d.channels[2].alarms.videoLoss = true;
    });
    Bytes header;
    std::vector<Bytes> records;
    ASSERT_EQ(r.query(VLNET_PARAM_RECORD_CONFIG, header, records), vlwire::kOk);
    records[3][8] = 0;
    ASSERT_EQ(r.write(VLNET_PARAM_RECORD_CONFIG, records, header), vlwire::kOk);

    const std::vector<Bytes> status = r.records(VLNET_PARAM_RECORD_STATUS);
    ASSERT_EQ(status.size(), 4u);
    const auto s0 = recordOf<VLNET_RECORD_STATUS_PARAM>(status[0]);
    // The online, recording channel 0 reports mask 1, 25 fps, 1920 by 1080 and bitrate 2048.
    EXPECT_EQ(s0.channel_mask, 1u);
    EXPECT_EQ(s0.recording, 1);
    EXPECT_EQ(s0.fps, 25);
    EXPECT_EQ(s0.width, 1920);
    EXPECT_EQ(s0.height, 1080);
    EXPECT_EQ(s0.bitrate, 2048u);
    const auto s1 = recordOf<VLNET_RECORD_STATUS_PARAM>(status[1]);
    EXPECT_EQ(s1.channel_mask, 0u) << "no status for an offline channel";
    EXPECT_EQ(s1.recording, 0);
    const auto s2 = recordOf<VLNET_RECORD_STATUS_PARAM>(status[2]);
    // Under video loss, channel 2 reports width 65535 and height 0.
    EXPECT_EQ(s2.width, 65535);
    EXPECT_EQ(s2.height, 0);
    // Channel 3 is online but its configuration has recording off, so it is not recording.
    EXPECT_EQ(recordOf<VLNET_RECORD_STATUS_PARAM>(status[3]).recording, 0);

    // The status is read-only, and a write answers kUnsupported.
    EXPECT_EQ(r.write(VLNET_PARAM_RECORD_STATUS, { status[0] }), vlwire::kUnsupported);
}

} // namespace encode_recording_test
