// The encoding and recording rows (570 to 572 kept bytes, 815, 704, 519,
// 702) through the central query and write, without a network.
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

using Bytes = std::vector<std::uint8_t>;

struct Recorder {
    DeviceStore store;
    int id = 0;
    explicit Recorder(int channels = 4)
    {
        Device d;
        d.kind = Kind::Nvr;
        d.channels.resize(std::size_t(channels));
        User admin;
        admin.name = "admin";
        admin.password = "Admin_123";
        admin.admin = true;
        d.users.push_back(admin);
        id = store.add(d);
    }
    void change(const std::function<void(Device&)>& f) { store.modify(id, f); }
    Device device()
    {
        Device out;
        store.read(id, [&](const Device& d) { out = d; });
        return out;
    }
    // The header (when the message has one) and the records, split.
    std::int32_t query(int message, Bytes& header, std::vector<Bytes>& records, bool defaults = false)
    {
        const vlwire::ParamSizes* p = vlwire::paramSizes(message);
        vlwire::QueryParam q;
        q.message = message;
        for (auto& word : q.mask)
            word = 0xFFFFFFFFu;
        q.recordSize = p->recordSize;
        q.headerSize = p->headerSize;
        Json::Value note;
        Bytes data;
        const std::int32_t result
            = queryParam(store, id, "admin", vlwire::encodeQueryParam(q), note, data, defaults);
        header.assign(data.begin(), data.begin() + std::min<std::size_t>(p->headerSize, data.size()));
        records.clear();
        for (std::size_t at = p->headerSize; at + p->recordSize <= data.size(); at += p->recordSize)
            records.emplace_back(data.begin() + long(at), data.begin() + long(at + p->recordSize));
        return result;
    }
    std::vector<Bytes> records(int message)
    {
        Bytes header;
        std::vector<Bytes> out;
        EXPECT_EQ(query(message, header, out), vlwire::kOk) << message;
        return out;
    }
    std::int32_t write(int message, const std::vector<Bytes>& records, const Bytes& header = {})
    {
        const std::uint32_t size = vlwire::paramSizes(message)->recordSize;
        Bytes payload(vlwire::kSetParamHeadSize);
        vlwire::putU32(payload.data(), std::uint32_t(message));
        vlwire::putU32(payload.data() + 8, size);
        vlwire::putU32(payload.data() + 12, std::uint32_t(records.size()));
        vlwire::putU32(payload.data() + 16, std::uint32_t(header.size()));
        payload.insert(payload.end(), header.begin(), header.end());
        for (const Bytes& r : records)
            payload.insert(payload.end(), r.begin(), r.end());
        note = Json::Value();
        return writeParam(store, id, "admin", payload, note);
    }
    Json::Value note;
};

template <typename Record> Record as(const Bytes& b)
{
    Record r;
    EXPECT_EQ(b.size(), sizeof r);
    std::memcpy(&r, b.data(), sizeof r);
    return r;
}

template <typename Record> Bytes bytes(const Record& r)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

} // namespace

