/*
 * Reads and converts the requests of local file playback and runs the file player behind
 * local_playback. The free functions parse the start, seek and play-mode requests and turn a date
 * text into microseconds since 1970 by counting days. start parses the request, creates a player,
 * binds it to the window, opens the files, registers the handlers and sets the instance active
 * before playing. stop clears the active flag and ends the player, and only then forgets the
 * callbacks. The handlers turn the player's codes and texts into {"status": ...} JSON for the
 * caller.
 */
#include "instances/local_playback.h"

#include "core/session_requests.h"
#include "instances/play_modes.h"
#include "instances/player_attach.h"
#include "instances/remote_playback.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <new>

namespace
{

// A player message code and its text, looked up in order by local_play_message_text.
struct player_code_text {
    int code;
    const char* text;
};

// The player's own texts, misspellings included: callers compare them.
constexpr player_code_text kLocalPlayMessages[] = {
    { 1, "net file not enough" },
    { 11, "file play end" },
    { 21, "create decoder failed" },
    { 31, "file create failed" },
    { 32, "file write failed" },
    { 34, "fisheye frame" },
    { 35, "normal frame" },
    { 36, "decode failed" },
    { 37, "check crc failed" },
    { 38, "need password" },
    { 39, "network frame arrieved" },
    { 40, "render picture" },
    { 41, "device lost" },
    { 42, "device reset" },
    { 43, "file play next" },
};

// The handlers' context is the instance that start put in handlers.context.
local_playback* local_playback_of(void* context)
{
    return static_cast<local_playback*>(context);
}

// ---- Time texts ------------------------------------------------------------

// No date needs a number past this; a larger one makes the time not fit.
constexpr std::int64_t kLargestNumber = 1000000000000LL;

// A decimal number as scanf's %d reads one: white space first, a sign,
// then digits. False when there is none (the reading stops there).
bool read_number(const char*& at, std::int64_t& out, bool& too_large)
{
    // Works on a copy of the position and moves `at` only when a number was read, so a failed read
    // leaves the caller where it was.
    const char* p = at;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    std::int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // The check comes before each digit is added, so the value stops growing soon after it
        // passes 10^12 and stays far below the 64-bit limit. The flag then makes read_six fail.
        if (value > kLargestNumber)
            too_large = true;
        else
            value = value * 10 + (*p - '0');
    }
    out = negative ? -value : value;
    at = p;
    return true;
}

// The six numbers of "%d-%d-%d %d:%d:%d"; those after the first that does
// not read stay 0. False when a number is too large.
bool read_six(const char* text, std::int64_t (&v)[6])
{
    // The separator expected after each number. The space slot skips any run of white space, none
    // needed. The last slot needs nothing, so text after the seconds is ignored.
    static const char kAfter[6] = { '-', '-', ' ', ':', ':', '\0' };
    bool too_large = false;
    const char* at = text;
    // Stops at the first missing number or separator and leaves the rest at the caller's zeros: a
    // text with only year, month and day reads as midnight of that day.
    for (int i = 0; i < 6; ++i) {
        if (!read_number(at, v[i], too_large))
            break;
        const char sep = kAfter[i];
        if (sep == ' ') {
            while (std::isspace(static_cast<unsigned char>(*at)))
                ++at;
        } else if (sep != '\0') {
            if (*at != sep)
                break;
            ++at;
        }
    }
    // Only a too-large number fails here. A short or malformed text still succeeds with zeros, and
    // local_playback_time refuses a month or day of 0.
    return !too_large;
}

