/*
 * Builds what a device sends from a Device's state: the fixed-size VLNet binary records, each
 * zeroed with memset and then filled field by field, and the JSON answers of an HTTP login and of
 * the probe. deviceInfoRecord is the common source: alarmMessage reads its flags to choose the
 * long or the short alarm record, and probeDescription takes ports, channel count and API version
 * from it. channelMasks and putText fill the channel bit masks and fixed text slots that several
 * records share. Clock fields come from the host's local time at the moment each record is built.
 */
#include "model/records.h"

#include "common/json.h"
#include "model/record_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace devsim
{

void putText(char* slot, std::size_t size, const std::string& text)
{
    // Zeroing first pads a short text with NULs; a longer text keeps only its first `size` bytes,
    // so "abcdef" in a 4-byte slot becomes "abcd" with no terminator.
    std::memset(slot, 0, size);
    std::memcpy(slot, text.data(), std::min(size, text.size()));
}

namespace
{

// Bit n of a 32-bit mask for channels 0..31, and the 8 extension words for
// channels 32 and up.
void channelMasks(int channels, bool on, std::uint32_t* base, std::uint32_t* ext)
{
    *base = 0;
    // Both masks are cleared even when `on` is false, so a right the user lacks reads as no
    // channels at all.
    std::memset(ext, 0, 8 * sizeof(std::uint32_t));
    if (!on)
        return;
    // At most 288 channels fit: 32 in the base word and 256 in the eight extension words. Channel
    // 40, for instance, sets bit 8 of ext[0].
    for (int c = 0; c < channels && c < 32 + 256; ++c) {
        if (c < 32)
            *base |= 1u << c;
        else
            ext[(c - 32) / 32] |= 1u << ((c - 32) % 32);
    }
}

VLNET_TIME now()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    // The record clock is the host's local time, not UTC.
    localtime_r(&t, &tm);
    VLNET_TIME out {};
    out.year = std::uint16_t(tm.tm_year + 1900);
    out.month = std::uint8_t(tm.tm_mon + 1);
    out.day = std::uint8_t(tm.tm_mday);
    out.hour = std::uint8_t(tm.tm_hour);
    out.minute = std::uint8_t(tm.tm_min);
    out.second = std::uint8_t(tm.tm_sec);
    return out;
}

} // namespace

