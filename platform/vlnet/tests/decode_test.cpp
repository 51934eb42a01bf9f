// What devices send the stand-in, decoded without a socket.
#include "session/decode.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace vlnet;

namespace
{

// Builds a login reply: 4 bytes of result code written by vlwire::putU32, then the JSON text with
// no terminator. result defaults to kOk, so most cases vary only the JSON.
Bytes loginReply(const std::string& json, std::int32_t result = vlwire::kOk)
{
    Bytes b(4);
    vlwire::putU32(b.data(), std::uint32_t(result));
    b.insert(b.end(), json.begin(), json.end());
    return b;
}

} // namespace

TEST(VlnetDecode, AWebLoginAnswer)
{
    // A status of 151 with a readable http_port is read as a web answer. device_info is kept as
    // JSON text, while channel_info, which is absent, stays empty.
    auto a = readLoginAnswer(loginReply(R"({"status":151,"http_port":8080,"https":false,"password_enc":1,
        "token":"t","cookie":"c","protocol":"http","activation_pwd":true,"device_info":{"a":1}})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 151);
    EXPECT_TRUE(a->http);
    EXPECT_EQ(a->httpPort, 8080);
    EXPECT_EQ(a->passwordEncryption, 1);
    EXPECT_TRUE(a->activationPassword);
    EXPECT_EQ(a->deviceInfo, R"({"a":1})");
    EXPECT_EQ(a->channelInfo, "");

    VLNET_HTTP_DEVICE_INFO record;
    // Filling with 0x5A first shows that fillHttpRecord writes and terminates every checked field
    // and clears reserved619, rather than leaving earlier bytes in place.
    std::memset(&record, 0x5A, sizeof record);
    // The second argument is what was dialled: name, address, port 9000 and user. port takes the
    // answer's http_port, 8080, while real_port keeps the dialled 9000.
    fillHttpRecord(*a, { "cam.local", "10.0.0.2", 9000, "admin" }, record);
    EXPECT_STREQ(record.real_address, "cam.local");
    EXPECT_STREQ(record.address, "10.0.0.2");
    EXPECT_EQ(record.port, 8080);
    EXPECT_EQ(record.real_port, 9000);
    EXPECT_STREQ(record.token, "t");
    EXPECT_STREQ(record.protocol, "http");
    EXPECT_STREQ(record.user_name, "admin");
    EXPECT_EQ(record.reserved619[0], 0);
}

// Each of these answers once ended the caller's whole program (an exception
// on the I/O thread). A member of the wrong type or range counts as missing.
TEST(VlnetDecode, MembersOfTheWrongTypeCountAsMissing)
{
    // A string http_port counts as no web port, so this status 101 answer stays a media answer
    // (http false).
    auto port = readLoginAnswer(loginReply(R"({"status":101,"http_port":"x"})"));
    ASSERT_TRUE(port);
    EXPECT_FALSE(port->http) << "no readable web port: a media answer";
    // 1e20 does not fit the integer field, so passwordEncryption falls back to 0 while the rest of
    // the answer is still read.
    auto big = readLoginAnswer(loginReply(R"({"status":151,"http_port":80,"password_enc":1e20})"));
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->http);
    EXPECT_EQ(big->passwordEncryption, 0);
    auto token
        = readLoginAnswer(loginReply(R"({"status":151,"http_port":80,"token":{},"cookie":[1],"https":"y"})"));
    ASSERT_TRUE(token);
    EXPECT_EQ(token->token, "");
    EXPECT_EQ(token->cookie, "");
    EXPECT_FALSE(token->https);
}

