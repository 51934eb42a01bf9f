// The wrapper's notices on the multicast re-address's and activation's
// callbacks, against simulated devices, each operation run as its page runs
// it (the entry on the work pool, the replies through the state machine).
// A relay between the wrapper and the program's callback hands the program
// every call of the real operation and, before its first result, the
// notice the wrapper sends for a socket to which the system dropped
// answers. Judged from the devices (their addresses and activation in
// devsim) and from the statuses stored: every device that moved ends
// succeeded, once; one that did not move never does.
#include "ShellTestEnv.h"
#include "common/json.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "devices/tests/support/multicast_record.h"
#include "operations/UpdateCheck.h"
#include "operations/maintenance/MaintenanceRequests.h"
#include "operations/network/NetworkSettings.h"
#include "support/delays.h"
#include "support/devsim_lab.h"
#include "support/poll.h"
#include "vl_sdk_wrapper.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace test_multicast_notices_lab
{

namespace
{

constexpr int kDevices = 24;

// The notice as the wrapper writes it at the end of a pass.
constexpr char kAnswersLost[]
    = "{\n\t\"info\" : \"17 answers to 10.0.0.1 were dropped by the system: the receive "
      "buffer was full\",\n\t\"msg\" : \"Answers lost\"\n}";

// One operation's calls on their way from the wrapper to the program.
struct Relay {
    vl_json_callback callback = nullptr;
    void* user = nullptr;
    // The device's own result is replaced by the one the wrapper gives a
    // device none of whose answers came through: "no response", its first
    // pass not answered.
    bool ownAnswerLost = false;
    bool noticeSent = false; // the wrapper's thread only
    std::atomic<bool> ended { false };
};

std::mutex g_relaysLock;
std::vector<std::unique_ptr<Relay>> g_relays; // kept until the test ends
std::set<const void*> g_ownAnswerLost; // the devices whose answers the relay drops

void VL_CALL relayCall(const char* json, void* user)
{
    auto* relay = static_cast<Relay*>(user);
    if (!relay->noticeSent) {
        relay->noticeSent = true;
        relay->callback(kAnswersLost, relay->user);
    }
    if (!json) {
        relay->callback(nullptr, relay->user);
        relay->ended = true;
        return;
    }
    Json::Value result;
    if (relay->ownAnswerLost && vljson::parse_object(json, result) && result.isMember("dev id")) {
        result["result"] = "no response";
        result["first pass answered"] = false;
        const std::string lost = vljson::write_styled(result);
        relay->callback(lost.c_str(), relay->user);
        return;
    }
    relay->callback(json, relay->user);
}

Relay* newRelay(vl_json_callback callback, void* user)
{
    std::lock_guard<std::mutex> hold(g_relaysLock);
    g_relays.push_back(std::make_unique<Relay>());
    Relay* relay = g_relays.back().get();
    relay->callback = callback;
    relay->user = user;
    relay->ownAnswerLost = g_ownAnswerLost.count(user) != 0;
    return relay;
}

multicast_handle* relayedUpdate(const char* request, vl_json_callback callback, void* user)
{
    return vl_start_multi_update(request, &relayCall, newRelay(callback, user));
}

multicast_handle* relayedActivation(const char* request, vl_json_callback callback, void* user)
{
    return vl_start_multi_activate(request, &relayCall, newRelay(callback, user));
}

bool everyRelayEnded()
{
    std::lock_guard<std::mutex> hold(g_relaysLock);
    for (const auto& relay : g_relays)
        if (!relay->ended)
            return false;
    return true;
}

// The page that started the operation: how often it was told that a device
// ended (whole row or cell, as the search page is; or as a batch page).
class Page : public SearchDeviceWatcher, public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool, bool remove) override
    {
        ends += remove ? 1 : 0;
        vltest::holdAnnouncer();
    }
    void removeWorkDevice(DeviceInfo*, bool remove) override
    {
        ends += remove ? 1 : 0;
        vltest::holdAnnouncer();
    }
    std::atomic<int> ends { 0 };
};

class MulticastNoticesLab : public vltest::DevsimLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startDevsim({ "--generate", std::to_string(kDevices), "--seed", "29", "--inactive-percent", "0",
            "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
        WorkPool::instance();
    }
    static void TearDownTestSuite() { stopDevsim(); }

    void SetUp() override
    {
        g_relays.clear();
        g_ownAnswerLost.clear();
    }
    void TearDown() override
    {
        NetworkSettings::setUpdateStarter(nullptr);
        MaintenanceRequests::setActivationStarter(nullptr);
        DevsimLabSuite::TearDown();
    }

    static ShellTestOptions webInterface()
    {
        ShellTestOptions o;
        o.curpro = 0;
        return o;
    }
    static void control(int n, const std::string& cmd, const std::string& members)
    {
        sim->must("{\"cmd\":\"" + cmd + "\",\"device\":" + std::to_string(n) + "," + members + "}");
    }
    // The record of device n as the multicast search fills it.
    static void place(DeviceInfo& d, int n)
    {
        fillMulticastRecord(d, state(n));
        d.searchSource = 1;
    }
    static std::string ipOf(int n) { return state(n)["network"]["ip"].asString(); }

    // Submits `entry` for every device, as a page does, and runs the
    // thread's events and timers (a device not found is looked for again
    // after a pause) until each page heard an end, every relayed operation
    // made its last call, no re-addressed device waits for a search and no
    // device is busy; then once more for anything late.
    static bool run(std::vector<std::unique_ptr<DeviceInfo>>& devices,
        std::vector<std::unique_ptr<Page>>& pages, void (*entry)(void*))
    {
        for (auto& d : devices)
            WorkPool::instance()->submit(entry, d.get(), WorkPool::NormalQueue);
        const bool ended = vltest::pollUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                for (std::size_t i = 0; i < devices.size(); ++i)
                    if (pages[i]->ends == 0 || devices[i]->isBusy())
                        return false;
                return everyRelayEnded() && UpdateCheck::runningUpdates() == 0
                    && UpdateCheck::instance()->waiting() == 0;
            },
            180000);
        QCoreApplication::sendPostedEvents();
        return ended;
    }
};

} // namespace

