#pragma once
// A face subscription on a connection (VLNetStartAlarmRequestInfo,
// VLNetStartAlarmParamInfo): the handlers and context the caller gave, and
// the gate its deliveries pass. What the device sends for it (statuses,
// reports, parameter answers) arrives on the connection's session and runs
// on the connection's callback thread through deliver(); end() closes the
// gate and waits for a delivery still running, so that once a stop has
// returned no handler of the subscription runs or will run.
#include "vlnet.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vlnet
{

struct Subscription {
    enum class Kind { reports, params };
    Kind kind = Kind::reports;
    int connection = 0; // the login handle it was made on
    int number = 0; // its handle, which the device knows it by
    VLNET_ALARM_REPORT_CALLBACK report = nullptr;
    VLNET_ALARM_PARAM_CALLBACK param = nullptr;
    VLNET_ALARM_STATUS_CALLBACK status = nullptr;
    void* context = nullptr;

    // I/O thread only: the login of the session (its count of successful
    // logins) in which the device was last asked for the subscription; a
    // device that comes back after a drop knows it no more.
    unsigned askedInLogin = 0;

    // Runs `call` unless the subscription has ended; a stop waits for it.
    void deliver(const std::function<void()>& call);
    // Ends the subscription: nothing is delivered from now on. Unless the
    // caller runs on the connection's callback thread (where deliveries run
    // one at a time, so the one running is the caller's own), waits until
    // no delivery runs.
    void end(bool onCallbackThread);

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_ended = false;
    int m_delivering = 0;
};

// The wire kind of a subscription (vlwire::kFaceReports or kFaceParams).
std::uint32_t wireKind(Subscription::Kind kind);

} // namespace vlnet
