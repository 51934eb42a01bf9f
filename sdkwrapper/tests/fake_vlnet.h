#pragma once
// A network SDK for connection tests: it keeps a copy of the start record
// (its texts too, which live only during the call), answers the information
// requests from records the test sets, notes the simple commands and the
// face subscriptions, answers the parameter calls from pages the test sets
// (and keeps every parameter request, decoded), and lets the test play
// VLNet by calling the start record's callbacks.
#include "core/connection.h"
#include "vlnet.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fake
{

struct StartCopy {
    VLNET_CONNECTION_START_V1 record {};
    std::optional<std::string> address, user, password, ddns, remote, register_uid, event_ext, login_json,
        post_data;
};

struct Sdk {
    int next_handle = 7;
    bool refuse = false;
    std::vector<StartCopy> starts;
    std::vector<int> stopped;
    bool dev_info_ok = true;
    VLNET_DEVICE_INFO dev {};
    int dev_info_calls = 0;
    bool http_ok = true;
    VLNET_HTTP_DEVICE_INFO http {};
    bool command_ok = true;
    std::vector<int> commands;
    std::function<void(int)> on_command; // runs inside VLNetSimpleCmd

    // Face subscriptions: "report <login handle>" / "param <login handle>"
    // for each start, "stop report <handle>" / "stop param <handle>" for
    // each stop, under alarm_lock (starts may come from several threads).
    std::mutex alarm_lock;
    bool refuse_alarm = false;
    int next_alarm = 500;
    std::vector<std::string> alarm_calls;
    VLNET_ALARM_REQUEST_INFO last_request {};
    VLNET_ALARM_PARAM_INFO last_param {};
    std::function<void()> on_alarm_start; // runs inside the start call, outside alarm_lock
    // Parameter texts sent: the channel's handle and a copy of the text.
    std::vector<std::pair<int, std::string>> param_texts;
    int param_send_result = 1;

    // The network change, snapshots and PTZ: the records as passed, and
    // the result every one of these calls answers.
    int sdk_result = 1;
    std::vector<VLNET_NEW_DEV_INFO> new_dev_infos;
    struct Capture {
        int handle;
        VLNET_CAPTURE record;
    };
    std::vector<Capture> captures;
    struct Ptz {
        int handle;
        int command;
        VLNET_PTZ_CONTROL record;
    };
    std::vector<Ptz> ptz;

    // The session exports: what they were given, and what the calls answer.
    std::vector<int> resets;
    std::vector<std::pair<int, int>> even_checks; // handle, data
    int even_check_result = 0;
    struct Async {
        int handle;
        bool set;
        std::vector<uint8_t> bytes; // the whole record as passed
    };
    std::vector<Async> async_starts;
    std::vector<std::pair<int, int>> async_stops; // handle, request
    int async_result = 41;
    struct Import {
        int handle;
        uint32_t size;
        uint32_t length;
        std::vector<uint8_t> head; // bytes 8 to 39
        std::vector<uint8_t> data;
    };
    std::vector<Import> imports;
    int import_result = 1;
    std::vector<int> exports;
    std::string export_data; // handed to the handler, 40 bytes into a block, when not empty
    std::string export_block; // the last block handed over
    int export_result = 1;

    // Parameter records by message: what the queries deliver (the header
    // once, then every record the selector picks by its index, or
    // `channel_reply` for a one-channel selector when it is set), the
    // structure of the structure queries, and each call's result (the
    // stand-in's: 1 done, 2 no right, 0 failed; a failed or refused query
    // delivers nothing). Defaults queries read `defaults`.
    struct ParamPage {
        int result = 1;
        std::vector<uint8_t> header;
        std::vector<std::vector<uint8_t>> records;
        std::optional<std::vector<std::vector<uint8_t>>> channel_reply;
        std::vector<uint8_t> structure;
        int set_result = 1;
    };
    std::map<int, ParamPage> params;
    std::map<int, ParamPage> defaults;
    // Every parameter request, decoded: "query", "default", "ex",
    // "default ex", "channel ex", "set", "temporary".
    struct ParamCall {
        std::string call;
        int handle = 0;
        int command = 0;
        int kind = 0; // the defaults word
        bool has_selector = false;
        uint32_t selector_size = 0;
        std::vector<uint32_t> selector; // the eight mask words
        // A query of a header alone (record size 0) carries the caller's
        // structure in the selector's place: its header-size bytes.
        std::vector<uint8_t> slot;
        int header_size = 0;
        int record_size = 0; // of a query; of a set, the first record's own size
        int buffer_size = 0;
        int record_count = 0;
        int extra_word = 0;
        std::vector<uint8_t> header; // a set's structure or header, as its first int32 sizes it
        std::vector<std::vector<uint8_t>> records; // a set's records
        int key_size = 0; // a temporary query's key, when it has 4 bytes
        uint32_t key = 0;
    };
    std::vector<ParamCall> param_calls;
    std::map<int, int> header_sizes; // of each message's last query
    std::map<int, int> record_sizes; // of each message's last query with records
    std::function<void()> on_param_call; // runs inside each parameter call
    // Live streams: each start's request (its text copied), each stop, the
    // handle the next start answers (0 refuses) and a hook that runs inside
    // the start call. Guarded by preview_lock.
    std::mutex preview_lock;
    struct PreviewStart {
        int handle;
        int stream;
        VLNET_PREVIEW_REQUEST request;
        std::string text;
    };
    std::vector<PreviewStart> preview_starts;
    std::vector<int> preview_stops;
    int next_preview = 900;
    bool refuse_preview = false;
    std::function<void()> on_preview_start;

    // The handlers of the last preview start, as VLNet would call them.
    VLNET_PREVIEW_REQUEST last_preview()
    {
        std::lock_guard<std::mutex> hold(preview_lock);
        return preview_starts.back().request;
    }
    void stream_state(uint32_t code)
    {
        const auto r = last_preview();
        r.state_callback(code, r.context);
    }
    void stream_text(const char* text)
    {
        const auto r = last_preview();
        r.text_callback(text, r.context);
    }
    void stream_frame(const void* data, int length)
    {
        const auto r = last_preview();
        r.frame_callback(data, length, r.context);
    }

    // Talks: each start's request (its text copied), each block sent, each
    // stop, the handle the next start answers (0 refuses) and a hook that
    // runs inside the start call. Guarded by talk_lock.
    std::mutex talk_lock;
    struct TalkStart {
        int handle;
        int talk;
        VLNET_DUALTALK_REQUEST request;
        std::string text;
    };
    std::vector<TalkStart> talk_starts;
    std::vector<std::pair<int, std::string>> talk_sends; // talk, the block
    std::vector<int> talk_stops;
    int next_talk = 700;
    bool refuse_talk = false;
    std::function<void()> on_talk_start;

    // The handlers of the last talk start, as VLNet would call them.
    VLNET_DUALTALK_REQUEST last_talk()
    {
        std::lock_guard<std::mutex> hold(talk_lock);
        return talk_starts.back().request;
    }
    std::vector<std::pair<int, std::string>> sent_talk()
    {
        std::lock_guard<std::mutex> hold(talk_lock);
        return talk_sends;
    }
    void talk_audio(const char* data, int length)
    {
        const auto r = last_talk();
        r.data_callback(data, length, r.context);
    }
    void talk_status(int32_t code)
    {
        const auto r = last_talk();
        r.status_callback(code, r.context);
    }
    void talk_text(const char* text)
    {
        const auto r = last_talk();
        r.text_callback(text, r.context);
    }

    // Record-play streams: one line per call ("start <login> <stream>",
    // "stop <stream>", "req <stream>"), each start's request (its texts
    // copied), the handle the next start answers (0 refuses), hooks that
    // run inside the start and stop calls. Guarded by play_lock.
    std::mutex play_lock;
    struct PlayStart {
        int handle;
        int stream;
        VLNET_RECORD_PLAY_REQUEST request;
        std::string text;
        std::optional<std::string> types;
    };
    std::vector<PlayStart> play_starts;
    std::vector<std::string> play_calls;
    int next_play = 700;
    bool refuse_play = false;
    std::function<void()> on_play_start;
    std::function<void(int)> on_play_stop;

    // Record searches: one line per call ("month <login> <search>", "day
    // <login> <search>", "stop <login> <search>"), each request (its texts
    // copied, the pointers cleared), the handle the next start answers, a
    // hook inside the stop. The test plays VLNet with the requests' handlers.
    // Guarded by search_lock.
    std::mutex search_lock;
    struct MonthSearch {
        int handle;
        int search;
        VLNET_RECORD_MONTH_REQUEST request;
        std::string text;
    };
    struct DaySearch {
        int handle;
        int search;
        VLNET_RECORD_DAY_REQUEST request;
        std::optional<std::string> types, position, text;
    };
    std::vector<MonthSearch> month_searches;
    std::vector<DaySearch> day_searches;
    std::vector<std::string> search_calls;
    int next_search = 900;
    bool refuse_search = false;
    std::function<void(int)> on_search_stop;

    std::vector<std::string> searches()
    {
        std::lock_guard<std::mutex> hold(search_lock);
        return search_calls;
    }
    MonthSearch last_month()
    {
        std::lock_guard<std::mutex> hold(search_lock);
        return month_searches.back();
    }
    DaySearch last_day()
    {
        std::lock_guard<std::mutex> hold(search_lock);
        return day_searches.back();
    }

    // Thumbnail fetches: one line per call ("start <login> <fetch>", "stop
    // <fetch>"), each start's request with copies of its records and
    // directory (the pointers cleared), the handle the next start answers.
    // The test plays VLNet with thumbnail_report. Guarded by
    // thumbnail_lock.
    std::mutex thumbnail_lock;
    struct ThumbnailStart {
        int handle = 0;
        int fetch = 0;
        VLNET_THUMBNAIL_REQUEST request {};
        std::vector<VLNET_RECORD_INFO_EX> records;
        std::optional<std::string> directory;
    };
    std::vector<ThumbnailStart> thumbnail_starts;
    std::vector<std::string> thumbnail_calls;
    int next_thumbnails = 600;
    bool refuse_thumbnails = false;

    std::vector<std::string> thumbnails()
    {
        std::lock_guard<std::mutex> hold(thumbnail_lock);
        return thumbnail_calls;
    }
    ThumbnailStart last_thumbnails()
    {
        std::lock_guard<std::mutex> hold(thumbnail_lock);
        return thumbnail_starts.back();
    }
    // A report of the last fetch, as VLNet would hand it over: the item of
    // `record` with the path (null: no picture); no record: the end.
    void thumbnail_report(const VLNET_RECORD_INFO_EX* record, const char* path = nullptr)
    {
        const auto t = last_thumbnails();
        if (!record) {
            t.request.callback(nullptr, t.request.context);
            return;
        }
        VLNET_THUMBNAIL_ITEM item {};
        item.size = sizeof item;
        item.record = *record;
        VLNET_THUMBNAIL_REPORT r {};
        r.item = &item;
        r.status = path ? VLNET_THUMBNAIL_WRITTEN : VLNET_THUMBNAIL_NONE;
        r.path = path;
        t.request.callback(&r, t.request.context);
    }

    // Downloads: one line per call ("file <login> <download>", "time
    // <login> <download>", "stop <download>", "pause <download>", "resume
    // <download>"), each start's request with copies of what its pointers
    // point at (the record, the file name, the texts; the pointers kept
    // only to be compared with null), the handle the next start answers (0
    // refuses) and hooks inside the start and stop calls. Guarded by
    // download_lock.
    std::mutex download_lock;
    struct DownloadStart {
        int handle;
        int download;
        bool by_file;
        VLNET_DOWNLOAD_BY_FILE file;
        VLNET_DOWNLOAD_BY_TIME time;
        std::vector<uint8_t> record; // by file: the form's record
        std::optional<std::string> file_name, password, types, text, exe;
    };
    std::vector<DownloadStart> download_starts;
    std::vector<std::string> download_calls;
    int next_download = 300;
    bool refuse_download = false;
    std::function<void()> on_download_start;
    std::function<void(int)> on_download_stop;

    std::vector<std::string> downloads()
    {
        std::lock_guard<std::mutex> hold(download_lock);
        return download_calls;
    }
    DownloadStart last_download()
    {
        std::lock_guard<std::mutex> hold(download_lock);
        return download_starts.back();
    }
    // The last start's handlers, as VLNet would call them.
    void download_status(int32_t code, uint32_t value)
    {
        const auto d = last_download();
        d.by_file ? d.file.status_callback(code, value, d.file.context)
                  : d.time.status_callback(code, value, d.time.context);
    }
    void download_text(const char* text)
    {
        const auto d = last_download();
        d.by_file ? d.file.text_callback(text, d.file.context) : d.time.text_callback(text, d.time.context);
    }
    int download_data(const char* data, int32_t length)
    {
        const auto d = last_download();
        return d.by_file ? d.file.data_callback(data, length, d.file.context)
                         : d.time.data_callback(data, length, d.time.context);
    }

    // Firmware upgrades: each start's record as passed (its file name
    // copied, the pointer cleared), the handle the next start answers (0
    // refuses), each stop, and hooks inside the start (given the record, as
    // VLNet could report before it returns) and the stop call. Guarded by
    // upgrade_lock.
    std::mutex upgrade_lock;
    struct UpgradeStart {
        int handle;
        int upgrade;
        VLNET_UPGRADE_PARAM_EX record;
        std::optional<std::string> file;
    };
    std::vector<UpgradeStart> upgrade_starts;
    std::vector<int> upgrade_stops;
    int next_upgrade = 600;
    bool refuse_upgrade = false;
    std::function<void(const VLNET_UPGRADE_PARAM_EX&)> on_upgrade_start;
    std::function<void(int)> on_upgrade_stop;

    UpgradeStart last_upgrade()
    {
        std::lock_guard<std::mutex> hold(upgrade_lock);
        return upgrade_starts.back();
    }
    // A status of the last start, as VLNet would hand it over.
    void upgrade_status(uint32_t code, void* data)
    {
        const auto r = last_upgrade().record;
        r.callback(code, data, r.user);
    }

    std::vector<std::string> plays()
    {
        std::lock_guard<std::mutex> hold(play_lock);
        return play_calls;
    }
    PlayStart last_play()
    {
        std::lock_guard<std::mutex> hold(play_lock);
        return play_starts.back();
    }
    int play_frame(const void* data, int length)
    {
        const auto r = last_play().request;
        return r.frame_callback(data, length, r.context);
    }
    void play_message(int code)
    {
        const auto r = last_play().request;
        r.message_callback(code, r.context);
    }
    void play_text(const char* text)
    {
        const auto r = last_play().request;
        r.text_callback(text, r.context);
    }

    std::vector<std::string> alarms()
    {
        std::lock_guard<std::mutex> hold(alarm_lock);
        return alarm_calls;
    }

    // Remote tests: every call ("test", "ex", "stop") with its login
    // handle, the request as passed (its data block copied; the pointer is
    // not kept valid) and, for a stop, the test handle; what the plain call
    // answers and the handle the next VLNetRemoteTestEx answers (0 fails).
    // Guarded by test_lock.
    std::mutex test_lock;
    struct RemoteTestCall {
        std::string call;
        int handle = 0;
        VLNET_REMOTE_TEST request {};
        std::vector<uint8_t> data;
        int test = 0; // the handle an "ex" answered, or a "stop" was given
    };
    std::vector<RemoteTestCall> remote_tests;
    int remote_test_result = 1;
    int next_remote_test = 900;

    std::vector<RemoteTestCall> tests()
    {
        std::lock_guard<std::mutex> hold(test_lock);
        return remote_tests;
    }
    // The device's reply to the last request that carried a callback, as
    // VLNet would hand it over.
    void test_reply(const void* bytes, int length)
    {
        VLNET_REMOTE_TEST r {};
        {
            std::lock_guard<std::mutex> hold(test_lock);
            for (const auto& t : remote_tests)
                if (t.request.callback)
                    r = t.request;
        }
        r.callback(uint16_t(r.command), static_cast<const char*>(bytes), length, r.user);
    }

    // JSON pages and the device log: every call with its page text (copied)
    // and login handle; what the query replies (nothing: no reply), what
    // the sets answer, the number the next asynchronous set answers (0
    // refuses), the log reply (nothing: none) and each log condition. An
    // asynchronous set runs until complete_json or a stop ends it; a stop
    // waits while its completion runs, as VLNet's does. Guarded by
    // json_lock.
    std::mutex json_lock;
    std::condition_variable json_idle;
    struct JsonCall {
        std::string call; // "query", "set", "async"
        int handle = 0;
        int command = 0;
        std::string text;
        int length = 0;
        int async_flag = 0;
        int request = 0; // the number an "async" answered
        void* user = nullptr;
        VLNET_JSON_SET_CALLBACK callback = nullptr;
    };
    std::vector<JsonCall> json_calls;
    std::optional<std::string> json_reply = std::string("{}");
    int json_query_result = 1;
    int json_set_result = 1;
    int next_json_set = 300;
    std::set<int> json_running; // asynchronous sets not ended
    int json_delivering = 0; // completions running now
    std::vector<VLNET_LOG_CONDITION> log_conditions;
    std::optional<std::vector<uint8_t>> log_reply;
    int log_result = 1;

    std::vector<JsonCall> json()
    {
        std::lock_guard<std::mutex> hold(json_lock);
        return json_calls;
    }
    // The completion of asynchronous set `request` with the device's reply,
    // as VLNet hands it over (the caller's thread plays VLNet's); false
    // when the set has ended (completed or stopped): nothing is called.
    bool complete_json(int request, const std::string& reply)
    {
        JsonCall c;
        {
            std::lock_guard<std::mutex> hold(json_lock);
            if (!json_running.erase(request))
                return false;
            for (const auto& k : json_calls)
                if (k.call == "async" && k.request == request)
                    c = k;
            ++json_delivering;
        }
        c.callback(request, reply.data(), int32_t(reply.size()), c.user);
        std::lock_guard<std::mutex> hold(json_lock);
        --json_delivering;
        json_idle.notify_all();
        return true;
    }

    // The handlers of the last face subscriptions, as VLNet would call them.
    void face_report(const void* data, int length, uint8_t kind, uint8_t version)
    {
        const uint8_t info[2] = { kind, version };
        const auto r = alarm_record(last_request);
        r.report_callback(data, length, info, r.context);
    }
    void face_status(int state, bool of_param = false)
    {
        if (of_param) {
            const auto r = alarm_record(last_param);
            r.status_callback(state, r.context);
        } else {
            const auto r = alarm_record(last_request);
            r.status_callback(state, r.context);
        }
    }
    void face_answer(const void* data, int length)
    {
        const auto r = alarm_record(last_param);
        r.param_callback(data, length, r.context);
    }
    template <class T> T alarm_record(const T& record)
    {
        std::lock_guard<std::mutex> hold(alarm_lock);
        return record;
    }
    std::vector<std::pair<int, std::string>> sent_params()
    {
        std::lock_guard<std::mutex> hold(alarm_lock);
        return param_texts;
    }

    // Tunnels and HTTP requests: the records as passed (their texts copied:
    // they live only during the call), the handle the next start answers
    // (0: refused), and the stops.
    struct TunnelStart {
        VLNET_P2P_TUNNEL_START record;
        std::optional<std::string> ip_or_id, ddns_server;
    };
    std::vector<TunnelStart> tunnel_starts;
    int next_tunnel = 900;
    std::vector<int> tunnel_stops;
    struct HttpStart {
        VLNET_HTTP_CLIENT_REQUEST record;
        std::optional<std::string> url, body;
    };
    std::vector<HttpStart> http_starts;
    int next_http = 950;
    std::vector<int> http_stops;
    // The last tunnel's status handler, as VLNet would call it.
    void tunnel_status(VLNET_P2P_TUNNEL_STATUS report)
    {
        const auto& r = tunnel_starts.back().record;
        report.context = r.context;
        r.status_callback(&report);
    }
    void http_answer(const char* text)
    {
        const auto& r = http_starts.back().record;
        VLNET_HTTP_ANSWER answer { text, r.context };
        r.answer_callback(&answer);
    }

    // The callbacks of the last start, as VLNet would call them.
    void status(int s, const char* device_info = nullptr, const char* channel_info = nullptr)
    {
        const auto& r = starts.back().record;
        r.status_text_callback(s, device_info, channel_info, r.context);
    }
    void status_record(int s, const void* info)
    {
        const auto& r = starts.back().record;
        r.status_record_callback(s, info, r.context);
    }
    void message(int id, const void* data, int length)
    {
        const auto& r = starts.back().record;
        r.message_callback(id, static_cast<const char*>(data), length, r.context);
    }
};

inline Sdk* g_sdk = nullptr;

inline std::optional<std::string> copy(const char* p)
{
    return p ? std::optional<std::string>(p) : std::nullopt;
}

inline int VLNET_CALL start(const VLNET_CONNECTION_START_V1* s)
{
    StartCopy c;
    c.record = *s;
    c.address = copy(s->address);
    c.user = copy(s->user);
    c.password = copy(s->password);
    c.ddns = copy(s->ddns_server);
    c.remote = copy(s->remote_terminal_info);
    c.register_uid = copy(s->register_uid);
    c.event_ext = copy(s->event_check_ext_data);
    c.login_json = copy(s->login_json);
    c.post_data = copy(s->login_post_data_json);
    g_sdk->starts.push_back(c);
    return g_sdk->refuse ? 0 : g_sdk->next_handle++;
}

inline int VLNET_CALL stop(int* handle)
{
    g_sdk->stopped.push_back(*handle);
    *handle = 0;
    return 1;
}

inline int VLNET_CALL get_dev_info(int, VLNET_DEVICE_INFO* info, int size)
{
    ++g_sdk->dev_info_calls;
    if (!g_sdk->dev_info_ok || size < int(sizeof *info))
        return 0;
    *info = g_sdk->dev;
    return 1;
}

inline int VLNET_CALL get_http_dev_info(int, VLNET_HTTP_DEVICE_INFO* info, int size)
{
    if (!g_sdk->http_ok || size < int(sizeof *info))
        return 0;
    *info = g_sdk->http;
    return 1;
}

inline int VLNET_CALL simple_cmd(int, const VLNET_SIMPLE_CMD* cmd)
{
    g_sdk->commands.push_back(cmd->param);
    if (g_sdk->on_command)
        g_sdk->on_command(cmd->param);
    return g_sdk->command_ok ? 1 : 0;
}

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
    g_sdk->alarm_calls.push_back(std::string("stop ") + kind + " " + std::to_string(*handle));
    *handle = 0;
    return 1;
}

