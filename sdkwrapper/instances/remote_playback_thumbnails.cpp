/*
 * Searches a device's recordings for one day, reports the records found with running indexes,
 * fetches a picture for each and deletes pictures by index. start runs a day search whose handler
 * (on_day, then day_result) numbers the records, reports them as "day search" and then starts the
 * picture fetch; start_index instead picks records from the record index by key and fetches them
 * straight away. Two maps under m_maps_lock tie the steps together: the time map (begin second to
 * index) lets picture and delete answers carry an index, and the record map (index to record) lets
 * a delete find its records. Handlers run on the network SDK's threads through guard_handler and
 * deliver to the caller without the instance lock; stop takes out and stops the day-search, fetch
 * and delete handles.
 */
#include "instances/remote_playback_thumbnails.h"

#include "core/device.h"
#include "instances/search_record.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace
{

// The item's size and field offsets let the delete answer be read item by item at the stride the
// answer gives.
constexpr std::size_t kItemSize = sizeof(thumbnail_delete_item);
constexpr std::size_t kItemRecordAt = offsetof(thumbnail_delete_item, record);
constexpr std::size_t kItemResultAt = offsetof(thumbnail_delete_item, result);
// How long, in milliseconds, the delete request waits for the device's answer.
constexpr int kDeleteTimeoutMs = 10000;

// One counter for every instance in the process, so indexes from different instances do not
// collide.
vlsdk::thumbnail_index_counter g_thumbnail_index;

// "index" as a list of at least one element: the list, or null when it is
// missing, empty or no list (an object among them: its members have no
// order to read them by).
const Json::Value* index_list(const Json::Value& root)
{
    const Json::Value& list = vljson::member(root, "index");
    return list.isArray() && !list.empty() ? &list : nullptr;
}

// The key of the time map; two records that begin in the same second share a key, and emplace
// keeps the index stored first.
std::int64_t begin_seconds(const record_info_ex& r)
{
    return datetime_to_seconds(r.begin);
}

} // namespace

// Reads into a local request and moves it into out only on success, so a failed read leaves out as
// it was. By index it reads only directory, picture type, channel and the index list; otherwise it
// reads the search fields instead. A missing or empty list answers vl_invalid_argument, while
// {"index":[3,-1]} answers vl_parse_json_error because -1 is no unsigned value.
int read_thumbnails_request(const char* json, bool by_index, thumbnails_request& out)
{
    thumbnails_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    std::string picture;
    in.read("file directory", r.file_directory);
    in.read("picture type", picture);
    in.read("channel", r.channel);
    if (!by_index) {
        std::string stream;
        in.read("reverse callback", r.reverse);
        in.read("record type", r.record_type);
        in.read("stream type", stream);
        in.read("count", r.count);
        in.read("begin time", r.begin_time);
        in.read("end time", r.end_time);
        r.stream_type = vlsdk::search_stream_code(stream);
    }
    if (!in.ok())
        return vl_parse_json_error;
    // Any text but "png", a missing key among them, gives JPEG.
    r.picture_type = vlsdk::thumbnail_picture_type(picture);
    if (by_index) {
        const Json::Value* list = index_list(r.root);
        if (!list)
            return vl_invalid_argument;
        r.keys.reserve(list->size());
        for (const Json::Value& key : *list) {
            if (!key.isUInt())
                return vl_parse_json_error;
            r.keys.push_back(key.asUInt());
        }
    }
    out = std::move(r);
    return vl_success;
}

// Unlike the keys of start_index, these elements must be signed integers; indexes keeps its old
// content on any failure.
int read_thumbnail_delete_request(const char* json, std::vector<std::int32_t>& indexes)
{
    Json::Value root;
    if (!base_instance::parse_request(json, root))
        return vl_parse_json_error;
    const Json::Value* list = index_list(root);
    if (!list)
        return vl_invalid_argument;
    std::vector<std::int32_t> out;
    out.reserve(list->size());
    for (const Json::Value& index : *list) {
        if (!index.isInt())
            return vl_parse_json_error;
        out.push_back(index.asInt());
    }
    indexes = std::move(out);
    return vl_success;
}

