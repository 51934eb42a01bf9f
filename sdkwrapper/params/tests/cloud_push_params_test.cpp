// The cloud-drive credentials (828), push registration (596) and
// subscription (728) and the cloud storage (805) through vl_query_param
// and vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/CloudPushParams.h"

#include <functional>
#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kDropBox = VLNET_PARAM_DROPBOX;
constexpr int kPush = VLNET_PARAM_PUSH;
constexpr int kSubscription = VLNET_PARAM_PUSH_SUBSCRIPTION;
constexpr size_t kSubscriptionSize = VLNET_PARAM_PUSH_SUBSCRIPTION_SIZE;
constexpr int kCloud = VLNET_PARAM_CLOUD_STORAGE;
constexpr size_t kCloudSize = VLNET_PARAM_CLOUD_STORAGE_SIZE;
constexpr size_t kCloudHeaderSize = VLNET_PARAM_CLOUD_STORAGE_HEADER_SIZE;

// Returns the n bytes from `at` as a string, NULs included, so fixed-width fields compare byte for
// byte.
std::string bytes_at(const Bytes& b, size_t at, size_t n)
{
    return std::string(b.begin() + long(at), b.begin() + long(at + n));
}

bool zero_from(const Bytes& b, size_t at, size_t n)
{
    // Checks that the n bytes from `at` are all zero; the tests use it for the rest of a field
    // after its text.
    return std::all_of(b.begin() + long(at), b.begin() + long(at + n), [](uint8_t v) { return v == 0; });
}

// A push registration with every text, as a phone would send it; `change`
// replaces or removes (null) members.
std::string push_data(const Json::Value& change = Json::Value(Json::objectValue))
{
    // Every member a registration needs is present, with push type negative to test the signed
    // word.
    Json::Value d(Json::objectValue);
    d["msg type"] = 1;
    d["device type"] = 2;
    d["push flag"] = 3;
    d["push type"] = -4;
    d["status"] = 5;
    d["device token"] = "tok";
    d["channel id"] = "chan";
    d["api key"] = "api";
    d["secret key"] = "sec";
    d["deviece name"] = "cam";
    d["phone name"] = "phone";
    d["phone type"] = "android";
    // A null in `change` removes that member, so {"phone type": null} leaves the registration
    // without one of its texts; any other value replaces the member.
    for (const auto& key : change.getMemberNames()) {
        if (change[key].isNull())
            d.removeMember(key);
        else
            d[key] = change[key];
    }
    return vljson::write_compact(d);
}

// The cloud-storage header as a device sends it: every byte a pattern, a
// token and the record-enable words given.
Bytes cloud_header(const std::string& token)
{
    // The pattern gives each byte i the value (i*3 + 1) mod 256; for example, byte 134, read as
    // HttpsEnable, is 403 - 256 = 147.
    Bytes h(kCloudHeaderSize);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = uint8_t(i * 3 + 1);
    const int32_t size = int32_t(kCloudHeaderSize);
    // The header's first word holds its own size, which a set checks as 196.
    std::memcpy(h.data(), &size, 4);
    // The token field is 128 bytes from byte 5. It is zeroed first, and a token longer than 128
    // characters is cut to fit.
    std::memset(h.data() + 5, 0, 128);
    std::memcpy(h.data() + 5, token.data(), std::min<size_t>(token.size(), 128));
    return h;
}

Bytes cloud_record(uint32_t channel, const std::string& drive)
{
    // Records differ by channel through the pattern (i*7 + channel) and through the mask word 1 <<
    // channel; the drive name is a zeroed 64-byte field from 36.
    Bytes r(kCloudSize);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(i * 7 + channel);
    put_size_and_mask(r, 1u << channel);
    std::memset(r.data() + 36, 0, 64);
    std::memcpy(r.data() + 36, drive.data(), drive.size());
    return r;
}

class CloudPushTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // Devices that take every set.
        for (int message : { kDropBox, kPush, kSubscription, kCloud })
            sdk.params[message] = {};
    }
    // The only set since the last clear; a default one when none.
    fake::Sdk::ParamCall only_set()
    {
        // Fails the expectation unless exactly one set went out, yet still returns a value (the
        // last set, or an empty call) so the test can go on.
        const auto s = calls("set");
        EXPECT_EQ(s.size(), 1u);
        return s.empty() ? fake::Sdk::ParamCall() : s.back();
    }
    // The cloud page of two channels, queried.
    Json::Value queried_cloud()
    {
        // Header and records are reset before each query, and the calls are cleared afterwards, so
        // only_set sees just the set that follows.
        sdk.params[kCloud].header = cloud_header("tok");
        sdk.params[kCloud].records = { cloud_record(0, "one"), cloud_record(1, "two") };
        const auto [result, answer] = query(dev, kCloud);
        EXPECT_EQ(result, vl_success);
        sdk.param_calls.clear();
        return json(answer);
    }
};

} // namespace

TEST(CloudPushFields, TheTablesLieInsideTheirRecords)
{
    // Each field table must lie inside its record or header size.
    EXPECT_TRUE(vlparam::fits(kDropBoxFields, VLNET_PARAM_DROPBOX_SIZE));
    EXPECT_TRUE(vlparam::fits(kPushFields, VLNET_PARAM_PUSH_SIZE));
    EXPECT_TRUE(vlparam::fits(kPushSubscriptionFields, kSubscriptionSize));
    EXPECT_TRUE(vlparam::fits(kCloudStorageFields, kCloudSize));
    EXPECT_TRUE(vlparam::fits(kCloudStorageHeaderFields, kCloudHeaderSize));
}

TEST_F(CloudPushTest, CloudDriveCredentialsFillTheirFieldsFromZeros)
{
    // Each expected text is the start of its field; the rest of the field must be zeros.
    struct Case {
        std::string data;
        std::string token, key, secret, refresh; // the fields' first bytes; the rest zeros
    };
    const std::string t256(256, 't');
    const std::string k32(32, 'k');
    const Case cases[] = {
        { R"({"token": "abc"})", "abc", "", "", "" },
        { R"({"token": ")" + t256 + R"("})", t256, "", "", "" },
        // Exactly the width: no NUL before the next field.
        { R"({"clientKey": ")" + k32 + R"(", "clientSecret": "s", "refreshToken": "r"})", "", k32, "s", "r" },
        { R"({"token": null, "clientKey": "k"})", "", "k", "", "" },
        { "{}", "", "", "", "" },
    };
    for (const Case& c : cases) {
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kDropBox, c.data.c_str()), vl_success) << c.data;
        const auto s = only_set();
        EXPECT_EQ(s.command, kDropBox);
        const Bytes& sent = s.header;
        // The credentials go as one 776-byte structure. The token takes 8 to 264, the key 264 to
        // 296, the secret 296 to 328 and the refresh token 328 to 712, and 712 to 776 stay zero.
        ASSERT_EQ(sent.size(), 776u) << c.data;
        EXPECT_EQ(u32_at(sent, 4), 0u);
        const struct {
            size_t at, width;
            const std::string& text;
        } fields[]
            = { { 8, 256, c.token }, { 264, 32, c.key }, { 296, 32, c.secret }, { 328, 384, c.refresh } };
        for (const auto& f : fields) {
            EXPECT_EQ(bytes_at(sent, f.at, f.text.size()), f.text) << c.data << " at " << f.at;
            EXPECT_TRUE(zero_from(sent, f.at + f.text.size(), f.width - f.text.size()))
                << c.data << " at " << f.at;
        }
        EXPECT_TRUE(zero_from(sent, 712, 64));
    }
    // A credential cut to its field would be another credential: refused.
    const std::string t257 = R"({"token": ")" + std::string(257, 't') + "\"}";
    // Every input here is refused before a set call goes out: a non-object, a wrong type or a text
    // that is too long.
    for (const std::string& bad : { std::string("null"), std::string("x"), std::string("[]"),
             std::string(R"({"token": 5})"), std::string(R"({"refreshToken": ["r"]})"), t257 }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kDropBox, bad.c_str()), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    // Set only: a query answers vl_fail and asks nothing.
    sdk.param_calls.clear();
    // The page is only set, so a query fails without calling the network SDK.
    EXPECT_EQ(query(dev, kDropBox).first, vl_fail);
    EXPECT_TRUE(sdk.param_calls.empty());
    // A device set result of 2 maps to vl_no_right.
    sdk.params[kDropBox].set_result = 2;
    EXPECT_EQ(set(dev, kDropBox, "{}"), vl_no_right);
}

