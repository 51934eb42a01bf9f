/*
 * Converts each channel's three video streams and its OSD between four forms: the device's
 * settings, the binary parameter records 570..573, the web API's JSON, and the saved state's JSON.
 * A fixed offer table per stream bounds every value, and checkStream and checkOsd are the common
 * gates for all forms. Each writer edits a copy and stores it only once the checks pass. The
 * binary writers take a whole list or nothing; afterwards they save the written bytes, and
 * keptStreamRecord and keptOsdRecord echo the parts the device does not act on. The module hands
 * the state code its channel hooks and, on attach, registers the web paths.
 */
#include "settings/stream_osd.h"

#include "common/json.h"
#include "session/param_messages.h"
#include "wire.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace devsim
{

namespace
{

// One offered picture size; a width of 0 marks an unused slot, which offersResolution treats as
// not offered.
struct Resolution {
    std::uint16_t width;
    std::uint16_t height;
};

// What each stream offers (see the header).
struct StreamOffer {
    const char* name; // in the state and the web paths
    // Leading slots are filled and the rest stay zero: the mobile stream lists five, so its slots
    // 5 to 7 are not offered.
    Resolution resolutions[8];
    unsigned codecs; // bit VLNET_CODEC_*
    // The number of predefined levels, which matches the length of the stream's table in
    // levelBitrate: 30 for main, 24 for sub and mobile.
    int levels;
    int minCustom;
    int maxCustom;
};

// Indexed by stream number (0 main, 1 sub, 2 mobile), the same numbering streamOfMessage returns.
// Custom bitrates may run 32..16384 on main and 8..5120 on the other two.
constexpr StreamOffer kOffers[kStreamCount] = {
    { "main",
        { { 3840, 2160 }, { 3072, 1728 }, { 2688, 1520 }, { 2560, 1440 }, { 1920, 1080 }, { 1280, 960 },
            { 1280, 720 }, { 704, 576 } },
        1u << VLNET_CODEC_H264 | 1u << VLNET_CODEC_H265 | 1u << VLNET_CODEC_H264_PLUS
            | 1u << VLNET_CODEC_H265_PLUS,
        30, 32, 16384 },
    { "sub",
        { { 1280, 720 }, { 704, 576 }, { 704, 480 }, { 640, 480 }, { 640, 360 }, { 352, 288 }, { 352, 240 },
            { 320, 240 } },
        1u << VLNET_CODEC_H264 | 1u << VLNET_CODEC_H265 | 1u << VLNET_CODEC_MJPEG, 24, 8, 5120 },
    { "mobile", { { 640, 480 }, { 640, 360 }, { 352, 288 }, { 320, 240 }, { 176, 144 } },
        1u << VLNET_CODEC_H264 | 1u << VLNET_CODEC_H265, 24, 8, 5120 },
};

// The devices' predefined bitrates (kbit/s) by level; level 28 of the main
// stream is 3072, out of order.
constexpr int kMainLevels[] = { 32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768,
    896, 1024, 1280, 1536, 1792, 2048, 4096, 5120, 6144, 8192, 10240, 12288, 3072, 16384 };
// Shared by the sub and mobile streams; its 24 entries are their 24 levels.
constexpr int kOtherLevels[] = { 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512,
    768, 1024, 1536, 2048, 3072, 4096, 5120 };

// A codec's position here is its codec number. offersCodec tests that same number as a bit of
// StreamOffer::codecs, so this order has to follow the VLNET_CODEC_* bit numbers.
const char* const kCodecNames[] = { "H264", "H265", "MJPEG", "H264+", "H265+" };
// The position is OsdSettings::dateFormat and the date mode packed into a record's time_date_mode.
const char* const kDateFormats[] = { "YYYY-MM-DD", "MM-DD-YYYY", "DD-MM-YYYY" };
// The state does not know the video format its frame rates will meet: it
// takes what either format allows.
constexpr int kStateFpsLimit = 30;

// The path segment under /API/StreamConfig/ for each stream number.
const char* const kStreamPaths[kStreamCount] = { "MainStream", "SubStream", "MobileStream" };

// Stores the reason only when a sink was given, and always returns false, so a check can end with
// `return fail(...)`.
bool fail(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return false;
}

// Only slots 0..7 exist. For the mobile stream, index 5 is in range but has width 0, so it is
// refused.
bool offersResolution(int stream, int index)
{
    return index >= 0 && index < 8 && kOffers[stream].resolutions[index].width != 0;
}

bool offersCodec(int stream, int codec)
{
    // A number outside the five named codecs is refused whatever bits the offer word has.
    return codec >= 0 && codec < int(std::size(kCodecNames)) && (kOffers[stream].codecs >> codec & 1u);
}

// Matches the "W*H" text that resolutionName builds, within this stream only. "1920*1080" gives 4
// on main and -1 on mobile, where that size is not offered.
int resolutionIndex(int stream, const std::string& text)
{
    for (int i = 0; i < 8; ++i)
        if (offersResolution(stream, i) && resolutionName(stream, i) == text)
            return i;
    return -1;
}

// The match is exact and case-sensitive ("h264" gives -1), and the stream's offer is not tested;
// checkStream does that.
int codecIndex(const std::string& text)
{
    for (int i = 0; i < int(std::size(kCodecNames)); ++i)
        if (text == kCodecNames[i])
            return i;
    return -1;
}

int dateFormatIndex(const std::string& text)
{
    for (int i = 0; i < int(std::size(kDateFormats)); ++i)
        if (text == kDateFormats[i])
            return i;
    return -1;
}

// The level of `stream` with this bitrate; -1 for none.
int levelOf(int stream, int bitrate)
{
    for (int level = 0; level < kOffers[stream].levels; ++level)
        if (levelBitrate(stream, level) == bitrate)
            return level;
    return -1;
}

// The whole settings of one stream, checked against what it offers.
bool checkStream(int fpsLimit, int stream, const StreamSettings& s, std::string* why)
{
    // The checks run in this order, so the first failing rule is the one reported. The fps limit
    // comes from the caller: maxFps(d) for device writes, kStateFpsLimit for the state. A custom
    // stream's level is not checked, and a predefined stream's custom bitrate is not checked.
    const StreamOffer& offer = kOffers[stream];
    if (!offersResolution(stream, s.resolution))
        return fail(why, "resolution " + std::to_string(s.resolution) + " not offered");
    if (s.fps < 1 || s.fps > fpsLimit)
        return fail(why, "fps " + std::to_string(s.fps) + " outside 1.." + std::to_string(fpsLimit));
    if (!offersCodec(stream, s.codec))
        return fail(why, "codec " + std::to_string(s.codec) + " not offered");
    if (s.custom && (s.customBitrate < offer.minCustom || s.customBitrate > offer.maxCustom))
        return fail(why, "custom bitrate " + std::to_string(s.customBitrate) + " outside its range");
    if (!s.custom && (s.level < 0 || s.level >= offer.levels))
        return fail(why, "level " + std::to_string(s.level) + " not offered");
    return true;
}

bool validName(const std::string& name, std::string* why)
{
    // The limit is in bytes, not characters. A name that fills the whole field is allowed:
    // osdRecord copies it with no terminator and applyOsdRecord reads it back with strnlen.
    if (name.size() > sizeof(VLNET_OSD_PARAM::name))
        return fail(why, "a name of more than 40 bytes");
    if (!vljson::is_valid_utf8(name))
        return fail(why, "a name that is not UTF-8");
    return true;
}

bool checkOsd(const OsdSettings& o, std::string* why)
{
    // Positions must fit the 16-bit record fields that osdRecord casts them into.
    for (int v : { o.nameX, o.nameY, o.dateX, o.dateY })
        if (v < 0 || v > 0xFFFF)
            return fail(why, "a position outside 0..65535");
    // This range must hold, because streamOsdToJson and webOsd index kDateFormats with it
    // unchecked.
    if (o.dateFormat < 0 || o.dateFormat >= int(std::size(kDateFormats)))
        return fail(why, "an unknown date format");
    if (o.timeFormat != 24 && o.timeFormat != 12)
        return fail(why, "a time format other than 24 or 12");
    return true;
}

// "CH<n>" for 1 <= n <= channels: n - 1, else -1.
int channelOfKey(const Device& d, const std::string& key)
{
    // Three to five characters means one to three digits. "CH0" fails the n >= 1 test, "ch1" fails
    // the prefix, and "CH04" is accepted as channel 3.
    if (key.size() < 3 || key.compare(0, 2, "CH") != 0 || key.size() > 5)
        return -1;
    int n = 0;
    for (std::size_t i = 2; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            return -1;
        n = n * 10 + (key[i] - '0');
    }
    return n >= 1 && n <= int(d.channels.size()) ? n - 1 : -1;
}

// The inverse of channelOfKey: channel 0 gives "CH1".
std::string channelKey(int channel)
{
    return "CH" + std::to_string(channel + 1);
}

Json::Value point(int x, int y)
{
    Json::Value p(Json::objectValue);
    p["x"] = x;
    p["y"] = y;
    return p;
}

// The optional position {"x", "y"} of an OSD text; false when it is not one.
bool optPoint(const Json::Value& o, int& x, int& y)
{
    // When pos is absent or null, the call succeeds and x and y keep their values. isObject is
    // tested first, so no member is read from a non-object.
    const Json::Value& p = vljson::member(o, "pos");
    if (p.isNull())
        return true;
    vljson::reader r(p, vljson::policy::exact);
    return p.isObject() && r.read("x", x) && r.read("y", y);
}

// A stream's settings from the web's or the state's members.
bool streamFromJson(int stream, const Json::Value& v, StreamSettings& s, std::string* why)
{
    // Merges onto `s`: only the members present change it. The web form names the codec
    // "video_encode_type" and the state form "codec"; when both are present, the web name wins.
    if (!v.isObject())
        return fail(why, "not an object");
    if (v.isMember("resolution")) {
        const int i = v["resolution"].isString() ? resolutionIndex(stream, v["resolution"].asString()) : -1;
        if (i < 0)
            return fail(why, "resolution not offered");
        s.resolution = i;
    }
    const char* codecKey = v.isMember("video_encode_type") ? "video_encode_type" : "codec";
    if (v.isMember(codecKey)) {
        const int c = v[codecKey].isString() ? codecIndex(v[codecKey].asString()) : -1;
        if (c < 0)
            return fail(why, "unknown codec");
        s.codec = c;
    }
    if (v.isMember("bitrate_mode")) {
        const std::string mode = v["bitrate_mode"].isString() ? v["bitrate_mode"].asString() : "";
        if (mode != "UserDefined" && mode != "Predefined")
            return fail(why, "bitrate_mode is \"UserDefined\" or \"Predefined\"");
        // Set before the custom bitrate below is judged, so a request that switches mode in the
        // same object is judged by its new mode.
        s.custom = mode == "UserDefined";
    }
    // Read into a local so that a value outside the range does not overwrite the stored one while
    // predefined.
    int custom = s.customBitrate;
    vljson::reader r(v, vljson::policy::exact);
    if (!r.read("fps", s.fps) || !r.read("level", s.level) || !r.read("custom_bitrate", custom))
        return fail(why, "fps, level and custom_bitrate are integers");
    // A custom value is kept only where it may stand; the predefined form
    // carries whatever the client read.
    const StreamOffer& offer = kOffers[stream];
    // Example on main: predefined with custom_bitrate 20000 keeps the old value. UserDefined with
    // 20000 stores it, and checkStream then refuses it.
    if (s.custom || (custom >= offer.minCustom && custom <= offer.maxCustom))
        s.customBitrate = custom;
    return true;
}

// The state form: the level number and the custom value, not a bitrate in kbit/s as the web form
// gives.
Json::Value streamToJson(int stream, const StreamSettings& s)
{
    Json::Value o(Json::objectValue);
    o["resolution"] = resolutionName(stream, s.resolution);
    o["fps"] = s.fps;
    o["codec"] = codecName(s.codec);
    o["bitrate_mode"] = s.custom ? "UserDefined" : "Predefined";
    o["level"] = s.level;
    o["custom_bitrate"] = s.customBitrate;
    return o;
}

bool osdFromJson(const Json::Value& v, OsdSettings& o, std::string* why)
{
    if (!v.isObject())
        return fail(why, "not an object");
    if (v.isMember("date_format")) {
        // The format travels as its text ("DD-MM-YYYY"), never as its index.
        const int f = v["date_format"].isString() ? dateFormatIndex(v["date_format"].asString()) : -1;
        if (f < 0)
            return fail(why, "an unknown date format");
        o.dateFormat = f;
    }
    vljson::reader r(v, vljson::policy::exact);
    if (!r.read("show_name", o.showName) || !r.read("show_date", o.showDate) || !r.read("name_x", o.nameX)
        || !r.read("name_y", o.nameY) || !r.read("date_x", o.dateX) || !r.read("date_y", o.dateY)
        || !r.read("time_format", o.timeFormat))
        return fail(why, "flags are true or false, positions and time_format integers");
    return true;
}

} // namespace

// Returns -1 for any other message. The stream rows register only these three messages, so their
// readers and writers always get 0..2.
int streamOfMessage(int message)
{
    switch (message) {
    case VLNET_PARAM_MAIN_STREAM:
        return 0;
    case VLNET_PARAM_SUB_STREAM:
        return 1;
    case VLNET_PARAM_MOBILE_STREAM:
        return 2;
    default:
        return -1;
    }
}

std::string resolutionName(int stream, int index)
{
    // Returns empty for a stream or slot not offered. Main index 4 gives "1920*1080".
    if (stream < 0 || stream >= kStreamCount || !offersResolution(stream, index))
        return std::string();
    const Resolution r = kOffers[stream].resolutions[index];
    return std::to_string(r.width) + "*" + std::to_string(r.height);
}

std::string codecName(int codec)
{
    return codec >= 0 && codec < int(std::size(kCodecNames)) ? kCodecNames[codec] : "";
}

// Stream 0 uses the main table and every other stream the shared one; a level outside the table
// gives 0. Main level 28 and sub level 21 both give 3072.
int levelBitrate(int stream, int level)
{
    if (stream == 0)
        return level >= 0 && level < int(std::size(kMainLevels)) ? kMainLevels[level] : 0;
    return level >= 0 && level < int(std::size(kOtherLevels)) ? kOtherLevels[level] : 0;
}

int maxFps(const Device& d)
{
    // Video format 1 allows 30 fps; any other value allows 25.
    return d.videoFormat == 1 ? 30 : 25;
}

VLNET_STREAM_PARAM streamRecord(const Device& d, int stream, int channel)
{
    // The channel and stream must be in range; both indexes go into the vectors unchecked.
    const StreamSettings& s = d.channels[std::size_t(channel)].streams[std::size_t(stream)];
    const StreamOffer& offer = kOffers[stream];
    VLNET_STREAM_PARAM r {};
    r.size = sizeof r;
    r.channel_mask = vlwire::channelMaskWord(channel);
    r.bitrate_mode = s.custom ? 1 : 0;
    // The level number, not a bitrate: a client maps it through the device's table.
    r.bitrate = std::uint8_t(s.level);
    r.custom_bitrate = std::uint16_t(s.customBitrate);
    r.fps = std::uint8_t(s.fps);
    r.resolution_index = std::uint8_t(s.resolution);
    // Fills only the offered slots. Because they are the leading ones, the list stays contiguous
    // and resolution_count is 8 for main and sub and 5 for mobile.
    for (int i = 0; i < 8; ++i) {
        if (!offersResolution(stream, i))
            continue;
        VLNET_RESOLUTION_ENTRY& e = r.resolutions[i];
        e.width = offer.resolutions[i].width;
        e.height = offer.resolutions[i].height;
        e.frame_rate_min = 1;
        // Each entry states the frame-rate range of the device's current video format and the
        // stream's largest custom bitrate.
        e.frame_rate_max = std::uint8_t(maxFps(d));
        e.bitrate_range = std::uint32_t(offer.maxCustom);
        ++r.resolution_count;
    }
    r.video_enc_type = std::uint8_t(s.codec);
    r.used_enc_type = std::uint8_t(offer.codecs);
    r.have_audio = 1;
    // What the device does not act on, as a new channel has it (a write
    // keeps what it is sent: keptStreamRecord).
    r.video_quality = 4;
    r.audio_switch = stream == 0 ? 1 : 0;
    r.iframe_interval = 50;
    r.video_switch = 1;
    r.audio_enc_type = 1;
    r.profile_level = stream == 0 ? 2 : 1;
    // Bit 2 is the device's own, which a client passes back untouched.
    r.flags = std::uint8_t(0x04 | (offersCodec(stream, VLNET_CODEC_MJPEG) ? VLNET_STREAM_FLAG_USE_JPEG : 0));
    return r;
}

namespace
{

// The bytes of a stream record the device keeps as a client wrote them,
// beside the settings it acts on: bitrate type to audio switch, the
// I-frame interval, video switch and audio codec, profile to the AMR
// switch, the flags and the last eight bytes.
constexpr std::pair<std::size_t, std::size_t> kKeptStreamBytes[]
    = { { 12, 15 }, { 16, 17 }, { 116, 118 }, { 119, 122 }, { 123, 132 } };

} // namespace

VLNET_STREAM_PARAM keptStreamRecord(const Device& d, int message, int stream, int channel)
{
    // The fields the device acts on always come from the current settings. Only the listed byte
    // ranges come from the last written record, so a later state edit still shows through.
    VLNET_STREAM_PARAM r = streamRecord(d, stream, channel);
    const auto it = d.params.find({ message, channel });
    // A stored copy of another size is ignored, and the record stays as streamRecord built it.
    if (it == d.params.end() || it->second.size() != sizeof r)
        return r;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    // The ranges are half-open: {12, 15} copies the three bytes 12, 13 and 14.
    for (const auto& [from, to] : kKeptStreamBytes)
        std::memcpy(bytes + from, it->second.data() + from, to - from);
    return r;
}

void keepStreamBytes(Device& d, int message, int channel, const VLNET_STREAM_PARAM& written)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&written);
    // The whole record is stored, but keptStreamRecord reads back only the kKeptStreamBytes
    // ranges.
    d.params[{ message, channel }] = std::vector<std::uint8_t>(bytes, bytes + sizeof written);
}

