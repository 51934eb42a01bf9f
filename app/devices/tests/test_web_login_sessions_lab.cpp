// Web logins of 200 device records at once, five rounds, each followed by
// the operation's first request (the developer switches' read, a worker on
// the pool), with the network SDK's own time-outs, as the program runs: a
// login that the program counts as a success must carry its session, so
// that the request reaches the device on its port. Judged on the device's
// side: every device whose read succeeded got the request (devsim's
// "received"), and no device ends with a failed request, which is what a
// request to port 0 (no session) ends with; a login that failed is a
// failed login, logged out. Under load or over a lossy link a device sends
// the login's device information (asked right after the login) too late
// and the SDK gives up on it: each round ten devices do so on purpose (an
// answer past the SDK's time-out, or a reset), and the stand-in's log
// counts every such login. Their sessions must reach the program all the
// same.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/WorkPool.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"
#include "support/vlnet_log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace
{

constexpr int kDevices = 200;
constexpr int kRounds = 5;
constexpr int kLate = 10; // devices a round whose device information does not come in time
const char kReadPath[] = "/API/Maintenance/DeveloperMode/Get";
const char kDeviceRecordPath[] = "/API/Login/DeviceRecord/Get";

class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { }
};

class WebLoginSessionsLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HttpClient::globalInit());
        // The stand-in's defaults: what the program meets.
        startLab(vltest::VlnetTimes { "1000", "3000", "5000", "5000" },
            { "--generate", std::to_string(kDevices), "--seed", "47", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
        WorkPool::instance();
    }
    static void TearDownTestSuite()
    {
        VlnetLabSuite::TearDownTestSuite();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }

    // How often device n got the read since its list was last cleared.
    static int readsOf(int n)
    {
        int reads = 0;
        const Json::Value list = sim->must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
        for (const Json::Value& r : list)
            reads += r["transport"].asString() == "web" && r["what"].asString() == kReadPath;
        return reads;
    }
};

bool ended(const DeviceInfo& d)
{
    const int s = d.lastStatus();
    return s != DeviceStatus::Pending && s != DeviceStatus::Started && s != DeviceStatus::ReadingSwitches
        && s != DeviceInfo::kNoStatus && !d.isBusy() && !d.loggedIn;
}

} // namespace

TEST_F(WebLoginSessionsLab, EverySuccessOfTwoHundredLoginsCarriesItsSession)
{
    ShellTestOptions options;
    options.curpro = 0; // the web interface
    ShellTestEnv env(options);
    Page page;
    vltest::VlnetLog sdkLog;
    int lateRecords = 0;
    int successes = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        for (int n = 0; n < kDevices; ++n)
            readsOf(n);
        // Past the SDK's 5 s, or cut off: once, for the login's own ask.
        for (int i = 0; i < kLate; ++i) {
            const int n = (round * 37 + i * 19) % kDevices;
            sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + ",\"faults\":{\""
                + kDeviceRecordPath
                + "\":" + (i % 2 ? R"({"reset":true,"times":1})" : R"({"delay_ms":7000,"times":1})") + "}}");
        }
        std::vector<std::unique_ptr<DeviceInfo>> records;
        for (int n = 0; n < kDevices; ++n) {
            auto d = std::make_unique<DeviceInfo>();
            const Json::Value net = state(n)["network"];
            copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
            d->searchRecord.sdk.web_port = net["web_port"].asUInt();
            d->searchRecord.sdk.https_port = net["https_port"].asUInt();
            d->developerPage = &page;
            d->storeStatus(DeviceStatus::Pending);
            records.push_back(std::move(d));
        }
        for (auto& d : records)
            WorkPool::instance()->submit(&DeviceInfo::doGetDeveloperModeWork, d.get(), WorkPool::NormalQueue);
        // The bound counts from the last device that ended.
        long long endedCount = 0;
        ASSERT_TRUE(vltest::pumpWhileProgressing(
            [&] {
                endedCount = 0;
                for (const auto& d : records)
                    endedCount += ended(*d) ? 1 : 0;
                return endedCount == kDevices;
            },
            [&] { return endedCount; }, 120000))
            << env.logTail(QStringLiteral("onLoginReply")).toStdString();

        std::map<int, int> statuses;
        std::ostringstream wrong;
        for (int n = 0; n < kDevices; ++n) {
            const DeviceInfo& d = *records[std::size_t(n)];
            const int status = d.lastStatus();
            ++statuses[status];
            const int reads = readsOf(n);
            if (status == DeviceStatus::SwitchesRead) {
                // The request reached the device on the session's port.
                if (reads != 1)
                    wrong << " device " << n << " read " << reads << " times;";
            } else if (status == DeviceStatus::SwitchesReadFailed || status == DeviceStatus::InvalidReply) {
                // Logged in, yet its request went nowhere the device heard.
                wrong << " device " << n << " ended " << status << " after a login counted a success;";
            } else if (reads != 0) {
                wrong << " device " << n << " read " << reads << " times after a failed login (" << status
                      << ");";
            }
        }
        EXPECT_TRUE(wrong.str().empty()) << wrong.str();
        std::ostringstream summary;
        for (const auto& [status, count] : statuses)
            summary << " " << status << ":" << count;
        const int late = sdkLog.count("no device record");
        std::fprintf(stderr,
            "round %d: statuses%s; logins whose device information came too late so far: %d\n", round,
            summary.str().c_str(), late);
        EXPECT_GE(late - lateRecords, kLate) << "the faults reached the logins";
        lateRecords = late;
        for (int n = 0; n < kDevices; ++n)
            sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + ",\"faults\":{\""
                + kDeviceRecordPath + "\":null}}");
        successes += statuses[DeviceStatus::SwitchesRead];
        for (auto& d : records)
            QCoreApplication::removePostedEvents(d.get());
    }
    std::fprintf(stderr, "%d of %d reads succeeded; %d logins without their device information in time\n",
        successes, kRounds * kDevices, lateRecords);
}
