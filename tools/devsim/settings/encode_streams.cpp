// The encoding records beside the three streams of settings/stream_osd.h:
// the alarm stream (message 815, the stream a channel records while an
// alarm runs) and the mobile stream in area form (704, the part of the
// picture the mobile stream encodes, with the mobile stream's record).
//
// 815: one VLNET_STREAM_PARAM per online channel, so a recorder with an
// offline channel delivers fewer records than it has channels (the device
// cannot know an absent camera's alarm stream). A channel never written
// answers its main stream's record; a write is checked against what the
// main stream offers and kept whole.
//
// 704: one VLNET_AREA_ENCODE_PARAM per channel: the picture's size (the
// main stream's resolution), the area (the whole picture until written),
// the area switch, and the mobile stream's record as message 572 answers
// it. A write sets the mobile stream from the embedded record (checked as
// a 572 write is) and keeps the area as written.
#include "session/param_messages.h"
#include "settings/stream_osd.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>

namespace devsim
{

namespace
{

constexpr int kEncodeMainStream = 0;
constexpr int kMobileStream = 2;

template <typename Record> bool storedRecord(const Device& d, int message, int channel, Record& out)
{
    const auto it = d.params.find({ message, channel });
    if (it == d.params.end() || it->second.size() != sizeof out)
        return false;
    std::memcpy(&out, it->second.data(), sizeof out);
    return true;
}

template <typename Record> std::vector<std::uint8_t> streamBytesOf(const Record& r)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
    return std::vector<std::uint8_t>(b, b + sizeof r);
}

// A device of the same channels and video format, as it leaves the factory.
Device factoryOf(const Device& d)
{
    Device f;
    f.videoFormat = d.videoFormat;
    f.channels.resize(d.channels.size());
    return f;
}

// The channel a written record is for: the one its mask word names, else
// its position; -1 (with `why`) for one the device lacks.
int channelOfRecord(const Device& d, const ParamWrite& w, std::size_t i, std::string* why)
{
    const int named = vlwire::maskWordChannel(vlwire::getU32(w.record(i) + 4));
    const int channel = named == vlwire::kNoSingleChannel ? int(i) : named;
    if (channel >= int(d.channels.size())) {
        *why = "no channel " + std::to_string(channel);
        return -1;
    }
    return channel;
}

std::int32_t refuse(ParamWrite& w, std::size_t i, const std::string& why)
{
    w.note["error"] = "record " + std::to_string(i) + ": " + why;
    return vlwire::kBadRequest;
}

// ---- 815: the alarm stream ----

std::int32_t readAlarmStreams(const Device& d, ParamRead& r)
{
    std::vector<int> online;
    for (int c : r.channels)
        if (d.channels[std::size_t(c)].online)
            online.push_back(c);
    r.channels = online;
    const Device factory = r.defaults ? factoryOf(d) : Device {};
    for (int c : r.channels) {
        VLNET_STREAM_PARAM record;
        if (r.defaults)
            record = streamRecord(factory, kEncodeMainStream, c);
        else if (!storedRecord(d, VLNET_PARAM_ALARM_STREAM, c, record))
            record = keptStreamRecord(d, VLNET_PARAM_MAIN_STREAM, kEncodeMainStream, c);
        std::memcpy(r.addRecord(), &record, sizeof record);
    }
    return vlwire::kOk;
}

std::int32_t writeAlarmStreams(Device& d, ParamWrite& w)
{
    std::vector<std::pair<int, VLNET_STREAM_PARAM>> taken;
    for (std::size_t i = 0; i < w.count; ++i) {
        std::string why;
        const int c = channelOfRecord(d, w, i, &why);
        if (c < 0)
            return refuse(w, i, why);
        if (!d.channels[std::size_t(c)].online)
            return refuse(w, i, "channel " + std::to_string(c) + " is offline");
        VLNET_STREAM_PARAM record;
        std::memcpy(&record, w.record(i), sizeof record);
        // Checked against the main stream's offer on a channel of its own,
        // so the channel's main stream stays as it is.
        Device probe;
        probe.videoFormat = d.videoFormat;
        probe.channels.resize(1);
        if (!applyStreamRecord(probe, kEncodeMainStream, 0, record, &why))
            return refuse(w, i, why);
        taken.emplace_back(c, record);
    }
    Json::Value channels(Json::arrayValue);
    for (const auto& [c, record] : taken) {
        d.params[{ VLNET_PARAM_ALARM_STREAM, c }] = streamBytesOf(record);
        channels.append(c);
    }
    w.note["channels"] = channels;
    return vlwire::kOk;
}

// ---- 704: the mobile stream by area ----

VLNET_AREA_ENCODE_PARAM areaRecord(const Device& d, int c)
{
    VLNET_AREA_ENCODE_PARAM a {};
    a.size = sizeof a;
    a.channel_mask = vlwire::channelMaskWord(c);
    const VLNET_STREAM_PARAM main = streamRecord(d, kEncodeMainStream, c);
    const VLNET_RESOLUTION_ENTRY& picture = main.resolutions[main.resolution_index % 8];
    a.picture_width = std::int16_t(picture.width);
    a.picture_height = std::int16_t(picture.height);
    VLNET_AREA_ENCODE_PARAM kept;
    if (storedRecord(d, VLNET_PARAM_AREA_ENCODE, c, kept)) {
        a.area_x = kept.area_x;
        a.area_y = kept.area_y;
        a.area_width = kept.area_width;
        a.area_height = kept.area_height;
        a.area_switch = kept.area_switch;
        std::memcpy(a.reserved153, kept.reserved153, sizeof a.reserved153);
    } else {
        a.area_width = a.picture_width;
        a.area_height = a.picture_height;
    }
    a.stream = keptStreamRecord(d, VLNET_PARAM_MOBILE_STREAM, kMobileStream, c);
    return a;
}

std::int32_t readAreas(const Device& d, ParamRead& r)
{
    // The factory copy: the whole picture of a new channel's streams.
    const Device factory = r.defaults ? factoryOf(d) : Device {};
    for (int c : r.channels) {
        const VLNET_AREA_ENCODE_PARAM a = areaRecord(r.defaults ? factory : d, c);
        std::memcpy(r.addRecord(), &a, sizeof a);
    }
    return vlwire::kOk;
}

std::int32_t writeAreas(Device& d, ParamWrite& w)
{
    const std::vector<Channel> before = d.channels;
    std::vector<std::pair<int, VLNET_AREA_ENCODE_PARAM>> taken;
    for (std::size_t i = 0; i < w.count; ++i) {
        std::string why;
        const int c = channelOfRecord(d, w, i, &why);
        VLNET_AREA_ENCODE_PARAM a;
        std::memcpy(&a, w.record(i), sizeof a);
        if (c < 0 || !applyStreamRecord(d, kMobileStream, c, a.stream, &why)) {
            d.channels = before;
            return refuse(w, i, why);
        }
        taken.emplace_back(c, a);
    }
    Json::Value channels(Json::arrayValue);
    for (const auto& [c, a] : taken) {
        d.params[{ VLNET_PARAM_AREA_ENCODE, c }] = streamBytesOf(a);
        keepStreamBytes(d, VLNET_PARAM_MOBILE_STREAM, c, a.stream);
        channels.append(c);
    }
    w.note["channels"] = channels;
    return vlwire::kOk;
}

} // namespace

ParamRows encodeParamRows()
{
    return {
        { VLNET_PARAM_ALARM_STREAM, RestoreCategory::Channel, readAlarmStreams, writeAlarmStreams },
        { VLNET_PARAM_AREA_ENCODE, RestoreCategory::Channel, readAreas, writeAreas },
    };
}

} // namespace devsim
