#pragma once
// The multicast discovery transport of devsim: listens on the discovery port
// (9555) on both families, joined to 239.255.255.250 and ff02::fff3 on every
// interface, and lets MulticastResponder decide what each device answers.
// Answers leave by unicast to the request's source, from the answering
// device's own address of the request's family, after the device's delay.
// A request sent to one device's own address reaches that device only.
#include "model/log.h"
#include "model/store.h"
#include "module.h"
#include "multicast/multicast_responder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <json/value.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devsim
{

class MulticastServer
{
public:
    MulticastServer(boost::asio::io_context& io, DeviceStore& store, EventLog& log, std::uint16_t port);
    // Throws when the port cannot be opened on either family.
    void start();
    void stop();

    // The control command "multicast" (README): fault switches of a device
    // (or of all devices) and the validity of update nonces. On the I/O thread.
    Json::Value control(const Json::Value& request);

    MulticastResponder& responder() { return m_responder; }
    std::uint16_t port() const { return m_port; }

private:
    // The devices that prepare their answers in one turn of the I/O loop.
    static constexpr std::size_t kBatch = 8;
    struct Tally {
        std::size_t batches = 0; // still to prepare
        std::size_t answers = 0;
    };
    void wait(bool v6);
    void receive(bool v6);
    // An answer waiting for its delay to pass.
    struct Due {
        MulticastAnswer answer;
        bool v6 = false;
        boost::asio::ip::udp::endpoint peer;
    };
    using DueList = std::multimap<std::chrono::steady_clock::time_point, Due>;
    // The answers of `targets` to one request, sent or timed by their delays.
    void answer(const std::string& request, const std::vector<int>& targets, const MulticastOrigin& origin,
        bool v6, const boost::asio::ip::udp::endpoint& peer, Tally& tally);
    // Sends the answers whose delay has passed. Called by their timers and
    // before every batch is prepared: a timer's handler queues behind the
    // batches posted before it expired, and on a slow host those of the
    // other requests of a search (one per socket of the searcher) held every
    // answer back past the search's listening time.
    void sendDue();
    void joinGroups();
    // Asks for a receive buffer that holds a burst of requests for every device.
    void sizeBuffer(boost::asio::ip::udp::socket& socket, const char* family);
    void send(const MulticastAnswer& answer, bool v6, const boost::asio::ip::udp::endpoint& peer);

    boost::asio::io_context& m_io;
    DeviceStore& m_store;
    EventLog& m_log;
    std::uint16_t m_port;
    boost::asio::ip::udp::socket m_v4;
    boost::asio::ip::udp::socket m_v6;
    MulticastResponder m_responder;
    // Requests for many devices grow past one ordinary MTU; they are read whole.
    std::vector<char> m_buffer = std::vector<char>(65536);
    DueList m_due; // by the time each is due
};

// The module of the multicast discovery (module.h): the server on
// --multicast-port (none on port 0), its control command "multicast", and
// the part of a device's state that the discovery uses: the device's stable
// key pair ("keys": private and public, hex; a set private key brings its
// public key along).
class MulticastModule : public Module
{
public:
    explicit MulticastModule(const ModuleContext& context);
    ~MulticastModule() override;

    void addCommands(ControlTable& commands) override;
    void start() override;
    void stop() override;

    static const StatePart* statePart();

private:
    const ModuleContext& m_context;
    std::unique_ptr<MulticastServer> m_server;
};

} // namespace devsim
