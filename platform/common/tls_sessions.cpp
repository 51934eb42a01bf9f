/*
 * Keeps client TLS sessions per device name and feeds them back into OpenSSL connections. attach
 * stores an Attachment (store pointer and device name) in the context's ex-data and installs two
 * callbacks: onNewSession passes each resumable session the device hands out to keep, and onInfo
 * asks take for one at the start of each client handshake and sets it on the connection, raising
 * the thread-local flag that OfferWatch reads. Every change to m_devices happens under m_lock,
 * while the sessions being dropped are gathered into a local list and freed only after the lock is
 * released.
 */
#include "tls_sessions.h"

#include <ctime>
#include <openssl/ssl.h>
#include <vector>

namespace vltls
{

namespace
{

// What a context attached to a store carries: the store and the device.
struct Attachment {
    SessionStore* store;
    std::string device;
};

// OpenSSL calls this when a context is freed, so each context's Attachment dies with it; attach
// deletes a replaced one itself.
void freeAttachment(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<Attachment*>(ptr);
}

int attachmentIndex()
{
    // A C++ function-local static is initialized once even across threads; a negative index means
    // OpenSSL gave none, and then attach and both callbacks do nothing.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeAttachment);
    return index;
}

const Attachment* attachmentOf(const SSL* ssl)
{
    const int index = attachmentIndex();
    if (index < 0)
        return nullptr;
    // The attachment lives on the context, so every connection made from it finds the same store
    // and device; null for a context never attached.
    return static_cast<const Attachment*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), index));
}

// Whether a connection of this thread offered a session since its watch
// began.
thread_local bool t_offered = false;

bool expired(const SSL_SESSION* session)
{
    const long issued = long(SSL_SESSION_get_time(session));
    const long lifetime = long(SSL_SESSION_get_timeout(session));
    // The test is >=, so a session issued at 1000 with a 300 s timeout counts as expired from time
    // 1300 on.
    return long(std::time(nullptr)) >= issued + lifetime;
}

} // namespace

SessionStore& SessionStore::shared()
{
    static SessionStore* const store = new SessionStore;
    return *store;
}

SessionStore::~SessionStore()
{
    clear();
}

bool SessionStore::attach(SSL_CTX* ctx, const std::string& device)
{
    const int index = attachmentIndex();
    if (!ctx || index < 0)
        return false;
    // The new attachment is set before the old one is deleted, so a failed set leaves the
    // context's previous attachment in place.
    auto* attachment = new Attachment { this, device };
    void* before = SSL_CTX_get_ex_data(ctx, index);
    if (SSL_CTX_set_ex_data(ctx, index, attachment) != 1) {
        delete attachment;
        return false;
    }
    delete static_cast<Attachment*>(before);
    // The client cache mode is what makes OpenSSL report new sessions; it
    // keeps none itself (a context lives for one connection or one client).
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &SessionStore::onNewSession);
    SSL_CTX_set_info_callback(ctx, &SessionStore::onInfo);
    return true;
}

int SessionStore::onNewSession(SSL* ssl, SSL_SESSION* session)
{
    const Attachment* a = attachmentOf(ssl);
    if (!a || !SSL_SESSION_is_resumable(session))
        return 0; // OpenSSL keeps its reference
    a->store->keep(a->device, session);
    return 1; // the store owns the reference now
}

void SessionStore::onInfo(const SSL* ssl, int where, int)
{
    // The handshake begins before the client's first message is made: the
    // session set now is the one that message offers. The library lets no
    // other hook reach a connection of a client it made.
    if (!(where & SSL_CB_HANDSHAKE_START) || SSL_is_server(const_cast<SSL*>(ssl))
        || SSL_get_session(ssl) != nullptr)
        return;
    const Attachment* a = attachmentOf(ssl);
    if (!a)
        return;
    SSL_SESSION* session = a->store->take(a->device);
    if (!session)
        return;
    // SSL_set_session takes its own reference, so the one take handed over is freed below whether
    // or not the set succeeded.
    if (SSL_set_session(const_cast<SSL*>(ssl), session) == 1)
        t_offered = true;
    SSL_SESSION_free(session); // the connection holds its own reference
}

// Saves the thread's flag and clears it, so offered() reports only connections made since this
// watch began.
SessionStore::OfferWatch::OfferWatch()
    : m_outer(t_offered)
{
    t_offered = false;
}

SessionStore::OfferWatch::~OfferWatch()
{
    // Folds this watch's result into the enclosing one: an outer watch that saw false still sees
    // true after a nested watch caught an offer.
    t_offered = m_outer || t_offered;
}

bool SessionStore::OfferWatch::offered() const
{
    return t_offered;
}

