// The HTTP client's TLS sessions, judged by a device of the test's own on
// loopback that counts its handshakes: a device the program talks to again
// on a new connection resumes its session; one that rebooted with a new key,
// or whose TLS stack fails a handshake that offers a session, is reached all
// the same, with a full handshake; a session goes to no other device (port).
#include "devices/HttpClient.h"
#include "support/tls_device.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <string>

namespace
{

// One request from a client of its own, as each step of an operation makes
// one; true when the device answered 200. The device closes the connection
// after each answer: every request comes on a new connection.
bool postTo(const vltest::TlsDevice& device)
{
    HttpClient client;
    client.setHttps(1);
    client.setTimeouts(10000, 30000);
    return client.postJson(QByteArray::fromStdString(device.base() + "/api/time{\"a\":1}"));
}

class HttpClientTls : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::globalInit()); }
};

TEST_F(HttpClientTls, ADeviceTalkedToBeforeResumesItsSessionAndARebootedOneIsStillReached)
{
    vltest::TlsDevice device;
    ASSERT_TRUE(postTo(device));
    EXPECT_EQ(device.handshakes(), 1);
    EXPECT_EQ(device.resumed(), 0);

    ASSERT_TRUE(postTo(device));
    ASSERT_TRUE(postTo(device));
    EXPECT_EQ(device.handshakes(), 3);
    EXPECT_EQ(device.resumed(), 2) << "each later connection resumes the session";

    // The device forgot every session with its old key: the session the
    // program offers is refused, the handshake is a full one, and the
    // request succeeds as any other.
    device.reboot();
    const int resumedBefore = device.resumed();
    const int offeredBefore = device.offered();
    EXPECT_TRUE(postTo(device));
    EXPECT_EQ(device.offered(), offeredBefore + 1) << "the old session was offered";
    EXPECT_EQ(device.resumed(), resumedBefore) << "and the rebooted device made a full handshake";

    ASSERT_TRUE(postTo(device));
    EXPECT_EQ(device.resumed(), resumedBefore + 1) << "the session of the new key is resumed";
    EXPECT_EQ(device.answered(), 5);
}

TEST_F(HttpClientTls, ADeviceThatFailsTheHandshakeOfAnOfferedSessionIsReachedWithAFullOne)
{
    vltest::TlsDevice device;
    ASSERT_TRUE(postTo(device));
    device.refuseOfferedSessions(true);
    // The device fails the handshake that offers the session: the client
    // makes it again without one, and the request succeeds.
    EXPECT_TRUE(postTo(device));
    EXPECT_EQ(device.refused(), 1);
    // No session is offered to that device again.
    EXPECT_TRUE(postTo(device));
    EXPECT_TRUE(postTo(device));
    EXPECT_EQ(device.refused(), 1);
    EXPECT_EQ(device.offered(), 1);
    EXPECT_EQ(device.answered(), 4);
}

TEST_F(HttpClientTls, ASessionIsOfferedOnlyToTheDeviceThatIssuedIt)
{
    vltest::TlsDevice first;
    vltest::TlsDevice second;
    ASSERT_TRUE(postTo(first));
    ASSERT_TRUE(postTo(second));
    EXPECT_EQ(second.offered(), 0) << "the first device's session never reaches the second";
    EXPECT_EQ(second.handshakes(), 1);
    ASSERT_TRUE(postTo(second));
    EXPECT_EQ(second.resumed(), 1);
    EXPECT_EQ(first.handshakes(), 1);
}

} // namespace
