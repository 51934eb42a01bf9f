// Playback thumbnails with the fake network SDK: the day request and the
// fetch it starts, the reports and their indexes, the start by index over
// records the test stores in the record index, the delete's items and the
// walk of its answer, and the stop of all three stages.
#include "connection_fixture.h"
#include "core/device.h"
#include "instances/remote_playback_thumbnails.h"
#include "vl_sdk_wrapper.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// A time of 1 May 2024.
VLNET_TIME at(int h, int mi, int s)
{
    return vlnet_time(2024, 5, 1, h, mi, s);
}

// A record of ten minutes from h:mi:s.
VLNET_RECORD_INFO_EX record_at(int h, int mi, int s, uint32_t size)
{
    // The whole record is zeroed, padding included, so byte comparisons and keys hashed from it
    // are stable. The end is mi + 10 in the minute field with no carry, so mi must stay below 50.
    // record_id follows the size, so each record has its own id.
    VLNET_RECORD_INFO_EX r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.begin = at(h, mi, s);
    r.end = at(h, mi + 10, s);
    r.record_type = 2;
    r.file_size = size;
    r.record_id = int32_t(size);
    r.type_words[1] = 3;
    return r;
}

// Iterating a missing "detail info" member yields nothing, so a report without it gives an empty
// list.
std::vector<int> indexes_of(const Json::Value& report)
{
    std::vector<int> out;
    for (const auto& d : report["detail info"])
        out.push_back(d["index"].asInt());
    return out;
}

class ThumbnailsTest : public LoggedInDeviceTest
{
protected:
    void TearDown() override
    {
        // The instance is destroyed first, while the device, connection and fake SDK it points
        // into still exist.
        thumbs.reset();
        LoggedInDeviceTest::TearDown();
    }
    std::unique_ptr<remote_playback_thumbnails> make()
    {
        // The instance shares the device's record index, so records that store() puts there are
        // visible to start_index.
        return std::make_unique<remote_playback_thumbnails>(dev.get(), dev->conn(), dev->records());
    }
    // A start by day, and its day search's result played as VLNet would.
    void by_day(const char* json, const std::vector<VLNET_RECORD_INFO_EX>& records)
    {
        thumbs = make();
        ASSERT_EQ(thumbs->start(json, &ReportTexts::on_text, &reports), vl_success) << json;
        const auto d = sdk.last_day().request;
        // The captured day request's callback is called directly with the records, using null for
        // an empty list, in the way the network SDK reports a day.
        d.callback(records.empty() ? nullptr : records.data(), int32_t(records.size()), d.context);
    }
    // The records stored into a channel of the index as a day search
    // would, and their keys.
    std::vector<uint32_t> store(int channel, const std::vector<VLNET_RECORD_INFO_EX>& records)
    {
        std::vector<uint32_t> keys;
        EXPECT_TRUE(dev->records().store(channel, 0, records.data(), records.size(), keys));
        return keys;
    }

    std::unique_ptr<remote_playback_thumbnails> thumbs;
    ReportTexts reports;
};

} // namespace

