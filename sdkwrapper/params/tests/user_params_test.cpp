// The user accounts (505) through vl_query_param and vl_set_param, with the
// fake network SDK: masking by client kind, the password checks, what each
// set writes and sends, and the two password slots.
#include "param_test_fixture.h"
#include "params/UserParams.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace param_test;

namespace
{

// The message number serves as the request's "message" and as the key into the fake's params and
// defaults tables, so each test edits the users the wrapper will read through this one index.
constexpr int kUsers = VLNET_PARAM_USERS;
// Every record user_record builds has this length, and the length word at offset 0 holds it too.
constexpr size_t kUserSize = VLNET_PARAM_USERS_SIZE;

// User i as a device sends it: short passwords "pw<i>", the long one
// "Long_pw_<i>" (none for user 2), rights and channels on a pattern of i,
// right flags 0xA5 (bit 4 clear).
Bytes user_record(size_t i)
{
    // The record layout the tests rely on is as follows: the short passwords are at 8 and 16 (8
    // bytes each), the name is at 24 (10 bytes), rights and channels are at 40..63, the right
    // flags are at 64, the long password is at 80 and the second name at 112 (32 bytes each), and
    // the channel words start at 144.
    Bytes r(kUserSize, 0);
    put_u32(r, 0, uint32_t(kUserSize));
    const std::string n = std::to_string(i);
    put_text(r, 8, "pw" + n);
    put_text(r, 16, "pw" + n);
    put_text(r, 24, "user" + n);
    r[35] = 1;
    r[36] = uint8_t(i);
    // The pattern makes each user's bytes differ, so a record written to the wrong user shows up.
    // For example, user 1 has byte 40 = 40 + 11 = 51.
    for (size_t b = 40; b < 64; ++b)
        r[b] = uint8_t(b + i * 11);
    // 0xA5 is binary 1010 0101, which leaves bit 4 (0x10) clear, so a set of UserRtsp can be seen
    // turning it on without touching the other bits.
    r[64] = 0xA5;
    r[65] = 1;
    // User 2 gets no long password, so its masked c32Password is the empty text and IsHavePsw is
    // 0.
    if (i != 2)
        put_text(r, 80, "Long_pw_" + n);
    put_text(r, 112, "user" + n + "_long");
    // The bytes are taken mod 256. For example, user 0 has byte 144 = 432 mod 256 = 176.
    for (size_t b = 144; b < kUserSize; ++b)
        r[b] = uint8_t(b * 3 + i);
    return r;
}

class UserTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // The header is filled with 'A'..'Z' repeated so that a set sending the header back can be
        // compared byte for byte with what the fake handed out.
        header.assign(VLNET_PARAM_USERS_HEADER_SIZE, 0);
        for (size_t i = 0; i < header.size(); ++i)
            header[i] = uint8_t('A' + i % 26);
        sdk.params[kUsers].header = header;
        sdk.params[kUsers].records = { user_record(0), user_record(1), user_record(2) };
    }
    // The fixture's plain query takes no data, so this helper builds a type 900 request with a
    // "data" string. The answer is filled only on vl_success and is otherwise the empty string.
    int query_with_data(device* d, const std::string& data, std::string* answer = nullptr)
    {
        Json::Value request;
        request["message"] = kUsers;
        request["type"] = 900;
        request["data"] = data;
        // The 64 KiB buffer is read as a NUL-terminated string.
        std::vector<char> out(1 << 16);
        const int r = vl_query_param(d, vljson::write_compact(request).c_str(), out.data(), int(out.size()));
        if (answer)
            *answer = r == vl_success ? std::string(out.data()) : std::string();
        return r;
    }
    // A set after a fresh query: its result, and the records sent (none
    // when nothing was).
    std::pair<int, std::vector<Bytes>> queried_set(const std::string& data)
    {
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a void function and
        // this one returns a pair. The query is made first so the set has freshly queried records
        // to start from.
        EXPECT_EQ(query(dev, kUsers).first, vl_success);
        // The call log is cleared after the query, so calls("set") sees only this set.
        sdk.param_calls.clear();
        const int r = set(dev, kUsers, data.c_str());
        const auto s = calls("set");
        // The records of the last set are returned, or none when no set went out, so an empty
        // result means a failure sent nothing.
        return { r, s.empty() ? std::vector<Bytes>() : s.back().records };
    }

    Bytes header;
};

} // namespace

TEST(UserFields, TheTablesLieInsideTheRecord)
{
    EXPECT_TRUE(vlparam::fits(kUserFields, kUserSize));
    EXPECT_TRUE(vlparam::fits(kUserRightsFields, kUserSize));
}