bool leap_year(std::int64_t y)
{
    // Every fourth year, except century years that 400 does not divide.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Leap years from year 1 up to and including y.
std::int64_t leap_years_through(std::int64_t y)
{
    // For y = 1969: 492 - 19 + 4 = 477.
    return y / 4 - y / 100 + y / 400;
}

// x * factor + add, false when it leaves the signed 64-bit range.
bool scale(std::int64_t x, std::int64_t factor, std::int64_t add, std::int64_t& out)
{
    // Every call here passes a positive factor, so max / factor is the largest magnitude whose
    // product still fits.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (x > kMax / factor || x < -(kMax / factor))
        return false;
    const std::int64_t product = x * factor;
    // The sum is checked against the same bounds before it is made, since signed overflow cannot
    // be caught afterwards.
    if ((add > 0 && product > kMax - add) || (add < 0 && product < -kMax - add))
        return false;
    out = product + add;
    return true;
}

// The start request's "begin time" and "end time": a whole number from 0
// to 2^64 - 1 (a real is cut, a flag is 0 or 1); null or absent 0.
bool read_time_word(const Json::Value& object, const char* key, std::uint64_t& out)
{
    const Json::Value& v = vljson::member(object, key);
    out = 0;
    if (v.isNull())
        return true;
    if (v.isBool()) {
        out = v.asBool() ? 1 : 0;
        return true;
    }
    if (v.isUInt64()) {
        out = v.asUInt64();
        return true;
    }
    // 2^64 is exact as a double, so this admits every non-negative real that truncates into the
    // unsigned 64-bit range. Negative whole numbers reach here too and fail, as do strings and
    // larger reals.
    if (v.isDouble() && v.asDouble() >= 0.0 && v.asDouble() < 18446744073709551616.0) {
        out = static_cast<std::uint64_t>(v.asDouble());
        return true;
    }
    return false;
}

// Copies a text into a slot, cut to leave room for its NUL.
template <std::size_t N> void copy_cut(char (&slot)[N], const std::string& text)
{
    // N - 1 leaves room for the terminator; text past it is dropped without error.
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
}

} // namespace

int read_local_playback_request(const char* json, local_playback_request& out)
{
    // Parsed into a local copy and moved to out only on success, so a failing request leaves out
    // as it was.
    local_playback_request r;
    if (!base_instance::parse_request(json, r.root))
        return vl_parse_json_error;
    vljson::reader in(r.root, base_instance::kRequestPolicy);
    in.read("file name", r.file_name);
    in.read("password", r.password);
    in.read("comv_index", r.comv_index);
    in.read("channel", r.channel);
    in.read("cached decoded frame", r.cached_decoded_frame);
    in.read("disable hardware decode", r.disable_hardware_decode);
    in.read("sync play", r.sync_play);
    in.read("strategy", r.strategy);
    in.read("disable_auto_goto_next_file", r.disable_auto_goto_next_file);
    // Checked once after all the reads, so a bad value under any key above fails the whole
    // request.
    if (!in.ok())
        return vl_parse_json_error;
    if (r.file_name.empty()) {
        // A list, not read at all when a file name is given.
        const Json::Value& list = vljson::member(r.root, "file list");
        // An object with members is only flagged, since member order is no play order; open_files
        // refuses it. An empty object or any other non-array leaves the list empty, which
        // open_files also refuses.
        if (list.isObject() && !list.empty()) {
            r.unordered = true;
        } else if (list.isArray()) {
            r.files.reserve(list.size());
            for (const Json::Value& item : list) {
                // Null items pass this test; any other item that is no object fails the whole
                // request.
                if (!item.isNull() && !item.isObject())
                    return vl_parse_json_error;
                local_playback_file f;
                vljson::reader file(item, base_instance::kRequestPolicy);
                file.read("path", f.path);
                file.read("comv_index", f.comv_index);
                if (!file.ok() || !read_time_word(item, "begin time", f.begin_time)
                    || !read_time_word(item, "end time", f.end_time))
                    return vl_parse_json_error;
                r.files.push_back(std::move(f));
            }
        }
    }
    out = std::move(r);
    return vl_success;
}

void fill_local_play_file(const std::string& path, const std::string& password, std::int32_t comv_index,
    std::uint64_t begin_time, std::uint64_t end_time, VLPLAY_PLAY_FILE& entry)
{
    // Zeroed first so the fixed text slots and every field not set below start empty.
    std::memset(&entry, 0, sizeof entry);
    copy_cut(entry.file_name, path);
    copy_cut(entry.password, password);
    entry.begin_time = begin_time;
    entry.end_time = end_time;
    entry.comv_index = comv_index;
}

