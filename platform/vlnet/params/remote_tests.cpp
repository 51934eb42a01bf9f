// VLNetRemoteTest, VLNetRemoteTestEx and VLNetRemoteTestStopEx over a media
// session, and the per-session table of running tests (remote_tests.h).
#include "params/remote_tests.h"

#include "params/param_commands.h"
#include "session/commands.h"
#include "session/netlog.h"
#include "session/runtime.h"
#include "session/session.h"

#include <atomic>
#include <utility>

namespace vlnet
{

namespace
{

// One counter for every test of the process, so that a number names one
// test whichever login it ran on.
std::uint32_t nextTestNumber()
{
    // Process-wide and atomic, so logins on different threads never get the same number at once.
    static std::atomic<std::uint32_t> counter { 0 };
    for (;;) {
        std::uint32_t n = counter.fetch_add(1) + 1;
        // Masked to 31 bits so that the number stays positive as the int that startRemoteTest may
        // return, and 0 is skipped so it never reads as failure. After 0x7FFFFFFF the next value,
        // 0x80000000, masks to 0 and the loop moves on to 1.
        n &= 0x7FFFFFFFu;
        if (n != 0)
            return n;
    }
}

// What a reply of no bytes points at: never null.
const char kNoTestBytes[1] = { 0 };

// Registers the part kind: each session gets its own RemoteTests in the RemoteTests slot, fed with
// the kRemoteTestReply frames.
const SessionPartAdded remoteTestParts { SessionPartKind { SessionPartPlace::RemoteTests,
    { vlwire::kRemoteTestReply }, [](int) { return std::make_unique<RemoteTests>(); } } };

} // namespace

RemoteTests::RemoteTests()
    : m_state(std::make_shared<State>())
{
}

std::uint32_t RemoteTests::add(const VLNET_REMOTE_TEST& request)
{
    auto test = std::make_shared<Test>();
    test->command = request.command;
    test->callback = request.callback;
    test->user = request.user;
    // A negative timeout becomes 0, which means no deadline, because sweep passes over tests whose
    // timeoutMs is 0.
    test->timeoutMs = request.timeout_ms > 0 ? request.timeout_ms : 0;
    const Clock::time_point now = Clock::now();
    test->deadline = now + std::chrono::milliseconds(test->timeoutMs);
    const std::uint32_t number = nextTestNumber();
    std::lock_guard<std::mutex> hold(m_state->lock);
    // Expired tests are pruned on each add, so tests whose replies stopped do not stay in the
    // table.
    sweep(now);
    m_state->tests[number] = std::move(test);
    return number;
}

void RemoteTests::forget(std::uint32_t test)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    auto it = m_state->tests.find(test);
    if (it == m_state->tests.end())
        return;
    it->second->ended = true;
    m_state->tests.erase(it);
}

void RemoteTests::sweep(Clock::time_point now)
{
    for (auto it = m_state->tests.begin(); it != m_state->tests.end();) {
        Test& t = *it->second;
        // A test expires only when it has a timeout, its deadline has passed and none of its
        // callbacks is running.
        if (t.timeoutMs > 0 && now > t.deadline && t.delivering == 0) {
            t.ended = true;
            it = m_state->tests.erase(it);
        } else {
            ++it;
        }
    }
}

std::function<void()> RemoteTests::onAnswer(vlwire::RemoteTestReply reply)
{
    std::shared_ptr<Test> test;
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        sweep(Clock::now());
        auto it = m_state->tests.find(reply.test);
        if (it == m_state->tests.end() || it->second->ended)
            return nullptr;
        test = it->second;
        // Each reply pushes the deadline forward, so the timeout bounds the gap between replies,
        // not the whole test.
        if (test->timeoutMs > 0)
            test->deadline = Clock::now() + std::chrono::milliseconds(test->timeoutMs);
        // With no callback there is nothing to deliver; the last reply still removes the entry.
        if (!test->callback) {
            if (reply.last)
                m_state->tests.erase(it);
            return nullptr;
        }
    }
    // The closure holds the shared state and the test, so the delivery stays valid even if this
    // RemoteTests object is destroyed first.
    return [state = m_state, number = reply.test, test, data = std::move(reply.data), last = reply.last] {
        deliver(state, number, test, data, last);
    };
}