TEST(ThumbnailRequests, StartAndDeleteRequestsAsRead)
{
    struct Case {
        const char* json;
        int by_index; // result of the start by index
        int del; // result of the delete's read
    };
    // The two readers differ in signedness. The start by index reads indexes as uint32 keys, so -1
    // fails and 4000000000 passes, while the delete reads int32 indexes, so the reverse holds. A
    // textual channel fails only the start; the delete does not read the channel.
    const Case cases[] = {
        { R"({"index": [1, 2]})", vl_success, vl_success },
        { R"({})", vl_invalid_argument, vl_invalid_argument },
        { R"({"index": []})", vl_invalid_argument, vl_invalid_argument },
        { R"({"index": null})", vl_invalid_argument, vl_invalid_argument },
        // An object, empty or not, and a text are no list of indexes.
        { R"({"index": {}})", vl_invalid_argument, vl_invalid_argument },
        { R"({"index": {"a": 1, "b": 2}})", vl_invalid_argument, vl_invalid_argument },
        { R"({"index": "7"})", vl_invalid_argument, vl_invalid_argument },
        { R"({"index": [1, "2"]})", vl_parse_json_error, vl_parse_json_error },
        { R"({"index": [1.5]})", vl_parse_json_error, vl_parse_json_error },
        { R"({"index": [-1]})", vl_parse_json_error, vl_success },
        { R"({"index": [4000000000]})", vl_success, vl_parse_json_error },
        { R"({"index": [1], "channel": "2"})", vl_parse_json_error, vl_success },
        { "not json", vl_parse_json_error, vl_parse_json_error },
    };
    for (const auto& c : cases) {
        thumbnails_request r;
        // With true the request must carry a list of indexes. With false, as on the last call
        // below, no list is needed.
        EXPECT_EQ(read_thumbnails_request(c.json, true, r), c.by_index) << c.json;
        std::vector<int32_t> indexes;
        EXPECT_EQ(read_thumbnail_delete_request(c.json, indexes), c.del) << c.json;
    }
    thumbnails_request r;
    ASSERT_EQ(read_thumbnails_request(R"({"index": [7, 4000000000], "channel": 3})", true, r), vl_success);
    EXPECT_EQ(r.keys, (std::vector<uint32_t> { 7u, 4000000000u }));
    EXPECT_EQ(r.channel, 3u);
    // A text where a boolean is expected is a parse error.
    ASSERT_EQ(read_thumbnails_request(R"({"reverse callback": "yes"})", false, r), vl_parse_json_error);

    // The picture type: exactly "png" selects 6.
    for (const auto& [text, type] : std::vector<std::pair<const char*, int>> {
             { "png", 6 }, { "PNG", 5 }, { "jpg", 5 }, { "", 5 }, { "png ", 5 } })
        EXPECT_EQ(vlsdk::thumbnail_picture_type(text), type) << text;
}

TEST(ThumbnailRequests, TheIndexCounterStartsAtElevenAndCountsUp)
{
    vlsdk::thumbnail_index_counter counter;
    // A fresh counter begins at 11. next_thumbnail_index is one counter shared by every instance,
    // so earlier tests move it, and only its step of one is checked.
    EXPECT_EQ(counter.next(), 11);
    EXPECT_EQ(counter.next(), 12);
    const int32_t a = vlsdk::next_thumbnail_index();
    EXPECT_GE(a, 11);
    EXPECT_EQ(vlsdk::next_thumbnail_index(), a + 1);
}

// An answer of `length` bytes alone, so that the sanitizers see a read past
// it.
std::vector<vlsdk::deleted_thumbnail> walk(const std::vector<uint8_t>& bytes, int32_t length)
{
    // The block holds exactly length bytes, or one byte for length 0 so the allocation is never
    // empty. A read past length then falls outside it.
    auto exact = std::make_unique<uint8_t[]>(size_t(std::max(length, 1)));
    std::memcpy(exact.get(), bytes.data(), size_t(length));
    return vlsdk::thumbnail_delete_answer(exact.get(), length);
}

TEST(ThumbnailRequests, TheDeleteAnswerIsWalkedWithinItsLength)
{
    // Items of `stride` bytes: the size word, a result, the record at 72.
    auto answer = [](uint32_t stride, int count) {
        // The buffer allows at least 148 bytes per item plus 8, so building items at a small or
        // zero stride never writes past it. The record goes at offset 72 only when an item can
        // hold all of it.
        std::vector<uint8_t> b(size_t(std::max<uint32_t>(stride, 148)) * size_t(count) + 8, 0);
        for (int i = 0; i < count; ++i) {
            uint8_t* item = b.data() + size_t(i) * stride;
            std::memcpy(item, &stride, 4);
            const int32_t result = i;
            std::memcpy(item + 4, &result, 4);
            const VLNET_RECORD_INFO_EX r = record_at(10, i, 0, uint32_t(100 + i));
            if (stride >= 148)
                std::memcpy(item + 72, &r, sizeof r);
        }
        return b;
    };
    struct Case {
        uint32_t stride;
        int count;
        int32_t length;
        size_t items;
    };
    // Two 148-byte items fit in 296 bytes, but at 295 the second is one byte short. With a
    // 200-byte stride, items begin at 0, 200 and 400, and the third would end at 600, past 550. A
    // stride of 0 ends the walk rather than rereading the same place. A stride of 100 is below the
    // 72 + 76 bytes needed to hold the record.
    const Case cases[] = {
        { 148, 2, 296, 2 }, { 148, 2, 295, 1 }, // shorter than its second item
        { 148, 1, 147, 0 }, // shorter than its size word
        { 200, 3, 550, 2 }, // larger items: read as far as one is whole
        { 0, 2, 296, 0 }, // a size word of 0 describes no item
        { 100, 3, 300, 0 }, // an item too small to hold its record
        { 148, 1, 3, 0 }, // not even the size word
    };
    for (const auto& c : cases) {
        const auto items = walk(answer(c.stride, c.count), c.length);
        ASSERT_EQ(items.size(), c.items) << c.stride << " " << c.length;
        for (size_t i = 0; i < items.size(); ++i) {
            // Each item keeps the result and file size it was built with: its position and 100
            // plus its position.
            EXPECT_EQ(items[i].result, int32_t(i));
            EXPECT_EQ(items[i].record.file_size, 100u + i);
        }
    }
    EXPECT_TRUE(vlsdk::thumbnail_delete_answer(nullptr, 148).empty());
}