int read_local_seek_request(const char* json, std::string& time, std::int32_t& index)
{
    Json::Value root;
    if (!base_instance::parse_request(json, root))
        return vl_parse_json_error;
    vljson::reader in(root, base_instance::kRequestPolicy);
    std::string t;
    std::uint32_t i = 0;
    in.read("time", t);
    in.read("index", i);
    const bool has_index = in.found();
    if (!in.ok())
        return vl_parse_json_error;
    time = t;
    // A found index is passed on as a signed 32-bit value; otherwise -1.
    index = has_index ? static_cast<std::int32_t>(i) : -1;
    return vl_success;
}

bool local_playback_time(const char* text, std::int64_t& microseconds)
{
    if (!text)
        return false;
    std::int64_t v[6] = {};
    if (!read_six(text, v))
        return false;
    const std::int64_t year = v[0];
    const std::int64_t month = v[1];
    const std::int64_t day = v[2];
    // The days before a month come from a table of twelve; a year before
    // 1970 has no whole years to count from 1970.
    if (month < 1 || month > 12 || day < 1 || year < 1970)
        return false;
    // Days before the first of each month in a common year. A leap day is added below for months
    // after February.
    static const int kDaysBefore[12] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
    // Days from 1970 to the first day of the year. For 1973: 365 * 3 + leap_years_through(1972) -
    // 477 = 1095 + 478 - 477 = 1096, which counts the leap day of 1972.
    std::int64_t days = 365 * (year - 1970) + leap_years_through(year - 1) - leap_years_through(1969);
    // Then the days of this year before the given day: month 3, day 1 of a leap year adds 59 + 1 +
    // 0 = 60.
    days += kDaysBefore[month - 1] + (month > 2 && leap_year(year) ? 1 : 0) + (day - 1);
    std::int64_t t = 0;
    // Builds hours, then minutes, seconds and microseconds, checking each step for overflow. Hour,
    // minute and second are not range-checked, so they simply add on. Day count 1 at 0:0:1 gives
    // 86401 s, 86401000000 us. A total below 0 is refused.
    if (!scale(days, 24, v[3], t) || !scale(t, 60, v[4], t) || !scale(t, 60, v[5], t)
        || !scale(t, 1000000, 0, t) || t < 0)
        return false;
    microseconds = t;
    return true;
}

int local_play_mode_code(const std::string& text)
{
    const int code = play_mode_code(text);
    // Reverse codes become -1, the same negative result read_forward_play_mode answers with
    // vl_fail.
    return is_reverse_mode(code) ? -1 : code;
}

int read_forward_play_mode(const char* json, int& code)
{
    std::string text;
    // Any failure to read the request is reported as a parse error, whatever its own code.
    if (read_play_mode_request(json, text) != vl_success)
        return vl_parse_json_error;
    code = local_play_mode_code(text);
    return code < 0 ? vl_fail : vl_success;
}

const char* local_play_message_text(int code)
{
    // The first entry with the code wins.
    for (const player_code_text& m : kLocalPlayMessages)
        if (m.code == code)
            return m.text;
    return "unknown error";
}

// No owner and no label: local playback belongs to no device.
local_playback::local_playback()
    : base_instance(nullptr, instance_type::local_playback, "local_playback", nullptr)
{
}

local_playback::~local_playback()
{
    // Ends the player before the members its handlers read are destroyed.
    local_playback::stop();
}