void RemoteTests::deliver(const std::shared_ptr<State>& state, std::uint32_t number,
    const std::shared_ptr<Test>& test, const std::vector<std::uint8_t>& data, bool last)
{
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // A test stopped between its reply and its delivery is skipped here.
        if (test->ended)
            return;
        // Counted under the lock so that stop can wait for this delivery to finish.
        ++test->delivering;
    }
    const char* bytes = data.empty() ? kNoTestBytes : reinterpret_cast<const char*>(data.data());
    // The callback runs without the lock, so it may itself call stop on its test.
    test->callback(std::uint16_t(test->command), bytes, std::int32_t(data.size()), test->user);
    std::lock_guard<std::mutex> hold(state->lock);
    --test->delivering;
    // The last reply ends the test; the map entry is erased only if it still holds this same test
    // object.
    if (last && !test->ended) {
        test->ended = true;
        auto it = state->tests.find(number);
        if (it != state->tests.end() && it->second == test)
            state->tests.erase(it);
    }
    // Wakes any stop that is waiting for delivering to fall to 0.
    state->idle.notify_all();
}

bool RemoteTests::stop(std::uint32_t test, bool onCallbackThread)
{
    std::unique_lock<std::mutex> hold(m_state->lock);
    auto it = m_state->tests.find(test);
    if (it == m_state->tests.end())
        return false;
    std::shared_ptr<Test> t = it->second;
    // Erased and marked ended under the lock, so no delivery that has not yet started will call
    // the callback.
    m_state->tests.erase(it);
    const bool wasRunning = !t->ended;
    t->ended = true;
    // Replies run one at a time on the callback thread: from there, the one
    // running is the caller itself.
    if (!onCallbackThread)
        m_state->idle.wait(hold, [&] { return t->delivering == 0; });
    return wasRunning;
}

void RemoteTests::cancelAll()
{
    // Marks every test ended and empties the table without waiting for a callback that is still
    // running.
    std::lock_guard<std::mutex> hold(m_state->lock);
    for (auto& entry : m_state->tests)
        entry.second->ended = true;
    m_state->tests.clear();
}

std::size_t RemoteTests::running()
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    // Expired tests are swept first, so the count leaves them out.
    sweep(Clock::now());
    return m_state->tests.size();
}

int startRemoteTest(Session& session, const VLNET_REMOTE_TEST& request, bool keep)
{
    const int handle = session.handle();
    const std::int32_t command = request.command;
    constexpr std::int32_t kMaxData = std::int32_t(vlwire::kMaxPayload - vlwire::kRemoteTestHead);
    // The command must fit the 16 bits handed to the callback, and the data must fit a frame after
    // the remote-test head.
    if (command < 0 || command > 0xFFFF || request.data_size < 0 || request.data_size > kMaxData
        || (request.data_size > 0 && !request.data)) {
        logLine("connection %d: remote test %d refused: a malformed request", handle, command);
        return 0;
    }
    vlwire::RemoteTest wire;
    wire.command = command;
    wire.timeoutMs = request.timeout_ms;
    // Copied here: the caller may free its block once the call returns.
    const auto* data = static_cast<const std::uint8_t*>(request.data);
    wire.data.assign(data, data + request.data_size);
    RemoteTests& tests = session.part<RemoteTests>(SessionPartPlace::RemoteTests);
    // Registered before the exchange: the request carries the number, and a reply frame that
    // arrives right behind the answer already finds its test.
    wire.test = tests.add(request);
    const auto reply = session.exchange(vlwire::kRemoteTest, vlwire::encodeRemoteTest(wire));
    // A test (a reboot) whose request went out and got no answer may have
    // been carried out: the caller tells it by VLNetGetLastError.
    noteWriteReply(reply);
    if (!reply || reply->result != vlwire::kOk) {
        // A refused or unanswered test is removed, so no later reply is delivered for it.
        tests.forget(wire.test);
        logLine("connection %d: remote test %d: %s", handle, command,
            reply ? resultText(reply->result) : "no answer");
        return 0;
    }
    logLine("connection %d: remote test %d accepted as test %u", handle, command, unsigned(wire.test));
    // keep returns the test's number for a later stop; otherwise the result is just 1.
    return keep ? int(wire.test) : 1;
}

int stopRemoteTest(Session& session, int test)
{
    if (test <= 0)
        return 0;
    // The test is ended locally first, and its callback no longer runs by the time the device is
    // told; an unknown number returns 0 without sending anything.
    if (!session.part<RemoteTests>(SessionPartPlace::RemoteTests)
             .stop(std::uint32_t(test), session.onCallbackThread()))
        return 0;
    // The device drops what it still had to send; its answer changes
    // nothing here.
    std::vector<std::uint8_t> payload(4);
    vlwire::putU32(payload.data(), std::uint32_t(test));
    const auto reply = session.exchange(vlwire::kRemoteTestStop, std::move(payload));
    logLine("connection %d: remote test %d stopped%s", session.handle(), test,
        reply && reply->result == vlwire::kOk ? "" : " (the device did not confirm)");
    return 1;
}

std::shared_ptr<Session> remoteTestSession(int handle)
{
    // Yields null when the handle is unknown or names something other than a Session.
    return std::dynamic_pointer_cast<Session>(Runtime::instance().find(handle));
}

} // namespace vlnet