TEST_F(ThumbnailsTest, TheDaySearchAsksForTheLongFormOnly)
{
    thumbs = make();
    ASSERT_EQ(thumbs->start(R"({"channel": 3, "record type": 6, "stream type": "sub stream", "count": 9,
        "begin time": "2024-05-01 10:00:00", "end time": "2024-05-01 11:00:00",
        "file directory": "/pictures", "picture type": "png"})",
                  &ReportTexts::on_text, &reports),
        vl_success);
    const auto d = sdk.last_day();
    EXPECT_EQ(
        sdk.searches().back(), "thumb day " + std::to_string(d.handle) + " " + std::to_string(d.search));
    EXPECT_EQ(d.handle, dev->conn().login_handle());
    EXPECT_EQ(d.request.channel, 3u);
    EXPECT_EQ(d.request.record_type, 6u);
    EXPECT_EQ(d.request.stream_type, 1);
    EXPECT_EQ(d.request.count, 9u);
    // "sub stream" is read as stream type 1, and the form is 4. The context is the instance, which
    // lets the callback find it.
    EXPECT_EQ(d.request.form, 4);
    EXPECT_EQ(d.request.begin.hour, 10);
    EXPECT_EQ(d.request.end.hour, 11);
    EXPECT_EQ(d.request.context, thumbs.get());
    // Nothing else of the day request is set.
    EXPECT_EQ(d.request.no_authority, nullptr);
    EXPECT_EQ(d.request.smart_search, 0);
    // The fake's optional parts of the day request (types, position and text) are all unset.
    EXPECT_FALSE(d.types || d.position || d.text);
    EXPECT_TRUE(logged("[nvr-1 ch:3] call <remote_playback_thumbnails start> result:success"));
    EXPECT_TRUE(thumbs->active());

    // A day without records reports nothing and fetches nothing.
    d.request.callback(nullptr, 0, d.request.context);
    const VLNET_RECORD_INFO_EX one = record_at(10, 0, 0, 1);
    d.request.callback(&one, 0, d.request.context);
    EXPECT_TRUE(reports.seen().empty());
    EXPECT_TRUE(sdk.thumbnails().empty());

    // A refused search: vl_fail, the instance inactive.
    sdk.refuse_search = true;
    auto refused = make();
    EXPECT_EQ(refused->start("{}", &ReportTexts::on_text, &reports), vl_fail);
    EXPECT_FALSE(refused->active());
    EXPECT_TRUE(logged("[nvr-1 ch:0] call <remote_playback_thumbnails start> result:fail"));
    EXPECT_EQ(refused->start("{not json", &ReportTexts::on_text, &reports), vl_parse_json_error);
    EXPECT_TRUE(logged("[nvr-1] call <remote_playback_thumbnails start> error:vl_parse_json_error"));
}