TEST_F(UserTest, AQueryAsksEveryUserWithoutASelectorAndAnswersEachRecord)
{
    const auto [result, answer] = query(dev, kUsers);
    ASSERT_EQ(result, vl_success);
    const auto q = calls("query").at(0);
    EXPECT_FALSE(q.has_selector) << "users are no channels";
    EXPECT_EQ(q.header_size, 48);
    EXPECT_EQ(q.record_size, 272);
    const Json::Value all = json(answer);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]["ch"], 1);
    EXPECT_EQ(all[1]["Password"], "pw1");
    EXPECT_EQ(all[1]["c32Password"], "Long_pw_1");
    EXPECT_EQ(all[1]["UserName"], "user1");
    EXPECT_EQ(all[1]["UserName2"], "user1_long");
    EXPECT_EQ(all[1]["UserStatus"], 1);
    EXPECT_EQ(all[1]["UserRtsp"], 0);
    EXPECT_EQ(all[1]["PtzControlChannel_EX"].size(), 8u);
    EXPECT_FALSE(all[1].isMember("IsHavePsw"));
    // "ch", 3 passwords, 2 names, 3 flags, 5 channel words, 4 rights, RTSP,
    // ONVIF, 4 channel masks.
    EXPECT_EQ(all[1].size(), 24u) << answer;

    // The defaults hold only one record, so an answer of size 1 shows the type 1200 query read the
    // factory defaults and not the three live users.
    sdk.defaults[kUsers] = sdk.params[kUsers];
    sdk.defaults[kUsers].records.resize(1);
    ASSERT_EQ(json(query(dev, kUsers, 1200).second).size(), 1u);
    EXPECT_EQ(calls("default").at(0).kind, VLNET_FACTORY_DEFAULTS);
    // A fake result of 2 comes back to the caller as vl_no_right.
    sdk.params[kUsers].result = 2;
    EXPECT_EQ(query(dev, kUsers).first, vl_no_right);
}

TEST_F(UserTest, AMaskingClientKindMasksEveryLaterAnswerOfThatDeviceOnly)
{
    device* other = make_device();
    struct Step {
        device* d;
        const char* data; // null: a plain query
        int result;
        bool masked;
    };
    // The steps run in order and share state: dev's masking kind set by the second step holds
    // until the last step, where "{}" reads as kind 0 and unmasks it.
    const Step steps[] = {
        { dev, nullptr, vl_success, false }, { dev, R"({"nClient": 165})", vl_success, true },
        { dev, nullptr, vl_success, true }, // later plain queries too
        { other, nullptr, vl_success, false }, // another device's kind is its own
        { dev, "not json", vl_fail, false }, { dev, R"({"nClient": "165"})", vl_fail, false },
        { dev, nullptr, vl_success, true }, // a refused kind changes nothing
        { other, R"({"nClient": 0})", vl_success, false },
        { dev, R"({})", vl_success, false }, // no kind reads as 0
    };
    for (const Step& s : steps) {
        const std::string label = s.data ? s.data : "plain";
        std::string answer;
        int r;
        if (s.data) {
            r = query_with_data(s.d, s.data, &answer);
        } else {
            std::tie(r, answer) = query(s.d, kUsers);
        }
        ASSERT_EQ(r, s.result) << label;
        if (r != vl_success)
            continue;
        const Json::Value all = json(answer);
        ASSERT_EQ(all.size(), 3u) << label;
        // Both password forms ("pw<i>" and "Long_pw_<i>") contain "pw" and no name does, so any
        // password leaking into a masked answer fails this test.
        EXPECT_EQ(answer.find("pw") == std::string::npos, s.masked) << label << ": " << answer;
        for (Json::ArrayIndex i = 0; i < 3; ++i) {
            const bool has_long = i != 2;
            if (s.masked) {
                EXPECT_EQ(all[i]["Password"], "********") << label;
                EXPECT_EQ(all[i]["Password2"], "********") << label;
                // Long passwords mask to 13 stars and short ones to 8. A user with no long
                // password keeps the empty text.
                EXPECT_EQ(all[i]["c32Password"], has_long ? "*************" : "") << label;
                EXPECT_EQ(all[i]["IsHavePsw"], has_long ? 1 : 0) << label;
                EXPECT_EQ(all[i]["bChangedPsw"], 0) << label;
            } else {
                EXPECT_EQ(all[i]["Password"], "pw" + std::to_string(i)) << label;
                EXPECT_FALSE(all[i].isMember("IsHavePsw")) << label;
            }
        }
    }
}