VLNET_DEVICE_INFO deviceInfoRecord(const Device& d, const User* user)
{
    VLNET_DEVICE_INFO r;
    std::memset(&r, 0, sizeof(r));
    std::uint64_t type = d.typeWord();
    r.low_type = std::uint32_t(type);
    r.high_type = std::uint32_t(type >> 32);
    putText(r.dev_ver, sizeof(r.dev_ver), d.firmware);
    putText(r.device_name, sizeof(r.device_name), d.name);
    putText(r.mac_addr, sizeof(r.mac_addr), d.mac);
    r.device_id = d.deviceId;
    int channels = int(d.channels.size());
    // Without a user every right is off, so all four channel masks come out empty.
    // probeDescription and alarmMessage call it this way and read only fields that do not depend
    // on rights.
    Rights rights = user ? user->rights : Rights { false, false, false, false, false };
    r.user_set_right = rights.settings ? 1 : 0;
    channelMasks(channels, rights.preview, &r.preview_channel, r.preview_channel_ex);
    channelMasks(channels, rights.playback, &r.playback_channel, r.playback_channel_ex);
    channelMasks(channels, rights.backup, &r.backup_channel, r.backup_channel_ex);
    channelMasks(channels, rights.ptz, &r.ptz_control_channel, r.ptz_control_channel_ex);
    r.user_preview = rights.preview;
    r.user_playback = rights.playback;
    r.user_backup = rights.backup;
    r.user_ptz_control = rights.ptz;
    r.user_key = d.deviceId ^ 0x5A5A5A5Au;
    // A nonzero videoFormat counts 30 frames a channel, zero counts 25: 16 channels give 480 or
    // 400.
    r.total_fps = std::uint16_t(channels * (d.videoFormat ? 30 : 25));
    // Counts above 255 are clamped to fit the byte; sys_channel_num below carries the full count.
    r.channel_num = std::uint8_t(channels > 255 ? 255 : channels);
    r.video_format = std::uint8_t(d.videoFormat);
    r.alarm_in_num = std::uint8_t(d.alarmIn);
    r.alarm_out_num = std::uint8_t(d.alarmOut);
    r.is_admin = user && user->admin;
    // A camera reports one audio input; a recorder reports one per channel, clamped like
    // channel_num.
    r.audio_num = d.kind == Kind::Ipc ? 1 : std::uint8_t(channels > 255 ? 255 : channels);
    r.sub_stream_min = 1;
    r.sub_stream_max = 2;
    putText(r.product_name, sizeof(r.product_name), d.model);
    r.flags228 = VLNET_F228_RTSP_PAGE_ENABLE | VLNET_F228_C32_PASSWORD | VLNET_F228_FILE_SYSTEM;
    r.flags230 = VLNET_F230_AUTO_MAINTENANCE;
    // Cameras announce PTZ support; recorders set bit 4 only for Kind::Nvr, and every other kind
    // leaves the byte 0.
    r.flags232
        = d.kind == Kind::Ipc ? VLNET_F232_PTZ_SUPPORTED : std::uint8_t((d.kind == Kind::Nvr ? 1 : 0) << 4);
    r.ui_type = 50;
    r.analog_ch_num = std::uint8_t(d.analogChannels);
    r.flags247 = VLNET_F247_GET_ALARM_CHNS;
    putText(r.p2p_id, sizeof(r.p2p_id), d.p2pId);
    r.user_id = 0;
    // The user's index is found by address, so `user` must point into d.users to be reported;
    // otherwise the id stays 0.
    for (std::size_t i = 0; i < d.users.size(); ++i)
        if (user && &d.users[i] == user)
            r.user_id = std::uint8_t(i);
    putText(r.device_type, sizeof(r.device_type), d.model);
    putText(r.serial_number, sizeof(r.serial_number), d.serial);
    r.sys_channel_num = std::uint32_t(channels);
    putText(r.device_name2, sizeof(r.device_name2), d.name);
    r.https_port = d.net.httpsPort;
    putText(r.http_api_version, sizeof(r.http_api_version), "1.0");
    r.support_http_api_config_net = 1;
    r.support_new_schedule = 1;
    // Runs after every field is set, so whatever the device's record fields write replaces the
    // values built above, flags247 included.
    applyRecordFields(r, d.recordFields);
    return r;
}

std::vector<std::uint8_t> channelStatusMessage(const Device& d)
{
    // One fixed-size record per channel, laid end to end; zero channels give an empty payload.
    std::vector<std::uint8_t> out(d.channels.size() * sizeof(VLNET_CHANNEL_STATUS));
    std::uint64_t type = d.typeWord();
    for (std::size_t c = 0; c < d.channels.size(); ++c) {
        VLNET_CHANNEL_STATUS r;
        std::memset(&r, 0, sizeof(r));
        r.record_length = sizeof(VLNET_CHANNEL_STATUS);
        r.dev_type_l = std::uint32_t(type);
        r.dev_type_h = std::uint32_t(type >> 32);
        const Channel& ch = d.channels[c];
        putText(r.cur_chn_name, sizeof(r.cur_chn_name), ch.name);
        putText(r.chn_name_ex, sizeof(r.chn_name_ex), ch.name);
        // State 2 marks an online channel and 0 an offline one; an offline channel also reports
        // video loss.
        r.cur_chn_state = ch.online ? 2 : 0;
        r.md_state = ch.alarms.motion;
        r.io_state = ch.alarms.io;
        r.vloss_state = !ch.online || ch.alarms.videoLoss;
        r.channel_num = std::uint8_t(c);
        r.ipc_dev_type_flag = d.kind == Kind::Ipc ? 0 : 1;
        r.abilities = ch.abilities;
        r.abilities_ex = ch.abilitiesEx;
        std::copy(ch.abilitiesArr.begin(), ch.abilitiesArr.end(), r.abilities_arr);
        std::memcpy(out.data() + c * sizeof(r), &r, sizeof(r));
    }
    return out;
}

