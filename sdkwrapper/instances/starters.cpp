/*
 * Makes and starts the device-bound feature instances. A download request is read into a
 * download_lookup and its "channel" and "index" are looked up in the device's record index under
 * each record kind in turn. A download by time then writes the request's overrides into its own
 * copy of the record and counts the slot's bytes in the range. Every starter hands a new instance
 * to the device together with a lambda that starts it, so a failed start leaves nothing in the
 * device's set.
 */
#include "instances/starters.h"

#include "common/json.h"
#include "instances/download_record.h"
#include "instances/human_face_alarm_report.h"
#include "instances/human_face_remote_param.h"
#include "instances/preview.h"
#include "instances/remote_playback_thumbnails.h"
#include "instances/search_record.h"
#include "instances/talk.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace
{

// A record time from "%d-%d-%d %d:%d:%d"; fields not read stay 0.
record_time read_record_time(const std::string& text)
{
    // Zeroed first so fields that sscanf does not match stay 0: a text of three numbers leaves
    // hour, minute and second at 0. The casts keep only the low bits, so a month of 300 becomes
    // 44.
    int v[6] = {};
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    record_time t {};
    t.year = uint16_t(v[0]);
    t.month = uint8_t(v[1]);
    t.day = uint8_t(v[2]);
    t.hour = uint8_t(v[3]);
    t.minute = uint8_t(v[4]);
    t.second = uint8_t(v[5]);
    return t;
}

// The overrides of a download by time written into its copy of the record.
template <class R> void apply_time_overrides(const download_lookup& lookup, int32_t& stream_type, R& record)
{
    // Only values whose keys the request held are written; the record's own values stay otherwise.
    if (lookup.has_stream_type)
        stream_type = lookup.stream_type;
    if (lookup.has_record_type)
        record.record_type = lookup.record_type;
    for (size_t i = 0; i < lookup.type_words.size() && i < kDownloadTypeWords; ++i)
        record.type_words[i] = lookup.type_words[i];
}

// Parses a download request and starts the download of the record it names;
// null when it does not parse, has no "channel" or names no record.
base_instance* start_download(device& dev, const char* json, vl_json_callback callback, void* user,
    vl_data_callback data_callback, bool by_file)
{
    download_lookup lookup;
    if (!read_download_lookup(json, by_file, lookup))
        return nullptr;
    const uint32_t channel = lookup.channel;
    // A channel at or beyond kRecordIndexChannels becomes -1 instead of wrapping into a negative
    // int by the cast.
    const int slot_channel = channel < uint32_t(kRecordIndexChannels) ? int(channel) : -1;
    record_index& records = dev.records();

    // The record, of whichever kind the channel's day search stored.
    record_descriptor basic {};
    record_descriptor_ex ex {};
    record_descriptor_arr arr {};
    // Copies of the record's texts: the slot's own go with its next store.
    record_texts texts;
    int kind = 0;
    // The kinds are tried in this order and the first that finds the index decides kind, which
    // then picks the override target, the byte count, the ex flag (kind 1) and the last start
    // argument (3 for kind 2, else 0).
    if (records.find_record(slot_channel, lookup.index, &basic))
        kind = 0;
    else if (records.find_record_ex(slot_channel, lookup.index, &ex))
        kind = 1;
    else if (records.find_record_arr(slot_channel, lookup.index, &arr, &texts))
        kind = 2;
    else
        return nullptr;

    // Stays 0 for a download by file, and for one by time whose channel has no slot.
    uint64_t bytes = 0;
    if (!by_file) {
        const record_time begin = read_record_time(lookup.begin_time);
        const record_time end = read_record_time(lookup.end_time);
        if (kind == 0)
            apply_time_overrides(lookup, basic.stream_type, basic.record);
        else if (kind == 1)
            apply_time_overrides(lookup, ex.stream_type, ex.record);
        else
            apply_time_overrides(lookup, arr.stream_type, arr.record);
        // The record keeps a pointer into lookup's string, so it is valid only while lookup lives,
        // that is, within this call.
        if (kind == 2 && lookup.has_record_type_arr)
            arr.record.record_type_json = lookup.record_type_arr.c_str();
        if (const record_index_slot* slot = records.slot(slot_channel)) {
            bytes = kind == 0 ? slot->bytes_in_range(begin, end)
                : kind == 1   ? slot->bytes_in_range_ex(begin, end)
                              : slot->bytes_in_range_arr(begin, end);
        }
    }

    // Points at a local of this function, so it is valid only during the start below.
    const void* descriptor = kind == 0 ? static_cast<const void*>(&basic)
        : kind == 1                    ? static_cast<const void*>(&ex)
                                       : static_cast<const void*>(&arr);
    // The lambda captures by reference and uses descriptor, json and bytes, so it must run before
    // start_download returns.
    return dev.start_instance(std::make_unique<download_record>(&dev, dev.conn()), [&](download_record& d) {
        return d.start(
            descriptor, json, callback, user, by_file, kind == 1, bytes, data_callback, kind == 2 ? 3 : 0);
    });
}

} // namespace

