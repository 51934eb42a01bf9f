// The recording configuration (message 519) and the recording status
// (702) of a device's channels.
//
// 519: the device's settings as a header (VLNET_RECORD_CONFIG_HEADER:
// recording mode, file length 60 minutes, 5 seconds of pre-recording, no
// redundant recording), then one VLNET_RECORD_CONFIG_PARAM per channel:
// recording on, the main stream recorded with audio and pre-recording, the
// main stream's resolution entries and codecs. Kept as written (readKept,
// writeKept): the header with the records of one set.
//
// 702 (read only): one VLNET_RECORD_STATUS_PARAM per channel, from the
// channel's configuration and the stream it records: recording when its
// recording is on, the stream's frame rate, bitrate and resolution. An
// offline channel has no status: its record carries mask word 0 and
// nothing else. A channel whose video is lost (the alarm `video_loss`)
// records no picture: width 65535, height 0.
#include "session/param_messages.h"
#include "settings/stream_osd.h"
#include "vlnet.h"
#include "wire.h"

#include <cstring>

namespace devsim
{

namespace
{

constexpr int kRecordMainStream = 0;

void configFactory(const Device& d, int index, std::uint8_t* rec, std::size_t size)
{
    if (index == kHeaderChannel && size == sizeof(VLNET_RECORD_CONFIG_HEADER)) {
        VLNET_RECORD_CONFIG_HEADER h {};
        h.size = sizeof h;
        h.pack_time = 60;
        h.pre_record_time = 5;
        std::memcpy(rec, &h, sizeof h);
        return;
    }
    if (index < 0 || index >= int(d.channels.size()) || size != sizeof(VLNET_RECORD_CONFIG_PARAM))
        return;
    const VLNET_STREAM_PARAM main = streamRecord(d, kRecordMainStream, index);
    VLNET_RECORD_CONFIG_PARAM c {};
    c.size = sizeof c;
    c.channel_mask = vlwire::channelMaskWord(index);
    c.record_on = 1;
    c.record_stream = 0;
    c.pre_record_on = 1;
    c.record_audio = 1;
    std::memcpy(c.resolutions, main.resolutions, sizeof c.resolutions);
    c.resolution_count = main.resolution_count;
    c.resolution_index = main.resolution_index;
    c.enc_type_list = main.used_enc_type;
    c.enc_type = main.video_enc_type;
    c.page_bits = 0x01;
    std::memcpy(rec, &c, sizeof c);
}

// The configuration of channel `c`: as last written, else the factory's.
VLNET_RECORD_CONFIG_PARAM configOf(const Device& d, int c)
{
    VLNET_RECORD_CONFIG_PARAM r {};
    const auto it = d.params.find({ VLNET_PARAM_RECORD_CONFIG, c });
    if (it != d.params.end() && it->second.size() == sizeof r)
        std::memcpy(&r, it->second.data(), sizeof r);
    else
        configFactory(d, c, reinterpret_cast<std::uint8_t*>(&r), sizeof r);
    return r;
}

std::int32_t readStatus(const Device& d, ParamRead& r)
{
    for (int c : r.channels) {
        VLNET_RECORD_STATUS_PARAM s {};
        s.size = sizeof s;
        const Channel& ch = d.channels[std::size_t(c)];
        if (ch.online) {
            const VLNET_RECORD_CONFIG_PARAM config = configOf(d, c);
            const int stream = config.record_stream == 1 ? 1 : kRecordMainStream;
            const StreamSettings& settings = ch.streams[std::size_t(stream)];
            const VLNET_STREAM_PARAM record = streamRecord(d, stream, c);
            s.channel_mask = vlwire::channelMaskWord(c);
            s.recording = config.record_on ? 1 : 0;
            s.record_on = config.record_on;
            s.record_stream = std::uint8_t(stream);
            s.fps = record.fps;
            s.bitrate = std::uint32_t(
                settings.custom ? settings.customBitrate : levelBitrate(stream, settings.level));
            if (ch.alarms.videoLoss) {
                s.width = 65535;
                s.height = 0;
            } else {
                s.width = record.resolutions[record.resolution_index % 8].width;
                s.height = record.resolutions[record.resolution_index % 8].height;
            }
        }
        std::memcpy(r.addRecord(), &s, sizeof s);
    }
    return vlwire::kOk;
}

} // namespace

ParamRows recordingParamRows()
{
    ParamRows rows = {
        { VLNET_PARAM_RECORD_CONFIG, RestoreCategory::Record, readKept, writeKept, ParamCount::Channels,
            configFactory },
        { VLNET_PARAM_RECORD_STATUS, RestoreCategory::None, readStatus, nullptr },
    };
    rows[1].ownMaskWords = true;
    return rows;
}

} // namespace devsim
