#pragma once
// The fake network SDK's state (fake_vlnet.h): what the calls of every family
// keep and answer, and the callbacks of the last start, which a test calls to
// play VLNet.
#include "core/vlnet_calls.h"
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
    // Runs inside each parameter call, with param_lock let go.
    std::function<void()> on_param_call;
    // Held through each parameter call but its hook: calls of different
    // devices run at once, and the fake's pages and records are one for all
    // of them. Re-entrant: a call of the fake may make another.
    std::recursive_mutex param_lock;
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
