#pragma once
// Searches a device's recordings through the network SDK: the days of a
// month that hold recordings on a set of channels (month callback), or the
// recorded files of one channel in a time range (day callback), which go
// into the device's record index under their keys.
//
// Reports (styled writer), each result ending with one null text:
//   month: {"day": d} per day;
//   day:   {"index", "time", "size", "type"} per record; forms 4 and 5 add
//          "record id", "disk event id", "dst flag", "new reocrd type",
//          "new str record type", "lock"; form 5 adds "record type arr",
//          "new_event_id_arr", "event_seq" from the record's texts;
//   {"status": "no authority"} when the device refuses (no null text).
// "index" is the record's key in the record index (record_index.h): a
// download (channel, index) or a thumbnail request names the record by it,
// with the day search's channel, until the channel's next day search.
//
// Threads: the result handlers run on the network SDK's thread and deliver
// without the instance lock; they test the active flag before they start
// and before each record, and a handler that started sends its null text
// even when a stop came meanwhile. The stop ends the SDK's search, which
// waits for a running handler, so the instance outlives its handlers. A
// caller may stop the search from inside the null text's call.
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "core/record_index.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The start request, read (pure, for the fuzz target and the tests).
struct search_record_request {
    Json::Value root;
    std::uint8_t stream_type = 0; // 0 main, 1 sub, 2 mobile, 6 fourth
    std::uint32_t record_type = 0;
    std::uint32_t count = 0;
    // Month search.
    std::string time; // "year-month"
    std::string channels; // "" or "all", or numbers split at single spaces
    // Day search.
    std::uint32_t channel = 0;
    std::string begin_time, end_time;
    std::uint32_t type_words[4] = {}; // "record_type_ex"
    bool has_type_array = false;
    std::string type_array; // "record type arr", compact
    bool has_position = false;
    std::string position; // "pos_search_detail", compact
    bool smart_search = false;
    std::uint32_t smart_region[18] = {};
};
// vl_success, or vl_parse_json_error for a text that does not parse or a
// value of a wrong type. `month` reads "channel" as the month's text, else
// as the day's number.
int read_search_record_request(const char* json, bool month, search_record_request& out);

namespace vlsdk
{

// The stream type code of a request's "stream type": "main stream" 0, "sub
// stream" 1, "mobile stream" 2, "fourth stream" 6; any other text 0.
std::uint8_t search_stream_code(const std::string& text);
// A record's "time" in the result texts: "begin - end", each as
// "%04d-%02d-%02d %02d:%02d:%02d".
std::string time_range_text(const record_time& begin, const record_time& end);
// The channel mask of a month search's "channel" text: "" and "all" select
// every channel; otherwise each piece between single spaces is a decimal
// number (no digits: 0), and a number outside 0 to 255 is skipped.
void month_channel_mask(const std::string& text, std::uint32_t (&mask)[8]);
// The days of a month (February by the leap-year rule); 0 for a month
// outside 1 to 12.
int days_in_month(int year, int month);
// Fills the month request's range from "year-month": the 1st 00:00:00 to
// the last day 23:59:59. False (nothing set) for a month outside 1 to 12.
bool month_range(const std::string& time, VLNET_TIME& begin, VLNET_TIME& end);
// A "year-month-day hour:minute:second" text; missing numbers read as 0.
VLNET_TIME day_search_time(const std::string& text);
// The record form of a day search: 5 for a new login or a "record type
// arr", else 4 when "count" is set or the device has the new record
// search, else 3.
int day_search_form(bool new_login, bool has_type_array, std::uint32_t count, bool new_record_search);
// The result text (styled) of one record of a day search of `form`, whose
// record is of that form's full size and whose texts (form 5) are the
// device's.
std::string day_record_text(int form, const void* record, std::uint32_t key);
// The same for `count` records of the form's full size, back to back.
std::vector<std::string> day_result_texts(
    int form, const void* records, size_t count, const std::uint32_t* keys);

} // namespace vlsdk

class search_record : public base_instance
{
public:
    search_record(device* owner, vlsdk::connection& connection, record_index& records);
    ~search_record() override;

    // A month search when `month_callback` is set, else a day search. 0
    // when the network SDK took the search, vl_fail when it refused it (or
    // the month is not 1 to 12), vl_parse_json_error for a request that
    // does not read.
    int start(const char* json, vl_json_callback month_callback, vl_json_callback day_callback, void* user,
        bool new_record_search);
    int stop() override;

    int login_handle() const { return m_login_handle.load(); }
    record_index& records() { return m_records; }
    int search_handle() const { return m_search_handle.load(); }
    // The day search's form (3, 4 or 5); 0 for a month search.
    int form() const { return m_form; }

    // The network SDK's handlers (context: the instance).
    static void VLNET_CALL on_month(const VLNET_RECORD_MONTH_DAY* records, int32_t count, void* context);
    static void VLNET_CALL on_day(const void* records, int32_t count, void* context);
    static void VLNET_CALL on_no_authority(const char* text, void* context);

private:
    int start_month(const search_record_request& request, const char* json);
    int start_day(const search_record_request& request, const char* json);
    void month_result(const VLNET_RECORD_MONTH_DAY* records, int32_t count);
    void day_result(const void* records, int32_t count);
    // The day result's records as the record index keeps them, one per
    // key (a record whose key no longer resolves is left out).
    template <class R, class D>
    std::vector<R> stored_records(const std::vector<std::uint32_t>& keys, std::vector<record_texts>& texts,
        std::vector<std::uint32_t>& found) const;

    const vlsdk::vlnet_calls& m_sdk;
    std::atomic<int> m_login_handle; // the device's, when it was made; cleared by the stop
    const bool m_new_login; // login kind 1 or 2 (the web interface)
    std::atomic<int> m_search_handle { 0 };
    std::atomic<vl_json_callback> m_month_callback { nullptr };
    std::atomic<vl_json_callback> m_day_callback { nullptr };
    std::atomic<void*> m_user { nullptr };
    std::atomic<std::uint32_t> m_channel { 0 };
    std::atomic<std::int32_t> m_stream_type { 0 };
    int m_form = 0;
    record_index& m_records;
    std::string m_type_array;
    std::string m_position;
};
