/*
 * Runs each P2P tunnel on a control thread that resolves the target, opens a local forwarder and
 * watches the device. After begin() has assigned m_control, the thread's run() first reports
 * connecting, then any states forced from the environment. It resolves the address or id to a
 * device endpoint, directly for loopback and IPv6 and by a search probe otherwise. It then opens a
 * Forwarder on a loopback port, reports it open, and repeats keepalive checks until a stop, a
 * forwarder failure or three silent checks. The Forwarder's own io_context thread accepts local
 * connections, copies bytes both ways and counts them on the Tunnel. g_controls counts control
 * threads, so the release can wait for detached ones.
 */
#include "tunnel/tunnel.h"

#include "search/search.h"
#include "session/netlog.h"
#include "session/texts.h"
#include "tunnel/allowed_networks.h"

#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace vlnet
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{

// Control threads still running. A tunnel stopped from its own report
// leaves its thread to finish alone; the runtime's release waits for it,
// since the thread still uses the runtime's searches and sockets.
std::mutex g_controlLock;
std::condition_variable g_controlsEnded;
int g_controls = 0; // guarded by g_controlLock
// Set on each control thread, so a release run from a tunnel's handler waits for every control
// thread except its own.
thread_local bool t_onControl = false;

// The states a test asks for after "connecting" (VLNET_P2P_TUNNEL_STATES,
// comma-separated numbers).
std::vector<int> forcedStates()
{
    std::vector<int> out;
    const char* v = std::getenv("VLNET_P2P_TUNNEL_STATES");
    if (!v)
        return out;
    std::istringstream in(v);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(std::atoi(item.c_str()));
    return out;
}

// The order in which a tunnel picks among the protocols its mask allows.
struct ProtocolPort {
    std::uint8_t bit;
    const char* word;
};
// The first allowed entry wins: a mask of HTTP and media picks http.
constexpr ProtocolPort kProtocols[] = {
    { VLNET_TUNNEL_HTTP, "http" },
    { VLNET_TUNNEL_HTTPS, "https" },
    { VLNET_TUNNEL_MEDIA, "media" },
};

// Any bit other than HTTP and HTTPS reads the media port.
std::uint32_t devicePort(const VLNET_SEARCH_DEV_RSP& d, std::uint8_t bit)
{
    return bit == VLNET_TUNNEL_HTTP ? d.web_port : bit == VLNET_TUNNEL_HTTPS ? d.https_port : d.media_port;
}

} // namespace

// The tunnel's own I/O: the local port and the connections it carries.
// Everything but open(), start() and close() runs on its thread.
class Tunnel::Forwarder
{
public:
    Forwarder(Tunnel& owner, tcp::endpoint device, int connectMs)
        : m_owner(owner)
        , m_device(std::move(device))
        , m_connectMs(connectMs)
        , m_acceptor(m_io)
    {
    }
    ~Forwarder() { close(); }

    // Listens on a free port of 127.0.0.1; the port, 0 when none could be had.
    std::uint16_t open()
    {
        boost::system::error_code ec;
        // Port 0 lets the system choose a port; the chosen one is read back from the acceptor.
        const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
        m_acceptor.open(local.protocol(), ec);
        if (!ec)
            m_acceptor.bind(local, ec);
        if (!ec)
            m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            logLine("tunnel %d: no local port: %s", m_owner.m_handle, ec.message().c_str());
            return 0;
        }
        return m_acceptor.local_endpoint().port();
    }
    // accept() is queued before the thread starts, so run() has work and does not return at once.
    // An exception from a handler is logged and run() is entered again, so one connection's
    // failure does not end the tunnel's I/O.
    void start()
    {
        accept();
        m_thread = std::thread([this] {
            for (;;) {
                try {
                    m_io.run();
                    return;
                } catch (const std::exception& e) {
                    logLine("tunnel %d: %s", m_owner.m_handle, e.what());
                }
            }
        });
    }
    // Closes the port and every connection, and waits for the thread.
    void close()
    {
        if (!m_thread.joinable())
            return;
        // Closing is posted so it runs on the I/O thread, which alone touches m_links and
        // m_closing. Handlers still pending then see aborted operations or m_closing and end
        // without re-arming. run() then runs out of work, and the join returns.
        asio::post(m_io, [this] {
            m_closing = true;
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            for (const auto& link : m_links)
                link->shut();
            m_links.clear();
        });
        m_thread.join();
    }