inline int VLNET_CALL start_alarm_request_info(int handle, const VLNET_ALARM_REQUEST_INFO* info)
{
    {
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
    g_sdk->param_texts.emplace_back(handle, std::string(param->json, std::size_t(param->length)));
    return g_sdk->param_send_result;
}

inline int VLNET_CALL set_new_dev_info_ex(const VLNET_NEW_DEV_INFO* info)
{
    g_sdk->new_dev_infos.push_back(*info);
    return g_sdk->sdk_result;
}

inline int VLNET_CALL capture(int handle, const VLNET_CAPTURE* capture)
{
    g_sdk->captures.push_back({ handle, *capture });
    return g_sdk->sdk_result;
}

inline int VLNET_CALL ptz_control(int handle, int command, const VLNET_PTZ_CONTROL* control)
{
    g_sdk->ptz.push_back({ handle, command, *control });
    return g_sdk->sdk_result;
}

inline int VLNET_CALL reset_connection(int handle)
{
    g_sdk->resets.push_back(handle);
    return 1;
}

inline int VLNET_CALL set_even_check(int handle, int data)
{
    g_sdk->even_checks.push_back({ handle, data });
    return g_sdk->even_check_result;
}

template <class Record> int async_start(int handle, const Record* record, bool set)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    g_sdk->async_starts.push_back({ handle, set, std::vector<uint8_t>(bytes, bytes + sizeof *record) });
    return g_sdk->async_result;
}