TEST_F(UserTest, AMaskedAnswerPassedBackWritesNoPasswordAndAChangedFlagWritesOne)
{
    std::string answer;
    ASSERT_EQ(query_with_data(dev, R"({"nClient": 165})", &answer), vl_success);
    sdk.param_calls.clear();
    // The masked answer passed back unchanged must write each record as it was queried, because
    // the stars are never stored.
    ASSERT_EQ(set(dev, kUsers, answer.c_str()), vl_success);
    auto s = calls("set").at(0);
    EXPECT_EQ(s.header, header) << "the header goes back with the records";
    EXPECT_EQ(s.records, sdk.params[kUsers].records) << "every record as the device sent it";

    Json::Value edited = json(answer);
    edited[1]["bChangedPsw"] = 1;
    edited[1]["c32Password"] = "New_pw_1";
    edited[2]["Password"] = "short"; // masked: never written
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kUsers, vljson::write_compact(edited).c_str()), vl_success);
    s = calls("set").at(0);
    ASSERT_EQ(s.records.size(), 3u);
    Bytes expected = user_record(1);
    // The whole 32-byte field is cleared before the new text goes in. Otherwise the 9th byte of
    // "Long_pw_1" ('1') would survive after the 8-byte "New_pw_1".
    std::memset(expected.data() + 80, 0, 32);
    put_text(expected, 80, "New_pw_1");
    EXPECT_EQ(s.records[1], expected);
    EXPECT_EQ(s.records[0], user_record(0));
    EXPECT_EQ(s.records[2], user_record(2));
}

TEST_F(UserTest, TheSamePasswordCheckRefusesTwoUsersWithOneLongPassword)
{
    // The two texts differ only in the 33rd byte, so cut to 32 bytes they would be the same.
    const std::string long33(33, 'x');
    const std::string other33 = std::string(32, 'x') + "y";
    struct Case {
        std::string data;
        bool passes;
    };
    const Case cases[] = {
        // User 2 takes user 1's password, user 1 unchanged.
        { R"([{"needCheckPswSame": 1}, {}, {"bChangedPsw": 1, "c32Password": "Long_pw_1"}])", false },
        // ... or user 0's, whose element says it is unchanged.
        { R"([{"needCheckPswSame": 1, "bChangedPsw": 0}, {}, {"bChangedPsw": 1, "c32Password": "Long_pw_0"}])",
            false },
        // Two users changed to one new text.
        { R"([{"needCheckPswSame": 1}, {"bChangedPsw": 1, "c32Password": "Same_1"},
              {"bChangedPsw": 1, "c32Password": "Same_1"}])",
            false },
        // Texts longer than the 32-byte field (which would keep them alike):
        // refused, whatever the check.
        { R"([{"needCheckPswSame": 1}, {"bChangedPsw": 1, "c32Password": ")" + long33
                + R"("}, {"bChangedPsw": 1, "c32Password": ")" + other33 + R"("}])",
            false },
        { R"([{"needCheckPswSame": 1}, {"bChangedPsw": 1, "c32Password": "New_1"},
              {"bChangedPsw": 1, "c32Password": "New_2"}])",
            true },
        // Without the check (or with it null) the same texts pass.
        { R"([{}, {"bChangedPsw": 1, "c32Password": "Same_1"}, {"bChangedPsw": 1, "c32Password": "Same_1"}])",
            true },
        { R"([{"needCheckPswSame": null}, {"bChangedPsw": 1, "c32Password": "Same_1"},
              {"bChangedPsw": 1, "c32Password": "Same_1"}])",
            true },
    };
    for (const Case& c : cases) {
        // Each case runs a fresh query and set, so no case builds on an earlier one's write.
        const auto [result, sent_records] = queried_set(c.data);
        EXPECT_EQ(result, c.passes ? vl_success : vl_fail) << c.data;
        EXPECT_EQ(sent_records.empty(), !c.passes) << c.data << ": nothing is sent on failure";
    }
}