bool applyStreamRecord(Device& d, int stream, int channel, const VLNET_STREAM_PARAM& r, std::string* why)
{
    // Starts from the channel's current settings, so a refused record leaves nothing changed.
    StreamSettings s = d.channels[std::size_t(channel)].streams[std::size_t(stream)];
    s.resolution = r.resolution_index;
    s.fps = r.fps;
    s.codec = r.video_enc_type;
    s.custom = r.bitrate_mode != 0;
    // The record carries both bitrate forms; the one of its mode counts,
    // the other is kept where it may stand.
    const StreamOffer& offer = kOffers[stream];
    // Predefined with custom_bitrate 0 on main keeps the old custom value (0 is below 32). Custom
    // with 0 stores it, and checkStream refuses it.
    if (s.custom || (r.custom_bitrate >= offer.minCustom && r.custom_bitrate <= offer.maxCustom))
        s.customBitrate = r.custom_bitrate;
    // A predefined record always sets the level, and checkStream judges it. A custom record sets
    // it only when the byte is a level of this stream, so level 200 in a custom main record leaves
    // the level as it was.
    if (!s.custom || r.bitrate < offer.levels)
        s.level = r.bitrate;
    if (!checkStream(maxFps(d), stream, s, why))
        return false;
    d.channels[std::size_t(channel)].streams[std::size_t(stream)] = s;
    return true;
}

