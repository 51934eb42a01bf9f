#pragma once
// The TLS sessions that devices' web servers handed out, kept per device
// (scheme, address and port), so that the next connection to the same device
// resumes its session instead of a full handshake. A full handshake costs the
// client the decoding of the device's certificate, the check of its
// signature and a key exchange; a resumed one the key exchange alone. The
// HTTP clients of the tree (libcurl's, cpp-httplib's) make a TLS context of
// their own per connection or per client object and keep no session past it,
// so without this every connection to a device, one after another, paid the
// full handshake.
//
// attach() hooks a client context to the store for one device: each
// connection made from it offers a session of that device (none when there is
// none), and keeps the sessions the device hands out. A session is offered
// only to the device that issued it. A device that no longer knows it
// (rebooted, a new key) answers with a full handshake, whose session then
// takes its place: nothing fails. Nothing here checks a certificate: devices
// carry self-signed ones that name no address.
//
// A TLS 1.3 session (a ticket) is offered once: a client is not to offer one
// ticket twice, and the device hands a new one on every connection (two on a
// full handshake, so a second connection at once has one too). An earlier
// protocol's session stays until the device hands a new one.
//
// Threads: any. m_lock guards the sessions; it is never held while OpenSSL
// calls out.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;
typedef struct ssl_st SSL;

namespace vltls
{

class SessionStore
{
public:
    // Devices whose sessions are kept; the one stored into longest ago goes
    // first.
    static constexpr std::size_t kMaxDevices = 2048;
    // Sessions kept per device: a device hands two on a full handshake,
    // one on a resumed one. A session holds about a kilobyte beside the
    // device's certificate, which a device's sessions share: a few
    // megabytes at most.
    static constexpr std::size_t kPerDevice = 2;

    // The store of this library (or program); never destroyed, since a
    // connection may end while the process exits.
    static SessionStore& shared();

    SessionStore() = default;
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // Makes the connections of `ctx` (a client context that serves the one
    // device named by `device`, e.g. "https://192.168.1.7:443") offer and
    // keep that device's sessions; the store must outlive the context.
    // Replaces the context's new-session and info callbacks. False (and the context untouched) when OpenSSL
    // cannot keep the name.
    bool attach(SSL_CTX* ctx, const std::string& device);
    // Drops the sessions of `device`: its next connection starts a full
    // handshake. For a connection that failed after a session was offered.
    void forget(const std::string& device);
    // A device that failed a handshake which offered it a session (some
    // devices' TLS stacks do instead of a full handshake): its sessions are
    // dropped and none is kept for it again, so that each of its connections
    // is no longer tried twice.
    void refusedBy(const std::string& device);
    // A connection that offered `device` a session failed. When the device
    // failed the handshake itself (some devices' TLS stacks fail a session
    // they do not know instead of making a full handshake), nothing of the
    // request went out before it: the device is refusedBy() and the caller
    // makes the connection once more, without a session (true). Any other
    // failure forgets the device's sessions (false).
    bool failedAfterOffer(const std::string& device, bool handshakeFailed);

    // Whether a connection made on the calling thread offered a session
    // since the watch began: a client asks after a failed handshake, whose
    // connection is gone by then (the handshake runs on the thread that
    // asked for the connection).
    class OfferWatch
    {
    public:
        OfferWatch();
        ~OfferWatch();
        OfferWatch(const OfferWatch&) = delete;
        OfferWatch& operator=(const OfferWatch&) = delete;
        bool offered() const;
        void reset();

    private:
        bool m_outer; // the thread's watch before this one
    };
    // For tests: the sessions kept for `device`, and every device's.
    std::size_t sessions(const std::string& device) const;
    void clear();

private:
    struct Device {
        std::deque<SSL_SESSION*> sessions; // the newest last
        std::uint64_t stored = 0; // when a session was stored last (m_clock)
        bool refuses = false; // failed a handshake that offered a session
    };
    // Under m_lock: the entry of `device`, made if need be; the one stored
    // into longest ago is dropped (into `dropped`) past kMaxDevices.
    Device& entry(const std::string& device, std::vector<SSL_SESSION*>& dropped);

    // OpenSSL's callbacks; they find the store and the device through the
    // context.
    static int onNewSession(SSL* ssl, SSL_SESSION* session);
    static void onInfo(const SSL* ssl, int where, int ret);

    void keep(const std::string& device, SSL_SESSION* session);
    // A session to offer to `device` (owned by the caller), or null.
    SSL_SESSION* take(const std::string& device);

    mutable std::mutex m_lock;
    std::unordered_map<std::string, Device> m_devices; // under m_lock
    std::uint64_t m_clock = 0; // under m_lock
};

} // namespace vltls
