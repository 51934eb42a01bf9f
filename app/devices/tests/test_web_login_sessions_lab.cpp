// Web logins of 200 device records at once, five rounds, each followed by
// the operation's first request (the developer switches' read, a worker on
// the pool), with the network SDK's own time-outs, as the program runs: a
// login that the program counts as a success must carry its session, so
// that the request reaches the device on its port. Judged on the device's
// side: every device whose read succeeded got the request (devsim's
// "received"), and no device ends with a failed request, which is what a
// request to port 0 (no session) ends with; a login that failed is a
// failed login, logged out. The one failed read that may follow a success
// is the device's refusal of a session the SDK lost after reporting it
// (on a loaded host a heartbeat goes unanswered): the request reached the
// device, which no longer knew the session, and the SDK's log says so.
// Under load or over a lossy link a device sends the login's device
// information (asked right after the login) too late and the SDK gives up
// on it: each round ten devices do so on purpose (an answer far past the
// SDK's time-out, or a reset), and the stand-in's log counts every such
// login. Their sessions must reach the program all the same.
//
// Devices that send more than their answers (one byte, the answer again, or
// garbage, 0, 5 or 50 ms after each): every web login succeeds, and a
// write's read-back reads its own answer, the value the write set, with
// every request answered once (devsim's count of the answers it sent).
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/WorkPool.h"
#include "devices/tests/support/HttpWrites.h"
#include "operations/WorkerFrame.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"
#include "support/vlnet_log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace test_web_login_sessions_lab
{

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

    // The reads device n got since its list was last cleared.
    static std::vector<Json::Value> readsOf(int n)
    {
        std::vector<Json::Value> reads;
        const Json::Value list = sim->must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
        for (const Json::Value& r : list)
            if (r["transport"].asString() == "web" && r["what"].asString() == kReadPath)
                reads.push_back(r);
        return reads;
    }
    // Whether record `d` holds the session of device n's web login: a
    // cookie and a token, and the port that serves the session's scheme.
    static bool carriesSession(const DeviceInfo& d, int n)
    {
        const Json::Value net = state(n)["network"];
        const int port = (d.isHttps ? net["https_port"] : net["web_port"]).asInt();
        return !d.cookie.isEmpty() && !d.csrfToken.isEmpty() && d.webPort() == port;
    }
    // Whether device n's fault on the login's device information is still
    // waiting for its request: the login never got that far.
    static bool faultPending(int n)
    {
        return sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + "}")["web"]["faults"].isMember(
            kDeviceRecordPath);
    }
    // Devices 0 to count - 1 as the search found them, each asked for its
    // developer mode on the work pool: a web login, then the operation's read.
    static std::vector<std::unique_ptr<DeviceInfo>> startReads(int count, Page& page)
    {
        std::vector<std::unique_ptr<DeviceInfo>> records;
        for (int n = 0; n < count; ++n) {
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
        return records;
    }
};

// The i-th of the kLate devices whose device information a round holds back.
int faultedDevice(int round, int i)
{
    return (round * 37 + i * 19) % kDevices;
}

// The lines of `log` holding `needle`.
std::string linesWith(const std::string& log, const std::string& needle)
{
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            out += line + '\n';
    return out;
}