TEST_F(ThumbnailsTest, TheDayIsReportedNumberedAndFetched)
{
    for (const bool reverse : { false, true }) {
        SCOPED_TRACE(reverse ? "reverse" : "in order");
        // Each pass clears the texts so that parsed() sees only this pass. by_day replaces the
        // previous instance with a new one.
        reports.texts.clear();
        const std::vector<VLNET_RECORD_INFO_EX> day
            = { record_at(10, 0, 0, 100), record_at(10, 20, 0, 200), record_at(10, 40, 0, 300) };
        by_day(reverse ? R"({"reverse callback": true, "file directory": "/p", "picture type": "png"})"
                       : R"({"file directory": "/p"})",
            day);
        const auto got = reports.parsed();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["callback type"].asString(), "day search");
        const auto indexes = indexes_of(got[0]);
        ASSERT_EQ(indexes.size(), 3u);
        EXPECT_GE(indexes[0], 11);
        EXPECT_EQ(indexes[1], indexes[0] + 1) << "the indexes rise in report order";
        EXPECT_EQ(indexes[2], indexes[0] + 2);
        const auto& first = got[0]["detail info"][0];
        EXPECT_EQ(first["size"].asUInt(), reverse ? 300u : 100u) << "reverse: last first";
        EXPECT_EQ(first["time"].asString(),
            reverse ? "2024-05-01 10:40:00 - 2024-05-01 10:50:00"
                    : "2024-05-01 10:00:00 - 2024-05-01 10:10:00");
        EXPECT_EQ(first["type"].asUInt(), 2u);
        EXPECT_NE(reports.seen()[0].find("\n\t\"callback type\" : \"day search\""), std::string::npos)
            << "styled";

        // The fetch asks for the records in the reported order.
        const auto t = sdk.last_thumbnails();
        EXPECT_EQ(t.handle, dev->conn().login_handle());
        ASSERT_EQ(t.records.size(), 3u);
        EXPECT_EQ(t.records[0].file_size, reverse ? 300u : 100u);
        EXPECT_EQ(t.records[2].file_size, reverse ? 100u : 300u);
        EXPECT_EQ(t.request.count, 3);
        EXPECT_EQ(t.directory.value_or(""), "/p");
        EXPECT_EQ(t.request.picture_type, reverse ? 6 : 5);
        EXPECT_EQ(t.request.context, thumbs.get());
        EXPECT_EQ(thumbs->thumbnail_handle(), t.fetch);
    }
    // A fetch the network SDK refuses: the day is reported, then the end.
    reports.texts.clear();
    sdk.refuse_thumbnails = true;
    // The day report goes out before the refused fetch, and then "(null)" closes the reports. The
    // fetch's failure is logged.
    by_day("{}", { record_at(11, 0, 0, 100) });
    EXPECT_EQ(reports.seen().size(), 2u);
    EXPECT_EQ(reports.seen().back(), "(null)");
    EXPECT_TRUE(logged("[nvr-1 ch:0] call <remote_playback_thumbnails fetch> result:fail"));
    sdk.refuse_thumbnails = false;

    // Another instance goes on with the same counter.
    const int last = indexes_of(reports.parsed()[0]).back();
    EXPECT_EQ(vlsdk::next_thumbnail_index(), last + 1);
}

TEST_F(ThumbnailsTest, EachThumbnailReportsTheIndexOfItsBeginSecond)
{
    // Two records begin in the same second: the first keeps its index.
    const std::vector<VLNET_RECORD_INFO_EX> day
        = { record_at(10, 0, 0, 100), record_at(10, 20, 0, 200), record_at(10, 20, 0, 250) };
    by_day(R"({"file directory": "/p"})", day);
    const auto indexes = indexes_of(reports.parsed()[0]);
    // day[2] begins in the same second as day[1], so its thumbnail carries day[1]'s index.
    sdk.thumbnail_report(&day[0], "/p/ch3_20240501_100000_1.jpg");
    sdk.thumbnail_report(&day[2], "/p/ch3_20240501_102000_2.jpg");
    const VLNET_RECORD_INFO_EX stranger = record_at(11, 0, 0, 900);
    // With no record beginning at 11:00, the report has an empty file name and index 0.
    sdk.thumbnail_report(&stranger); // no picture, and no asked record begins then
    // A null record closes the reports with "(null)". That makes five texts in all: the day, two
    // thumbnails, the stranger and the end.
    sdk.thumbnail_report(nullptr);
    const auto got = reports.parsed();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1]["callback type"].asString(), "thumbnail search");
    EXPECT_EQ(got[1]["file name"].asString(), "/p/ch3_20240501_100000_1.jpg");
    EXPECT_EQ(got[1]["detail info"][0]["index"].asUInt(), unsigned(indexes[0]));
    EXPECT_EQ(got[1]["detail info"][0]["size"].asUInt(), 100u);
    EXPECT_EQ(got[2]["detail info"][0]["index"].asUInt(), unsigned(indexes[1])) << "the first of the second";
    EXPECT_EQ(got[2]["detail info"][0]["size"].asUInt(), 250u);
    EXPECT_EQ(got[3]["file name"].asString(), "");
    EXPECT_EQ(got[3]["detail info"][0]["index"].asUInt(), 0u);
    EXPECT_EQ(reports.seen().back(), "(null)");

    // Once stopped, nothing more is reported.
    EXPECT_EQ(thumbs->stop(), vl_success);
    const size_t before = reports.seen().size();
    // Reports that the fake delivers after stop are dropped.
    sdk.thumbnail_report(&day[1], "/p/x.jpg");
    sdk.thumbnail_report(nullptr);
    EXPECT_EQ(reports.seen().size(), before);
}