private:
    // One accepted local connection and its device socket. Every handler holds the shared_ptr, so
    // the Link lives until the last handler of either direction, and of its timer, has run.
    struct Link : std::enable_shared_from_this<Link> {
        explicit Link(asio::io_context& io)
            : client(io)
            , device(io)
            , timer(io)
        {
        }
        void shut()
        {
            boost::system::error_code ignored;
            client.close(ignored);
            device.close(ignored);
            timer.cancel();
        }
        tcp::socket client;
        tcp::socket device;
        asio::steady_timer timer;
        // Each direction has its own buffer. A buffer stays untouched while its write is pending,
        // because the next read starts only after that write completes.
        std::array<char, kBufferBytes> toDevice;
        std::array<char, kBufferBytes> fromDevice;
        // A clean end of file in one direction takes this to 1, and in the other to 0, which ends
        // the link.
        int directions = 2; // still copying
        bool ended = false;
    };

    void accept()
    {
        auto link = std::make_shared<Link>(m_io);
        m_acceptor.async_accept(link->client, [this, link](const boost::system::error_code& ec) {
            if (ec == asio::error::operation_aborted || m_closing) {
                link->shut();
                return;
            }
            if (ec) {
                // A port that no longer accepts is a tunnel that cannot serve.
                logLine("tunnel %d: accept failed: %s", m_owner.m_handle, ec.message().c_str());
                m_owner.forwarderFailed();
                return;
            }
            // Beyond kMaxConnections a connection is accepted, closed at once and counted as
            // refused. Accepting goes on either way.
            if (int(m_links.size()) >= kMaxConnections) {
                m_owner.m_refused.fetch_add(1);
                link->shut();
            } else {
                m_links.insert(link);
                m_owner.m_connections.fetch_add(1);
                connect(link);
            }
            accept();
        });
    }

    void connect(const std::shared_ptr<Link>& link)
    {
        // The timer bounds the connect: on expiry it closes the device socket, so async_connect
        // finishes with an error and ends the link. A connect that finishes first cancels the
        // timer.
        link->timer.expires_after(std::chrono::milliseconds(m_connectMs));
        link->timer.async_wait([link](const boost::system::error_code& ec) {
            if (!ec) {
                boost::system::error_code ignored;
                link->device.close(ignored);
            }
        });
        link->device.async_connect(m_device, [this, link](const boost::system::error_code& ec) {
            link->timer.cancel();
            // A connect that completes after the link was shut, or after close() began, ends the
            // link instead of starting the copies.
            if (ec || link->ended || m_closing) {
                end(link);
                return;
            }
            boost::system::error_code ignored;
            // Nagle's delay is turned off on both sockets, so small writes go out at once.
            link->device.set_option(tcp::no_delay(true), ignored);
            link->client.set_option(tcp::no_delay(true), ignored);
            copy(link, link->client, link->device, link->toDevice, m_owner.m_toDevice);
            copy(link, link->device, link->client, link->fromDevice, m_owner.m_fromDevice);
        });
    }

    // One direction: reads what fits its buffer, writes it all, reads again.
    void copy(const std::shared_ptr<Link>& link, tcp::socket& from, tcp::socket& to,
        std::array<char, kBufferBytes>& buffer, std::atomic<long long>& carried)
    {
        // The handlers capture the sockets, buffer and counter by reference. These live in the
        // Link and the Tunnel, which the captured link and the joined I/O thread keep alive.
        from.async_read_some(asio::buffer(buffer),
            [this, link, &from, &to, &buffer, &carried](const boost::system::error_code& ec, std::size_t n) {
                if (ec) {
                    // End of file is passed on by shutting the sending side of the other socket.
                    // The link ends only once both directions have seen end of file, or on any
                    // other error. End of file on a link that has already ended just reaches
                    // end(), which ignores it.
                    if (ec == asio::error::eof && !link->ended) {
                        // Half-close: the other side may still answer.
                        boost::system::error_code ignored;
                        to.shutdown(tcp::socket::shutdown_send, ignored);
                        if (--link->directions > 0)
                            return;
                    }
                    end(link);
                    return;
                }
                // Bytes that are read but not yet written count toward the tunnel's buffered
                // total. So peak_buffered never exceeds one buffer per direction per connection
                // open at the same time.
                m_owner.hold(static_cast<long long>(n));
                asio::async_write(to, asio::buffer(buffer.data(), n),
                    [this, link, &from, &to, &buffer, &carried, n](
                        const boost::system::error_code& wec, std::size_t) {
                        m_owner.hold(-static_cast<long long>(n));
                        if (wec) {
                            end(link);
                            return;
                        }
                        // Only bytes fully written count as carried.
                        carried.fetch_add(static_cast<long long>(n));
                        copy(link, from, to, buffer, carried);
                    });
            });
    }

    // The ended flag makes this run once per link. Erasing drops the set's reference; the Link
    // goes once its pending handlers have run with their aborted errors.
    void end(const std::shared_ptr<Link>& link)
    {
        if (link->ended)
            return;
        link->ended = true;
        link->shut();
        m_links.erase(link);
    }

    Tunnel& m_owner;
    const tcp::endpoint m_device;
    const int m_connectMs;
    // With a concurrency hint of 1, a single thread runs this context.
    asio::io_context m_io { 1 };
    tcp::acceptor m_acceptor;
    std::set<std::shared_ptr<Link>> m_links; // the thread's
    bool m_closing = false; // the thread's: close() has begun
    std::thread m_thread;
};

