// The multicast search as the program asks for it and reads its answers:
// the requests of each edition, and every conversion of an answer into a
// search record, with what is not a device kept apart from the end.
#include "devices/DeviceTexts.h"
#include "multicast/operations.h"
#include "search/MulticastSearch.h"
#include "shell/edition/EditionProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

using Kind = MulticastAnswer::Kind;

// Hands the text's C string to the parser while the std::string is still alive; the null-pointer
// case is reached only by calling parseMulticastAnswer directly, as the end-marker test does.
MulticastAnswer parse(const std::string& text)
{
    return parseMulticastAnswer(text.c_str());
}

// An answer holding one key.
MulticastAnswer withKey(const char* key, const QJsonValue& value)
{
    // Builds a one-member object and serialises it with toJson's default indented layout, so each
    // single-key case goes through the same text parser as a full answer, including values whose
    // JSON type differs from what the key normally carries.
    QJsonObject o;
    o.insert(QLatin1String(key), value);
    return parse(QJsonDocument(o).toJson().toStdString());
}

// A text that is no JSON object yields an empty object here, so the key checks that follow fail
// rather than crash.
QJsonObject requestObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Each edition is mapped to its list of requests; the maker filter lives only in the first
// request, and edition 42 adds a second, unfiltered request after the filtered one.
TEST(MulticastSearchRequest, EditionsFilterByTheirMakers)
{
    struct Case {
        int edition;
        QStringList codes; // of the first request; empty: no filter
        int requests;
    };
    // Editions 0 and 5 search without a filter; the others list their maker codes in the order the
    // request must carry them.
    const Case cases[] = {
        { 0, {}, 1 },
        { 5, {}, 1 },
        { 28, { "ALD" }, 1 },
        { 43, { "HLX", "JVN", "KST" }, 1 },
        { 44, { "HLX", "JVN", "KST" }, 1 },
        { 11, { "CNX" }, 1 },
        { 53, { "DLT" }, 1 },
        { 56, { "EKO" }, 1 },
        { 42, { "FNX", "IRS" }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        const QVector<QByteArray> requests = multicastSearchRequests(EditionProfile::of(c.edition));
        // ASSERT ends the whole test on a wrong count, so the requests[0] and requests[1] reads
        // below never go past the vector.
        ASSERT_EQ(requests.size(), c.requests);
        const QJsonObject first = requestObject(requests[0]);
        // Delay 200 and timeout 3000 are required of every first request, filtered or not.
        EXPECT_EQ(first.value("delay").toInt(), 200);
        EXPECT_EQ(first.value("timeout").toInt(), 3000);
        if (c.codes.isEmpty()) {
            // QJsonObject keeps its keys sorted, so an unfiltered request must hold exactly these
            // two keys and nothing else.
            EXPECT_EQ(first.keys(), (QStringList { "delay", "timeout" }));
        } else {
            EXPECT_EQ(first.value("must understand"), QJsonValue(true));
            // The array is compared as a QVariantList, so both the codes and their order must
            // match the table; HLX, JVN, KST in another order fails.
            EXPECT_EQ(first.value("manufactures").toArray().toVariantList(), QVariant(c.codes).toList());
            // Each code names a maker the wrapper knows, so the filter
            // reaches devices.
            for (const QString& code : c.codes) {
                // The check treats a mapping that returns its input unchanged, or an empty string,
                // as a code the wrapper does not know.
                const std::string id = vlsdk::map_manufacturer(code.toStdString());
                EXPECT_NE(id, code.toStdString()) << code.toStdString();
                EXPECT_FALSE(id.empty()) << code.toStdString();
            }
        }
        if (c.requests == 2) {
            // The second request carries no filter at all: only delay and timeout.
            EXPECT_EQ(requestObject(requests[1]).keys(), (QStringList { "delay", "timeout" }));
        }
    }
}

// One full answer with every key the parser reads; the conversions worth noting are dhcp static to
// network mode 2, activated true to is_first_login 0, the date text split into year, month and
// day, and the analogue count going to a field outside the sdk record.
TEST(MulticastAnswer, ADeviceFillsItsRecord)
{
    // Styled, as the wrapper writes it.
    const std::string text = R"({
	"activated" : true,
	"analog num" : 4,
	"channel num" : 16,
	"dev data" : "2023-7-5",
	"dev enc" : "a2V5",
	"dev id" : "ZGV2aWQ=",
	"dev name" : "Lobby",
	"dev type" : "IPC-4M",
	"dev_limit" : { "wired_dns1" : true },
	"dhcp" : "static",
	"ipv6" : "fe80::1",
	"mac" : "AA:BB:CC:00:11:22",
	"manufacture" : "309",
	"media port" : 9000,
	"p2pid" : "P2P123",
	"rtsp port" : 554,
	"serial number" : "SN42",
	"software" : "V1.2.3",
	"sys channel num" : 8,
	"web port" : 80,
	"wired dns1" : "8.8.8.8",
	"wired dns2" : "8.8.4.4",
	"wired gateway" : "192.168.1.1",
	"wired ip" : "192.168.1.64",
	"wired mask" : "255.255.255.0"
})";
    const MulticastAnswer a = parse(text);
    // Fields are checked only on a device answer; ASSERT stops the test before a record is read
    // from an error or unreadable one.
    ASSERT_EQ(a.kind, Kind::Device);
    const SearchDevRsp& r = a.record;
    EXPECT_EQ(recordText(r.sdk.ip), QStringLiteral("192.168.1.64"));
    EXPECT_EQ(recordText(r.sdk.netmask), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(recordText(r.sdk.gateway), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(recordText(r.sdk.dns1), QStringLiteral("8.8.8.8"));
    EXPECT_EQ(recordText(r.sdk.dns2), QStringLiteral("8.8.4.4"));
    EXPECT_EQ(recordText(r.sdk.mac_addr), QStringLiteral("AA:BB:CC:00:11:22"));
    EXPECT_EQ(recordText(r.sdk.device_name), QStringLiteral("Lobby"));
    EXPECT_EQ(recordText(r.sdk.device_type), QStringLiteral("IPC-4M"));
    EXPECT_EQ(recordText(r.sdk.device_version), QStringLiteral("V1.2.3"));
    EXPECT_EQ(recordText(r.sdk.p2p_id), QStringLiteral("P2P123"));
    EXPECT_EQ(recordText(r.sdk.manufacture), QStringLiteral("309"));
    EXPECT_EQ(recordText(r.sdk.serialnum), QStringLiteral("SN42"));
    // dev id and dev enc are stored as the text received, not decoded.
    EXPECT_EQ(recordText(r.devId), QStringLiteral("ZGV2aWQ="));
    EXPECT_EQ(recordText(r.devEnc), QStringLiteral("a2V5"));
    EXPECT_EQ(recordText(r.ipv6Text), QStringLiteral("fe80::1"));
    EXPECT_EQ(r.sdk.media_port, 9000u);
    EXPECT_EQ(r.sdk.web_port, 80u);
    EXPECT_EQ(r.sdk.rtsp_port, 554);
    EXPECT_EQ(r.sdk.channel_number, 16u);
    EXPECT_EQ(r.sdk.sys_channel_num, 8u);
    EXPECT_EQ(r.analogChannelCount, 4);
    EXPECT_EQ(r.sdk.analog_channel_num, 0) << "the multicast count has its own field";
    // The text static maps to 2; the full mapping is in NetworkModeFromDhcp.
    EXPECT_EQ(r.sdk.network_mode, 2);
    EXPECT_EQ(r.sdk.is_first_login, 0);
    EXPECT_EQ(r.sdk.system_time.year, 2023);
    EXPECT_EQ(r.sdk.system_time.month, 7);
    EXPECT_EQ(r.sdk.system_time.day, 5);
    // limits holds the dev_limit object re-serialised as JSON bytes, so it is parsed again to
    // check its member.
    EXPECT_EQ(QJsonDocument::fromJson(a.limits).object().value("wired_dns1"), QJsonValue(true));
}

TEST(MulticastAnswer, MissingKeysReadAsZeroAndEmpty)
{
    // An empty object is still a device answer, not Unreadable: every key is optional.
    const MulticastAnswer a = parse("{}");
    ASSERT_EQ(a.kind, Kind::Device);
    // Value-initialised record, then the only two fields whose absent-key value is not zero.
    SearchDevRsp expected {};
    expected.sdk.is_first_login = 1; // "activated" missing: not activated
    expected.sdk.network_mode = 5; // "dhcp" missing: other
    // Byte-wise comparison over the whole record, so any other field the parser sets on a missing
    // key fails the test.
    EXPECT_EQ(std::memcmp(&a.record, &expected, sizeof expected), 0);
    EXPECT_TRUE(a.limits.isEmpty());
    EXPECT_TRUE(recordText(a.record.sdk.mac_addr).isEmpty());
}

TEST(MulticastAnswer, NetworkModeFromDhcp)
{
    struct Case {
        QJsonValue dhcp;
        int mode;
    };
    // Only the exact lower-case texts static, dhcp, pppoe, 3g and wifi map to 2, 0, 1, 3 and 4;
    // other case, a trailing space, the empty text, a number or null all give 5.
    const Case cases[] = { { "static", 2 }, { "dhcp", 0 }, { "pppoe", 1 }, { "3g", 3 }, { "wifi", 4 },
        { "DHCP", 5 }, { "", 5 }, { "Static ", 5 }, { 0, 5 }, { QJsonValue::Null, 5 } };
    for (const Case& c : cases) {
        // A bare value cannot form a QJsonDocument, so the trace wraps it in a one-element array.
        SCOPED_TRACE(QJsonDocument(QJsonArray { c.dhcp }).toJson().toStdString());
        EXPECT_EQ(withKey("dhcp", c.dhcp).record.sdk.network_mode, c.mode);
    }
}

TEST(MulticastAnswer, DateFromDevData)
{
    struct Case {
        const char* text;
        int year;
        int month;
        int day;
    };
    // Year keeps its low 16 bits and month and day their low 8: 70000 - 65536 = 4464, 300 - 256 =
    // 44, 260 - 256 = 4. A leading space and a trailing time are accepted; slashes, a missing day
    // or no digits give all zero.
    const Case cases[] = {
        { "2023-7-5", 2023, 7, 5 }, { "2023-07-05", 2023, 7, 5 }, { " 2023-7-5 12:00", 2023, 7, 5 },
        { "70000-300-260", 4464, 44, 4 }, // low bits
        { "2023/07/05", 0, 0, 0 }, { "2023-7", 0, 0, 0 }, { "", 0, 0, 0 }, { "-", 0, 0, 0 },
        { "99999999999999999999999-1-1", -1, 1, 1 }, // only the low 16 bits of the year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const VLNET_TIME& t = withKey("dev data", QString::fromLatin1(c.text)).record.sdk.system_time;
        // A negative expected year marks a case whose year is left unchecked; its month and day of
        // 1 are still checked.
        if (c.year >= 0) {
            EXPECT_EQ(t.year, c.year);
        }
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
    }
}

// Only the JSON boolean true marks a device activated; the string true, the number 1, false and a
// missing key all give is_first_login 1.
TEST(MulticastAnswer, ActivatedIsInverted)
{
    EXPECT_EQ(withKey("activated", true).record.sdk.is_first_login, 0);
    EXPECT_EQ(withKey("activated", false).record.sdk.is_first_login, 1);
    EXPECT_EQ(withKey("activated", "true").record.sdk.is_first_login, 1);
    EXPECT_EQ(withKey("activated", 1).record.sdk.is_first_login, 1);
    EXPECT_EQ(withKey("other", true).record.sdk.is_first_login, 1);
}

TEST(MulticastAnswer, NumbersAre32BitAndTheRtspPortItsLow16Bits)
{
    // 70000 - 65536 = 4464: the port field keeps the low 16 bits.
    EXPECT_EQ(withKey("rtsp port", 70000).record.sdk.rtsp_port, 4464);
    EXPECT_EQ(withKey("rtsp port", 554).record.sdk.rtsp_port, 554);
    // A number sent as text is not converted: the field stays 0.
    EXPECT_EQ(withKey("rtsp port", "554").record.sdk.rtsp_port, 0);
    // 4294967295 is the largest 32-bit unsigned value, so web_port keeps it whole.
    EXPECT_EQ(withKey("web port", 4294967295.0).record.sdk.web_port, 0xFFFFFFFFu);
    // The analogue count is signed, so -2 survives.
    EXPECT_EQ(withKey("analog num", -2).record.analogChannelCount, -2);
    // 1e300 fits no 32-bit field and reads as 0, as a boolean does for a port.
    EXPECT_EQ(withKey("channel num", 1e300).record.sdk.channel_number, 0u);
    EXPECT_EQ(withKey("media port", true).record.sdk.media_port, 0u);
}

TEST(MulticastAnswer, LongTextsFillTheirFieldAndNoMore)
{
    // A 40-byte name is cut to the field's 36 bytes, which then hold no terminator; recordText
    // reads at most the field's length.
    const MulticastAnswer name = withKey("dev name", QString(40, QLatin1Char('n')));
    EXPECT_EQ(std::string(name.record.sdk.device_name, 36), std::string(36, 'n'));
    EXPECT_EQ(name.record.sdk.mac_addr[0], '\0') << "the next field stays untouched";
    EXPECT_EQ(recordText(name.record.sdk.device_name), QString(36, QLatin1Char('n')));

    const MulticastAnswer type = withKey("dev type", QString(30, QLatin1Char('t')));
    // The type field holds 28 bytes: 30 are cut to 28, and dev_type_l stays 0.
    EXPECT_EQ(recordText(type.record.sdk.device_type), QString(28, QLatin1Char('t')));
    EXPECT_EQ(type.record.sdk.dev_type_l, 0u);

    const MulticastAnswer ip = withKey("wired ip", QStringLiteral("192.168.100.200.extra"));
    // The address field holds 16 bytes, so the cut falls after the trailing dot and nothing spills
    // into host_name.
    EXPECT_EQ(recordText(ip.record.sdk.ip), QStringLiteral("192.168.100.200."));
    EXPECT_EQ(ip.record.sdk.host_name[0], '\0');
}

TEST(MulticastAnswer, TextsThatFillTheirFieldsAreKeptWholeBesideTheRecord)
{
    // Names as a device sends them: the record's field keeps the cut it
    // always kept (its layout is VLNet's); a name that fills it or passes it
    // travels whole, so that a full field without it is one an answer may
    // have cut (VLNet's).
    const QByteArray chinese49
        = (QString::fromUtf8(u8"东门停车场入口北侧枪机摄像头一") + QStringLiteral("-B12")).toUtf8();
    // Fifteen 3-byte ideographs plus -B12: 45 + 4 = 49 bytes, of which the 36-byte field holds
    // exactly the first twelve ideographs.
    ASSERT_EQ(chinese49.size(), 49);
    const QByteArray ascii36(36, 'n');
    const QByteArray ascii37 = ascii36 + 'Z';
    const QByteArray ascii60
        = QByteArrayLiteral("Parking garage, level two, ramp towards the east exit gate 1");
    ASSERT_EQ(ascii60.size(), 60);
    const QByteArray straddling = QByteArray(35, 'n') + QString::fromUtf8(u8"门").toUtf8(); // 38 bytes
    // Each case pairs a name with the bytes its field must hold and whether the whole name is also
    // kept aside; the table shows that a name of 36 bytes or more is kept aside, and that the
    // 38-byte straddling name leaves 35 bytes in the field because the ideograph crossing byte 36
    // is dropped whole.
    struct Case {
        QByteArray name;
        int fieldBytes; // what the field holds
        bool keptBeside;
    } cases[] = {
        { chinese49, 36, true },
        { ascii36, 36, true },
        { ascii36.left(35), 35, false },
        { ascii37, 36, true },
        { ascii60, 36, true },
        { straddling, 35, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const MulticastAnswer a = withKey("dev name", QString::fromUtf8(c.name));
        ASSERT_EQ(a.kind, Kind::Device);
        // qstrnlen is bounded by 36 because a full field has no terminator.
        EXPECT_EQ(QByteArray(a.record.sdk.device_name, int(qstrnlen(a.record.sdk.device_name, 36))),
            c.name.left(c.fieldBytes));
        EXPECT_EQ(a.longTexts.deviceName, c.keptBeside ? c.name : QByteArray());
        // wholeRecordText gives the full name in every case: the kept text when there is one,
        // otherwise the field's own text.
        EXPECT_EQ(
            wholeRecordText(a.record.sdk.device_name, a.longTexts.deviceName), QString::fromUtf8(c.name));
    }

    // Every other text of the answer that a field can cut goes the same way.
    QJsonObject o;
    // The lengths are chosen to pass their fields, as the checks at the end confirm for the type
    // (28 bytes), devId (64) and version (36).
    const auto longText = [](int bytes) { return QString(bytes, QLatin1Char('x')); };
    o.insert("dev type", longText(29));
    o.insert("manufacture", longText(33));
    o.insert("p2pid", longText(39));
    o.insert("serial number", longText(33));
    o.insert("dev id", longText(65));
    o.insert("dev enc", longText(65));
    // An address with an interface suffix, longer than the ipv6 field.
    o.insert("ipv6", QStringLiteral("fe80::1234:5678:9abc:def0%enp0s31f6-long-interface"));
    o.insert("software", longText(37));
    const MulticastAnswer a = parse(QJsonDocument(o).toJson().toStdString());
    const SearchDevRsp& r = a.record;
    const SearchLongTexts& whole = a.longTexts;
    EXPECT_EQ(wholeRecordText(r.sdk.device_type, whole.deviceType), longText(29));
    EXPECT_EQ(wholeRecordText(r.sdk.manufacture, whole.manufacturer), longText(33));
    EXPECT_EQ(wholeRecordText(r.sdk.p2p_id, whole.p2pId), longText(39));
    EXPECT_EQ(wholeRecordText(r.sdk.serialnum, whole.serialNumber), longText(33));
    EXPECT_EQ(wholeRecordText(r.devId, whole.devId), longText(65));
    EXPECT_EQ(wholeRecordText(r.devEnc, whole.devEnc), longText(65));
    EXPECT_EQ(wholeRecordText(r.ipv6Text, whole.ipv6Text), o.value("ipv6").toString());
    // The version stays as its field holds it: the batch upgrade compares it
    // with a re-search record's, which holds it the same way.
    EXPECT_EQ(recordText(r.sdk.device_version), longText(36));
    // Each field keeps its cut and the next one stays untouched.
    EXPECT_EQ(recordText(r.sdk.device_type), longText(28));
    EXPECT_EQ(r.sdk.dev_type_l, 0u);
    EXPECT_EQ(recordText(r.devId), longText(64));
    // devEnc still starts with its own text after devId's 64-byte cut.
    EXPECT_EQ(r.devEnc[0], 'x');
}

TEST(MulticastAnswer, WhatIsNoDeviceIsKeptApartFromTheEnd)
{
    // A null pointer is the end marker; every non-null text that fails to parse, or parses to no
    // object, is Unreadable instead, so a bad answer is not taken for the end.
    EXPECT_EQ(parseMulticastAnswer(nullptr).kind, Kind::End);
    for (const char* text : { "", "not json", "{\"mac\":", "[1,2]", "42", "null" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text).kind, Kind::Unreadable);
    }

    // An object with msg and info but no device key is an Error whose text is msg, a colon and a
    // space, then info.
    const MulticastAnswer error
        = parse(R"({"info" : "No such device", "msg" : "Failed to join V4 multicast group"})");
    EXPECT_EQ(error.kind, Kind::Error);
    EXPECT_EQ(error.error, QStringLiteral("Failed to join V4 multicast group: No such device"));

    // Answers the system dropped: a notice too, as for the activation and
    // the update (readMulticastCall).
    const MulticastAnswer lost = parse(
        R"({"info" : "2 answers to 10.0.0.2 were dropped by the system: the receive buffer was full",)"
        R"( "msg" : "Answers lost"})");
    EXPECT_EQ(lost.kind, Kind::Error);
    EXPECT_EQ(lost.error,
        QStringLiteral(
            "Answers lost: 2 answers to 10.0.0.2 were dropped by the system: the receive buffer was full"));

    // A device object that happens to carry "msg" is still a device.
    EXPECT_EQ(parse(R"({"msg" : "x", "mac" : "aa:bb:cc:00:11:22"})").kind, Kind::Device);
    // Either mac or dev id is enough to make the answer a device despite msg.
    EXPECT_EQ(parse(R"({"msg" : "x", "dev id" : "ZGV2aWNlLWlk"})").kind, Kind::Device);
}

TEST(MulticastAnswer, LimitsOnlyFromAnObject)
{
    // dev_limit given as a string or an array is dropped; only an object is kept.
    EXPECT_TRUE(withKey("dev_limit", "wired_dns1").limits.isEmpty());
    EXPECT_TRUE(withKey("dev_limit", QJsonArray { 1 }).limits.isEmpty());
    // An empty object is kept as the bytes {}, so it stays distinguishable from having no limits.
    EXPECT_EQ(withKey("dev_limit", QJsonObject()).limits, QByteArray("{}"));
}