TEST_F(ThumbnailsTest, ByIndexOnlyKnownKeysAreFetchedInTheirOrder)
{
    const std::vector<VLNET_RECORD_INFO_EX> stored
        = { record_at(9, 0, 0, 100), record_at(9, 20, 0, 200), record_at(9, 40, 0, 300) };
    const auto keys = store(4, stored);
    thumbs = make();
    struct Case {
        std::string json;
        int result;
    };
    // Keys 1 and 2 match no record, channel 5 has no slot, and channel 300 is outside the index's
    // channels, so all three give vl_no_record. A missing, empty or object index list is an
    // invalid argument. None of these reaches the fake's fetch.
    const Case refused[] = {
        { R"({"channel": 4, "index": [1, 2]})", vl_no_record },
        { R"({"channel": 5, "index": [)" + std::to_string(keys[0]) + "]}", vl_no_record }, // no slot there
        { R"({"channel": 300, "index": [)" + std::to_string(keys[0]) + "]}", vl_no_record },
        { R"({"channel": 4, "index": []})", vl_invalid_argument },
        { R"({"channel": 4})", vl_invalid_argument },
        { R"({"channel": 4, "index": {"a": 1}})", vl_invalid_argument },
    };
    for (const auto& c : refused)
        EXPECT_EQ(thumbs->start_index(c.json.c_str(), &ReportTexts::on_text, &reports), c.result) << c.json;
    EXPECT_TRUE(sdk.thumbnails().empty());

    // The keys go in the order keys[2], 12345, keys[0]. The unknown 12345 is dropped, so the fetch
    // carries 300 then 100, the records being taken from the index with no day search.
    const std::string json = R"({"channel": 4, "file directory": "/q", "index": [)" + std::to_string(keys[2])
        + ", 12345, " + std::to_string(keys[0]) + "]}";
    ASSERT_EQ(thumbs->start_index(json.c_str(), &ReportTexts::on_text, &reports), vl_success);
    EXPECT_TRUE(logged("[nvr-1 ch:0] call <remote_playback_thumbnails start_index> result:success"));
    const auto t = sdk.last_thumbnails();
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].file_size, 300u);
    EXPECT_EQ(t.records[1].file_size, 100u);
    EXPECT_EQ(t.directory.value_or(""), "/q");
    EXPECT_TRUE(sdk.searches().empty()) << "no day search";

    // A thumbnail reports the caller's key as its index.
    sdk.thumbnail_report(&stored[2], "/q/a.jpg");
    const auto got = reports.parsed();
    ASSERT_EQ(got.size(), 1u);
    // For a fetch by index, the thumbnail's index is the caller's key itself, not a value from the
    // counter.
    EXPECT_EQ(got[0]["detail info"][0]["index"].asUInt(), keys[2]);

    // The fetch refused: vl_fail.
    sdk.refuse_thumbnails = true;
    auto other = make();
    EXPECT_EQ(other->start_index(json.c_str(), &ReportTexts::on_text, &reports), vl_fail);
    EXPECT_FALSE(other->active());
}

