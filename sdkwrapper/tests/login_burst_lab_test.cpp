// Web logins of many devices at once through vl_device_login_ex, as a tool
// that configures a whole selection starts them: every one must succeed and
// hold its web session. Devsim plays all the devices behind one listener per
// port; a burst must not lose connections before the devices answer.
#include "lab_session.h"
#include "support/poll.h"
#include "vl_sdk_wrapper.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace login_burst_lab_test
{

using lab_session::Session;

namespace
{

constexpr int kDevices = 120;

class LoginBurstLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "12", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", lab_session::kPassword });
    }
};

// Destroys the devices when it goes, however the test ends: a failed
// assertion or a throw from the simulator's control channel. Declared after
// the sessions, it goes first: a device's status callbacks write to its
// session until the device is destroyed, and a session freed before that
// took the next callback into freed memory.
class DestroyDevices
{
public:
    explicit DestroyDevices(std::vector<device*>& devices)
        : m_devices(devices)
    {
    }
    ~DestroyDevices() { now(); }
    DestroyDevices(const DestroyDevices&) = delete;
    DestroyDevices& operator=(const DestroyDevices&) = delete;

    // No callback of a device's login runs once it is destroyed.
    void now()
    {
        for (device* d : m_devices)
            vl_destroy_device(d);
        m_devices.clear();
    }

private:
    std::vector<device*>& m_devices;
};

} // namespace

TEST_F(LoginBurstLab, EveryDeviceOfABurstLogsInOverTheWeb)
{
    std::vector<device*> devices;
    std::vector<std::unique_ptr<Session>> sessions;
    DestroyDevices destroy(devices);
    std::vector<std::string> ports;
    for (int n = 0; n < kDevices; ++n)
        ports.push_back(state(n)["network"]["web_port"].asString());
    for (int n = 0; n < kDevices; ++n) {
        devices.push_back(vl_create_device());
        sessions.push_back(std::make_unique<Session>());
        ASSERT_EQ(
            login(devices.back(), *sessions.back(), n, R"("protocol": "auto", "port": )" + ports[size_t(n)]),
            vl_success);
    }
    // Each login ends in "success" or "close"; a loaded host takes long over
    // a burst, so the bound counts from the last login that ended.
    long long ends = 0;
    vltest::pollWhileProgressing(
        [&] {
            ends = 0;
            for (const auto& s : sessions) {
                std::lock_guard<std::mutex> hold(s->lock);
                ends += s->count_status("success") + s->count_status("close") > 0 ? 1 : 0;
            }
            return ends == kDevices;
        },
        [&] { return ends; }, 60000);
    std::map<std::string, int> outcomes; // the first final status of each login and its count
    std::vector<std::string> ended(kDevices);
    std::ostringstream failed;
    for (int n = 0; n < kDevices; ++n) {
        Session& s = *sessions[size_t(n)];
        std::string outcome = "none";
        for (const auto& text : s.status_texts())
            if (text == "success" || text == "close") {
                outcome = text;
                break;
            }
        ++outcomes[outcome];
        ended[size_t(n)] = outcome;
        if (outcome != "success")
            failed << " " << n << ":" << outcome;
    }
    EXPECT_EQ(outcomes["success"], kDevices) << "devices whose login failed (device:status):" << failed.str();
    for (int n = 0; n < kDevices; ++n) {
        if (ended[size_t(n)] == "success") {
            EXPECT_EQ(state(n)["web_sessions"].size(), 1u) << "device " << n;
        }
    }

    // Destroying the devices ends their sessions.
    destroy.now();
    waitForNoWebSessions(kDevices);
}

} // namespace login_burst_lab_test
