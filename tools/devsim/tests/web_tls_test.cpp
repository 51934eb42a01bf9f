// devsim's TLS context as a device's server holds it: a client that talked
// to it before resumes its session, as clients of real devices do; a
// context made anew (a rebooted device, a new key) takes the old session
// with a full handshake instead, and the connection stands.
#include "sys/sigpipe_guard.h"
#include "web/web_tls.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using devsim::makeSelfSignedContext;
using devsim::TlsContext;

namespace
{

struct Outcome {
    bool connected = false;
    bool resumed = false;
    SSL_SESSION* session = nullptr; // the client's, for the next connection
};

// One connection over a socket pair: the client offers `offer` (may be
// null), both sides exchange a byte, so that the client reads the tickets
// the server sends after the handshake.
Outcome connectOnce(SSL_CTX* server, SSL_SESSION* offer)
{
    Outcome out;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return out;
    // Each side's close notice may find the other side gone.
    vlsys::SigpipeGuard noSigpipe;
    std::thread serving([server, fd = fds[0]] {
        vlsys::SigpipeGuard noSigpipe;
        SSL* ssl = SSL_new(server);
        SSL_set_fd(ssl, fd);
        char byte = 0;
        if (SSL_accept(ssl) == 1 && SSL_read(ssl, &byte, 1) == 1)
            SSL_write(ssl, &byte, 1);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(fd);
    });
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fds[1]);
    if (offer)
        SSL_set_session(ssl, offer);
    char byte = 'x';
    out.connected = SSL_connect(ssl) == 1 && SSL_write(ssl, &byte, 1) == 1 && SSL_read(ssl, &byte, 1) == 1;
    out.resumed = SSL_session_reused(ssl) == 1;
    out.session = SSL_get1_session(ssl);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fds[1]);
    serving.join();
    return out;
}

} // namespace

TEST(WebTls, AClientThatTalkedToTheDeviceBeforeResumesItsSession)
{
    TlsContext device = makeSelfSignedContext("device");
    Outcome first = connectOnce(device.get(), nullptr);
    ASSERT_TRUE(first.connected);
    EXPECT_FALSE(first.resumed);
    ASSERT_NE(first.session, nullptr);
    EXPECT_TRUE(SSL_SESSION_is_resumable(first.session)) << "the device handed out a session";

    Outcome second = connectOnce(device.get(), first.session);
    EXPECT_TRUE(second.connected);
    EXPECT_TRUE(second.resumed);

    // The device rebooted: a new key, and sessions of the old one unknown.
    TlsContext rebooted = makeSelfSignedContext("device");
    Outcome third = connectOnce(rebooted.get(), first.session);
    EXPECT_TRUE(third.connected);
    EXPECT_FALSE(third.resumed);

    SSL_SESSION_free(first.session);
    SSL_SESSION_free(second.session);
    SSL_SESSION_free(third.session);
}