TEST(EncodeRows, StreamRecordsKeepTheBytesTheDeviceDoesNotActOnUntilARestore)
{
    Recorder r;
    for (int message : { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_SUB_STREAM, VLNET_PARAM_MOBILE_STREAM }) {
        SCOPED_TRACE(message);
        std::vector<Bytes> records = r.records(message);
        ASSERT_EQ(records.size(), 4u);
        const auto first = as<VLNET_STREAM_PARAM>(records[0]);
        EXPECT_GT(first.resolution_count, 0);
        EXPECT_EQ(first.have_audio, 1);
        EXPECT_EQ(first.resolutions[0].frame_rate_min, 1);
        EXPECT_EQ(first.resolutions[0].frame_rate_max, 25);
        EXPECT_NE(first.resolutions[0].bitrate_range, 0u);
        EXPECT_EQ(first.flags & VLNET_STREAM_FLAG_USE_JPEG, message == VLNET_PARAM_SUB_STREAM ? 1 : 0);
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
    records[1][13] = 0x11;
    records[3][17] = 99; // no such frame rate
    EXPECT_EQ(r.write(VLNET_PARAM_MAIN_STREAM, records), vlwire::kBadRequest);
    EXPECT_NE(r.records(VLNET_PARAM_MAIN_STREAM)[1][13], 0x11);

    r.change([](Device& d) { restoreFactoryCopy(d, VLNET_PARAM_MAIN_STREAM); });
    EXPECT_NE(r.records(VLNET_PARAM_MAIN_STREAM)[2][124], 0xA0 + 124 % 16);
}

TEST(EncodeRows, TheAlarmStreamHasARecordForEachOnlineChannel)
{
    Recorder r;
    r.change([](Device& d) { d.channels[3].online = false; });
    std::vector<Bytes> alarm = r.records(VLNET_PARAM_ALARM_STREAM);
    ASSERT_EQ(alarm.size(), 3u) << "fewer records than channels";
    const std::vector<Bytes> main = r.records(VLNET_PARAM_MAIN_STREAM);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(alarm[c], main[c]) << "a channel never written answers its main stream's record";

    auto changed = as<VLNET_STREAM_PARAM>(alarm[1]);
    changed.fps = 6;
    changed.reserved124[0] = 7;
    alarm[1] = bytes(changed);
    ASSERT_EQ(r.write(VLNET_PARAM_ALARM_STREAM, alarm), vlwire::kOk) << r.note.toStyledString();
    EXPECT_EQ(r.records(VLNET_PARAM_ALARM_STREAM)[1], alarm[1]);
    EXPECT_EQ(as<VLNET_STREAM_PARAM>(r.records(VLNET_PARAM_MAIN_STREAM)[1]).fps, 25)
        << "the main stream stays";

    struct Case {
        const char* what;
        std::uint32_t mask;
        int fps;
    };
    for (const Case& c : { Case { "an offline channel", 1u << 3, 10 },
             Case { "no such channel", 1u << 9, 10 }, Case { "a frame rate not offered", 1u << 0, 40 } }) {
        auto bad = as<VLNET_STREAM_PARAM>(alarm[0]);
        bad.channel_mask = c.mask;
        bad.fps = std::uint8_t(c.fps);
        EXPECT_EQ(r.write(VLNET_PARAM_ALARM_STREAM, { alarm[2], bytes(bad) }), vlwire::kBadRequest) << c.what;
        EXPECT_TRUE(r.note.isMember("error")) << c.what;
    }
}

TEST(EncodeRows, TheAreaRecordCarriesTheMobileStreamAndKeepsItsArea)
{
    Recorder r(2);
    std::vector<Bytes> areas = r.records(VLNET_PARAM_AREA_ENCODE);
    ASSERT_EQ(areas.size(), 2u);
    auto a = as<VLNET_AREA_ENCODE_PARAM>(areas[1]);
    EXPECT_EQ(a.picture_width, 1920);
    EXPECT_EQ(a.picture_height, 1080);
    EXPECT_EQ(a.area_width, 1920) << "the whole picture until written";
    EXPECT_EQ(bytes(a.stream), r.records(VLNET_PARAM_MOBILE_STREAM)[1]);

    a.area_x = -1;
    a.area_width = 640;
    a.area_switch = 1;
    a.stream.fps = 12;
    a.stream.video_quality = 2;
    areas[1] = bytes(a);
    ASSERT_EQ(r.write(VLNET_PARAM_AREA_ENCODE, areas), vlwire::kOk) << r.note.toStyledString();
    EXPECT_EQ(r.records(VLNET_PARAM_AREA_ENCODE), areas);
    const auto mobile = as<VLNET_STREAM_PARAM>(r.records(VLNET_PARAM_MOBILE_STREAM)[1]);
    EXPECT_EQ(mobile.fps, 12) << "one mobile stream behind both messages";
    EXPECT_EQ(mobile.video_quality, 2);

    a.stream.fps = 0;
    areas[1] = bytes(a);
    EXPECT_EQ(r.write(VLNET_PARAM_AREA_ENCODE, areas), vlwire::kBadRequest);
    EXPECT_EQ(as<VLNET_STREAM_PARAM>(r.records(VLNET_PARAM_MOBILE_STREAM)[1]).fps, 12);
}

TEST(RecordingRows, TheConfigurationComesWithItsHeaderAndIsKeptWithIt)
{
    Recorder r;
    Bytes header;
    std::vector<Bytes> records;
    ASSERT_EQ(r.query(VLNET_PARAM_RECORD_CONFIG, header, records), vlwire::kOk);
    const auto h = as<VLNET_RECORD_CONFIG_HEADER>(header);
    EXPECT_EQ(h.size, 8);
    EXPECT_EQ(h.pack_time, 60);
    ASSERT_EQ(records.size(), 4u);
    const auto c = as<VLNET_RECORD_CONFIG_PARAM>(records[2]);
    EXPECT_EQ(c.record_on, 1);
    EXPECT_EQ(c.resolutions[0].width, 3840);
    EXPECT_EQ(c.resolution_count, 8);

    header[5] = 30;
    records[2][8] = 0; // recording off
    records[2][114] = 1;
    ASSERT_EQ(r.write(VLNET_PARAM_RECORD_CONFIG, records, header), vlwire::kOk) << r.note.toStyledString();
    Bytes header_back;
    std::vector<Bytes> back;
    ASSERT_EQ(r.query(VLNET_PARAM_RECORD_CONFIG, header_back, back), vlwire::kOk);
    EXPECT_EQ(header_back, header);
    EXPECT_EQ(back, records);
    EXPECT_EQ(r.note["header_hex"].asString().size(), 16u);
}

TEST(RecordingRows, TheStatusFollowsTheChannelsAndTheirConfiguration)
{
    Recorder r;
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
    const auto s0 = as<VLNET_RECORD_STATUS_PARAM>(status[0]);
    EXPECT_EQ(s0.channel_mask, 1u);
    EXPECT_EQ(s0.recording, 1);
    EXPECT_EQ(s0.fps, 25);
    EXPECT_EQ(s0.width, 1920);
    EXPECT_EQ(s0.height, 1080);
    EXPECT_EQ(s0.bitrate, 2048u);
    const auto s1 = as<VLNET_RECORD_STATUS_PARAM>(status[1]);
    EXPECT_EQ(s1.channel_mask, 0u) << "no status for an offline channel";
    EXPECT_EQ(s1.recording, 0);
    const auto s2 = as<VLNET_RECORD_STATUS_PARAM>(status[2]);
    EXPECT_EQ(s2.width, 65535);
    EXPECT_EQ(s2.height, 0);
    EXPECT_EQ(as<VLNET_RECORD_STATUS_PARAM>(status[3]).recording, 0);

    EXPECT_EQ(r.write(VLNET_PARAM_RECORD_STATUS, { status[0] }), vlwire::kUnsupported);
}