inline int VLNET_CALL async_start_query_json(int handle, const VLNET_ASYNC_JSON_QUERY* query)
{
    return async_start(handle, query, false);
}

inline int VLNET_CALL async_start_set_json(int handle, const VLNET_ASYNC_JSON_SET* set)
{
    return async_start(handle, set, true);
}

inline int VLNET_CALL async_stop_json(int handle, int request)
{
    std::unique_lock<std::mutex> hold(g_sdk->json_lock);
    g_sdk->async_stops.push_back({ handle, request });
    g_sdk->json_running.erase(request);
    g_sdk->json_idle.wait(hold, [] { return g_sdk->json_delivering == 0; });
    return 1;
}

template <class Request> Sdk::JsonCall note_json(const char* call, int handle, const Request* request)
{
    Sdk::JsonCall c;
    c.call = call;
    c.handle = handle;
    c.command = request->command;
    c.length = request->length;
    if (request->json && request->length > 0)
        c.text.assign(request->json, size_t(request->length));
    c.user = request->user;
    return c;
}

inline int VLNET_CALL query_param_json(int handle, const VLNET_JSON_QUERY_REQUEST* request)
{
    Sdk::JsonCall c = note_json("query", handle, request);
    std::optional<std::string> reply;
    int result = 0;
    {
        std::lock_guard<std::mutex> hold(g_sdk->json_lock);
        g_sdk->json_calls.push_back(c);
        reply = g_sdk->json_reply;
        result = g_sdk->json_query_result;
    }
    if (reply)
        request->callback(reply->data(), int32_t(reply->size()), request->user);
    return result;
}