VLNET_OSD_PARAM osdRecord(const Device& d, int channel)
{
    const Channel& ch = d.channels[std::size_t(channel)];
    VLNET_OSD_PARAM r {};
    r.size = sizeof r;
    r.channel_mask = vlwire::channelMaskWord(channel);
    r.name_x = std::uint16_t(ch.osd.nameX);
    r.name_y = std::uint16_t(ch.osd.nameY);
    r.date_x = std::uint16_t(ch.osd.dateX);
    r.date_y = std::uint16_t(ch.osd.dateY);
    // The name is cut to the field, with no terminator when it fills the field.
    std::memcpy(r.name, ch.name.data(), std::min(ch.name.size(), sizeof r.name));
    r.show_name = ch.osd.showName ? 1 : 0;
    r.show_date = ch.osd.showDate ? 1 : 0;
    // Packs the time mode and the date format into one byte, the inverse of the unpacking in
    // applyOsdRecord.
    r.time_date_mode = VLNET_OSD_TIME_DATE(
        ch.osd.timeFormat == 12 ? VLNET_OSD_TIME_12H : VLNET_OSD_TIME_24H, ch.osd.dateFormat);
    return r;
}

namespace
{

// The bytes of an OSD record the device keeps as a client wrote them,
// from the flicker control on: the second names, the multi-row lines, the
// watermark, the colours and what the device offers (a new device has
// them zero).
constexpr std::size_t kKeptOsdFrom = offsetof(VLNET_OSD_PARAM, flicker_ctrl);

} // namespace