namespace vlsdk
{

std::int32_t thumbnail_picture_type(const std::string& text)
{
    return text == "png" ? VLNET_THUMBNAIL_PNG : VLNET_THUMBNAIL_JPEG;
}

// fetch_add answers the value before the increment, so adding 1 yields the new value and
// concurrent callers each get a different one.
std::int32_t thumbnail_index_counter::next()
{
    // Unsigned, so that the count wraps instead of overflowing.
    return std::int32_t(m_last.fetch_add(1) + 1);
}

std::int32_t next_thumbnail_index()
{
    return g_thumbnail_index.next();
}

// The first four bytes of the answer are read as the stride, the size of each record as the SDK
// laid it out. Each record is copied up to the smaller of stride and the local size, the rest
// stays zero, and size is set to the local size. Example: stride 40 with a 56-byte local record
// copies 40 bytes and leaves 16 zero.
std::vector<record_info_ex> copy_day_records(const void* records, std::size_t count)
{
    std::vector<record_info_ex> out;
    if (!records || !count)
        return out;
    std::uint32_t stride = 0;
    std::memcpy(&stride, records, sizeof stride);
    out.resize(count);
    const auto* base = static_cast<const std::uint8_t*>(records);
    for (std::size_t i = 0; i < count; ++i) {
        record_info_ex& r = out[i];
        std::memset(&r, 0, sizeof r);
        std::memcpy(&r, base + i * stride, std::min<std::size_t>(stride, sizeof r));
        r.size = sizeof r;
    }
    return out;
}

// index is taken as a Json value so callers can pass it signed or unsigned.
Json::Value thumbnail_detail(const record_info_ex& record, Json::Value index)
{
    Json::Value v(Json::objectValue);
    v["index"] = std::move(index);
    v["time"] = time_range_text(record.begin, record.end);
    v["size"] = record.file_size;
    v["type"] = record.record_type;
    return v;
}

// The item count is length divided by stride, so a trailing partial item is dropped: length 100
// with stride 48 gives 2 items and ignores 4 bytes. Fields are copied with memcpy from their byte
// offsets, which need not be aligned.
std::vector<deleted_thumbnail> thumbnail_delete_answer(const void* bytes, std::int32_t length)
{
    std::vector<deleted_thumbnail> out;
    if (!bytes || length < std::int32_t(sizeof(std::uint32_t)))
        return out;
    std::uint32_t stride = 0;
    std::memcpy(&stride, bytes, sizeof stride);
    // An item holds its record: a smaller stride (0 among them) describes
    // items that would reach past each other and, the last, past the
    // answer.
    if (stride < kItemSize)
        return out;
    const auto* base = static_cast<const std::uint8_t*>(bytes);
    const std::size_t count = std::size_t(length) / stride;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* item = base + i * std::size_t(stride);
        deleted_thumbnail d;
        std::memcpy(&d.result, item + kItemResultAt, sizeof d.result);
        std::memcpy(&d.record, item + kItemRecordAt, sizeof d.record);
        out.push_back(d);
    }
    return out;
}

} // namespace vlsdk

// The session handle is taken once here; every SDK call below first checks it is not 0.
remote_playback_thumbnails::remote_playback_thumbnails(
    device* owner, vlsdk::connection& connection, record_index& records)
    : base_instance(owner, instance_type::remote_playback_thumbnails, "remote_playback_thumbnails",
        owner->label().c_str())
    , m_sdk(connection.sdk())
    , m_login_handle(connection.login_handle())
    , m_records(records)
{
}

remote_playback_thumbnails::~remote_playback_thumbnails()
{
    stop();
}

