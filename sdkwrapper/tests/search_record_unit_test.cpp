// The record search with the fake network SDK: what a start request becomes
// in the month and day requests, the result handlers as the fake plays
// them (short strides included), the record index they fill, the
// no-authority handler and the stop.
#include "connection_fixture.h"
#include "core/device.h"
#include "instances/search_record.h"
#include "vl_sdk_wrapper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Builds a one-minute form-4 record at 10:minute on 2024-05-01 with record id 40 + minute. Type
// words 0 and 2 are set and the text "motion" has its terminator from the memset; two calls with
// the same arguments give identical records.
VLNET_RECORD_INFO_EX ex_record(int minute, uint32_t size)
{
    VLNET_RECORD_INFO_EX r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.begin = vlnet_time(2024, 5, 1, 10, minute, 0);
    r.end = vlnet_time(2024, 5, 1, 10, minute + 1, 0);
    r.record_type = 2;
    r.file_size = size;
    r.record_id = 40 + minute;
    r.disk_event_id = 7;
    r.dst_flag = 1;
    r.type_words[0] = 5;
    r.type_words[2] = 7;
    std::memcpy(r.type_text, "motion", 6);
    r.lock = 1;
    return r;
}

class SearchRecordTest : public LoggedInDeviceTest
{
protected:
    // Builds a search over the logged-in device, its connection and its record index, which the
    // day results fill.
    std::unique_ptr<search_record> make()
    {
        return std::make_unique<search_record>(dev.get(), dev->conn(), dev->records());
    }
    // A day search started with `json`; its request as the fake took it.
    std::unique_ptr<search_record> day(const char* json, bool new_search = false)
    {
        auto s = make();
        EXPECT_EQ(s->start(json, nullptr, &ReportTexts::on_text, &results, new_search), vl_success) << json;
        return s;
    }
    // Plays the day callback the fake captured from the last day request, the way the network SDK
    // would deliver records.
    void play_day(const void* records, int32_t count)
    {
        const auto r = sdk.last_day().request;
        r.callback(records, count, r.context);
    }

    ReportTexts results;
};

} // namespace

// The mask is 8 words, 256 channels. Numbers outside 0..255, negative ones and ones too long for
// an int are dropped; "all" and "" set every bit.
TEST(SearchRecordRequest, MonthChannelMasks)
{
    struct Case {
        const char* text;
        std::vector<int> bits; // set bits; -1: every bit
    };
    const Case cases[] = {
        { "1 3", { 1, 3 } },
        { "1  3", { 0, 1, 3 } }, // the empty piece reads as 0
        { "all", { -1 } },
        { "", { -1 } },
        { "300", {} },
        { "-2", {} },
        { "5 300 -2 255", { 5, 255 } },
        { "x7", { 0 } }, // no digits: 0, as atoi reads it
        { "99999999999999999999", {} },
    };
    for (const auto& c : cases) {
        uint32_t mask[8];
        // Filled with 0xAB so that any word month_channel_mask leaves unwritten shows up as a
        // mismatch.
        std::memset(mask, 0xAB, sizeof mask);
        vlsdk::month_channel_mask(c.text, mask);
        uint32_t want[8] = {};
        for (int b : c.bits) {
            if (b < 0)
                std::memset(want, 0xFF, sizeof want);
            else
                want[b / 32] |= 1u << (b % 32);
        }
        EXPECT_EQ(std::memcmp(mask, want, sizeof mask), 0) << "\"" << c.text << "\"";
    }
}

// 1900 is divisible by 100 but not by 400 and so has 28 days in February; 2000 is divisible by 400
// and has 29.
TEST(SearchRecordRequest, MonthRangesFollowTheLeapYearRule)
{
    struct Case {
        const char* time;
        int last; // 0: refused
    };
    const Case cases[] = { { "2024-02", 29 }, { "1900-02", 28 }, { "2000-02", 29 }, { "2023-02", 28 },
        { "2024-01", 31 }, { "2024-04", 30 }, { "2024-12", 31 }, { "2024-13", 0 }, { "2024-0", 0 },
        { "2024", 0 }, { "", 0 }, { "2024--1", 0 } };
    for (const auto& c : cases) {
        VLNET_TIME b, e;
        // Prefilled with 0x5A so the check of hour, minute, second and reserved proves month_range
        // writes zeros there.
        std::memset(&b, 0x5A, sizeof b);
        const bool ok = vlsdk::month_range(c.time, b, e);
        EXPECT_EQ(ok, c.last != 0) << c.time;
        if (!ok || !c.last)
            continue;
        EXPECT_EQ(b.day, 1) << c.time;
        EXPECT_EQ(b.hour + b.minute + b.second + b.reserved, 0) << c.time;
        EXPECT_EQ(e.day, c.last) << c.time;
        EXPECT_EQ(e.hour, 23);
        EXPECT_EQ(e.minute, 59);
        EXPECT_EQ(e.second, 59);
        EXPECT_EQ(b.month, e.month);
    }
}