std::vector<std::uint8_t> allStatusMessage(const Device& d)
{
    VLNET_ALL_STATUS r;
    std::memset(&r, 0, sizeof(r));
    r.time = now();
    std::uint32_t ext[8];
    // Recording and motion detection are reported enabled for every channel, but only the base
    // words are kept: their extension words go to the scratch `ext` and are discarded.
    channelMasks(int(d.channels.size()), true, &r.record_enable, ext);
    channelMasks(int(d.channels.size()), true, &r.motion_enable, ext);
    // A channel below 32 goes into the base word. A higher one goes into extension word (c - 32) /
    // 32, but only when that word exists. With 0 words (vloss, cover), channels from 32 up are not
    // reported, and the intelligent mask's 6 words stop at channel 223.
    auto setBit = [](std::uint32_t* base, std::uint32_t* ext, int extWords, std::size_t c) {
        if (c < 32)
            *base |= 1u << c;
        else if ((c - 32) / 32 < std::size_t(extWords))
            ext[(c - 32) / 32] |= 1u << (c % 32);
    };
    std::uint32_t noExt[8] = {};
    for (std::size_t c = 0; c < d.channels.size(); ++c) {
        const Channel& ch = d.channels[c];
        if (!ch.online || ch.alarms.videoLoss)
            setBit(&r.vloss_status, noExt, 0, c);
        if (ch.alarms.motion)
            setBit(&r.motion_status, r.motion_status_ext, 8, c);
        if (ch.alarms.io)
            setBit(&r.io_status, r.io_status_ext, 8, c);
        if (ch.alarms.pir)
            setBit(&r.pir_status, r.pir_status_ext, 8, c);
        if (ch.alarms.smart) {
            setBit(&r.intelligent_chn_status, r.intelligent_chn_status_ext, 6, c);
            // The smart types of all channels in a smart alarm are OR-ed into one field.
            r.intelligent_status |= ch.alarms.smartType;
        }
        if (ch.alarms.cover)
            setBit(&r.camera_cover_state, noExt, 0, c);
        if (ch.alarms.sound)
            setBit(&r.audio_status, r.audio_status_ext, 8, c);
    }
    // Only recorders report a disk in the first slot.
    r.hdd_status[0] = d.kind == Kind::Ipc ? 0 : 1;
    putText(r.old_version, sizeof(r.old_version), d.firmware);
    putText(r.new_version, sizeof(r.new_version), d.firmware);
    putText(r.dev_type, sizeof(r.dev_type), d.model);
    // The same alarm input and output counts fill all 8 entries.
    for (int i = 0; i < 8; ++i) {
        r.input_num[i] = std::uint8_t(d.alarmIn);
        r.output_num[i] = std::uint8_t(d.alarmOut);
    }
    std::vector<std::uint8_t> out(sizeof(r));
    std::memcpy(out.data(), &r, sizeof(r));
    return out;
}

