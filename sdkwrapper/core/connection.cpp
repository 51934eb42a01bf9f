/*
 * Wraps one VLNet connection of a device. login parses the caller's JSON and starts the connection
 * with three callbacks whose context is this object; logout stops it. VLNet's threads come back
 * through those callbacks into on_status and on_message, each run under export_guard and a
 * callback scope naming the owning device. A login outcome refreshes the device and HTTP records
 * and may send requests, holding later status texts until a reply releases them; each status then
 * becomes compact JSON for the caller's status callback. Records sit under m_record_lock,
 * abilities and channel records under m_state_lock, held texts under m_pending_lock, and the
 * channel tables are made on first use and published through atomics.
 */
#include "core/connection.h"

#include "common/json.h"
#include "core/callback_scope.h"
#include "core/export_guard.h"
#include "core/log.h"
#include "core/login_request.h"
#include "core/record_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vlsdk
{

namespace
{

// The three callbacks handed to VLNet; the context is the connection.
void VLNET_CALL sdk_status_record_callback(int32_t status, const void* info, void* context)
{
    // With no context there is no connection to route to, so the status is dropped.
    if (!context)
        return;
    export_guard("conn_callback", 0, [&] {
        auto* conn = static_cast<connection*>(context);
        // For as long as the handler runs, the thread is marked as inside a callback of the owning
        // device, so an export reached from the caller's callback can ask in_callback_of before
        // waiting.
        const callback_scope scope(conn->owner());
        conn->on_status(status, info, nullptr, nullptr);
        return 0;
    });
}

// Same path as the record callback, but the status carries device and channel texts instead of an
// info pointer.
void VLNET_CALL sdk_status_text_callback(
    int32_t status, const char* device_info, const char* channel_info, void* context)
{
    if (!context)
        return;
    export_guard("conn_callback", 0, [&] {
        auto* conn = static_cast<connection*>(context);
        const callback_scope scope(conn->owner());
        conn->on_status(status, nullptr, device_info, channel_info);
        return 0;
    });
}

// Messages take the same route to on_message, under their own export_guard name.
void VLNET_CALL sdk_message_callback(int32_t id, const char* data, int32_t length, void* context)
{
    if (!context)
        return;
    export_guard("message_callback", 0, [&] {
        auto* conn = static_cast<connection*>(context);
        const callback_scope scope(conn->owner());
        conn->on_message(id, data, length);
        return 0;
    });
}

// The statuses connection_status_text names as modes (p2p, relay, lan, none, unknown);
// add_status_info reads their info pointer as a VLNET_MODE_INFO.
bool is_mode_status(int status)
{
    return status == 121 || status == 122 || status == 127 || status == 156 || status == 157;
}

// The outcomes of a login, whose status text carries the session's facts.
bool is_login_outcome(int status)
{
    return status == VLNET_STATUS_LOGIN_SUCCESS || status == VLNET_STATUS_HTTP_LOGIN
        || status == VLNET_STATUS_HTTPS_LOGIN || status == VLNET_STATUS_NOT_ACTIVATED;
}

// Only the HTTP and HTTPS outcomes: these must have a session address before on_status reports
// them as they came.
bool is_web_login(int status)
{
    return status == VLNET_STATUS_HTTP_LOGIN || status == VLNET_STATUS_HTTPS_LOGIN;
}

// Where the session went: a record without an address holds no session.
bool has_session_address(const http_device_record& http)
{
    // Either address slot counts when its first byte is nonzero, so a zeroed record has no
    // session.
    return http.address[0] != '\0' || http.preferred_address[0] != '\0';
}

} // namespace

// Maps a VLNet status to the text the caller sees. Several codes share a text (2, 3 and 4 all read
// close). An unlisted code gives an empty string, which on_status treats as nothing to report.
const char* connection_status_text(int status)
{
    switch (status) {
    case 0:
        return "connecting";
    case 2:
    case 3:
    case 4:
        return "close";
    case 101:
    case 151:
    case 152:
        return "success";
    case 102:
        return "user logined";
    case 103:
    case 104:
        return "user or password error";
    case 106:
        return "user no right";
    case 107:
        return "ip filter";
    case 108:
        return "max user";
    case 110:
        return "user disabled";
    case 111:
        return "force change password";
    case 112:
        return "force close brower";
    case 113:
        return "forbidden ip";
    case 121:
        return "p2p mode";
    case 122:
        return "relay mode";
    case 127:
        return "lan mode";
    case 153:
        return "login_failed_or_block";
    case 154:
        return "first_login_flag";
    case 155:
        return "illegal_param";
    case 156:
        return "none mode";
    case 157:
        return "unknown mode";
    case 158:
        return "http api version error";
    case 159:
        return "http have login";
    case 160:
        return "disable media in auto mode";
    case 161:
        return "http login 404";
    case 162:
        return "black ip";
    case 163:
        return "device reboot";
    case 164:
        return "need_double_check";
    default:
        return "";
    }
}

// Statuses that set the connection state: connecting (0), close (2 to 4) and the mode statuses.
// deliver_status discards any held texts when one arrives.
bool is_connection_state_status(int status)
{
    return status == 0 || (status >= 2 && status <= 4) || is_mode_status(status);
}

connection::connection(::device* owner, const vlnet_calls& calls)
    : m_owner(owner)
    , m_sdk(calls)
{
}

connection::~connection()
{
    // destroy clears the session's data but does not stop the connection. The tables are freed
    // last; load() yields whatever pointer was published, or null if a table was never made.
    destroy();
    delete m_alarms.load();
    delete m_media_tables.load();
    delete m_web_tables.load();
}

namespace
{

// The table behind `slot`, made the first time and filled by `fill` (all
// zero unless told otherwise); two callback threads may make it at once:
// one stays.
template <class Table, class Fill> Table& made_table(std::atomic<Table*>& slot, Fill fill)
{
    // The acquire load pairs with the acq_rel exchange, so a published table is seen already
    // filled.
    Table* table = slot.load(std::memory_order_acquire);
    if (table)
        return *table;
    std::unique_ptr<Table> made(new Table);
    fill(*made);
    // On a lost race the exchange writes the winner's pointer into table and unique_ptr frees the
    // loser's. For example, if two threads both fill a table, the second exchange fails and that
    // thread returns the first thread's table.
    if (slot.compare_exchange_strong(table, made.get(), std::memory_order_acq_rel))
        return *made.release();
    return *table;
}

template <class Table> Table& made_table(std::atomic<Table*>& slot)
{
    // The default fill zeroes every byte of the table.
    return made_table(slot, [](Table& t) { std::memset(&t, 0, sizeof t); });
}

// A table not made yet reads as this one.
template <class Table> const Table& read_table(const std::atomic<Table*>& slot)
{
    // One shared all-zero table stands in for any table not made yet. Readers never make a table
    // and never see null; only made_table creates one.
    static const Table zeros {};
    const Table* table = slot.load(std::memory_order_acquire);
    return table ? *table : zeros;
}

} // namespace

media_channel_tables& connection::media_tables()
{
    return made_table(m_media_tables);
}

const media_channel_tables& connection::media_tables_read() const
{
    return read_table(m_media_tables);
}

web_channel_tables& connection::web_tables()
{
    return made_table(m_web_tables);
}

const web_channel_tables& connection::web_tables_read() const
{
    return read_table(m_web_tables);
}

alarm_tables& connection::alarms()
{
    // The reported flags follow m_alarms_refreshed. Once refresh_device_info has run, a table made
    // later starts with every reported byte at 0xFF, matching what the refresh sets on an existing
    // table; before that it starts at 0.
    return made_table(m_alarms, [this](alarm_tables& t) {
        std::memset(t.status, 0, sizeof t.status);
        std::memset(t.reported, m_alarms_refreshed.load() ? 0xFF : 0, sizeof t.reported);
    });
}

// ---- Login and logout (caller's thread) ---------------------------------

bool connection::login_readable(const char* json) const
{
    // Parses with no side effects, only to tell whether login would accept this JSON; on failure
    // it logs the same error login would.
    Json::Value root;
    login_request request;
    if (vljson::parse(json, root) && read_login_request(root, request))
        return true;
    write_log("dev:%p, this:%p, [%s] call <connection login> error:vl_parse_json_error\n",
        static_cast<void*>(m_owner), static_cast<const void*>(this), m_label.c_str());
    return false;
}

int connection::login(const vl_login_param& param)
{
    // Any earlier session is stopped first, even when the new JSON then fails to parse, so a
    // rejected login leaves the connection logged out.
    logout();

    Json::Value root;
    login_request request;
    if (!vljson::parse(param.json, root) || !read_login_request(root, request)) {
        write_log("dev:%p, this:%p, [%s] call <connection login> error:vl_parse_json_error\n",
            static_cast<void*>(m_owner), static_cast<void*>(this), m_label.c_str());
        return vl_parse_json_error;
    }

    // The caller's callbacks and user pointer are stored before the start: on_status drops
    // statuses while m_status_callback is null, and callbacks may arrive before connection_start
    // returns.
    m_disable_auto_send = request.disable_auto_send;
    m_status_callback = param.status_callback;
    m_message_callback = param.message_callback;
    m_raw_message_callback = param.raw_message_callback;
    m_user = param.user;
    m_address = request.address;
    // When the request names no port, m_port keeps the value from the previous login.
    if (request.has_port)
        m_port = request.port;
    m_label = m_address;
    m_password = request.password;

    // The earlier session's tables and records are reset before the start, so its callbacks never
    // read stale abilities or records.
    clear_channel_tables();
    set_records(nullptr, nullptr);
    {
        // Texts held for an earlier session must not reach this one.
        std::lock_guard<std::mutex> hold(m_pending_lock);
        m_pending_status.clear();
        m_holding = false;
    }

    VLNET_CONNECTION_START_V1 start;
    fill_start_record(request, m_port, param.json, start);
    // Every callback casts this context back to the connection.
    start.context = this;
    start.message_callback = &sdk_message_callback;
    start.status_text_callback = &sdk_status_text_callback;
    start.status_record_callback = &sdk_status_record_callback;
    int handle = 0;
    {
        // m_start_lock covers both the start and the storing of the handle. started() takes the
        // same lock when m_active is false, so a status arriving during the start waits until the
        // handle and m_active are set. The lock is recursive, so the thread already holding it
        // does not block on it.
        std::lock_guard<std::recursive_mutex> gate(m_start_lock);
        handle = m_sdk.connection_start(&start);
        m_login_handle = handle;
        m_active = handle != 0;
    }

    // The handle as started: a callback may already have logged out again.
    const bool ok = handle != 0;
    write_log("dev:%p, this:%p, [%s] call <connection login> result:%s, param:%s\n",
        static_cast<void*>(m_owner), static_cast<void*>(this), m_label.c_str(), ok ? "success" : "fail",
        login_log_text(root).c_str());
    return ok ? vl_success : vl_fail;
}

int connection::logout()
{
    // With nothing active and no handle held, logout returns success without logging; login calls
    // it unconditionally for that reason.
    if (!m_active.load() && m_login_handle.load() == 0)
        return vl_success;
    // m_active drops before the stop so that callbacks still running stop reporting:
    // deliver_status and send_message both check it.
    m_active = false;
    int handle = m_login_handle.load();
    // connection_stop is given the address of a local copy of the handle; m_login_handle is
    // cleared only after the call.
    if (handle != 0)
        m_sdk.connection_stop(&handle);
    m_login_handle = 0;
    free_channel_records();
    m_alarm_changed = 0;
    // Once these are cleared, on_status returns early because there is no status callback.
    m_status_callback = nullptr;
    m_message_callback = nullptr;
    m_raw_message_callback = nullptr;
    m_user = nullptr;
    write_log("dev:%p, this:%p, [%s] call <connection logout> result:success\n", static_cast<void*>(m_owner),
        static_cast<void*>(this), m_label.c_str());
    return vl_success;
}

void connection::silence()
{
    // Only stops reporting. The handle and callbacks stay, so a later logout still stops the
    // connection.
    m_active = false;
}

void connection::destroy()
{
    // Drops channel records, held texts and session strings without touching the VLNet handle.
    free_channel_records();
    {
        std::lock_guard<std::mutex> hold(m_pending_lock);
        m_pending_status.clear();
        m_holding = false;
    }
    m_label.clear();
    m_address.clear();
    m_password.clear();
}

bool connection::started()
{
    // The fast path reads m_active alone. When it is false the start lock is taken, so a status
    // arriving while login is inside connection_start waits for login to store the result, then
    // reads it.
    if (m_active.load())
        return true;
    std::lock_guard<std::recursive_mutex> gate(m_start_lock);
    return m_active.load();
}

// ---- Information records -------------------------------------------------

device_record connection::record() const
{
    // Copied out under the record lock, so the caller gets a consistent snapshot.
    std::lock_guard<std::mutex> hold(m_record_lock);
    return m_device_record;
}

http_device_record connection::http_record() const
{
    std::lock_guard<std::mutex> hold(m_record_lock);
    return m_http_device_record;
}

// A null pointer zeroes the matching record: set_records(&fetched, nullptr) sets the device record
// and clears the HTTP one.
void connection::set_records(const device_record* record, const http_device_record* http)
{
    std::lock_guard<std::mutex> hold(m_record_lock);
    if (record)
        m_device_record = *record;
    else
        std::memset(&m_device_record, 0, sizeof m_device_record);
    if (http)
        m_http_device_record = *http;
    else
        std::memset(&m_http_device_record, 0, sizeof m_http_device_record);
}

int connection::device_type() const
{
    std::lock_guard<std::mutex> hold(m_record_lock);
    return record_device_type(m_device_record);
}

int connection::channel_count() const
{
    std::lock_guard<std::mutex> hold(m_record_lock);
    return record_channel_count(m_device_record);
}

int connection::table_channel_count() const
{
    // Clamped to kMaxChannels, the bound the channel tables are indexed by. A device reporting
    // more channels has only that many table entries read or written.
    return std::min(channel_count(), kMaxChannels);
}

ability_facts connection::ability_facts_for(uint64_t channel) const
{
    ability_facts f;
    // The record is copied under m_record_lock before m_state_lock is taken, so the two locks are
    // never held together here.
    f.record = record();
    f.login_kind = m_login_kind.load();
    const uint64_t channels = static_cast<uint64_t>(record_channel_count(f.record));
    std::lock_guard<std::mutex> hold(m_state_lock);
    // A channel's abilities are taken only when both the channel records and the device record
    // count it. For example, with 4 channel records but a device count of 2, channel 3 keeps
    // default abilities.
    if (channel < m_channel_records.size() && channel < channels)
        f.channel_abilities = m_channel_records[channel].abilities;
    f.all_status_word = m_all_status_record.ability_word;
    f.talk_half = m_talk_half != 0;
    f.talk_full = m_talk_full != 0;
    f.new_rec_detail = m_support_new_rec_detail != 0;
    f.new_rec_file_download = m_support_new_rec_file_download != 0;
    f.ai_pic_report = m_support_ai_pic_report != 0;
    // The web flags are read without m_state_lock; an unmade web table reads as all false.
    if (channel < static_cast<uint64_t>(kMaxChannels)) {
        const web_channel_tables& web = web_tables_read();
        for (int i = 0; i < 8; ++i)
            f.channel_flags[i] = web.abilities[channel][i] != 0;
    }
    return f;
}

bool connection::channel_record_at(uint64_t channel, channel_record* out) const
{
    // out is zeroed first, so on false the caller gets an all-zero record.
    std::memset(out, 0, sizeof *out);
    std::lock_guard<std::mutex> hold(m_state_lock);
    if (channel >= m_channel_records.size())
        return false;
    *out = m_channel_records[channel];
    return true;
}

std::string connection::get_login_rsp() const
{
    return login_rsp_text(record());
}

void connection::clear_channel_tables()
{
    // Tables made by an earlier session are reset as fresh ones would be.
    if (media_channel_tables* media = m_media_tables.load(std::memory_order_acquire))
        std::memset(media, 0, sizeof *media);
    // Only the web table's http entries are cleared here; its abilities are cleared below, under
    // m_state_lock, together with the other ability flags.
    web_channel_tables* web = m_web_tables.load(std::memory_order_acquire);
    if (web)
        std::memset(web->http, 0, sizeof web->http);
    std::lock_guard<std::mutex> hold(m_state_lock);
    m_talk_half = 0;
    m_talk_full = 0;
    m_support_new_rec_detail = 0;
    m_support_new_rec_file_download = 0;
    m_support_ai_pic_report = 0;
    m_ability_spare = 0;
    if (web)
        std::memset(web->abilities, 0, sizeof web->abilities);
}

// Asks VLNet, on the current handle, to request the message with the given command; a nonzero
// result from simple_cmd counts as sent.
bool connection::simple_command(int command)
{
    VLNET_SIMPLE_CMD cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.command = VLNET_CMD_REQUEST_MESSAGE;
    cmd.param = command;
    return m_sdk.simple_cmd(m_login_handle.load(), &cmd) != 0;
}

bool connection::refresh_device_info(bool allow_requests)
{
    // Everything is cleared before the fetch, so a failed get_dev_info leaves the records empty
    // and returns false before any request goes out.
    clear_channel_tables();
    set_records(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> hold(m_state_lock);
        std::memset(&m_all_status_record, 0, sizeof m_all_status_record);
    }

    device_record fetched;
    std::memset(&fetched, 0, sizeof fetched);
    if (m_sdk.get_dev_info(m_login_handle.load(), &fetched, sizeof fetched) == 0)
        return false;
    set_records(&fetched, nullptr);

    // Set before the alarm table is touched, so a table made from now on also starts with its
    // reported flags at 0xFF.
    m_alarms_refreshed = true;
    if (alarm_tables* tables = m_alarms.load(std::memory_order_acquire)) {
        std::memset(tables->status, 0, sizeof tables->status);
        std::memset(tables->reported, 0xFF, sizeof tables->reported);
    }
    m_motion_by_record = 0;
    m_io_by_record = 0;
    m_pir_by_record = 0;
    std::memset(m_by_record_spare, 0, sizeof m_by_record_spare);

    bool asked_channel_status = false;
    // Requests go out only when the caller allows them (take_login_outcome does so for a media
    // login only) and the login JSON did not disable automatic sending.
    if (allow_requests && !m_disable_auto_send) {
        const int type = record_device_type(fetched);
        if (type == kDeviceTypeNvr || type == kDeviceTypeDvr) {
            // Hold the login status from before the request goes out: the
            // reply may be converted on another thread before this one
            // returns to the status handler.
            hold_statuses();
            // Only whether this request went out becomes refresh_device_info's result.
            asked_channel_status = simple_command(VLNET_MSG_REMOTE_CH_STATUS);
            if (!asked_channel_status)
                release_held_statuses(); // no reply will come to release them
            simple_command(VLNET_MSG_DEV_ALL_STATUS);
        } else if (type == kDeviceTypeIpc) {
            simple_command(VLNET_MSG_DEV_ALL_STATUS);
        }
        if (record_intelligent_analysis(fetched)) {
            simple_command(612);
            simple_command(613);
        }
    }

    http_device_record http;
    std::memset(&http, 0, sizeof http);
    // The HTTP record is set only when VLNet returns one; passing both pointers keeps the device
    // record just fetched.
    if (m_sdk.get_http_dev_info(m_login_handle.load(), &http, sizeof http) != 0)
        set_records(&fetched, &http);
    return asked_channel_status;
}

// ---- Status handling (VLNet's threads) ------------------------------------

void connection::hold_statuses()
{
    // Held for every caller, with a message callback or without: the reply
    // is kept (and releases what is held) either way, and a success that
    // went out before it would have the caller read a recorder's channel
    // abilities as all false.
    std::lock_guard<std::mutex> hold(m_pending_lock);
    m_holding = true;
}

void connection::release_held_statuses()
{
    // Delivers held texts one at a time. Each is taken under the lock and handed to the caller
    // outside it, so the caller's callback may queue more or log out. Texts stay held once the
    // session is inactive or has no status callback.
    for (;;) {
        std::string text;
        {
            std::lock_guard<std::mutex> hold(m_pending_lock);
            // Holding ends only once the queue is empty, so that a status
            // arriving meanwhile queues up behind the older ones.
            if (m_pending_status.empty() || !m_active.load() || !m_status_callback) {
                if (m_pending_status.empty())
                    m_holding = false;
                return;
            }
            text = std::move(m_pending_status.front());
            m_pending_status.pop_front();
        }
        // Called without m_pending_lock, so a status arriving now can queue behind the others and
        // is delivered on a later pass.
        m_status_callback(text.c_str(), m_user);
    }
}

namespace
{

// The compact text of a status. append_value writes what write_compact
// writes, byte for byte, without the stream writer and string stream that
// write_compact makes anew for every text: a batch's statuses, two a
// login, spent more on making them than on the writing.
std::string status_text(const Json::Value& root)
{
    std::string text;
    vljson::append_value(text, root);
    return text;
}

} // namespace

void connection::on_status(int status, const void* info, const char* device_info, const char* channel_info)
{
    // Nothing is reported before the start completes or without a caller's callback. The login
    // outcome is handled before the text is built, so the records are already refreshed when it is
    // reported.
    if (!started() || !m_status_callback)
        return;
    take_login_outcome(status);
    const char* text = connection_status_text(status);
    // Status codes connection_status_text does not list are not reported, although
    // take_login_outcome has already run for them.
    if (!*text)
        return;
    bool without_session = false;
    if (is_web_login(status) && !has_session_address(http_record())) {
        // Logged in, but the session's record (cookie, token, port) cannot
        // be had: a "success" without it would send the caller's requests
        // nowhere. The caller is told the login closed.
        write_log(
            "dev:%p, this:%p, [%s] <conn_callback> status %d without its session record: reported as close\n",
            static_cast<void*>(m_owner), static_cast<void*>(this), m_label.c_str(), status);
        text = "close";
        without_session = true;
    }
    Json::Value root(Json::objectValue);
    root["status"] = text;
    write_log("dev:%p, this:%p, [%s] <conn_callback>, param:%s\n", static_cast<void*>(m_owner),
        static_cast<void*>(this), m_label.c_str(), status_text(root).c_str());
    // Only the record callback supplies info; the text callback passes device and channel texts
    // instead.
    if (info)
        add_status_info(status, info, root);
    if (is_login_outcome(status) && !without_session)
        add_login_info(status, device_info, channel_info, root);
    // Whether channel_info was given decides if the HTTP channel table is reported after this
    // status.
    deliver_status(status, status_text(root), channel_info != nullptr);
    // After a media success, a device that is neither kDeviceTypeNvr nor kDeviceTypeDvr gets every
    // channel reported online, since no channel-status request was sent to it.
    if (status == VLNET_STATUS_LOGIN_SUCCESS && m_message_callback) {
        const int type = device_type();
        if (type != kDeviceTypeNvr && type != kDeviceTypeDvr)
            report_all_channels_online();
    }
}

void connection::take_login_outcome(int status)
{
    // A media success refreshes with requests allowed, an HTTP or HTTPS login refreshes without
    // them, and a not-activated outcome fetches only the HTTP record.
    switch (status) {
    case VLNET_STATUS_LOGIN_SUCCESS:
        m_login_kind = kLoginMedia;
        refresh_device_info(true);
        break;
    case VLNET_STATUS_HTTP_LOGIN:
    case VLNET_STATUS_HTTPS_LOGIN:
        m_login_kind = status == VLNET_STATUS_HTTP_LOGIN ? kLoginHttp : kLoginHttps;
        refresh_device_info(false);
        // The device information is asked of the device, which a busy one
        // may not answer in time; the session's own record does not depend
        // on it and is fetched alone then, or the login's status would go
        // out without its session.
        if (!has_session_address(http_record()))
            fetch_http_record();
        break;
    case VLNET_STATUS_NOT_ACTIVATED:
        fetch_http_record();
        break;
    default:
        break;
    }
}

void connection::fetch_http_record()
{
    http_device_record http;
    std::memset(&http, 0, sizeof http);
    // The record is kept only when VLNet returns it; otherwise the previous HTTP record stays.
    if (m_sdk.get_http_dev_info(m_login_handle.load(), &http, sizeof http) != 0) {
        std::lock_guard<std::mutex> hold(m_record_lock);
        m_http_device_record = http;
    }
}

void connection::add_status_info(int status, const void* info, Json::Value& root) const
{
    // For a non-mode status, info is read as a C string and placed whole under http_body. For a
    // mode status it is a VLNET_MODE_INFO whose three ids are added only when at least one is
    // nonzero.
    if (!is_mode_status(status)) {
        root["http_body"] = static_cast<const char*>(info);
        return;
    }
    const auto* mode = static_cast<const VLNET_MODE_INFO*>(info);
    if (mode->vid != 0 || mode->pid != 0 || mode->gid != 0) {
        root["vid"] = mode->vid;
        root["pid"] = mode->pid;
        root["gid"] = mode->gid;
    }
    if (mode->regions_list)
        root["regions_list"] = mode->regions_list;
    if (mode->current_region)
        root["current_region"] = mode->current_region;
}

void connection::add_login_info(
    int status, const char* device_info, const char* channel_info, Json::Value& root)
{
    const http_device_record http = http_record();
    const std::string address = slot_text(http.address);
    const std::string preferred = slot_text(http.preferred_address);
    // Nothing is added without a session address. Otherwise ip prefers preferred_address: address
    // a with preferred b gives ip b, and an empty preferred gives a.
    if (address.empty() && preferred.empty())
        return;
    Json::Value out(Json::objectValue);
    out["real_ip_or_id"] = slot_text(http.real_address);
    out["real_port"] = http.real_port;
    out["protocol"] = slot_text(http.protocol);
    out["ip"] = preferred.empty() ? address : preferred;
    out["port"] = http.port;
    // Web details are added for every login outcome except a media success, that is for HTTP,
    // HTTPS and not-activated.
    if (status != VLNET_STATUS_LOGIN_SUCCESS)
        add_web_login_info(http, device_info, channel_info, out);
    root["info"] = out;
}

void connection::add_web_login_info(
    const http_device_record& http, const char* device_info, const char* channel_info, Json::Value& out)
{
    out["token"] = slot_text(http.token);
    out["cookie"] = slot_text(http.cookie);
    out["is_https"] = static_cast<int>(http.https);
    out["password_enc"] = static_cast<int>(http.password_encryption);
    const std::string user = slot_text(http.user_name);
    if (!user.empty())
        out["username"] = user;
    out["support_recover_password"] = static_cast<int>(http.support_recover_password);
    out["use_recover_password"] = static_cast<int>(http.use_recover_password);
    out["activation_pwd"] = http.activation_password != 0;
    out["syn_activation_pwd_enable"] = http.sync_activation_password != 0;
    // The device and channel texts are passed to the caller unchanged and are also converted
    // through convert_alarm_list, each under its own message kind.
    if (device_info) {
        out["device_info"] = device_info;
        convert_alarm_list(kMsgDeviceInfoText, device_info, static_cast<int>(std::strlen(device_info)));
    }
    if (channel_info) {
        out["channel_info"] = channel_info;
        convert_alarm_list(kMsgChannelInfoText, channel_info, static_cast<int>(std::strlen(channel_info)));
    }
}

void connection::deliver_status(int status, const std::string& status_json, bool with_channel_info)
{
    bool held = false;
    {
        std::lock_guard<std::mutex> hold(m_pending_lock);
        // This check runs before the holding test, so a connection-state status ends holding and
        // is delivered at once, never queued.
        if (is_connection_state_status(status)) {
            // A new connection state makes whatever is held stale.
            m_pending_status.clear();
            m_holding = false;
        }
        if (m_holding) {
            m_pending_status.push_back(status_json);
            held = true;
        }
    }
    // A logout from inside the caller's callback silences the session at
    // once; what this status would still report goes nowhere.
    if (held || !m_active.load())
        return;
    // The channel table goes out only after the status that came with it, and only to callers that
    // have a message callback.
    m_status_callback(status_json.c_str(), m_user);
    if (with_channel_info && m_message_callback)
        report_http_channel_table();
}

void connection::send_message(const char* name, const Json::Value& root)
{
    if (m_message_callback && m_active.load())
        m_message_callback(name, vljson::write_styled(root).c_str(), m_user);
}

void connection::log_channel_status(const std::string& values)
{
    write_log("dev:%p, this:%p, [%s] channel_status:{%s}\n", static_cast<void*>(m_owner),
        static_cast<void*>(this), m_label.c_str(), values.c_str());
}

void connection::report_http_channel_table()
{
    // One entry per channel up to the table bound, from the web table's http statuses. The log
    // joins the values without separators: channels at 1, 0, 1 log as {101}.
    const int count = table_channel_count();
    const http_channel_entry* table = web_tables_read().http;
    Json::Value list(Json::arrayValue);
    std::string values;
    for (int c = 0; c < count; ++c) {
        Json::Value entry(Json::objectValue);
        entry["online"] = table[c].status;
        list.append(entry);
        values += std::to_string(table[c].status);
    }
    log_channel_status(values);
    // With no channels the log line is still written, but no message is sent.
    if (!list.empty())
        send_message("VLSDKChannelStatusEx", list);
}

void connection::report_all_channels_online()
{
    // A camera answers no channel-status request: all of its channels count
    // as online from a media login on.
    const int count = table_channel_count();
    // With a zero or negative count nothing is reported and no table is made.
    if (count <= 0)
        return;
    // This is where the media table is made if it does not exist yet.
    media_channel_tables& media = media_tables();
    Json::Value online(Json::arrayValue);
    for (int c = 0; c < count; ++c) {
        media.online[c] = 1;
        Json::Value entry(Json::objectValue);
        entry["online"] = true;
        online.append(entry);
    }
    send_message("VLSDKChannelStatus", online);
    // online is set and reported first; online_ex is then set for every channel before
    // report_channel_online_ex runs.
    for (int c = 0; c < count; ++c)
        media.online_ex[c] = 1;
    report_channel_online_ex();
}

} // namespace vlsdk
