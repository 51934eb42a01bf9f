// The HTTP client's TLS sessions, judged by a device of the test's own on
// loopback that counts its handshakes: a device the program talks to again
// on a new connection resumes its session; one that rebooted with a new key,
// or whose TLS stack fails a handshake that offers a session, is reached all
// the same, with a full handshake; a session goes to no other device (port).
#include "devices/HttpClient.h"
#include "devices/tests/support/HttpWrites.h"
#include "support/tls_client_checks.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <string>

namespace test_http_client_tls
{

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
    return HttpWriteKeysForTests::postAny(
        client, QByteArray::fromStdString(device.base() + "/api/time{\"a\":1}"));
}

class HttpClientTls : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::globalInit()); }
};

TEST_F(HttpClientTls, ADeviceTalkedToBeforeResumesItsSessionAndARebootedOneIsStillReached)
{
    ASSERT_NO_FATAL_FAILURE(vltest::expectSessionsResumedAndARebootedDeviceReached(postTo));
}

TEST_F(HttpClientTls, ADeviceThatFailsTheHandshakeOfAnOfferedSessionIsReachedWithAFullOne)
{
    ASSERT_NO_FATAL_FAILURE(vltest::expectAFailedOfferedSessionRetriedWithoutOne(postTo));
}

TEST_F(HttpClientTls, ASessionIsOfferedOnlyToTheDeviceThatIssuedIt)
{
    ASSERT_NO_FATAL_FAILURE(vltest::expectASessionOfferedOnlyToItsDevice(postTo));
}

} // namespace

} // namespace test_http_client_tls