VLNET_OSD_PARAM keptOsdRecord(const Device& d, int channel)
{
    // Positions, flags, name and time format come from the settings; the bytes from flicker_ctrl
    // on come from the last written record of the same size.
    VLNET_OSD_PARAM r = osdRecord(d, channel);
    const auto it = d.params.find({ VLNET_PARAM_OSD, channel });
    if (it == d.params.end() || it->second.size() != sizeof r)
        return r;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    std::memcpy(bytes + kKeptOsdFrom, it->second.data() + kKeptOsdFrom, sizeof r - kKeptOsdFrom);
    return r;
}

bool applyOsdRecord(Device& d, int channel, const VLNET_OSD_PARAM& r, std::string* why)
{
    Channel& ch = d.channels[std::size_t(channel)];
    OsdSettings o = ch.osd;
    o.nameX = r.name_x;
    o.nameY = r.name_y;
    o.dateX = r.date_x;
    o.dateY = r.date_y;
    o.showName = r.show_name != 0;
    o.showDate = r.show_date != 0;
    // Byte 58: the time mode in its low nibble, the date format in its high
    // one.
    const int timeMode = VLNET_OSD_TIME_MODE(r.time_date_mode);
    if (timeMode != VLNET_OSD_TIME_24H && timeMode != VLNET_OSD_TIME_12H)
        return fail(why, "a time mode other than 0 (24 hours) or 1 (12)");
    o.timeFormat = timeMode == VLNET_OSD_TIME_12H ? 12 : 24;
    // The high nibble can carry 0..15; checkOsd refuses anything past the last entry of
    // kDateFormats.
    o.dateFormat = VLNET_OSD_DATE_MODE(r.time_date_mode);
    // Stops at the first NUL or at the field's end, whichever comes first.
    const std::string name(r.name, strnlen(r.name, sizeof r.name));
    if (!validName(name, why) || !checkOsd(o, why))
        return false;
    // Stored only after the name and every OSD rule pass.
    ch.osd = o;
    ch.name = name;
    return true;
}