// The stop first ends any earlier search, fetch or delete and its handlers before the fields they
// read are overwritten.
int remote_playback_thumbnails::start(const char* json, vl_json_callback callback, void* user)
{
    stop();
    thumbnails_request request;
    if (read_thumbnails_request(json, false, request) != vl_success) {
        log_parse_error("remote_playback_thumbnails start");
        return vl_parse_json_error;
    }
    m_callback = callback;
    m_user = user;
    m_file_directory = request.file_directory;
    m_picture_type = request.picture_type;
    m_reverse = request.reverse;
    m_channel = request.channel;

    VLNET_RECORD_DAY_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.channel = request.channel;
    r.record_type = request.record_type;
    r.stream_type = request.stream_type;
    r.begin = vlsdk::day_search_time(request.begin_time);
    r.end = vlsdk::day_search_time(request.end_time);
    r.form = VLNET_RECORD_FORM_INFO_EX;
    r.callback = &remote_playback_thumbnails::on_day;
    r.context = this;
    r.count = request.count;
    // Active before the call: the answer may come before it returns.
    set_active(true);
    const int handle = m_login_handle ? m_sdk.thumbnail_day_search(m_login_handle, &r) : 0;
    m_day_search_handle = handle;
    // A refused search leaves the instance inactive, so a later stop has nothing to do.
    set_active(handle != 0);
    log_channel_line(int(request.channel), "call <remote_playback_thumbnails start> result:%s\n",
        handle ? "success" : "fail");
    return handle ? vl_success : vl_fail;
}

// The time map is filled before the fetch starts, so the picture reports of these records can
// carry the caller's keys rather than counter indexes. vl_no_record is answered when the channel
// has no slot or none of the keys matched.
int remote_playback_thumbnails::start_index(const char* json, vl_json_callback callback, void* user)
{
    stop();
    thumbnails_request request;
    const int read = read_thumbnails_request(json, true, request);
    if (read == vl_parse_json_error)
        log_parse_error("remote_playback_thumbnails start");
    if (read != vl_success)
        return read;
    std::vector<record_info_ex> found;
    record_index_slot* slot = m_records.slot(int(request.channel));
    if (slot)
        slot->filter_ids(request.keys, found);
    if (!slot || found.empty())
        return vl_no_record;
    {
        std::lock_guard<std::mutex> hold(m_maps_lock);
        for (std::size_t i = 0; i < found.size(); ++i)
            m_time_map.emplace(begin_seconds(found[i]), std::int32_t(request.keys[i]));
    }
    m_callback = callback;
    m_user = user;
    m_file_directory = request.file_directory;
    m_picture_type = request.picture_type;
    set_active(true);
    const int handle = fetch(found);
    set_active(handle != 0);
    log_channel_line(int(m_channel.load()), "call <remote_playback_thumbnails start_index> result:%s\n",
        handle ? "success" : "fail");
    return handle ? vl_success : vl_fail;
}

// The count is clipped to the int32 range the request holds. The handle is stored so stop can end
// the fetch; it is 0 without a session or when the SDK refused.
int remote_playback_thumbnails::fetch(const std::vector<record_info_ex>& records)
{
    thumbnail_request r;
    std::memset(&r, 0, sizeof r);
    r.records = records.data();
    r.count = std::int32_t(std::min<std::size_t>(records.size(), 0x7FFFFFFF));
    r.callback = &remote_playback_thumbnails::on_thumbnail;
    r.context = this;
    r.directory = m_file_directory.c_str();
    r.picture_type = m_picture_type;
    const int handle = m_login_handle ? m_sdk.start_get_playback_thumbnails(m_login_handle, &r) : 0;
    m_thumbnail_handle = handle;
    return handle;
}

