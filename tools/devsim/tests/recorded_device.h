#pragma once
// A device whose recordings catalogue holds three days from 2024-05-01, and
// "now" a week after the first: the device the tests of the downloads and
// the thumbnails find their records on, without a network.
#include "model/device.h"
#include "model/generate.h"
#include "model/recordings.h"

#include <cstdint>

namespace devsim
{

constexpr std::int64_t kRecordedNow = 1714521600 + 7 * 86400;

inline Device recordedDevice()
{
    GenerateOptions options;
    options.inactivePercent = 0;
    Device d = generateDevice(0, options);
    d.recordings = defaultRecordingSchedule();
    d.recordings.firstDay = 1714521600 / 86400;
    d.recordings.days = 3;
    return d;
}

} // namespace devsim
