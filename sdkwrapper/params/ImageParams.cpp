#include "params/ImageParams.h"

#include "common/json.h"
#include "params/channel_record.h"
#include "params/param_bytes.h"
#include "params/param_values.h"
#include "vlnet.h"
#include "vlplay.h"

#include <cstring>
#include <iterator>
#include <utility>

using namespace vlparam;

namespace
{

constexpr int kImage = VLNET_PARAM_IMAGE;
constexpr uint32_t kImageSize = VLNET_PARAM_IMAGE_SIZE;
constexpr size_t kDefaultFlag = 12;

// A sun time: hour and minute written, the second only answered.
constexpr field kSunRows[] = {
    num("Hour", 0, kind::u8),
    num("Minute", 1, kind::u8),
    answered(num("Second", 2, kind::u8)),
};
constexpr field_table kSunTime = table_of(kSunRows);

// Every channel: both profiles and the sun times are written; the bit
// fields of byte 14 are only answered and byte 15 not at all.
constexpr field kListRows[] = {
    num("Chroma", 8, kind::u8),
    num("Brightness", 9, kind::u8),
    num("contrast", 10, kind::u8),
    num("saturation", 11, kind::u8),
    num("Sharpness", 13, kind::u8),
    answered(bits("DisplayRule", 14, 2, 4)),
    answered(bits("ShowDefault", 14, 6, 1)),
    num("Gamma", 16, kind::u8),
    num("Chroma2", 17, kind::u8),
    num("Brightness2", 18, kind::u8),
    num("contrast2", 19, kind::u8),
    num("saturation2", 20, kind::u8),
    num("Sharpness2", 21, kind::u8),
    object("SunRiseTime", 88, kSunTime),
    object("SunSetTime", 92, kSunTime),
};

// One channel's answer (with "sound" beside it): the first profile and all
// three bit fields of byte 14.
constexpr field kChannelRows[] = {
    num("Chroma", 8, kind::u8),
    num("Brightness", 9, kind::u8),
    num("contrast", 10, kind::u8),
    num("saturation", 11, kind::u8),
    num("Sharpness", 13, kind::u8),
    bits("ColorMode", 14, 0, 2),
    bits("DisplayRule", 14, 2, 4),
    bits("ShowDefault", 14, 6, 1),
    num("Gamma", 16, kind::u8),
};

// The value a one-channel set writes for each "key" (index = key; keys 5
// and 6 write no field of the data, an empty key none), and only when the
// data gives it: a key whose value is missing changes nothing of the
// record.
constexpr field kKeyRows[] = {
    field {},
    when_given(num("Brightness", 9, kind::u8)),
    when_given(num("contrast", 10, kind::u8)),
    when_given(num("saturation", 11, kind::u8)),
    when_given(num("Chroma", 8, kind::u8)),
    field {},
    field {},
    when_given(num("Sharpness", 13, kind::u8)),
    // Bits 0-1 of byte 15; its other bits stay.
    when_given(bits("LoadBalancing", 15, 0, 2)),
    when_given(num("Gamma", 16, kind::u8)),
    when_given(num("ColorBright2", 18, kind::u8)),
    when_given(num("contrast2", 19, kind::u8)),
    when_given(num("saturation2", 20, kind::u8)),
    when_given(num("Chroma2", 17, kind::u8)),
    when_given(num("Sharpness2", 21, kind::u8)),
};

// The sun times as a one-channel set writes them: each time, and each of
// its hour and minute, only when the data gives it. The one-channel answer
// does not carry them, so a set made of that answer must leave them be.
constexpr field kSunGivenRows[] = {
    when_given(num("Hour", 0, kind::u8)),
    when_given(num("Minute", 1, kind::u8)),
};
constexpr field_table kSunGiven = table_of(kSunGivenRows);
constexpr field kSunTimesGiven[] = {
    when_given(object("SunRiseTime", 88, kSunGiven)),
    when_given(object("SunSetTime", 92, kSunGiven)),
};
constexpr int kSoundKey = 5;
constexpr int kDefaultKey = 6;

} // namespace

const field_table kVideoSetFields = table_of(kListRows);
const field_table kVideoSetChannelFields = table_of(kChannelRows);

VideoSet::VideoSet()
    : CParamList({ kImage, kImageSize, 0, kVideoSetFields, false, 0, true })
{
}

void VideoSet::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    doc = Json::Value(Json::objectValue);
    record_to_json(state.records.data() + index * kImageSize, kImageSize, kVideoSetFields, doc);
}

void VideoSet::RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    vljson::object_text doc;
    record_to_text(state.records.data() + index * kImageSize, kImageSize, kVideoSetFields, doc);
    doc.write_to(out);
}

std::string VideoSet::QueryChannelParam(device* dev, int channel)
{
    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> record;
    const int result = QueryChannelRecord(dev, kImage, channel, kImageSize, record);
    if (result == 0 || result == 2) {
        // A later set of this channel must not send what the device no
        // longer vouches for.
        copy.state.channel_records.erase(channel);
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    Json::Value doc(Json::objectValue);
    record_to_json(record.data(), record.size(), kVideoSetChannelFields, doc);
    doc["sound"] = VLPlayGetPlayVolume();
    RefreshListRecord(copy.state, channel, kImageSize, record, { kDefaultFlag });
    copy.state.channel_records[channel] = std::move(record);
    Commit(dev, std::move(copy));
    return vljson::write_fast(doc);
}

int VideoSet::SetChannelParam(device* dev, int channel, std::string data)
{
    Json::Value root;
    uint32_t key = 0;
    if (!ReadSetData(data, root) || !root.isObject() || !read_u32(vljson::member(root, "key"), key))
        return kParamSetFailed;

    const int chosen = int32_t(key);
    bool set_volume = false;
    uint32_t volume = 0;
    if (chosen == kSoundKey) {
        if (!read_u32(vljson::member(root, "sound"), volume))
            return kParamSetFailed;
        set_volume = true;
    }
    // What the data writes, whatever record it goes into.
    auto write = [&](std::vector<uint8_t>& record) {
        record[kDefaultFlag] = chosen == kDefaultKey ? 1 : 0;
        if (chosen > 0 && size_t(chosen) < std::size(kKeyRows) && kKeyRows[chosen].key
            && !json_to_record(root, record.data(), record.size(), { &kKeyRows[chosen], 1 }))
            return false;
        if (!json_to_record(root, record.data(), record.size(), table_of(kSunTimesGiven)))
            return false;
        put_u32(record.data() + 4, ChannelMaskWord(channel));
        return true;
    };
    // Data the set refuses is found before any traffic: nothing is asked,
    // nothing sent.
    std::vector<uint8_t> trial(kImageSize, 0);
    if (!write(trial))
        return kParamSetFailed;

    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> record;
    const int asked = ChannelRecordToWrite(
        copy.state, channel, kImageSize,
        [&](std::vector<uint8_t>& r) { return QueryChannelRecord(dev, kImage, channel, kImageSize, r); },
        record);
    if (asked == 0 || asked == 2)
        return asked == 2 ? kParamSetNoRight : kParamSetFailed;
    write(record);

    // Only once the whole data has been read, so that data the set refuses
    // changes nothing, the volume included. The volume's own result does
    // not change the set's.
    if (set_volume)
        VLPlaySetPlayVolume(int32_t(volume));
    const int result = ParamSetResultOf(SendChannelRecord(dev, kImage, record));
    if (result == kParamSetDone) {
        RefreshListRecord(copy.state, channel, kImageSize, record, { kDefaultFlag });
        copy.state.channel_records[channel] = std::move(record);
        Commit(dev, std::move(copy));
    }
    return result;
}