// Indexes not in the record map are skipped; when none is known the answer is vl_no_record. A
// failed reserve answers vl_fail instead of throwing into the caller.
int remote_playback_thumbnails::delete_playback_thumbnails(const char* json)
{
    std::vector<std::int32_t> indexes;
    const int read = read_thumbnail_delete_request(json, indexes);
    if (read == vl_parse_json_error)
        log_line("call <delete_playback_thumbnails> error:vl_parse_json_error\n");
    if (read != vl_success)
        return read;
    std::vector<thumbnail_delete_item> items;
    try {
        items.reserve(indexes.size());
    } catch (const std::bad_alloc&) {
        return vl_fail;
    }
    {
        std::lock_guard<std::mutex> hold(m_maps_lock);
        for (std::int32_t index : indexes) {
            auto it = m_record_map.find(index);
            if (it == m_record_map.end())
                continue;
            thumbnail_delete_item item;
            std::memset(&item, 0, sizeof item);
            item.size = sizeof item;
            item.record = it->second;
            items.push_back(item);
        }
    }
    if (items.empty())
        return vl_no_record;
    // One delete at a time: a new one ends the one before.
    const int running = take_handle(m_delete_handle);
    // The earlier delete is ended even when the checks just below then refuse the new one.
    if (running && m_login_handle)
        m_sdk.remote_test_stop_ex(m_login_handle, nullptr, running);
    if (!m_login_handle || !active())
        return vl_fail;
    VLNET_REMOTE_TEST r;
    std::memset(&r, 0, sizeof r);
    r.command = VLNET_TEST_DELETE_THUMBNAILS;
    r.data = items.data();
    // The payload is the items back to back, each kItemSize bytes long.
    r.data_size = std::int32_t(items.size() * kItemSize);
    r.user = this;
    r.callback = &remote_playback_thumbnails::on_delete;
    r.timeout_ms = kDeleteTimeoutMs;
    // The items are copied before the call returns.
    const int handle = m_sdk.remote_test_ex(m_login_handle, &r);
    m_delete_handle = handle;
    return handle ? vl_success : vl_fail;
}

// Returns at once when nothing runs, so the destructor's stop after an explicit stop costs
// nothing.
int remote_playback_thumbnails::stop()
{
    if (!active() && !m_day_search_handle.load() && !m_thumbnail_handle.load())
        return vl_success;
    // Inactive first, so a handler that runs while the handles are stopped returns before
    // delivering.
    set_active(false);
    // Each of these waits for its running handler: once they are through,
    // nothing of the network SDK touches the instance.
    const int day = take_handle(m_day_search_handle);
    if (m_login_handle && day)
        m_sdk.thumbnail_day_search_stop(m_login_handle, day);
    int fetch = take_handle(m_thumbnail_handle);
    if (fetch)
        m_sdk.stop_get_playback_thumbnails(&fetch);
    const int del = take_handle(m_delete_handle);
    if (m_login_handle && del)
        m_sdk.remote_test_stop_ex(m_login_handle, nullptr, del);
    m_picture_type = VLNET_THUMBNAIL_JPEG;
    m_callback = nullptr;
    m_user = nullptr;
    m_reverse = false;
    {
        std::lock_guard<std::mutex> hold(m_maps_lock);
        m_time_map.clear(); // the record map stays for the instance's life
    }
    log_channel_line(int(m_channel.load()), "call <remote_playback_thumbnails stop> result:success\n");
    return vl_success;
}

// A null context is ignored; guard_handler runs the work under the given label.
void VLNET_CALL remote_playback_thumbnails::on_day(const void* records, int32_t count, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<remote_playback_thumbnails*>(context);
    self->guard_handler("remote_playback_thumbnails_day", [&] { self->day_result(records, count); });
}

void VLNET_CALL remote_playback_thumbnails::on_thumbnail(const VLNET_THUMBNAIL_REPORT* report, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<remote_playback_thumbnails*>(context);
    self->guard_handler("remote_playback_thumbnails_picture", [&] { self->thumbnail_report(report); });
}

void VLNET_CALL remote_playback_thumbnails::on_delete(
    uint16_t command, const char* reply, int32_t length, void* user)
{
    if (!user)
        return;
    auto* self = static_cast<remote_playback_thumbnails*>(user);
    self->guard_handler(
        "remote_playback_thumbnails_delete", [&] { self->delete_answer(command, reply, length); });
}

// Each report is written with write_styled and goes out without the instance lock; with no
// callback set nothing is sent.
void remote_playback_thumbnails::send(const Json::Value& report)
{
    const vl_json_callback callback = m_callback.load();
    void* user = m_user.load();
    if (!callback)
        return;
    const std::string text = write_styled(report);
    deliver_unlocked([&] { callback(text.c_str(), user); });
}