TEST(VlnetDecode, UnreadableAnswersAndFrames)
{
    // These answers are refused whole: a missing or string status, a result code other than kOk, a
    // JSON array instead of an object, and a frame shorter than the 4-byte code.
    EXPECT_FALSE(readLoginAnswer(loginReply(R"({"http_port":80})"))) << "no status";
    EXPECT_FALSE(readLoginAnswer(loginReply(R"({"status":"101"})")));
    EXPECT_FALSE(readLoginAnswer(loginReply(R"({"status":101})", vlwire::kBadRequest)));
    EXPECT_FALSE(readLoginAnswer(loginReply("[101]")));
    EXPECT_FALSE(readLoginAnswer(Bytes { 0, 0 }));
    // helloNonce needs a JSON object whose nonce is a string. An empty frame and a numeric nonce
    // both give nothing.
    EXPECT_FALSE(helloNonce(Bytes {}));
    const std::string hello = R"({"proto":1,"nonce":"ab"})";
    EXPECT_EQ(helloNonce(Bytes(hello.begin(), hello.end())), std::string("ab"));
    const std::string badHello = R"({"nonce":7})";
    EXPECT_FALSE(helloNonce(Bytes(badHello.begin(), badHello.end())));
    // Three bytes are too few for a message. In the five-byte frame the first four bytes give id
    // 611 (0x63 + 0x02 × 256), and the fifth byte alone is the data.
    EXPECT_FALSE(readMessage(Bytes { 1, 2, 3 }));
    auto m = readMessage(Bytes { 0x63, 0x02, 0, 0, 9 });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 611);
    EXPECT_EQ(m->data, Bytes { 9 });
    EXPECT_FALSE(readReply(Bytes {}));
}

TEST(VlnetWire, SealedRecordsOpenOnlyUnderTheirNonceAndPassword)
{
    // A 744-byte record is sealed under a nonce and a password. The sealed text must not contain
    // the password, and opening needs the same nonce, the same password and the whole sealed text.
    const std::string record(744, 'r');
    const auto sealed = vlwire::sealRecord("nonce-1", "Admin_123", record);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->find("Admin_123"), std::string::npos);
    EXPECT_EQ(vlwire::openRecord("nonce-1", "Admin_123", *sealed).value_or(""), record);
    EXPECT_FALSE(vlwire::openRecord("nonce-2", "Admin_123", *sealed)) << "another session";
    EXPECT_FALSE(vlwire::openRecord("nonce-1", "Admin_124", *sealed)) << "another password";
    EXPECT_FALSE(vlwire::openRecord("nonce-1", "Admin_123", sealed->substr(0, 20)));
    EXPECT_FALSE(vlwire::sealRecord("nonce-1", "", record)) << "no password to seal with";
    EXPECT_FALSE(vlwire::openRecord("nonce-1", "", *sealed));
}

TEST(VlnetDecode, ParameterAnswersAreAHeaderAndWholeRecords)
{
    // bytes is the answer's length, while header and record are the sizes the caller expects. ok
    // and count give the expected outcome.
    struct Case {
        std::size_t bytes, header, record;
        bool ok;
        std::size_t count;
    };
    // An answer passes only as the header plus a whole number of records: 48 + 2 × 272 = 592
    // yields 2 records, while 48 + 100 leaves a cut record. With a record size of 0, only the
    // exact header length passes.
    const Case cases[] = {
        { 48 + 2 * 272, 48, 272, true, 2 }, // a header and two records
        { 48, 48, 272, true, 0 }, // a header and no record
        { 32, 32, 0, true, 0 }, // a header alone (record size 0)
        { 36, 32, 0, false, 0 }, // more than the header alone
        { 0, 0, 0, false, 0 }, // neither
        { 48 + 100, 48, 272, false, 0 }, // a cut record
        { 10, 48, 272, false, 0 }, // less than the header
    };
    for (const Case& c : cases) {
        // The contents are 0x5A filler; only the lengths decide the outcome.
        const Bytes data(c.bytes, 0x5A);
        const auto got = readParamRecords(data, c.header, c.record);
        EXPECT_EQ(got.has_value(), c.ok) << c.bytes << " " << c.header << " " << c.record;
        if (got && c.ok) {
            EXPECT_EQ(got->count, c.count);
            EXPECT_EQ(got->header != nullptr, c.header != 0);
        }
    }
}