inline int VLNET_CALL set_param_json(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    Sdk::JsonCall c = note_json("set", handle, request);
    c.async_flag = request->async;
    c.callback = request->callback;
    std::lock_guard<std::mutex> hold(g_sdk->json_lock);
    g_sdk->json_calls.push_back(c);
    return g_sdk->json_set_result;
}

inline int VLNET_CALL async_start_set_param_json(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    Sdk::JsonCall c = note_json("async", handle, request);
    c.async_flag = request->async;
    c.callback = request->callback;
    std::lock_guard<std::mutex> hold(g_sdk->json_lock);
    c.request = g_sdk->next_json_set ? g_sdk->next_json_set++ : 0;
    if (c.request)
        g_sdk->json_running.insert(c.request);
    g_sdk->json_calls.push_back(c);
    return c.request;
}

inline int VLNET_CALL query_log(int handle, const VLNET_LOG_QUERY* request)
{
    (void)handle;
    std::optional<std::vector<uint8_t>> reply;
    int result = 0;
    {
        std::lock_guard<std::mutex> hold(g_sdk->json_lock);
        g_sdk->log_conditions.push_back(*request->condition);
        reply = g_sdk->log_reply;
        result = g_sdk->log_result;
    }
    if (result && reply)
        request->callback(reply->data(), int32_t(reply->size()), request->user);
    return result;
}