TEST_F(UserTest, TheCurrentPasswordCheckComparesWithTheLoginsPassword)
{
    // This device is logged in with a known password, which the CheckCurPsw cases compare against.
    // It replaces dev, so queried_set uses it.
    device* d = new device(fake::kCalls);
    devices.push_back(d);
    ASSERT_EQ(d->login(param(R"({"ip or id": "d", "user": "admin", "password": "Secret_1"})")), vl_success);
    dev = d;
    // The empty text and a non-string fail. Null counts as no check, so the set goes through.
    const std::pair<const char*, int> cases[] = {
        { R"([{"CheckCurPsw": "Secret_2"}])", vl_fail },
        { R"([{"CheckCurPsw": ""}])", vl_fail },
        { R"([{"CheckCurPsw": 5}])", vl_fail },
        { R"([{"CheckCurPsw": "Secret_1"}])", vl_success },
        { R"([{"CheckCurPsw": null}])", vl_success },
    };
    for (const auto& [data, expected] : cases) {
        const auto [result, sent_records] = queried_set(data);
        EXPECT_EQ(result, expected) << data;
        // On success all three records go out, and on failure none do.
        EXPECT_EQ(sent_records.size(), expected == vl_success ? 3u : 0u) << data;
    }
}

TEST_F(UserTest, TheFirstUsersRightsStayAsQueriedAndTheRtspRightIsOneBit)
{
    // The same rights go to users 0 and 1, so any difference in the sent records shows what was
    // kept for user 0.
    const char* rights = R"("UserSetRight": 7, "PreviewChannel": 4294967295, "PlayBackChannel": 1,
        "BackupChannel": 2, "PtzControlChannel": 3, "UserPreview": 1, "UserPlayBack": 1, "UserBackup": 1,
        "UserPtzControl": 1, "UserRtsp": 3, "OnivfRight": 0,
        "PreviewChannel_EX": [{"item": 9}, {"item": 2.7}], "PlayBackChannel_EX": [],
        "BackupChannel_EX": [], "PtzControlChannel_EX": [])";
    // User 2 sets only UserRtsp 0 and no name.
    const std::string data = std::string("[{") + rights + "}, {" + rights + "}, {\"UserRtsp\": 0}]";
    const auto [result, sent_records] = queried_set(data);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(sent_records.size(), 3u);
    // Only the rights and channel ranges of record 0 are compared, leaving out bytes 80..143.
    for (size_t b = 40; b < kUserSize; ++b) {
        if (b < 80 || b >= 144) {
            EXPECT_EQ(sent_records[0][b], user_record(0)[b]) << "record 0 byte " << b;
        }
    }
    const Bytes& one = sent_records[1];
    EXPECT_EQ(u32_at(one, 40), 7u);
    // 4294967295 is the largest u32, so it is written in full as 0xFFFFFFFF.
    EXPECT_EQ(u32_at(one, 44), 0xFFFFFFFFu);
    EXPECT_EQ(one[63], 1);
    EXPECT_EQ(one[64], 0xA5 | 0x10) << "bit 4 from bit 0 of 3, the other bits kept";
    EXPECT_EQ(one[65], 0);
    EXPECT_EQ(u32_at(one, 144), 9u);
    EXPECT_EQ(u32_at(one, 148), 2u) << "fractions cut";
    // The third channel word was nonzero in user 1's record as sent. Zero here shows that a short
    // _EX array clears the words after its items.
    EXPECT_EQ(u32_at(one, 152), 0u);
    // User 2's bit 4 was already clear, so its flag byte stays 0xA5.
    EXPECT_EQ(sent_records[2][64], 0xA5 & ~0x10);
    EXPECT_EQ(text_at(sent_records[2], 24, 10), "") << "a missing name writes the empty text";
}

TEST_F(UserTest, SetsThatCannotBeWrittenSendNothing)
{
    // Before any query of the device: the users are asked for first, and a
    // device that answers none has nothing to set.
    std::vector<Bytes> users = sdk.params[kUsers].records;
    // With no users answered, a set that has no earlier query asks once and then fails without
    // sending.
    sdk.params[kUsers].records.clear();
    EXPECT_EQ(set(dev, kUsers, "[]"), vl_fail);
    EXPECT_EQ(calls("query").size(), 1u);
    EXPECT_TRUE(calls("set").empty());
    // The users are put back for the cases below.
    sdk.params[kUsers].records = users;
    const char* bad[] = {
        "null",
        "not json",
        R"({"UserName": "x"})",
        R"([{}, {}, {}, {}])", // more elements than users
        R"([5])",
        R"([{"UserName": 5}])",
        R"([{}, {"UserSetRight": "all"}])",
        R"([{"bChangedPsw": "yes"}])",
        R"([{}, {"PreviewChannel_EX": {"item": 1}}])",
        // Texts longer than their fields: the name 10, the short password
        // 8, the second name and the long password 32.
        R"([{"UserName": "ElevenChars"}])",
        R"([{}, {"Password": "NineChars"}])",
        R"([{"UserName2": "abcdefghijklmnopqrstuvwxyz0123456"}])",
        R"([{"c32Password": "abcdefghijklmnopqrstuvwxyz0123456"}])",
    };
    // Each case is queried first, so its failure comes from the data and not from a missing query.
    for (const char* data : bad) {
        const auto [result, sent_records] = queried_set(data);
        EXPECT_EQ(result, vl_fail) << data;
        EXPECT_TRUE(calls("set").empty()) << data;
    }
    // A set result of 2 from the fake comes back as vl_no_right.
    sdk.params[kUsers].set_result = 2;
    EXPECT_EQ(queried_set("[]").first, vl_no_right);
}