void streamOsdToJson(const Channel& ch, Json::Value& channelJson)
{
    Json::Value streams(Json::objectValue);
    // Keys are the offer names "main", "sub" and "mobile", the same ones applyStreamOsdJson looks
    // up.
    for (int s = 0; s < kStreamCount; ++s)
        streams[kOffers[s].name] = streamToJson(s, ch.streams[std::size_t(s)]);
    channelJson["streams"] = streams;
    Json::Value osd(Json::objectValue);
    osd["show_name"] = ch.osd.showName;
    osd["name_x"] = ch.osd.nameX;
    osd["name_y"] = ch.osd.nameY;
    osd["show_date"] = ch.osd.showDate;
    osd["date_x"] = ch.osd.dateX;
    osd["date_y"] = ch.osd.dateY;
    // dateFormat is trusted to be in range, as every writer checks it through checkOsd.
    osd["date_format"] = kDateFormats[ch.osd.dateFormat];
    osd["time_format"] = ch.osd.timeFormat;
    channelJson["osd"] = osd;
}

// `where` prefixes every error so the caller can say which channel failed. Streams missing from
// the object and a missing osd member are left as they are.
bool applyStreamOsdJson(Channel& ch, const Json::Value& v, std::string* error, const std::string& where)
{
    std::string why;
    if (v.isMember("streams")) {
        const Json::Value& streams = v["streams"];
        if (!streams.isObject())
            return fail(error, where + "streams must be an object {main, sub, mobile}");
        for (int s = 0; s < kStreamCount; ++s) {
            const char* name = kOffers[s].name;
            if (!streams.isMember(name))
                continue;
            StreamSettings settings = ch.streams[std::size_t(s)];
            // The state is held to kStateFpsLimit (30) rather than to the device's video format,
            // which the state does not carry.
            if (!streamFromJson(s, streams[name], settings, &why)
                || !checkStream(kStateFpsLimit, s, settings, &why))
                return fail(error, where + "streams." + name + ": " + why);
            ch.streams[std::size_t(s)] = settings;
        }
    }
    if (v.isMember("osd")) {
        OsdSettings o = ch.osd;
        if (!osdFromJson(v["osd"], o, &why) || !checkOsd(o, &why))
            return fail(error, where + "osd: " + why);
        ch.osd = o;
    }
    return true;
}