// The target text and port are copied. The mask keeps only its three protocol bits, so a mask of 8
// alone counts as no protocol and becomes the media port.
Tunnel::Tunnel(int handle, const VLNET_P2P_TUNNEL_START& start, const Settings& settings)
    : m_handle(handle)
    , m_ipOrId(start.ip_or_id ? start.ip_or_id : "")
    , m_port(start.port)
    // A mask of no protocol asks for the SDK's default, the media port.
    , m_mask(
          start.protocol_mask & 7 ? std::uint8_t(start.protocol_mask & 7) : std::uint8_t(VLNET_TUNNEL_MEDIA))
    , m_callback(start.status_callback)
    , m_context(start.context)
    , m_settings(settings)
{
}

Tunnel::~Tunnel()
{
    // Detaching avoids std::terminate, which destroying a joinable std::thread would cause.
    if (m_control.joinable())
        m_control.detach(); // only when begin() was the last thing to fail
}

// g_controls is raised before the thread exists. ended() lowers it, either at the thread's end or
// here when no thread could be made, so stopAllTunnels never misses a thread nor waits for one
// that never ran.
void Tunnel::begin()
{
    {
        std::lock_guard<std::mutex> hold(g_controlLock);
        ++g_controls;
    }
    auto ended = [] {
        std::lock_guard<std::mutex> hold(g_controlLock);
        --g_controls;
        g_controlsEnded.notify_all();
    };
    std::thread control;
    try {
        // self keeps the Tunnel alive while the thread runs, even after the table and the caller
        // have let it go.
        control = std::thread([this, self = shared_from_this(), ended]() mutable {
            t_onControl = true;
            {
                // Not before m_control names this thread: a handler may stop
                // the tunnel at once.
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [&] { return m_begun; });
            }
            run();
            // The last hold on a tunnel stopped from its own report: its
            // sockets go while the runtime is still there.
            self.reset();
            ended();
        });
    } catch (...) {
        ended();
        throw;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_control = std::move(control);
    m_begun = true;
    m_wake.notify_all();
}

