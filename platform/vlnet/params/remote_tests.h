#pragma once
// The remote tests of one media session (VLNetRemoteTest, VLNetRemoteTestEx,
// VLNetRemoteTestStopEx; PROTOCOL.md, "Remote tests"): one transport for
// all three. A test is registered under a number before its request leaves
// (its replies may come right behind the device's answer), and each reply
// frame of the device becomes one call of the test's reply callback on the
// connection's callback thread.
//
// A test ends with its last reply, its time-out (counted from the request
// or the last reply), a stop, or the end of the session (a drop, a reset,
// the connection's stop): from then on no reply of it is handed over, and a
// stop returns only once none of its replies still runs.
#include "params/answered_part.h"
#include "session/session.h"
#include "vlnet.h"
#include "wire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vlnet
{

// A media session's part (SessionPartPlace::RemoteTests): its reply
// frames, and every test ended when the session drops, is reset or stops.
class RemoteTests : public AnsweredPart<vlwire::RemoteTestReply, &vlwire::decodeRemoteTestReply>
{
public:
    RemoteTests();

    // Registers a test of the request (its callback, user and time-out) and
    // returns its number: process-wide, never 0, at most INT32_MAX.
    std::uint32_t add(const VLNET_REMOTE_TEST& request);
    // Forgets a test whose request failed (no reply was handed over).
    void forget(std::uint32_t test);
    // A reply frame (I/O thread): the delivery to run on the callback
    // thread, or nothing for a test that is not running (unknown, stopped,
    // timed out, without a callback).
    std::function<void()> onAnswer(vlwire::RemoteTestReply reply) override;
    // Ends the test; unless the caller runs on the callback thread (inside
    // a reply, which is then the last), waits until none of its replies
    // runs. False when no such test was running.
    bool stop(std::uint32_t test, bool onCallbackThread);
    // Ends every test without waiting (the session ended; the connection's
    // stop waits for a callback still running).
    void cancelAll() override;
    // Tests registered and not ended (tests of the stand-in).
    std::size_t running();

private:
    using Clock = std::chrono::steady_clock;
    struct Test {
        std::int32_t command = 0;
        VLNET_REMOTE_TEST_CALLBACK callback = nullptr;
        void* user = nullptr;
        int timeoutMs = 0;
        Clock::time_point deadline; // when timeoutMs > 0
        bool ended = false; // stopped, cancelled, or its last reply handed over
        int delivering = 0; // replies running now
    };
    struct State {
        std::mutex lock;
        std::condition_variable idle;
        std::map<std::uint32_t, std::shared_ptr<Test>> tests;
    };
    // Under the lock: drops the tests whose time-out has passed.
    void sweep(Clock::time_point now);
    static void deliver(const std::shared_ptr<State>& state, std::uint32_t number,
        const std::shared_ptr<Test>& test, const std::vector<std::uint8_t>& data, bool last);

    std::shared_ptr<State> m_state;
};

// The session of a login of the media kind, or null: the remote tests ask
// for nothing more (a web login is none).
std::shared_ptr<Session> remoteTestSession(int handle);
// VLNetRemoteTest (keep false: 1 when the device took the test) and
// VLNetRemoteTestEx (keep true: the test's number); 0 when the request is
// malformed, the session is not up or the device refuses it.
int startRemoteTest(Session& session, const VLNET_REMOTE_TEST& request, bool keep);
// VLNetRemoteTestStopEx: 1 when the test was running, else 0.
int stopRemoteTest(Session& session, int test);

} // namespace vlnet
