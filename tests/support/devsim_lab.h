#pragma once
// A GoogleTest suite whose tests reach simulated devices: one devsim for the
// whole suite, its log printed when a test fails, and readers of what the
// devices hold and got. Suites of a stand-in derive from it and start their
// library beside devsim (vlnet_lab.h for VLNet).
//
//   class Onvif : public vltest::DevsimLabSuite {
//   protected:
//       static void SetUpTestSuite() { startDevsim({ "--generate", "4" }); VLOnvifInit(); }
//       static void TearDownTestSuite() { VLOnvifRelease(); stopDevsim(); }
//   };
#include "support/devsim.h"
#include "support/poll.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <json/value.h>
#include <string>
#include <utility>
#include <vector>

namespace vltest
{

class DevsimLabSuite : public ::testing::Test
{
public:
    // Returns once devsim has worked through what it was asked before: its
    // one I/O thread answers the control channel after the answers it is
    // still preparing. A search made after it finds the simulator idle; on a
    // loaded machine the answers owed to an earlier search (every device, to
    // each of the searcher's sockets) could otherwise hold the next search's
    // answers back past its listening time. Helpers of a suite's tests call
    // it too.
    static void waitUntilDevsimIdle() { sim->must(R"({"cmd":"ping"})"); }

protected:
    // For the suite's SetUpTestSuite().
    static void startDevsim(std::vector<std::string> devsimArgs) { sim = new Devsim(std::move(devsimArgs)); }
    // For the suite's TearDownTestSuite(): devsim must end cleanly.
    static void stopDevsim()
    {
        if (!sim)
            return;
        EXPECT_TRUE(sim->stopCleanly()) << sim->log();
        delete sim;
        sim = nullptr;
    }
    void TearDown() override
    {
        if (HasFailure() && sim)
            std::fprintf(stderr, "devsim log:\n%s\n", sim->log().c_str());
    }

    // Device n's state as devsim holds it.
    static Json::Value state(int n)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "get";
        r["device"] = n;
        return sim->must(r)["state"];
    }

    // What device n received as `what` (a session command such as "LOGIN"
    // or "SET_PARAM", or a web path), oldest first; with `message`, only the
    // parameter writes of that message. The device's list is kept.
    static std::vector<Json::Value> received(int n, const std::string& what, int message = 0)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        // A local: a range over a member of the command's temporary answer
        // would read freed memory.
        const Json::Value got = sim->must(r)["received"];
        std::vector<Json::Value> out;
        for (const Json::Value& entry : got)
            if (entry["what"].asString() == what && (!message || entry["msg"].asInt() == message))
                out.push_back(entry);
        return out;
    }

    // What device n received of one kind ("PROBE", "LOGIN", ...), oldest
    // first; the device's list is cleared.
    static std::vector<Json::Value> takeReceived(int n, const std::string& what)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        r["clear"] = true;
        const Json::Value got = sim->must(r)["received"];
        std::vector<Json::Value> out;
        for (const auto& entry : got)
            if (entry["what"] == what)
                out.push_back(entry);
        return out;
    }

    // Waits until devices 0 to count - 1 hold no web session. A batch's
    // devices end theirs one by one: the bound counts from the last device
    // that ended its session, so a loaded machine's slow logouts pass and
    // a session that stays fails.
    static bool waitForNoWebSessions(int count, int ms = 30000)
    {
        long long left = count;
        const bool none = pollWhileProgressing(
            [&] {
                left = 0;
                for (int n = 0; n < count; ++n)
                    left += state(n)["web_sessions"].empty() ? 0 : 1;
                return left == 0;
            },
            [&] { return left; }, ms);
        EXPECT_TRUE(none) << left << " devices still hold a web session";
        return none;
    }

    inline static Devsim* sim = nullptr;
};

} // namespace vltest