// m_stopping wakes every wait in pause() and probe(), so the control thread leaves within one wait
// instead of a full keepalive period. From any thread other than the control thread, stop() joins
// it. m_closed then silences further reports.
void Tunnel::stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (std::this_thread::get_id() == m_control.get_id()) {
        // A handler stops its own tunnel: it is the last one; the thread
        // ends the forwarder on its way out.
        m_closed.store(true);
        m_control.detach();
        return;
    }
    if (m_control.joinable())
        m_control.join();
    m_closed.store(true);
}

// Each counter is read on its own, so the values need not come from the same instant.
VLNET_TUNNEL_STATS Tunnel::stats() const
{
    VLNET_TUNNEL_STATS s {};
    s.bytes_to_device = m_toDevice.load();
    s.bytes_from_device = m_fromDevice.load();
    s.peak_buffered = m_peak.load();
    s.connections = m_connections.load();
    s.refused_connections = m_refused.load();
    return s;
}

// Adds a signed amount to the bytes in flight and raises m_peak when the new total is higher.
// compare_exchange_weak reloads peak on failure, so the loop ends once the stored peak is at least
// now. Example: 100 in flight with a peak of 150; hold(80) gives 180, and the peak becomes 180.
void Tunnel::hold(long long bytes)
{
    const long long now = m_buffered.fetch_add(bytes) + bytes;
    long long peak = m_peak.load();
    while (now > peak && !m_peak.compare_exchange_weak(peak, now)) { }
}

// Called from the forwarder's thread. The flag makes pause() return at once, and run() then
// reports the failure.
void Tunnel::forwarderFailed()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_forwarderFailed = true;
    }
    m_wake.notify_all();
}

void Tunnel::run()
{
    report(VLNET_TUNNEL_CONNECTING);
    for (int state : forcedStates())
        report(state);
    int failure = 0;
    // A failure of 0 means the tunnel was stopped during resolution, and nothing more is reported.
    const std::optional<Target> target = resolve(failure);
    if (!target) {
        if (failure)
            report(failure);
        return;
    }
    boost::system::error_code ec;
    // target->address was already parsed in resolve(), directly or through addressAllowed, so ec
    // is not checked here.
    const auto address = asio::ip::make_address(target->address, ec);
    auto forwarder = std::make_unique<Forwarder>(
        *this, tcp::endpoint(address, target->port), m_settings.connectTimeoutMs);
    // A port of 0 means none could be opened. The forwarder goes before start(), so no I/O thread
    // exists.
    const std::uint16_t local = forwarder->open();
    if (!local) {
        report(VLNET_TUNNEL_FAILED);
        return;
    }
    forwarder->start();
    logLine("tunnel %d: 127.0.0.1:%u -> %s:%u (%s)", m_handle, unsigned(local), target->address.c_str(),
        unsigned(target->port), target->protocol.c_str());
    report(VLNET_TUNNEL_OPEN, &*target, local);
    // One unanswered check is not yet a device gone (a datagram lost, a
    // busy host): three in a row are.
    int silent = 0;
    // pause() returns false only once the tunnel is stopping. A forwarder failure ends the wait
    // early and is checked first; otherwise each period runs one presence check.
    while (pause(m_settings.keepaliveMs)) {
        bool failed = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            failed = m_forwarderFailed;
        }
        if (failed) {
            report(VLNET_TUNNEL_FAILED);
            break;
        }
        // Example: checks that go silent, answered, silent, silent, silent give counts 1, 0, 1, 2,
        // 3. The tunnel ends at the fifth check.
        silent = stillThere(*target) ? 0 : silent + 1;
        if (silent >= 3) {
            // pause(0) tests for a stop without waiting, so a tunnel being stopped does not report
            // its device gone.
            if (pause(0)) {
                logLine("tunnel %d: the device no longer answers", m_handle);
                report(VLNET_TUNNEL_DEVICE_GONE);
            }
            break;
        }
    }
    // The local port closes with the forwarder, at once.
    forwarder->close();
}

