// The stand-in's web exchanges and TLS sessions, judged by a device of the
// test's own on loopback that counts its handshakes: a later login's
// connection to a device resumes the session of an earlier one; a device
// that rebooted with a new key, or whose TLS stack fails a handshake that
// offers a session, is reached all the same, with a full handshake; a
// session goes to no other device (port).
#include "support/tls_client_checks.h"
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
    ASSERT_NO_FATAL_FAILURE(vltest::expectSessionsResumedAndARebootedDeviceReached(postTo));
}

TEST(WebClientTls, ADeviceThatFailsTheHandshakeOfAnOfferedSessionIsReachedWithAFullOne)
{
    ASSERT_NO_FATAL_FAILURE(vltest::expectAFailedOfferedSessionRetriedWithoutOne(postTo));
}

TEST(WebClientTls, ASessionIsOfferedOnlyToTheDeviceThatIssuedIt)
{
    ASSERT_NO_FATAL_FAILURE(vltest::expectASessionOfferedOnlyToItsDevice(postTo));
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
