#pragma once
// A P2P tunnel of the stand-in (VLNetStartP2PTunnel): the device is found
// by address or by P2P id (the probe of the P2P online check), and a port
// of 127.0.0.1 forwards TCP connections to its media, web or HTTPS port
// (PROTOCOL.md, "Tunnels and HTTP requests").
//
// Threads: each tunnel has two of its own.
// - the control thread reports every state, finds the device, opens the
//   local port and then checks every keep-alive period that the device
//   still answers (its probe, or a connect for a loopback target); a device
//   that misses three checks in a row, or a forwarder that failed, ends the
//   tunnel with one report. Handlers run only here, one at a time.
// - the forwarding thread runs the tunnel's own I/O: it accepts, connects
//   to the device and copies both ways. Each direction of a connection
//   holds at most kBufferBytes: nothing more is read until they are
//   written. At most kMaxConnections are carried at once; further ones are
//   closed as soon as they are accepted.
// stop() ends both; no handler runs once it has returned, except on the
// control thread itself (a handler that stops its tunnel), where the
// handler running is the last.
#include "session/runtime.h"
#include "vlnet.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vlnet
{

class Tunnel : public std::enable_shared_from_this<Tunnel>
{
public:
    static constexpr int kMaxConnections = VLNET_TUNNEL_MAX_CONNECTIONS;
    static constexpr std::size_t kBufferBytes = VLNET_TUNNEL_BUFFER_BYTES;

    // Copies what it needs of the record.
    Tunnel(int handle, const VLNET_P2P_TUNNEL_START& start, const Settings& settings);
    ~Tunnel();
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    void begin();
    void stop();
    VLNET_TUNNEL_STATS stats() const;

private:
    struct Target {
        std::string address;
        std::uint16_t port = 0;
        std::string protocol;
        bool probed = false; // the device answered a probe: it is watched so
    };
    class Forwarder;

    void run();
    // Finds the device and the port to reach; the state to end with when
    // it cannot (0: stopped meanwhile).
    std::optional<Target> resolve(int& failure);
    // The first answer of the device at `address` (IPv4), or of the device
    // with P2P id `id`, within `timeoutMs`; nothing once stopped.
    std::optional<VLNET_SEARCH_DEV_RSP> probe(
        const std::string& address, const std::string& id, int timeoutMs);
    bool stillThere(const Target& target);
    bool connects(const Target& target);
    // Reports one state unless the tunnel was closed.
    void report(int state, const Target* target = nullptr, std::uint16_t localPort = 0);
    // Waits up to `ms` or until stopped or the forwarder failed; false once
    // stopped.
    bool pause(int ms);
    // The forwarder's side (its thread): bytes that its buffers took (or,
    // negative, gave back), and a port that stopped accepting.
    void hold(long long bytes);
    void forwarderFailed();

    const int m_handle;
    const std::string m_ipOrId;
    const int m_port;
    const std::uint8_t m_mask;
    const VLNET_P2P_TUNNEL_CALLBACK m_callback;
    void* const m_context;
    const Settings m_settings;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_begun = false; // guarded by m_lock: m_control is set
    bool m_stopping = false; // guarded by m_lock
    bool m_forwarderFailed = false; // guarded by m_lock
    std::atomic<bool> m_closed { false }; // no more reports
    std::thread m_control;

    std::atomic<long long> m_toDevice { 0 };
    std::atomic<long long> m_fromDevice { 0 };
    std::atomic<long long> m_buffered { 0 };
    std::atomic<long long> m_peak { 0 };
    std::atomic<int> m_connections { 0 };
    std::atomic<int> m_refused { 0 };
};

// VLNetStartP2PTunnel: the tunnel's handle, or 0 for a start refused
// (logged). VLNetStopP2PTunnel: the tunnel stopped (Tunnel::stop), 1 (and
// *handle zeroed), or 0 for an unknown tunnel. VLNetStandInTunnelStats: the counts of
// the tunnel (handle 0: the last one started); 0 for none.
int startP2PTunnel(const VLNET_P2P_TUNNEL_START& start);
int stopP2PTunnel(int* handle);
int tunnelStats(int handle, VLNET_TUNNEL_STATS* stats);

// Every tunnel ends at the last VLNetRelease (StopPlace::Tunnels).

} // namespace vlnet
