// What a client sends a simulated device to download recordings: a
// DOWNLOAD_OPEN payload read and checked against device 0 as its session
// would (the first byte's bits: 1 a user without the playback right, 2 a
// fault at the open, 4 a fault on the way), then, for a taken request of
// at most an hour, the bytes it announces and the first frames it would
// send, made from the device's recordings.
#include "devsim_fixture.h"
#include "fuzz.h"
#include "media/downloads.h"
#include "model/generate.h"
#include "model/store.h"
#include "wire.h"

namespace devsim_download_requests
{

using namespace devsim;

namespace
{

struct Fixture {
    DeviceStore store;
    Fixture()
    {
        GenerateOptions options;
        options.count = 1;
        options.inactivePercent = 0;
        vlfuzz::addGeneratedDevices(store, options);
    }
};

// 2024-05-08, a week after the catalogue's first day.
constexpr std::int64_t kNow = 1715126400;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture f;
    vlfuzz::Input in(data, size);
    const std::uint8_t switches = in.byte();
    const std::string payload = in.rest();
    const auto request
        = vlwire::decodeDownloadOpen(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    if (!request)
        return 0;
    DownloadSettings settings;
    if (switches & 2)
        settings.fault = 293;
    if (switches & 4) {
        settings.fault = 307;
        settings.faultAt = 50;
    }
    std::int32_t refusal = 0;
    DownloadPlan plan;
    f.store.read(0, [&](const Device& d) {
        Device copy = d;
        copy.recordings.firstDay = 1714521600 / 86400;
        const std::string user = (switches & 1) ? "nobody" : copy.users.front().name;
        refusal = downloadRefusal(copy, user, *request, settings, kNow, plan);
    });
    if (refusal)
        return 0;
    if (plan.to - plan.from > 3600 || plan.to < plan.from)
        return 0;
    RecordingFrames frames = downloadFrames(plan, *request, kNow);
    const std::uint64_t bytes = downloadBytes(frames);
    std::vector<std::uint8_t> frame;
    std::uint64_t made = 0;
    for (int i = 0; i < 16 && frames.next(frame); ++i)
        made += frame.size();
    if (bytes < made)
        __builtin_trap();
    return 0;
}

} // namespace devsim_download_requests