TEST_F(UserTest, ThePasswordSlotsQueryAfreshAndWriteTheFirstUser)
{
    struct Case {
        int type;
        const char* data;
        std::string password, password2, name, long_password, name2;
    };
    // For type 800, the bare text "Abcdefgh1234" (12 bytes) fills the long field whole, while the
    // short fields keep its first 8 bytes, "Abcdefgh". For type 801, "LongUserName" is cut to 10
    // bytes ("LongUserNa") for the name and kept whole in the second name.
    const Case cases[] = {
        { 800, "Abcdefgh1234", "Abcdefgh", "Abcdefgh", "user0", "Abcdefgh1234", "user0_long" },
        { 801, R"({"UserName": "LongUserName", "Password": "x"})", "x", "x", "LongUserNa", "x",
            "LongUserName" },
    };
    for (const Case& c : cases) {
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kUsers, c.data, c.type), vl_success) << c.data;
        // Each slot makes its own query followed by one set, whatever was queried before.
        ASSERT_EQ(sdk.param_calls.size(), 2u) << c.data;
        EXPECT_EQ(sdk.param_calls[0].call, "query") << c.data;
        const auto s = calls("set").at(0);
        EXPECT_EQ(s.header, header) << c.data;
        ASSERT_EQ(s.records.size(), 3u) << c.data;
        const Bytes& r = s.records[0];
        // 8 bytes fill a short field without a NUL.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 8), 8).substr(0, c.password.size()),
            c.password)
            << c.data;
        EXPECT_EQ(text_at(r, 8, 8), c.password) << c.data;
        EXPECT_EQ(text_at(r, 16, 8), c.password2) << c.data;
        EXPECT_EQ(text_at(r, 24, 10), c.name) << c.data;
        EXPECT_EQ(text_at(r, 80, 32), c.long_password) << c.data;
        EXPECT_EQ(text_at(r, 112, 32), c.name2) << c.data;
        EXPECT_EQ(s.records[1], user_record(1)) << c.data;
        // The rest of the first record as the device sent it.
        EXPECT_TRUE(std::equal(r.begin() + 34, r.begin() + 80, user_record(0).begin() + 34)) << c.data;
    }
    // A name or password the widest field (32 bytes) cannot hold is
    // refused before the slot's query: nothing at all goes out.
    const std::string p33(33, 'p');
    for (const auto& [type, data] : { std::pair<int, std::string> { 800, p33 },
             { 801, R"({"UserName": "u", "Password": ")" + p33 + "\"}" },
             { 801, R"({"UserName": ")" + p33 + R"(", "Password": "p"})" }, { 801, "x" },
             { 801, R"({"UserName": 1})" }, { 801, R"({"UserName": "u", "Password": 12345678})" } }) {
        sdk.param_calls.clear();
        // These fail before any SDK call, so the call log stays empty.
        EXPECT_EQ(set(dev, kUsers, data.c_str(), type), vl_fail) << data;
        EXPECT_TRUE(sdk.param_calls.empty()) << data;
    }
    // 32 bytes fill the long field; the short ones keep the first 8.
    sdk.param_calls.clear();
    // 32 bytes fill the long field exactly.
    ASSERT_EQ(set(dev, kUsers, std::string(32, 'q').c_str(), 800), vl_success);
    EXPECT_EQ(text_at(calls("set").at(0).records[0], 80, 32), std::string(32, 'q'));
    EXPECT_EQ(text_at(calls("set").at(0).records[0], 8, 8), std::string(8, 'q'));
    sdk.params[kUsers].records.clear();
    sdk.param_calls.clear();
    // With no users, a type 800 set fails. With a query result of 0 as well, it also fails, and in
    // neither case does a set go out.
    EXPECT_EQ(set(dev, kUsers, "Abcdefgh", 800), vl_fail) << "no user";
    sdk.params[kUsers].result = 0;
    EXPECT_EQ(set(dev, kUsers, "Abcdefgh", 800), vl_fail);
    EXPECT_TRUE(calls("set").empty());
}
