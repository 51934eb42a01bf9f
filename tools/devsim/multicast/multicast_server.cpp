#include "multicast/multicast_server.h"

#include "common/hex.h"
#include "control/control_table.h"
#include "model/keys.h"
#include "multicast/datagram.h"
#include "net/udp_io.h"
#include "sys/receive_buffer.h"

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace devsim
{

namespace asio = boost::asio;
using udp = asio::ip::udp;

MulticastServer::MulticastServer(asio::io_context& io, DeviceStore& store, EventLog& log, std::uint16_t port)
    : m_io(io)
    , m_store(store)
    , m_log(log)
    , m_port(port)
    , m_v4(io)
    , m_v6(io)
    , m_responder(store, log)
{
}

void MulticastServer::start()
{
    m_v4.open(udp::v4());
    m_v4.set_option(asio::socket_base::reuse_address(true));
    sizeBuffer(m_v4, "v4");
    enablePacketInfo(m_v4, false, "multicast");
    m_v4.bind(udp::endpoint(udp::v4(), m_port));
    m_v4.non_blocking(true);

    m_v6.open(udp::v6());
    m_v6.set_option(asio::socket_base::reuse_address(true));
    m_v6.set_option(asio::ip::v6_only(true));
    sizeBuffer(m_v6, "v6");
    enablePacketInfo(m_v6, true, "multicast");
    // Device addresses are local only by route (no interface holds them):
    // answering from them needs the permission to use such a source.
    int on = 1;
    if (::setsockopt(m_v6.native_handle(), IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof(on)) != 0)
        throw std::runtime_error("multicast: IPV6_FREEBIND refused");
    m_v6.bind(udp::endpoint(udp::v6(), m_port));
    m_v6.non_blocking(true);

    joinGroups();
    wait(false);
    wait(true);
}

void MulticastServer::sizeBuffer(udp::socket& socket, const char* family)
{
    // The requests of every device played come to this one socket: a batch
    // that updates each device by a request of its own sends one for every
    // device from each of the client's sockets at once (over a thousand for
    // a few hundred devices), and the system drops what the buffer cannot
    // hold while the one loop that answers for all devices is behind.
    const int granted = vlsys::size_receive_buffer(socket);
    if (granted < vlsys::kReceiveBufferBytes)
        m_log.line(std::string("multicast: the ") + family + " socket's receive buffer is "
            + std::to_string(granted) + " bytes; a burst of requests past it is lost");
}

void MulticastServer::stop()
{
    boost::system::error_code ec;
    m_v4.close(ec);
    m_v6.close(ec);
}

void MulticastServer::joinGroups()
{
    std::string refused;
    int joined = joinGroupEverywhere(m_v4, asio::ip::make_address(vlsdk::kMulticastGroupV4), &refused);
    joined += joinGroupEverywhere(m_v6, asio::ip::make_address(vlsdk::kMulticastGroupV6), &refused);
    if (!refused.empty())
        m_log.line("multicast: cannot join on " + refused);
    if (joined == 0)
        m_log.line("multicast: joined no group (no multicast interface)");
}

void MulticastServer::wait(bool v6)
{
    udp::socket& socket = v6 ? m_v6 : m_v4;
    socket.async_wait(udp::socket::wait_read, [this, v6](boost::system::error_code ec) {
        if (ec)
            return;
        try {
            receive(v6);
        } catch (const std::exception& e) {
            // Last resort: one datagram must not end the simulator; it is
            // dropped and the next one read.
            m_log.line(std::string("multicast request dropped: ") + e.what());
        }
        wait(v6);
    });
}

void MulticastServer::receive(bool v6)
{
    udp::socket& socket = v6 ? m_v6 : m_v4;
    for (;;) {
        char* buf = m_buffer.data();
        const auto datagram = receiveWithDestination(socket.native_handle(), buf, m_buffer.size());
        if (!datagram)
            return;
        const std::size_t n = datagram->size;
        const std::string& dest = datagram->dest;
        const udp::endpoint& peer = datagram->peer;
        const std::string peerText = v6
            ? "[" + peer.address().to_string() + "]:" + std::to_string(peer.port())
            : peer.address().to_string() + ":" + std::to_string(peer.port());
        if (!vlsdk::has_datagram_prefix(std::string_view(buf, n)))
            continue;

        auto request = std::make_shared<const std::string>(buf, n);
        std::vector<int> targets;
        if (auto id = m_store.findByIp(dest))
            targets.push_back(*id);
        else if (dest == vlsdk::kMulticastGroupV4 || dest == vlsdk::kMulticastGroupV6)
            targets = m_store.ids();
        // A request for some devices is prepared by those alone: a batch
        // that updates each device by a request of its own sends as many
        // requests as devices (times the client's sockets), and preparing
        // every device played for each of them made the loop's work, while
        // the socket fills, grow with the square of the batch.
        targets = m_responder.addressees(*request, targets);
        if (targets.empty())
            continue;
        MulticastOrigin origin { v6 ? "v6" : "v4", peerText, dest };
        // Each device prepares its answer on its own, as real devices do: a
        // few at a time, each batch's answers on their way before the next
        // batch is prepared. Prepared all at once, a slow host held every
        // answer of a large simulation back until the last one was ready,
        // past the listening time of the search that asked.
        auto tally = std::make_shared<Tally>();
        tally->batches = (targets.size() + kBatch - 1) / kBatch;
        for (std::size_t first = 0; first < targets.size(); first += kBatch) {
            std::vector<int> some(targets.begin() + std::ptrdiff_t(first),
                targets.begin() + std::ptrdiff_t(std::min(first + kBatch, targets.size())));
            asio::post(m_io, [this, request, some = std::move(some), origin, v6, peer, tally] {
                answer(*request, some, origin, v6, peer, *tally);
            });
        }
    }
}

void MulticastServer::answer(const std::string& request, const std::vector<int>& targets,
    const MulticastOrigin& origin, bool v6, const udp::endpoint& peer, Tally& tally)
{
    sendDue();
    auto answers = m_responder.handle(request, targets, origin);
    tally.answers += answers.size();
    if (--tally.batches == 0)
        m_log.line("multicast " + origin.family + " request from " + origin.peer + " to " + origin.to + " ("
            + std::to_string(request.size()) + " bytes): " + std::to_string(tally.answers) + " answer(s)");
    const auto now = std::chrono::steady_clock::now();
    for (auto& answer : answers) {
        if (answer.delayMs <= 0) {
            send(answer, v6, peer);
            continue;
        }
        const auto at = now + std::chrono::milliseconds(answer.delayMs);
        m_due.emplace(at, Due { std::move(answer), v6, peer });
        auto timer = std::make_shared<asio::steady_timer>(m_io, at);
        timer->async_wait([this, timer](boost::system::error_code ec) {
            if (!ec)
                sendDue();
        });
    }
}

void MulticastServer::sendDue()
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_due.empty() && m_due.begin()->first <= now) {
        const Due due = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        send(due.answer, due.v6, due.peer);
    }
}

