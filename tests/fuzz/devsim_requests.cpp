// What a client sends the device simulator: a session's LOGIN, a probe's
// filter, and multicast discovery datagrams (search, activation, update)
// with the devices each is for.
//   first byte % 3: 0 LOGIN payload, 1 probe filter, 2 a multicast datagram
#include "devsim_fixture.h"
#include "fuzz.h"
#include "model/generate.h"
#include "model/store.h"
#include "multicast/multicast_responder.h"
#include "probe/probe_filter.h"
#include "session/login_request.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace devsim;

namespace
{

struct Fixture {
    std::FILE* quiet = std::fopen("/dev/null", "w");
    EventLog log { quiet ? quiet : stderr };
    DeviceStore store;
    MulticastResponder responder { store, log };
    Fixture()
    {
        GenerateOptions options;
        options.count = 3;
        vlfuzz::addGeneratedDevices(store, options);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture f;
    vlfuzz::Input in(data, size);
    const int kind = in.byte() % 3;
    const std::string rest = in.rest();
    if (kind == 0) {
        readLoginRequest(rest);
    } else if (kind == 1) {
        readProbeFilter(rest);
    } else {
        const MulticastOrigin origin { "v4", "10.0.0.9:5000", "239.255.255.250" };
        // The devices a datagram is for are among those played, as the
        // server hands it to them alone.
        const std::vector<int> played = f.store.ids();
        for (const int id : f.responder.addressees(rest, played)) {
            if (std::find(played.begin(), played.end(), id) == played.end())
                std::abort();
        }
        f.responder.handle(rest, played, origin);
    }
    return 0;
}
