#pragma once
// How the device-bound feature instances are made and started: each starter
// makes its instance with the device as owner, starts it through the
// device (device::start_instance, or start_single_instance for a kind the
// device runs one of), which inserts it into the device's set on success;
// null when the start fails (nothing is left behind). The start exports
// call them; a class without a starter of its own is started by its export
// through device::start_instance directly.
#include "core/device.h"
#include "vl_sdk_wrapper.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

base_instance* start_preview(device& dev, const vl_preview_param* param);

// What a download start reads to find its record in the device's record
// index ("channel", required, and "index") and, by time, the range within
// it ("begin time", "end time") and the record's values it overrides
// ("streamtype", "type", the first four of "new type" and, for a record
// with texts, "record type arr"). False for a request refused by the
// library's rule, without "channel", or with a "new type" that is no array
// of unsigned integers. The download's own keys are read_download_request's.
constexpr size_t kDownloadTypeWords = 4;
struct download_lookup {
    uint32_t channel = 0;
    uint32_t index = 0;
    std::string begin_time, end_time;
    bool has_stream_type = false;
    int32_t stream_type = 0;
    bool has_record_type = false;
    uint32_t record_type = 0;
    std::vector<uint32_t> type_words;
    bool has_record_type_arr = false;
    std::string record_type_arr; // compact
};
bool read_download_lookup(const char* json, bool by_file, download_lookup& out);

// {"channel", "index"} names a record of the record index.
base_instance* start_download_by_file(
    device& dev, const char* json, vl_json_callback callback, void* user, vl_data_callback data_callback);
// Also "begin time", "end time" ("%d-%d-%d %d:%d:%d"), and in the copy
// of the record "streamtype", "type", "new type" (at most 4 words) and,
// for a record with texts, "record type arr".
base_instance* start_download_by_time(
    device& dev, const char* json, vl_json_callback callback, void* user, vl_data_callback data_callback);

base_instance* start_talk(device& dev, const char* json, vl_json_callback callback, void* user,
    vl_data_callback data_callback, vl_play_callback play_callback);

// At most one face report per device: null while one runs or starts.
base_instance* start_human_face_alarm_report(device& dev, const vl_human_face_report_param* param);
base_instance* start_human_face_param(device& dev, const vl_human_face_param_param* param);

// A month search (month_callback) or a day search (day_callback), which
// stores its records in the device's record index.
base_instance* start_search_record(device& dev, const char* json, vl_json_callback month_callback,
    vl_json_callback day_callback, void* user, bool new_record_search);
// Thumbnails of a time range, or (by_index) of records of the record index.
base_instance* start_playback_thumbnails(
    device& dev, const char* json, vl_json_callback callback, void* user, bool by_index);