// A date alone gives midnight, and text with no numbers at all gives a zero year, month and day.
TEST(SearchRecordRequest, DayTimesWithMissingNumbersReadAsZero)
{
    const VLNET_TIME full = vlsdk::day_search_time("2024-05-01 10:20:30");
    const VLNET_TIME want = vlnet_time(2024, 5, 1, 10, 20, 30);
    EXPECT_EQ(std::memcmp(&full, &want, sizeof full), 0);
    const VLNET_TIME part = vlsdk::day_search_time("2024-05-01");
    EXPECT_EQ(part.year, 2024);
    EXPECT_EQ(part.day, 1);
    EXPECT_EQ(part.hour + part.minute + part.second, 0);
    const VLNET_TIME none = vlsdk::day_search_time("nonsense");
    EXPECT_EQ(none.year + none.month + none.day, 0);
}

// From the table: a new login or types give form 5; otherwise a count or the ability gives form 4;
// otherwise form 3.
TEST(SearchRecordRequest, TheFormFollowsLoginCountTypesAndAbility)
{
    struct Case {
        bool new_login, has_types;
        uint32_t count;
        bool ability;
        int form;
    };
    const Case cases[] = {
        { false, false, 0, false, 3 },
        { false, false, 0, true, 4 },
        { false, false, 10, false, 4 },
        { false, true, 0, false, 5 },
        { true, false, 0, false, 5 },
        { true, false, 10, true, 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlsdk::day_search_form(c.new_login, c.has_types, c.count, c.ability), c.form)
            << c.new_login << c.has_types << c.count << c.ability;
}

// The third argument of day_record_text becomes "index", and the text is styled JSON with tabs, as
// the find below checks.
TEST(SearchRecordRequest, ResultTextsOfTheThreeForms)
{
    VLNET_RECORD_INFO_EX ex = ex_record(0, 1000);
    Json::Value v;
    ASSERT_TRUE(vljson::parse(vlsdk::day_record_text(4, &ex, 77).c_str(), v));
    EXPECT_EQ(v["index"].asUInt(), 77u);
    EXPECT_EQ(v["time"].asString(), "2024-05-01 10:00:00 - 2024-05-01 10:01:00");
    EXPECT_EQ(v["size"].asUInt(), 1000u);
    EXPECT_EQ(v["type"].asUInt(), 2u);
    EXPECT_EQ(v["record id"].asInt(), 40);
    EXPECT_EQ(v["disk event id"].asInt(), 7);
    EXPECT_EQ(v["dst flag"].asInt(), 1);
    EXPECT_EQ(vljson::write_compact(v["new reocrd type"]), "[5,0,7]");
    EXPECT_EQ(v["new str record type"].asString(), "motion");
    EXPECT_TRUE(v["lock"].asBool());
    EXPECT_NE(vlsdk::day_record_text(4, &ex, 77).find("\n\t\"index\" : 77"), std::string::npos) << "styled";

    // With every type word zero the array reads [0], and a type text filling all 8 bytes without a
    // terminator still reads as 8 characters.
    std::memset(ex.type_words, 0, sizeof ex.type_words);
    std::memcpy(ex.type_text, "12345678", 8); // fills its 8 bytes
    ASSERT_TRUE(vljson::parse(vlsdk::day_record_text(4, &ex, 1).c_str(), v));
    EXPECT_EQ(vljson::write_compact(v["new reocrd type"]), "[0]");
    EXPECT_EQ(v["new str record type"].asString(), "12345678");

    VLNET_RECORD_INFO basic;
    std::memset(&basic, 0, sizeof basic);
    basic.size = sizeof basic;
    ASSERT_TRUE(vljson::parse(vlsdk::day_record_text(3, &basic, 2).c_str(), v));
    EXPECT_EQ(v.getMemberNames(), (std::vector<std::string> { "index", "size", "time", "type" }));

    // Form 5 carries JSON texts: the array under "record_type_arr" becomes "record type arr". An
    // event id that is not an array, a type text that does not parse and a null sequence each drop
    // their member.
    VLNET_RECORD_INFO_ARR arr;
    std::memset(&arr, 0, sizeof arr);
    arr.size = sizeof arr;
    arr.record_type_json = "{\"record_type_arr\": [1, \"a\"]}";
    arr.event_id_json = "{\"new_event_id_arr\": {}}"; // no array
    arr.event_seq = "s-1";
    ASSERT_TRUE(vljson::parse(vlsdk::day_record_text(5, &arr, 3).c_str(), v));
    EXPECT_EQ(vljson::write_compact(v["record type arr"]), "[1,\"a\"]");
    EXPECT_FALSE(v.isMember("new_event_id_arr"));
    EXPECT_EQ(v["event_seq"].asString(), "s-1");
    arr.record_type_json = "{not json";
    arr.event_seq = nullptr;
    ASSERT_TRUE(vljson::parse(vlsdk::day_record_text(5, &arr, 3).c_str(), v));
    EXPECT_FALSE(v.isMember("record type arr"));
    EXPECT_FALSE(v.isMember("event_seq"));
}

TEST_F(SearchRecordTest, AMonthRequestAndItsResult)
{
    // "1 3" becomes the mask 0xA, "sub stream" stream type 1, and February 2024 runs from day 1 to
    // day 29.
    base_instance* s = vl_search_record_by_month(dev.get(),
        R"({"time": "2024-02", "channel": "1 3", "record type": 6, "stream type": "sub stream"})",
        &ReportTexts::on_text, &results);
    ASSERT_NE(s, nullptr);
    const auto m = sdk.last_month();
    EXPECT_EQ(m.handle, dev->conn().login_handle());
    EXPECT_EQ(m.request.channel_mask[0], 0xAu);
    EXPECT_EQ(m.request.channel_mask[1], 0u);
    EXPECT_EQ(m.request.record_type, 6u);
    EXPECT_EQ(m.request.stream_type, 1);
    EXPECT_EQ(m.request.begin.day, 1);
    EXPECT_EQ(m.request.end.day, 29);
    EXPECT_EQ(
        m.text, R"({"time": "2024-02", "channel": "1 3", "record type": 6, "stream type": "sub stream"})");
    EXPECT_TRUE(logged("[nvr-1 ch:0] call <search_record_month start> result:success"));

    // Days of 12 bytes, and days of a shorter stride (read zero-filled).
    VLNET_RECORD_MONTH_DAY days[2];
    std::memset(days, 0, sizeof days);
    for (int i = 0; i < 2; ++i) {
        days[i].size = sizeof days[i];
        days[i].day = vlnet_time(2024, 2, 3 + i * 26, 0, 0, 0);
    }
    m.request.callback(days, 2, m.request.context);
    // Each 8-byte record is its size word and the first 4 bytes of the time; the day sits in the
    // last of those bytes, and the missing rest reads as zero.
    std::vector<uint8_t> shorter(16, 0); // two 8-byte records: size word and the time's first 4 bytes
    shorter[0] = 8;
    shorter[7] = 9; // its day
    shorter[8] = 8;
    shorter[15] = 11;
    m.request.callback(reinterpret_cast<const VLNET_RECORD_MONTH_DAY*>(shorter.data()), 2, m.request.context);
    // Every call of the callback ends with one null text, its days first: 3, 29, null, then 9, 11,
    // null, and the empty call gives only null.
    m.request.callback(nullptr, 0, m.request.context);
    EXPECT_EQ(results.seen(),
        (std::vector<std::string> { "{\n\t\"day\" : 3\n}", "{\n\t\"day\" : 29\n}", "(null)",
            "{\n\t\"day\" : 9\n}", "{\n\t\"day\" : 11\n}", "(null)", "(null)" }));

    EXPECT_EQ(vl_stop_search_record(s), vl_success);
    EXPECT_TRUE(logged("[nvr-1 ch:0] call <search_record_month stop> result:success"));
    const auto calls = sdk.searches();
    // The stop reaches the fake with the login handle and the search handle of this search.
    EXPECT_EQ(calls.back(), "stop " + std::to_string(m.handle) + " " + std::to_string(m.search));
}

TEST_F(SearchRecordTest, AMonthOutsideTheCalendarIsRefusedBeforeAnythingIsSent)
{
    auto s = make();
    // Both months fail in the parse of the time, so the fake records no search at all.
    EXPECT_EQ(s->start(R"({"time": "2024-13"})", &ReportTexts::on_text, nullptr, &results, false), vl_fail);
    EXPECT_EQ(s->start(R"({"time": "2024-0"})", &ReportTexts::on_text, nullptr, &results, false), vl_fail);
    EXPECT_TRUE(sdk.searches().empty());
    EXPECT_TRUE(logged("[nvr-1 ch:0] call <search_record_month start> result:fail"));
    // The export gives null for a refused start and the device keeps no instance of it.
    EXPECT_EQ(vl_search_record_by_month(dev.get(), R"({"time": "2024-13"})", &ReportTexts::on_text, &results),
        nullptr);
    EXPECT_EQ(dev->instance_count(), 0u);
}

TEST_F(SearchRecordTest, ADayRequestCarriesTheReadKeys)
{
    // "fourth stream" maps to 6 and the count selects form 4. A null in record_type_ex reads as 0,
    // and an end time without hours reads as midnight.
    auto s = day(R"({"channel": 5, "begin time": "2024-05-01 10:00:00", "end time": "2024-05-01",
        "record type": 3, "count": 20, "record_type_ex": [1, null, 3], "stream type": "fourth stream",
        "enable_smart_search": true, "smart_region": [9, 8], "pos_search_detail": {"a": [1, 2]}})");
    auto d = sdk.last_day();
    EXPECT_EQ(d.request.channel, 5u);
    EXPECT_EQ(d.request.record_type, 3u);
    EXPECT_EQ(d.request.stream_type, 6);
    EXPECT_EQ(d.request.count, 20u);
    EXPECT_EQ(d.request.form, 4) << "count selects the 76-byte form";
    EXPECT_EQ(d.request.type_words[0], 1u);
    EXPECT_EQ(d.request.type_words[1], 0u);
    EXPECT_EQ(d.request.type_words[2], 3u);
    EXPECT_EQ(d.request.smart_search, 1);
    EXPECT_EQ(d.request.smart_region[0], 9u);
    EXPECT_EQ(d.request.smart_region[1], 8u);
    EXPECT_EQ(d.request.begin.hour, 10);
    EXPECT_EQ(d.request.end.day, 1);
    EXPECT_EQ(d.request.end.hour, 0) << "missing numbers read as 0";
    EXPECT_FALSE(d.types.has_value());
    EXPECT_EQ(d.position.value_or(""), R"({"a":[1,2]})");
    EXPECT_TRUE(logged("[nvr-1 ch:5] call <search_record_day start> result:success"));
    // Destroying the search stops it, and that stop is logged.
    s.reset();
    EXPECT_TRUE(logged("[nvr-1 ch:5] call <search_record_day stop> result:success"));

    // A null region turns smart search off; record type arr selects form 5.
    s = day(R"({"enable_smart_search": true, "smart_region": null, "record type arr": [1, "x"]})");
    d = sdk.last_day();
    EXPECT_EQ(d.request.smart_search, 0);
    EXPECT_EQ(d.request.form, 5);
    EXPECT_EQ(d.types.value_or(""), R"([1,"x"])");
    s.reset();
    s = day("{}");
    EXPECT_EQ(sdk.last_day().request.form, 3);
    s.reset();
    // new_search alone selects form 4, as the ability does in the table above.
    s = day("{}", true);
    EXPECT_EQ(sdk.last_day().request.form, 4) << "the new record search";
    s.reset();

    // Values of a wrong type refuse the start.
    for (const char* bad : { R"({"channel": "5"})", R"({"record_type_ex": ["x"]})",
             R"({"enable_smart_search": true, "smart_region": [-1]})", "not json" }) {
        auto refused = make();
        EXPECT_EQ(refused->start(bad, nullptr, &ReportTexts::on_text, &results, false), vl_parse_json_error)
            << bad;
    }
    EXPECT_TRUE(logged("[nvr-1] call <search_record start> error:vl_parse_json_error"));

    // A web login asks for form 5 whatever the request says.
    sdk.status(152);
    ASSERT_EQ(dev->conn().login_kind(), vlsdk::kLoginHttps);
    s = day("{}");
    EXPECT_EQ(sdk.last_day().request.form, 5);
}

