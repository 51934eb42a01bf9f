// The stream and OSD settings of a device without a network: records read
// and written, the values a write is refused for, the web forms over the
// same state, and the state file.
#include "common/json.h"
#include "model/state_json.h"
#include "model/store.h"
#include "session/param_messages.h"
#include "settings/stream_osd.h"
#include "simulator.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

namespace stream_osd_test
{

using namespace devsim;

namespace
{

// Reports a parse failure as a test failure showing the offending text instead of stopping, so the
// caller still gets a value and the test goes on to its own checks.
Json::Value parse(const std::string& json)
{
    Json::Value v;
    EXPECT_TRUE(vljson::parse(json, v)) << json;
    return v;
}

// Builds an NVR with the given number of channels named "CH1" upward, so channel index 1 is named
// "CH2". Every other setting keeps the Device defaults, which the tests below take as the values a
// fresh device reads back.
Device recorder(int channels)
{
    Device d;
    d.kind = Kind::Nvr;
    d.channels.resize(std::size_t(channels));
    for (int c = 0; c < channels; ++c)
        d.channels[std::size_t(c)].name = "CH" + std::to_string(c + 1);
    return d;
}

} // namespace

TEST(StreamOsd, RecordsOfTheDefaultsAsAReadGivesThem)
{
    // streamRecord takes the device, the stream (0 main, 1 sub, 2 mobile, as the case names below
    // use them) and the channel index.
    const Device d = recorder(2);
    const VLNET_STREAM_PARAM main = streamRecord(d, 0, 1);
    // 132 bytes is the same record size that the registry queries below ask for.
    EXPECT_EQ(main.size, 132);
    // A record's mask word sets the bit of its channel index, here 1 << 1; the sub-stream query
    // below gives 1 << 1 and 1 << 3 the same way.
    EXPECT_EQ(main.channel_mask, 2u) << "channel 1's mask word";
    // The record carries its own resolution list, and resolution_index picks the current entry
    // from it.
    EXPECT_EQ(main.resolutions[main.resolution_index].width, 1920);
    EXPECT_EQ(main.resolutions[main.resolution_index].height, 1080);
    EXPECT_EQ(main.fps, 25);
    EXPECT_EQ(main.video_enc_type, VLNET_CODEC_H264);
    EXPECT_EQ(main.bitrate_mode, 0);
    // The bitrate field holds a level, not kbps; levelBitrate turns stream and level into kbps,
    // here the default 2048.
    EXPECT_EQ(levelBitrate(0, main.bitrate), 2048);
    const VLNET_STREAM_PARAM mobile = streamRecord(d, 2, 0);
    EXPECT_EQ(resolutionName(2, mobile.resolution_index), "352*288");
    // A zero width ends the list, so the mobile stream's entries are indices 0 to 4, which is why
    // a write of index 5 is refused for it below.
    EXPECT_EQ(mobile.resolutions[5].width, 0) << "the mobile stream offers five resolutions";
    const VLNET_OSD_PARAM osd = osdRecord(d, 1);
    EXPECT_EQ(osd.size, 1696);
    EXPECT_STREQ(osd.name, "CH2");
    EXPECT_EQ(osd.show_name, 1);
    // One byte packs both formats; the OSD cases below write it as 0x21 and the like, with the
    // date format in the high nibble and the time mode in the low one.
    EXPECT_EQ(osd.time_date_mode, VLNET_OSD_TIME_DATE(VLNET_OSD_TIME_24H, VLNET_OSD_DATE_YMD));
}

TEST(StreamOsd, LevelsAndStreamsOfMessages)
{
    // Level 29 is the main stream's 16384 kbps, and 28 gives 3072, the kbps value the web write
    // below turns back into level 28.
    EXPECT_EQ(levelBitrate(0, 28), 3072);
    EXPECT_EQ(levelBitrate(0, 29), 16384);
    // On the sub stream level 23 gives 5120 and level 24 gives 0, and a record write of level 24
    // on the sub stream is refused.
    EXPECT_EQ(levelBitrate(1, 23), 5120);
    EXPECT_EQ(levelBitrate(1, 24), 0);
    // Messages 570 and 572 map to the main and mobile streams; 573, the OSD message, is no stream
    // message and gives -1.
    EXPECT_EQ(streamOfMessage(570), 0);
    EXPECT_EQ(streamOfMessage(572), 2);
    EXPECT_EQ(streamOfMessage(573), -1);
}

TEST(StreamOsd, StreamWritesTakeOfferedValuesOnlyAndChangeNothingWhenRefused)
{
    // One case: the stream to edit, the device's video format (0 for PAL, 1 for NTSC as the names
    // have it), the edit, and whether the write must be taken.
    struct Case {
        const char* what;
        int stream;
        int videoFormat;
        void (*change)(VLNET_STREAM_PARAM&);
        bool taken;
    };
    // Main takes index 7 but not 8; fps 30 is taken only on NTSC; main refuses MJPEG, which sub
    // takes; codec 7 is refused on sub; a custom 16384 is taken on main while 6000 is refused on
    // sub, whose level 23 gives 5120.
    const Case cases[] = {
        { "another resolution", 0, 0, [](VLNET_STREAM_PARAM& r) { r.resolution_index = 7; }, true },
        { "index past the list", 0, 0, [](VLNET_STREAM_PARAM& r) { r.resolution_index = 8; }, false },
        { "an entry the mobile stream lacks", 2, 0, [](VLNET_STREAM_PARAM& r) { r.resolution_index = 5; },
            false },
        { "fps 0", 0, 0, [](VLNET_STREAM_PARAM& r) { r.fps = 0; }, false },
        { "fps 30 on PAL", 0, 0, [](VLNET_STREAM_PARAM& r) { r.fps = 30; }, false },
        { "fps 30 on NTSC", 0, 1, [](VLNET_STREAM_PARAM& r) { r.fps = 30; }, true },
        { "H265+ on main", 0, 0, [](VLNET_STREAM_PARAM& r) { r.video_enc_type = VLNET_CODEC_H265_PLUS; },
            true },
        { "MJPEG on main", 0, 0, [](VLNET_STREAM_PARAM& r) { r.video_enc_type = VLNET_CODEC_MJPEG; }, false },
        { "MJPEG on sub", 1, 0, [](VLNET_STREAM_PARAM& r) { r.video_enc_type = VLNET_CODEC_MJPEG; }, true },
        { "codec 7", 1, 0, [](VLNET_STREAM_PARAM& r) { r.video_enc_type = 7; }, false },
        { "level 29 on main", 0, 0, [](VLNET_STREAM_PARAM& r) { r.bitrate = 29; }, true },
        { "level 24 on sub", 1, 0, [](VLNET_STREAM_PARAM& r) { r.bitrate = 24; }, false },
        { "custom 16384 on main", 0, 0,
            [](VLNET_STREAM_PARAM& r) {
                // bitrate_mode 1 is the custom form, the one the web read below reports as
                // "UserDefined".
                r.bitrate_mode = 1;
                r.custom_bitrate = 16384;
            },
            true },
        { "custom 6000 on sub", 1, 0,
            [](VLNET_STREAM_PARAM& r) {
                r.bitrate_mode = 1;
                r.custom_bitrate = 6000;
            },
            false },
        // The level does not count in the custom form.
        { "custom with level 200", 0, 0,
            [](VLNET_STREAM_PARAM& r) {
                r.bitrate_mode = 1;
                r.custom_bitrate = 4000;
                r.bitrate = 200;
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh four-channel device per case keeps one case's write from leaking into the next.
        Device d = recorder(4);
        // Set before the record is read, so both the record and the fps check see PAL or NTSC.
        d.videoFormat = c.videoFormat;
        // Every case edits channel 2, which leaves channel 1 to show that a write touches only its
        // own channel.
        VLNET_STREAM_PARAM r = streamRecord(d, c.stream, 2);
        c.change(r);
        // A snapshot of the whole state, so a refusal that had changed even one field partway
        // would show in the comparison.
        const Json::Value before = deviceToJson(d, false);
        std::string why;
        EXPECT_EQ(applyStreamRecord(d, c.stream, 2, r, &why), c.taken) << why;
        if (!c.taken) {
            // A refused write must give a reason.
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(deviceToJson(d, false), before);
            continue;
        }
        // What was taken reads back as written (the level of the custom
        // form stays the device's).
        VLNET_STREAM_PARAM back = streamRecord(d, c.stream, 2);
        // In the custom form the device keeps its own level, so the level read back differs from
        // the one written (200 in the last case); copying the written level over lets the byte
        // comparison cover the rest of the record.
        if (r.bitrate_mode)
            back.bitrate = r.bitrate;
        // memcmp compares all 132 bytes, so every field has to read back exactly as written.
        EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
        // Channel 1 still has the default 25 fps.
        EXPECT_EQ(streamRecord(d, c.stream, 1).fps, 25) << "another channel stays";
    }
}

TEST(StreamOsd, OsdWritesCheckTheNameAndTheForms)
{
    // One case: the edit to channel 0's record, whether it must be taken, and the channel name
    // expected afterwards (null where the write is refused).
    struct Case {
        const char* what;
        void (*change)(VLNET_OSD_PARAM&);
        bool taken;
        const char* name;
    };
    // The name field is 40 bytes: a full field without a terminating zero is still taken as a
    // 40-character name, while the web form refuses 41 characters below. In time_date_mode 0x21 is
    // taken, while date format 3, time mode 2, and time mode 3 beside date format 2 are refused.
    const Case cases[] = {
        { "positions and a non-ASCII name",
            [](VLNET_OSD_PARAM& r) {
                // 65535, the top of a 16-bit position, is taken; the web form refuses -1 and 65536
                // below.
                r.name_x = 65535;
                r.date_y = 7;
                // Clears all 40 bytes so that nothing of "CH1" is left behind the copied name.
                std::memset(r.name, 0, sizeof r.name);
                std::strcpy(r.name, "Tür Ost 東");
            },
            true, "Tür Ost 東" },
        { "a name of 40 bytes without its end",
            [](VLNET_OSD_PARAM& r) { std::memset(r.name, 'a', sizeof r.name); }, true,
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" },
        { "an empty name", [](VLNET_OSD_PARAM& r) { std::memset(r.name, 0, sizeof r.name); }, true, "" },
        { "a name that is no UTF-8",
            [](VLNET_OSD_PARAM& r) {
                // 0xE9 opens a three-byte UTF-8 sequence and the zero after it ends the name, so
                // the bytes are not valid UTF-8.
                r.name[0] = char(0xE9);
                r.name[1] = 0;
            },
            false, nullptr },
        { "date format 3", [](VLNET_OSD_PARAM& r) { r.time_date_mode = 0x30; }, false, nullptr },
        { "12 hours, day first", [](VLNET_OSD_PARAM& r) { r.time_date_mode = 0x21; }, true, "CH1" },
        { "time mode 2", [](VLNET_OSD_PARAM& r) { r.time_date_mode = 0x02; }, false, nullptr },
        { "time mode 3 beside date format 2", [](VLNET_OSD_PARAM& r) { r.time_date_mode = 0x23; }, false,
            nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device d = recorder(1);
        VLNET_OSD_PARAM r = osdRecord(d, 0);
        c.change(r);
        std::string why;
        // ASSERT stops the whole test at the first case whose outcome differs, since the checks
        // after it assume the expected outcome.
        ASSERT_EQ(applyOsdRecord(d, 0, r, &why), c.taken) << why;
        if (!c.taken) {
            // A refused write keeps the old name.
            EXPECT_EQ(d.channels[0].name, "CH1");
            continue;
        }
        // A taken name becomes the channel's name, the same field the web OSD reports as its text.
        EXPECT_EQ(d.channels[0].name, c.name);
        const VLNET_OSD_PARAM back = osdRecord(d, 0);
        // The stored record reads back byte for byte, even a 40-byte name without terminator.
        EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    }
}

TEST(StreamOsd, WhatOneTransportWritesTheOtherReads)
{
    Device d = recorder(4);
    // Web write, VLNet read.
    std::string why;
    // The web form names channels by text ("CH1" is index 0) and gives the bitrate in kbps, which
    // the device turns into a level.
    ASSERT_TRUE(applyWebStream(d, 0,
        parse(R"({"channel_info":{"CH1":{"resolution":"2560*1440","fps":12,"bitrate_mode":"Predefined",)"
              R"("bitrate":3072,"custom_bitrate":0,"video_encode_type":"H265","chn_index":"CH1"}}})"),
        &why))
        << why;
    VLNET_STREAM_PARAM r = streamRecord(d, 0, 0);
    EXPECT_EQ(resolutionName(0, r.resolution_index), "2560*1440");
    EXPECT_EQ(r.fps, 12);
    EXPECT_EQ(r.bitrate, 28) << "3072 is level 28 of the main stream";
    EXPECT_EQ(r.video_enc_type, VLNET_CODEC_H265);
    EXPECT_EQ(r.custom_bitrate, 2048) << "a custom value of 0 is not taken in the predefined form";
    // VLNet write, web read.
    r.bitrate_mode = 1;
    r.custom_bitrate = 777;
    ASSERT_TRUE(applyStreamRecord(d, 0, 0, r, &why)) << why;
    const Json::Value ch1 = webStream(d, 0)["channel_info"]["CH1"];
    EXPECT_EQ(ch1["bitrate_mode"].asString(), "UserDefined");
    // In the custom form the web's bitrate shows the custom value, 777, rather than a level's
    // kbps.
    EXPECT_EQ(ch1["bitrate"].asInt(), 777);
    EXPECT_EQ(ch1["custom_bitrate"].asInt(), 777);
    EXPECT_EQ(ch1["resolution"].asString(), "2560*1440");
    // Without a channel filter, the web read lists all four channels.
    EXPECT_EQ(webStream(d, 0)["channel_info"].size(), 4u);

    // Index 2 is the channel the web form calls "CH3".
    VLNET_OSD_PARAM o = osdRecord(d, 2);
    std::memset(o.name, 0, sizeof o.name);
    std::strcpy(o.name, "Einfahrt Süd");
    o.name_x = 100;
    o.date_y = 900;
    ASSERT_TRUE(applyOsdRecord(d, 2, o, &why)) << why;
    // The filter names "CH3", "CH9", which a four-channel device lacks, and 7, which is no name,
    // so only CH3 comes back.
    const Json::Value osd = webOsd(d, parse(R"({"version":"1.0","channel":["CH3","CH9",7]})"));
    ASSERT_EQ(osd["channel_info"].size(), 1u) << "channels the device lacks are left out";
    EXPECT_EQ(osd["channel_info"]["CH3"]["name"]["text"].asString(), "Einfahrt Süd");
    EXPECT_EQ(osd["channel_info"]["CH3"]["name"]["pos"]["x"].asInt(), 100);
    EXPECT_EQ(osd["channel_info"]["CH3"]["datetime"]["pos"]["y"].asInt(), 900);
    // A request without a channel list gets all four channels.
    EXPECT_EQ(webOsd(d, parse(R"({"version":"1.0"})"))["channel_info"].size(), 4u);

    // The body carries keys the checks below ignore (channel_max, status, alarm, the time object)
    // and is still taken. time_format 12 with "DD-MM-YYYY" becomes TIME_12H with DMY, and "show":
    // false clears show_date.
    ASSERT_TRUE(applyWebOsd(d,
        parse(
            R"({"channel_max":1,"channel_info":{"CH1":{"status":"Online","name":{"show":true,"text":"Hof",)"
            R"("pos":{"x":5,"y":6}},"alarm":{"show":true},"datetime":{"show":false,"date_format":"DD-MM-YYYY",)"
            R"("time_format":12,"time":{"year":2026},"pos":{"x":7,"y":8}}}}})"),
        &why))
        << why;
    o = osdRecord(d, 0);
    EXPECT_STREQ(o.name, "Hof");
    EXPECT_EQ(o.name_y, 6);
    EXPECT_EQ(o.date_x, 7);
    EXPECT_EQ(o.show_date, 0);
    EXPECT_EQ(o.time_date_mode, VLNET_OSD_TIME_DATE(VLNET_OSD_TIME_12H, VLNET_OSD_DATE_DMY));
}

TEST(StreamOsd, WebWritesAreCheckedWholeBeforeAnythingChanges)
{
    // Each body is refused for one reason: no channel_info; channel_info not an object; CH5 on a
    // four-channel device; CH2's unknown resolution beside a good CH1; fps as text; MJPEG on main;
    // 3000 kbps as a predefined bitrate; the mode name in the wrong case; custom 20000 past main's
    // 16384; a body that is an array.
    const char* refused[] = {
        R"({})",
        R"({"channel_info":[]})",
        R"({"channel_info":{"CH5":{"fps":10}}})",
        R"({"channel_info":{"CH1":{"fps":10},"CH2":{"resolution":"1*1"}}})",
        R"({"channel_info":{"CH1":{"fps":"10"}}})",
        R"({"channel_info":{"CH1":{"video_encode_type":"MJPEG"}}})",
        R"({"channel_info":{"CH1":{"bitrate_mode":"Predefined","bitrate":3000}}})",
        R"({"channel_info":{"CH1":{"bitrate_mode":"userdefined"}}})",
        R"({"channel_info":{"CH1":{"bitrate_mode":"UserDefined","custom_bitrate":20000}}})",
        R"([1])",
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        Device d = recorder(4);
        const Json::Value before = deviceToJson(d, false);
        std::string why;
        EXPECT_FALSE(applyWebStream(d, 0, parse(body), &why));
        EXPECT_FALSE(why.empty());
        // The CH1/CH2 body shows the good CH1 part is not applied either: the whole body is
        // checked before any channel changes.
        EXPECT_EQ(deviceToJson(d, false), before);
    }
    // Refused: a 41-character name, one past the 40-byte field; x of -1 and y of 65536, outside 0
    // to 65535; the date format "YY"; CH2's name as an array beside a good CH1 name; a channel
    // given as text instead of an object.
    const char* refusedOsd[] = {
        R"({"channel_info":{"CH1":{"name":{"text":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}}}})",
        R"({"channel_info":{"CH1":{"name":{"pos":{"x":-1}}}}})",
        R"({"channel_info":{"CH1":{"datetime":{"pos":{"y":65536}}}}})",
        R"({"channel_info":{"CH1":{"datetime":{"date_format":"YY"}}}})",
        R"({"channel_info":{"CH1":{"name":{"text":"ok"}},"CH2":{"name":[]}}})",
        R"({"channel_info":{"CH1":"x"}})",
    };
    for (const char* body : refusedOsd) {
        SCOPED_TRACE(body);
        Device d = recorder(4);
        const Json::Value before = deviceToJson(d, false);
        std::string why;
        EXPECT_FALSE(applyWebOsd(d, parse(body), &why));
        EXPECT_EQ(deviceToJson(d, false), before);
    }
}

TEST(StreamOsd, TheStateKeepsTheSettingsAndChecksThem)
{
    Device d = recorder(2);
    std::string error;
    // The state file names channels by array position and streams by "main", "sub" and "mobile";
    // only the keys given change, and the empty second object leaves channel 1 as it was.
    ASSERT_TRUE(applyDeviceJson(d,
        parse(R"({"channels":[{"streams":{"sub":{"fps":30,"codec":"MJPEG","bitrate_mode":"UserDefined",)"
              R"("custom_bitrate":100}},"osd":{"name_x":3,"date_format":"MM-DD-YYYY"}},{}]})"),
        &error))
        << error;
    const Json::Value state = deviceToJson(d, false);
    const Json::Value sub = state["channels"][0]["streams"]["sub"];
    EXPECT_EQ(sub["fps"].asInt(), 30);
    EXPECT_EQ(sub["codec"].asString(), "MJPEG");
    EXPECT_EQ(sub["resolution"].asString(), "704*576") << "keys left out keep their values";
    EXPECT_EQ(state["channels"][0]["osd"]["date_format"].asString(), "MM-DD-YYYY");
    // Channel 1, given {}, keeps the default 25 fps.
    EXPECT_EQ(state["channels"][1]["streams"]["sub"]["fps"].asInt(), 25);

    // Applying the first device's channels to a fresh recorder gives the same channels back, so
    // every setting the state file takes is also written out.
    Device copy = recorder(2);
    Json::Value channels(Json::objectValue);
    channels["channels"] = state["channels"];
    ASSERT_TRUE(applyDeviceJson(copy, channels, &error)) << error;
    EXPECT_EQ(deviceToJson(copy, false)["channels"], state["channels"]);

    // Each bad entry sits in channels[0]: an unknown resolution, mobile fps 31, streams as an
    // array, time_format 13.
    for (const char* bad : { R"({"channels":[{"streams":{"main":{"resolution":"1*1"}}}]})",
             R"({"channels":[{"streams":{"mobile":{"fps":31}}}]})", R"({"channels":[{"streams":[]}]})",
             R"({"channels":[{"osd":{"time_format":13}}]})" }) {
        SCOPED_TRACE(bad);
        Device e = recorder(2);
        EXPECT_FALSE(applyDeviceJson(e, parse(bad), &error));
        // The error names the entry by its path, beginning "channels[0].".
        EXPECT_NE(error.find("channels[0]."), std::string::npos) << error;
    }
}

namespace
{

// A four-channel recorder in a store, with an administrator.
struct StoredRecorder {
    // The store holds the device; id, returned by add, names it in every call below.
    DeviceStore store;
    int id = 0;
    // Adds the administrator "admin", the user every query and write below is sent as.
    StoredRecorder()
    {
        Device d = recorder(4);
        d.net.ip = "192.168.1.10";
        User admin;
        admin.name = "admin";
        admin.password = "Admin_123";
        admin.admin = true;
        d.users.push_back(admin);
        id = store.add(d);
    }
    // Asks for message `message` on the channels set in the first mask word, with records of
    // `size` bytes; the status is returned and the records land in `data`.
    std::int32_t query(int message, std::uint32_t size, std::uint32_t mask0, std::vector<std::uint8_t>& data)
    {
        vlwire::QueryParam q;
        q.message = message;
        q.mask[0] = mask0;
        q.recordSize = size;
        Json::Value note;
        return queryParam(store, id, "admin", vlwire::encodeQueryParam(q), note, data);
    }
    // The payload is a head of kSetParamHeadSize bytes (message at offset 0, record size at 8,
    // record count at 12) followed by the records; head bytes left unset stay zero.
    std::int32_t write(
        int message, const std::vector<std::uint8_t>& records, std::uint32_t size, Json::Value& note)
    {
        std::vector<std::uint8_t> payload(vlwire::kSetParamHeadSize);
        vlwire::putU32(payload.data(), std::uint32_t(message));
        vlwire::putU32(payload.data() + 8, size);
        // Counts whole records, e.g. 264 bytes of 132-byte records gives 2.
        vlwire::putU32(payload.data() + 12, std::uint32_t(records.size() / size));
        payload.insert(payload.end(), records.begin(), records.end());
        return writeParam(store, id, "admin", payload, note);
    }
    Json::Value state()
    {
        Json::Value out;
        store.read(id, [&](const Device& d) { out = deviceToJson(d, false); });
        return out;
    }
};

} // namespace

TEST(StreamOsd, MessagesThroughTheRegistryPerChannelAndAllOrNothing)
{
    StoredRecorder s;
    std::vector<std::uint8_t> data;
    // Channels 2 and 4 of the sub stream.
    ASSERT_EQ(s.query(571, 132, 0b1010, data), vlwire::kOk);
    ASSERT_EQ(data.size(), 2u * 132);
    VLNET_STREAM_PARAM records[2];
    std::memcpy(records, data.data(), data.size());
    EXPECT_EQ(records[0].channel_mask, 1u << 1);
    EXPECT_EQ(records[1].channel_mask, 1u << 3);
    // Message 573 is the OSD one, so a 132-byte record size is refused whatever channels are
    // asked.
    EXPECT_EQ(s.query(573, 132, 0xFFFFFFFF, data), vlwire::kBadRequest) << "the OSD's record is 1696 bytes";

    records[0].fps = 5;
    records[1].fps = 6;
    std::vector<std::uint8_t> bytes(
        reinterpret_cast<std::uint8_t*>(records), reinterpret_cast<std::uint8_t*>(records) + sizeof records);
    Json::Value note;
    ASSERT_EQ(s.write(571, bytes, 132, note), vlwire::kOk) << note.toStyledString();
    Json::Value state = s.state();
    EXPECT_EQ(state["channels"][1]["streams"]["sub"]["fps"].asInt(), 5);
    EXPECT_EQ(state["channels"][3]["streams"]["sub"]["fps"].asInt(), 6);
    // Channel 0 was in neither record and keeps 25.
    EXPECT_EQ(state["channels"][0]["streams"]["sub"]["fps"].asInt(), 25);

    // One bad record refuses the whole list: a codec the sub stream lacks,
    // a channel the device lacks.
    for (auto spoil : { +[](VLNET_STREAM_PARAM& r) { r.video_enc_type = VLNET_CODEC_H265_PLUS; },
             +[](VLNET_STREAM_PARAM& r) { r.channel_mask = vlwire::channelMaskWord(4); } }) {
        VLNET_STREAM_PARAM two[2] = { records[0], records[1] };
        // A valid change in the first record; the state check shows it was dropped because of the
        // bad second one.
        two[0].fps = 9;
        spoil(two[1]);
        std::vector<std::uint8_t> b(
            reinterpret_cast<std::uint8_t*>(two), reinterpret_cast<std::uint8_t*>(two) + sizeof two);
        Json::Value refused;
        EXPECT_EQ(s.write(571, b, 132, refused), vlwire::kBadRequest);
        EXPECT_TRUE(refused.isMember("error"));
        EXPECT_EQ(s.state()["channels"], state["channels"]);
    }

    // The fault answers with success and no record.
    s.store.modify(s.id, [](Device& d) { d.faults.emptyParams = true; });
    // Three stray bytes, so the check below shows the query emptied data rather than leaving it
    // alone.
    data.assign(3, 0);
    EXPECT_EQ(s.query(570, 132, 0xFFFFFFFF, data), vlwire::kOk);
    EXPECT_TRUE(data.empty());
}

TEST(StreamOsd, AWrittenRecordLandsOnTheChannelItsMaskWordNamesElseByPosition)
{
    StoredRecorder s;
    std::vector<std::uint8_t> data;
    // Records of the main stream for channel indices 0 and 1.
    ASSERT_EQ(s.query(570, 132, 0b11, data), vlwire::kOk);
    VLNET_STREAM_PARAM records[2];
    std::memcpy(records, data.data(), sizeof records);
    // Record 0 came from channel 0 but now names channel 3, so it is written there.
    records[0].channel_mask = vlwire::channelMaskWord(3); // channel 3
    records[0].fps = 11;
    // With two bits set the mask names no single channel; maskWordChannel gives -2, and the record
    // goes by its position in the list, 1.
    records[1].channel_mask = 0b110; // channels 1 and 2: no single one, so position 1
    records[1].fps = 12;
    std::vector<std::uint8_t> bytes(
        reinterpret_cast<std::uint8_t*>(records), reinterpret_cast<std::uint8_t*>(records) + sizeof records);
    Json::Value note;
    ASSERT_EQ(s.write(570, bytes, 132, note), vlwire::kOk) << note.toStyledString();
    // The note reports the channel each record landed on, in list order.
    EXPECT_EQ(note["channels"][0].asInt(), 3);
    EXPECT_EQ(note["channels"][1].asInt(), 1);
    EXPECT_EQ(vlwire::maskWordChannel(records[1].channel_mask), -2);
    const Json::Value state = s.state();
    EXPECT_EQ(state["channels"][3]["streams"]["main"]["fps"].asInt(), 11);
    EXPECT_EQ(state["channels"][1]["streams"]["main"]["fps"].asInt(), 12);
    // Channel 0, which record 0 was read from, keeps 25 because that record went to channel 3.
    EXPECT_EQ(state["channels"][0]["streams"]["main"]["fps"].asInt(), 25);
}

} // namespace stream_osd_test