// One entry per channel, keyed "CH<n>". "bitrate" is in kbit/s for whichever mode is on; the
// predefined level number itself is not sent.
Json::Value webStream(const Device& d, int stream)
{
    Json::Value info(Json::objectValue);
    for (std::size_t c = 0; c < d.channels.size(); ++c) {
        const StreamSettings& s = d.channels[c].streams[std::size_t(stream)];
        Json::Value o(Json::objectValue);
        o["chn_index"] = channelKey(int(c));
        o["resolution"] = resolutionName(stream, s.resolution);
        o["fps"] = s.fps;
        o["max_fps"] = maxFps(d);
        o["video_encode_type"] = codecName(s.codec);
        o["bitrate_mode"] = s.custom ? "UserDefined" : "Predefined";
        o["bitrate"] = s.custom ? s.customBitrate : levelBitrate(stream, s.level);
        o["custom_bitrate"] = s.customBitrate;
        Json::Value resolutions(Json::arrayValue);
        for (int i = 0; i < 8; ++i)
            if (offersResolution(stream, i))
                resolutions.append(resolutionName(stream, i));
        o["resolution_list"] = resolutions;
        Json::Value codecs(Json::arrayValue);
        for (int i = 0; i < int(std::size(kCodecNames)); ++i)
            if (offersCodec(stream, i))
                codecs.append(kCodecNames[i]);
        o["encode_type_list"] = codecs;
        info[channelKey(int(c))] = o;
    }
    Json::Value data(Json::objectValue);
    data["channel_info"] = info;
    return data;
}

// Every listed channel is checked on a copy of the channel vector, which replaces the device's
// only if all pass. Channels not listed keep their settings.
bool applyWebStream(Device& d, int stream, const Json::Value& data, std::string* why)
{
    if (!data.isObject())
        return fail(why, "no data");
    const Json::Value& info = data["channel_info"];
    if (!info.isObject() || info.empty())
        return fail(why, "no channel_info");
    std::vector<Channel> channels = d.channels;
    for (const std::string& key : info.getMemberNames()) {
        const int c = channelOfKey(d, key);
        if (c < 0)
            return fail(why, "no channel " + key);
        const Json::Value& v = info[key];
        StreamSettings s = channels[std::size_t(c)].streams[std::size_t(stream)];
        if (!streamFromJson(stream, v, s, why))
            return false;
        // The predefined form names its level by the bitrate.
        if (!s.custom && v.isMember("bitrate")) {
            const int level = v["bitrate"].isInt() ? levelOf(stream, v["bitrate"].asInt()) : -1;
            if (level < 0)
                return fail(why, "a bitrate that is no predefined level");
            s.level = level;
        }
        if (!checkStream(maxFps(d), stream, s, why))
            return false;
        channels[std::size_t(c)].streams[std::size_t(stream)] = s;
    }
    d.channels = channels;
    return true;
}

Json::Value webOsd(const Device& d, const Json::Value& request)
{
    std::vector<int> asked;
    // A "channel" array limits the answer to those keys. Keys that are not text or name no channel
    // are skipped, and a repeated key overwrites its own entry. Without the array, every channel
    // is answered.
    const Json::Value& list = request.isObject() ? request["channel"] : Json::Value::nullSingleton();
    if (list.isArray()) {
        for (const Json::Value& k : list) {
            const int c = k.isString() ? channelOfKey(d, k.asString()) : -1;
            if (c >= 0)
                asked.push_back(c);
        }
    } else {
        for (std::size_t c = 0; c < d.channels.size(); ++c)
            asked.push_back(int(c));
    }
    Json::Value info(Json::objectValue);
    for (int c : asked) {
        const Channel& ch = d.channels[std::size_t(c)];
        Json::Value name(Json::objectValue);
        name["show"] = ch.osd.showName;
        name["text"] = ch.name;
        name["pos"] = point(ch.osd.nameX, ch.osd.nameY);
        Json::Value datetime(Json::objectValue);
        datetime["show"] = ch.osd.showDate;
        datetime["date_format"] = kDateFormats[ch.osd.dateFormat];
        datetime["time_format"] = ch.osd.timeFormat;
        datetime["pos"] = point(ch.osd.dateX, ch.osd.dateY);
        Json::Value o(Json::objectValue);
        o["status"] = ch.online ? "Online" : "Offline";
        o["name"] = name;
        o["datetime"] = datetime;
        info[channelKey(c)] = o;
    }
    Json::Value data(Json::objectValue);
    data["channel_max"] = Json::UInt(d.channels.size());
    data["support_copy"] = true;
    data["channel_info"] = info;
    return data;
}