TEST(VlnetDecode, RecordSearchAnswersBecomeNativeRecordsOrNothing)
{
    // Record a fills every kind of field. b copies it but drops recordTypeJson and adds
    // eventIdJson, so the two differ only in which optional text is present.
    vlwire::DayRecord a;
    a.begin = { 2024, 5, 1, 10, 0, 0 };
    a.end = { 2024, 5, 1, 11, 0, 0 };
    a.recordType = 2;
    a.fileSize = 1234;
    a.recordId = 9;
    a.diskEventId = -3;
    a.dst = 1;
    a.typeWords[1] = 6;
    a.typeText = "motionXYZ"; // 8 bytes travel
    a.lock = 1;
    a.recordTypeJson = R"({"record_type_arr":["motion"]})";
    // eventSeq is present but empty, so it reads back as "", whereas texts never set read back as
    // nullptr.
    a.eventSeq = "";
    vlwire::DayRecord b = a;
    b.recordTypeJson.reset();
    b.eventIdJson = "{}";
    // The form number passed here must match the form asked of readDayAnswer: 5 is read with
    // VLNET_RECORD_FORM_INFO_ARR, 4 with _EX and 3 with VLNET_RECORD_FORM_INFO. wire3 read as _EX
    // is refused.
    const Bytes wire5 = vlwire::encodeDayRecords(5, { a, b });

    auto arr = readDayAnswer(wire5, VLNET_RECORD_FORM_INFO_ARR);
    ASSERT_TRUE(arr);
    ASSERT_EQ(arr->count, 2u);
    // records() is untyped and is cast to the structure of the form that was asked for. Each
    // entry's size is set to that structure's size.
    const auto* r = static_cast<const VLNET_RECORD_INFO_ARR*>(arr->records());
    EXPECT_EQ(r[0].size, sizeof(VLNET_RECORD_INFO_ARR));
    EXPECT_EQ(r[0].file_size, 1234u);
    EXPECT_EQ(r[0].disk_event_id, -3);
    // Only 8 characters of typeText travel, so "motionXYZ" arrives as "motionXY" with no
    // terminator inside the field.
    EXPECT_EQ(std::string(r[0].type_text, 8), "motionXY");
    EXPECT_EQ(r[0].type_words[1], 6u);
    EXPECT_STREQ(r[0].record_type_json, R"({"record_type_arr":["motion"]})");
    EXPECT_EQ(r[0].event_id_json, nullptr);
    EXPECT_STREQ(r[0].event_seq, "");
    EXPECT_EQ(r[1].record_type_json, nullptr);
    EXPECT_STREQ(r[1].event_id_json, "{}");
    // The texts live with the answer, wherever it moves.
    DayAnswer moved = std::move(*arr);
    EXPECT_STREQ(static_cast<const VLNET_RECORD_INFO_ARR*>(moved.records())[0].record_type_json,
        R"({"record_type_arr":["motion"]})");

    auto ex = readDayAnswer(vlwire::encodeDayRecords(4, { a }), VLNET_RECORD_FORM_INFO_EX);
    ASSERT_TRUE(ex);
    EXPECT_EQ(static_cast<const VLNET_RECORD_INFO_EX*>(ex->records())->size, sizeof(VLNET_RECORD_INFO_EX));
    auto basic = readDayAnswer(vlwire::encodeDayRecords(3, { a, b, a }), VLNET_RECORD_FORM_INFO);
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->count, 3u);
    // The third record is a again, so its type word is 6.
    EXPECT_EQ(static_cast<const VLNET_RECORD_INFO*>(basic->records())[2].type_words[1], 6u);
    auto none = readDayAnswer(vlwire::encodeDayRecords(3, {}), VLNET_RECORD_FORM_INFO);
    ASSERT_TRUE(none);
    // No records is still a valid answer; records() is then nullptr rather than a failure.
    EXPECT_EQ(none->records(), nullptr);

    // Refused whole: another form than asked, a count the bytes do not
    // hold, texts that disagree with the bytes, a form out of range.
    const Bytes wire3 = vlwire::encodeDayRecords(3, { a, b });
    EXPECT_FALSE(readDayAnswer(wire3, VLNET_RECORD_FORM_INFO_EX));
    Bytes more = wire3;
    // Rewrites the count at the front to 3 while only two records follow. The very large count
    // below is refused in the same way.
    vlwire::putU32(more.data(), 3);
    EXPECT_FALSE(readDayAnswer(more, VLNET_RECORD_FORM_INFO));
    vlwire::putU32(more.data(), 0x40000000u);
    EXPECT_FALSE(readDayAnswer(more, VLNET_RECORD_FORM_INFO));
    Bytes extra = wire3;
    // Even one trailing byte after the last record refuses the answer.
    extra.push_back(0);
    EXPECT_FALSE(readDayAnswer(extra, VLNET_RECORD_FORM_INFO));
    Bytes cut(wire5.begin(), wire5.end() - 1);
    EXPECT_FALSE(readDayAnswer(cut, VLNET_RECORD_FORM_INFO_ARR));
    Bytes longer = wire5;
    vlwire::putU32(longer.data() + 8 + 76, 0xFFFFFFF0u); // a first text longer than the frame
    EXPECT_FALSE(readDayAnswer(longer, VLNET_RECORD_FORM_INFO_ARR));
    // Form 6 is out of range and is refused before any bytes are read.
    EXPECT_FALSE(readDayAnswer(wire3, 6));
    EXPECT_FALSE(readDayAnswer(Bytes(3, 0), VLNET_RECORD_FORM_INFO));

    // Months: whole days only.
    auto month = readMonthAnswer(vlwire::encodeMonthDays({ { 2024, 2, 29, 0, 0, 0 } }));
    ASSERT_TRUE(month);
    ASSERT_EQ(month->days.size(), 1u);
    EXPECT_EQ(month->days[0].size, sizeof(VLNET_RECORD_MONTH_DAY));
    EXPECT_EQ(month->days[0].day.day, 29);
    Bytes lying = vlwire::encodeMonthDays({ { 2024, 2, 1, 0, 0, 0 } });
    // Claiming 2 days, or 0xFFFFFFFF days, when only one follows is refused.
    vlwire::putU32(lying.data(), 2);
    EXPECT_FALSE(readMonthAnswer(lying));
    vlwire::putU32(lying.data(), 0xFFFFFFFFu);
    EXPECT_FALSE(readMonthAnswer(lying));
}

