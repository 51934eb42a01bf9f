// The parameter messages whose device logic is only to keep what was
// written (readKept, writeKept): one row each, with what its records count
// and, where a client reads values, a filler for the factory copy.
#include "session/param_messages.h"
#include "vlnet.h"

namespace devsim
{

namespace
{

// Image settings (508): chroma, brightness, contrast, saturation and
// sharpness at the middle of their range.
void imageFactory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || size < 22)
        return;
    for (int at : { 8, 9, 10, 11, 13, 17, 18, 19, 20, 21 })
        rec[at] = 50;
    rec[16] = 1; // gamma
}

} // namespace

ParamRows keptParamRows()
{
    constexpr auto read = readKept;
    constexpr auto write = writeKept;
    using C = ParamCount;
    return {
        { VLNET_PARAM_STORAGE, read, write, C::Disks },
        { VLNET_PARAM_IMAGE, read, write, C::Channels, imageFactory },
        { VLNET_PARAM_NETWORK, read, write },
        { VLNET_PARAM_EMAIL, read, write },
        { VLNET_PARAM_MOTION, read, write },
        { VLNET_PARAM_ALARM_IN, read, write, C::AlarmInputs },
        { VLNET_PARAM_RECORD_CONFIG, read, write },
        { VLNET_PARAM_RECORD_PLAN, read, write },
        { VLNET_PARAM_IP_CHANNELS, read, write, C::IpChannels },
        { VLNET_PARAM_RTSP, read, write },
        { VLNET_PARAM_PUSH, nullptr, write },
        { VLNET_PARAM_IPV6, read, write },
        { VLNET_PARAM_RECORD_STATUS, read, nullptr },
        { VLNET_PARAM_AREA_ENCODE, read, write },
        { VLNET_PARAM_LIVE, read, write },
        { VLNET_PARAM_WIZARD, read, write },
        { VLNET_PARAM_PIR, read, write },
        { VLNET_PARAM_PUSH_SUBSCRIPTION, read, write },
        { VLNET_PARAM_DEVICE_INFO2, read, write },
        { VLNET_PARAM_CLOUD_STORAGE, read, write },
        { VLNET_PARAM_ALARM_IN_GROUPS, read, write, C::AlarmInputGroups },
        { VLNET_PARAM_EMAIL2, read, write },
        { VLNET_PARAM_ALARM_STREAM, read, write },
        { VLNET_PARAM_DROPBOX, nullptr, write },
        { VLNET_PARAM_FLOOD_LIGHT, read, write },
        { VLNET_PARAM_CAMERA_NETWORK, nullptr, write },
    };
}

} // namespace devsim
