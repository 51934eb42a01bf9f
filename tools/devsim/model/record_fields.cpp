/*
 * Maps each login-response key to a position and an encoding inside the VLNET_DEVICE_INFO record,
 * so that JSON overrides can be checked, written into a record and read back. One static table,
 * built once by the VL_* macros from offsetof and sizeof, is the only source of positions, and
 * find looks keys up in it. checkRecordField decides whether a JSON value fits a field's kind.
 * applyRecordFields reuses that check to skip any override that does not fit, then writes the
 * value as little-endian bytes, a zero-padded text, eight words, or a bit group masked into its
 * byte. readRecordField decodes the same bytes into the JSON shape an override uses.
 */
#include "model/record_fields.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devsim
{

namespace
{

// How a field is stored: U8, U16 and U32 are little-endian integers of 1, 2 and 4 bytes. Text is a
// fixed slot padded with zeros. Words8 is eight little-endian 32-bit words (32 bytes). Bits is a
// group of bits inside one byte.
enum class FieldKind { U8, U16, U32, Text, Words8, Bits };

// One row of the table: the key, the kind, and the byte offset from the start of the record.
// `size` is used only by Text and `shift`/`width` only by Bits; the other rows leave them at zero.
struct Field {
    const char* key;
    FieldKind kind;
    std::size_t offset;
    std::size_t size = 0; // Text: slot size
    int shift = 0; // Bits: lowest bit
    int width = 0; // Bits: number of bits
};

// Each macro builds a Field from a member of VLNET_DEVICE_INFO, taking its offset with offsetof,
// so positions follow the struct declaration. Words8 rows carry no size: the writer and reader
// assume 32 bytes.
#define VL_U8(key, member)                                                                                   \
    Field                                                                                                    \
    {                                                                                                        \
        key, FieldKind::U8, offsetof(VLNET_DEVICE_INFO, member)                                              \
    }
#define VL_U16(key, member)                                                                                  \
    Field                                                                                                    \
    {                                                                                                        \
        key, FieldKind::U16, offsetof(VLNET_DEVICE_INFO, member)                                             \
    }
#define VL_U32(key, member)                                                                                  \
    Field                                                                                                    \
    {                                                                                                        \
        key, FieldKind::U32, offsetof(VLNET_DEVICE_INFO, member)                                             \
    }
// The slot size is the member's sizeof, so the text limit changes with the declaration.
#define VL_TEXT(key, member)                                                                                 \
    Field                                                                                                    \
    {                                                                                                        \
        key, FieldKind::Text, offsetof(VLNET_DEVICE_INFO, member), sizeof(VLNET_DEVICE_INFO::member)         \
    }
#define VL_WORDS(key, member)                                                                                \
    Field                                                                                                    \
    {                                                                                                        \
        key, FieldKind::Words8, offsetof(VLNET_DEVICE_INFO, member)                                          \
    }
// The member is the byte that holds the bits, followed by the lowest bit and the bit count. For
// example, ("CloudSGSerSwitch", flags230, 1, 4) covers bits 1 to 4 of that byte, which is mask
// 0x1E.
#define VL_BITS(key, member, shift, width)                                                                   \
    Field                                                                                                    \
    {                                                                                                        \
        key, FieldKind::Bits, offsetof(VLNET_DEVICE_INFO, member), 0, shift, width                           \
    }

// A function-local static, so the table is built on the first call and shared afterwards. Its
// order is the listing order, which recordFieldKeys returns as record order.
const std::vector<Field>& fields()
{
    static const std::vector<Field> table = {
        VL_U32("LowType", low_type),
        VL_U32("HighType", high_type),
        VL_TEXT("DevVer", dev_ver),
        VL_TEXT("DeviceName", device_name),
        VL_TEXT("MacAddr", mac_addr),
        VL_U32("DeviceID", device_id),
        VL_U32("UserSetRight", user_set_right),
        VL_U32("PreviewChannel", preview_channel),
        VL_U32("PlayBackChannel", playback_channel),
        VL_U32("BackupChannel", backup_channel),
        VL_U32("PtzControlChannel", ptz_control_channel),
        VL_U8("UserPreview", user_preview),
        VL_U8("UserPlayBack", user_playback),
        VL_U8("UserBackup", user_backup),
        VL_U8("UserPtzControl", user_ptz_control),
        VL_U32("UserKey", user_key),
        VL_U16("TotalFPS", total_fps),
        VL_U8("ChannelNum", channel_num),
        VL_U8("VideoFormat", video_format),
        VL_U8("AlarmInNum", alarm_in_num),
        VL_U8("AlarmOutNum", alarm_out_num),
        VL_U8("AIAnalyzeCap", ai_analyze_cap),
        VL_U8("AIAnalyzeChannels", ai_analyze_channels),
        VL_U8("SerialNum", serial_num),
        VL_U8("ISAdmin", is_admin),
        VL_U8("AudioNum", audio_num),
        VL_U8("ResolutioFrameFix", resolution_frame_fix),
        VL_U8("PreviewOff", preview_off),
        VL_U8("VideoCoverNum", video_cover_num),
        VL_U8("SupportSpot", support_spot),
        VL_U8("SubStreamMin", sub_stream_min),
        VL_U8("SubStreamMax", sub_stream_max),
        VL_U8("PlatformSupport", platform_support),
        VL_U16("ChnInfoSize", chn_info_size),
        VL_U8("SubStreamRestrict", sub_stream_restrict),
        VL_U8("DualtalkShowTag", dualtalk_show_tag),
        VL_U8("RouterShowTag", router_show_tag),
        VL_U8("LANShowTag", lan_show_tag),
        VL_U32("PlatFormShowTag", platform_show_tag),
        VL_TEXT("ProductName", product_name),
        VL_U32("PlatFormSwitch", platform_switch),
        VL_U8("VideoActivateSwitch", video_activate_switch),
        VL_U8("MotionMode", motion_mode),
        VL_U8("ResolutionMode", resolution_mode),
        VL_U8("HidePhonePage", hide_phone_page),
        VL_U8("UpgradeType", upgrade_type),
        VL_U8("ElecLockFlag", elec_lock_flag),
        VL_U16("TotalFPS_960", total_fps_960),
        VL_BITS("WifiStatus", flags228, 0, 1),
        VL_BITS("RtspPageEnable", flags228, 1, 1),
        VL_BITS("FtpPageFlag", flags228, 2, 1),
        VL_BITS("c32PasswordFlag", flags228, 3, 1),
        VL_BITS("EditionDevStatusFlag", flags228, 4, 1),
        VL_BITS("FileSystemFlag", flags228, 5, 1),
        VL_BITS("EditionP2PUidFlag", flags228, 6, 1),
        VL_BITS("EmailFlagSwitch", flags228, 7, 1),
        VL_BITS("EmailScheduleFlag", flags229, 0, 1),
        VL_BITS("PtzHiddenFlag", flags229, 1, 1),
        VL_BITS("c3GFlagSwitch", flags229, 2, 1),
        VL_BITS("c3GFlag", flags229, 3, 1),
        VL_BITS("RecordTypeFlag", flags229, 4, 1),
        VL_BITS("SystemIDCtrl", flags229, 5, 1),
        VL_BITS("FtpPcSendFlag", flags229, 6, 1),
        VL_BITS("CloudStorageFlag", flags229, 7, 1),
        VL_BITS("AutoMaintenance", flags230, 0, 1),
        VL_BITS("CloudSGSerSwitch", flags230, 1, 4),
        VL_BITS("ShieldColorSetFlag", flags230, 5, 1),
        VL_BITS("IntelligentAnalysis", flags230, 6, 1),
        VL_BITS("RemoteUpgradeMode", flags230, 7, 1),
        VL_BITS("CloudeSGType", flags231, 0, 4),
        VL_BITS("CloudeStorageMode", flags231, 4, 1),
        VL_BITS("VBRFlag", flags231, 5, 1),
        VL_BITS("RemoteFtpUpgradeSupport", flags231, 6, 1),
        VL_BITS("MainStreamMutex", flags231, 7, 1),
        VL_BITS("NewAapterQTParamFlag", flags232, 0, 1),
        VL_BITS("PtzSupported", flags232, 1, 1),
        VL_BITS("PasswordSwitch", flags232, 2, 2),
        VL_BITS("NvrFlag", flags232, 4, 2),
        VL_BITS("MaintainUserEnabled", flags232, 6, 1),
        VL_U8("MaxPOENum", max_poe_num),
        VL_U8("UiType", ui_type),
        VL_U8("ChipNum", chip_num),
        VL_U32("ProtocolType", protocol_type),
        VL_BITS("showVersionFlag", flags240, 5, 1),
        VL_BITS("pppoeFlag", flags240, 7, 1),
        VL_BITS("hybirdDVRFlag", flags244, 0, 4),
        VL_BITS("customProtolFlag", flags244, 5, 1),
        VL_U8("AnalogChNum", analog_ch_num),
        VL_BITS("ZeroChFlag", flags247, 1, 1),
        VL_BITS("GetAlarmChns", flags247, 2, 1),
        VL_BITS("CoaxialFlag", flags247, 3, 1),
        VL_BITS("eSATAEnabled", flags247, 4, 4),
        VL_TEXT("p2pId", p2p_id),
        VL_U8("PushType", push_type),
        VL_U8("RemoteSearchLogFlag", remote_search_log_flag),
        VL_BITS("HkDomeFlag", flags287, 1, 1),
        VL_BITS("NewEmailTest", flags287, 4, 1),
        VL_BITS("UserNameFlag", flags287, 5, 1),
        VL_WORDS("PreviewChannel_EX", preview_channel_ex),
        VL_WORDS("PlayBackChannel_EX", playback_channel_ex),
        VL_WORDS("BackupChannel_EX", backup_channel_ex),
        VL_WORDS("PtzControlChannel_Ex", ptz_control_channel_ex),
        VL_U32("PageControl", page_control),
        VL_U8("isFishEye", is_fish_eye),
        VL_U8("isSupportHard_dec", is_support_hard_dec),
        VL_U8("curShowMode", cur_show_mode),
        VL_U8("curStreamNum", cur_stream_num),
        VL_U8("fishEyeflag", fish_eye_flag),
        VL_U8("PreviewNum", preview_num),
        VL_U8("DefualtStream", default_stream),
        VL_U32("PageControl2", page_control2),
        VL_U32("mixZoomPosition", mix_zoom_position),
        VL_U32("maxZoomPosition", max_zoom_position),
        VL_U32("mixFocusPosition", mix_focus_position),
        VL_U32("maxFocusPosition", max_focus_position),
        VL_U8("PTZVersion", ptz_version),
        VL_BITS("WizardFlag", flags460, 0, 1),
        VL_U8("PirAreaMode", pir_area_mode),
        VL_U8("TalkMode", talk_mode),
        VL_U32("ControlBit", control_bit),
        VL_U32("ControlBit2", control_bit2),
        VL_U32("ClientAutoLogoutTime", client_auto_logout_time),
        VL_U8("MaxCloudVideoUploadNum", max_cloud_video_upload_num),
        VL_U8("UserId", user_id),
        VL_WORDS("PreviewCovert", preview_covert),
        VL_U32("PushInfoType", push_info_type),
        VL_WORDS("ControlBitArray", control_bit_array),
        VL_U32("SupportEncAbility", support_enc_ability),
        VL_TEXT("DeviceType", device_type),
        VL_TEXT("SerialNumber", serial_number),
        VL_U8("MaxCloudPictureUploadNum", max_cloud_picture_upload_num),
        VL_U8("MaxFtpVideoUploadNum", max_ftp_video_upload_num),
        VL_U8("MaxFtpPictureUploadNum", max_ftp_picture_upload_num),
        VL_U32("sys_channel_num", sys_channel_num),
        VL_U32("SupportedModifIpcNetmode", supported_modif_ipc_netmode),
        VL_TEXT("DeviceName2", device_name2),
        VL_U32("mobileRemoteSettingProtocol", mobile_remote_setting_protocol),
        VL_U32("SupportRecordTypes", support_record_types),
        VL_U32("https_port", https_port),
        VL_TEXT("http_api_version", http_api_version),
        VL_U8("support_http_api_config_net", support_http_api_config_net),
        VL_U8("support_new_schedule", support_new_schedule),
        // Not in the login response: the byte the wrapper's playback reads.
        VL_U8("PlaybackCapability", playback_capability),
    };
    // Several bit rows share one member byte; their masks keep them from overwriting each other
    // when applied.
    return table;
}

#undef VL_U8
#undef VL_U16
#undef VL_U32
#undef VL_TEXT
#undef VL_WORDS
#undef VL_BITS

// A linear, case-sensitive scan that returns the first row whose key matches. Null means the key
// is unknown, and each caller treats it that way.
const Field* find(const std::string& key)
{
    for (const auto& f : fields())
        if (key == f.key)
            return &f;
    return nullptr;
}

// The largest value a field can hold. For Bits it is (1 << width) - 1: width 1 gives 1 and width 4
// gives 15. The default covers U32; the Text and Words8 callers never ask for it.
std::uint64_t maximum(const Field& f)
{
    switch (f.kind) {
    case FieldKind::U8:
        return 0xFF;
    case FieldKind::U16:
        return 0xFFFF;
    case FieldKind::Bits:
        return (1u << f.width) - 1;
    default:
        return 0xFFFFFFFFu;
    }
}

// The value must be integral and representable as unsigned 64-bit, which rejects negatives,
// fractions and strings, before it is compared with `max`. For a U8 field, 255 passes and 256
// fails.
bool unsignedIn(const Json::Value& v, std::uint64_t max)
{
    return v.isIntegral() && v.isUInt64() && v.asUInt64() <= max;
}

// Writes the low `bytes` bytes of v, least significant first: v = 0x1234 with bytes = 2 gives p[0]
// = 0x34 and p[1] = 0x12. Higher bytes are dropped, so callers check the range first.
void putLE(std::uint8_t* p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// The inverse of putLE. Bytes 0x34, 0x12 read back as 0x1234.
std::uint32_t getLE(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

} // namespace

// Copies every key in table order, for listing what an override may use.
std::vector<std::string> recordFieldKeys()
{
    std::vector<std::string> out;
    for (const auto& f : fields())
        out.push_back(f.key);
    return out;
}

// Messages read "record.<key> <reason>", for example "record.UiType must be an integer from 0 to
// 255". A null `error` only suppresses the message.
bool checkRecordField(const std::string& key, const Json::Value& value, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "record." + key + " " + why;
        return false;
    };
    const Field* f = find(key);
    if (!f)
        return fail("is no field of the device-information record");
    switch (f->kind) {
    // The limit counts bytes of the string. A text exactly as long as its slot passes and fills
    // the slot with no terminating zero; readRecordField bounds its read by the slot size to cope
    // with that.
    case FieldKind::Text:
        if (!value.isString())
            return fail("must be a text");
        if (value.asString().size() > f->size)
            return fail("must fit its " + std::to_string(f->size) + "-byte slot");
        return true;
    // Fewer than eight words, including an empty array, are allowed. Each word must fit 32 bits.
    case FieldKind::Words8:
        if (!value.isArray() || value.size() > 8)
            return fail("must be an array of at most 8 unsigned 32-bit words");
        for (const auto& w : value)
            if (!unsignedIn(w, 0xFFFFFFFFu))
                return fail("must be an array of at most 8 unsigned 32-bit words");
        return true;
    // Integers and bit groups share this branch, and maximum gives each its upper bound. For
    // example, eSATAEnabled (width 4) accepts 0 to 15.
    default:
        if (!unsignedIn(value, maximum(*f)))
            return fail("must be an integer from 0 to " + std::to_string(maximum(*f)));
        return true;
    }
}

// Unknown keys and values that fail the check are skipped silently; the rest are still applied.
// Entries are applied in the map's key order, and each one touches only its own bytes, or its own
// bits within a shared byte.
void applyRecordFields(VLNET_DEVICE_INFO& record, const std::map<std::string, Json::Value>& overrides)
{
    // Offsets in the table are relative to the start of the record, so the record is addressed as
    // raw bytes.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    for (const auto& [key, value] : overrides) {
        const Field* f = find(key);
        // The null error pointer makes a bad override a silent skip rather than a reported
        // failure.
        if (!f || !checkRecordField(key, value, nullptr))
            continue;
        std::uint8_t* p = bytes + f->offset;
        switch (f->kind) {
        // The check has already bounded the value, so truncating it to the field width loses
        // nothing.
        case FieldKind::U8:
            putLE(p, value.asUInt(), 1);
            break;
        case FieldKind::U16:
            putLE(p, value.asUInt(), 2);
            break;
        case FieldKind::U32:
            putLE(p, value.asUInt(), 4);
            break;
        // The whole slot is zeroed first, so a shorter new text leaves no tail of the old one. For
        // example, "ab" written over "abcdef" in an 8-byte slot leaves "ab" and six zero bytes.
        case FieldKind::Text: {
            std::string text = value.asString();
            std::memset(p, 0, f->size);
            std::memcpy(p, text.data(), text.size());
            break;
        }
        // All eight words are cleared, so words past the array's length become zero. For example,
        // [5] gives word 0 = 5 and words 1 to 7 = 0.
        case FieldKind::Words8:
            std::memset(p, 0, 32);
            for (Json::ArrayIndex i = 0; i < value.size(); ++i)
                putLE(p + 4 * i, value[i].asUInt(), 4);
            break;
        // The mask keeps the byte's other bits. For PasswordSwitch (shift 2, width 2) the mask is
        // 0x0C, so value 3 turns byte 0x81 into (0x81 & ~0x0C) | 0x0C = 0x8D. The final & mask
        // drops value bits wider than the field.
        case FieldKind::Bits: {
            std::uint8_t mask = std::uint8_t(((1u << f->width) - 1) << f->shift);
            *p = std::uint8_t((*p & ~mask) | ((value.asUInt() << f->shift) & mask));
            break;
        }
        }
    }
}

// An unknown key gives a null JSON value. Integers and bit groups come back as unsigned values,
// texts as strings, and word arrays as arrays.
Json::Value readRecordField(const VLNET_DEVICE_INFO& record, const std::string& key)
{
    const Field* f = find(key);
    if (!f)
        return Json::Value();
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record) + f->offset;
    switch (f->kind) {
    case FieldKind::U8:
        return Json::UInt(getLE(p, 1));
    case FieldKind::U16:
        return Json::UInt(getLE(p, 2));
    case FieldKind::U32:
        return Json::UInt(getLE(p, 4));
    case FieldKind::Text:
        // The text stops at the first zero byte or at the end of the slot, whichever comes first.
        return std::string(
            reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), f->size));
    // Always returns eight entries, including zeros past however many words were written. A
    // written [5] therefore reads back as [5,0,0,0,0,0,0,0].
    case FieldKind::Words8: {
        Json::Value out(Json::arrayValue);
        for (int i = 0; i < 8; ++i)
            out.append(Json::UInt(getLE(p + 4 * i, 4)));
        return out;
    }
    // Shifts the group down and masks it to its width, so 0x8D read as PasswordSwitch gives 3.
    case FieldKind::Bits:
        return Json::UInt((*p >> f->shift) & ((1u << f->width) - 1));
    }
    // Returned only for a kind the switch above does not name.
    return Json::Value();
}

} // namespace devsim
