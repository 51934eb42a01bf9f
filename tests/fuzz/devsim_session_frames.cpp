// devsim's session server (session_server.cpp) as a client's byte stream
// reaches it: the frames are taken apart before each is handled, whatever
// the stream holds and wherever it is cut. The session greets, answers in
// whole frames, and closes its end once the client has ended the stream (or
// at once for a stream that is not the protocol).
//   input: as stream_peer.h describes
#include "devsim_fixture.h"
#include "model/log.h"
#include "model/store.h"
#include "session/command_modules.h"
#include "session/session_server.h"
#include "stream_peer.h"
#include "wire.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace devsim_session_frames
{

using namespace devsim;

namespace
{

// One server for the whole run, never started (it opens no listener), on
// its own I/O thread; each input's connection is handed to it.
struct Fixture {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work
        = boost::asio::make_work_guard(io);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    EventLog log { quiet };
    DeviceStore store;
    SessionServer server { io, store, log, 0 };
    // The session commands beyond the login come from the session room's
    // modules, as in the simulator.
    Options options;
    ModuleContext context { io, store, log, options };
    DeviceCommandModule deviceCommands { context };
    ParamModule params { context };
    UpgradeModule upgrades { context };
    RemoteTestModule remoteTests { context };
    std::thread thread;

    Fixture()
    {
        GenerateOptions options;
        options.count = 2;
        options.inactivePercent = 0;
        vlfuzz::addGeneratedDevices(store, options);
        server.setRebootMs(10);
        deviceCommands.addTo(server);
        params.addTo(server);
        upgrades.addTo(server);
        remoteTests.addTo(server);
        thread = std::thread([this] { io.run(); });
    }
    ~Fixture()
    {
        std::promise<void> stopped;
        boost::asio::post(io, [this, &stopped] {
            server.stop();
            stopped.set_value();
        });
        stopped.get_future().wait();
        work.reset();
        io.stop();
        thread.join();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture f;
    vlfuzz::Input in(data, size);
    const vlfuzz::SplitStream stream(in);

    vlfuzz::LoopbackListener listener;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port());
    if (!vlfuzz::connectTo(client, reinterpret_cast<sockaddr*>(&address), sizeof address))
        std::abort();
    const int accepted = listener.accept(20000);
    if (accepted < 0)
        std::abort();
    boost::asio::post(f.io, [accepted] {
        f.server.adopt(boost::asio::ip::tcp::socket(f.io, boost::asio::ip::tcp::v4(), accepted), 0);
    });

    vlfuzz::writeInPieces(client, stream);
    ::shutdown(client, SHUT_WR);
    std::string answers;
    bool reset = false;
    if (!vlfuzz::readUntilClosed(client, answers, 20000, &reset))
        std::abort();
    ::close(client);
    // A session that resets the connection (a stream that is not the
    // protocol) may cut what was on its way.
    if (reset)
        return 0;

    // Whole frames only, the greeting first.
    std::size_t at = 0;
    bool first = true;
    while (at < answers.size()) {
        if (answers.size() - at < vlwire::kHeaderSize)
            std::abort();
        const auto header = vlwire::decodeHeader(reinterpret_cast<const std::uint8_t*>(answers.data() + at));
        if (!header || answers.size() - at - vlwire::kHeaderSize < header->length)
            std::abort();
        if (first && header->command != vlwire::kHello)
            std::abort();
        first = false;
        at += vlwire::kHeaderSize + header->length;
    }
    return 0;
}

} // namespace devsim_session_frames