int local_playback::start(const vl_local_playback_param* param)
{
    // Releases any player of an earlier start, so start can be called again on the same instance.
    stop();
    if (!param) {
        log_unbound_line("call <local_playback start> result:fail\n");
        return vl_fail;
    }
    local_playback_request request;
    // Parsed before a player exists, so a bad request leaves nothing to undo.
    if (read_local_playback_request(param->json, request) != vl_success) {
        log_unbound_line("call <local_playback start> error:vl_parse_json_error\n");
        return vl_parse_json_error;
    }
    m_channel = request.channel;
    m_disable_hardware_decode = request.disable_hardware_decode;
    m_sync_play.store(request.sync_play);
    m_strategy = request.strategy;
    m_frames.set_cached(request.cached_decoded_frame);

    const int play = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
    if (!play) {
        log_unbound_line("call <local_playback start> result:fail\n");
        return vl_fail;
    }
    // Stored before the files open, so when open_files fails the player stays in m_play for the
    // next stop to end.
    m_play.store(play);
    set_play_handle(play);
    m_status_callback = param->status_callback;
    m_kept_word = param->kept_word;
    m_user = param->user;
    // Kept as a member because the window record points into this text while the player lives.
    m_request_text = param->json;
    set_player_window(play, param->window,
        player_window { m_disable_hardware_decode, nullptr, m_channel, m_request_text.c_str() });

    const int opened = open_files(play, request);
    if (opened != vl_success)
        return opened;

    const player_callbacks callbacks = caller_player_callbacks(*param);
    m_zoom_callback = param->zoom_callback;
    player_handlers handlers;
    handlers.message = &local_playback::on_play_message;
    handlers.text = &local_playback::on_text;
    handlers.zoom = &local_playback::on_zoom;
    handlers.pass_through = &local_playback::on_pass_through;
    // Every handler gets this instance back through local_playback_of.
    handlers.context = this;
    set_player_handlers(play, callbacks, handlers);
    register_player_callbacks(play, callbacks, handlers);
    // Active before the player starts: its first reports ("render picture",
    // the stream's kind) come at once and must reach the caller.
    set_active(true);
    // With "sync play" the player is opened but not started; its synchronised group starts it.
    if (!request.sync_play)
        VLPlayStartPlay(play);
    log_unbound_line("call <local_playback start> result:success\n");
    return vl_success;
}

