/*
 * Reads month and day record-search requests, starts the network SDK's search by month or by day,
 * and reports its results as styled JSON texts through the caller's callback. A start stops any
 * earlier search, reads the request and chooses month when a month callback is given; a day search
 * first picks a record form from the login kind, the type array and the count. Day results are
 * stored in the shared record index, which gives each record a key, and the texts are built from
 * the index's copies, one report per record, then a null text. Handlers run on the SDK's threads
 * and deliver without the instance lock; the stop ends the SDK search before it clears the
 * callbacks.
 */
#include "instances/search_record.h"

#include "core/device.h"
#include "core/device_abilities.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace
{

// The leading decimal number of a text as atoi reads it (white space, a
// sign, digits; none: 0), held to a range that tells "out of range" apart.
long leading_long(const std::string& piece)
{
    // errno is cleared first because strtol sets it only on overflow; a stale ERANGE would turn a
    // valid piece into -1, and month_channel_mask drops any value outside 0..255.
    errno = 0;
    const long v = std::strtol(piece.c_str(), nullptr, 10);
    return errno == ERANGE ? -1 : v;
}

// The members of a form-5 text's array member, when the text parses and
// the member is an array.
void add_array_member(Json::Value& out, const char* name, const char* text, const char* member)
{
    // A null text, a text that does not parse or one that is no object leaves the member out
    // without failing the record.
    if (!text)
        return;
    Json::Value parsed;
    if (!vljson::parse(text, parsed) || !parsed.isObject())
        return;
    const Json::Value& list = parsed[member];
    if (list.isArray())
        out[name] = list;
}

template <class R> void add_ex_fields(Json::Value& v, const R& r)
{
    v["record id"] = r.record_id;
    v["disk event id"] = r.disk_event_id;
    v["dst flag"] = int(r.dst_flag);
    // The type words up to the last non-zero one, at least the first.
    int last = 0;
    for (int i = 0; i < 4; ++i)
        if (r.type_words[i])
            last = i;
    Json::Value words(Json::arrayValue);
    for (int i = 0; i <= last; ++i)
        words.append(r.type_words[i]);
    v["new reocrd type"] = words;
    // The type text need not end in a zero byte; strnlen stops at the array's end.
    v["new str record type"] = std::string(r.type_text, strnlen(r.type_text, sizeof r.type_text));
    v["lock"] = r.lock != 0;
}

// The index written is the record index's key, not the record's position in the SDK's answer.
template <class R> Json::Value common_fields(const R& r, std::uint32_t key)
{
    Json::Value v(Json::objectValue);
    v["index"] = key;
    v["time"] = vlsdk::time_range_text(r.begin, r.end);
    v["size"] = r.file_size;
    v["type"] = r.record_type;
    return v;
}

} // namespace

// The request is built in a local and moved into out only on success, so a failing read leaves out
// as it was; month requests read "time" and a channel text, day requests a channel number, the
// time range and the smart-search flag.
int read_search_record_request(const char* json, bool month, search_record_request& out)
{
    search_record_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    std::string stream;
    in.read("stream type", stream);
    in.read("record type", r.record_type);
    in.read("count", r.count);
    if (month) {
        in.read("time", r.time);
        in.read("channel", r.channels);
    } else {
        in.read("channel", r.channel);
        in.read("begin time", r.begin_time);
        in.read("end time", r.end_time);
        in.read("enable_smart_search", r.smart_search);
    }
    // A member of a wrong type fails the whole reader, and the request is refused before anything
    // is converted.
    if (!in.ok())
        return vl_parse_json_error;
    r.stream_type = vlsdk::search_stream_code(stream);
    if (!month) {
        // Lists given as anything but arrays are left out; an entry of a
        // wrong type refuses the request.
        auto read_words = [](const Json::Value& list, std::uint32_t* words, Json::ArrayIndex most) {
            if (!list.isArray())
                return true;
            for (Json::ArrayIndex i = 0; i < most && i < list.size(); ++i) {
                const Json::Value& w = list[i];
                if (w.isNull())
                    continue;
                // Rejects fractions, negative numbers and values beyond 32 bits.
                if (!w.isIntegral() || !w.isUInt())
                    return false;
                words[i] = w.asUInt();
            }
            return true;
        };
        if (!read_words(vljson::member(r.root, "record_type_ex"), r.type_words, 4))
            return vl_parse_json_error;
        const Json::Value& types = vljson::member(r.root, "record type arr");
        if (types.isArray()) {
            // The type array is kept as compact text; its presence alone makes day_search_form
            // choose the arr form.
            r.has_type_array = true;
            r.type_array = base_instance::write_compact(types);
        }
        if (vljson::has(r.root, "pos_search_detail")) {
            // The position member is kept as compact text whatever its type.
            r.has_position = true;
            r.position = base_instance::write_compact(r.root["pos_search_detail"]);
        }
        if (r.smart_search) {
            const Json::Value& region = vljson::member(r.root, "smart_region");
            if (!region.isArray())
                r.smart_search = false; // null, missing, or no list
            else if (!read_words(region, r.smart_region, 18))
                return vl_parse_json_error;
        }
    }
    out = std::move(r);
    return vl_success;
}

