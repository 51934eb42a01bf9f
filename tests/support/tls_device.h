#pragma once
// A device's HTTPS web interface of the test's own on loopback, as a device
// makes it: a fresh P-256 key with a self-signed certificate that names no
// address, and an OpenSSL server left to its defaults (it hands out session
// tickets and takes them back). It answers every POST with status 200 and
// "{}", and closes each connection after its answer, so that every exchange
// of a client comes on a connection of its own.
//
// What the device saw, for tests that judge a client from the device's side:
// handshakes in all, those that resumed a session, and client hellos that
// offered one. reboot() restarts it on the same port with a new key (and new
// ticket keys): sessions issued before are no longer known to it.
// refuseOfferedSessions() makes it fail the handshakes that offer one.
//
// Threads: the server's own; the counters are read from any thread.
#include "support/poll.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <httplib.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace vltest
{

class TlsDevice
{
public:
    TlsDevice() { start(0); }
    ~TlsDevice() { stop(); }
    TlsDevice(const TlsDevice&) = delete;
    TlsDevice& operator=(const TlsDevice&) = delete;

    int port() const { return m_port; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(m_port); }

    int handshakes() const { return m_handshakes.load(); }
    int resumed() const { return m_resumed.load(); }
    int offered() const { return m_offered.load(); }
    int answered() const { return m_answered.load(); }

    // A device whose TLS stack fails every handshake that offers a
    // session, as some devices' stacks do; it still makes full ones.
    void refuseOfferedSessions(bool on) { m_refuseOffered = on; }
    int refused() const { return m_refused.load(); }

    // The device restarts with a new key on the same port.
    void reboot()
    {
        stop();
        start(m_port);
    }

private:
    void start(int port)
    {
        m_server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) { return setUp(ctx); });
        m_server->set_keep_alive_max_count(1);
        m_server->Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++m_answered;
            res.set_content("{}", "application/json");
        });
        if (port == 0) {
            m_port = m_server->bind_to_any_port("127.0.0.1");
        } else {
            // The port was this device's a moment ago: it may take a few tries.
            if (!vltest::pollUntil([&] { return m_server->bind_to_port("127.0.0.1", port); }))
                throw std::runtime_error("test device: the port came not back");
        }
        if (m_port <= 0)
            throw std::runtime_error("test device: no port");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
    }

    void stop()
    {
        if (!m_server)
            return;
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
        m_server.reset();
    }

    bool setUp(SSL_CTX& ctx)
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        bool ok = key && cert && X509_set_version(cert, 2) == 1
            && ASN1_INTEGER_set(X509_get_serialNumber(cert), long(++s_serial)) == 1
            && X509_gmtime_adj(X509_getm_notBefore(cert), -3600)
            && X509_gmtime_adj(X509_getm_notAfter(cert), 86400)
            && X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                   reinterpret_cast<const unsigned char*>("device"), -1, -1, 0)
                == 1
            && X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1 && X509_set_pubkey(cert, key) == 1
            && X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(&ctx, cert) == 1
            && SSL_CTX_use_PrivateKey(&ctx, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok)
            return false;
        SSL_CTX_set_app_data(&ctx, this);
        SSL_CTX_set_info_callback(&ctx, &TlsDevice::onInfo);
        SSL_CTX_set_client_hello_cb(&ctx, &TlsDevice::onHello, this);
        return true;
    }

    static void onInfo(const SSL* ssl, int where, int)
    {
        if (!(where & SSL_CB_HANDSHAKE_DONE))
            return;
        auto* self = static_cast<TlsDevice*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        ++self->m_handshakes;
        if (SSL_session_reused(const_cast<SSL*>(ssl)))
            ++self->m_resumed;
    }

    static int onHello(SSL* ssl, int* alert, void* arg)
    {
        const unsigned char* ext = nullptr;
        size_t length = 0;
        // pre_shared_key (TLS 1.3) or a session ticket (TLS 1.2) with content.
        if (SSL_client_hello_get0_ext(ssl, 41, &ext, &length) == 1
            || (SSL_client_hello_get0_ext(ssl, 35, &ext, &length) == 1 && length > 0)) {
            auto* self = static_cast<TlsDevice*>(arg);
            ++self->m_offered;
            if (self->m_refuseOffered.load()) {
                ++self->m_refused;
                *alert = SSL_AD_HANDSHAKE_FAILURE;
                return SSL_CLIENT_HELLO_ERROR;
            }
        }
        return SSL_CLIENT_HELLO_SUCCESS;
    }

    static inline std::atomic<long> s_serial { 0 };
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_handshakes { 0 };
    std::atomic<int> m_resumed { 0 };
    std::atomic<int> m_offered { 0 };
    std::atomic<int> m_answered { 0 };
    std::atomic<bool> m_refuseOffered { false };
    std::atomic<int> m_refused { 0 };
};

} // namespace vltest