bool applyWebOsd(Device& d, const Json::Value& data, std::string* why)
{
    if (!data.isObject())
        return fail(why, "no data");
    const Json::Value& info = data["channel_info"];
    if (!info.isObject() || info.empty())
        return fail(why, "no channel_info");
    // All or none, as in applyWebStream: edits go to a copy that replaces the channels only at the
    // end.
    std::vector<Channel> channels = d.channels;
    for (const std::string& key : info.getMemberNames()) {
        const int c = channelOfKey(d, key);
        if (c < 0)
            return fail(why, "no channel " + key);
        const Json::Value& v = info[key];
        if (!v.isObject())
            return fail(why, key + " is not an object");
        Channel& ch = channels[std::size_t(c)];
        OsdSettings o = ch.osd;
        std::string name = ch.name;
        if (v.isMember("name")) {
            const Json::Value& n = v["name"];
            vljson::reader r(n, vljson::policy::exact);
            if (!n.isObject() || !r.read("show", o.showName) || !optPoint(n, o.nameX, o.nameY))
                return fail(why, "name: show is true or false, pos {x, y} integers");
            if (n.isMember("text")) {
                if (!n["text"].isString())
                    return fail(why, "name.text is a text");
                // A new name text is judged by validName with the rest below, before anything is
                // stored.
                name = n["text"].asString();
            }
        }
        if (v.isMember("datetime")) {
            const Json::Value& t = v["datetime"];
            vljson::reader r(t, vljson::policy::exact);
            if (!t.isObject() || !r.read("show", o.showDate) || !optPoint(t, o.dateX, o.dateY)
                || !r.read("time_format", o.timeFormat))
                return fail(why, "datetime: show is true or false, pos {x, y} and time_format integers");
            if (t.isMember("date_format")) {
                const int f = t["date_format"].isString() ? dateFormatIndex(t["date_format"].asString()) : -1;
                if (f < 0)
                    return fail(why, "datetime.date_format unknown");
                o.dateFormat = f;
            }
        }
        if (!validName(name, why) || !checkOsd(o, why))
            return false;
        ch.osd = o;
        ch.name = name;
    }
    d.channels = channels;
    return true;
}

// ---- Parameter messages 570..573 ----

namespace
{

// The factory copy of the device's channels: as a restore of the channel
// settings leaves them (the streams and OSD of a new channel, named
// "CH<n>"), offering the frame rates of the device's video format.
Device factoryChannels(const Device& d)
{
    // Only the video format and the channel count are copied; every other setting is that of a new
    // Channel.
    Device f;
    f.videoFormat = d.videoFormat;
    f.channels.resize(d.channels.size());
    for (std::size_t i = 0; i < f.channels.size(); ++i)
        f.channels[i].name = "CH" + std::to_string(i + 1);
    return f;
}

std::int32_t readStreams(const Device& d, ParamRead& r)
{
    const int stream = streamOfMessage(r.message);
    // The factory copy is built only for a defaults query. Otherwise an empty Device stands in
    // unused.
    const Device factory = r.defaults ? factoryChannels(d) : Device {};
    for (int channel : r.channels) {
        // A defaults answer has none of the kept bytes, while a current answer echoes them.
        const VLNET_STREAM_PARAM record = r.defaults ? streamRecord(factory, stream, channel)
                                                     : keptStreamRecord(d, r.message, stream, channel);
        std::memcpy(r.addRecord(), &record, sizeof record);
    }
    return vlwire::kOk;
}

std::int32_t readOsds(const Device& d, ParamRead& r)
{
    const Device factory = r.defaults ? factoryChannels(d) : Device {};
    for (int channel : r.channels) {
        const VLNET_OSD_PARAM record = r.defaults ? osdRecord(factory, channel) : keptOsdRecord(d, channel);
        std::memcpy(r.addRecord(), &record, sizeof record);
    }
    return vlwire::kOk;
}

// Each record names its channel by its mask word; a word that names no
// single channel leaves the record at its position in the list. The
// records are taken all or none.
template <typename Record, typename Apply> std::int32_t writeEach(Device& d, ParamWrite& w, Apply apply)
{
    // Each record is applied to `d` directly. On the first refusal, the whole channel vector goes
    // back to this snapshot, so records already applied are undone.
    const std::vector<Channel> before = d.channels;
    Json::Value channels(Json::arrayValue);
    for (std::size_t i = 0; i < w.count; ++i) {
        Record record;
        std::memcpy(&record, w.record(i), sizeof record);
        const int named = vlwire::maskWordChannel(record.channel_mask);
        // Example: the third record (i = 2), whose mask word names no single channel, goes to
        // channel 2.
        const int channel = named == vlwire::kNoSingleChannel ? int(i) : named;
        std::string why;
        const bool known = channel < int(d.channels.size());
        if (!known)
            why = "no channel " + std::to_string(channel);
        if (!known || !apply(d, channel, record, &why)) {
            d.channels = before;
            w.note["error"] = "record " + std::to_string(i) + ": " + why;
            return vlwire::kBadRequest;
        }
        // This list, in record order, is what writeStreams and writeOsds read back to know each
        // record's channel.
        channels.append(channel);
    }
    w.note["channels"] = channels;
    return vlwire::kOk;
}

std::int32_t writeStreams(Device& d, ParamWrite& w)
{
    const int stream = streamOfMessage(w.message);
    const std::int32_t result = writeEach<VLNET_STREAM_PARAM>(
        d, w, [stream](Device& dev, int channel, const VLNET_STREAM_PARAM& r, std::string* why) {
            return applyStreamRecord(dev, stream, channel, r, why);
        });
    if (result != vlwire::kOk)
        return result;
    // All taken: the bytes the device only keeps are kept now.
    for (std::size_t i = 0; i < w.count; ++i) {
        VLNET_STREAM_PARAM record;
        std::memcpy(&record, w.record(i), sizeof record);
        keepStreamBytes(d, w.message, w.note["channels"][Json::ArrayIndex(i)].asInt(), record);
    }
    return result;
}

std::int32_t writeOsds(Device& d, ParamWrite& w)
{
    const std::int32_t result = writeEach<VLNET_OSD_PARAM>(
        d, w, [](Device& dev, int channel, const VLNET_OSD_PARAM& r, std::string* why) {
            return applyOsdRecord(dev, channel, r, why);
        });
    if (result != vlwire::kOk)
        return result;
    // All taken: what the device does not act on is kept as written.
    for (std::size_t i = 0; i < w.count; ++i)
        d.params[{ VLNET_PARAM_OSD, w.note["channels"][Json::ArrayIndex(i)].asInt() }]
            = std::vector<std::uint8_t>(w.record(i), w.record(i) + w.recordSize);
    return result;
}

} // namespace

