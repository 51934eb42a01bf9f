#pragma once
// What every HTTPS client of the program owes a device, checked from the
// device's side (support/tls_device.h), whichever library the client is
// built on: a device talked to before resumes its session on a new
// connection; one that rebooted with a new key, or whose TLS stack fails a
// handshake that offers a session, is reached all the same, with a full
// handshake, and the latter is offered none again; a session goes to no
// other device (port).
//
// `post` sends one request from a client of its own, on a new connection,
// and answers whether the device answered it. Call each check under
// ASSERT_NO_FATAL_FAILURE.
#include "support/tls_device.h"

#include <functional>
#include <gtest/gtest.h>

namespace vltest
{

using TlsPost = std::function<bool(const TlsDevice&)>;

inline void expectSessionsResumedAndARebootedDeviceReached(const TlsPost& post)
{
    TlsDevice device;
    ASSERT_TRUE(post(device));
    EXPECT_EQ(device.handshakes(), 1);
    EXPECT_EQ(device.resumed(), 0);

    ASSERT_TRUE(post(device));
    ASSERT_TRUE(post(device));
    EXPECT_EQ(device.handshakes(), 3);
    EXPECT_EQ(device.resumed(), 2) << "each later connection resumes the session";

    // The device forgot every session with its old key: the session the
    // client offers is refused, the handshake is a full one, and the
    // request succeeds as any other.
    device.reboot();
    const int resumedBefore = device.resumed();
    const int offeredBefore = device.offered();
    EXPECT_TRUE(post(device)) << "a session the device no longer knows costs nothing but the full handshake";
    EXPECT_EQ(device.offered(), offeredBefore + 1) << "the old session was offered";
    EXPECT_EQ(device.resumed(), resumedBefore) << "and the rebooted device made a full handshake";

    ASSERT_TRUE(post(device));
    EXPECT_EQ(device.resumed(), resumedBefore + 1) << "the session of the new key is resumed";
    EXPECT_EQ(device.answered(), 5);
}

inline void expectAFailedOfferedSessionRetriedWithoutOne(const TlsPost& post)
{
    TlsDevice device;
    ASSERT_TRUE(post(device));
    device.refuseOfferedSessions(true);
    // The device fails the handshake that offers the session: the client
    // makes it again without one, and the request succeeds.
    EXPECT_TRUE(post(device));
    EXPECT_EQ(device.refused(), 1);
    // No session is offered to that device again.
    EXPECT_TRUE(post(device));
    EXPECT_TRUE(post(device));
    EXPECT_EQ(device.refused(), 1);
    EXPECT_EQ(device.offered(), 1);
    EXPECT_EQ(device.answered(), 4);
}

inline void expectASessionOfferedOnlyToItsDevice(const TlsPost& post)
{
    TlsDevice first;
    TlsDevice second;
    ASSERT_TRUE(post(first));
    ASSERT_TRUE(post(second));
    EXPECT_EQ(second.offered(), 0) << "the first device's session never reaches the second";
    EXPECT_EQ(second.handshakes(), 1);
    ASSERT_TRUE(post(second));
    EXPECT_EQ(second.resumed(), 1);
    EXPECT_EQ(first.handshakes(), 1);
}

} // namespace vltest