// failure starts as VLNET_TUNNEL_UNREACHABLE, for a target that does not answer. It becomes
// VLNET_TUNNEL_FAILED for a refused address or a port with no allowed protocol, and 0 for a stop
// during the probe.
std::optional<Tunnel::Target> Tunnel::resolve(int& failure)
{
    failure = VLNET_TUNNEL_UNREACHABLE;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(m_ipOrId, ec);
    std::optional<VLNET_SEARCH_DEV_RSP> found;
    if (!ec) {
        if (!addressAllowed(m_ipOrId)) {
            failure = VLNET_TUNNEL_FAILED;
            return std::nullopt;
        }
        if (address.is_loopback() || address.is_v6()) {
            // No probe reaches these: the port must be named, and answer.
            Target t;
            t.address = address.to_string();
            t.port = std::uint16_t(m_port);
            for (const auto& p : kProtocols)
                if (t.protocol.empty() && (m_mask & p.bit))
                    t.protocol = p.word;
            // The protocol is the first allowed one in kProtocols order. The port must lie in
            // 1..65535 and accept a TCP connection within connectTimeoutMs.
            if (m_port <= 0 || m_port > 65535 || !connects(t))
                return std::nullopt;
            return t;
        }
        // A text that is not an address is taken as a P2P id and searched for without an address
        // range.
        found = probe(address.to_string(), {}, m_settings.replyTimeoutMs);
    } else {
        found = probe({}, m_ipOrId, m_settings.replyTimeoutMs);
    }
    if (!found) {
        // A stop during the probe reports nothing.
        if (!pause(0))
            failure = 0;
        return std::nullopt;
    }
    Target t;
    // The address is the one the device answered with, so it is checked again.
    t.address = slotText(found->ip, sizeof found->ip);
    t.probed = true;
    if (!addressAllowed(t.address)) {
        logLine("tunnel %d: %s is outside the allowed networks", m_handle, t.address.c_str());
        failure = VLNET_TUNNEL_FAILED;
        return std::nullopt;
    }
    if (m_port > 0 && m_port <= 65535) {
        // The named port: its protocol is the one the device serves there.
        t.port = std::uint16_t(m_port);
        // Example: a device with web_port 80, https_port 443 and media_port 9000, mask HTTP|media,
        // port 9000: only media matches, and media is allowed, giving "media". With mask HTTP
        // only, the result would be "-", which is refused. A port that matches no device port
        // takes the first allowed protocol in the loop below.
        for (const auto& p : kProtocols)
            if (t.protocol.empty() && devicePort(*found, p.bit) == std::uint32_t(m_port))
                t.protocol = (m_mask & p.bit) ? p.word : "-";
        if (t.protocol == "-") {
            failure = VLNET_TUNNEL_FAILED;
            return std::nullopt;
        }
        for (const auto& p : kProtocols)
            if (t.protocol.empty() && (m_mask & p.bit))
                t.protocol = p.word;
        return t;
    }
    // Without a named port, the first allowed protocol whose device port lies in 1..65535 is used.
    for (const auto& p : kProtocols) {
        const std::uint32_t port = devicePort(*found, p.bit);
        if ((m_mask & p.bit) && port > 0 && port <= 65535) {
            t.port = std::uint16_t(port);
            t.protocol = p.word;
            return t;
        }
    }
    failure = VLNET_TUNNEL_FAILED; // the device serves none of the protocols
    return std::nullopt;
}