int local_playback::open_files(int play, const local_playback_request& request)
{
    std::vector<VLPLAY_PLAY_FILE> entries;
    if (!request.file_name.empty()) {
        entries.resize(1);
        fill_local_play_file(request.file_name, request.password, request.comv_index, 0, 0, entries[0]);
    } else {
        // An empty list, an object list or a "file list" that was no array all end here.
        if (request.files.empty() || request.unordered) {
            log_unbound_line("call <local_playback start> result:\"file list\" is empty\n");
            return vl_fail;
        }
        try {
            // The player's count is a signed 32-bit field, so a longer list is refused along the
            // allocation-failure path, with the same log line and result.
            if (request.files.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
                throw std::bad_alloc();
            entries.resize(request.files.size());
        } catch (const std::bad_alloc&) {
            log_unbound_line("call <local_playback start> result:new failed\n");
            return vl_fail;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const local_playback_file& f = request.files[i];
            fill_local_play_file(
                f.path, request.password, f.comv_index, f.begin_time, f.end_time, entries[i]);
        }
    }
    VLPLAY_PLAY_FILE_LIST list;
    std::memset(&list, 0, sizeof list);
    list.entries = entries.data();
    list.count = static_cast<std::int32_t>(entries.size());
    list.disable_auto_goto_next_file = request.disable_auto_goto_next_file ? 1 : 0;
    const int result = VLPlayNewOpenPlayFileListExV1(play, &list);
    // The player copied the entries; they go whatever it answered.
    std::vector<VLPLAY_PLAY_FILE>().swap(entries);
    // Any other answer is turned into the wrapper's code and returned as start's result. The
    // player stays for stop to end.
    if (result == VLPLAY_OPEN_OK)
        return vl_success;
    const int code = vlsdk::play_file_open_error(result);
    log_unbound_line("call <local_playback start> error:%s\n", vlsdk::play_file_open_error_name(code));
    return code;
}

int local_playback::stop()
{
    // A start that failed after creating its player left it in m_play, so a handle alone is enough
    // to go on.
    if (!active() && m_play.load() == 0)
        return vl_success;
    clear_active_locked();
    const int play = take_handle(m_play);
    if (play)
        set_play_handle(0);
    end_player(play);
    // No handler runs any more: the callbacks can go.
    m_status_callback = nullptr;
    m_zoom_callback = nullptr;
    m_kept_word = 0;
    m_user = nullptr;
    // is_sync_play answers false again once stopped.
    m_sync_play.store(false);
    m_frames.clear();
    log_unbound_line("call <local_playback stop> result:success\n");
    return vl_success;
}

void* local_playback::get_decoded_frame()
{
    return m_frames.take();
}

int local_playback::seek_by_time(const char* time)
{
    const int play = m_play.load();
    std::int64_t at = 0;
    if (!play || !local_playback_time(time, at))
        return vl_fail;
    // at is never negative here, so the cast keeps its value. The player gets it as low and high
    // 32-bit words: 2^32 + 5 us goes as low 5, high 1.
    const std::uint64_t us = static_cast<std::uint64_t>(at);
    return VLPlaySetCurPlayedTimeEX(
               play, static_cast<std::uint32_t>(us), static_cast<std::uint32_t>(us >> 32))
            == 0
        ? vl_success
        : vl_fail;
}

int local_playback::seek_by_time_v1(const char* json)
{
    std::string time;
    std::int32_t index = -1;
    // Only parse errors are logged; no player or an unreadable time gives vl_fail without a log.
    if (read_local_seek_request(json, time, index) != vl_success) {
        log_unbound_line("call <local_playback seek> error:vl_parse_json_error\n");
        return vl_parse_json_error;
    }
    const int play = m_play.load();
    std::int64_t at = 0;
    if (!play || !local_playback_time(time.c_str(), at))
        return vl_fail;
    VLPLAY_SEEK seek;
    std::memset(&seek, 0, sizeof seek);
    // The whole 64-bit time goes in one field, with the file index, -1 when the request had none.
    seek.time_us = static_cast<std::uint64_t>(at);
    seek.index = index;
    return VLPlaySetCurPlayedTimeV1(play, &seek) == 0 ? vl_success : vl_fail;
}

int local_playback::seek_by_key_frame_index(int index)
{
    const int play = m_play.load();
    if (!play)
        return vl_fail;
    // The player's 0 is success; any other answer is vl_fail.
    return VLPlaySeekByKeyFrameIndex(play, index) == 0 ? vl_success : vl_fail;
}

int local_playback::set_play_mode(const char* json)
{
    const int play = m_play.load();
    // Checked before parsing, so with no player even a malformed request gives vl_fail.
    if (!play)
        return vl_fail;
    int code = 0;
    const int read = read_forward_play_mode(json, code);
    if (read != vl_success)
        return read;
    // The player's answer does not change the result: the mode was asked.
    VLPlaySetPlayModeEx(play, code, static_cast<std::int32_t>(m_strategy));
    return vl_success;
}

void VLPLAY_CALL local_playback::on_play_message(int32_t code, void* context)
{
    // Every code is reported, a code outside the table as "unknown error".
    if (!context)
        return;
    local_playback* self = local_playback_of(context);
    self->guard_handler("local_play_message", [&] {
        Json::Value report(Json::objectValue);
        report["status"] = local_play_message_text(code);
        const std::string json = write_styled(report);
        self->deliver_unlocked([&] {
            if (self->m_status_callback)
                self->m_status_callback(json.c_str(), self->m_user);
        });
    });
}

void VLPLAY_CALL local_playback::on_text(const char* text, void* context)
{
    // Empty texts are dropped, as are null ones.
    if (!context || !text || !*text)
        return;
    local_playback* self = local_playback_of(context);
    self->guard_handler("local_text", [&] {
        Json::Value report(Json::objectValue);
        report["status"] = text;
        const std::string json = write_styled(report);
        self->deliver([&] {
            if (!self->m_status_callback)
                return;
            // Each delivered text is logged with its JSON before the callback.
            self->log_unbound_line("<local_callback>, param:%s\n", json.c_str());
            self->m_status_callback(json.c_str(), self->m_user);
        });
    });
}

void VLPLAY_CALL local_playback::on_pass_through(const char* text, void* context)
{
    // Passed on exactly as the player gave it, not wrapped in JSON; an empty text goes through,
    // unlike on_text.
    if (!context || !text)
        return;
    local_playback* self = local_playback_of(context);
    self->guard_handler("local_pass_through", [&] {
        self->deliver([&] {
            if (self->m_status_callback)
                self->m_status_callback(text, self->m_user);
        });
    });
}

void VLPLAY_CALL local_playback::on_zoom(const VLPLAY_ZOOM_REPORT* report, void* context)
{
    if (!context || !report)
        return;
    local_playback* self = local_playback_of(context);
    self->guard_handler("local_zoom", [&] {
        // Built before delivery, so the JSON work happens outside the delivery call.
        const std::string json = zoom_report_json(*report);
        self->deliver_unlocked([&] {
            if (self->m_zoom_callback)
                self->m_zoom_callback(json.c_str(), self->m_user);
        });
    });
}