// What the stand-in logged of its connections to `ip` in `log`.
std::string connectionLines(const std::string& log, const std::string& ip)
{
    std::string out;
    std::istringstream in(linesWith(log, " " + ip + ":"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("connection ");
        if (at == std::string::npos)
            continue;
        const std::string number = line.substr(at, line.find_first_not_of("0123456789", at + 11) - at);
        for (const char* tail : { " ", ":" })
            if (out.find(number + tail) == std::string::npos)
                out += linesWith(log, number + tail);
    }
    return out;
}

bool ended(const DeviceInfo& d)
{
    const int s = d.lastStatus();
    return s != DeviceStatus::Pending && s != DeviceStatus::Started && s != DeviceStatus::ReadingSwitches
        && s != DeviceInfo::kNoStatus && !d.isBusy() && !d.loggedIn;
}

// Pumps the GUI thread until every device ended; false once none has ended
// for the bound, which counts from the last device that ended.
bool pumpUntilEnded(const std::vector<std::unique_ptr<DeviceInfo>>& records)
{
    long long endedCount = 0;
    return vltest::pumpWhileProgressing(
        [&] {
            endedCount = 0;
            for (const auto& d : records)
                endedCount += ended(*d) ? 1 : 0;
            return endedCount == long(records.size());
        },
        [&] { return endedCount; }, 120000);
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
        // Far past the SDK's 5 s (a loaded host may look at its timer late), or
        // cut off: once, for the login's own ask.
        for (int i = 0; i < kLate; ++i) {
            const int n = faultedDevice(round, i);
            sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + ",\"faults\":{\""
                + kDeviceRecordPath
                + "\":" + (i % 2 ? R"({"reset":true,"times":1})" : R"({"delay_ms":20000,"times":1})") + "}}");
        }
        const std::size_t logStart = sdkLog.text().size();
        const auto records = startReads(kDevices, page);
        ASSERT_TRUE(pumpUntilEnded(records)) << env.logTail(QStringLiteral("onLoginReply")).toStdString();

        std::map<int, int> statuses;
        std::ostringstream wrong;
        const std::string roundLog = sdkLog.text().substr(logStart);
        int lost = 0;
        int late = 0; // reads without an answer in the worker's time
        for (int n = 0; n < kDevices; ++n) {
            const DeviceInfo& d = *records[std::size_t(n)];
            const int status = d.lastStatus();
            ++statuses[status];
            const std::vector<Json::Value> reads = readsOf(n);
            const std::string connections = connectionLines(roundLog, d.ip().toStdString());
            if (status == DeviceStatus::SwitchesRead) {
                // The request reached the device on the session's port.
                if (reads.size() != 1)
                    wrong << " device " << n << " read " << reads.size() << " times;";
            } else if (status == DeviceStatus::SwitchesReadFailed || status == DeviceStatus::InvalidReply) {
                // Logged in: the request went out with the session. It
                // failed only where the device refused a session that the
                // SDK lost after the success, or where it went to the
                // session's port and no answer came in the worker's time.
                const bool refusedLostSession = reads.size() == 1 && !reads[0]["authorized"].asBool()
                    && (connections.find("web session lost") != std::string::npos
                        || connections.find("the device ended the web session") != std::string::npos);
                const bool unanswered
                    = reads.empty() && status == DeviceStatus::InvalidReply && carriesSession(d, n);
                if (refusedLostSession)
                    ++lost;
                else if (unanswered)
                    ++late;
                else
                    wrong << " device " << n << " ended " << status << " after a login counted a success;\n"
                          << connections << env.logTail(d.ip()).toStdString() << "\n";
            } else if (!reads.empty()) {
                wrong << " device " << n << " read " << reads.size() << " times after a failed login ("
                      << status << ");";
            }
        }
        EXPECT_TRUE(wrong.str().empty()) << wrong.str();
        std::ostringstream summary;
        for (const auto& [status, count] : statuses)
            summary << " " << status << ":" << count;
        const int lateInformation = sdkLog.count("no device record");
        int faultsReached = 0;
        for (int i = 0; i < kLate; ++i)
            faultsReached += faultPending(faultedDevice(round, i)) ? 0 : 1;
        std::fprintf(stderr,
            "round %d: statuses%s; sessions the SDK lost after their success: %d; reads unanswered in "
            "time: %d; logins whose device information came too late so far: %d\n",
            round, summary.str().c_str(), lost, late, lateInformation);
        // A fault whose login failed before it asked (a loaded host) did not
        // reach it.
        EXPECT_GE(lateInformation - lateRecords, faultsReached) << "the faults reached the logins";
        lateRecords = lateInformation;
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

TEST_F(WebLoginSessionsLab, ADeviceThatSendsMoreThanItsAnswersIsAnsweredRequestByRequest)
{
    ShellTestOptions options;
    options.curpro = 0; // the web interface
    ShellTestEnv env(options);
    Page page;
    struct Case {
        const char* after;
        int ms;
    };
    std::vector<Case> cases;
    for (const char* after : { "byte", "copy", "garbage" })
        for (const int ms : { 0, 5, 50 })
            cases.push_back({ after, ms });
    auto webOf = [](int n, const std::string& members) {
        return sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + members + "}");
    };
    for (std::size_t n = 0; n < cases.size(); ++n)
        webOf(int(n),
            std::string(",\"clear\":true,\"faults\":{\"*\":{\"after\":\"") + cases[n].after
                + "\",\"after_ms\":" + std::to_string(cases[n].ms) + "}}");

    // Web logins, each followed by its operation's read, twice over.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t n = 0; n < cases.size(); ++n)
            readsOf(int(n));
        const auto records = startReads(int(cases.size()), page);
        ASSERT_TRUE(pumpUntilEnded(records));
        for (std::size_t n = 0; n < cases.size(); ++n) {
            SCOPED_TRACE(std::string(cases[n].after) + " after " + std::to_string(cases[n].ms) + " ms");
            EXPECT_EQ(records[n]->lastStatus(), DeviceStatus::SwitchesRead)
                << env.logTail(records[n]->ip()).toStdString();
            EXPECT_EQ(readsOf(int(n)).size(), 1u);
        }
        for (auto& d : records)
            QCoreApplication::removePostedEvents(d.get());
    }

    // A channel name read, written and read back, five times a device, on a
    // thread of its own as a worker's: the read-back reads the name written,
    // not an answer from before the write sent again.
    const QByteArray getPath = "/API/ChannelConfig/OSD/Get";
    const QByteArray setPath = "/API/ChannelConfig/OSD/Set";
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(std::string(cases[n].after) + " after " + std::to_string(cases[n].ms) + " ms");
        const Json::Value session = webOf(int(n), R"(,"login":{"user":"admin"})")["session"];
        WorkerFrame::ClientSetup setup;
        setup.host = QString::fromStdString(state(int(n))["network"]["ip"].asString());
        setup.port = state(int(n))["network"]["web_port"].asUInt();
        setup.cookie = QByteArray::fromStdString(session["cookie"].asString());
        setup.csrfToken = QByteArray::fromStdString(session["token"].asString());
        const Json::Int64 answeredBefore = webOf(int(n), "")["answered"].asInt64();
        constexpr int kWrites = 5;
        std::vector<std::string> read;
        std::vector<std::string> written;
        std::thread worker([&] {
            auto nameOf = [](const WorkerFrame::Reply& r) {
                return r.data()["channel_info"]
                    .toObject()["CH1"]
                    .toObject()["name"]
                    .toObject()["text"]
                    .toString();
            };
            for (int i = 0; i < kWrites; ++i) {
                WorkerFrame::WebRun run(setup, QString());
                read.push_back(nameOf(run.read(getPath, "{}")).toStdString());
                const std::string name = "after" + std::to_string(n) + "_" + std::to_string(i);
                written.push_back(name);
                const WorkerFrame::Reply set = run.write(HttpWriteKeysForTests::key(setPath),
                    R"({"data":{"channel_info":{"CH1":{"name":{"show":true,"text":")"
                        + QByteArray::fromStdString(name) + R"("}}}}})");
                if (set.outcome != WorkerFrame::Outcome::Ok)
                    written.back() = "the write failed";
                // Its read-back, on a client of its own, as a worker's.
                WorkerFrame::WebRun readBack(setup, QString());
                read.push_back(nameOf(readBack.read(getPath, "{}")).toStdString());
            }
        });
        worker.join();
        ASSERT_EQ(read.size(), std::size_t(2 * kWrites));
        for (int i = 0; i < kWrites; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read[std::size_t(2 * i + 1)], written[std::size_t(i)]) << "the read-back";
            if (i > 0) {
                EXPECT_EQ(read[std::size_t(2 * i)], written[std::size_t(i - 1)])
                    << "the read before the write";
            }
        }
        // Each request sent once and answered once: none read an answer
        // that belonged to another.
        EXPECT_EQ(webOf(int(n), "")["answered"].asInt64() - answeredBefore, 3 * kWrites);
    }
    for (std::size_t n = 0; n < cases.size(); ++n)
        webOf(int(n), R"(,"clear":true)");
}

} // namespace test_web_login_sessions_lab
