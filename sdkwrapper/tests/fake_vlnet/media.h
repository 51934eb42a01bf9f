/*
 * Records each media call into g_sdk under a lock per family (preview, talk, play, search,
 * thumbnails, downloads, alarms) and hands out handles from a counter per family, or 0 when the
 * test set that family's refuse flag. Start calls run the test's hook before locking, so the hook
 * may wait on other threads; stop calls record the handle they were given and zero the caller's
 * copy. Any text or array the caller passes lives only during the call, so it is copied and the
 * kept record's pointer cleared. Month, day and thumbnail day searches and their stops share one
 * call list, so a test can check their order.
 */
#pragma once
// The fake network SDK (fake_vlnet.h), media: preview, talk, record play, the record and thumbnail searches,
// thumbnails, downloads, the face subscriptions, snapshots and PTZ.
#include "sdk.h"

namespace fake
{

// Shared by both alarm families: the hook runs unlocked, the call is listed as "kind handle", and
// next_alarm is handed out (5, then 6 on the next call) unless refused, which answers 0.
inline int alarm_start(const char* kind, int handle)
{
    if (g_sdk->on_alarm_start)
        g_sdk->on_alarm_start();
    std::lock_guard<std::mutex> hold(g_sdk->alarm_lock);
    g_sdk->alarm_calls.push_back(std::string(kind) + " " + std::to_string(handle));
    return g_sdk->refuse_alarm ? 0 : g_sdk->next_alarm++;
}

inline int alarm_stop(const char* kind, int* handle)
{
    std::lock_guard<std::mutex> hold(g_sdk->alarm_lock);
    // The handle is listed before it is zeroed, so the entry names the alarm that was stopped; the
    // call always answers 1.
    g_sdk->alarm_calls.push_back(std::string("stop ") + kind + " " + std::to_string(*handle));
    *handle = 0;
    return 1;
}

inline int VLNET_CALL start_alarm_request_info(int handle, const VLNET_ALARM_REQUEST_INFO* info)
{
    {
        // The record is kept in its own scope because alarm_start takes the same mutex again and
        // runs the hook unlocked.
        std::lock_guard<std::mutex> hold(g_sdk->alarm_lock);
        g_sdk->last_request = *info;
    }
    return alarm_start("report", handle);
}

inline int VLNET_CALL stop_alarm_request_info(int* handle)
{
    return alarm_stop("report", handle);
}

inline int VLNET_CALL start_alarm_param_info(int handle, const VLNET_ALARM_PARAM_INFO* info)
{
    {
        std::lock_guard<std::mutex> hold(g_sdk->alarm_lock);
        g_sdk->last_param = *info;
    }
    return alarm_start("param", handle);
}

inline int VLNET_CALL stop_alarm_param_info(int* handle)
{
    return alarm_stop("param", handle);
}

inline int VLNET_CALL send_alarm_param_json(int handle, const VLNET_ALARM_PARAM_JSON* param)
{
    std::lock_guard<std::mutex> hold(g_sdk->alarm_lock);
    // The text is taken by its length, not to a terminator, so embedded zero bytes are kept.
    g_sdk->param_texts.emplace_back(handle, std::string(param->json, std::size_t(param->length)));
    return g_sdk->param_send_result;
}

inline int VLNET_CALL capture(int handle, const VLNET_CAPTURE* capture)
{
    // Capture and PTZ take no lock and keep the record whole, answering with sdk_result.
    g_sdk->captures.push_back({ handle, *capture });
    return g_sdk->sdk_result;
}

inline int VLNET_CALL ptz_control(int handle, int command, const VLNET_PTZ_CONTROL* control)
{
    g_sdk->ptz.push_back({ handle, command, *control });
    return g_sdk->sdk_result;
}

inline int VLNET_CALL start_preview(int handle, const VLNET_PREVIEW_REQUEST* request)
{
    if (g_sdk->on_preview_start)
        g_sdk->on_preview_start();
    std::lock_guard<std::mutex> hold(g_sdk->preview_lock);
    // A refused preview gets stream 0 and leaves the counter alone.
    const int stream = g_sdk->refuse_preview ? 0 : g_sdk->next_preview++;
    g_sdk->preview_starts.push_back(
        { handle, stream, *request, request->request ? std::string(request->request) : std::string() });
    return stream;
}

inline int VLNET_CALL stop_preview(int, int* stream)
{
    std::lock_guard<std::mutex> hold(g_sdk->preview_lock);
    // The stream is recorded before the caller's copy is zeroed; the call always answers 1.
    g_sdk->preview_stops.push_back(*stream);
    *stream = 0;
    return 1;
}

inline int VLNET_CALL start_dualtalk(int handle, const VLNET_DUALTALK_REQUEST* request)
{
    if (g_sdk->on_talk_start)
        g_sdk->on_talk_start();
    std::lock_guard<std::mutex> hold(g_sdk->talk_lock);
    const int talk = g_sdk->refuse_talk ? 0 : g_sdk->next_talk++;
    g_sdk->talk_starts.push_back(
        { handle, talk, *request, request->request ? std::string(request->request) : std::string() });
    return talk;
}

inline int VLNET_CALL send_dualtalk_data(int talk, const char* data, int32_t length)
{
    std::lock_guard<std::mutex> hold(g_sdk->talk_lock);
    // The audio is kept by length, so zero bytes inside it survive.
    g_sdk->talk_sends.emplace_back(talk, std::string(data, size_t(length)));
    return 1;
}

inline int VLNET_CALL stop_dualtalk(int* talk)
{
    std::lock_guard<std::mutex> hold(g_sdk->talk_lock);
    g_sdk->talk_stops.push_back(*talk);
    *talk = 0;
    return 1;
}

inline int VLNET_CALL start_record_play(int handle, const VLNET_RECORD_PLAY_REQUEST* request)
{
    if (g_sdk->on_play_start)
        g_sdk->on_play_start();
    std::lock_guard<std::mutex> hold(g_sdk->play_lock);
    const int stream = g_sdk->refuse_play ? 0 : g_sdk->next_play++;
    // The record type array is copied as well as the text, since both belong to the caller.
    g_sdk->play_starts.push_back({ handle, stream, *request,
        request->request ? std::string(request->request) : std::string(), copy(request->record_type_arr) });
    // play_calls keeps start, req and stop in one list so their order can be checked.
    g_sdk->play_calls.push_back("start " + std::to_string(handle) + " " + std::to_string(stream));
    return stream;
}

inline int VLNET_CALL stop_record_play(int* stream)
{
    // A null pointer is listed as -1; only a positive stream answers 1.
    const int handle = stream ? *stream : -1;
    if (g_sdk->on_play_stop)
        g_sdk->on_play_stop(handle);
    std::lock_guard<std::mutex> hold(g_sdk->play_lock);
    g_sdk->play_calls.push_back("stop " + std::to_string(handle));
    if (stream)
        *stream = 0;
    return handle > 0 ? 1 : 0;
}

inline int VLNET_CALL req_record_data(int stream)
{
    std::lock_guard<std::mutex> hold(g_sdk->play_lock);
    g_sdk->play_calls.push_back("req " + std::to_string(stream));
    return 1;
}

inline int VLNET_CALL query_record_file_by_month(int handle, const VLNET_RECORD_MONTH_REQUEST* request)
{
    std::lock_guard<std::mutex> hold(g_sdk->search_lock);
    const int search = g_sdk->refuse_search ? 0 : g_sdk->next_search++;
    // The copy's text pointer is cleared and the text kept as a string, so nothing points into the
    // caller's memory.
    Sdk::MonthSearch kept { handle, search, *request, request->request ? std::string(request->request) : "" };
    kept.request.request = nullptr;
    g_sdk->month_searches.push_back(kept);
    g_sdk->search_calls.push_back("month " + std::to_string(handle) + " " + std::to_string(search));
    return search;
}

// A day search kept with its texts copied, its call listed under `label`
// ("day", or "thumb day" for the thumbnails' own day search).
inline int note_day_search(int handle, const VLNET_RECORD_DAY_REQUEST* request, const char* label)
{
    std::lock_guard<std::mutex> hold(g_sdk->search_lock);
    const int search = g_sdk->refuse_search ? 0 : g_sdk->next_search++;
    // All three caller pointers are copied out and then cleared in the kept record.
    Sdk::DaySearch kept { handle, search, *request, copy(request->record_type_arr),
        copy(request->pos_search_detail), copy(request->request) };
    kept.request.record_type_arr = nullptr;
    kept.request.pos_search_detail = nullptr;
    kept.request.request = nullptr;
    g_sdk->day_searches.push_back(kept);
    g_sdk->search_calls.push_back(
        std::string(label) + " " + std::to_string(handle) + " " + std::to_string(search));
    return search;
}

inline int note_search_stop(int handle, int search, const char* label)
{
    // The hook gets the search handle before search_lock is taken; the call always answers 1.
    if (g_sdk->on_search_stop)
        g_sdk->on_search_stop(search);
    std::lock_guard<std::mutex> hold(g_sdk->search_lock);
    g_sdk->search_calls.push_back(
        std::string(label) + " " + std::to_string(handle) + " " + std::to_string(search));
    return 1;
}

inline int VLNET_CALL query_record_file_by_day(int handle, const VLNET_RECORD_DAY_REQUEST* request)
{
    return note_day_search(handle, request, "day");
}

inline int VLNET_CALL query_record_file_stop(int handle, int search)
{
    return note_search_stop(handle, search, "stop");
}

// The thumbnails' day search goes to the same list, as "thumb day" and
// "thumb stop".
inline int VLNET_CALL thumbnail_day_search(int handle, const VLNET_RECORD_DAY_REQUEST* request)
{
    return note_day_search(handle, request, "thumb day");
}

inline int VLNET_CALL thumbnail_day_search_stop(int handle, int search)
{
    return note_search_stop(handle, search, "thumb stop");
}

inline int VLNET_CALL start_get_playback_thumbnails(int handle, const VLNET_THUMBNAIL_REQUEST* request)
{
    Sdk::ThumbnailStart t {};
    t.handle = handle;
    t.request = *request;
    // Records are copied only when the pointer is set and the count positive; a count of 3 keeps
    // three records.
    if (request->records && request->count > 0)
        t.records.assign(request->records, request->records + request->count);
    t.directory = copy(request->directory);
    t.request.records = nullptr;
    t.request.directory = nullptr;
    std::lock_guard<std::mutex> hold(g_sdk->thumbnail_lock);
    // The fetch handle is taken under thumbnail_lock, after the caller's data is copied without
    // it.
    t.fetch = g_sdk->refuse_thumbnails ? 0 : g_sdk->next_thumbnails++;
    g_sdk->thumbnail_starts.push_back(t);
    g_sdk->thumbnail_calls.push_back("start " + std::to_string(handle) + " " + std::to_string(t.fetch));
    return t.fetch;
}

inline int VLNET_CALL stop_get_playback_thumbnails(int* fetch)
{
    const int handle = fetch ? *fetch : -1;
    std::lock_guard<std::mutex> hold(g_sdk->thumbnail_lock);
    g_sdk->thumbnail_calls.push_back("stop " + std::to_string(handle));
    if (fetch)
        *fetch = 0;
    return handle > 0 ? 1 : 0;
}

// Takes the record by value and fills in the handle and download number under download_lock; the
// list entry reads like "file 7 3" or "time 7 3".
inline int note_download_start(int handle, Sdk::DownloadStart d)
{
    if (g_sdk->on_download_start)
        g_sdk->on_download_start();
    std::lock_guard<std::mutex> hold(g_sdk->download_lock);
    d.handle = handle;
    d.download = g_sdk->refuse_download ? 0 : g_sdk->next_download++;
    g_sdk->download_starts.push_back(d);
    g_sdk->download_calls.push_back(std::string(d.by_file ? "file " : "time ") + std::to_string(handle) + " "
        + std::to_string(d.download));
    return d.download;
}

inline int VLNET_CALL start_download_by_file(int handle, const VLNET_DOWNLOAD_BY_FILE* r)
{
    Sdk::DownloadStart d {};
    d.by_file = true;
    d.file = *r;
    if (r->record) {
        // The record's length follows its form: 1 is VLNET_RECORD_INFO, 2 is VLNET_RECORD_INFO_EX,
        // any other value VLNET_RECORD_INFO_ARR.
        const size_t size = r->form == 1 ? sizeof(VLNET_RECORD_INFO)
            : r->form == 2               ? sizeof(VLNET_RECORD_INFO_EX)
                                         : sizeof(VLNET_RECORD_INFO_ARR);
        const auto* p = static_cast<const uint8_t*>(r->record);
        d.record.assign(p, p + size);
    }
    d.file_name = copy(r->file_name);
    d.password = copy(r->password);
    d.types = copy(r->record_type_arr);
    d.text = copy(r->request);
    d.exe = copy(r->exe_name);
    return note_download_start(handle, d);
}

inline int VLNET_CALL start_download_by_time(int handle, const VLNET_DOWNLOAD_BY_TIME* r)
{
    Sdk::DownloadStart d {};
    d.by_file = false;
    d.time = *r;
    // Here the file name is an array inside the record: copied up to its first zero, or whole when
    // it has none.
    d.file_name = std::string(r->file_name, strnlen(r->file_name, sizeof r->file_name));
    d.password = copy(r->password);
    d.types = copy(r->record_type_arr);
    d.text = copy(r->request);
    d.exe = copy(r->exe_name);
    return note_download_start(handle, d);
}

inline int note_download_call(const char* what, int* download)
{
    // A null pointer is listed as -1; only a positive download answers 1.
    const int handle = download ? *download : -1;
    std::lock_guard<std::mutex> hold(g_sdk->download_lock);
    g_sdk->download_calls.push_back(std::string(what) + " " + std::to_string(handle));
    return handle > 0 ? 1 : 0;
}

inline int VLNET_CALL stop_download_file(int* download)
{
    if (g_sdk->on_download_stop)
        g_sdk->on_download_stop(download ? *download : -1);
    const int result = note_download_call("stop", download);
    if (download)
        *download = 0;
    return result;
}

inline int VLNET_CALL pause_download_file(int* download)
{
    return note_download_call("pause", download);
}

inline int VLNET_CALL resume_download_file(int* download)
{
    return note_download_call("resume", download);
}

// The family's calls, filled by name.
inline vlsdk::vlnet_media_calls media_calls()
{
    vlsdk::vlnet_media_calls calls {};
    calls.start_preview = &start_preview;
    calls.stop_preview = &stop_preview;
    calls.start_dualtalk = &start_dualtalk;
    calls.send_dualtalk_data = &send_dualtalk_data;
    calls.stop_dualtalk = &stop_dualtalk;
    calls.start_record_play = &start_record_play;
    calls.stop_record_play = &stop_record_play;
    calls.req_record_data = &req_record_data;
    calls.query_record_file_by_month = &query_record_file_by_month;
    calls.query_record_file_by_day = &query_record_file_by_day;
    calls.query_record_file_stop = &query_record_file_stop;
    calls.thumbnail_day_search = &thumbnail_day_search;
    calls.thumbnail_day_search_stop = &thumbnail_day_search_stop;
    calls.start_get_playback_thumbnails = &start_get_playback_thumbnails;
    calls.stop_get_playback_thumbnails = &stop_get_playback_thumbnails;
    calls.start_download_by_file = &start_download_by_file;
    calls.start_download_by_time = &start_download_by_time;
    calls.stop_download_file = &stop_download_file;
    calls.pause_download_file = &pause_download_file;
    calls.resume_download_file = &resume_download_file;
    calls.start_alarm_request_info = &start_alarm_request_info;
    calls.stop_alarm_request_info = &stop_alarm_request_info;
    calls.start_alarm_param_info = &start_alarm_param_info;
    calls.stop_alarm_param_info = &stop_alarm_param_info;
    calls.send_alarm_param_json = &send_alarm_param_json;
    calls.capture = &capture;
    calls.ptz_control = &ptz_control;
    return calls;
}

} // namespace fake