inline int VLNET_CALL remote_param_import(int handle, const VLNET_PARAM_IMPORT* record)
{
    Sdk::Import i;
    i.handle = handle;
    i.size = record->size;
    i.length = record->length;
    i.head.assign(record->name, record->name + sizeof record->name);
    i.data.assign(record->data, record->data + std::min<uint32_t>(record->length, sizeof record->data));
    g_sdk->imports.push_back(std::move(i));
    return g_sdk->import_result;
}

inline int VLNET_CALL export_backup(int handle, const VLNET_EXPORT_BACKUP* request)
{
    g_sdk->exports.push_back(handle);
    if (!g_sdk->export_data.empty()) {
        g_sdk->export_block = std::string(40, '\0') + g_sdk->export_data;
        request->handler(g_sdk->export_block.data(), int32_t(g_sdk->export_data.size()), request->context);
    }
    return g_sdk->export_result;
}

// ---- Parameters ----------------------------------------------------------

inline std::vector<uint8_t> sized_bytes(const void* p)
{
    // A parameter record begins with its own size; a test hands the fake
    // nothing larger than a few pages.
    if (!p)
        return {};
    int32_t size = 0;
    std::memcpy(&size, p, sizeof size);
    if (size < 4 || size > (1 << 20))
        return {};
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + size);
}