TEST_F(MulticastNoticesLab, ReAddressedDevicesEndByTheirOwnResultAndLostAnswersAreLookedFor)
{
    ShellTestEnv env(webInterface());
    NetworkSettings::setUpdateStarter(&relayedUpdate);
    // 0..9 answer; 10..12 moved, but the relay drops their answers; 13 does
    // not answer at all and stays where it is.
    constexpr int kFirst = 0, kCount = 14, kLostFrom = 10, kSilent = 13;
    control(kSilent, "multicast", R"("no_answer":true)");
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<std::string> before;
    for (int n = kFirst; n < kFirst + kCount; ++n) {
        devices.push_back(std::make_unique<DeviceInfo>());
        pages.push_back(std::make_unique<Page>());
        DeviceInfo& d = *devices.back();
        place(d, n);
        before.push_back(ipOf(n));
        d.newIp = QStringLiteral("192.168.60.%1").arg(10 + n);
        d.newMask = QStringLiteral("255.255.0.0");
        d.newGateway = QStringLiteral("192.168.0.1");
        d.newMediaPort = quint16(d.searchRecord.sdk.media_port);
        d.newWebPort = quint16(d.searchRecord.sdk.web_port);
        d.httpPort = int(d.searchRecord.sdk.web_port);
        d.addressMode = 1;
        d.operation = DeviceInfo::Modify;
        d.storeStatus(DeviceStatus::Pending);
        d.searchPage = pages.back().get();
        if (n >= kLostFrom && n != kSilent)
            g_ownAnswerLost.insert(&d);
    }
    const bool ended = run(devices, pages, &DeviceInfo::doModifyWork);
    control(kSilent, "multicast", R"("no_answer":false)");
    ASSERT_TRUE(ended) << env.logTail().toStdString();

    int moved = 0;
    for (int i = 0; i < kCount; ++i) {
        const int n = kFirst + i;
        SCOPED_TRACE(n);
        const std::string ip = ipOf(n);
        const int status = devices[i]->status(DeviceInfo::NetworkFamily);
        EXPECT_EQ(pages[i]->ends, 1) << "ended once";
        if (ip == devices[i]->newIp.toStdString()) {
            ++moved;
            EXPECT_EQ(status, DeviceStatus::MulticastSucceeded)
                << env.logTail(QString::fromStdString(ip)).toStdString();
        } else {
            EXPECT_EQ(ip, before[i]);
            EXPECT_NE(status, DeviceStatus::MulticastSucceeded);
        }
    }
    EXPECT_EQ(moved, kCount - 1) << "all but the silent device";
    EXPECT_EQ(
        devices[kSilent - kFirst]->status(DeviceInfo::NetworkFamily), DeviceStatus::MulticastNoResponse);
    // One search for the batch, or more when its updates end far apart; the
    // silent device, never found, by every look.
    EXPECT_GE(UpdateCheck::instance()->searchesStarted(), UpdateCheck::kLooks)
        << "the devices without an answer looked for";
    const QString log = env.logTail(QStringLiteral("the multicast update says"), 100);
    EXPECT_EQ(log.count(QStringLiteral("Answers lost: 17 answers")), kCount) << log.toStdString();
}

TEST_F(MulticastNoticesLab, ActivatedDevicesEndByTheirOwnResult)
{
    ShellTestEnv env(webInterface());
    MaintenanceRequests::setActivationStarter(&relayedActivation);
    constexpr int kFirst = 14, kCount = 10;
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    std::vector<std::unique_ptr<Page>> pages;
    for (int n = kFirst; n < kFirst + kCount; ++n) {
        control(n, "set", R"("state":{"activated":false})");
        devices.push_back(std::make_unique<DeviceInfo>());
        pages.push_back(std::make_unique<Page>());
        DeviceInfo& d = *devices.back();
        place(d, n);
        d.setWorkParams(QStringLiteral("admin"), QStringLiteral("Fresh_pass9"), QStringLiteral("Fresh_pass9"),
            QStringLiteral("Fresh_pass9"), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        d.setActivationParams(QStringLiteral("Camera_987"), 0);
        d.initialDevicePage = pages.back().get();
    }
    ASSERT_TRUE(run(devices, pages, &DeviceInfo::doActivateWork)) << env.logTail().toStdString();
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(kFirst + i);
        EXPECT_TRUE(state(kFirst + i)["activated"].asBool());
        EXPECT_EQ(devices[i]->lastStatus(), DeviceStatus::MulticastSucceeded);
        EXPECT_EQ(pages[i]->ends, 1) << "ended once";
        EXPECT_EQ(devices[i]->activationHandle.load(), nullptr) << "stopped by the state machine";
    }
    const QString log = env.logTail(QStringLiteral("the multicast activation says"), 100);
    EXPECT_EQ(log.count(QStringLiteral("Answers lost: 17 answers")), kCount) << log.toStdString();
}

} // namespace test_multicast_notices_lab