void MulticastServer::send(const MulticastAnswer& answer, bool v6, const udp::endpoint& peer)
{
    if (!(v6 ? m_v6 : m_v4).is_open())
        return;
    // The device may have moved (an update) or left the network meanwhile:
    // it answers from where it is now, if it is still there.
    std::string from;
    bool online = false;
    m_store.read(answer.device, [&](const Device& d) {
        from = v6 ? d.net.ipv6 : d.net.ip;
        online = d.online();
    });
    if (!online || from.empty())
        return;
    const int fd = (v6 ? m_v6 : m_v4).native_handle();
    for (int copy = 0; copy < answer.copies; ++copy) {
        if (!sendFrom(fd, from, peer, answer.datagram.data(), answer.datagram.size())) {
            m_log.device(answer.device, from,
                "multicast answer to " + peer.address().to_string() + " failed: " + std::strerror(errno));
            return;
        }
    }
}

Json::Value MulticastServer::control(const Json::Value& request)
{
    Json::Value out(Json::objectValue);
    out["ok"] = true;
    auto fail = [&](const std::string& why) {
        Json::Value e(Json::objectValue);
        e["ok"] = false;
        e["error"] = why;
        return e;
    };
    if (request.isMember("nonce_ms")) {
        if (!request["nonce_ms"].isIntegral() || request["nonce_ms"].asInt64() < 1
            || request["nonce_ms"].asInt64() > 3600000)
            return fail("nonce_ms must be an integer from 1 to 3600000");
        m_responder.setNonceValidityMs(request["nonce_ms"].asInt());
    }
    out["port"] = m_port;
    out["nonce_ms"] = m_responder.nonceValidityMs();
    Json::Value dropped(Json::objectValue);
    // Requests the system threw away for want of buffer: devices that never
    // read what was sent to them.
    for (udp::socket* socket : { &m_v4, &m_v6 }) {
        if (!socket->is_open())
            continue;
        if (auto n = vlsys::dropped_datagrams(*socket))
            dropped[socket == &m_v4 ? "v4" : "v6"] = *n;
    }
    out["dropped"] = dropped;

    std::vector<int> ids;
    if (request.get("all", false).asBool()) {
        ids = m_store.ids();
    } else if (request.isMember("device")) {
        const Json::Value& sel = request["device"];
        std::string text = sel.isIntegral() ? std::to_string(sel.asLargestInt())
            : sel.isString()                ? sel.asString()
                                            : "";
        auto id = m_store.find(text);
        if (!id)
            return fail("no such device: " + (text.empty() ? std::string("(none given)") : text));
        ids.push_back(*id);
        out["device"] = *id;
    }
    for (int id : ids) {
        MulticastSwitches s
            = request.get("clear", false).asBool() ? MulticastSwitches {} : m_responder.switches(id);
        std::string why;
        if (!applySwitchesJson(s, request, &why))
            return fail(why);
        m_responder.setSwitches(id, s);
        if (ids.size() == 1)
            out["multicast"] = switchesToJson(s);
    }
    if (request.get("all", false).asBool())
        out["devices"] = int(ids.size());
    return out;
}

