#pragma once
// A relay on a loopback port between a test's client and a simulated
// device's web interface: it passes each request to the device and its
// answer back as they come, one connection to the device for each of the
// client's, and spoils the answers to the requests of one path after the
// device has acted on them (the device answers once it has taken a
// request): the first header line folded (sent as the continuation of a
// line before it, which no header is), the head cut half-way, or the head
// whole and the body cut half-way, the connection reset after either cut.
// What the device holds then shows whether the client tells an answer it
// could not read from a request that never arrived.
//
//   vltest::WebRelay relay(deviceIp, webPort, "127.0.0.2", webPort);
//   relay.spoil("/API/ChannelConfig/OSD/Set", vltest::WebRelay::Spoil::CutBody);
//   // the client talks to 127.0.0.2:relay.port()
//
// A request with "Expect: 100-continue" gets its "100 Continue" from the
// relay, which sends the device the request without that header. An answer
// is read by its Content-Length, or to the end of its connection.
//
// Threads: the relay runs its own (one to accept, one per connection); the
// members may be called from any thread. The destructor ends them all.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vltest
{

class WebRelay
{
public:
    enum class Spoil {
        None,
        FoldFirstHeader, // "HTTP/1.1 200 OK\r\n Content-Type: ..."
        CutHead, // half the head, then a reset
        CutBody, // the head and half the body, then a reset
    };

    // Relays to `deviceIp` (IPv4) at `devicePort`, listening at `listenIp`
    // (a loopback address) on `listenPort` (0: a port of the system's
    // choice). A client that follows the device's word on its own web port
    // (the web login does) needs the relay on that port: give each relay a
    // loopback address of its own (127.0.0.2, 127.0.0.3, ...) and the
    // device's port.
    WebRelay(
        std::string deviceIp, int devicePort, const std::string& listenIp = "127.0.0.1", int listenPort = 0);
    ~WebRelay();
    WebRelay(const WebRelay&) = delete;
    WebRelay& operator=(const WebRelay&) = delete;

    // The loopback port the client connects to.
    int port() const { return m_port; }
    // Spoils every later answer to requests of `path` (Spoil::None passes
    // them again).
    void spoil(const std::string& path, Spoil how);
    // How many answers were spoiled so far.
    int spoiled() const { return m_spoiled.load(); }
    // The request paths relayed so far, in order.
    std::vector<std::string> paths() const;

private:
    void acceptLoop();
    void relay(int client);
    Spoil spoilOf(const std::string& path) const;

    std::string m_deviceIp;
    int m_devicePort = 0;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_spoiled { 0 };
    mutable std::mutex m_lock; // guards the members below
    std::map<std::string, Spoil> m_spoils;
    std::vector<std::string> m_paths;
    std::vector<int> m_sockets; // open, for the destructor to shut down
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace vltest