TEST_F(SearchRecordTest, DayResultsGoIntoTheIndexAndEndWithOneNullText)
{
    // A result without records still ends with its null text, so the caller always learns the end.
    auto s = day(R"({"channel": 5, "count": 1})");
    play_day(nullptr, 0);
    EXPECT_EQ(results.seen(), std::vector<std::string> { "(null)" });

    // The second and third records are identical, so they must share a key while the first gets
    // its own.
    const VLNET_RECORD_INFO_EX records[] = { ex_record(0, 600), ex_record(2, 700), ex_record(2, 700) };
    play_day(records, 3);
    const auto texts = results.seen();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.back(), "(null)");
    EXPECT_EQ(results.nulls(), 2);
    std::vector<uint32_t> keys;
    for (size_t i = 1; i < 4; ++i) {
        Json::Value v;
        ASSERT_TRUE(vljson::parse(texts[i].c_str(), v));
        keys.push_back(v["index"].asUInt());
        record_descriptor_ex found;
        // Each key must be found in the index for channel 5 with the size its text reported.
        ASSERT_TRUE(dev->records().find_record_ex(5, keys.back(), &found));
        EXPECT_EQ(found.channel, 5);
        EXPECT_EQ(found.record.file_size, v["size"].asUInt());
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_EQ(keys[1], keys[2]) << "identical records share a key";

    // A new search of the channel empties it before it asks.
    s.reset();
    // Starting a new search of the same channel empties its part of the index before the request
    // is sent.
    s = day(R"({"channel": 5, "count": 1})");
    record_descriptor_ex found;
    EXPECT_FALSE(dev->records().find_record_ex(5, keys[0], &found));

    // A channel the index has no slot for: the store is refused and only
    // the null text goes out.
    s.reset();
    results.texts.clear();
    // Channel 300 is beyond the index, so storing its records is refused and none of the three
    // texts goes out.
    s = day(R"({"channel": 300, "count": 1})");
    play_day(records, 3);
    EXPECT_EQ(results.seen(), std::vector<std::string> { "(null)" });
}

