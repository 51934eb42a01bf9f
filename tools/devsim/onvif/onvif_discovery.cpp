/*
 * Listens for WS-Discovery Probes on one UDP socket and answers them for the simulated devices.
 * start opens and binds the socket, joins the discovery group and arms wait, which on each
 * readable event drains every pending datagram through receive and then rearms itself. receive
 * picks target devices from the datagram's destination address, records a PROBE for each
 * ONVIF-capable target, and schedules answer after a random delay for those that match. answer
 * re-reads the device, so the reply reflects where it is when it leaves. stop closes the socket,
 * which ends the wait loop and makes timers that are still pending send nothing.
 */
#include "onvif/onvif_discovery.h"

#include "net/udp_io.h"
#include "onvif/onvif_device.h"
#include "soap/envelope.h"

#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace devsim
{

namespace asio = boost::asio;
using udp = asio::ip::udp;

OnvifDiscovery::OnvifDiscovery(asio::io_context& io, DeviceStore& store, EventLog& log, std::uint16_t port)
    : m_io(io)
    , m_store(store)
    , m_log(log)
    , m_port(port)
    , m_socket(io)
{
}

void OnvifDiscovery::start()
{
    m_socket.open(udp::v4());
    m_socket.set_option(asio::socket_base::reuse_address(true));
    enablePacketInfo(m_socket, false, "onvif discovery");
    m_socket.bind(udp::endpoint(udp::v4(), m_port));
    // Non-blocking, so receive can read until receiveWithDestination yields nothing instead of
    // stalling the io_context on an empty socket.
    m_socket.non_blocking(true);
    std::string refused;
    // Joining no group is only logged, because the bound socket still gets probes sent to a
    // device's own address.
    if (joinGroupEverywhere(m_socket, asio::ip::make_address(vlsoap::kDiscoveryGroup), &refused) == 0)
        m_log.line("onvif discovery: joined no group" + (refused.empty() ? std::string() : ": " + refused));
    wait();
}

void OnvifDiscovery::stop()
{
    boost::system::error_code ec;
    m_socket.close(ec);
}

void OnvifDiscovery::wait()
{
    m_socket.async_wait(udp::socket::wait_read, [this](boost::system::error_code ec) {
        // Any error, including the abort caused by stop closing the socket, ends the loop without
        // rearming.
        if (ec)
            return;
        receive();
        wait();
    });
}

void OnvifDiscovery::receive()
{
    for (;;) {
        const auto datagram
            = receiveWithDestination(m_socket.native_handle(), m_buffer.data(), m_buffer.size());
        // Nothing left to read, so control goes back to wait for the next readable event.
        if (!datagram)
            return;
        const std::string& dest = datagram->dest;
        const udp::endpoint peer = datagram->peer;
        const std::string_view text(m_buffer.data(), datagram->size);
        auto probe = vlsoap::parseProbe(text);
        if (!probe) {
            std::string why;
            if (!vlsoap::parseEnvelope(text, &why))
                why = "not a SOAP envelope: " + why;
            else
                why = "not a Probe";
            m_log.line("onvif discovery: datagram from " + peer.address().to_string() + " to " + dest + " ("
                + std::to_string(datagram->size) + " bytes) ignored, " + why);
            continue;
        }
        std::vector<int> targets;
        // A probe to a device's own address targets that device alone, and one to the discovery
        // group targets every device. Any other destination targets none, and only the summary
        // line below is logged.
        if (auto id = m_store.findByIp(dest))
            targets.push_back(*id);
        else if (dest == vlsoap::kDiscoveryGroup)
            targets = m_store.ids();
        int answering = 0;
        for (int id : targets) {
            bool answers = false;
            bool onvif = false;
            m_store.read(id, [&](const Device& d) {
                onvif = d.onvif;
                answers = d.online() && !d.faults.dropReplies && answersProbe(d, *probe);
            });
            // Devices without ONVIF neither record nor answer the probe. ONVIF devices that are
            // offline, dropping replies or not matching still record it, with answered false.
            if (!onvif)
                continue;
            Received r;
            r.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                           .count();
            r.transport = "onvif";
            r.what = "PROBE";
            r.detail["peer"] = peer.address().to_string() + ":" + std::to_string(peer.port());
            r.detail["to"] = dest;
            r.detail["message_id"] = probe->messageId;
            r.detail["answered"] = answers;
            m_store.noteReceived(id, std::move(r));
            if (!answers)
                continue;
            ++answering;
            // Uniform over 0 to kMaxDelayMs inclusive: the value modulo 501 gives 0 to 500 ms.
            const int delay = int(m_random() % (kMaxDelayMs + 1));
            // The shared_ptr captured by the handler keeps the timer alive until it fires.
            auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(delay));
            timer->async_wait(
                [this, timer, id, relatesTo = probe->messageId, peer](boost::system::error_code ec) {
                    if (!ec)
                        answer(id, relatesTo, peer);
                });
        }
        m_log.line("onvif probe from " + peer.address().to_string() + " to " + dest + ": "
            + std::to_string(answering) + " answer(s)");
    }
}

void OnvifDiscovery::answer(int id, const std::string& relatesTo, const udp::endpoint& peer)
{
    // stop may have closed the socket before the delay ran out.
    if (!m_socket.is_open())
        return;
    // The device may have moved or gone meanwhile: it answers from where it is now.
    std::string from, text;
    m_store.read(id, [&](const Device& d) {
        if (!d.online() || d.faults.dropReplies || !d.onvif)
            return;
        from = d.net.ip;
        text = vlsoap::probeMatchesMessage(vlsoap::newMessageId(), relatesTo, onvifProbeMatch(d));
    });
    // Empty text means the device went offline, started dropping replies or lost ONVIF during the
    // delay, so nothing is sent.
    if (text.empty())
        return;
    // The answer is sent from the device's current address, and errno is read straight after the
    // failure for the log.
    if (!sendFrom(m_socket.native_handle(), from, peer, text.data(), text.size()))
        m_log.device(
            id, from, "onvif answer to " + peer.address().to_string() + " failed: " + std::strerror(errno));
}

} // namespace devsim
