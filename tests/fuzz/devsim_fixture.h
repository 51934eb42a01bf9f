#pragma once
// Devices as devsim generates them, for the targets that play simulated
// devices.
#include "model/generate.h"
#include "model/store.h"

namespace vlfuzz
{

inline void addGeneratedDevices(devsim::DeviceStore& store, const devsim::GenerateOptions& options)
{
    for (int i = 0; i < options.count; ++i)
        store.add(devsim::generateDevice(i, options));
}

// Two active cameras (0 and 1) and a recorder of four IP channels (2),
// whose fourth channel is offline: what the targets of the device's
// session and parameter messages play against.
inline void addCamerasAndRecorder(devsim::DeviceStore& store)
{
    devsim::GenerateOptions options;
    options.count = 2;
    options.inactivePercent = 0;
    addGeneratedDevices(store, options);
    devsim::Device recorder = devsim::generateDevice(2, options);
    recorder.kind = devsim::Kind::Nvr;
    recorder.analogChannels = 0;
    recorder.channels.resize(4);
    recorder.channels[3].online = false;
    store.add(recorder);
}

} // namespace vlfuzz