namespace
{

// Borrows the tunnel's lock and condition variable, so stop(), which notifies m_wake, also wakes a
// probe under way.
struct ProbeWait {
    std::mutex* lock;
    std::condition_variable* wake;
    std::string id; // empty: any answer
    std::optional<VLNET_SEARCH_DEV_RSP> found; // guarded by *lock
    bool ended = false; // guarded by *lock
};

// A null answer marks the end of the search; only the first matching answer is kept.
int VLNET_CALL onProbeAnswer(const VLNET_SEARCH_DEV_RSP* answer, void* context)
{
    auto* wait = static_cast<ProbeWait*>(context);
    {
        std::lock_guard<std::mutex> hold(*wait->lock);
        if (!answer)
            wait->ended = true;
        else if (!wait->found
            && (wait->id.empty() || slotText(answer->p2p_id, sizeof answer->p2p_id) == wait->id))
            wait->found = *answer;
    }
    wait->wake->notify_all();
    return 0;
}

} // namespace

// Returns no device once the tunnel is stopping, even if one answered.
std::optional<VLNET_SEARCH_DEV_RSP> Tunnel::probe(
    const std::string& address, const std::string& id, int timeoutMs)
{
    Runtime& rt = Runtime::instance();
    if (!rt.running())
        return std::nullopt;
    ProbeWait wait { &m_lock, &m_wake, id, std::nullopt, false };
    SearchConfig config;
    config.callback = &onProbeAnswer;
    config.context = &wait;
    config.timeoutMs = timeoutMs;
    config.p2pId = id;
    if (!address.empty()) {
        config.ranged = true;
        // An address is probed as a range of one IPv4 address. Only IPv4 reaches here: resolve()
        // handles IPv6 itself, and stillThere() probes only targets found by a probe.
        config.first = config.last = asio::ip::make_address_v4(address).to_uint();
    }
    auto search = addSearch(config);
    const int handle = search->handle();
    search->begin();
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [&] { return wait.found || wait.ended || m_stopping; });
    }
    // Its last callback has run when stop() returns, so `wait` may go.
    if (auto running = takeSearch(handle))
        running->stop();
    else
        search->stop();
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopping ? std::nullopt : wait.found;
}

// A device found by a probe is asked again, with keepaliveMs as the search time. A direct target
// must accept a TCP connection.
bool Tunnel::stillThere(const Target& target)
{
    if (target.probed)
        return probe(target.address, {}, m_settings.keepaliveMs).has_value();
    return connects(target);
}

// Runs a private io_context on the calling thread, where the connect races a timer. Whichever
// finishes first ends the other, so the call returns within about connectTimeoutMs. ok becomes
// true only when the connect succeeded.
bool Tunnel::connects(const Target& target)
{
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(target.address, ec);
    if (ec)
        return false;
    asio::io_context io(1);
    tcp::socket socket(io);
    asio::steady_timer timer(io);
    bool ok = false;
    socket.async_connect(tcp::endpoint(address, target.port), [&](const boost::system::error_code& e) {
        ok = !e;
        timer.cancel();
    });
    timer.expires_after(std::chrono::milliseconds(m_settings.connectTimeoutMs));
    timer.async_wait([&](const boost::system::error_code& e) {
        if (!e) {
            boost::system::error_code ignored;
            socket.close(ignored);
        }
    });
    io.run();
    return ok;
}

// Nothing is reported once m_closed is set. The strings live until the callback returns. A report
// without a target leaves the address fields and the local port zeroed by the memset.
void Tunnel::report(int state, const Target* target, std::uint16_t localPort)
{
    if (m_closed.load())
        return;
    VLNET_P2P_TUNNEL_STATUS status;
    std::memset(&status, 0, sizeof status);
    status.state = state;
    status.context = m_context;
    // Texts of our own, alive for the call.
    std::string real, protocol, ip;
    if (target) {
        real = target->address;
        protocol = target->protocol;
        ip = "127.0.0.1";
        status.real_ip_or_id = real.c_str();
        status.real_port = target->port;
        status.protocol = protocol.c_str();
        status.ip = ip.c_str();
        status.port = localPort;
    }
    logLine("tunnel %d: state %d", m_handle, state);
    m_callback(&status);
}

// Waits up to ms, or until a stop or a forwarder failure. Returns true unless the tunnel is
// stopping; pause(0) only tests the flags.
bool Tunnel::pause(int ms)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_stopping || m_forwarderFailed; });
    return !m_stopping;
}