TEST_F(SearchRecordTest, AShortStrideReadsNothingPastTheArray)
{
    // Form-5 records whose size word (60) is below the form's: each is
    // read only as far as the stride, texts are dropped, the rest is zero.
    auto s = day(R"({"channel": 2, "record type arr": [1]})");
    ASSERT_EQ(sdk.last_day().request.form, 5);
    constexpr size_t kStride = 60;
    // Exactly two strides, so a sanitizer reports any read past the array.
    auto bytes = std::make_unique<uint8_t[]>(2 * kStride); // exactly the array, for the sanitizers
    for (int i = 0; i < 2; ++i) {
        VLNET_RECORD_INFO_EX r = ex_record(i, 100 + i);
        // Each record is cut to its first 60 bytes; the fields beyond that offset read as zero in
        // the text.
        r.size = kStride;
        std::memcpy(bytes.get() + i * kStride, &r, kStride);
    }
    play_day(bytes.get(), 2);
    auto texts = results.seen();
    ASSERT_EQ(texts.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        Json::Value v;
        ASSERT_TRUE(vljson::parse(texts[size_t(i)].c_str(), v));
        EXPECT_EQ(v["size"].asUInt(), 100u + i);
        EXPECT_EQ(vljson::write_compact(v["new reocrd type"]), "[5,0,7]") << "the words within the stride";
        EXPECT_EQ(v["new str record type"].asString(), "") << "past the stride: zero";
        EXPECT_FALSE(v["lock"].asBool());
        EXPECT_FALSE(v.isMember("record type arr"));
        EXPECT_FALSE(v.isMember("event_seq"));
    }

    // A one-word stride: every record is only its size word.
    results.texts.clear();
    // Size words of 4 only: every other field of each record reads as zero, file size included, so
    // "size" is 0.
    auto tiny = std::make_unique<uint8_t[]>(3 * 4);
    for (int i = 0; i < 3; ++i) {
        const uint32_t four = 4;
        std::memcpy(tiny.get() + i * 4, &four, 4);
    }
    play_day(tiny.get(), 3);
    texts = results.seen();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NE(texts[0].find("\"size\" : 0"), std::string::npos) << texts[0];
}

