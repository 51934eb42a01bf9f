// Remote tests on the sessions (command_modules.h): the device answers
// first, then sends the test's replies at their delays; a stop or the
// session's end drops those still waiting.
#include "session/command_modules.h"
#include "session/remote_tests.h"
#include "session/session_server.h"
#include "wire.h"

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <map>

namespace devsim
{

namespace
{

// The replies of one session's running tests still to be sent, by test
// number; the session's end cancels them all.
class TestReplies
{
public:
    ~TestReplies()
    {
        for (auto& [test, timers] : m_timers)
            for (auto& timer : timers)
                timer->cancel();
    }
    std::vector<std::shared_ptr<boost::asio::steady_timer>>& of(std::uint32_t test) { return m_timers[test]; }
    bool waiting(std::uint32_t test) const { return m_timers.count(test) != 0; }
    void done(std::uint32_t test) { m_timers.erase(test); }
    // Drops the replies of `test` still waiting; whether there were any.
    bool stop(std::uint32_t test)
    {
        auto it = m_timers.find(test);
        if (it == m_timers.end())
            return false;
        for (auto& timer : it->second)
            timer->cancel();
        m_timers.erase(it);
        return true;
    }
    std::weak_ptr<bool> alive() const { return m_alive; }

private:
    std::map<std::uint32_t, std::vector<std::shared_ptr<boost::asio::steady_timer>>> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Each reply leaves its delay after the one before.
void scheduleReplies(boost::asio::io_context& io, SessionRequest& r, std::uint32_t test, std::int32_t command,
    const std::vector<PlannedReply>& replies)
{
    if (replies.empty())
        return;
    TestReplies& running = r.locals.get<TestReplies>();
    auto due = std::chrono::steady_clock::now();
    auto& timers = running.of(test);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        due += std::chrono::milliseconds(replies[i].delayMs);
        vlwire::RemoteTestReply reply;
        reply.test = test;
        reply.command = command;
        reply.last = i + 1 == replies.size();
        reply.data = replies[i].bytes;
        auto timer = std::make_shared<boost::asio::steady_timer>(io, due);
        timers.push_back(timer);
        timer->async_wait([timer, sink = r.sink, alive = running.alive(), &running, reply = std::move(reply)](
                              boost::system::error_code ec) {
            // A stop may come after the wait ended, before this ran.
            if (ec || alive.expired() || !running.waiting(reply.test))
                return;
            sink->send(vlwire::kRemoteTestReply, vlwire::encodeRemoteTestReply(reply));
            if (reply.last)
                running.done(reply.test);
        });
    }
}

// REMOTE_TEST_STOP: the replies of that test still waiting are dropped.
std::int32_t onRemoteTestStop(SessionRequest& r)
{
    if (r.payload.size() != 4)
        return vlwire::kBadRequest;
    const std::uint32_t test = vlwire::getU32(r.payload.data());
    const bool pending = r.locals.get<TestReplies>().stop(test);
    r.note["test"] = test;
    r.note["stopped"] = pending;
    r.log = "remote test " + std::to_string(test) + (pending ? " stopped" : " stopped (nothing pending)");
    r.logResult = false;
    return vlwire::kOk;
}

} // namespace

void RemoteTestModule::addTo(SessionServer& sessions)
{
    // A reboot (303) leaves once the answer is on its way.
    sessions.addCommand(vlwire::kRemoteTest, true, [this, &sessions](SessionRequest& r) {
        const RemoteTestPlan plan = planRemoteTest(
            r.store, r.device, r.user, r.payload, sessions.remoteTests().get(r.device), r.note);
        r.log = "remote test " + r.note.get("command", "").asString();
        if (plan.result != vlwire::kOk)
            return plan.result;
        sessions.thumbnailDeletes().remove(r.device, plan.deletedThumbnails);
        scheduleReplies(
            m_io, r, r.note.get("test", 0).asUInt(), r.note.get("command", 0).asInt(), plan.replies);
        if (plan.reboot)
            r.afterSent = [&store = r.store, device = r.device, ms = sessions.rebootMs()]() -> std::string {
                return store.reboot(device, ms) ? std::string() : "remote reboot: rebooting already";
            };
        return plan.result;
    });
    sessions.addCommand(vlwire::kRemoteTestStop, true, onRemoteTestStop);
}

} // namespace devsim