inline Sdk::ParamCall param_call(const char* call, int handle, const VLNET_QUERY_PARAM* q, int kind)
{
    Sdk::ParamCall c;
    c.call = call;
    c.handle = handle;
    c.kind = kind;
    if (!q)
        return c;
    c.command = q->command;
    c.header_size = q->header_size;
    c.record_size = q->record_size;
    if (q->channels && q->record_size == 0 && q->header_size > 0) {
        // Not a selector: never read past the structure it is.
        const auto* b = reinterpret_cast<const uint8_t*>(q->channels);
        c.slot.assign(b, b + q->header_size);
    } else if (q->channels) {
        c.has_selector = true;
        c.selector_size = uint32_t(q->channels->size);
        c.selector.assign(q->channels->mask, q->channels->mask + 8);
    }
    return c;
}

inline bool selected(const VLNET_CHANNEL_MASK* channels, size_t index)
{
    return !channels || (index < 256 && (channels->mask[index / 32] >> (index % 32) & 1u));
}

inline bool one_channel(const VLNET_CHANNEL_MASK* channels)
{
    if (!channels)
        return false;
    int bits = 0;
    for (uint32_t w : channels->mask)
        bits += __builtin_popcount(w);
    return bits == 1;
}

inline int deliver(const Sdk::ParamPage& page, const VLNET_QUERY_PARAM* q)
{
    g_sdk->header_sizes[q->command] = q->header_size;
    if (q->record_size > 0)
        g_sdk->record_sizes[q->command] = q->record_size;
    if (page.result != 1)
        return page.result;
    if (q->header_callback && q->header_size > 0 && !page.header.empty()) {
        std::vector<uint8_t> h(page.header);
        h.resize(size_t(q->header_size));
        q->header_callback(h.data(), q->user);
    }
    if (!q->record_callback || q->record_size <= 0)
        return 1;
    const bool reply = page.channel_reply && one_channel(q->channels);
    const auto& list = reply ? *page.channel_reply : page.records;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!reply && !selected(q->channels, i))
            continue;
        std::vector<uint8_t> r(list[i]);
        r.resize(size_t(q->record_size));
        q->record_callback(r.data(), q->user);
    }
    return 1;
}

inline const Sdk::ParamPage& page_of(std::map<int, Sdk::ParamPage>& pages, int command)
{
    static const Sdk::ParamPage missing { 0, {}, {}, std::nullopt, {}, 0 };
    auto it = pages.find(command);
    return it == pages.end() ? missing : it->second;
}

inline int VLNET_CALL query_param(int handle, const VLNET_QUERY_PARAM* q)
{
    g_sdk->param_calls.push_back(param_call("query", handle, q, 0));
    if (g_sdk->on_param_call)
        g_sdk->on_param_call();
    return q ? deliver(page_of(g_sdk->params, q->command), q) : 0;
}

inline int VLNET_CALL query_default_param(int handle, const VLNET_QUERY_PARAM* q, int kind)
{
    g_sdk->param_calls.push_back(param_call("default", handle, q, kind));
    if (g_sdk->on_param_call)
        g_sdk->on_param_call();
    if (!q || kind != VLNET_FACTORY_DEFAULTS)
        return 0;
    return deliver(page_of(g_sdk->defaults, q->command), q);
}

inline int fill_structure(const Sdk::ParamPage& page, void* buffer, int size)
{
    if (page.result != 1 || !buffer || size <= 0)
        return page.result;
    std::vector<uint8_t> s(page.structure);
    s.resize(size_t(size));
    std::memcpy(buffer, s.data(), s.size());
    return 1;
}

inline int structure_query(const char* call, int handle, const VLNET_QUERY_PARAM_EX* q, int kind,
    std::map<int, Sdk::ParamPage>& pages)
{
    Sdk::ParamCall c;
    c.call = call;
    c.handle = handle;
    c.kind = kind;
    if (q) {
        c.command = q->command;
        c.buffer_size = q->buffer_size;
    }
    g_sdk->param_calls.push_back(c);
    if (g_sdk->on_param_call)
        g_sdk->on_param_call();
    if (!q)
        return 0;
    return fill_structure(page_of(pages, q->command), q->buffer, q->buffer_size);
}

