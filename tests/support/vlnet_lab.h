#pragma once
// A GoogleTest suite whose tests reach simulated devices through the VLNet
// stand-in: one devsim for the whole suite, VLNet started the way the
// program starts it, with the times the suite chooses (kPatientTimes unless
// a time-out is what it tests), and devsim's log printed when a test fails
// (devsim_lab.h).
//
//   class Login : public vltest::VlnetLabSuite {
//   protected:
//       static void SetUpTestSuite() { startLab(kPatientTimes, { "--generate", "4" }); }
//   };
#include "support/devsim_lab.h"
#include "vlnet.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <json/value.h>
#include <string>
#include <utility>
#include <vector>

namespace vltest
{

// The stand-in's times in milliseconds (it reads them from its environment).
struct VlnetTimes {
    const char* reconnect; // VLNET_RECONNECT_MS
    const char* connectTimeout; // VLNET_CONNECT_TIMEOUT_MS
    const char* replyTimeout; // VLNET_REPLY_TIMEOUT_MS
    const char* keepalive; // VLNET_KEEPALIVE_MS
};

// Times for suites whose devices answer. A slow answer (sanitizers, a loaded
// host) is never a failure: the connect and reply bounds are long and cost
// time only when something is wrong already. Drops still show soon: devsim
// closes the connection of a device that reboots, moves or goes off the
// network, and a web session notices it at its next heartbeat, one
// keep-alive period later; a media session counts as lost only after three
// silent periods, six seconds, which these suites never wait for.
inline constexpr VlnetTimes kPatientTimes { "200", "30000", "30000", "2000" };

// Times for suites that hold a device's answer back past the reply limit,
// kLateAnswerMs: a reply limit of 10 s, which such an answer passes and
// which still leaves a slow device (sanitizers, a loaded host) several
// times what it needs for its other answers.
inline constexpr VlnetTimes kLateAnswerTimes { "200", "30000", "10000", "2000" };
inline constexpr int kLateAnswerMs = 3 * 10000;

class VlnetLabSuite : public DevsimLabSuite
{
protected:
    // For the suite's SetUpTestSuite(): the times, devsim started with
    // `devsimArgs`, then VLNetInit().
    static void startLab(const VlnetTimes& times, std::vector<std::string> devsimArgs)
    {
        setenv("VLNET_RECONNECT_MS", times.reconnect, 1);
        setenv("VLNET_CONNECT_TIMEOUT_MS", times.connectTimeout, 1);
        setenv("VLNET_REPLY_TIMEOUT_MS", times.replyTimeout, 1);
        setenv("VLNET_KEEPALIVE_MS", times.keepalive, 1);
        startDevsim(std::move(devsimArgs));
        VLNetInit();
    }
    static void TearDownTestSuite()
    {
        VLNetRelease();
        stopDevsim();
    }
};

} // namespace vltest
