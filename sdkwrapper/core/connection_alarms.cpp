// The per-channel state a connection keeps from the device's messages:
// the alarm table with its reports ("VLSDKAlarmStatus", "VLSDKAlarmStatusEx")
// and the online tables ("VLSDKChannelStatus", "VLSDKChannelStatusEx").
// Everything here runs on VLNet's callback thread of the connection.
//
// Channel numbers come from the device; every table holds kMaxChannels
// channels, so a channel at or beyond min(channel count, kMaxChannels) is
// ignored.
#include "common/json.h"
#include "core/connection.h"

#include <cstring>
#include <initializer_list>

namespace vlsdk
{

namespace
{

// The fields of an alarm entry.
enum alarm_field {
    // Fields 0 to 4 are hold marks that derive_all_status sets while the all-status record keeps
    // an alarm. Only fields 5 to 28 are reported, keyed by kAlarmKeys in the same order, so field
    // 6 (motion_alarm) is sent as kAlarmKeys[1], "motion".
    motion_hold = 0,
    io_hold = 1,
    record_hold = 2,
    smart_hold = 3,
    pir_hold = 4,
    record_alarm = 5,
    motion_alarm = 6,
    io_alarm = 7,
    disk_alarm = 8, // channel 0 only: the device's disks
    lens_cover_alarm = 9,
    smart_alarm = 10,
    pir_alarm = 11,
    lcd_alarm = 12,
    pid_alarm = 13,
    sod_alarm = 14,
    smart_lcd = 15, // 15 to 20: the subtypes of a smart alarm
    // These two bounds drive the loop in report_alarms, so the hold marks below record_alarm are
    // never sent to the caller.
    first_reported = record_alarm,
    last_reported = 28,
};

// The keys of the reported fields 5 to 28.
const char* const kAlarmKeys[] = { "record", "motion", "io", "hdd", "lens cover", "smart", "pir", "lcd",
    "pid", "sod", "smart lcd", "smart sod", "smart pid", "smart pd", "smart fd", "smart cc", "sound", "vt",
    "pvd", "cd", "qd", "lpd", "rsd", "ad" };
// Keeps the key table and the enum range in step: 28 - 5 + 1 gives 24 keys, so adding a reported
// field without adding its key fails to compile.
static_assert(sizeof kAlarmKeys / sizeof kAlarmKeys[0] == last_reported - first_reported + 1, "alarm keys");

// Linear membership test over a short literal set; derive_all_status uses it for the record-state
// codes that mean an alarm is held.
bool one_of(uint32_t value, std::initializer_list<uint32_t> set)
{
    for (uint32_t v : set) {
        if (v == value)
            return true;
    }
    return false;
}

// A member of a converted message as the device's 32-bit word (negative
// values wrap, as the device wrote them); 0 when absent.
uint32_t word(const Json::Value& root, const char* key)
{
    // A missing key reads as 0. Narrowing the long long to 32 bits keeps the device's bit pattern,
    // so -1 becomes 0xFFFFFFFF and a mask keeps all its bits.
    return static_cast<uint32_t>(
        vljson::reader(root, vljson::policy::convert_or_absent).number<long long>(key));
}

// Channel c's bit of a per-channel word of the all-status record: the word
// itself for channels 0 to 31, then the words of its companion array.
template <size_t N> bool channel_state(uint32_t first, const uint32_t (&rest)[N], int c)
{
    // Example: c = 40 reads bit 8 of rest[0], and c = 70 reads bit 6 of rest[1]. A channel whose
    // word lies past N reads as false.
    if (c < 32)
        return (first >> c) & 1u;
    const size_t k = static_cast<size_t>(c - 32) / 32;
    return k < N && ((rest[k] >> (c % 32)) & 1u);
}

uint32_t record_state(const all_status_record& r, int c)
{
    // Below 32 a channel has its own state word. Beyond that, the extension rows are indexed by
    // the 32-channel block and the position inside it, so c = 33 reads
    // record_all_status_ext[0][1].
    return c < 32 ? r.record_all_status[c] : r.record_all_status_ext[(c - 32) / 32][c % 32];
}

} // namespace

int connection::message_channel(const Json::Value& root) const
{
    // This returns the lowest set bit of the mask that is below both 32 and the table channel
    // count; for example, mask 0b1100 with 8 channels gives 2. A mask with no usable bit, or a
    // message with no Channel, falls back to channel 0.
    const uint32_t channels = word(root, "Channel");
    const int count = table_channel_count();
    for (int p = 0; p < 32 && p < count; ++p) {
        if ((channels >> p) & 1u)
            return p;
    }
    return 0;
}

void connection::set_smart_subtypes(int channel, uint32_t word)
{
    alarm_entry& a = alarms().status[channel];
    // The six subtype fields (15 to 20) are cleared first, so a subtype that has left the word
    // ends. They stay 0 while the channel's smart alarm is off.
    std::memset(a.field + smart_lcd, 0, 6);
    if (a.field[smart_alarm] == 0)
        return;
    // Entry i maps a bit of the word to field smart_lcd + i: bit 3 is "smart lcd", bit 5 is "smart
    // sod" and bit 9 is "smart cc". A set subtype copies the smart alarm's own value, 1 or 2.
    static const unsigned kBits[] = { 3, 5, 6, 7, 8, 9 };
    for (int i = 0; i < 6; ++i) {
        if ((word >> kBits[i]) & 1u)
            a.field[smart_lcd + i] = a.field[smart_alarm];
    }
}

void connection::update_alarm_status(unsigned id, const Json::Value& root)
{
    // Cleared for each message, so only a field that this message touched makes the report at the
    // end go out.
    m_alarm_changed = 0;
    // record() returns a copy, so the type and the page-control bit read below come from one
    // record for the whole message.
    const device_record rec = record();
    const int type = record_device_type(rec);
    const int count = table_channel_count();
    const int channel = message_channel(root);
    // Only a Status of exactly 1 raises the field. Any other value, including a missing one,
    // clears it.
    const bool on = word(root, "Status") == 1;
    auto set_field = [&](int field) {
        alarms().status[channel].field[field] = on ? 1 : 0;
        m_alarm_changed = 1;
    };

    switch (id) {
    case VLNET_MSG_MOTION_ALARM:
        // Motion, I/O and PIR messages count only for a camera, and only while its record status
        // has not taken over that alarm type. update_record_status sets these by-record flags.
        if (type == kDeviceTypeIpc && !m_motion_by_record)
            set_field(motion_alarm);
        break;
    case VLNET_MSG_IO_ALARM:
        if (type == kDeviceTypeIpc && !m_io_by_record)
            set_field(io_alarm);
        break;
    case VLNET_MSG_PIR_ALARM:
        if (type == kDeviceTypeIpc && !m_pir_by_record)
            set_field(pir_alarm);
        break;
    case VLNET_MSG_VIDEO_HIDE_ALARM:
        set_field(lens_cover_alarm);
        break;
    case VLNET_MSG_INTEL_IPC_PEA_ALARM:
        set_field(lcd_alarm);
        break;
    case VLNET_MSG_INTEL_IPC_PEA_AREA_ALARM:
        set_field(pid_alarm);
        break;
    case VLNET_MSG_IPC_OSC_ALARM:
        set_field(sod_alarm);
        break;
    case VLNET_MSG_ALARM_INT_MANAGE: {
        const uint32_t alarm_type = word(root, "AlarmType");
        if (type == kDeviceTypeIpc) {
            // The camera's web client raised this one: its subtypes count,
            // the smart alarm itself does not.
            if (word(root, "MsgValidFlagIPCWeb") != 1)
                set_field(smart_alarm);
            // Subtypes are refreshed from AlarmType even when the smart field was not set here;
            // they copy whatever value that field already holds.
            set_smart_subtypes(channel, alarm_type);
        } else if (type == kDeviceTypeNvr || type == kDeviceTypeDvr) {
            // A recorder's mask covers channels 0 to 31; how it reports the
            // smart state of channels beyond is not known.
            const uint32_t mask = word(root, "Channel");
            const uint32_t states = word(root, "Status");
            // Each mask bit picks a channel whose smart alarm is rewritten: first cleared, then
            // set to 1 if the matching Status bit is set. For example, mask 0b101 with Status
            // 0b001 sets channel 0 and clears channel 2.
            for (int c = 0; c < count && c < 32; ++c) {
                if (!((mask >> c) & 1u))
                    continue;
                alarms().status[c].field[smart_alarm] = 0;
                m_alarm_changed = 1;
                if ((states >> c) & 1u)
                    alarms().status[c].field[smart_alarm] = 1;
                set_smart_subtypes(c, alarm_type);
            }
        }
        break;
    }
    case VLNET_MSG_HDD_STATUS_REPORT: {
        // Cameras report a healthy disk as 2, recorders as 1.
        const uint32_t disk = word(root, "HddStatus");
        const uint32_t healthy = type == kDeviceTypeIpc ? 2 : 1;
        // Any value other than the healthy code, including a missing one, sets disk alarm 2 on
        // channel 0. A camera that sends 1 therefore raises it.
        alarms().status[0].field[disk_alarm] = disk == healthy ? 0 : 2;
        m_alarm_changed = 1;
        break;
    }
    case VLNET_MSG_RECORD_STATUS_REPORT:
        if (type == kDeviceTypeIpc) {
            // Only a camera's record status is used. Its record field is cleared first, and the
            // row table in update_record_status then sets the new value.
            alarms().status[channel].field[record_alarm] = 0;
            m_alarm_changed = 1;
            update_record_status(channel, root);
        }
        break;
    case VLNET_MSG_DEV_ALL_STATUS:
        // Bit 18 of page_control gates the derivation. The record kept from the last message 610
        // is copied under m_state_lock, so the derivation runs without holding that lock.
        if ((rec.page_control >> 18) & 1u) {
            all_status_record kept;
            {
                std::lock_guard<std::mutex> hold(m_state_lock);
                kept = m_all_status_record;
            }
            derive_all_status(kept, rec.channel_num);
        }
        break;
    default:
        break;
    }

    // A message that changed nothing, or an id with no case, sends no report.
    if (m_alarm_changed)
        report_alarms(Json::Value(Json::objectValue));
}

void connection::update_record_status(int channel, const Json::Value& root)
{
    // A camera that records on an alarm reports the alarm through its
    // record status; while it does, its alarm messages of that type are
    // ignored.
    // (recording, type) -> the field's value and the by-record flag it sets.
    static const struct {
        bool recording;
        uint32_t type;
        int field;
        int8_t value;
        // Points at the by-record flag the row writes, or is null when the row writes none.
        uint8_t connection::*by_record;
        uint8_t flag;
    } kRows[] = {
        { true, 0, record_alarm, 2, nullptr, 0 },
        { true, 2, motion_alarm, 2, &connection::m_motion_by_record, 1 },
        { true, 3, io_alarm, 2, &connection::m_io_by_record, 1 },
        { true, 13, smart_alarm, 2, nullptr, 0 },
        { true, 15, pir_alarm, 2, &connection::m_pir_by_record, 1 },
        { false, 5, motion_alarm, 0, &connection::m_motion_by_record, 0 },
        { false, 6, io_alarm, 0, &connection::m_io_by_record, 0 },
        { false, 13, smart_alarm, 2, nullptr, 0 },
        { false, 14, smart_alarm, 0, nullptr, 0 },
        { false, 15, pir_alarm, 2, &connection::m_pir_by_record, 1 },
        { false, 16, pir_alarm, 0, &connection::m_pir_by_record, 0 },
    };
    // Rows match on both RecordStatus and Type, and no two rows share that pair, so at most one
    // field changes. RecordStatus 1 with Type 2 sets motion to 2 and m_motion_by_record to 1;
    // RecordStatus 0 with Type 5 clears both.
    const bool recording = word(root, "RecordStatus") == 1;
    const uint32_t type = word(root, "Type");
    for (const auto& row : kRows) {
        if (row.recording != recording || row.type != type)
            continue;
        alarms().status[channel].field[row.field] = row.value;
        if (row.by_record)
            this->*row.by_record = row.flag;
    }
}

void connection::derive_all_status(const all_status_record& r, int channels)
{
    // An hdd_status[0] of 1 means the disk is healthy; any other value sets disk alarm 2. This
    // line always marks a change, so every all-status message produces a report.
    alarms().status[0].field[disk_alarm] = r.hdd_status[0] == 1 ? 0 : 2;
    m_alarm_changed = 1;

    const uint32_t smart_word = r.intelligent_status;
    // The record's channel count can exceed the tables, so it is clamped here to keep the loop
    // inside them.
    if (channels > kMaxChannels)
        channels = kMaxChannels;
    for (int c = 0; c < channels; ++c) {
        alarm_entry& a = alarms().status[c];
        auto assign = [&](int field, int8_t value) {
            if (a.field[field] != value) {
                a.field[field] = value;
                m_alarm_changed = 1;
            }
        };
        // The alarm holds while the record says so; what holds no more ends.
        auto hold = [&](bool when, int hold_field, int field, int8_t value) {
            if (!when)
                return false;
            a.field[hold_field] = 1;
            assign(field, value);
            return true;
        };
        // The five hold marks start cleared for each channel. Each hold() that applies sets its
        // mark, and the loop at the end clears every alarm whose mark stayed 0.
        std::memset(a.field, 0, pir_hold + 1);
        const uint32_t rs = record_state(r, c);
        // A code in one of these sets means the device records on that alarm, and the field
        // becomes 2. For example, code 5 holds both motion and I/O.
        hold(one_of(rs, { 3, 5, 8, 10, 12, 13, 15, 17 }), motion_hold, motion_alarm, 2);
        hold(one_of(rs, { 4, 5, 9, 10, 11, 13, 16, 17 }), io_hold, io_alarm, 2);
        hold(rs == 1, record_hold, record_alarm, 2);
        // A live status bit sets the field to 1, overwriting a value of 2 set above for the same
        // field, so the order of these calls decides the result.
        hold(channel_state(r.motion_status, r.motion_status_ext, c), motion_hold, motion_alarm, 1);
        hold(channel_state(r.pir_status, r.pir_status_ext, c), pir_hold, pir_alarm, 1);
        hold(channel_state(r.io_status, r.io_status_ext, c), io_hold, io_alarm, 1);
        hold(channel_state(r.intelligent_chn_status, r.intelligent_chn_status_ext, c), smart_hold,
            smart_alarm, 1);
        // The || stops at the first hold that applies, so the subtypes are set once, from the
        // smart word, with the smart field's value of 2 or 1.
        if (hold(one_of(rs, { 6, 11, 12, 13, 14, 15, 16, 17, 18 }), smart_hold, smart_alarm, 2)
            || hold(smart_word != 0, smart_hold, smart_alarm, 1))
            set_smart_subtypes(c, smart_word);
        hold(one_of(rs, { 7, 8, 9, 10, 14, 15, 16, 17 }), pir_hold, pir_alarm, 2);
        const struct {
            int hold;
            int field;
        } kHeld[] = { { motion_hold, motion_alarm }, { io_hold, io_alarm }, { record_hold, record_alarm },
            { smart_hold, smart_alarm }, { pir_hold, pir_alarm } };
        for (const auto& h : kHeld) {
            if (!a.field[h.hold])
                assign(h.field, 0);
        }
    }
}

void connection::report_alarms(const Json::Value& extra)
{
    const int count = table_channel_count();
    alarm_tables& a = alarms();
    Json::Value list(Json::arrayValue);
    for (int c = 0; c < count; ++c) {
        // A channel with no changes appends null, so the list keeps one entry per channel index.
        Json::Value changes; // null when nothing changed
        for (int f = first_reported; f <= last_reported; ++f) {
            if (a.status[c].field[f] != a.reported[c].field[f])
                changes[kAlarmKeys[f - first_reported]] = a.status[c].field[f];
        }
        list.append(changes);
    }
    // The reported table takes the status even when nothing is sent, so a connection that is
    // inactive now does not resend these changes later.
    std::memcpy(a.reported, a.status, sizeof a.reported);
    if (list.empty() || !m_active.load())
        return;
    send_message("VLSDKAlarmStatus", list);
    // An extra that is not an object is replaced by an empty object. Its members go only into the
    // Ex message, beside alarm_list.
    Json::Value ex = extra.isObject() ? extra : Json::Value(Json::objectValue);
    ex["alarm_list"] = list;
    send_message("VLSDKAlarmStatusEx", ex);
}

void connection::update_channel_online(unsigned id, const char* data, int length)
{
    const int count = table_channel_count();
    if (id == VLNET_MSG_REMOTE_CH_STATUS) {
        {
            std::lock_guard<std::mutex> hold(m_state_lock);
            // With no channel-status record since the login there is nothing to derive, and no
            // report goes out.
            if (!m_have_channel_records)
                return;
            for (int c = 0; c < count; ++c) {
                const bool known = static_cast<size_t>(c) < m_channel_records.size();
                const channel_record* r = known ? &m_channel_records[static_cast<size_t>(c)] : nullptr;
                // A channel is online only when its record has state 2 and no video loss
                // (vloss_state 1). Channels past the end of the records read as offline.
                media_tables().online[c] = r && r->cur_chn_state == 2 && r->vloss_state != 1 ? 1 : 0;
            }
        }
        // The table is read after the lock is released; only this callback thread writes it.
        const int32_t* online = media_tables_read().online;
        Json::Value list(Json::arrayValue);
        for (int c = 0; c < count; ++c) {
            Json::Value e(Json::objectValue);
            e["online"] = online[c] != 0;
            list.append(e);
        }
        // This report goes out on every message 611 while the connection is active, whether or not
        // a value changed.
        if (!list.empty() && m_active.load())
            send_message("VLSDKChannelStatus", list);
    } else if (id == VLNET_MSG_VLOSS_ALARM) {
        // A DVR's video loss: a channel that lost its video is offline.
        const auto r = copy_record<VLNET_ALARM_INFO>(data, static_cast<size_t>(length));
        bool changed = false;
        for (int c = 0; c < count; ++c) {
            const uint32_t mask = c < 32 ? r.channel : r.channel_ex[(c - 32) / 32];
            const uint32_t state = c < 32 ? static_cast<uint32_t>(r.status) : r.status_ex[(c - 32) / 32];
            if (!((mask >> (c % 32)) & 1u))
                continue;
            // A set state bit means the video is lost, so the channel goes offline. For example,
            // mask bit 3 set with state bit 3 clear gives channel 3 the value 1.
            media_tables().online[c] = 1 - static_cast<int32_t>((state >> (c % 32)) & 1u);
            changed = true;
        }
        const int32_t* online = media_tables_read().online;
        Json::Value list(Json::arrayValue);
        for (int c = 0; c < count; ++c) {
            Json::Value e(Json::objectValue);
            e["online"] = online[c] != 0;
            list.append(e);
        }
        // Sent only when at least one channel's mask bit was set.
        if (changed && !list.empty() && m_active.load())
            send_message("VLSDKChannelStatus", list);
    }
}

int32_t connection::online_ex_from_state(int channel, int32_t state) const
{
    const device_record rec = record();
    const int type = record_device_type(rec);
    // A camera, or a record with no type, keeps the value already in the table. For recorders,
    // state codes 2, 3 and 6 count as online.
    if (type == 0 || type == kDeviceTypeIpc)
        return media_tables_read().online_ex[channel];
    const int32_t on = (state == 2 || state == 3 || state == 6) ? 1 : 0;
    // An analogue channel without video is offline whatever it says.
    if (on && channel < rec.analog_ch_num && media_tables_read().aux[channel] != 0)
        return 0;
    // A wireless (battery) camera: online in state 2, asleep otherwise.
    bool wireless = false;
    // The lock is taken only for a channel inside the tables. Bit 25 of the channel's abilities
    // marks a wireless camera.
    if (channel < table_channel_count()) {
        std::lock_guard<std::mutex> hold(m_state_lock);
        wireless = static_cast<size_t>(channel) < m_channel_records.size()
            && ((m_channel_records[static_cast<size_t>(channel)].abilities >> 25) & 1u);
    }
    if (wireless)
        return on == 0 ? 0 : state == 2 ? 1 : 3;
    return on;
}

void connection::update_channel_online_ex(unsigned id, const Json::Value& root)
{
    const device_record rec = record();
    const int type = record_device_type(rec);
    const int count = table_channel_count();
    bool changed = false;
    if (id == VLNET_MSG_REMOTE_CH_STATUS) {
        if (type == kDeviceTypeNvr || type == kDeviceTypeDvr) {
            // Each array entry is one channel, in order. aux is stored before the online value
            // because online_ex_from_state reads it for analogue channels.
            const int n = static_cast<int>(root.size());
            for (int c = 0; c < n && c < count; ++c) {
                const Json::Value& e = root[static_cast<Json::ArrayIndex>(c)];
                media_tables().aux[c] = static_cast<int32_t>(static_cast<int32_t>(word(e, "VLossState")));
                media_tables().online_ex[c] = online_ex_from_state(
                    c, static_cast<int32_t>(static_cast<int32_t>(word(e, "CurChnState"))));
                changed = true;
            }
        }
    } else if (id == VLNET_MSG_VLOSS_ALARM) {
        for (const auto& e : root) {
            const int64_t c = static_cast<int32_t>(word(e, "ch"));
            // Entries name their channel by "ch"; a negative or out-of-range channel is skipped.
            if (c < 0 || c >= count)
                continue;
            const int64_t state = static_cast<int32_t>(word(e, "state"));
            media_tables().aux[c] = static_cast<int32_t>(state);
            // The state is the video loss: a lost analogue channel is
            // offline, as the other online report has it.
            if (type == kDeviceTypeDvr && c < rec.analog_ch_num) {
                media_tables().online_ex[c] = state != 0 ? 0 : 1;
                changed = true;
            }
        }
    } else if (id == VLNET_MSG_DEV_STAT_REPORT) {
        // With the flag set, the report's fields sit at the top level; otherwise they sit under
        // "Data". A value of -1 in either field means there is no channel or state.
        const bool long_record = (rec.flags247 & VLNET_F247_GET_ALARM_CHNS) != 0;
        const Json::Value& report = long_record ? root : vljson::member(root, "Data");
        const int32_t c = static_cast<int32_t>(word(report, "Channel"));
        const int32_t state = static_cast<int32_t>(word(report, "Status"));
        if (c != -1 && state != -1 && c >= 0 && c < count) {
            media_tables().online_ex[c] = online_ex_from_state(c, state);
            changed = true;
        }
    }
    // Reported only when something changed and a message callback is set.
    if (changed && m_message_callback)
        report_channel_online_ex();
}

void connection::report_channel_online_ex()
{
    const int count = table_channel_count();
    // Each channel's value (0, 1 or 3) is both sent and appended to a digit string for the log, so
    // three channels give, for example, "103".
    const int32_t* online_ex = media_tables_read().online_ex;
    Json::Value list(Json::arrayValue);
    std::string values;
    for (int c = 0; c < count; ++c) {
        Json::Value e(Json::objectValue);
        e["online"] = online_ex[c];
        list.append(e);
        values += std::to_string(online_ex[c]);
    }
    log_channel_status(values);
    if (!list.empty())
        send_message("VLSDKChannelStatusEx", list);
}

} // namespace vlsdk
