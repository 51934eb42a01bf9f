// The stand-in's web exchanges and TLS sessions, judged by a device of the
// test's own on loopback that counts its handshakes: a later login's
// connection to a device resumes the session of an earlier one; a device
// that rebooted with a new key, or whose TLS stack fails a handshake that
// offers a session, is reached all the same, with a full handshake; a
// session goes to no other device (port).
#include "support/tls_device.h"
#include "web/web_client.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{

using vlnet::WebClient;
using vlnet::WebTarget;

WebTarget targetOf(const vltest::TlsDevice& device)
{
    return WebTarget { "127.0.0.1", std::uint16_t(device.port()), true };
}

// One exchange from a client with connections of its own, as a login of
// its own makes it; true when the device answered 200.
bool postTo(const vltest::TlsDevice& device)
{
    WebClient client;
    const vlnet::WebReply reply = client.post(targetOf(device), "/api/login", {}, "{}", 10000, 10000);
    return reply.delivered && reply.status == 200 && reply.body == "{}";
}

TEST(WebClientTls, ALaterLoginResumesTheDevicesSessionAndARebootedDeviceIsStillReached)
{
    vltest::TlsDevice device;
    ASSERT_TRUE(postTo(device));
    EXPECT_EQ(device.handshakes(), 1);
    EXPECT_EQ(device.resumed(), 0);

    ASSERT_TRUE(postTo(device));
    ASSERT_TRUE(postTo(device));
    EXPECT_EQ(device.handshakes(), 3);
    EXPECT_EQ(device.resumed(), 2) << "each later connection resumes the session";

    device.reboot();
    const int resumedBefore = device.resumed();
    const int offeredBefore = device.offered();
    EXPECT_TRUE(postTo(device))
        << "a session the device no longer knows costs nothing but the full handshake";
    EXPECT_EQ(device.offered(), offeredBefore + 1);
    EXPECT_EQ(device.resumed(), resumedBefore);

    ASSERT_TRUE(postTo(device));
    EXPECT_EQ(device.resumed(), resumedBefore + 1);
    EXPECT_EQ(device.answered(), 5);
}

TEST(WebClientTls, ADeviceThatFailsTheHandshakeOfAnOfferedSessionIsReachedWithAFullOne)
{
    vltest::TlsDevice device;
    ASSERT_TRUE(postTo(device));
    device.refuseOfferedSessions(true);
    // The device fails the handshake that offers the session: the client
    // makes it again without one, and the exchange succeeds.
    EXPECT_TRUE(postTo(device));
    EXPECT_EQ(device.refused(), 1);
    // No session is offered to that device again.
    EXPECT_TRUE(postTo(device));
    EXPECT_TRUE(postTo(device));
    EXPECT_EQ(device.refused(), 1);
    EXPECT_EQ(device.offered(), 1);
    EXPECT_EQ(device.answered(), 4);
}

TEST(WebClientTls, ASessionIsOfferedOnlyToTheDeviceThatIssuedIt)
{
    vltest::TlsDevice first;
    vltest::TlsDevice second;
    ASSERT_TRUE(postTo(first));
    ASSERT_TRUE(postTo(second));
    EXPECT_EQ(second.offered(), 0);
    ASSERT_TRUE(postTo(second));
    EXPECT_EQ(second.resumed(), 1);
    EXPECT_EQ(first.handshakes(), 1);
}

TEST(WebClientTls, OneClientsNextConnectionResumesToo)
{
    vltest::TlsDevice device;
    WebClient client;
    // This device closes after each answer: the kept connection is gone and
    // the next exchange of the same client connects again, resuming.
    for (int i = 0; i < 3; ++i) {
        const vlnet::WebReply reply = client.post(targetOf(device), "/x", {}, "{}", 10000, 10000);
        ASSERT_TRUE(reply.delivered);
    }
    EXPECT_EQ(device.handshakes(), 3);
    EXPECT_EQ(device.resumed(), 2);
}

} // namespace