TEST_F(ThumbnailsTest, ADeleteSendsOneItemPerKnownIndex)
{
    const std::vector<VLNET_RECORD_INFO_EX> day = { record_at(10, 0, 0, 100), record_at(10, 20, 0, 200) };
    by_day("{}", day);
    const auto indexes = indexes_of(reports.parsed()[0]);

    // Indexes 1 and 2 were never handed out, so no item can be built. None of the failed deletes
    // reaches the fake.
    EXPECT_EQ(thumbs->delete_playback_thumbnails(R"({"index": [1, 2]})"), vl_no_record);
    EXPECT_EQ(thumbs->delete_playback_thumbnails(R"({"index": []})"), vl_invalid_argument);
    EXPECT_EQ(thumbs->delete_playback_thumbnails(R"({"index": {"x": 1}})"), vl_invalid_argument);
    EXPECT_EQ(thumbs->delete_playback_thumbnails("{oops"), vl_parse_json_error);
    EXPECT_TRUE(logged("[nvr-1] call <delete_playback_thumbnails> error:vl_parse_json_error"));
    EXPECT_TRUE(sdk.tests().empty());

    // Only indexes[1] is known, and 99999 is dropped. That leaves one 148-byte item: its size
    // word, a zero result, a copy of the record with its own size of 76, and zeroed reserved
    // bytes.
    const std::string json = R"({"index": [)" + std::to_string(indexes[1]) + ", 99999]}";
    ASSERT_EQ(thumbs->delete_playback_thumbnails(json.c_str()), vl_success);
    auto calls = sdk.tests();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "ex");
    EXPECT_EQ(calls[0].handle, dev->conn().login_handle());
    EXPECT_EQ(calls[0].request.command, 426);
    EXPECT_EQ(calls[0].request.data_size, 148);
    EXPECT_EQ(calls[0].request.timeout_ms, 10000);
    EXPECT_EQ(calls[0].request.user, thumbs.get());
    ASSERT_EQ(calls[0].data.size(), 148u);
    VLNET_THUMBNAIL_DELETE_ITEM item;
    std::memcpy(&item, calls[0].data.data(), sizeof item);
    EXPECT_EQ(item.size, 148u);
    EXPECT_EQ(item.result, 0);
    EXPECT_EQ(item.record.file_size, 200u);
    EXPECT_EQ(item.record.size, 76u);
    for (uint8_t b : item.reserved8)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(thumbs->delete_handle(), calls[0].test);

    // A second delete ends the first before it asks.
    ASSERT_EQ(thumbs->delete_playback_thumbnails(json.c_str()), vl_success);
    calls = sdk.tests();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].call, "stop");
    // The stop names the first delete's handle, and only then is the new request sent.
    EXPECT_EQ(calls[1].test, calls[0].test);
    EXPECT_EQ(calls[2].call, "ex");

    // Refused by the network SDK: vl_fail.
    sdk.next_remote_test = 0;
    EXPECT_EQ(thumbs->delete_playback_thumbnails(json.c_str()), vl_fail);

    // Inactive: vl_fail, nothing sent.
    thumbs->stop();
    // The fake's record is cleared and its next handle made nonzero, so the vl_fail below can only
    // come from the stopped instance.
    sdk.remote_tests.clear();
    sdk.next_remote_test = 900;
    EXPECT_EQ(thumbs->delete_playback_thumbnails(json.c_str()), vl_fail);
    EXPECT_TRUE(sdk.tests().empty());
}

TEST_F(ThumbnailsTest, TheDeleteAnswerIsReportedPerItem)
{
    const std::vector<VLNET_RECORD_INFO_EX> day = { record_at(10, 0, 0, 100), record_at(10, 20, 0, 200) };
    by_day("{}", day);
    const auto indexes = indexes_of(reports.parsed()[0]);
    const std::string json
        = R"({"index": [)" + std::to_string(indexes[0]) + ", " + std::to_string(indexes[1]) + "]}";
    ASSERT_EQ(thumbs->delete_playback_thumbnails(json.c_str()), vl_success);
    std::vector<uint8_t> answer = sdk.tests().back().data;
    // Two known indexes make two items of 148 bytes each.
    ASSERT_EQ(answer.size(), 296u);
    const int32_t failed = 5;
    // The second item's result word, at offset 148 + 4, is set to 5. A result of 0 is reported as
    // "success" and any other value as "fail", each with the index and size of its record.
    std::memcpy(answer.data() + 148 + 4, &failed, 4);
    reports.texts.clear();
    sdk.test_reply(answer.data(), int(answer.size()));
    auto got = reports.parsed();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["callback type"].asString(), "thumbnail delete");
    ASSERT_EQ(got[0]["detail info"].size(), 2u);
    EXPECT_EQ(got[0]["detail info"][0]["status"].asString(), "success");
    EXPECT_EQ(got[0]["detail info"][0]["index"].asInt(), indexes[0]);
    EXPECT_EQ(got[0]["detail info"][1]["status"].asString(), "fail");
    EXPECT_EQ(got[0]["detail info"][1]["size"].asUInt(), 200u);

    // Answers without whole items are reported without "detail info", and
    // nothing is read past them (each exactly as long as its length).
    std::vector<uint8_t> zero = answer;
    // The first size word becomes 0 here, and in small it becomes 100, below the 148 an item
    // needs. The other three answers are cut to 147, 2 and 0 bytes.
    std::memset(zero.data(), 0, 4);
    std::vector<uint8_t> small = answer;
    const uint32_t hundred = 100;
    std::memcpy(small.data(), &hundred, 4);
    const std::vector<std::pair<std::vector<uint8_t>, int>> bad
        = { { zero, 296 }, { small, 296 }, { answer, 147 }, { answer, 2 }, { answer, 0 } };
    for (const auto& [bytes, length] : bad) {
        reports.texts.clear();
        auto exact = std::make_unique<uint8_t[]>(size_t(std::max(length, 1)));
        std::memcpy(exact.get(), bytes.data(), size_t(length));
        sdk.test_reply(exact.get(), length);
        got = reports.parsed();
        ASSERT_EQ(got.size(), 1u) << length;
        EXPECT_EQ(got[0]["callback type"].asString(), "thumbnail delete");
        EXPECT_FALSE(got[0].isMember("detail info")) << length;
    }

    // Another command's reply to the handler is not ours.
    reports.texts.clear();
    remote_playback_thumbnails::on_delete(
        425, reinterpret_cast<const char*>(answer.data()), 296, thumbs.get());
    EXPECT_TRUE(reports.seen().empty());
}