TEST_F(SearchRecordTest, NoAuthorityReachesTheSearchsOwnCallbackWithoutANullText)
{
    // A no-authority call with text reports one status text on the search's own callback and adds
    // no null text; an empty or null text reports nothing.
    auto d = day(R"({"channel": 1})");
    auto dr = sdk.last_day().request;
    dr.no_authority("refused", dr.context);
    dr.no_authority("", dr.context); // an empty text says nothing
    dr.no_authority(nullptr, dr.context);
    EXPECT_EQ(results.seen(), std::vector<std::string> { "{\n\t\"status\" : \"no authority\"\n}" });

    ReportTexts month;
    auto m = make();
    // The month search has its own ReportTexts, so its status text must not reach `results`.
    ASSERT_EQ(m->start(R"({"time": "2024-05"})", &ReportTexts::on_text, nullptr, &month, false), vl_success);
    auto mr = sdk.last_month().request;
    mr.no_authority("refused", mr.context);
    EXPECT_EQ(month.seen(), std::vector<std::string> { "{\n\t\"status\" : \"no authority\"\n}" });
    EXPECT_EQ(results.seen().size(), 1u);

    // After the stop nothing goes out.
    m->stop();
    mr.no_authority("refused", mr.context);
    mr.callback(nullptr, 0, mr.context);
    EXPECT_EQ(month.seen().size(), 1u);
}