bool read_download_lookup(const char* json, bool by_file, download_lookup& out)
{
    // Built in a local and moved into out only at the end, so out is unchanged on every false
    // return.
    download_lookup r;
    Json::Value root;
    if (!base_instance::parse_request(json, root) || !vljson::has(root, "channel"))
        return false;
    vljson::reader request(root, base_instance::kRequestPolicy);
    request.read("index", r.index);
    request.read("channel", r.channel);
    if (!by_file) {
        request.read("begin time", r.begin_time);
        request.read("end time", r.end_time);
        request.read("streamtype", r.stream_type);
        // found() after a read sets the has_ flag that apply_time_overrides tests, so an absent
        // key keeps the stored record's value.
        r.has_stream_type = request.found();
        request.read("type", r.record_type);
        r.has_record_type = request.found();
    }
    // One check after all reads: any refused value fails the whole lookup.
    if (!request.ok())
        return false;
    if (!by_file) {
        // "new type" may be absent or an array, and anything else refuses. Entries past the fourth
        // are never checked: [1,2,3,4,"x"] reads as four words.
        const Json::Value& words = vljson::member(root, "new type");
        if (!words.isNull() && !words.isArray())
            return false;
        for (Json::ArrayIndex i = 0; words.isArray() && i < words.size() && i < kDownloadTypeWords; ++i) {
            if (!words[i].isUInt())
                return false;
            r.type_words.push_back(words[i].asUInt());
        }
        const Json::Value& types = vljson::member(root, "record type arr");
        // A "record type arr" that is no array is ignored rather than refused.
        if (types.isArray()) {
            r.has_record_type_arr = true;
            r.record_type_arr = vljson::write_compact(types);
        }
    }
    out = std::move(r);
    return true;
}

base_instance* start_preview(device& dev, const vl_preview_param* param)
{
    return dev.start_instance(std::make_unique<preview>(&dev), [&](preview& p) { return p.start(param); });
}

base_instance* start_talk(device& dev, const char* json, vl_json_callback callback, void* user,
    vl_data_callback data_callback, vl_play_callback play_callback)
{
    return dev.start_instance(std::make_unique<talk>(&dev),
        [&](talk& t) { return t.start(json, callback, user, data_callback, play_callback); });
}

base_instance* start_download_by_file(
    device& dev, const char* json, vl_json_callback callback, void* user, vl_data_callback data_callback)
{
    return start_download(dev, json, callback, user, data_callback, true);
}

base_instance* start_download_by_time(
    device& dev, const char* json, vl_json_callback callback, void* user, vl_data_callback data_callback)
{
    return start_download(dev, json, callback, user, data_callback, false);
}

base_instance* start_human_face_alarm_report(device& dev, const vl_human_face_report_param* param)
{
    // A null param returns before any instance is made.
    if (!param)
        return nullptr;
    // The factory returns null when the report's start fails, so the device inserts nothing and a
    // later call may try again.
    return dev.start_single_instance(
        instance_type::human_face_alarm_report, [&]() -> std::unique_ptr<base_instance> {
            auto report = std::make_unique<human_face_alarm_report>(&dev);
            if (report->start(param) != vl_success)
                return nullptr;
            return report;
        });
}

base_instance* start_human_face_param(device& dev, const vl_human_face_param_param* param)
{
    if (!param)
        return nullptr;
    return dev.start_instance(std::make_unique<human_face_remote_param>(&dev),
        [&](human_face_remote_param& p) { return p.start(param); });
}

base_instance* start_search_record(device& dev, const char* json, vl_json_callback month_callback,
    vl_json_callback day_callback, void* user, bool new_record_search)
{
    // The search gets the device's own record index, where a day search stores the records that
    // start_download and the thumbnail starter later look up.
    return dev.start_instance(
        std::make_unique<search_record>(&dev, dev.conn(), dev.records()), [&](search_record& s) {
            return s.start(json, month_callback, day_callback, user, new_record_search);
        });
}

base_instance* start_playback_thumbnails(
    device& dev, const char* json, vl_json_callback callback, void* user, bool by_index)
{
    return dev.start_instance(std::make_unique<remote_playback_thumbnails>(&dev, dev.conn(), dev.records()),
        [&](remote_playback_thumbnails& t) {
            // by_index chooses start_index, which names records of the record index, instead of
            // start, which takes a time range.
            return by_index ? t.start_index(json, callback, user) : t.start(json, callback, user);
        });
}
