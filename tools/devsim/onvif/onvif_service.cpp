/*
 * Serves the ONVIF device service on the web server and applies the network changes it asks for.
 * Under m_lock, handle computes the answer with answerDeviceService against any pending settings,
 * turns a change that clashes with the store's ports into a fault, and decides whether the change
 * moves the device. A change that keeps the address and web port applies at once through
 * setNetwork. A move is stored in m_pending and applied by move after kMoveDelayMs, through a
 * timer posted to the io_context. OnvifModule creates the service in attach and the discovery
 * listener in start.
 */
#include "onvif/onvif_service.h"

#include "onvif/onvif_device.h"
#include "onvif/onvif_discovery.h"
#include "soap/envelope.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <ctime>

namespace devsim
{

namespace asio = boost::asio;

OnvifService::OnvifService(asio::io_context& io, DeviceStore& store, EventLog& log)
    : m_io(io)
    , m_store(store)
    , m_log(log)
{
}

void OnvifService::addTo(WebServer& web)
{
    WebPath p;
    p.needsSession = false; // WS-Security inside the message instead
    p.json = false;
    p.httpOnly = true;
    p.handle = [this](WebCall& call) { return handle(call); };
    web.addPath(kOnvifServicePath, std::move(p));
}

WebAnswer OnvifService::handle(WebCall& call)
{
    bool onvif = false;
    bool moving = false;
    bool answerLost = false;
    OnvifAnswer a;
    const std::time_t now = std::time(nullptr);
    {
        // The lock covers both the lookup of a pending move and its replacement below, so
        // concurrent requests for one device agree on which settings are about to apply.
        std::lock_guard<std::mutex> hold(m_lock);
        auto pending = m_pending.find(call.device);
        m_store.read(call.device, [&](const Device& d) {
            onvif = d.onvif;
            if (!onvif)
                return;
            if (pending == m_pending.end()) {
                a = answerDeviceService(call.body, d, now);
                return;
            }
            // While a move is pending, the answer is computed on a copy carrying the pending
            // settings, so a second request sees the network that is about to apply.
            Device next = d;
            next.net = pending->second;
            a = answerDeviceService(call.body, next, now);
        });
        // A device without ONVIF answers 404, as if the path did not exist.
        if (!onvif)
            return WebAnswer::failure("not_found", 404);
        if (a.network) {
            // Checked here, so that the answer does not promise what the
            // store would refuse later.
            std::string clash = m_store.portClash(call.device, *a.network);
            if (!clash.empty()) {
                a.body = vlsoap::faultEnvelope("Sender", "ter:InvalidArgVal ter:PortAlreadyInUse", clash);
                a.status = 400;
                a.outcome = clash;
                a.network.reset();
            }
        }
        if (a.network) {
            std::string ip;
            std::uint16_t webPort = 0;
            m_store.read(call.device, [&](const Device& d) {
                ip = d.net.ip;
                webPort = d.net.webPort;
            });
            moving = pending != m_pending.end() || a.network->ip != ip || a.network->webPort != webPort;
            // A later request overwrites the pending entry. Every moving request arms a timer; the
            // first to fire applies the latest settings, and the rest find nothing.
            if (moving)
                m_pending[call.device] = *a.network;
        }
    }
    // The device's fault for this operation's answer, once it has acted on
    // the request: over HTTP no answer can be held back, so the connection
    // is reset instead of answering ("drop" and "reset" alike).
    m_store.read(call.device, [&](const Device& d) {
        // The fault is looked up by operation name, including "" when the request was unreadable.
        const auto fault = d.faults.commands.find(a.operation);
        answerLost = fault != d.faults.commands.end() && !fault->second.answer.empty();
    });
    call.note["onvif"] = a.operation;
    call.note["user"] = a.user;
    call.note["outcome"] = a.outcome;
    m_log.device(call.device, call.ip,
        "onvif " + (a.operation.empty() ? std::string("?") : a.operation)
            + (a.user.empty() ? std::string() : " as " + a.user) + ": " + a.outcome);
    // A change that keeps the device in place applies now. A refusal here is only logged, because
    // the answer already promised it.
    if (a.network && !moving) {
        std::string error;
        if (!m_store.setNetwork(call.device, *a.network, &error))
            m_log.device(call.device, call.ip, "onvif change refused: " + error);
    } else if (moving) {
        const int id = call.device;
        // Posted, so the timer is created and armed on the io_context's own thread.
        asio::post(m_io, [this, id] {
            auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(kMoveDelayMs));
            timer->async_wait([this, timer, id](boost::system::error_code ec) {
                if (!ec)
                    move(id);
            });
        });
    }
    WebAnswer answer = WebAnswer::text(a.status, a.body, "application/soap+xml; charset=utf-8");
    if (answerLost) {
        call.note["answer_fault"] = "reset";
        m_log.device(call.device, call.ip, "onvif " + a.operation + ": the answer is lost (fault)");
        answer.resetInstead = true;
    }
    return answer;
}

void OnvifService::move(int id)
{
    Network net;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return; // a later request's move applied it already
        net = it->second;
        m_pending.erase(it);
    }
    std::string error;
    // The store can still refuse when the move runs. The answer is gone by then, so the refusal is
    // only logged.
    if (!m_store.setNetwork(id, net, &error))
        m_log.device(id, net.ip, "onvif move refused: " + error);
}

OnvifModule::OnvifModule(const ModuleContext& context)
    : m_context(context)
{
}

OnvifModule::~OnvifModule() = default;

void OnvifModule::attach(Servers& servers)
{
    m_service = std::make_unique<OnvifService>(m_context.io, m_context.store, m_context.log);
    m_service->addTo(servers.web);
}

void OnvifModule::start()
{
    // Port 0 turns discovery off; the device service attached in attach still runs.
    if (m_context.options.discoveryPort == 0)
        return;
    m_discovery = std::make_unique<OnvifDiscovery>(
        m_context.io, m_context.store, m_context.log, m_context.options.discoveryPort);
    m_discovery->start();
}

void OnvifModule::stop()
{
    // m_discovery is null when discovery was off or start never ran.
    if (m_discovery)
        m_discovery->stop();
}

} // namespace devsim