namespace
{

LockedHandleTable<Tunnel> g_tunnels;
std::atomic<int> g_lastTunnel { 0 }; // set under the table's lock

std::shared_ptr<Tunnel> takeTunnel(int handle)
{
    return g_tunnels.take(handle);
}

// Refused with 0 when there is no callback, the target is null or empty, the runtime is not
// running, VLNET_P2P_TUNNEL_REFUSE=1 is set, or an address lies outside the allowed networks. A
// P2P id passes here and is checked after resolution, on the control thread.
int startTunnel(const VLNET_P2P_TUNNEL_START& start)
{
    Runtime& rt = Runtime::instance();
    if (!start.status_callback || !start.ip_or_id || !*start.ip_or_id || !rt.running())
        return 0;
    const std::string target = start.ip_or_id;
    logLine("VLNetStartP2PTunnel %s port %d type %d mask %d", target.c_str(), int(start.port),
        int(start.p2p_type), int(start.protocol_mask));
    const char* refuse = std::getenv("VLNET_P2P_TUNNEL_REFUSE");
    if (refuse && std::strcmp(refuse, "1") == 0)
        return 0;
    boost::system::error_code ec;
    asio::ip::make_address(target, ec);
    if (!ec && !addressAllowed(target)) {
        logLine("tunnel refused: %s is outside the allowed networks", target.c_str());
        return 0;
    }
    int handle = 0;
    std::shared_ptr<Tunnel> tunnel = g_tunnels.add([&](int fresh) {
        handle = fresh;
        auto made = std::make_shared<Tunnel>(fresh, start, rt.settings());
        // Remembered so that tunnelStats with handle 0 reports the newest tunnel.
        g_lastTunnel = fresh;
        return made;
    });
    try {
        tunnel->begin();
    } catch (...) {
        takeTunnel(handle);
        throw;
    }
    return handle;
}

} // namespace

namespace
{
void stopAllTunnels()
{
    {
        // Every tunnel leaves the table before any is stopped, so a stop by handle during the
        // release finds none and returns 0.
        auto all = g_tunnels.takeWhere([](const Tunnel&) { return true; });
        for (auto& tunnel : all)
            tunnel->stop();
    }
    // Threads of tunnels that stopped themselves end within their own
    // time limits (a release from such a thread does not wait for itself).
    std::unique_lock<std::mutex> hold(g_controlLock);
    // Example: two detached threads and a release run from one of them. The wait ends once
    // g_controls falls to 1.
    g_controlsEnded.wait(hold, [] { return g_controls == (t_onControl ? 1 : 0); });
}

const StopperAdded tunnelStops { Stopper { StopPlace::Tunnels, nullptr, [] { stopAllTunnels(); } } };
} // namespace

// Exceptions from startTunnel, thread creation included, become a logged refusal with 0.
int startP2PTunnel(const VLNET_P2P_TUNNEL_START& start)
{
    try {
        return startTunnel(start);
    } catch (const std::exception& e) {
        logLine("tunnel refused: %s", e.what());
        return 0;
    }
}

// The tunnel leaves the table before stop(), so a second stop with the same handle returns 0.
// *handle is zeroed before the wait for the control thread.
int stopP2PTunnel(int* handle)
{
    if (!handle)
        return 0;
    auto tunnel = takeTunnel(*handle);
    if (!tunnel)
        return 0;
    *handle = 0;
    tunnel->stop();
    return 1;
}

int tunnelStats(int handle, VLNET_TUNNEL_STATS* stats)
{
    if (!stats)
        return 0;
    // Handle 0 picks the most recently started tunnel, as long as it is still in the table; a
    // stopped tunnel gives 0.
    std::shared_ptr<Tunnel> tunnel = g_tunnels.find(handle ? handle : g_lastTunnel.load());
    if (!tunnel)
        return 0;
    *stats = tunnel->stats();
    return 1;
}

} // namespace vlnet