TEST_F(SearchRecordTest, TheStopEndsTheSearchOnceAndClearsTheLogin)
{
    auto s = day(R"({"channel": 3})");
    const auto d = sdk.last_day();
    // The login handle is kept from the start and cleared by the stop, with the search handle.
    const int login = s->login_handle();
    ASSERT_NE(login, 0);
    EXPECT_EQ(s->stop(), vl_success);
    EXPECT_EQ(s->login_handle(), 0);
    EXPECT_EQ(s->search_handle(), 0);
    // A second stop still succeeds, but the count below shows the fake got only one stop call.
    EXPECT_EQ(s->stop(), vl_success);
    const auto calls = sdk.searches();
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                  "stop " + std::to_string(login) + " " + std::to_string(d.search)),
        1);
    EXPECT_TRUE(logged("[nvr-1 ch:3] call <search_record_day stop> result:success"));
    // Started once: a new start has no login to ask with.
    EXPECT_EQ(s->start("{}", nullptr, &ReportTexts::on_text, &results, false), vl_fail);

    // The network SDK refuses: the export gives null and keeps nothing.
    sdk.refuse_search = true;
    EXPECT_EQ(vl_search_record_by_day(dev.get(), "{}", &ReportTexts::on_text, &results), nullptr);
    EXPECT_TRUE(logged("[nvr-1 ch:0] call <search_record_day start> result:fail"));
    EXPECT_EQ(dev->instance_count(), 0u);

    // A caller may stop its search from inside the null text.
    sdk.refuse_search = false;
    // `stopped` starts at -100 so that the check shows the stop really ran inside the null text.
    struct Stopper {
        base_instance* search = nullptr;
        int stopped = -100;
        static void VL_CALL on_result(const char* json, void* user)
        {
            auto* st = static_cast<Stopper*>(user);
            if (!json)
                st->stopped = vl_stop_search_record(st->search);
        }
    } stopper;
    stopper.search = vl_search_record_by_day(dev.get(), R"({"channel": 1})", &Stopper::on_result, &stopper);
    ASSERT_NE(stopper.search, nullptr);
    const auto r = sdk.last_day().request;
    // The null text arrives, the callback stops its own search from inside it, and the device is
    // left with no instance.
    r.callback(nullptr, 0, r.context);
    EXPECT_EQ(stopper.stopped, vl_success);
    EXPECT_EQ(dev->instance_count(), 0u);
}