std::optional<DeviceMessage> alarmMessage(const Device& d, int channel, const std::string& type)
{
    if (channel < 0 || channel >= int(d.channels.size()))
        return std::nullopt;
    const Channel& ch = d.channels[std::size_t(channel)];
    // alarmFlag gets a copy, so the returned pointer refers to this local value. An unknown type
    // returns null and so no message.
    ChannelAlarms alarms = ch.alarms;
    const bool* on = alarmFlag(alarms, type);
    if (!on)
        return std::nullopt;
    DeviceMessage m;
    auto bytesOf = [](const auto& record) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
        return std::vector<std::uint8_t>(p, p + sizeof(record));
    };

    // Video hiding has a record of its own; its channel bit exists only for channels 0..31, and a
    // higher channel sends a mask of 0.
    if (type == "cover") {
        VLNET_VIDEO_HIDE_ALARM r;
        std::memset(&r, 0, sizeof(r));
        r.channel = channel < 32 ? 1u << channel : 0;
        r.status = *on ? 1 : 0;
        r.time = now();
        m.id = VLNET_MSG_VIDEO_HIDE_ALARM;
        m.data = bytesOf(r);
        return m;
    }

    // A camera names the channel by its bit; a recorder reports every
    // channel's state of this alarm (video loss: of its video).
    const bool camera = d.kind == Kind::Ipc && type != "video_loss";
    VLNET_ALARM_INFO r;
    std::memset(&r, 0, sizeof(r));
    r.time = now();
    r.abilities = ch.abilities;
    r.abilities_ex = ch.abilitiesEx;
    r.alarm_type = ch.alarms.smartType;
    r.ipc_dev_type_flag = d.kind == Kind::Ipc ? 0 : 1;
    if (camera) {
        r.channel = channel < 32 ? 1u << channel : 0;
        r.status = *on ? 1 : 0;
    } else {
        // A recorder's mask lists every channel up to 288, and its status bits list only the
        // channels in this alarm. With three channels, 0 and 2 in motion, channel is 0b111 and
        // status is 0b101.
        std::uint32_t status = 0;
        for (std::size_t c = 0; c < d.channels.size() && c < 32 + 256; ++c) {
            ChannelAlarms a = d.channels[c].alarms;
            const bool state
                = type == "video_loss" ? (a.videoLoss || !d.channels[c].online) : *alarmFlag(a, type);
            std::uint32_t* mask = c < 32 ? &r.channel : &r.channel_ex[(c - 32) / 32];
            std::uint32_t* bits = c < 32 ? &status : &r.status_ex[(c - 32) / 32];
            *mask |= 1u << (c % 32);
            if (state)
                *bits |= 1u << (c % 32);
        }
        r.status = std::int32_t(status);
    }
    static const struct {
        const char* type;
        std::int32_t id;
    } kIds[] = { { "motion", VLNET_MSG_MOTION_ALARM }, { "io", VLNET_MSG_IO_ALARM },
        { "pir", VLNET_MSG_PIR_ALARM }, { "smart", VLNET_MSG_ALARM_INT_MANAGE },
        { "video_loss", VLNET_MSG_VLOSS_ALARM }, { "sound", VLNET_MSG_SOUND_ALARM_REPORT } };
    // Only the listed types set an id; cover has already returned above.
    for (const auto& k : kIds)
        if (type == k.type)
            m.id = k.id;

    // The choice reads the rights-free device record after its record-field overrides. So an
    // override that clears GetAlarmChns switches every alarm except video loss to the short
    // record.
    const bool longRecord = (deviceInfoRecord(d, nullptr).flags247 & VLNET_F247_GET_ALARM_CHNS) != 0;
    if (longRecord || m.id == VLNET_MSG_VLOSS_ALARM) {
        m.data = bytesOf(r);
    } else {
        // The short record takes only the common fields; channel_ex and status_ex are not carried
        // over.
        VLNET_ALARM_SHORT s;
        std::memset(&s, 0, sizeof(s));
        s.channel = r.channel;
        s.status = r.status;
        s.time = r.time;
        s.abilities = r.abilities;
        s.alarm_type = r.alarm_type;
        s.ipc_dev_type_flag = std::uint8_t(r.ipc_dev_type_flag);
        s.abilities_ex = r.abilities_ex;
        m.data = bytesOf(s);
    }
    return m;
}

Json::Value httpDeviceInfo(const Device& d)
{
    Json::Value o(Json::objectValue);
    o["device_name"] = d.name;
    o["model"] = d.model;
    o["serial_number"] = d.serial;
    o["mac"] = d.mac;
    o["firmware"] = d.firmware;
    o["talkback"] = d.kind == Kind::Ipc ? "TalkHalf" : "TalkFull";
    o["support_playback_new_rec_detail"] = true;
    // Download of recorded files is offered only by recorders.
    o["support_playback_new_rec_file_download"] = d.kind != Kind::Ipc;
    o["support_ai_pic_report"] = false;
    Json::Value answer(Json::objectValue);
    answer["data"] = o;
    return answer;
}

