// The device events: their fixed type numbers, an upgrade event made from
// VLNet's callback arguments, whose second argument is a pointer for code
// 402 and a number otherwise, and a multicast callback's text told apart
// (the end, the wrapper's notice, a reply, junk) before it is read as a
// device's answer.
#include "devices/DeviceEvents.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace test_device_events
{

// Pins each event type to its fixed number, and checks that the event classes report the type they
// are built for and keep the code they are given.
TEST(DeviceEvents, TypesKeepTheirNumbers)
{
    EXPECT_EQ(ConnectEvent, 1000);
    EXPECT_EQ(UpgradeEvent, 1001);
    EXPECT_EQ(MultiActivateEvent, 1022);
    EXPECT_EQ(MultiUpdateEvent, 1023);
    EXPECT_EQ(AutoUpgradeEvent, 1024);
    EXPECT_EQ(AutoUpgradeSearchEvent, 1025);
    EXPECT_EQ(AutoActivateEvent, 1027);
    EXPECT_EQ(VideoFormatEvent, 1030);
    // QConnectEvent and QVideoFormatEvent take only a code and supply their own type; QMultiEvent
    // takes its type explicitly, here AutoActivateEvent with code 11006.
    EXPECT_EQ(QConnectEvent(101).type(), ConnectEvent);
    EXPECT_EQ(QConnectEvent(101).code, 101);
    EXPECT_EQ(QVideoFormatEvent(1033).type(), VideoFormatEvent);
    EXPECT_EQ(QMultiEvent(AutoActivateEvent, 11006).code, 11006);
}

// For code 402 the third argument is read as the address of a record. Bytes 4 to 7 hold extra as a
// native int32, byte 8 holds the signed code and byte 9 the value. Here that gives extra 70000,
// code 0xFD read back as -3, and value 55.
TEST(DeviceEvents, UpgradeEventOfCode402ReadsItsRecordThroughAFullPointer)
{
    // On the stack, which lies far above 4 GiB on 64-bit Linux: a pointer
    // cut to 32 bits would not reach it.
    unsigned char record[16] = {};
    // memcpy places the int32 at offset 4 without needing an aligned store.
    const int32_t extra = 70000;
    std::memcpy(record + 4, &extra, sizeof extra);
    record[8] = static_cast<unsigned char>(-3); // code, signed
    record[9] = 55; // value
    const auto address = reinterpret_cast<intptr_t>(record);
    // Below 4 GiB a pointer cut to 32 bits would still reach the record, so the test could not
    // tell a full pointer from a cut one. GTEST_SKIP ends the test here.
    if (uintptr_t(address) <= 0xFFFFFFFFu)
        GTEST_SKIP() << "the stack lies below 4 GiB here";

    const QUpgradeEvent e(UpgradeEvent, 402, address);
    EXPECT_EQ(e.type(), UpgradeEvent);
    EXPECT_EQ(e.code, -3);
    EXPECT_EQ(e.value, 55);
    EXPECT_EQ(e.extra, 70000);
}

TEST(DeviceEvents, UpgradeEventValuesAndDefaults)
{
    // For any code other than 402 the third argument is the value itself: code 394 with 40 gives
    // value 40, and extra keeps its default of -1.
    const QUpgradeEvent progress(UpgradeEvent, 394, intptr_t(40));
    EXPECT_EQ(progress.code, 394);
    EXPECT_EQ(progress.value, 40);
    EXPECT_EQ(progress.extra, -1);

    // With no third argument, value is 0 and extra is -1.
    const QUpgradeEvent plain(AutoUpgradeSearchEvent, 11018);
    EXPECT_EQ(plain.type(), AutoUpgradeSearchEvent);
    EXPECT_EQ(plain.value, 0);
    EXPECT_EQ(plain.extra, -1);

    // A progress code without its record stays a failure code.
    const QUpgradeEvent missing(UpgradeEvent, 402, intptr_t(0));
    // A null address with code 402 reads no record, so code stays 402 and value and extra keep
    // their defaults.
    EXPECT_EQ(missing.code, 402);
    EXPECT_EQ(missing.value, 0);
    EXPECT_EQ(missing.extra, -1);
}

// activationResultCode maps each known text to its code from 11000 up. Matching is exact and
// case-sensitive, so "Success", "" and the texts only updates know all fall to 11011.
TEST(DeviceEvents, ActivationResultTextsAreComparedExactly)
{
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        { "success", 11000 },
        { "not support", 11001 },
        { "check error", 11002 },
        { "key error", 11003 },
        { "rule not met", 11004 },
        { "weak password dictionary", 11005 },
        { "device is activated", 11006 },
        { "save failed", 11007 },
        { "no response", 11008 },
        { "ipc rule not met", 11013 },
        // Update-only results and anything else.
        { "need auth", 11011 },
        { "update failed", 11011 },
        { "Success", 11011 },
        { "", 11011 },
    };
    // The streamed text names the failing case in the gtest message.
    for (const Case& c : cases)
        EXPECT_EQ(activationResultCode(QString::fromUtf8(c.text)), c.code) << c.text;
}