inline int VLNET_CALL query_param_ex(int handle, const VLNET_QUERY_PARAM_EX* q)
{
    return structure_query("ex", handle, q, 0, g_sdk->params);
}

inline int VLNET_CALL query_default_param_ex(int handle, const VLNET_QUERY_PARAM_EX* q, int kind)
{
    if (kind != VLNET_FACTORY_DEFAULTS)
        return 0;
    return structure_query("default ex", handle, q, kind, g_sdk->defaults);
}

inline int VLNET_CALL query_channel_param_ex(int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* q)
{
    Sdk::ParamCall c;
    c.call = "channel ex";
    c.handle = handle;
    if (q) {
        c.command = q->command;
        c.buffer_size = q->buffer_size;
        c.record_count = q->record_count;
        if (q->channels) {
            c.has_selector = true;
            c.selector_size = uint32_t(q->channels->size);
            c.selector.assign(q->channels->mask, q->channels->mask + 8);
        }
    }
    g_sdk->param_calls.push_back(c);
    if (g_sdk->on_param_call)
        g_sdk->on_param_call();
    if (!q || !one_channel(q->channels))
        return 0;
    return fill_structure(page_of(g_sdk->params, q->command), q->buffer, q->buffer_size);
}

inline int VLNET_CALL set_param(int handle, const VLNET_SET_PARAM* s)
{
    Sdk::ParamCall c;
    c.call = "set";
    c.handle = handle;
    if (s) {
        c.command = s->command;
        c.record_count = s->record_count;
        c.extra_word = s->extra_word;
        // A header need not begin with its size, with its list or alone:
        // it is as long as the header size of the message's last query.
        auto asked = g_sdk->header_sizes.find(s->command);
        if (s->record && asked != g_sdk->header_sizes.end() && asked->second > 0) {
            const auto* h = static_cast<const uint8_t*>(s->record);
            c.header.assign(h, h + asked->second);
        } else {
            c.header = sized_bytes(s->record);
        }
        if (s->records && s->record_count > 0) {
            // Records are as long as the message's last query had them;
            // before one, as the first says.
            auto queried = g_sdk->record_sizes.find(s->command);
            if (queried != g_sdk->record_sizes.end()) {
                const auto* r = static_cast<const uint8_t*>(s->records);
                c.records.emplace_back(r, r + queried->second);
            } else {
                c.records.push_back(sized_bytes(s->records));
            }
            const size_t size = c.records[0].size();
            c.record_size = int(size);
            const auto* b = static_cast<const uint8_t*>(s->records);
            for (int i = 1; size && i < s->record_count && i < 4096; ++i)
                c.records.emplace_back(b + size * size_t(i), b + size * size_t(i + 1));
        }
    }
    g_sdk->param_calls.push_back(c);
    if (g_sdk->on_param_call)
        g_sdk->on_param_call();
    // As the stand-in: neither form, or a list of no record, is refused
    // before anything is sent.
    if (!s || (!s->record && (!s->records || s->record_count < 1)))
        return 0;
    return page_of(g_sdk->params, s->command).set_result;
}

inline int VLNET_CALL query_temporary_param(int handle, const VLNET_QUERY_TEMPORARY_PARAM* q)
{
    Sdk::ParamCall c;
    c.call = "temporary";
    c.handle = handle;
    if (!q) {
        g_sdk->param_calls.push_back(c);
        return 0;
    }
    c.command = q->command;
    c.record_size = q->record_size;
    c.key_size = q->key_size;
    if (q->key && q->key_size == 4)
        std::memcpy(&c.key, q->key, 4);
    g_sdk->param_calls.push_back(c);
    if (g_sdk->on_param_call)
        g_sdk->on_param_call();
    const auto& page = page_of(g_sdk->params, q->command);
    if (page.result != 1 || !q->record_callback)
        return page.result;
    for (const auto& record : page.records) {
        std::vector<uint8_t> r(record);
        r.resize(size_t(q->record_size > 0 ? q->record_size : 0));
        q->record_callback(r.data(), q->user);
    }
    return 1;
}

inline int VLNET_CALL start_preview(int handle, const VLNET_PREVIEW_REQUEST* request)
{
    if (g_sdk->on_preview_start)
        g_sdk->on_preview_start();
    std::lock_guard<std::mutex> hold(g_sdk->preview_lock);
    const int stream = g_sdk->refuse_preview ? 0 : g_sdk->next_preview++;
    g_sdk->preview_starts.push_back(
        { handle, stream, *request, request->request ? std::string(request->request) : std::string() });
    return stream;
}

inline int VLNET_CALL stop_preview(int, int* stream)
{
    std::lock_guard<std::mutex> hold(g_sdk->preview_lock);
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
    g_sdk->play_starts.push_back({ handle, stream, *request,
        request->request ? std::string(request->request) : std::string(), copy(request->record_type_arr) });
    g_sdk->play_calls.push_back("start " + std::to_string(handle) + " " + std::to_string(stream));
    return stream;
}

inline int VLNET_CALL stop_record_play(int* stream)
{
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
    if (request->records && request->count > 0)
        t.records.assign(request->records, request->records + request->count);
    t.directory = copy(request->directory);
    t.request.records = nullptr;
    t.request.directory = nullptr;
    std::lock_guard<std::mutex> hold(g_sdk->thumbnail_lock);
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
    d.file_name = std::string(r->file_name, strnlen(r->file_name, sizeof r->file_name));
    d.password = copy(r->password);
    d.types = copy(r->record_type_arr);
    d.text = copy(r->request);
    d.exe = copy(r->exe_name);
    return note_download_start(handle, d);
}