void SessionStore::OfferWatch::reset()
{
    t_offered = false;
}

SessionStore::Device& SessionStore::entry(const std::string& device, std::vector<SSL_SESSION*>& dropped)
{
    const auto found = m_devices.find(device);
    if (found != m_devices.end())
        return found->second;
    // Eviction scans every entry for the smallest stored stamp, and only when a new device arrives
    // at kMaxDevices; refusing devices are counted and evicted too.
    if (m_devices.size() >= kMaxDevices) {
        auto oldest = m_devices.begin();
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
            if (it->second.stored < oldest->second.stored)
                oldest = it;
        dropped.insert(dropped.end(), oldest->second.sessions.begin(), oldest->second.sessions.end());
        m_devices.erase(oldest);
    }
    // A new Device starts with stored 0; callers stamp it right after.
    return m_devices[device];
}

void SessionStore::keep(const std::string& device, SSL_SESSION* session)
{
    std::vector<SSL_SESSION*> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Device& d = entry(device, dropped);
        // m_clock rises on every keep and refusedBy, so entry evicts the device stored into
        // longest ago.
        d.stored = ++m_clock;
        d.sessions.push_back(session);
        // A refusing device keeps no session, so the one just pushed is dropped at once; otherwise
        // the oldest go from the front, e.g. a third session pushes out the first.
        while (d.sessions.size() > (d.refuses ? 0 : kPerDevice)) {
            dropped.push_back(d.sessions.front());
            d.sessions.pop_front();
        }
    }
    for (SSL_SESSION* s : dropped)
        SSL_SESSION_free(s);
}

SSL_SESSION* SessionStore::take(const std::string& device)
{
    std::vector<SSL_SESSION*> dropped;
    SSL_SESSION* offered = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_devices.find(device);
        if (it == m_devices.end())
            return nullptr;
        auto& sessions = it->second.sessions;
        // Works from the newest: an expired or unresumable one is dropped and the next older one
        // is tried. A TLS 1.3 session leaves the deque, while an older protocol's session stays
        // and the caller receives an extra reference.
        while (!sessions.empty() && !offered) {
            SSL_SESSION* newest = sessions.back();
            // A connection that ended without its close notice leaves its
            // session unfit to resume.
            if (expired(newest) || !SSL_SESSION_is_resumable(newest)) {
                dropped.push_back(newest);
                sessions.pop_back();
            } else if (SSL_SESSION_get_protocol_version(newest) >= TLS1_3_VERSION) {
                offered = newest; // the store's reference goes with it
                sessions.pop_back();
            } else {
                SSL_SESSION_up_ref(newest);
                offered = newest;
            }
        }
        // The refuses mark lives in the entry, so a refusing device's entry stays even when empty.
        if (sessions.empty() && !it->second.refuses)
            m_devices.erase(it);
    }
    for (SSL_SESSION* s : dropped)
        SSL_SESSION_free(s);
    return offered;
}

void SessionStore::refusedBy(const std::string& device)
{
    std::vector<SSL_SESSION*> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // entry makes the entry if needed so that the mark is kept; it lasts as long as the entry,
        // and eviction or clear() drops it.
        Device& d = entry(device, dropped);
        d.refuses = true;
        d.stored = ++m_clock;
        dropped.insert(dropped.end(), d.sessions.begin(), d.sessions.end());
        d.sessions.clear();
    }
    for (SSL_SESSION* s : dropped)
        SSL_SESSION_free(s);
}

bool SessionStore::failedAfterOffer(const std::string& device, bool handshakeFailed)
{
    if (handshakeFailed) {
        refusedBy(device);
        return true;
    }
    forget(device);
    return false;
}

void SessionStore::forget(const std::string& device)
{
    std::deque<SSL_SESSION*> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_devices.find(device);
        if (it == m_devices.end())
            return;
        // Swapping moves every session out under the lock; a refusing device keeps its entry, now
        // empty.
        dropped.swap(it->second.sessions);
        if (!it->second.refuses)
            m_devices.erase(it);
    }
    for (SSL_SESSION* s : dropped)
        SSL_SESSION_free(s);
}

std::size_t SessionStore::sessions(const std::string& device) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_devices.find(device);
    return it == m_devices.end() ? 0 : it->second.sessions.size();
}

void SessionStore::clear()
{
    std::unordered_map<std::string, Device> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Takes the whole map, refuses marks included; m_clock is left as it is.
        dropped.swap(m_devices);
    }
    for (auto& [device, d] : dropped)
        for (SSL_SESSION* s : d.sessions)
            SSL_SESSION_free(s);
}

} // namespace vltls