// updateResultCode also takes the previous status. "need auth" yields 11009 after 4 or 73 but
// 11012 after 70, while other texts ignore it: "success" after 70 stays 11000. A trailing space or
// a capital letter gives 11011.
TEST(DeviceEvents, UpdateResultTextsAreComparedExactlyAndASecondNeedAuthIsItsOwnCode)
{
    struct Case {
        const char* text;
        int lastStatus;
        int code;
    } cases[] = {
        { "success", 0, 11000 },
        { "not support", 0, 11001 },
        { "check error", 0, 11002 },
        { "key error", 0, 11003 },
        { "rule not met", 0, 11004 },
        { "weak password dictionary", 0, 11005 },
        { "device is activated", 0, 11006 },
        { "save failed", 0, 11007 },
        { "no response", 0, 11008 },
        { "need auth", 4, 11009 },
        { "need auth", 73, 11009 },
        { "need auth", 70, 11012 }, // the credentials were turned down before
        { "update failed", 70, 11010 },
        { "success", 70, 11000 },
        // Activation-only results and anything else.
        { "ipc rule not met", 0, 11011 },
        { "Need auth", 70, 11011 },
        { "success ", 0, 11011 },
        { "", 0, 11011 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(updateResultCode(QString::fromUtf8(c.text), c.lastStatus), c.code)
            << c.text << " after " << c.lastStatus;
}

TEST(DeviceEvents, AMulticastCallIsTheEndANoticeAReplyOrNeither)
{
    using Kind = MulticastCall::Kind;
    // Every reply below is matched against this dev id; updateReplyCode gives the reply's own code
    // only when the reply names this id.
    const QString self = QStringLiteral("ZGV2aWNlLWlk");
    // The wrapper's notice as it writes it (styled, keys in order).
    const char* lost = "{\n\t\"info\" : \"3 answers to 10.0.0.2 were dropped by the system: the receive "
                       "buffer was full\",\n\t\"msg\" : \"Answers lost\"\n}";
    // Each case sets what readMulticastCall must return for one text and what the two update
    // helpers read from that same text.
    struct Case {
        const char* what;
        const char* text;
        Kind kind;
        const char* notice;
        bool answersLost;
        int updateCode; // updateReplyCode for `self`; -1: no device's answer
        bool firstPass;
    } cases[] = {
        { "this device's reply", R"({"dev id":"ZGV2aWNlLWlk","result":"success","first pass answered":true})",
            Kind::Reply, "", false, MultiSuccess, true },
        { "this device's lost answer", R"({"dev id":"ZGV2aWNlLWlk","result":"no response"})", Kind::Reply, "",
            false, MultiNoResponse, false },
        { "another device's reply", R"({"dev id":"b3RoZXI=","result":"success","first pass answered":true})",
            Kind::Reply, "", false, MultiNoResponse, true },
        { "a reply naming no device", R"({"result":"success"})", Kind::Reply, "", false, MultiNoResponse,
            false },
        { "a search answer with a msg", R"({"msg":"x","mac":"02:56:4C:00:00:01"})", Kind::Reply, "", false,
            MultiNoResponse, false },
        { "a reply with a msg", R"({"msg":"x","dev id":"ZGV2aWNlLWlk","result":"save failed"})", Kind::Reply,
            "", false, MultiSaveFailed, false },
        { "answers lost", lost, Kind::Notice,
            "Answers lost: 3 answers to 10.0.0.2 were dropped by the system: the receive buffer was full",
            true, -1, false },
        { "a socket that failed", R"({"info":"No such device","msg":"Failed to join V4 multicast group"})",
            Kind::Notice, "Failed to join V4 multicast group: No such device", false, -1, false },
        { "a request that did not parse", R"({"msg":"parse json error"})", Kind::Notice, "parse json error",
            false, -1, false },
        { "a notice of another type", R"({"msg":["Answers lost"],"info":3})", Kind::Notice, "", false, -1,
            false },
        { "the end", nullptr, Kind::End, "", false, -1, false },
        { "junk", "\x16\x03\x01\x02garbage", Kind::Unreadable, "", false, -1, false },
        { "cut", R"({"dev id":"ZGV2aWNlLWlk","res)", Kind::Unreadable, "", false, -1, false },
        { "an array", R"([{"dev id":"ZGV2aWNlLWlk","result":"success"}])", Kind::Unreadable, "", false, -1,
            false },
        { "empty", "", Kind::Unreadable, "", false, -1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null text is the end, and text that is not a JSON object (junk, cut, an array, empty)
        // is Unreadable. A notice's text joins msg and info as "msg: info", is msg alone without
        // info, and is empty when msg is not a string.
        const MulticastCall call = readMulticastCall(c.text);
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.notice, QString::fromUtf8(c.notice));
        EXPECT_EQ(call.answersLost, c.answersLost);
        // A parsed object is kept exactly when the kind is Reply; notices, the end and unreadable
        // text leave it empty.
        EXPECT_EQ(call.kind == Kind::Reply, call.object.isObject());
        // A reply naming another device, no device, or no result yields MultiNoResponse; -1 comes
        // only from texts that are not replies.
        EXPECT_EQ(updateReplyCode(c.text, self, 0), c.updateCode);
        // This is true only where the text holds "first pass answered": true, even when the reply
        // names another device.
        EXPECT_EQ(updateReplyFirstPassAnswered(c.text), c.firstPass);
    }
}

} // namespace test_device_events