TEST(VlnetWire, RecordSearchQueriesReadBackAndRefuseOtherShapes)
{
    // Fields are set away from their defaults, including smartRegion[17], so the round trip shows
    // that each reaches its own place.
    vlwire::RecordDayQuery q;
    q.channel = 7;
    q.form = 5;
    q.smart = 1;
    q.count = 20;
    q.smartRegion[17] = 99;
    q.recordTypes = "[1]";
    q.position = "{}";
    const auto bytes = vlwire::encodeRecordDayQuery(q);
    const auto back = vlwire::decodeRecordDayQuery(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channel, 7u);
    EXPECT_EQ(back->form, 5);
    EXPECT_EQ(back->smartRegion[17], 99u);
    EXPECT_EQ(back->recordTypes, "[1]");
    EXPECT_EQ(back->position, "{}");
    // A query one byte short is refused.
    EXPECT_FALSE(vlwire::decodeRecordDayQuery(bytes.data(), bytes.size() - 1));
    auto badForm = bytes;
    // Changing byte 9 to 6 is refused, just as readDayAnswer refuses form 6 above.
    badForm[9] = 6;
    EXPECT_FALSE(vlwire::decodeRecordDayQuery(badForm.data(), badForm.size()));

    vlwire::RecordMonthQuery m;
    // Setting the top bit of mask[7] checks that no bit is lost in the round trip.
    m.mask[7] = 0x80000000u;
    m.begin = { 2024, 2, 1, 0, 0, 0 };
    const auto mb = vlwire::encodeRecordMonthQuery(m);
    const auto mback = vlwire::decodeRecordMonthQuery(mb.data(), mb.size());
    ASSERT_TRUE(mback);
    EXPECT_EQ(mback->mask[7], 0x80000000u);
    EXPECT_EQ(mback->begin.month, 2);
    // The same as mb.size() - 1: a month query one byte short is refused.
    EXPECT_FALSE(vlwire::decodeRecordMonthQuery(mb.data(), mb.size() + 0 - 1));
}

