// Stream and OSD settings: the bitrate-level and codec tables, the record
// <-> item mapping of both records, the web bodies and replies, and the
// VLNet workers against fake parameter calls (an empty answer, a refused
// write, the whole list written back).
#include "LoopbackWeb.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/params/TextLimits.h"
#include "operations/WriteSender.h"
#include "operations/stream_osd/StreamOsdSettings.h"
#include "support/worker_thread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace test_stream_osd
{

using namespace StreamOsd;

namespace
{

// Invalid text or a non-object document gives an empty QJsonObject, so the reply cases with no
// usable JSON reach the functions under test as empty objects.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// A stream record as a device sends it: eight resolutions, the fifth
// current, predefined level 5, and marks in the bytes no field names.
SdkStreamRecord streamRecord()
{
    SdkStreamRecord r;
    // Every byte, including the unnamed ones and padding, starts as the same mark, so changed()
    // reports any byte a fill function touches outside its fields.
    std::memset(&r, 0xA5, sizeof r);
    r.size = sizeof r;
    r.channel_mask = 1; // channel 0's mask word
    // The eighth entry is 0*0, which the read and write cases use as an empty entry that still
    // lies inside the list.
    const int sizes[8][2] = { { 3840, 2160 }, { 2560, 1440 }, { 1920, 1080 }, { 1280, 720 }, { 704, 576 },
        { 640, 480 }, { 352, 288 }, { 0, 0 } };
    for (int i = 0; i < 8; ++i) {
        r.resolutions[i].width = std::uint16_t(sizes[i][0]);
        r.resolutions[i].height = std::uint16_t(sizes[i][1]);
    }
    // Entry 4 is 704*576, the resolution every read case expects unless it moves the index.
    r.resolution_index = 4;
    r.fps = 20;
    r.bitrate_mode = 0;
    // Predefined level 5: 128 kbit/s on the main list, 64 on the sub list.
    r.bitrate = 5;
    // Ignored while bitrate_mode is 0; the user-defined cases overwrite it.
    r.custom_bitrate = 999;
    // Codec 1 is "H265" in the codec table, the text the read cases expect.
    r.video_enc_type = 1;
    return r;
}

SdkOsdRecord osdRecord()
{
    SdkOsdRecord r;
    // The mark fill lets the OSD write test find stray changes; the name is then zeroed so strcpy
    // leaves "Gate" followed only by zeros.
    std::memset(&r, 0x5A, sizeof r);
    r.size = sizeof r;
    r.name_x = 10;
    r.name_y = 20;
    r.date_x = 30;
    r.date_y = 40;
    std::memset(r.name, 0, sizeof r.name);
    std::strcpy(r.name, "Gate");
    return r;
}

// The bytes of two records that differ, as offsets.
template <typename Record> std::vector<int> changed(const Record& a, const Record& b)
{
    // The offsets come out in ascending order, so a test can compare them with a sorted list of
    // expected bytes.
    std::vector<int> out;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    // Walks all sizeof(Record) bytes; both arguments have the same type, so they have the same
    // size.
    for (int i = 0; i < int(sizeof a); ++i)
        if (pa[i] != pb[i])
            out.push_back(i);
    return out;
}

} // namespace

TEST(StreamOsdTables, BitrateLevelsOfBothListsAndTheirFallBacks)
{
    struct Case {
        int stream;
        int level;
        int bitrate;
    };
    // Main list: level 28 gives 3072 although levels 27 and 29 give 12288 and 16384. Levels 30 and
    // -1 fall back to 1024. The sub list ends before 24, so 24 and 28 give 512. Stream 2 and
    // stream 7 read the sub list.
    const Case cases[] = {
        { 0, 0, 32 }, { 0, 5, 128 }, { 0, 17, 1024 }, { 0, 22, 4096 }, { 0, 27, 12288 },
        { 0, 28, 3072 }, // out of order, as the devices number it
        { 0, 29, 16384 }, { 0, 30, 1024 }, { 0, -1, 1024 }, { 1, 0, 8 }, { 1, 17, 768 }, { 1, 23, 5120 },
        { 1, 24, 512 }, { 1, 28, 512 }, { 2, 21, 3072 }, { 7, 28, 512 }, // any other index is the sub list
    };
    for (const Case& c : cases)
        EXPECT_EQ(bitrateOfLevel(c.stream, c.level), c.bitrate) << c.stream << " level " << c.level;
}

TEST(StreamOsdTables, CodecsCommandsAndPaths)
{
    const char* codecs[] = { "H264", "H265", "MJPEG", "H264+", "H265+" };
    // Codec numbers are the positions 0..4 in this array, and the name and the number map to each
    // other both ways.
    for (int i = 0; i < kCodecCount; ++i) {
        EXPECT_EQ(codecName(i), QLatin1String(codecs[i]));
        EXPECT_EQ(codecNumber(QLatin1String(codecs[i])), i);
    }
    EXPECT_TRUE(codecName(5).isEmpty());
    EXPECT_TRUE(codecName(-1).isEmpty());
    // Lower case "h264" does not match "H264", so the comparison is case-sensitive.
    EXPECT_EQ(codecNumber(QStringLiteral("h264")), -1) << "compared exactly";
    EXPECT_EQ(codecNumber(QString()), -1);
    // Index 0 gives 570 and 1 gives 571; every other index, here 2 and 9, gives the mobile command
    // 572.
    EXPECT_EQ(streamCommand(0), 570);
    EXPECT_EQ(streamCommand(1), 571);
    EXPECT_EQ(streamCommand(2), 572);
    EXPECT_EQ(streamCommand(9), 572);
    EXPECT_EQ(streamReadPath(0), QByteArray("/API/StreamConfig/MainStream/Get"));
    // The web write path comes from the write table row, not from a function in this module.
    EXPECT_EQ(std::string(WriteTable::row(WriteTable::Write::SubStreamByWeb).path),
        "/API/StreamConfig/SubStream/Set");
    // A negative index also takes the mobile path.
    EXPECT_EQ(streamReadPath(-3), QByteArray("/API/StreamConfig/MobileStream/Get"));
    // The read body is compared byte for byte because it is sent as these exact bytes.
    EXPECT_EQ(streamReadBody(), QByteArray("{\"version\":\"1.0\",\"data\":{}}"));
}

TEST(StreamOsdRecords, StreamReadTakesEachFieldAndKeepsWhatTheRecordCannotSay)
{
    struct Case {
        const char* what;
        int stream;
        void (*change)(SdkStreamRecord&);
        const char* resolution;
        const char* codec;
        int bitrate;
        int userDefined;
    };
    // The bitrate comes from the mode. Predefined looks up the level in the stream's list, so 28
    // gives 3072 on main and 512 on sub. Mode 2 takes custom_bitrate as it stands and stores the
    // mode unchanged. Codec 7 and indexes 8 and 9 fall outside their tables, so the earlier texts
    // stay. Index 7 is inside the list, so its empty entry reads as "0*0".
    const Case cases[] = {
        { "main, predefined level 28", 0, [](SdkStreamRecord& r) { r.bitrate = 28; }, "704*576", "H265", 3072,
            0 },
        { "sub, level 28 past its list", 1, [](SdkStreamRecord& r) { r.bitrate = 28; }, "704*576", "H265",
            512, 0 },
        { "user-defined reads bytes 10..11", 0,
            [](SdkStreamRecord& r) {
                r.bitrate_mode = 2;
                r.custom_bitrate = 40000;
            },
            "704*576", "H265", 40000, 2 },
        { "codec 7 keeps the earlier codec", 0, [](SdkStreamRecord& r) { r.video_enc_type = 7; }, "704*576",
            "old codec", 128, 0 },
        { "codec 4", 0, [](SdkStreamRecord& r) { r.video_enc_type = 4; }, "704*576", "H265+", 128, 0 },
        { "index 9 keeps the earlier resolution", 0, [](SdkStreamRecord& r) { r.resolution_index = 9; },
            "old resolution", "H265", 128, 0 },
        { "index 8 too", 0, [](SdkStreamRecord& r) { r.resolution_index = 8; }, "old resolution", "H265", 128,
            0 },
        { "index 7, an empty entry", 0, [](SdkStreamRecord& r) { r.resolution_index = 7; }, "0*0", "H265",
            128, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device in each case, seeded with "old" texts, so the cases that keep a value can
        // be told apart from the ones that overwrite it.
        DeviceInfo d;
        d.streamIndex = c.stream;
        d.codecText = QStringLiteral("old codec");
        d.resolutionText = QStringLiteral("old resolution");
        SdkStreamRecord r = streamRecord();
        c.change(r);
        readStreamRecord(r, d);
        // The frame rate text is the record's fps, 20, in decimal in every case.
        EXPECT_EQ(d.frameRateText, QStringLiteral("20"));
        EXPECT_EQ(d.resolutionText, QLatin1String(c.resolution));
        EXPECT_EQ(d.codecText, QLatin1String(c.codec));
        EXPECT_EQ(d.bitrate, c.bitrate);
        EXPECT_EQ(d.bitrateMode, c.userDefined);
        // qualityLevel takes the record's raw level in every case, user-defined ones too.
        EXPECT_EQ(d.qualityLevel, r.bitrate);
    }
}

TEST(StreamOsdRecords, StreamWriteChangesItsFieldsOnly)
{
    struct Case {
        const char* what;
        const char* resolution;
        int userDefined;
        int resolutionIndex; // expected byte 18
        std::vector<int> bytes; // the bytes that change
    };
    // In the predefined cases byte 8 (mode) does not change, because the record already holds 0.
    // For 1280*721, no entry matches, so index 4 stays. In the user-defined case byte 9 (level)
    // does not change, because the level is not written there.
    const Case cases[] = {
        // fps 17, codec 118, index 18, level 9.
        { "predefined, a matching resolution", "1280*720", 0, 3, { 9, 17, 18, 118 } },
        { "no match keeps byte 18", "1280*721", 0, 4, { 9, 17, 118 } },
        { "the empty entry matches 0*0", "0*0", 0, 7, { 9, 17, 18, 118 } },
        // Mode 8, custom bitrate 10..11.
        { "user-defined writes bytes 10..11", "3840*2160", 1, 0, { 8, 10, 11, 17, 18, 118 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceInfo d;
        // 268 is 0x10C, so only 12 fits in the fps byte.
        d.frameRate = 256 + 12; // the low byte goes
        d.codecIndex = 3;
        d.bitrateMode = c.userDefined;
        // 0x12345 cut to 16 bits is 0x2345. Both of its bytes differ from the mark record's 999
        // (0x03E7), which is why offsets 10 and 11 both show up as changed.
        d.bitrate = 0x12345; // low 16 bits when user-defined
        d.qualityLevel = 27;
        // The write matches the resolution in resolutionCopy against the record's entries;
        // resolutionText plays no part.
        d.resolutionCopy = QLatin1String(c.resolution);
        const SdkStreamRecord before = streamRecord();
        SdkStreamRecord r = before;
        fillStreamRecord(r, d);
        // The exact offset list proves that no other byte moves, the marked unnamed ones included.
        EXPECT_EQ(changed(before, r), c.bytes);
        EXPECT_EQ(r.fps, 12);
        EXPECT_EQ(r.video_enc_type, 3);
        EXPECT_EQ(r.resolution_index, c.resolutionIndex);
        if (c.userDefined)
            EXPECT_EQ(r.custom_bitrate, 0x2345);
        else
            EXPECT_EQ(r.bitrate, 27);
    }
}

TEST(StreamOsdWeb, StreamWriteBodyAndFrameRatePrefix)
{
    struct Prefix {
        const char* text;
        int fps;
    };
    // Only leading digits count. A leading letter or space gives 0, an empty text gives 0, and
    // eleven nines stop at INT_MAX instead of wrapping.
    for (const Prefix p : { Prefix { "25fps", 25 }, Prefix { "", 0 }, Prefix { "fps25", 0 },
             Prefix { "7", 7 }, Prefix { " 25", 0 }, Prefix { "99999999999", 2147483647 } })
        EXPECT_EQ(decimalPrefix(QLatin1String(p.text)), p.fps) << p.text;

    DeviceInfo d;
    d.resolutionText = QStringLiteral("1920*1080");
    d.frameRateText = QStringLiteral("25fps");
    d.codecText = QStringLiteral("H265+");
    d.bitrateMode = 1;
    d.bitrate = 4096;
    d.customBitrate = 3000;
    // With user-defined mode the body carries both custom_bitrate (from customBitrate) and bitrate
    // (from bitrate). fps is the leading number of "25fps". The codec text goes out as it stands.
    const QJsonObject body = object(streamWriteBody(d));
    EXPECT_EQ(body.value(QLatin1String("version")).toString(), QStringLiteral("1.0"));
    const QJsonObject ch = body.value(QLatin1String("data"))
                               .toObject()
                               .value(QLatin1String("channel_info"))
                               .toObject()
                               .value(QLatin1String("CH1"))
                               .toObject();
    EXPECT_EQ(ch.value(QLatin1String("resolution")).toString(), QStringLiteral("1920*1080"));
    // The default of -1 separates a missing fps from a sent 0; the predefined case below expects a
    // 0 that is present.
    EXPECT_EQ(ch.value(QLatin1String("fps")).toInt(-1), 25);
    EXPECT_EQ(ch.value(QLatin1String("bitrate_mode")).toString(), QStringLiteral("UserDefined"));
    EXPECT_EQ(ch.value(QLatin1String("custom_bitrate")).toInt(), 3000);
    EXPECT_EQ(ch.value(QLatin1String("bitrate")).toInt(), 4096);
    EXPECT_EQ(ch.value(QLatin1String("video_encode_type")).toString(), QStringLiteral("H265+"));
    EXPECT_EQ(ch.value(QLatin1String("chn_index")).toString(), QStringLiteral("CH1"));
    d.bitrateMode = 0;
    // An empty frame rate text still sends fps, as 0.
    d.frameRateText.clear();
    const QJsonObject predefined = object(streamWriteBody(d))
                                       .value(QLatin1String("data"))
                                       .toObject()
                                       .value(QLatin1String("channel_info"))
                                       .toObject()
                                       .value(QLatin1String("CH1"))
                                       .toObject();
    EXPECT_EQ(predefined.value(QLatin1String("bitrate_mode")).toString(), QStringLiteral("Predefined"));
    EXPECT_EQ(predefined.value(QLatin1String("fps")).toInt(-1), 0);
}

TEST(StreamOsdWeb, StreamReadStoresCh1AndNothingWithoutIt)
{
    struct Case {
        const char* what;
        const char* reply;
        bool read;
        const char* resolution;
        const char* fps;
        int bitrate;
        int userDefined;
    };
    // Missing or wrongly typed members do not keep the old values: resolution becomes empty, fps
    // "0", bitrate 0. Only exact "UserDefined" gives mode 1. "bitrate" is read, not
    // custom_bitrate, so the whole case stores 3072. A reply without "result" still reads, so
    // refusal is judged elsewhere. Without an object at data.channel_info.CH1 nothing changes.
    const Case cases[] = {
        { "whole",
            R"({"result":"success","data":{"channel_info":{"CH1":{"resolution":"2560*1440","fps":15,)"
            R"("video_encode_type":"H265","custom_bitrate":3000,"bitrate":3072,)"
            R"("bitrate_mode":"UserDefined"}}}})",
            true, "2560*1440", "15", 3072, 1 },
        { "\"userdefined\" is not user-defined",
            R"({"data":{"channel_info":{"CH1":{"bitrate_mode":"userdefined","bitrate":512}}}})", true, "",
            "0", 512, 0 },
        { "members of a wrong type count as missing",
            R"({"data":{"channel_info":{"CH1":{"resolution":7,"fps":"25","bitrate":2.5,)"
            R"("bitrate_mode":true}}}})",
            true, "", "0", 0, 0 },
        { "no CH1", R"({"result":"success","data":{"channel_info":{"CH2":{"fps":3}}}})", false, "keep",
            "keep", -1, -1 },
        { "CH1 not an object", R"({"data":{"channel_info":{"CH1":[1]}}})", false, "keep", "keep", -1, -1 },
        { "no data", R"({"result":"success"})", false, "keep", "keep", -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceInfo d;
        // Sentinel values that the false cases must leave in place.
        d.resolutionText = QStringLiteral("keep");
        d.frameRateText = QStringLiteral("keep");
        d.bitrate = -1;
        d.bitrateMode = -1;
        EXPECT_EQ(readWebStream(object(c.reply), d), c.read);
        EXPECT_EQ(d.resolutionText, QLatin1String(c.resolution));
        EXPECT_EQ(d.frameRateText, QLatin1String(c.fps));
        EXPECT_EQ(d.bitrate, c.bitrate);
        EXPECT_EQ(d.bitrateMode, c.userDefined);
    }
}

TEST(StreamOsdWeb, WhichRepliesCount)
{
    struct Case {
        const char* what;
        bool httpOk;
        const char* body;
        bool read;
        bool streamWrite;
        bool osdWrite;
    };
    // Only a string "result" other than exactly "success" is a refusal, so a missing or numeric
    // result passes. A non-JSON or empty body with 200 passes for the stream write only. Without
    // 200 nothing passes.
    const Case cases[] = {
        { "success", true, R"({"result":"success"})", true, true, true },
        { "no result member", true, R"({"data":{}})", true, true, true },
        { "a result of another type", true, R"({"result":0})", true, true, true },
        { "refused", true, R"({"result":"fail","data":{}})", false, false, false },
        { "refused in another case", true, R"({"result":"Success"})", false, false, false },
        { "not JSON with 200", true, "<html></html>", false, true, false },
        { "empty with 200", true, "", false, true, false },
        { "JSON without 200", false, R"({"result":"success"})", false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the reply the checks see from the HTTP flag and the raw body.
        const WorkerFrame::Reply reply = WorkerFrame::readReply(c.httpOk, QByteArray(c.body));
        EXPECT_EQ(readAnswered(reply), c.read);
        EXPECT_EQ(streamWriteAnswered(reply), c.streamWrite);
        EXPECT_EQ(osdWriteAnswered(reply), c.osdWrite);
    }
}

TEST(StreamOsdRecords, OsdReadTakesPositionsAndAUtf8NameAndLeavesThePageValues)
{
    DeviceInfo d;
    // Page values that the VLNet read must leave in the numeric fields.
    d.setOsdParams(1, 2, 3, 4, QStringLiteral("page"));
    SdkOsdRecord r = osdRecord();
    // A multi-byte UTF-8 name, which checks that the field is decoded as UTF-8.
    const QByteArray name = QStringLiteral("Tor Süd 東").toUtf8();
    std::memset(r.name, 0, sizeof r.name);
    std::memcpy(r.name, name.constData(), std::size_t(name.size()));
    // 65535 reads as unsigned, giving "65535,20".
    r.name_x = 65535;
    readOsdRecord(r, d);
    EXPECT_EQ(d.osdNameText, QStringLiteral("Tor Süd 東"));
    EXPECT_EQ(d.osdNamePosText, QStringLiteral("65535,20"));
    EXPECT_EQ(d.osdTimePosText, QStringLiteral("30,40"));
    EXPECT_EQ(d.osdNameX, 1);
    EXPECT_EQ(d.osdNameY, 2);
    EXPECT_EQ(d.osdTimeX, 3);
    EXPECT_EQ(d.osdTimeY, 4);
    // A name that fills its 40 bytes has no end of its own.
    std::memset(r.name, 'x', sizeof r.name);
    readOsdRecord(r, d);
    EXPECT_EQ(d.osdNameText, QString(40, QLatin1Char('x')));
}

TEST(StreamOsdRecords, OsdWriteCutsTheNameAtACharacterAndKeepsTheRest)
{
    struct Case {
        const char* what;
        QString name;
        QByteArray written;
    };
    const QString long39 = QString(39, QLatin1Char('a'));
    // "é" is two bytes, so 39 + 2 = 41 would pass 40 and the cut keeps the 39 'a's. Fourteen
    // 3-byte characters make 42 bytes; thirteen make 39, so the cut keeps thirteen.
    const Case cases[] = {
        { "short", QStringLiteral("Hof"), "Hof" },
        { "empty", QString(), "" },
        { "40 bytes exactly", QString(40, QLatin1Char('b')), QByteArray(40, 'b') },
        { "a two-byte character across byte 40", long39 + QStringLiteral("é"), QByteArray(39, 'a') },
        { "three-byte characters", QString(14, QChar(0x6771)), QStringLiteral("東").toUtf8().repeated(13) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceInfo d;
        // 65536 + 5 checks that only the low 16 bits, 5, reach name_x.
        d.setOsdParams(65536 + 5, 6, 7, 8, c.name);
        const SdkOsdRecord before = osdRecord();
        SdkOsdRecord r = before;
        fillOsdRecord(r, d);
        EXPECT_EQ(r.name_x, 5) << "low 16 bits";
        EXPECT_EQ(r.name_y, 6);
        EXPECT_EQ(r.date_x, 7);
        EXPECT_EQ(r.date_y, 8);
        EXPECT_EQ(QByteArray(r.name, int(strnlen(r.name, sizeof r.name))), c.written);
        // Every byte after the written name is zero, so neither the mark fill nor the old "Gate"
        // survives the cut.
        for (std::size_t i = std::size_t(c.written.size()); i < sizeof r.name; ++i)
            EXPECT_EQ(r.name[i], 0) << i;
        // Only offsets 8 to 55 may change, so size, mask and the marked bytes outside that span
        // stay.
        for (int offset : changed(before, r))
            EXPECT_TRUE(offset >= 8 && offset < 56) << offset;
    }
}

TEST(StreamOsdWeb, OsdReadBodyAsksForTheChannelsTheTablesShow)
{
    struct Case {
        int edition;
        int channels;
        int system;
        int analog;
        int asked; // -1: no "channel" member
    };
    // In these cases the count is sys_channel_num when it is nonzero, else channel_number. The
    // analogue count replaces it only under edition 43. With every count zero, no "channel" member
    // is sent at all.
    const Case cases[] = {
        { 0, 4, 2, 0, 2 },
        { 0, 4, 0, 0, 4 },
        { 0, 4, 4, 0, 4 },
        { 43, 4, 2, 8, 8 },
        { 44, 4, 2, 0, 2 },
        { 0, 4, 2, 8, 2 }, // the analogue count counts only where the edition says so
        { 0, 0, 0, 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.edition << " " << c.channels << " " << c.system << " " << c.analog);
        ShellTestOptions o;
        o.edition = c.edition;
        // The edition is set through the shell environment, which is why each case builds its own.
        ShellTestEnv env(o);
        DeviceInfo d;
        d.searchRecord.sdk.channel_number = std::uint32_t(c.channels);
        d.searchRecord.sdk.sys_channel_num = std::uint32_t(c.system);
        d.searchRecord.analogChannelCount = c.analog;
        const QByteArray text = osdReadBody(d);
        const QJsonObject body = object(text);
        EXPECT_EQ(body.value(QLatin1String("version")).toString(), QStringLiteral("1.0"));
        // The OSD read body never has a "data" member, unlike the stream read body.
        EXPECT_FALSE(body.contains(QLatin1String("data")));
        if (c.asked < 0) {
            EXPECT_EQ(text, QByteArray("{\"version\":\"1.0\"}"));
            continue;
        }
        QJsonArray expected;
        for (int k = 1; k <= c.asked; ++k)
            expected.append(QStringLiteral("CH%1").arg(k));
        EXPECT_EQ(body.value(QLatin1String("channel")).toArray(), expected);
    }
}

TEST(StreamOsdWeb, OsdWriteBodyIsTheFixedForm)
{
    DeviceInfo d;
    d.setOsdParams(11, 12, 13, 14, QStringLiteral("Halle 東"));
    d.setDateTimeParam(QDateTime(QDate(2026, 12, 11), QTime(3, 4, 5)));
    // Everything except the name, both positions and the date-time is fixed: one channel, copying
    // supported, an alarm label at 0,0, a date format and a 24-hour clock.
    const QJsonObject expected
        = object(R"({"version":"1.0","data":{"channel_max":1,"support_copy":true,)"
                 R"("channel_info":{"CH1":{"status":"Online",)"
                 R"("name":{"show":true,"text":"Halle 東","pos":{"x":11,"y":12}},)"
                 R"("alarm":{"show":true,"text":"Alarm Pos","pos":{"x":0,"y":0}},)"
                 R"("datetime":{"show":true,"date_format":"YYYY-MM-DD","time_format":24,)"
                 R"("time":{"year":2026,"month":12,"day":11,"hour":3,"minute":4,"second":5},)"
                 R"("pos":{"x":13,"y":14}}}}}})");
    // If the literal failed to parse, object() would give an empty object and the comparison would
    // prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    // Compared as parsed objects, so member order and spacing in the sent text do not matter.
    EXPECT_EQ(object(osdWriteBody(d)), expected);
}

TEST(StreamOsdWeb, OsdReadStoresCh1AndNothingWithoutIt)
{
    DeviceInfo d;
    d.setOsdParams(1, 2, 3, 4, QStringLiteral("page"));
    // Only CH1 is read; the "other" name under CH2 is ignored.
    ASSERT_TRUE(
        readWebOsd(object(R"({"data":{"channel_info":{"CH1":{"name":{"text":"Süd","pos":{"x":5,"y":6}},)"
                          R"("datetime":{"pos":{"x":7,"y":8}}},"CH2":{"name":{"text":"other"}}}}})"),
            d));
    EXPECT_EQ(d.osdNameText, QStringLiteral("Süd"));
    EXPECT_EQ(d.osdNamePosText, QStringLiteral("5,6"));
    EXPECT_EQ(d.osdTimePosText, QStringLiteral("7,8"));
    EXPECT_EQ(d.osdNameX, 1) << "the page's values stay";
    ASSERT_TRUE(
        readWebOsd(object(R"({"data":{"channel_info":{"CH1":{"name":{"text":5,"pos":{"x":"5"}}}}}})"), d));
    EXPECT_EQ(d.osdNameText, QString());
    EXPECT_EQ(d.osdNamePosText, QStringLiteral("0,0"));
    EXPECT_EQ(d.osdTimePosText, QStringLiteral("0,0"));
    d.osdNameText = QStringLiteral("kept");
    // No CH1 object, so false, and the text set just before stays.
    EXPECT_FALSE(readWebOsd(object(R"({"result":"success","data":{}})"), d));
    EXPECT_EQ(d.osdNameText, QStringLiteral("kept"));
}

// ---- The VLNet workers against fake parameter calls -------------------------

namespace
{

// What the fake device holds and what it was asked.
struct FakeDevice {
    // Any value other than 1 ends fakeQuery at once, with no records delivered.
    int queryResult = 1;
    int setResult = 1;
    // Returned by fakeLastError, which the write sender calls; it decides between a lost answer
    // and a plain failure.
    int lastError = VLNET_ERROR_NONE; // after a set that failed
    // Each delivered record carries channel bit i, so the records can be told apart.
    int records = 2; // delivered by a successful query
    std::vector<SdkQueryRequest> queries;
    std::vector<SdkSetRequest> sets;
    // Each entry is record_count records of the command's record size, copied at call time.
    std::vector<QByteArray> written; // the records of each set, whole
};
// The calls are plain function pointers with no context argument, so they reach the test's device
// through this global, which the fixture sets and clears.
FakeDevice* g_fake = nullptr;

int VLNET_CALL fakeQuery(int, const SdkQueryRequest* request)
{
    g_fake->queries.push_back(*request);
    if (g_fake->queryResult != 1)
        return g_fake->queryResult;
    for (int i = 0; i < g_fake->records; ++i) {
        // A buffer of the size the request asks for, zero beyond the copied record. It lives only
        // for this iteration, so the callback has to copy what it keeps.
        QByteArray bytes(request->record_size, '\0');
        if (request->command == VLNET_PARAM_OSD) {
            SdkOsdRecord r = osdRecord();
            r.channel_mask = 1u << i;
            std::memcpy(bytes.data(), &r, sizeof r);
        } else {
            SdkStreamRecord r = streamRecord();
            r.channel_mask = 1u << i;
            std::memcpy(bytes.data(), &r, sizeof r);
        }
        // The callback gets the request's user pointer, which the query test checks is the device.
        request->record_callback(bytes.constData(), request->user);
    }
    return 1;
}

int VLNET_CALL fakeSet(int, const SdkSetRequest* request)
{
    g_fake->sets.push_back(*request);
    // The byte count comes from the command's record size constant, not from sizeof.
    const int size = request->command == VLNET_PARAM_OSD ? VLNET_PARAM_OSD_SIZE : VLNET_PARAM_STREAM_SIZE;
    g_fake->written.push_back(
        QByteArray(static_cast<const char*>(request->records), size * request->record_count));
    return g_fake->setResult;
}

int VLNET_CALL fakeLastError()
{
    return g_fake->lastError;
}

class Page : public DeviceWatcher
{
public:
    // Records the remove flag of each call; every finished run here expects exactly one call with
    // false.
    void removeWorkDevice(DeviceInfo*, bool remove) override { calls << remove; }
    QList<bool> calls;
};

class VlnetWorkers : public testing::Test
{
protected:
    VlnetWorkers()
        : env(vlnet())
    {
        g_fake = &fake;
        // From here on, queries and sets from the workers reach the functions above, not VLNet.
        setParamCalls({ &fakeQuery });
        WriteSender::substituteSetParam(&fakeSet, &fakeLastError);
        d.streamConfigPage = &streamPage;
        d.osdConfigPage = &osdPage;
    }
    ~VlnetWorkers() override
    {
        // Null members put VLNet's own calls back before the global is cleared.
        setParamCalls({ nullptr });
        WriteSender::substituteSetParam(nullptr, nullptr);
        g_fake = nullptr;
    }
    static ShellTestOptions vlnet()
    {
        ShellTestOptions o;
        o.curpro = 1;
        return o;
    }
    int run(void (*worker)(DeviceInfo*), int operation)
    {
        // The worker reads the operation from the device, so it must be set before the call; the
        // worker runs here, on the test thread.
        d.operation = operation;
        worker(&d);
        // Each worker leaves both collected-record lists empty when it returns.
        EXPECT_TRUE(d.streamRecords.empty());
        EXPECT_TRUE(d.osdRecords.empty());
        return d.lastStatus();
    }

    ShellTestEnv env;
    FakeDevice fake;
    DeviceInfo d;
    Page streamPage;
    Page osdPage;
};

} // namespace

TEST_F(VlnetWorkers, QueriesAskEveryChannelWithTheRecordSizeAndTheDevice)
{
    d.streamIndex = 1;
    EXPECT_EQ(run(&DeviceInfo::getStreamConfig, DeviceInfo::GetStream), kReadOk);
    EXPECT_EQ(run(&DeviceInfo::getOSDConfig, DeviceInfo::GetOsd), kReadOk);
    ASSERT_EQ(fake.queries.size(), 2u);
    // 571 because streamIndex is 1; 573 is the OSD read. The record sizes are the ones the workers
    // are expected to ask for.
    const int commands[] = { 571, 573 };
    const int sizes[] = { 132, 1696 };
    for (int i = 0; i < 2; ++i) {
        const SdkQueryRequest& q = fake.queries[std::size_t(i)];
        EXPECT_EQ(q.command, commands[i]);
        EXPECT_EQ(q.record_size, sizes[i]);
        EXPECT_EQ(q.header_size, 0);
        EXPECT_EQ(q.header_callback, nullptr);
        EXPECT_EQ(q.user, &d);
        EXPECT_EQ(q.reserved, 0);
        EXPECT_NE(q.channels, nullptr); // the mask lived during the call only
    }
    EXPECT_EQ(d.frameRateText, QStringLiteral("20"));
    // The record's level 5 looked up in the sub list because streamIndex is 1; the main list would
    // give 128.
    EXPECT_EQ(d.bitrate, 64) << "level 5 of the sub list";
    EXPECT_EQ(d.osdNameText, QStringLiteral("Gate"));
    EXPECT_EQ(streamPage.calls, QList<bool> { false });
    EXPECT_EQ(osdPage.calls, QList<bool> { false });
    EXPECT_EQ(d.status(DeviceInfo::OsdFamily), kReadOk);
    EXPECT_EQ(d.status(DeviceInfo::StreamFamily), kReadOk);
}

TEST_F(VlnetWorkers, TheWholeListGoesBackWithTheFirstRecordChanged)
{
    d.streamIndex = 0;
    d.frameRate = 10;
    d.codecIndex = 2;
    d.resolutionCopy = QStringLiteral("1280*720");
    // Predefined mode (bitrateMode is 0 by default), so level 28 is what the record gets.
    d.qualityLevel = 28;
    EXPECT_EQ(run(&DeviceInfo::setStreamConfig, DeviceInfo::SetStream), kWriteOk);
    ASSERT_EQ(fake.sets.size(), 1u);
    EXPECT_EQ(fake.sets[0].command, 570);
    EXPECT_EQ(fake.sets[0].record, nullptr);
    // The two records the query delivered both go back in a single set.
    EXPECT_EQ(fake.sets[0].record_count, 2);
    EXPECT_EQ(fake.sets[0].extra_word, 0);
    SdkStreamRecord first;
    SdkStreamRecord second;
    std::memcpy(&first, fake.written[0].constData(), sizeof first);
    std::memcpy(&second, fake.written[0].constData() + sizeof first, sizeof second);
    EXPECT_EQ(first.fps, 10);
    // 1280*720 is entry 3 of the delivered record.
    EXPECT_EQ(first.resolution_index, 3);
    EXPECT_EQ(first.bitrate, 28);
    EXPECT_EQ(first.video_enc_type, 2);
    SdkStreamRecord asSent = streamRecord();
    asSent.channel_mask = 1u << 1;
    // The second record must match, byte for byte, the one the query delivered with channel bit 1.
    EXPECT_EQ(std::memcmp(&second, &asSent, sizeof second), 0) << "other channels go back as they came";

    d.setOsdParams(1, 2, 3, 4, QString());
    EXPECT_EQ(run(&DeviceInfo::setOSDConfig, DeviceInfo::SetOsd), kWriteOk);
    ASSERT_EQ(fake.sets.size(), 2u);
    SdkOsdRecord osd;
    std::memcpy(&osd, fake.written[1].constData(), sizeof osd);
    EXPECT_EQ(osd.name[0], 0) << "an empty name over VLNet writes an empty name";
    EXPECT_EQ(osd.date_y, 4);
}

TEST_F(VlnetWorkers, FailuresEmptyAnswersAndRefusedWrites)
{
    struct Case {
        const char* what;
        int queryResult;
        int records;
        int setResult;
        int read; // status of each read
        int write; // of each write
        std::size_t sets; // per write
    };
    // Every read failure, including success with no record and the missing right (2), also fails
    // the write with no set, because the write begins with the same query. A set returning
    // anything but 1 fails after one set. lastError stays none, so these are failures, not lost
    // answers.
    const Case cases[] = {
        { "query fails", 0, 2, 1, kReadFailed, kWriteFailed, 0 },
        { "success without a record", 1, 0, 1, kReadFailed, kWriteFailed, 0 },
        { "no right to read", 2, 2, 1, kReadFailed, kWriteFailed, 0 },
        { "set fails", 1, 1, 0, kReadOk, kWriteFailed, 1 },
        { "no right to write", 1, 1, 2, kReadOk, kWriteFailed, 1 },
        { "set accepted", 1, 1, 1, kReadOk, kWriteOk, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake state is reset in each case, but the same device carries over, so the kept
        // texts are set again.
        fake = FakeDevice {};
        fake.queryResult = c.queryResult;
        fake.records = c.records;
        fake.setResult = c.setResult;
        d.codecText = QStringLiteral("kept");
        d.osdNameText = QStringLiteral("kept");
        EXPECT_EQ(run(&DeviceInfo::getStreamConfig, DeviceInfo::GetStream), c.read);
        EXPECT_EQ(run(&DeviceInfo::getOSDConfig, DeviceInfo::GetOsd), c.read);
        if (c.read != kReadOk) {
            EXPECT_EQ(d.codecText, QStringLiteral("kept")) << "nothing stored";
            EXPECT_EQ(d.osdNameText, QStringLiteral("kept"));
        }
        EXPECT_EQ(run(&DeviceInfo::setStreamConfig, DeviceInfo::SetStream), c.write);
        EXPECT_EQ(run(&DeviceInfo::setOSDConfig, DeviceInfo::SetOsd), c.write);
        // One stream set and one OSD set per case.
        EXPECT_EQ(fake.sets.size(), 2 * c.sets);
    }
}

// A name past the device's 40 bytes would be kept cut: the write ends as a
// failure with the field's line and asks nothing of the device; 40 bytes
// go whole.
TEST_F(VlnetWorkers, ANamePastTheDevicesFieldIsRefusedBeforeTheQuery)
{
    // "a" plus thirteen 3-byte characters is 40 bytes; the added "b" makes 41, which is refused
    // before any query or set.
    const QString over = QStringLiteral("a") + QString(13, QChar(0x6771)); // 1 + 39 bytes, then one more
    d.setOsdParams(1, 2, 3, 4, over + QStringLiteral("b"));
    EXPECT_EQ(run(&DeviceInfo::setOSDConfig, DeviceInfo::SetOsd), kWriteFailed);
    EXPECT_TRUE(fake.queries.empty());
    EXPECT_TRUE(fake.sets.empty());
    EXPECT_EQ(d.statusReason(DeviceInfo::OsdFamily),
        TextLimits::refusal(*TextLimits::row(TextLimits::Field::ChannelName, TextLimits::Transport::Vlnet)));
    EXPECT_EQ(osdPage.calls, QList<bool> { false });

    d.setOsdParams(1, 2, 3, 4, over);
    ASSERT_EQ(over.toUtf8().size(), 40);
    EXPECT_EQ(run(&DeviceInfo::setOSDConfig, DeviceInfo::SetOsd), kWriteOk);
    ASSERT_EQ(fake.sets.size(), 1u);
    SdkOsdRecord osd;
    std::memcpy(&osd, fake.written[0].constData(), sizeof osd);
    // A 40-byte name fills the field with no terminating zero.
    EXPECT_EQ(QByteArray(osd.name, sizeof osd.name), over.toUtf8()) << "whole, without a zero";
}

TEST(StreamOsdRecords, TheNamesLimitIsTheSameOverEitherTransport)
{
    ShellTestEnv env;
    for (const bool vlnet : { true, false }) {
        SCOPED_TRACE(vlnet);
        // The limit counts UTF-8 bytes, not characters: twenty "é" are 40 bytes and fit, one more
        // "a" makes 41. An empty name always fits.
        EXPECT_TRUE(osdNameRefusal(QString(40, QLatin1Char('n')), vlnet).isEmpty());
        EXPECT_FALSE(osdNameRefusal(QString(41, QLatin1Char('n')), vlnet).isEmpty());
        EXPECT_TRUE(osdNameRefusal(QString(20, QChar(0xE9)), vlnet).isEmpty()) << "40 bytes";
        EXPECT_FALSE(osdNameRefusal(QStringLiteral("a") + QString(20, QChar(0xE9)), vlnet).isEmpty());
        EXPECT_TRUE(osdNameRefusal(QString(), vlnet).isEmpty());
    }
}

// A write that went out and got no answer is not sent again; a record
// without an address gets no read-back login, so the row says that the
// device did not answer. A write that never went out stays a failure.
TEST_F(VlnetWorkers, AWriteWhoseAnswerWasLostIsNotSentAgain)
{
    // Only the no-answer error turns a failed set into a lost answer; not-sent and refused stay
    // failures.
    for (const int lastError : { VLNET_ERROR_NO_ANSWER, VLNET_ERROR_NOT_SENT, VLNET_ERROR_REFUSED }) {
        SCOPED_TRACE(lastError);
        fake = FakeDevice {};
        fake.setResult = 0;
        fake.lastError = lastError;
        const int status = lastError == VLNET_ERROR_NO_ANSWER ? DeviceStatus::AnswerLost : kWriteFailed;
        EXPECT_EQ(run(&DeviceInfo::setStreamConfig, DeviceInfo::SetStream), status);
        EXPECT_EQ(run(&DeviceInfo::setOSDConfig, DeviceInfo::SetOsd), status);
        EXPECT_EQ(fake.sets.size(), 2u);
        // Only the two initial queries: the device has no address, so no read-back query follows.
        EXPECT_EQ(fake.queries.size(), 2u) << "no read-back without a login";
    }
}

// What a read-back must find in the first record: the fields the write
// set, whatever else the device changed.
TEST(StreamOsdRecords, AReadBackHoldsTheWriteWhereItsFieldsAre)
{
    SdkStreamRecord written = streamRecord();
    written.fps = 25;
    written.video_enc_type = 1;
    EXPECT_TRUE(streamRecordHolds(written, written));
    SdkStreamRecord other = written;
    // Fields the write does not set may differ in the read-back.
    other.video_quality = 3;
    other.bitrate_type = 1;
    EXPECT_TRUE(streamRecordHolds(written, other)) << "not written";
    // The unary + turns each lambda into a plain function pointer, so the list has one element
    // type.
    for (auto change :
        { +[](SdkStreamRecord& r) { r.fps = 20; }, +[](SdkStreamRecord& r) { r.video_enc_type = 0; },
            +[](SdkStreamRecord& r) { r.resolution_index = 2; }, +[](SdkStreamRecord& r) { r.bitrate = 6; },
            +[](SdkStreamRecord& r) { r.bitrate_mode = 1; } }) {
        SdkStreamRecord read = written;
        change(read);
        EXPECT_FALSE(streamRecordHolds(written, read));
    }
    written.bitrate_mode = 1;
    written.custom_bitrate = 4096;
    SdkStreamRecord read = written;
    // With user-defined mode the level is ignored and the custom bitrate is compared, so 9 passes
    // and 2048 fails.
    read.bitrate = 9;
    EXPECT_TRUE(streamRecordHolds(written, read)) << "the level is not written with a custom bitrate";
    read.custom_bitrate = 2048;
    EXPECT_FALSE(streamRecordHolds(written, read));

    const SdkOsdRecord osd = osdRecord();
    EXPECT_TRUE(osdRecordHolds(osd, osd));
    for (auto change : { +[](SdkOsdRecord& r) { r.name_x = 11; }, +[](SdkOsdRecord& r) { r.date_y = 41; },
             +[](SdkOsdRecord& r) { r.name[3] = 'x'; } }) {
        SdkOsdRecord readOsd = osd;
        change(readOsd);
        EXPECT_FALSE(osdRecordHolds(osd, readOsd));
    }
}

// A web write whose answer went out and was not read whole (cut, its first
// header line folded) is read back by the read of the same settings, on a
// connection of its own: the row says what the device holds, and 96 where
// the read tells nothing. An answer read whole is judged as it stands, and
// a write that never reached the device is a failure; neither is read
// back. The write goes once.
TEST(StreamOsdWeb, AWriteWhoseAnswerIsNotReadWholeIsReadBackByItsRead)
{
    ShellTestOptions options;
    // curpro 0 puts the workers on the web path.
    options.curpro = 0;
    ShellTestEnv env(options);
    const auto framed = [](const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // Content-Length says 80, but the body stops after ten bytes, so the answer is never read
    // whole.
    const QByteArray cut = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                           "Content-Length: 80\r\n\r\n{\"result\":";
    // The second header line starts with a space (a folded line), so this answer also counts as
    // not read whole.
    const QByteArray folded = "HTTP/1.1 200 OK\r\n Content-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: 20\r\n\r\n{\"result\":\"success\"}";
    const QByteArray osdHeld
        = framed(R"({"result":"success","data":{"channel_info":{"CH1":{"name":{"text":"Gate 9",)"
                 R"("pos":{"x":11,"y":12}},"datetime":{"pos":{"x":13,"y":14}}}}}})");
    // Same positions as osdHeld, but the old name "Gate", so the read-back shows the device did
    // not take the write.
    const QByteArray osdOld
        = framed(R"({"result":"success","data":{"channel_info":{"CH1":{"name":{"text":"Gate",)"
                 R"("pos":{"x":11,"y":12}},"datetime":{"pos":{"x":13,"y":14}}}}}})");
    const QByteArray streamHeld = framed(
        R"({"result":"success","data":{"channel_info":{"CH1":{"resolution":"1920*1080","fps":20,)"
        R"("video_encode_type":"H265","bitrate_mode":"UserDefined","custom_bitrate":3000,"bitrate":3000}}}})");
    // Differs from streamHeld only in fps 25, against the 20 written.
    const QByteArray streamOld = framed(
        R"({"result":"success","data":{"channel_info":{"CH1":{"resolution":"1920*1080","fps":25,)"
        R"("video_encode_type":"H265","bitrate_mode":"UserDefined","custom_bitrate":3000,"bitrate":3000}}}})");
    const QByteArray refused = framed(R"({"result":"failed"})");
    const struct Case {
        const char* what;
        bool osd;
        QList<QByteArray> answers; // the write's, then the read-back's
        int status;
    } cases[] = {
        { "OSD, cut, the device holds it", true, { cut, osdHeld }, kWriteOk },
        { "OSD, folded, the device holds it", true, { folded, osdHeld }, kWriteOk },
        { "OSD, cut, the device kept its name", true, { cut, osdOld }, kWriteFailed },
        { "OSD, cut, the read refused", true, { cut, refused }, DeviceStatus::AnswerLost },
        { "OSD, cut, the read answered nothing", true, { cut, cut }, DeviceStatus::AnswerLost },
        { "OSD, refused whole", true, { refused }, kWriteFailed },
        { "OSD, never sent", true, {}, kWriteFailed },
        { "stream, cut, the device holds it", false, { cut, streamHeld }, kWriteOk },
        { "stream, folded, the device kept its rate", false, { folded, streamOld }, kWriteFailed },
        { "stream, cut, the read answered nothing", false, { cut, cut }, DeviceStatus::AnswerLost },
        { "stream, answered whole", false, { framed(R"({"result":"success"})") }, kWriteOk },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<machine_test::LoopbackWeb> web;
        DeviceInfo d;
        if (!c.answers.isEmpty()) {
            // The server answers each request with the next answer in order, as raw bytes.
            web = std::make_unique<machine_test::LoopbackWeb>(
                c.answers, std::function<void(int)>(), machine_test::LoopbackWeb::Raw);
            machine_test::setAddress(d, "127.0.0.1", web->port());
        } else {
            // A port nothing listens on: the request never leaves.
            machine_test::LoopbackWeb closed({});
            machine_test::setAddress(d, "127.0.0.1", closed.port());
        }
        if (c.osd) {
            d.operation = DeviceInfo::SetOsd;
            d.setOsdParams(11, 12, 13, 14, QStringLiteral("Gate 9"));
            // The worker runs off the GUI thread, as it does in the program.
            vltest::offGuiThread([&d] { DeviceInfo::setOSDConfig(&d); });
            // The position text reads "11,12" only when the write ends in success, even in the
            // case whose read-back shows those positions next to the old name.
            EXPECT_EQ(d.osdNamePosText == QLatin1String("11,12"), c.status == kWriteOk);
        } else {
            d.operation = DeviceInfo::SetStream;
            d.streamIndex = 0;
            d.resolutionText = QStringLiteral("1920*1080");
            d.frameRateText = QStringLiteral("20");
            d.codecText = QStringLiteral("H265");
            d.bitrateMode = 1;
            d.customBitrate = 3000;
            d.bitrate = 3000;
            vltest::offGuiThread([&d] { DeviceInfo::setStreamConfig(&d); });
        }
        EXPECT_EQ(d.lastStatus(), c.status);
        if (web) {
            // Each answer was asked for once: the write once, then the read.
            ASSERT_EQ(web->requests.size(), c.answers.size());
            EXPECT_TRUE(web->requests.front().contains(c.osd ? "/OSD/Set" : "/MainStream/Set"));
            if (c.answers.size() > 1) {
                EXPECT_TRUE(web->requests.back().contains(c.osd ? "/OSD/Get" : "/MainStream/Get"));
            }
        }
    }
}

TEST(StreamOsdWorkers, NullDoesNothingAndCallbacksAppend)
{
    // Each worker given a null device returns without doing anything.
    DeviceInfo::getStreamConfig(nullptr);
    DeviceInfo::setStreamConfig(nullptr);
    DeviceInfo::getOSDConfig(nullptr);
    DeviceInfo::setOSDConfig(nullptr);
    DeviceInfo d;
    const SdkStreamRecord s = streamRecord();
    const SdkOsdRecord o = osdRecord();
    DeviceInfo::streamRecordCallback(&s, &d);
    DeviceInfo::streamRecordCallback(&s, &d);
    DeviceInfo::osdRecordCallback(&o, &d);
    // A null record and a null device are both ignored, so only one OSD record is appended.
    DeviceInfo::osdRecordCallback(nullptr, &d);
    DeviceInfo::osdRecordCallback(&o, nullptr);
    ASSERT_EQ(d.streamRecords.size(), 2u);
    ASSERT_EQ(d.osdRecords.size(), 1u);
    // The callback keeps a byte-for-byte copy of the record it was given.
    EXPECT_EQ(std::memcmp(&d.osdRecords[0], &o, sizeof o), 0);
}

} // namespace test_stream_osd