TEST_F(CloudPushTest, APushRegistrationGoesWithItsTimeOutInTheRequestsLastWord)
{
    sdk.param_calls.clear();
    // "time out" does not go into the structure; it travels as the request's extra word.
    ASSERT_EQ(set(dev, kPush, push_data(json(R"({"time out": 30})")).c_str()), vl_success);
    auto s = only_set();
    EXPECT_EQ(s.command, kPush);
    EXPECT_EQ(s.extra_word, 30);
    EXPECT_EQ(s.record_count, 0) << "the structure form";
    const Bytes sent = s.header;
    // 1824 bytes is 32 bytes of numbers followed by seven 256-byte texts: 32 + 7*256.
    ASSERT_EQ(sent.size(), 1824u);
    EXPECT_EQ(u32_at(sent, 4), 1u);
    // The push type of -4 is stored as a two's-complement 32-bit word.
    EXPECT_EQ(u32_at(sent, 16), uint32_t(-4));
    EXPECT_EQ(u32_at(sent, 20), 5u);
    EXPECT_TRUE(zero_from(sent, 24, 8));
    const struct {
        size_t at;
        const char* text;
    } texts[] = { { 32, "tok" }, { 288, "chan" }, { 544, "api" }, { 800, "sec" }, { 1056, "cam" },
        { 1312, "phone" }, { 1568, "android" } };
    for (const auto& t : texts) {
        EXPECT_EQ(bytes_at(sent, t.at, std::strlen(t.text)), t.text);
        EXPECT_TRUE(zero_from(sent, t.at + std::strlen(t.text), 256 - std::strlen(t.text))) << t.at;
    }

    // 256 bytes fill the field without a NUL; 255 keep theirs. (257 and
    // more are refused below.)
    struct Case {
        std::string token;
        size_t stored;
    };
    // With 256 characters the field has no NUL, so byte 288 is the 'c' of "chan" in the next
    // field; with 255 characters, byte 287 is the NUL.
    for (const Case& c : { Case { std::string(256, 'x'), 256 }, Case { std::string(255, 'y'), 255 } }) {
        sdk.param_calls.clear();
        Json::Value change(Json::objectValue);
        change["device token"] = c.token;
        ASSERT_EQ(set(dev, kPush, push_data(change).c_str()), vl_success);
        s = only_set();
        EXPECT_EQ(s.extra_word, 0) << "no time out";
        EXPECT_EQ(bytes_at(s.header, 32, c.stored), c.token.substr(0, c.stored));
        EXPECT_EQ(s.header[32 + c.stored], c.stored == 256 ? 'c' : 0) << "the next field, or the NUL";
    }

    // A registration without one of its texts, with one that is no text or
    // one longer than its 256 bytes, goes nowhere.
    const std::string long_token = R"({"device token": ")" + std::string(257, 'x') + "\"}";
    // Each change drops a text, gives a wrong type or makes a text too long, and no set goes out.
    for (const std::string& change : { std::string(R"({"phone type": null})"),
             std::string(R"({"api key": 5})"), std::string(R"({"deviece name": []})"),
             std::string(R"({"status": "x"})"), std::string(R"({"time out": "30"})"), long_token }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kPush, push_data(json(change)).c_str()), vl_fail) << change;
        EXPECT_TRUE(calls("set").empty()) << change;
    }
    // "{}" lacks every required member, so it is refused like a document that is not an object.
    for (const char* bad : { "null", "not json", "[]", "{}" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kPush, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    sdk.param_calls.clear();
    EXPECT_EQ(query(dev, kPush).first, vl_fail);
    EXPECT_TRUE(sdk.param_calls.empty());
    sdk.params[kPush].set_result = 2;
    EXPECT_EQ(set(dev, kPush, push_data().c_str()), vl_no_right);
    // A set result of 7 still answers vl_success, unlike 2.
    sdk.params[kPush].set_result = 7;
    EXPECT_EQ(set(dev, kPush, push_data().c_str()), vl_success);
}

TEST_F(CloudPushTest, ThePushSubscriptionAnswersSignedWordsAndIsWrittenFromZeros)
{
    // The pattern is i*13 + 5, with words of only the high bit at 12 (hddPushSub) and at 76 (the
    // first word of motionAlarm).
    Bytes delivered(kSubscriptionSize);
    for (size_t i = 0; i < delivered.size(); ++i)
        delivered[i] = uint8_t(i * 13 + 5);
    const uint32_t high = 0x80000000u;
    std::memcpy(delivered.data() + 12, &high, 4);
    std::memcpy(delivered.data() + 76, &high, 4);
    sdk.params[kSubscription].structure = delivered;
    const auto [result, answer] = query(dev, kSubscription);
    ASSERT_EQ(result, vl_success);
    const Json::Value doc = json(answer);
    EXPECT_EQ(doc.size(), 10u) << answer;
    // The word at 76 is answered signed, as -2147483648, while the word at 12 is answered
    // unsigned, as 2147483648.
    EXPECT_EQ(doc["motionAlarm"][0].asInt(), -2147483648);
    EXPECT_EQ(doc["hddPushSub"].asUInt(), 2147483648u) << "unsigned";
    EXPECT_EQ(doc["personAlarm"].size(), 8u);
    EXPECT_EQ(doc["intellect"], delivered[10]);
    // The query asks for a 620-byte buffer, the size the set also writes in its first word.
    EXPECT_EQ(calls("ex").at(0).buffer_size, 620);

    sdk.param_calls.clear();
    // The set starts from zeros: motionAlarm fills the first three of its eight words from 76,
    // hddPush 257 keeps only its low byte 1 in byte 11, and hddPushSub -1 becomes 0xFFFFFFFF at
    // 12.
    ASSERT_EQ(set(dev, kSubscription, R"({"motionAlarm": [1, 2, 3], "hddPush": 257, "hddPushSub": -1})"),
        vl_success);
    const Bytes sent = only_set().header;
    ASSERT_EQ(sent.size(), kSubscriptionSize);
    EXPECT_EQ(u32_at(sent, 0), 620u);
    // intellect, at byte 10, is absent from the data, so it stays 0.
    EXPECT_EQ(sent[10], 0);
    EXPECT_EQ(sent[11], 1);
    EXPECT_EQ(u32_at(sent, 12), 0xFFFFFFFFu);
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(u32_at(sent, 76 + 4 * size_t(w)), w < 3 ? uint32_t(w + 1) : 0u) << w;
    // Every byte no given key writes is zero: 4 to 10, 16 to 76 and everything from 108.
    EXPECT_TRUE(zero_from(sent, 4, 6));
    EXPECT_TRUE(zero_from(sent, 16, 60));
    EXPECT_TRUE(zero_from(sent, 108, kSubscriptionSize - 108)) << "every other array and the tail";

    // The answer passed back sends its words unchanged.
    sdk.param_calls.clear();
    // The 224 bytes from 76 are seven arrays of eight words, and they round-trip through the JSON
    // answer unchanged, high bit included.
    ASSERT_EQ(set(dev, kSubscription, answer.c_str()), vl_success);
    EXPECT_EQ(bytes_at(only_set().header, 76, 224), bytes_at(delivered, 76, 224));

    sdk.defaults[kSubscription].structure = delivered;
    sdk.param_calls.clear();
    // A factory-copy query (type 1200) goes out as a "default ex" call of kind 217.
    EXPECT_EQ(query(dev, kSubscription, 1200).first, vl_success);
    EXPECT_EQ(calls("default ex").at(0).kind, 217);
    sdk.params[kSubscription].result = 2;
    EXPECT_EQ(query(dev, kSubscription).first, vl_no_right);
    sdk.params[kSubscription].set_result = 2;
    EXPECT_EQ(set(dev, kSubscription, "{}"), vl_no_right);
    for (const char* bad : { "null", "[]", R"({"pirAlarm": 5})", R"({"ioAlarm": ["1"]})" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kSubscription, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
}

TEST_F(CloudPushTest, EveryCloudStorageElementCarriesTheHeader)
{
    sdk.params[kCloud].header = cloud_header("tok");
    // A header with no record answers an empty array; each element is built from a record.
    EXPECT_EQ(query(dev, kCloud), std::make_pair(int(vl_success), std::string("[]\n")))
        << "a header and no record";
    const auto asked = calls("query").at(0);
    // The query asks for a 196-byte header and 164-byte records, with a selector of all eight
    // words set, which is every channel.
    EXPECT_EQ(asked.header_size, 196);
    EXPECT_EQ(asked.record_size, 164);
    EXPECT_EQ(asked.selector, std::vector<uint32_t>(8, 0xFFFFFFFFu));

    const Json::Value all = queried_cloud();
    ASSERT_EQ(all.size(), 2u);
    const Bytes h = cloud_header("tok");
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        EXPECT_EQ(all[i]["ch"], int(i));
        // Each element merges "ch", eleven header keys and ten record keys.
        EXPECT_EQ(all[i].size(), 22u) << "ch, 11 header keys, 10 record keys";
        EXPECT_EQ(all[i]["Dropboxtoken"], "tok");
        EXPECT_EQ(all[i]["HttpsEnable"], h[134]);
        // ChnRecordEnable is eight words from 164, so [7] is the word at 164 + 28 = 192, the end
        // of the header.
        EXPECT_EQ(all[i]["ChnRecordEnable"][7].asUInt(), u32_at(h, 192));
        EXPECT_EQ(all[i]["ChannelMask"][0].asUInt(), 1u << i);
    }
    EXPECT_EQ(all[0]["DriveName"], "one");
    EXPECT_EQ(all[1]["DriveName"], "two");

    // A result of 2 maps to vl_no_right; a result of 0 answers vl_fail.
    sdk.params[kCloud].result = 2;
    EXPECT_EQ(query(dev, kCloud).first, vl_no_right);
    sdk.params[kCloud].result = 0;
    EXPECT_EQ(query(dev, kCloud).first, vl_fail);
}

TEST_F(CloudPushTest, ACloudStorageSetTakesItsHeaderFromTheElementCurChNames)
{
    struct Case {
        const char* name;
        std::function<void(Json::Value&)> edit;
        uint8_t cloud_type; // byte 4 of the header sent
        std::string token;
    };
    // curCh picks which element's header keys are written. Without it element 0 is used, and 1.7
    // truncates to element 1, whose queried token is still "tok". An index the array lacks,
    // whether negative, too large or beyond 32 bits, gives a header of zeros.
    const Case cases[] = {
        { "element 0 without curCh", [](Json::Value& a) { a[0]["CloudType"] = 7; }, 7, "tok" },
        { "curCh 1",
            [](Json::Value& a) {
                a[0]["curCh"] = 1;
                a[1]["CloudType"] = 9;
                a[1]["Dropboxtoken"] = "other";
            },
            9, "other" },
        { "curCh 1.7",
            [](Json::Value& a) {
                a[0]["curCh"] = 1.7;
                a[1]["CloudType"] = 9;
            },
            9, "tok" },
        // An element the array does not have: a header of zeros.
        { "curCh 2", [](Json::Value& a) { a[0]["curCh"] = 2; }, 0, "" },
        { "curCh -1", [](Json::Value& a) { a[0]["curCh"] = -1; }, 0, "" },
        { "curCh 2147483648", [](Json::Value& a) { a[0]["curCh"] = Json::UInt(2147483648u); }, 0, "" },
        { "curCh 1e12", [](Json::Value& a) { a[0]["curCh"] = 1e12; }, 0, "" },
        { "curCh 4294967296", [](Json::Value& a) { a[0]["curCh"] = Json::UInt64(4294967296ull); }, 0, "" },
    };
    const Bytes delivered = cloud_header("tok");
    for (const Case& c : cases) {
        // Each case queries afresh, so it edits the device's unchanged answer.
        Json::Value all = queried_cloud();
        c.edit(all);
        // StreamType in element 1 must land in byte 102 of the second record, whatever curCh
        // picks.
        all[1]["StreamType"] = 3;
        ASSERT_EQ(set(dev, kCloud, vljson::write_compact(all).c_str()), vl_success) << c.name;
        const auto s = only_set();
        ASSERT_EQ(s.header.size(), kCloudHeaderSize) << c.name;
        ASSERT_EQ(s.records.size(), 2u) << "header and records in one request: " << c.name;
        EXPECT_EQ(s.records[1][102], 3) << c.name;
        EXPECT_EQ(u32_at(s.header, 0), 196u);
        EXPECT_EQ(s.header[4], c.cloud_type) << c.name;
        EXPECT_EQ(bytes_at(s.header, 5, c.token.size()), c.token) << c.name;
        // The token field is zeroed past its text, so a header of zeros leaves all 128 bytes
        // clear.
        EXPECT_TRUE(zero_from(s.header, 5 + c.token.size(), 128 - c.token.size())) << c.name;
        // What the device offers and the bytes no key names: as delivered.
        for (size_t b : { 134, 135, 136, 141, 150, 163 })
            EXPECT_EQ(s.header[b], delivered[b]) << c.name << " byte " << b;
    }

    Json::Value all = queried_cloud();
    // HttpsEnable and MaxChnRecNum are answered but never written, so bytes 134 and 136 keep the
    // delivered values.
    all[0]["HttpsEnable"] = 0;
    all[0]["MaxChnRecNum"] = 0;
    // The words are written truncated: 3.9 becomes 3, 4294967295 stays whole, -1 becomes
    // 0xFFFFFFFF, and the missing fourth word at 176 becomes 0.
    all[0]["ChnRecordEnable"] = json("[3.9, 4294967295, -1]");
    // Texts exactly as wide as their fields (128 and 64) are stored with no NUL.
    all[0]["Dropboxtoken"] = std::string(128, 'd');
    all[1]["DriveName"] = std::string(64, 'n');
    ASSERT_EQ(set(dev, kCloud, vljson::write_compact(all).c_str()), vl_success);
    const auto s = only_set();
    EXPECT_EQ(s.header[134], delivered[134]) << "never written";
    EXPECT_EQ(s.header[136], delivered[136]) << "never written";
    EXPECT_EQ(u32_at(s.header, 164), 3u);
    EXPECT_EQ(u32_at(s.header, 168), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(s.header, 172), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(s.header, 176), 0u);
    EXPECT_EQ(bytes_at(s.header, 5, 128), std::string(128, 'd')) << "no NUL";
    EXPECT_EQ(bytes_at(s.records[1], 36, 64), std::string(64, 'n')) << "no NUL";
}

TEST_F(CloudPushTest, CloudStorageSetsThatCannotGoSendNothing)
{
    // Before any query the device has no records: a request of none, which
    // the network SDK refuses.
    EXPECT_EQ(set(dev, kCloud, R"([{"cloudEnable": 1}])"), vl_fail);
    // Without a query the set goes out with no header and no records, and the fake SDK refuses it.
    auto s = only_set();
    EXPECT_EQ(s.record_count, 0);
    EXPECT_TRUE(s.records.empty());
    EXPECT_TRUE(s.header.empty()) << "no header alone either";

    // Texts longer than their fields: the header's token (128 bytes), a
    // record's drive name (64).
    const std::string long_token = R"([{"Dropboxtoken": ")" + std::string(129, 'd') + "\"}]";
    const std::string long_drive = R"([{}, {"DriveName": ")" + std::string(65, 'n') + "\"}]";
    // Each input is refused before any request: a curCh that is a string, a CloudType that is a
    // string, an element that is not an object, a ChannelMask that is not an array, or a text one
    // byte too long.
    for (const std::string& bad :
        { std::string("null"), std::string("not json"), std::string(R"([{"curCh": "1"}, {}])"),
            std::string(R"([{"CloudType": "x"}])"), std::string(R"([{"curCh": 1}, 5])"),
            std::string(R"([{"ChannelMask": 5}])"), long_token, long_drive }) {
        // The page is queried again so that records exist, which makes the refusal come from the
        // data alone.
        queried_cloud();
        EXPECT_EQ(set(dev, kCloud, bad.c_str()), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    queried_cloud();
    // A device set result of 2 answers vl_no_right, even for an empty array.
    sdk.params[kCloud].set_result = 2;
    EXPECT_EQ(set(dev, kCloud, "[]"), vl_no_right);
}