// Answers 0 for a record whose begin second is not in the time map, for example after stop has
// cleared it.
std::int32_t remote_playback_thumbnails::index_of(const record_info_ex& record)
{
    std::lock_guard<std::mutex> hold(m_maps_lock);
    auto it = m_time_map.find(begin_seconds(record));
    return it == m_time_map.end() ? 0 : it->second;
}

// With reverse set the records are numbered in the reversed order too: A, B, C become C, B, A and
// get 11, 12, 13 when the counter stood at 10.
void remote_playback_thumbnails::day_result(const void* records, int32_t count)
{
    if (!active() || !records || count <= 0)
        return;
    std::vector<record_info_ex> day = vlsdk::copy_day_records(records, std::size_t(count));
    if (m_reverse)
        std::reverse(day.begin(), day.end());
    Json::Value detail(Json::arrayValue);
    {
        std::lock_guard<std::mutex> hold(m_maps_lock);
        for (const record_info_ex& r : day) {
            const std::int32_t index = vlsdk::next_thumbnail_index();
            m_time_map.emplace(begin_seconds(r), index);
            m_record_map.emplace(index, r);
            detail.append(vlsdk::thumbnail_detail(r, index));
        }
    }
    Json::Value report(Json::objectValue);
    report["callback type"] = "day search";
    report["detail info"] = std::move(detail);
    // Checked again because stop may have run while the records were being numbered.
    if (active())
        send(report);
    // The fetch runs only while the instance is active and only after the day's report has gone
    // out.
    if (!active() || fetch(day))
        return;
    // The network SDK refused the fetch: the caller, told of the day's
    // records, learns that no picture of them will come.
    log_channel_line(int(m_channel.load()), "call <remote_playback_thumbnails fetch> result:fail\n");
    const vl_json_callback callback = m_callback.load();
    void* user = m_user.load();
    if (callback)
        deliver_unlocked([&] { callback(nullptr, user); });
}

// A null report ends the fetch and reaches the caller as a null text; a report without its record
// is only logged.
void remote_playback_thumbnails::thumbnail_report(const VLNET_THUMBNAIL_REPORT* report)
{
    const vl_json_callback callback = m_callback.load();
    void* user = m_user.load();
    if (!active() || !callback)
        return;
    if (!report) {
        deliver_unlocked([&] { callback(nullptr, user); });
        return;
    }
    if (!report->item) {
        log_line("<remote_playback_thumbnails> a report without its record, left out\n");
        return;
    }
    const record_info_ex& record = report->item->record;
    Json::Value detail(Json::arrayValue);
    // The index is sent unsigned; a record not in the time map is sent as 0.
    detail.append(vlsdk::thumbnail_detail(record, Json::UInt(std::uint32_t(index_of(record)))));
    Json::Value v(Json::objectValue);
    v["callback type"] = "thumbnail search";
    v["file name"] = report->path ? report->path : "";
    v["detail info"] = std::move(detail);
    send(v);
}

// Answers to other commands are ignored. An answer with no whole item gives a report without
// "detail info", and each item's result 0 reads "success" and any other value "fail".
void remote_playback_thumbnails::delete_answer(uint16_t command, const char* reply, int32_t length)
{
    if (command != VLNET_TEST_DELETE_THUMBNAILS || !active() || !m_callback.load())
        return;
    Json::Value v(Json::objectValue);
    v["callback type"] = "thumbnail delete";
    const auto items = vlsdk::thumbnail_delete_answer(reply, length);
    if (!items.empty()) {
        Json::Value detail(Json::arrayValue);
        for (const auto& item : items) {
            Json::Value d = vlsdk::thumbnail_detail(item.record, index_of(item.record));
            d["status"] = item.result == 0 ? "success" : "fail";
            detail.append(std::move(d));
        }
        v["detail info"] = std::move(detail);
    }
    send(v);
}
