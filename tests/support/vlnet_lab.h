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
#include "support/process.h"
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

// This computer's outgoing packets that `match` (nft's words of a rule,
// such as {"udp", "dport", "9610"}) dropped while it lives, in an nft table
// of its own named `table`: a lossy link that loses them all for a while.
// on(): the table and its rule are in place.
class OutgoingDropped
{
public:
    OutgoingDropped(std::string table, const std::vector<std::string>& match)
        : m_table(std::move(table))
    {
        std::vector<std::string> rule { "nft", "add", "rule", "inet", m_table, "out" };
        rule.insert(rule.end(), match.begin(), match.end());
        rule.push_back("drop");
        m_on = run({ "nft", "add", "table", "inet", m_table }) == 0
            && run({ "nft", "add", "chain", "inet", m_table, "out",
                   "{ type filter hook output priority 0; }" })
                == 0
            && run(rule) == 0;
    }
    ~OutgoingDropped() { run({ "nft", "delete", "table", "inet", m_table }); }
    OutgoingDropped(const OutgoingDropped&) = delete;
    OutgoingDropped& operator=(const OutgoingDropped&) = delete;
    bool on() const { return m_on; }

    // The words that match VLNet frames of `command` (its 16-bit code as
    // nft's hexadecimal, "0x0900") to a device's session port: the magic
    // "VLN1", then the command.
    static std::vector<std::string> vlnetFrames(const std::string& ip, int port, const char* command)
    {
        return { "ip", "daddr", ip, "tcp", "dport", std::to_string(port), "@ih,0,32", "0x564c4e31",
            "@ih,32,16", command };
    }

private:
    std::string m_table;
    bool m_on = false;
};

} // namespace vltest
