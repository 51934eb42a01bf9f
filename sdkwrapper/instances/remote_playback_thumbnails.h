#pragma once
// Fetches thumbnail pictures of a device's recordings through the network
// SDK, and asks the device to delete thumbnails it reported.
//
// Two starts:
// - by day: a day search of one channel and time range (the SDK's search
//   without V1, in the 76-byte record form); its one result numbers the
//   records from the process-wide thumbnail index (11 first), reports them
//   and starts the thumbnail fetch of all of them;
// - by index: the keys of records an earlier day search (search_record)
//   stored in the record index; the fetch starts at once.
// The fetch reports one picture at a time, then the end. A delete names
// thumbnails the day search reported, by their index; it goes to the
// device as remote test 426 (one 148-byte item each), whose answer is
// reported per item.
//
// Reports (styled writer):
//   {"callback type": "day search", "detail info": [...]}
//   {"callback type": "thumbnail search", "file name": path or "",
//    "detail info": [one element]}
//   then a null text at the end of the fetch (also when the network SDK
//   refused the fetch of a day's records);
//   {"callback type": "thumbnail delete", "detail info": [... with
//    "status": "success" or "fail"]} (no "detail info" without items).
// A "detail info" element: "index", "time" ("begin - end"), "size",
// "type"; a thumbnail's index is the one its record's begin second was
// given (0 when none was).
//
// Threads: the handlers run on the network SDK's threads and deliver
// without the instance lock, testing the active flag and the callback
// (deliver_unlocked, so the caller cannot stop the instance from inside a
// report). The time and record maps have a lock of their own: the day
// handler fills them on the SDK's thread while the caller's delete reads
// them. The stop ends the day search, the fetch and the delete, each of
// which waits for its running handler, before it clears anything.
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "core/record_index.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using thumbnail_request = VLNET_THUMBNAIL_REQUEST;
using thumbnail_delete_item = VLNET_THUMBNAIL_DELETE_ITEM;
static_assert(sizeof(thumbnail_delete_item) == 148, "thumbnail delete item");

// A start request, read (pure, for the fuzz target and the tests).
struct thumbnails_request {
    Json::Value root;
    std::string file_directory;
    std::int32_t picture_type = VLNET_THUMBNAIL_JPEG;
    bool reverse = false; // by day
    std::uint32_t channel = 0;
    std::uint32_t record_type = 0; // by day
    std::uint8_t stream_type = 0; // by day
    std::uint32_t count = 0; // by day
    std::string begin_time, end_time; // by day
    std::vector<std::uint32_t> keys; // by index
};
// vl_success; vl_parse_json_error for a text that does not parse or a
// value of a wrong type (a key that is no unsigned number among them);
// by index, vl_invalid_argument when "index" is missing, no array or
// empty.
int read_thumbnails_request(const char* json, bool by_index, thumbnails_request& out);
// The indexes of a delete: vl_success, vl_parse_json_error as above (an
// index that is no int among them), vl_invalid_argument when "index" is
// missing, no array or empty.
int read_thumbnail_delete_request(const char* json, std::vector<std::int32_t>& indexes);

namespace vlsdk
{

// 6 for "png" exactly; 5 for anything else.
std::int32_t thumbnail_picture_type(const std::string& text);
// The next number of the process-wide thumbnail index: 11 first, then
// counting up across every instance.
std::int32_t next_thumbnail_index();
// A counter as the process-wide one: starts at 10 and counts up before
// each use.
class thumbnail_index_counter
{
public:
    std::int32_t next();

private:
    std::atomic<std::uint32_t> m_last { 10 };
};
// Records of the 76-byte form from an array whose stride is the first
// record's size word: at most that many bytes of each, the size word set
// to 76.
std::vector<record_info_ex> copy_day_records(const void* records, std::size_t count);
// One element of a report's "detail info".
Json::Value thumbnail_detail(const record_info_ex& record, Json::Value index);

// One item of a delete's answer.
struct deleted_thumbnail {
    record_info_ex record;
    std::int32_t result;
};
// The items of a delete's answer: the stride is the first item's size
// word; an answer whose size word is below 148 (0 among them) holds no
// item, and no item is read past `length`.
std::vector<deleted_thumbnail> thumbnail_delete_answer(const void* bytes, std::int32_t length);

} // namespace vlsdk

class remote_playback_thumbnails : public base_instance
{
public:
    remote_playback_thumbnails(device* owner, vlsdk::connection& connection, record_index& records);
    ~remote_playback_thumbnails() override;

    // By day: 0 when the network SDK took the day search, vl_fail when it
    // refused it, vl_parse_json_error for a request that does not read.
    int start(const char* json, vl_json_callback callback, void* user);
    // By index: also vl_invalid_argument for a missing, empty or non-list
    // "index" and vl_no_record when the channel's slot knows none of the
    // keys (as 76-byte records).
    int start_index(const char* json, vl_json_callback callback, void* user);
    int stop() override;
    // {"index": [..]}: 0 when the delete is under way; vl_fail when it
    // could not be sent (an inactive instance among them);
    // vl_parse_json_error; vl_invalid_argument for a missing, empty or
    // non-list "index"; vl_no_record when the day search reported none of
    // the indexes.
    int delete_playback_thumbnails(const char* json) override;

    int login_handle() const { return m_login_handle; }
    record_index& records() { return m_records; }
    int day_search_handle() const { return m_day_search_handle.load(); }
    int thumbnail_handle() const { return m_thumbnail_handle.load(); }
    int delete_handle() const { return m_delete_handle.load(); }

    // The network SDK's handlers (context: the instance).
    static void VLNET_CALL on_day(const void* records, int32_t count, void* context);
    static void VLNET_CALL on_thumbnail(const VLNET_THUMBNAIL_REPORT* report, void* context);
    static void VLNET_CALL on_delete(uint16_t command, const char* reply, int32_t length, void* user);

private:
    void day_result(const void* records, int32_t count);
    void thumbnail_report(const VLNET_THUMBNAIL_REPORT* report);
    void delete_answer(uint16_t command, const char* reply, int32_t length);
    // Starts the fetch of the records; the handle, or 0.
    int fetch(const std::vector<record_info_ex>& records);
    // The index its begin second was given, 0 when none.
    std::int32_t index_of(const record_info_ex& record);
    void send(const Json::Value& report);

    const vlsdk::vlnet_calls& m_sdk;
    const int m_login_handle; // the device's, when it was made
    std::atomic<int> m_day_search_handle { 0 };
    std::atomic<int> m_thumbnail_handle { 0 };
    std::atomic<int> m_delete_handle { 0 };
    // Set at rest (the starts, the stop), read by the day handler.
    std::string m_file_directory;
    std::int32_t m_picture_type = VLNET_THUMBNAIL_JPEG;
    bool m_reverse = false;
    std::atomic<vl_json_callback> m_callback { nullptr };
    std::atomic<void*> m_user { nullptr };
    std::atomic<std::uint32_t> m_channel { 0 };
    record_index& m_records;
    // Guards the two maps.
    std::mutex m_maps_lock;
    std::map<std::int64_t, std::int32_t> m_time_map; // begin second -> index
    std::map<std::int32_t, record_info_ex> m_record_map; // index -> record of the day search
};