TEST_F(ThumbnailsTest, TheStopEndsEveryStage)
{
    const std::vector<VLNET_RECORD_INFO_EX> day = { record_at(10, 0, 0, 100) };
    by_day(R"({"channel": 3})", day);
    const auto indexes = indexes_of(reports.parsed()[0]);
    ASSERT_EQ(
        thumbs->delete_playback_thumbnails(("{\"index\": [" + std::to_string(indexes[0]) + "]}").c_str()),
        vl_success);
    const auto d = sdk.last_day();
    const auto t = sdk.last_thumbnails();
    const int del = thumbs->delete_handle();
    // The stop ends the day search, the fetch and the delete through their fake calls, and sets
    // all three handles to 0.
    EXPECT_EQ(thumbs->stop(), vl_success);
    EXPECT_FALSE(thumbs->active());
    EXPECT_EQ(
        sdk.searches().back(), "thumb stop " + std::to_string(d.handle) + " " + std::to_string(d.search));
    EXPECT_EQ(sdk.thumbnails().back(), "stop " + std::to_string(t.fetch));
    EXPECT_EQ(sdk.tests().back().call, "stop");
    EXPECT_EQ(sdk.tests().back().test, del);
    EXPECT_EQ(thumbs->day_search_handle(), 0);
    EXPECT_EQ(thumbs->thumbnail_handle(), 0);
    EXPECT_EQ(thumbs->delete_handle(), 0);
    EXPECT_TRUE(logged("[nvr-1 ch:3] call <remote_playback_thumbnails stop> result:success"));
    // A second stop does nothing.
    const size_t lines = log_lines().size();
    // The second stop returns success and logs nothing.
    EXPECT_EQ(thumbs->stop(), vl_success);
    EXPECT_EQ(log_lines().size(), lines);
    // The day's records stay for the instance's life, but it is inactive.
    EXPECT_EQ(
        thumbs->delete_playback_thumbnails(("{\"index\": [" + std::to_string(indexes[0]) + "]}").c_str()),
        vl_fail);
}

TEST_F(ThumbnailsTest, TheExportsStartStopAndDelete)
{
    ReportTexts r;
    base_instance* t
        = vl_start_playback_thumbnails(dev.get(), R"({"channel": 1})", &ReportTexts::on_text, &r);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(dev->holds_instance(t));
    const auto d = sdk.last_day().request;
    const VLNET_RECORD_INFO_EX one = record_at(12, 0, 0, 1);
    d.callback(&one, 1, d.context);
    const int index = indexes_of(r.parsed()[0])[0];
    EXPECT_EQ(vl_delete_playback_thumbnails(t, ("{\"index\": [" + std::to_string(index) + "]}").c_str()),
        vl_success);
    EXPECT_EQ(vl_stop_playback_thumbnails(t), vl_success);
    EXPECT_EQ(dev->instance_count(), 0u);
    // An index list that matches no stored key gives a null instance, not a running one.
    EXPECT_EQ(vl_start_playback_thumbnails_index(dev.get(), R"({"index": [1]})", &ReportTexts::on_text, &r),
        nullptr)
        << "no key known";
}