namespace vlsdk
{

// Example: "sub stream" gives 1; "Sub Stream" matches nothing and gives 0.
std::uint8_t search_stream_code(const std::string& text)
{
    if (text == "sub stream")
        return 1;
    if (text == "mobile stream")
        return 2;
    if (text == "fourth stream")
        return 6;
    return 0; // "main stream" and anything else
}

// The year takes at least four digits and the other fields at least two, the two ends joined by "
// - "; snprintf cuts the text at 63 characters.
std::string time_range_text(const record_time& b, const record_time& e)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d - %04d-%02d-%02d %02d:%02d:%02d", b.year,
        b.month, b.day, b.hour, b.minute, b.second, e.year, e.month, e.day, e.hour, e.minute, e.second);
    return text;
}

// An empty text or "all" selects all 256 channels; otherwise the space-separated numbers set one
// bit each. Example: "1 33" sets bit 1 of word 0 and bit 1 of word 1.
void month_channel_mask(const std::string& text, std::uint32_t (&mask)[8])
{
    if (text.empty() || text == "all") {
        for (auto& w : mask)
            w = 0xFFFFFFFFu;
        return;
    }
    for (auto& w : mask)
        w = 0;
    size_t at = 0;
    for (;;) {
        const size_t space = text.find(' ', at);
        const long c
            = leading_long(text.substr(at, space == std::string::npos ? std::string::npos : space - at));
        // A number outside the mask's 256 channels selects nothing.
        if (c >= 0 && c < 256)
            mask[c / 32] |= 1u << (c % 32);
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
}

int days_in_month(int year, int month)
{
    static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Example: "Y-02" with a leap year Y gives day 1 00:00:00 to day 29 23:59:59; a text with a year
// but no month leaves month 0 and fails.
bool month_range(const std::string& time, VLNET_TIME& begin, VLNET_TIME& end)
{
    short year = 0;
    signed char month = 0;
    if (std::sscanf(time.c_str(), "%hd-%hhd", &year, &month) < 1)
        year = 0;
    const int days = days_in_month(year, month);
    if (!days)
        return false;
    std::memset(&begin, 0, sizeof begin);
    std::memset(&end, 0, sizeof end);
    begin.year = end.year = std::uint16_t(year);
    begin.month = end.month = std::uint8_t(month);
    begin.day = 1;
    end.day = std::uint8_t(days);
    end.hour = 23;
    end.minute = 59;
    end.second = 59;
    return true;
}

// Fields sscanf does not reach stay 0, so a text with only the date gives midnight; values are
// narrowed to the time fields' widths without any range check.
VLNET_TIME day_search_time(const std::string& text)
{
    int f[6] = {};
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    VLNET_TIME t;
    std::memset(&t, 0, sizeof t);
    t.year = std::uint16_t(f[0]);
    t.month = std::uint8_t(f[1]);
    t.day = std::uint8_t(f[2]);
    t.hour = std::uint8_t(f[3]);
    t.minute = std::uint8_t(f[4]);
    t.second = std::uint8_t(f[5]);
    return t;
}

// Login kinds HTTP and HTTPS (see the constructor) or a type array give the arr form; otherwise a
// non-zero count or new_record_search gives the ex form, and neither gives the plain form.
int day_search_form(bool new_login, bool has_type_array, std::uint32_t count, bool new_record_search)
{
    if (new_login || has_type_array)
        return VLNET_RECORD_FORM_INFO_ARR;
    const bool form_flag = count != 0 ? true : new_record_search;
    return form_flag ? VLNET_RECORD_FORM_INFO_EX : VLNET_RECORD_FORM_INFO;
}

// Any form other than the plain and ex forms is read as an arr record.
std::string day_record_text(int form, const void* record, std::uint32_t key)
{
    Json::Value v;
    if (form == VLNET_RECORD_FORM_INFO) {
        v = common_fields(*static_cast<const record_info*>(record), key);
    } else if (form == VLNET_RECORD_FORM_INFO_EX) {
        const auto& r = *static_cast<const record_info_ex*>(record);
        v = common_fields(r, key);
        add_ex_fields(v, r);
    } else {
        const auto& r = *static_cast<const record_info_arr*>(record);
        v = common_fields(r, key);
        add_ex_fields(v, r);
        add_array_member(v, "record type arr", r.record_type_json, "record_type_arr");
        add_array_member(v, "new_event_id_arr", r.event_id_json, "new_event_id_arr");
        // event_seq is written only when it is not 0.
        if (r.event_seq)
            v["event_seq"] = r.event_seq;
    }
    return base_instance::write_styled(v);
}

// The stride is our struct size for the form, so the records must be in our own layout; keys must
// hold count entries, paired with the records by position.
std::vector<std::string> day_result_texts(
    int form, const void* records, size_t count, const std::uint32_t* keys)
{
    size_t size = sizeof(record_info);
    if (form == VLNET_RECORD_FORM_INFO_EX)
        size = sizeof(record_info_ex);
    else if (form == VLNET_RECORD_FORM_INFO_ARR)
        size = sizeof(record_info_arr);
    std::vector<std::string> texts;
    texts.reserve(count);
    for (size_t i = 0; i < count; ++i)
        texts.push_back(day_record_text(form, static_cast<const std::uint8_t*>(records) + i * size, keys[i]));
    return texts;
}

} // namespace vlsdk

// The login handle is taken once, here; m_new_login is true only for the HTTP and HTTPS login
// kinds and forces the arr form of day searches.
search_record::search_record(device* owner, vlsdk::connection& connection, record_index& records)
    : base_instance(owner, instance_type::search_record, "search_record", owner->label().c_str())
    , m_sdk(connection.sdk())
    , m_login_handle(connection.login_handle())
    , m_new_login(
          connection.login_kind() == vlsdk::kLoginHttps || connection.login_kind() == vlsdk::kLoginHttp)
    , m_records(records)
{
}

search_record::~search_record()
{
    // Stopping here ends the SDK search, so no handler runs with this instance as its context
    // after it is gone.
    stop();
}

int search_record::start(const char* json, vl_json_callback month_callback, vl_json_callback day_callback,
    void* user, bool new_record_search)
{
    // Any earlier search ends first, even when the new request then fails to read.
    stop();
    search_record_request request;
    if (read_search_record_request(json, month_callback != nullptr, request) != vl_success) {
        log_parse_error("search_record start");
        return vl_parse_json_error;
    }
    m_stream_type = request.stream_type;
    m_month_callback = month_callback;
    // The day callback is dropped for a month search, so on_no_authority reaches at most one
    // callback.
    m_day_callback = month_callback ? nullptr : day_callback;
    m_user = user;
    if (month_callback)
        return start_month(request, json);
    m_form = vlsdk::day_search_form(m_new_login, request.has_type_array, request.count, new_record_search);
    return start_day(request, json);
}

int search_record::start_month(const search_record_request& request, const char* json)
{
    VLNET_RECORD_MONTH_REQUEST r;
    std::memset(&r, 0, sizeof r);
    // A month the calendar does not have: nothing is asked.
    if (!vlsdk::month_range(request.time, r.begin, r.end)) {
        log_channel_line(0, "call <search_record_month start> result:fail\n");
        return vl_fail;
    }
    vlsdk::month_channel_mask(request.channels, r.channel_mask);
    r.record_type = request.record_type;
    r.stream_type = request.stream_type;
    r.context = this;
    r.callback = &search_record::on_month;
    r.no_authority = &search_record::on_no_authority;
    r.request = json;
    // Active before the call: the answer may come before it returns.
    set_active(true);
    // Without a login handle nothing is asked and the start fails.
    const int handle = m_login_handle ? m_sdk.query_record_file_by_month(m_login_handle, &r) : 0;
    m_search_handle = handle;
    // A refused search leaves the instance inactive, so handlers ignore anything that comes.
    set_active(handle != 0);
    log_channel_line(0, "call <search_record_month start> result:%s\n", handle ? "success" : "fail");
    return handle ? vl_success : vl_fail;
}

int search_record::start_day(const search_record_request& request, const char* json)
{
    m_channel = request.channel;
    // The request points at these members' texts, not the local request's, so the pointers stay
    // valid after this function returns, until the next start.
    m_type_array = request.type_array;
    m_position = request.position;
    VLNET_RECORD_DAY_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.channel = request.channel;
    r.record_type = request.record_type;
    r.stream_type = request.stream_type;
    r.smart_search = request.smart_search ? 1 : 0;
    std::memcpy(r.smart_region, request.smart_region, sizeof r.smart_region);
    r.begin = vlsdk::day_search_time(request.begin_time);
    r.end = vlsdk::day_search_time(request.end_time);
    r.form = m_form;
    r.callback = &search_record::on_day;
    r.context = this;
    r.no_authority = &search_record::on_no_authority;
    r.count = request.count;
    std::memcpy(r.type_words, request.type_words, sizeof r.type_words);
    r.record_type_arr = request.has_type_array ? m_type_array.c_str() : nullptr;
    r.pos_search_detail = request.has_position ? m_position.c_str() : nullptr;
    r.request = json;

    // The channel's earlier records go: their keys name nothing now.
    std::vector<std::uint32_t> none;
    const int channel = int(request.channel);
    // All three forms are cleared whichever form this search uses.
    m_records.store(channel, 0, static_cast<const record_info*>(nullptr), 0, none);
    m_records.store(channel, 0, static_cast<const record_info_ex*>(nullptr), 0, none);
    m_records.store(channel, 0, static_cast<const record_info_arr*>(nullptr), 0, none);

    set_active(true);
    const int handle = m_login_handle ? m_sdk.query_record_file_by_day(m_login_handle, &r) : 0;
    m_search_handle = handle;
    set_active(handle != 0);
    log_channel_line(channel, "call <search_record_day start> result:%s\n", handle ? "success" : "fail");
    return handle ? vl_success : vl_fail;
}

int search_record::stop()
{
    // Nothing to end: no log line, and the callbacks stay as they are.
    if (!active() && !m_search_handle.load())
        return vl_success;
    // Cleared first so handlers already running stop delivering, since each tests active() between
    // reports.
    set_active(false);
    const int login = m_login_handle.exchange(0);
    const int search = take_handle(m_search_handle);
    // Ends the search: once it returns no handler of it runs.
    if (login && search)
        m_sdk.query_record_file_stop(login, search);
    // Whether a month callback was set tells which search ends, for the log line.
    const bool month = m_month_callback.exchange(nullptr) != nullptr;
    m_day_callback = nullptr;
    m_user = nullptr;
    m_stream_type = 0;
    log_channel_line(month ? 0 : int(m_channel.load()), "call <%s stop> result:success\n",
        month ? "search_record_month" : "search_record_day");
    return vl_success;
}

void VLNET_CALL search_record::on_month(const VLNET_RECORD_MONTH_DAY* records, int32_t count, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<search_record*>(context);
    self->guard_handler("search_record_month", [&] { self->month_result(records, count); });
}

void VLNET_CALL search_record::on_day(const void* records, int32_t count, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<search_record*>(context);
    self->guard_handler("search_record_day", [&] { self->day_result(records, count); });
}

void VLNET_CALL search_record::on_no_authority(const char* text, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<search_record*>(context);
    self->guard_handler("search_record_no_authority", [&] {
        // Only a non-empty text is reported, and only as the status "no authority"; the text
        // itself is not passed on.
        if (!self->active() || !text || !*text)
            return;
        Json::Value v(Json::objectValue);
        v["status"] = "no authority";
        const std::string report = write_styled(v);
        void* user = self->m_user.load();
        for (vl_json_callback cb : { self->m_day_callback.load(), self->m_month_callback.load() }) {
            if (cb)
                self->deliver_unlocked([&] { cb(report.c_str(), user); });
        }
    });
}

void search_record::month_result(const VLNET_RECORD_MONTH_DAY* records, int32_t count)
{
    // The callback and user are loaded once, so a stop during delivery does not change who gets
    // the end.
    const vl_json_callback callback = m_month_callback.load();
    void* user = m_user.load();
    if (!active() || !callback)
        return;
    if (records && count > 0) {
        // The stride is the first record's size word. Example: stride 8 with a larger struct
        // copies 8 bytes of each record and leaves the rest zero.
        std::uint32_t stride = 0;
        std::memcpy(&stride, records, sizeof stride);
        const auto* base = reinterpret_cast<const std::uint8_t*>(records);
        for (int32_t i = 0; i < count && active(); ++i) {
            // A record shorter than ours is read into a zeroed one.
            VLNET_RECORD_MONTH_DAY day;
            std::memset(&day, 0, sizeof day);
            std::memcpy(&day, base + size_t(i) * stride, std::min<size_t>(stride, sizeof day));
            Json::Value v(Json::objectValue);
            // Only the day number of each record is reported.
            v["day"] = day.day.day;
            const std::string report = write_styled(v);
            deliver_unlocked([&] { callback(report.c_str(), user); });
        }
    }
    // The end of this result, also after a stop that came meanwhile; the
    // caller may stop the search from inside it, so nothing of the instance
    // is touched afterwards.
    callback(nullptr, user);
}

// Looks each key up in the channel's slot of the record index and returns the stored copies; found
// receives the keys that were found, in order, so found[i] pairs with the i-th copy, and missing
// keys are skipped.
template <class R, class D>
std::vector<R> search_record::stored_records(const std::vector<std::uint32_t>& keys,
    std::vector<record_texts>& texts, std::vector<std::uint32_t>& found) const
{
    std::vector<R> out;
    out.reserve(keys.size());
    texts.resize(keys.size()); // sized once: the arr records point into it
    const int channel = int(m_channel.load());
    for (size_t i = 0; i < keys.size(); ++i) {
        D d;
        bool ok = false;
        if constexpr (std::is_same_v<R, record_info>)
            ok = m_records.find_record(channel, keys[i], &d);
        else if constexpr (std::is_same_v<R, record_info_ex>)
            ok = m_records.find_record_ex(channel, keys[i], &d);
        else
            ok = m_records.find_record_arr(channel, keys[i], &d, &texts[i]);
        if (!ok)
            continue; // a later search of the channel replaced it
        // For arr records the copy's text pointers refer to texts[i], which must outlive the
        // reports built from it.
        out.push_back(d.record);
        found.push_back(keys[i]);
    }
    return out;
}

// Stores the SDK's records under the channel and stream, which fills keys with one key per record,
// then reads the copies back to build the texts; when the store fails nothing is reported but the
// end still comes.
void search_record::day_result(const void* records, int32_t count)
{
    const vl_json_callback callback = m_day_callback.load();
    void* user = m_user.load();
    if (!active() || !callback)
        return;
    if (records && count > 0) {
        const int channel = int(m_channel.load());
        const std::int32_t stream = m_stream_type.load();
        std::vector<std::uint32_t> keys;
        bool stored = false;
        // The texts come from the index's copies, not from the SDK's array:
        // copies are whole records of our size whatever stride the SDK
        // used, and form-5 texts are kept only from records of our layout.
        std::vector<std::uint32_t> found;
        std::vector<record_texts> texts;
        std::vector<std::string> reports;
        if (m_form == VLNET_RECORD_FORM_INFO) {
            stored = m_records.store(
                channel, stream, static_cast<const record_info*>(records), size_t(count), keys);
            if (stored) {
                const auto copies = stored_records<record_info, record_descriptor>(keys, texts, found);
                reports = vlsdk::day_result_texts(m_form, copies.data(), copies.size(), found.data());
            }
        } else if (m_form == VLNET_RECORD_FORM_INFO_EX) {
            stored = m_records.store(
                channel, stream, static_cast<const record_info_ex*>(records), size_t(count), keys);
            if (stored) {
                const auto copies = stored_records<record_info_ex, record_descriptor_ex>(keys, texts, found);
                reports = vlsdk::day_result_texts(m_form, copies.data(), copies.size(), found.data());
            }
        } else {
            stored = m_records.store(
                channel, stream, static_cast<const record_info_arr*>(records), size_t(count), keys);
            if (stored) {
                const auto copies
                    = stored_records<record_info_arr, record_descriptor_arr>(keys, texts, found);
                reports = vlsdk::day_result_texts(m_form, copies.data(), copies.size(), found.data());
            }
        }
        for (const std::string& report : reports) {
            if (!active())
                break;
            deliver_unlocked([&] { callback(report.c_str(), user); });
        }
    }
    // The end comes also for a null or empty answer and after a stop that came meanwhile, since
    // the callback was loaded at the top.
    callback(nullptr, user);
}