namespace
{

void saveKeys(const Device& d, Json::Value& state)
{
    Json::Value keys(Json::objectValue);
    keys["private"] = vlhex::to_hex(d.keys.privateKey.data(), d.keys.privateKey.size());
    keys["public"] = vlhex::to_hex(d.keys.publicKey.data(), d.keys.publicKey.size());
    state["keys"] = keys;
}

bool loadKeys(Device& d, const Json::Value& state, std::string* error)
{
    if (!state.isMember("keys"))
        return true;
    const Json::Value& k = state["keys"];
    vljson::reader r = stateReader(state, "");
    if (!k.isObject())
        r.fail("keys", "an object");
    else if (!readStateHex(k, "private", d.keys.privateKey.data(), d.keys.privateKey.size(), error, "keys."))
        return false;
    else if (k.isMember("private") && !publicKeyOf(d.keys.privateKey, &d.keys.publicKey))
        r.fail("keys.private", "an X25519 private key");
    return stateReport(r, error);
}

const StatePart kMulticastState { saveKeys, loadKeys, nullptr, nullptr };

} // namespace

MulticastModule::MulticastModule(const ModuleContext& context)
    : m_context(context)
{
}

MulticastModule::~MulticastModule() = default;

const StatePart* MulticastModule::statePart()
{
    return &kMulticastState;
}

void MulticastModule::addCommands(ControlTable& commands)
{
    commands.add("multicast", [this](const Json::Value& request, Json::Value answer) {
        if (!m_server)
            return ControlTable::fail(answer, "multicast discovery is off (--multicast-port 0)");
        return m_server->control(request);
    });
}

void MulticastModule::start()
{
    const Options& options = m_context.options;
    if (options.multicastPort == 0)
        return;
    m_server = std::make_unique<MulticastServer>(
        m_context.io, m_context.store, m_context.log, options.multicastPort);
    m_server->responder().setNonceValidityMs(options.nonceMs);
    m_server->start();
}

void MulticastModule::stop()
{
    if (m_server)
        m_server->stop();
}

} // namespace devsim