Json::Value httpChannelInfo(const Device& d)
{
    Json::Value items(Json::arrayValue);
    for (const auto& c : d.channels) {
        Json::Value e(Json::objectValue);
        e["channel"] = c.name;
        e["connect_status"] = c.online ? "Online" : "Offline";
        Json::Value ability(Json::arrayValue);
        ability.append("Mainstream");
        ability.append("Substream");
        if (d.kind == Kind::Ipc)
            ability.append("TalkHalf");
        e["ability"] = ability;
        items.append(e);
    }
    Json::Value answer(Json::objectValue);
    // jsoncpp creates the nested objects on access, giving
    // {"data":{"channel_param":{"items":[...]}}}.
    answer["data"]["channel_param"]["items"] = items;
    return answer;
}

Json::Value probeDescription(const Device& d)
{
    // What the device-information record says (and `record` overrides), so
    // that a search and a login report the same device.
    const VLNET_DEVICE_INFO info = deviceInfoRecord(d, nullptr);
    const VLNET_TIME t = now();
    char clock[32];
    // The local clock in the form YYYY-MM-DD hh:mm:ss, which fits the 32-byte buffer.
    std::snprintf(clock, sizeof clock, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(t.year), unsigned(t.month),
        unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    Json::Value o(Json::objectValue);
    o["ip"] = d.net.ip;
    o["host_name"] = d.name;
    o["netmask"] = d.net.mask;
    o["gateway"] = d.net.gateway;
    o["dns1"] = d.net.dns1;
    o["dns2"] = d.net.dns2;
    o["dhcp"] = d.net.dhcp;
    o["pppoe"] = d.net.pppoe;
    o["media_port"] = d.net.mediaPort;
    o["web_port"] = d.net.webPort;
    // The port, the system channel count and the API version come from the record rather than the
    // Device, so record-field overrides show here as they do at login.
    o["https_port"] = info.https_port;
    o["rtsp_port"] = d.net.rtspPort;
    o["ipv6"] = d.net.ipv6;
    o["device_type"] = d.deviceType;
    o["device_type_word"] = Json::UInt64(d.typeWord());
    o["kind"] = kindName(d.kind);
    o["model"] = d.model;
    o["firmware"] = d.firmware;
    o["device_id"] = d.deviceId;
    o["name"] = d.name;
    o["mac"] = d.mac;
    o["serial"] = d.serial;
    o["manufacturer"] = d.manufacturer;
    o["p2p_id"] = d.p2pId;
    o["channels"] = int(d.channels.size());
    o["sys_channel_num"] = info.sys_channel_num;
    o["analog_channels"] = d.analogChannels;
    o["alarm_in"] = d.alarmIn;
    o["alarm_out"] = d.alarmOut;
    o["two_way_talk"] = d.kind == Kind::Ipc ? 1 : 0;
    o["activated"] = d.activated;
    o["http_api_version"]
        = std::string(info.http_api_version, strnlen(info.http_api_version, sizeof info.http_api_version));
    o["http_api_config_net"] = info.support_http_api_config_net;
    o["system_time"] = clock;
    return o;
}

namespace
{

// A JSON string of `bytes` as they are: the quote, the backslash and the
// control characters escaped, every other byte (one that is no UTF-8 too)
// unchanged.
std::string rawJsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(b));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

} // namespace

std::string probeAnswerText(const Device& d)
{
    Json::Value o = probeDescription(d);
    // Both names are removed so the JSON writer never re-encodes them; they are added back below
    // from the raw bytes.
    o.removeMember("host_name");
    o.removeMember("name");
    const std::string rest = vljson::write_compact(o);
    // Dropping the first character of `rest` drops its opening brace. probeDescription always
    // leaves other members, so the comma after the names is always followed by one, as in
    // {"host_name":N,"name":N,"ip":...}.
    const std::string name = rawJsonString(d.name);
    // rest is "{...}" with other members: the two names go first.
    return "{\"host_name\":" + name + ",\"name\":" + name + "," + rest.substr(1);
}

} // namespace devsim