ParamRows streamOsdParamRows()
{
    // The three stream messages share one reader and one writer, which pick their stream through
    // streamOfMessage.
    return {
        { VLNET_PARAM_MAIN_STREAM, RestoreCategory::Channel, readStreams, writeStreams },
        { VLNET_PARAM_SUB_STREAM, RestoreCategory::Channel, readStreams, writeStreams },
        { VLNET_PARAM_MOBILE_STREAM, RestoreCategory::Channel, readStreams, writeStreams },
        { VLNET_PARAM_OSD, RestoreCategory::Channel, readOsds, writeOsds },
    };
}

// Registers Get and Set for each stream (for example /API/StreamConfig/SubStream/Set), then the
// OSD pair. The handlers capture `store` by reference, so the store must outlive the web server.
void addStreamOsdPaths(WebServer& web, DeviceStore& store)
{
    for (int stream = 0; stream < kStreamCount; ++stream) {
        const std::string base = std::string("/API/StreamConfig/") + kStreamPaths[stream];
        WebPath get;
        get.handle = [&store, stream](WebCall& c) {
            Json::Value data;
            store.read(c.device, [&](const Device& d) { data = webStream(d, stream); });
            return WebAnswer::success(data);
        };
        web.addPath(base + "/Get", std::move(get));
        WebPath set;
        set.handle = [&store, stream](WebCall& c) {
            std::string why;
            bool ok = false;
            // applyWebStream works on a copy, so a refusal leaves the device as it was, and the
            // answer is "invalid_param" with status 400.
            store.modify(c.device, [&](Device& d) { ok = applyWebStream(d, stream, c.json["data"], &why); });
            if (!ok) {
                c.note["error"] = why;
                return WebAnswer::failure("invalid_param", 400);
            }
            return WebAnswer::success();
        };
        web.addPath(base + "/Set", std::move(set));
    }
    WebPath get;
    get.handle = [&store](WebCall& c) {
        Json::Value data;
        // The whole request is passed so that webOsd can read its optional channel list.
        store.read(c.device, [&](const Device& d) { data = webOsd(d, c.json); });
        return WebAnswer::success(data);
    };
    web.addPath("/API/ChannelConfig/OSD/Get", std::move(get));
    WebPath set;
    set.handle = [&store](WebCall& c) {
        std::string why;
        bool ok = false;
        store.modify(c.device, [&](Device& d) { ok = applyWebOsd(d, c.json["data"], &why); });
        if (!ok) {
            c.note["error"] = why;
            return WebAnswer::failure("invalid_param", 400);
        }
        return WebAnswer::success();
    };
    web.addPath("/API/ChannelConfig/OSD/Set", std::move(set));
}

namespace
{

// Only the channel-level hooks are set; the first two stay null.
const StatePart kStreamOsdState { nullptr, nullptr, streamOsdToJson, applyStreamOsdJson };

} // namespace

StreamOsdModule::StreamOsdModule(const ModuleContext& context)
    : m_store(context.store)
{
}

const StatePart* StreamOsdModule::statePart()
{
    // Every module instance returns the same static object.
    return &kStreamOsdState;
}

void StreamOsdModule::attach(Servers& servers)
{
    // Registers the stream and OSD web paths on the servers' web server, with the store kept at
    // construction.
    addStreamOsdPaths(servers.web, m_store);
}

} // namespace devsim