inline int note_download_call(const char* what, int* download)
{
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

inline int VLNET_CALL start_remote_upgrade_ex(int handle, const VLNET_UPGRADE_PARAM_EX* record)
{
    if (g_sdk->on_upgrade_start)
        g_sdk->on_upgrade_start(*record);
    std::lock_guard<std::mutex> hold(g_sdk->upgrade_lock);
    Sdk::UpgradeStart u { handle, g_sdk->refuse_upgrade ? 0 : g_sdk->next_upgrade++, *record,
        copy(record->file_path) };
    u.record.file_path = nullptr;
    g_sdk->upgrade_starts.push_back(u);
    return u.upgrade;
}

inline int VLNET_CALL stop_remote_upgrade(int* upgrade)
{
    const int handle = upgrade ? *upgrade : -1;
    if (g_sdk->on_upgrade_stop)
        g_sdk->on_upgrade_stop(handle);
    std::lock_guard<std::mutex> hold(g_sdk->upgrade_lock);
    g_sdk->upgrade_stops.push_back(handle);
    if (upgrade)
        *upgrade = 0;
    return handle > 0 ? 1 : 0;
}

inline void note_remote_test(const char* call, int handle, const VLNET_REMOTE_TEST* request, int test)
{
    Sdk::RemoteTestCall c;
    c.call = call;
    c.handle = handle;
    c.test = test;
    if (request) {
        c.request = *request;
        if (request->data && request->data_size > 0) {
            const auto* p = static_cast<const uint8_t*>(request->data);
            c.data.assign(p, p + request->data_size);
        }
        c.request.data = nullptr;
    }
    std::lock_guard<std::mutex> hold(g_sdk->test_lock);
    g_sdk->remote_tests.push_back(std::move(c));
}

inline int VLNET_CALL remote_test(int handle, const VLNET_REMOTE_TEST* request)
{
    note_remote_test("test", handle, request, 0);
    return g_sdk->remote_test_result;
}

inline int VLNET_CALL remote_test_ex(int handle, const VLNET_REMOTE_TEST* request)
{
    int test = 0;
    {
        std::lock_guard<std::mutex> hold(g_sdk->test_lock);
        test = g_sdk->next_remote_test ? g_sdk->next_remote_test++ : 0;
    }
    note_remote_test("ex", handle, request, test);
    return test;
}

inline int VLNET_CALL remote_test_stop_ex(int handle, const VLNET_REMOTE_TEST* request, int test)
{
    note_remote_test("stop", handle, request, test);
    return test ? 1 : 0;
}

inline int VLNET_CALL start_p2p_tunnel(const VLNET_P2P_TUNNEL_START* start)
{
    g_sdk->tunnel_starts.push_back({ *start, copy(start->ip_or_id), copy(start->ddns_server) });
    return g_sdk->next_tunnel;
}

inline int VLNET_CALL stop_p2p_tunnel(int* tunnel)
{
    g_sdk->tunnel_stops.push_back(*tunnel);
    *tunnel = 0;
    return 1;
}

inline int VLNET_CALL start_http_client(const VLNET_HTTP_CLIENT_REQUEST* request)
{
    g_sdk->http_starts.push_back({ *request, copy(request->url), copy(request->body) });
    return g_sdk->next_http;
}

inline int VLNET_CALL stop_http_client(int* request)
{
    g_sdk->http_stops.push_back(*request);
    *request = 0;
    return 1;
}

inline const vlsdk::vlnet_calls kCalls = { &start, &stop, &get_dev_info, &get_http_dev_info, &simple_cmd,
    &start_alarm_request_info, &stop_alarm_request_info, &start_alarm_param_info, &stop_alarm_param_info,
    &send_alarm_param_json, &set_new_dev_info_ex, &capture, &ptz_control, &reset_connection, &set_even_check,
    &async_start_query_json, &async_start_set_json, &async_stop_json, &remote_param_import, &export_backup,
    &query_param, &query_default_param, &query_param_ex, &query_default_param_ex, &query_channel_param_ex,
    &set_param, &query_temporary_param, &start_preview, &stop_preview, &start_dualtalk, &send_dualtalk_data,
    &stop_dualtalk, &start_record_play, &stop_record_play, &req_record_data, &query_record_file_by_month,
    &query_record_file_by_day, &query_record_file_stop, &thumbnail_day_search, &thumbnail_day_search_stop,
    &start_get_playback_thumbnails, &stop_get_playback_thumbnails, &remote_test, &remote_test_ex,
    &remote_test_stop_ex, &query_param_json, &set_param_json, &async_start_set_param_json, &query_log,
    &start_p2p_tunnel, &stop_p2p_tunnel, &start_http_client, &stop_http_client, &start_download_by_file,
    &start_download_by_time, &stop_download_file, &pause_download_file, &resume_download_file,
    &start_remote_upgrade_ex, &stop_remote_upgrade };

// A device record of the given type and channel count.
inline VLNET_DEVICE_INFO device_of_type(int type, int channels)
{
    VLNET_DEVICE_INFO r;
    std::memset(&r, 0, sizeof r);
    r.high_type = uint32_t(type & 0xF) << 8;
    r.channel_num = uint8_t(channels > 255 ? 255 : channels);
    r.sys_channel_num = uint32_t(channels);
    return r;
}

} // namespace fake