TEST(VlnetWire, UpgradeFramesCarryTheMasksAndACameraStatusOnlyWithItsWholeReport)
{
    vlwire::UpgradeStart s;
    s.fileType = VLNET_UPGRADE_TYPE_IPC;
    s.length = 5000;
    // A negative sleepTime and the top bit of masks[16] must survive encoding unchanged.
    s.sleepTime = -3;
    s.masks[0] = 0x6u;
    s.masks[16] = 0x80000000u;
    s.name = "ipc.bin";
    const auto start = vlwire::encodeUpgradeStart(s);
    // The frame is a fixed kUpgradeStartHead followed by the 7 bytes of "ipc.bin", with no
    // terminator.
    ASSERT_EQ(start.size(), vlwire::kUpgradeStartHead + 7);
    const auto back = vlwire::decodeUpgradeStart(start.data(), start.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileType, VLNET_UPGRADE_TYPE_IPC);
    EXPECT_EQ(back->length, 5000u);
    EXPECT_EQ(back->sleepTime, -3);
    EXPECT_EQ(back->masks[0], 0x6u);
    EXPECT_EQ(back->masks[16], 0x80000000u);
    EXPECT_EQ(back->name, "ipc.bin");
    // Any frame shorter than the fixed head is refused.
    EXPECT_FALSE(vlwire::decodeUpgradeStart(start.data(), vlwire::kUpgradeStartHead - 1));

    vlwire::UpgradeStatus camera;
    camera.code = VLNET_UPGRADE_IPC;
    camera.camera = true;
    camera.channel = 33;
    camera.state = 0;
    camera.percent = -56;
    const auto frame = vlwire::encodeUpgradeStatus(camera);
    // A camera status is an 8-byte prefix followed by a whole VLNET_UPGRADE_IPC_REPORT, laid out
    // as the caller's structure.
    ASSERT_EQ(frame.size(), 8 + sizeof(VLNET_UPGRADE_IPC_REPORT));
    // The report's bytes as the caller's record lays them out.
    VLNET_UPGRADE_IPC_REPORT report;
    std::memcpy(&report, frame.data() + 8, sizeof report);
    EXPECT_EQ(report.channel, 33);
    EXPECT_EQ(report.percent, -56);
    struct Case {
        std::size_t length;
        bool read;
    };
    // Each copy is trimmed, or padded with zeros, to the given length. 8 and 17 bytes are refused,
    // 18 and 20 read back the channel and percent, and 21 is refused.
    for (const Case c :
        { Case { 8, false }, Case { 17, false }, Case { 18, true }, Case { 20, true }, Case { 21, false } }) {
        auto bytes = frame;
        bytes.resize(c.length);
        const auto got = vlwire::decodeUpgradeStatus(bytes.data(), bytes.size());
        ASSERT_EQ(bool(got), c.read) << c.length << " bytes";
        if (got) {
            EXPECT_TRUE(got->camera);
            EXPECT_EQ(got->channel, 33);
            EXPECT_EQ(got->percent, -56);
        }
    }
    // A status that is not a camera status carries only a code and a value, and even one trailing
    // byte refuses it.
    const auto progress = vlwire::encodeUpgradeStatus({ VLNET_UPGRADE_PROGRESS, 40 });
    const auto p = vlwire::decodeUpgradeStatus(progress.data(), progress.size());
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->camera);
    EXPECT_EQ(p->value, 40);
    auto longer = progress;
    longer.push_back(0);
    EXPECT_FALSE(vlwire::decodeUpgradeStatus(longer.data(), longer.size()));
}
