// Web-interface requests of device records on the GUI thread, and the web
// secrets, against simulated devices: what a device receives (address,
// scheme, port, headers, body), which replies reach which continuation,
// Digest challenges answered only with the asking record's credentials,
// replies that outlive their record, the transfer-key exchange with the
// objects built from it and what the device makes of them (proofs derived
// off the GUI thread, a count of rounds above the cap refused), and the
// account rules that the program and the device share.
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "common/hex.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/RequestThreads.h"
#include "devices/WebSecrets.h"
#include "devices/tests/support/HttpWrites.h"
#include "shell/Utilities.h"
#include "support/devsim_lab.h"
#include "support/qt_poll.h"
#include "support/worker_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_device_http_lab
{

namespace
{

constexpr const char* kPassword = "Admin_123";

// Delivers posted events and replies while `done` is false.

// The proofs derived while it lives (WebSecrets::setProofObserver): on
// which thread, with how many rounds; with `hold`, each waits until
// released.
class Proofs
{
public:
    explicit Proofs(bool hold = false)
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_seen.clear();
        s_hold = hold;
        WebSecrets::setProofObserver(&Proofs::observe);
    }
    ~Proofs()
    {
        release();
        WebSecrets::setProofObserver(nullptr);
    }
    struct Seen {
        QThread* thread;
        int iterations;
    };
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> lock(s_lock);
        return s_seen;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_hold = false;
        s_changed.notify_all();
    }

private:
    static void observe(int iterations)
    {
        std::unique_lock<std::mutex> lock(s_lock);
        s_seen.push_back({ QThread::currentThread(), iterations });
        s_changed.wait(lock, [] { return !s_hold; });
    }
    inline static std::mutex s_lock;
    inline static std::condition_variable s_changed;
    inline static std::vector<Seen> s_seen;
    inline static bool s_hold = false;
};

// What the continuations of one request got.
struct Outcome {
    int successes = 0;
    int failures = 0;
    bool stored = false; // onTransKeyReply's answer
    QJsonObject reply;
    HttpRequestParam failed;
    bool done() const { return successes + failures > 0; }
};

// A request whose continuations fill `outcome`.
// `path` as the older road spelt it, without its "/"; a path that is no
// read goes as a write, with a key of its own.
HttpRequestParam request(const QString& path, const QByteArray& body, const std::shared_ptr<Outcome>& outcome)
{
    HttpRequestParam p;
    p.path = '/' + path.toUtf8();
    if (!HttpClient::mayRepeat(p.path))
        p.write = HttpWriteKeysForTests::key(p.path);
    p.body = body;
    p.failureEventType = 1030;
    p.failureCode = 1034;
    p.onSuccess = [outcome](DeviceInfo*, const QJsonObject& reply) {
        ++outcome->successes;
        outcome->reply = reply;
    };
    p.onFailure = [outcome](DeviceInfo*, const HttpRequestParam& param) {
        ++outcome->failures;
        outcome->failed = param;
        // The copy's continuations hold the outcome: no cycle.
        outcome->failed.onSuccess = nullptr;
        outcome->failed.onFailure = nullptr;
    };
    return p;
}

class DeviceHttpLab : public vltest::DevsimLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HttpClient::globalInit());
        startDevsim({ "--generate", "12", "--inactive-percent", "0", "--onvif-percent", "0", "--password",
            kPassword });
        const Json::Value list = sim->must(R"({"cmd":"list"})")["devices"];
        for (const auto& d : list) {
            if (d["kind"] == "ipc" && camera >= 0)
                spareCameras.push_back(d["index"].asInt());
            if (d["kind"] == "ipc" && camera < 0)
                camera = d["index"].asInt();
            if (d["kind"] != "ipc" && recorder < 0)
                recorder = d["index"].asInt();
        }
        ASSERT_GE(camera, 0);
        ASSERT_GE(recorder, 0);
    }
    static void TearDownTestSuite()
    {
        stopDevsim();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }

    static Json::Value web(int n, const std::string& fields)
    {
        return sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + "," + fields + "}");
    }
    // The record of device n as a search fills it, with the credentials of
    // its administrator; with `session`, a web session of its own.
    static std::unique_ptr<DeviceInfo> record(int n, bool session, bool https = false)
    {
        auto d = std::make_unique<DeviceInfo>();
        const Json::Value net = state(n)["network"];
        copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
        copyRecordText(d->searchRecord.sdk.mac_addr, state(n)["mac"].asCString());
        d->searchRecord.sdk.web_port = https ? net["https_port"].asUInt() : net["web_port"].asUInt();
        d->isHttps = https;
        d->user = QStringLiteral("admin");
        d->password = QString::fromLatin1(kPassword);
        if (session) {
            const Json::Value s = web(n,
                std::string("\"login\":{\"user\":\"admin\",\"https\":") + (https ? "true" : "false")
                    + "}")["session"];
            d->cookie = QByteArray::fromStdString(s["cookie"].asString());
            d->csrfToken = QByteArray::fromStdString(s["token"].asString());
        }
        return d;
    }
    // The web requests device n received since the last call, oldest first,
    // once at least `count` are there.
    static std::vector<Json::Value> webRequests(int n, std::size_t count = 0)
    {
        std::vector<Json::Value> out;
        vltest::pollUntil(
            [&] {
                const Json::Value list = sim->must(
                    "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
                for (const auto& entry : list)
                    if (entry["transport"] == "web")
                        out.push_back(entry);
                return out.size() >= count;
            },
            5000);
        return out;
    }
    static std::string header(const Json::Value& request, const std::string& name)
    {
        for (const auto& h : request["headers"])
            if (h[0].asString() == name)
                return h[1].asString();
        return "<absent>";
    }
    // Sends `param` for `d` and waits for its continuation.
    static bool send(DeviceInfo& d, const HttpRequestParam& param, const std::shared_ptr<Outcome>& outcome)
    {
        d.sendHttpRequest(param);
        return vltest::pumpUntil([&] { return outcome->done(); }, 15000);
    }

    // A key of `type` from device n, turned into its object on `d`.
    static bool fetchKey(DeviceInfo& d, const QString& type)
    {
        auto outcome = std::make_shared<Outcome>();
        d.requestTransKey(
            type, 1030, 1034,
            [outcome](DeviceInfo* device, const QJsonObject& reply) {
                ++outcome->successes;
                outcome->reply = reply;
                outcome->stored = device->onTransKeyReply(reply);
            },
            [outcome](DeviceInfo*, const HttpRequestParam&) { ++outcome->failures; });
        return vltest::pumpUntil([&] { return outcome->done(); }, 15000) && outcome->successes == 1
            && outcome->stored;
    }
    // What device n made of a secret sent to a path it answers with success.
    static Json::Value sendSecret(
        DeviceInfo& d, int n, const QString& path, const QString& key, const QJsonObject& object)
    {
        web(n, "\"answers\":{\"/" + path.toStdString() + "\":{}}");
        webRequests(n);
        QJsonObject data { { key, object } };
        auto outcome = std::make_shared<Outcome>();
        EXPECT_TRUE(send(d,
            request(path,
                jsonToBytes(QJsonObject {
                    { QStringLiteral("version"), QStringLiteral("1.0") }, { QStringLiteral("data"), data } }),
                outcome),
            outcome));
        EXPECT_EQ(outcome->successes, 1);
        const auto got = webRequests(n, 1);
        return got.empty() ? Json::Value() : got.back();
    }

    // An edition that checks account rules; the rest is alike for all.
    static ShellTestOptions checkingEdition()
    {
        ShellTestOptions o;
        o.edition = 43;
        return o;
    }

    inline static int camera = -1;
    inline static int recorder = -1;
    // Cameras no other case talks to.
    inline static std::vector<int> spareCameras;
    ShellTestEnv env { checkingEdition() };
};

} // namespace

TEST_F(DeviceHttpLab, RequestReachesTheDevicesPortWithItsHeaders)
{
    sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(camera)
        + ",\"state\":{\"network\":{\"https_port\":443}}}");
    for (const bool https : { false, true }) {
        SCOPED_TRACE(https ? "https" : "http");
        const int n = camera;
        web(n, R"("clear":true)");
        auto d = record(n, true, https);
        webRequests(n);
        auto outcome = std::make_shared<Outcome>();
        ASSERT_TRUE(send(*d, request(QStringLiteral("API/AccountRules/Get"), "{}", outcome), outcome));
        ASSERT_EQ(outcome->successes, 1);
        // The whole reply, "result" included.
        EXPECT_EQ(outcome->reply.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        EXPECT_EQ(outcome->reply.value(QStringLiteral("data"))
                      .toObject()
                      .value(QStringLiteral("password"))
                      .toObject()
                      .value(QStringLiteral("min_length"))
                      .toInt(),
            8);

        const auto got = webRequests(n, 1);
        ASSERT_EQ(got.size(), 1u);
        const Json::Value& r = got[0];
        EXPECT_EQ(r["path"], "/API/AccountRules/Get");
        EXPECT_EQ(r["scheme"], https ? "https" : "http");
        EXPECT_EQ(r["port"].asUInt(), d->searchRecord.sdk.web_port);
        EXPECT_EQ(r["body"], "{}");
        EXPECT_TRUE(r["authorized"].asBool());
        // The web client's headers (HttpClient), each once.
        EXPECT_EQ(
            header(r, "User-Agent"), "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
        EXPECT_EQ(header(r, "Content-Type"), "application/json");
        EXPECT_EQ(header(r, "Accept"), "*/*");
        EXPECT_EQ(header(r, "Host"), d->ip().toStdString());
        EXPECT_EQ(header(r, "Content-Length"), "2");
        EXPECT_EQ(header(r, "X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(header(r, "Cache-Control"), "no-cache");
        EXPECT_EQ(header(r, "X-csrftoken"), d->csrfToken.toStdString());
        EXPECT_EQ(header(r, "Cookie"), d->cookie.toStdString());
        for (const char* name : { "Host", "Accept", "Content-Type", "Content-Length", "Cache-Control",
                 "X-Requested-With", "X-csrftoken", "Cookie" }) {
            int count = 0;
            for (const auto& h : r["headers"])
                count += h[0].asString() == name ? 1 : 0;
            EXPECT_EQ(count, 1) << name;
        }
    }
}

TEST_F(DeviceHttpLab, EmptySessionValuesAreSentAndHeaderLinesCannotBeAdded)
{
    const int n = camera;
    web(n, R"("clear":true,"sessions":false)");
    auto d = record(n, false);
    webRequests(n);
    auto outcome = std::make_shared<Outcome>();
    ASSERT_TRUE(send(*d, request(QStringLiteral("API/AccountRules/Get"), "{}", outcome), outcome));
    EXPECT_EQ(outcome->successes, 1);
    auto got = webRequests(n, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(header(got[0], "X-csrftoken"), "");
    EXPECT_EQ(header(got[0], "Cookie"), "");

    d->cookie = "a=1\r\nX-Injected: 1";
    outcome = std::make_shared<Outcome>();
    ASSERT_TRUE(send(*d, request(QStringLiteral("API/AccountRules/Get"), "{}", outcome), outcome));
    got = webRequests(n, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(header(got[0], "X-Injected"), "<absent>");
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, OnlyTheResultDecidesNotTheStatus)
{
    const int n = camera;
    web(n, R"("clear":true,"faults":{"/API/AccountRules/Get":{"status":500}})");
    auto d = record(n, true);
    webRequests(n);
    auto outcome = std::make_shared<Outcome>();
    ASSERT_TRUE(send(*d, request(QStringLiteral("API/AccountRules/Get"), "{}", outcome), outcome));
    EXPECT_EQ(outcome->successes, 1);
    EXPECT_EQ(outcome->failures, 0);
    EXPECT_EQ(outcome->reply.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
    const auto got = webRequests(n, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["status"].asInt(), 500);
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, EveryOtherEndReachesTheFailureContinuationWithTheRequest)
{
    const int n = camera;
    struct Case {
        const char* what;
        std::string fault;
    } cases[] = {
        { "another result", R"({"result":"fail"})" },
        { "no JSON", R"({"body":"<html>busy</html>"})" },
        { "empty body", R"({"empty":true})" },
        { "connection reset", R"({"reset":true})" },
        { "a JSON array", R"({"body":"[\"success\"]"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web(n, "\"clear\":true,\"faults\":{\"/API/AccountRules/Get\":" + c.fault + "}");
        auto d = record(n, true);
        auto outcome = std::make_shared<Outcome>();
        HttpRequestParam p = request(QStringLiteral("API/AccountRules/Get"), R"({"data":{}})", outcome);
        p.extra = QStringLiteral("kept");
        p.failureEventType = 1001;
        p.failureCode = 390;
        ASSERT_TRUE(send(*d, p, outcome));
        EXPECT_EQ(outcome->successes, 0);
        ASSERT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->failed.path, p.path);
        EXPECT_EQ(outcome->failed.body, p.body);
        EXPECT_EQ(outcome->failed.extra, p.extra);
        EXPECT_EQ(outcome->failed.failureEventType, 1001);
        EXPECT_EQ(outcome->failed.failureCode, 390);
    }
    web(n, R"("clear":true)");

    // TLS that breaks, or a handshake the device refuses. Each on a camera
    // of its own, which no request of this program reached before: a
    // request thread keeps a connection it used (for two seconds), and one
    // kept from an earlier request to the device, its handshake long made,
    // would carry the request past the refusal. Which request thread takes
    // a request, and so whether it holds such a connection, is up to the
    // machine's speed.
    ASSERT_GE(spareCameras.size(), 2u);
    const std::pair<int, const char*> tlsFaults[] = {
        { spareCameras[0], R"("faults":{"/API/AccountRules/Get":{"tls":true}})" },
        { spareCameras[1], R"("tls_refuse":true)" },
    };
    for (const auto& [device, fault] : tlsFaults) {
        SCOPED_TRACE(fault);
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(device)
            + ",\"state\":{\"network\":{\"https_port\":443}}}");
        web(device, std::string("\"clear\":true,") + fault);
        auto d = record(device, true, true);
        auto outcome = std::make_shared<Outcome>();
        ASSERT_TRUE(send(*d, request(QStringLiteral("API/AccountRules/Get"), "{}", outcome), outcome));
        EXPECT_EQ(outcome->failures, 1);
        web(device, R"("clear":true)");
    }

    // Nothing listens: the record's port is no web port of the device.
    auto d = record(n, false);
    d->searchRecord.sdk.web_port = 1;
    auto outcome = std::make_shared<Outcome>();
    ASSERT_TRUE(send(*d, request(QStringLiteral("API/AccountRules/Get"), "{}", outcome), outcome));
    EXPECT_EQ(outcome->failures, 1);
}

TEST_F(DeviceHttpLab, ChallengesAreAnsweredOnlyWithTheAskingRecordsCredentials)
{
    // Three devices, three passwords, all asked at once.
    const std::vector<int> devices = { 3, 4, 5 };
    std::vector<std::unique_ptr<DeviceInfo>> records;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const int n = devices[i];
        const std::string password = "Own_Pass" + std::to_string(i);
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + ",\"state\":{\"users\":[{\"name\":\"admin\"," + "\"password\":\"" + password + "\"}]}}");
        web(n, R"("clear":true,"sessions":false,"digest":{"/API/AccountRules/Get":true})");
        webRequests(n);
        records.push_back(record(n, false));
        records.back()->password = QString::fromStdString(password);
        outcomes.push_back(std::make_shared<Outcome>());
    }
    for (std::size_t i = 0; i < devices.size(); ++i)
        records[i]->sendHttpRequest(request(QStringLiteral("API/AccountRules/Get"), "{}", outcomes[i]));
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            for (const auto& o : outcomes)
                if (!o->done())
                    return false;
            return true;
        },
        15000));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i]);
        EXPECT_EQ(outcomes[i]->successes, 1);
        // The challenge, then its answer with this device's own password.
        std::vector<bool> digests;
        for (const auto& r : webRequests(devices[i], 2))
            digests.push_back(r["digest"].asBool());
        EXPECT_EQ(digests, (std::vector<bool> { false, true }));
    }

    // A wrong password ends in the failure continuation, not in a loop.
    const int other = 6;
    web(other, R"("clear":true,"sessions":false,"digest":{"/API/AccountRules/Get":true})");
    webRequests(other);
    auto stranger = record(other, false);
    stranger->password = QStringLiteral("not_it_1");
    auto wrong = std::make_shared<Outcome>();
    ASSERT_TRUE(send(*stranger, request(QStringLiteral("API/AccountRules/Get"), "{}", wrong), wrong));
    EXPECT_EQ(wrong->failures, 1);
    std::vector<bool> digests;
    for (const auto& r : webRequests(other, 2))
        digests.push_back(r["digest"].asBool());
    EXPECT_EQ(digests, (std::vector<bool> { false, false }));
    web(other, R"("clear":true)");

    for (std::size_t i = 0; i < devices.size(); ++i) {
        web(devices[i], R"("clear":true)");
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(devices[i])
            + ",\"state\":{\"users\":[{\"name\":\"admin\",\"password\":\"" + kPassword + "\"}]}}");
    }
}

// A request that may change the device is sent once, on a connection of its
// own, even where the connection an earlier request left open to the device
// dies: whatever becomes of its answer, the device gets it once. A write
// whose answer was not read whole reaches the failure continuation saying
// so (the device may have taken it); one the device refused says what the
// device answered.
TEST_F(DeviceHttpLab, AWriteIsSentOnceAndALostAnswerSaysSo)
{
    const int n = camera;
    const std::string path = "/API/SystemConfig/DateTime/Set";
    struct Case {
        const char* what;
        std::string fault;
        bool lost;
        int status;
        const char* result;
    } cases[] = {
        { "reset after the device took it", R"({"reset_after":true})", true, 0, "" },
        { "reset as it came", R"({"reset":true})", true, 0, "" },
        { "late past the request's time", R"({"delay_ms":9000})", true, 0, "" },
        { "refused", R"({"result":"fail"})", false, 200, "fail" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The request's 30 s become 3 s; the late answer comes far later.
        MockClock clock(0.1);
        web(n,
            "\"clear\":true,\"answers\":{\"" + path + "\":{}},\"faults\":{\"" + path + "\":" + c.fault + "}");
        auto d = record(n, true);
        // A read first: it leaves its connection open to the device.
        auto read = std::make_shared<Outcome>();
        ASSERT_TRUE(send(*d, request(QStringLiteral("API/AccountRules/Get"), "{}", read), read));
        EXPECT_EQ(read->successes, 1);
        webRequests(n, 1);

        auto outcome = std::make_shared<Outcome>();
        ASSERT_TRUE(send(*d,
            request(
                QString::fromStdString(path.substr(1)), R"({"version":"1.0","data":{"time":1}})", outcome),
            outcome));
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->failed.answer.lost(), c.lost);
        EXPECT_EQ(outcome->failed.answer.httpStatus, c.status);
        EXPECT_EQ(outcome->failed.answer.result(), QLatin1String(c.result));
        // The device notes a request as it answers it: the late one later.
        int copies = 0;
        const auto count = [&] {
            const Json::Value list = sim->must(
                "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
            for (const Json::Value& r : list)
                copies += r["path"].asString() == path ? 1 : 0;
        };
        EXPECT_TRUE(vltest::pollUntil(
            [&] {
                count();
                return copies > 0;
            },
            60000));
        // A copy sent again would come at once.
        vltest::pumpUntil([] { return false; }, 500);
        count();
        EXPECT_EQ(copies, 1) << "sent once";
    }
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, DeletingARecordAbortsItsReplies)
{
    const int n = camera;
    // The device holds its answer back until the record is gone.
    web(n, R"("clear":true,"faults":{"/API/AccountRules/Get":{"delay_ms":10000}})");
    auto d = record(n, true);
    auto outcome = std::make_shared<Outcome>();
    // The simulator's log runs over the whole suite: count lines, not find one.
    const auto lines = [&](const std::string& text) {
        const std::string log = sim->log();
        int count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    };
    const std::string held = "web POST /API/AccountRules/Get: the answer waits 10000 ms";
    const std::string answered = "web POST /API/AccountRules/Get -> ";
    const int heldBefore = lines(held);
    const int answeredBefore = lines(answered);
    d->sendHttpRequest(request(QStringLiteral("API/AccountRules/Get"), "{}", outcome));
    ASSERT_TRUE(vltest::pumpUntil([&] { return lines(held) > heldBefore; }, 30000)) << sim->log();
    d.reset();
    // The device answers at last; whatever comes back finds no record.
    EXPECT_TRUE(vltest::pumpUntil([&] { return lines(answered) > answeredBefore; }, 60000)) << sim->log();
    QElapsedTimer t;
    t.start();
    vltest::pumpUntil([&] { return t.elapsed() > 1000; }, 10000);
    EXPECT_FALSE(outcome->done());
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, EncryptedPasswordOpensOnTheDeviceOnce)
{
    const int n = camera;
    web(n, R"("clear":true)");
    auto d = record(n, true);
    webRequests(n);
    // A letter outside ASCII crosses as the bytes every login sends (UTF-8).
    d->newPassword = QStringLiteral("Caf\u00e9_Admin1");
    ASSERT_TRUE(fetchKey(*d, QStringLiteral("base_x_public")));
    const auto keyRequests = webRequests(n, 1);
    ASSERT_EQ(keyRequests.size(), 1u);
    EXPECT_EQ(keyRequests[0]["path"], "/API/Login/TransKey/Get");
    EXPECT_EQ(keyRequests[0]["body"], R"({"data":{"type":["base_x_public"]}})");

    const QJsonObject object = d->encryptedPassword;
    EXPECT_EQ(object.value(QStringLiteral("peer_key")).toString().size(), 45);
    const Json::Value got = sendSecret(
        *d, n, QStringLiteral("API/FirstLogin/Password/Set"), QStringLiteral("base_enc_password"), object);
    EXPECT_EQ(got["enc_password"], "ok");
    EXPECT_EQ(got["password_hex"], vlhex::to_hex("Caf\xc3\xa9_Admin1"));

    // The key was used up.
    const Json::Value again = sendSecret(
        *d, n, QStringLiteral("API/FirstLogin/Password/Set"), QStringLiteral("base_enc_password"), object);
    EXPECT_EQ(again["enc_password"], "unknown_seq");
    EXPECT_FALSE(again.isMember("password_hex"));
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, SecondaryAuthProvesThePasswordOnce)
{
    for (const auto& [n, characters] : { std::pair { camera, 24 }, std::pair { recorder, 44 } }) {
        SCOPED_TRACE(n);
        web(n, R"("clear":true)");
        auto d = record(n, true);
        ASSERT_TRUE(fetchKey(*d, QStringLiteral("base_salt")));
        const QJsonObject object = d->secondaryAuth;
        EXPECT_EQ(object.value(QStringLiteral("cipher")).toString().size(), characters);
        const QString path = QStringLiteral("API/Maintenance/Reset/Set");
        const QString key = QStringLiteral("base_secondary_authentication");
        EXPECT_EQ(sendSecret(*d, n, path, key, object)["secondary_auth"], "ok");
        EXPECT_EQ(sendSecret(*d, n, path, key, object)["secondary_auth"], "unknown_seq");

        // A proof from another password.
        d->password = QStringLiteral("Other_123");
        ASSERT_TRUE(fetchKey(*d, QStringLiteral("base_salt")));
        EXPECT_EQ(sendSecret(*d, n, path, key, d->secondaryAuth)["secondary_auth"], "wrong");
        web(n, R"("clear":true)");
    }
}

TEST_F(DeviceHttpLab, ProofsAreDerivedOffTheGuiThreadWithinTheRoundsGranted)
{
    const int n = recorder;
    web(n, R"("clear":true)");
    struct Case {
        int rounds; // what the device's salts ask
        bool proved;
    };
    for (const Case c : { Case { 1000000, false }, Case { WebSecrets::kMaxIterations + 1, false },
             Case { WebSecrets::kMaxIterations, true }, Case { 1000, true } }) {
        SCOPED_TRACE(c.rounds);
        web(n, "\"salt_iterations\":" + std::to_string(c.rounds));
        auto d = record(n, true);
        d->secondaryAuth = QJsonObject { { QStringLiteral("cipher"), QStringLiteral("old") } };
        Proofs proofs;
        webRequests(n);
        EXPECT_EQ(fetchKey(*d, QStringLiteral("base_salt")), c.proved);
        const auto keyRequests = webRequests(n, 1);
        ASSERT_EQ(keyRequests.size(), 1u) << "only the key was asked for";
        EXPECT_EQ(keyRequests[0]["path"], "/API/Login/TransKey/Get");
        const std::vector<Proofs::Seen> seen = proofs.seen();
        if (!c.proved) {
            // Refused as a malformed key: not one round spent, no object.
            EXPECT_TRUE(seen.empty());
            EXPECT_TRUE(d->secondaryAuth.isEmpty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].iterations, c.rounds);
        EXPECT_NE(seen[0].thread, QCoreApplication::instance()->thread()) << "derived on the GUI thread";
        // The device proves the same rounds over its salt.
        EXPECT_EQ(sendSecret(*d, n, QStringLiteral("API/Maintenance/Reset/Set"),
                      QStringLiteral("base_secondary_authentication"), d->secondaryAuth)["secondary_auth"],
            "ok");
    }
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, AProofNotReadyByTheRequestsDeadlineFailsTheRequest)
{
    const int n = camera;
    web(n, R"("clear":true)");
    auto d = record(n, true);
    auto outcome = std::make_shared<Outcome>();
    {
        // The request's 30 s become 15 s: room for the reply to come on a
        // loaded machine, while the derivation is held past them.
        MockClock clock(0.5);
        Proofs proofs(true);
        d->requestTransKey(
            QStringLiteral("base_salt"), 1030, 1034,
            [outcome](DeviceInfo* device, const QJsonObject& reply) {
                ++outcome->successes;
                outcome->stored = device->onTransKeyReply(reply);
            },
            [outcome](DeviceInfo*, const HttpRequestParam& p) {
                ++outcome->failures;
                outcome->failed.path = p.path;
            });
        ASSERT_TRUE(vltest::pumpUntil([&] { return outcome->done(); }, 60000));
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->failed.path, QByteArray("/API/Login/TransKey/Get"));
        EXPECT_EQ(proofs.seen().size(), 1u) << "the reply came; its proof was held";
        proofs.release();
        // The late proof answers nobody.
        ASSERT_TRUE(RequestThreads::instance()->waitForDone(60000));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(outcome->successes, 0);
        EXPECT_EQ(outcome->failures, 1);
    }

    // A record deleted while its proof is derived hears nothing of it.
    {
        Proofs proofs(true);
        auto gone = std::make_shared<Outcome>();
        d->requestTransKey(
            QStringLiteral("base_salt"), 1030, 1034,
            [gone](DeviceInfo*, const QJsonObject&) { ++gone->successes; },
            [gone](DeviceInfo*, const HttpRequestParam&) { ++gone->failures; });
        ASSERT_TRUE(vltest::pumpUntil([&] { return !proofs.seen().empty(); }, 20000));
        d.reset();
        proofs.release();
        ASSERT_TRUE(RequestThreads::instance()->waitForDone(60000));
        QCoreApplication::processEvents();
        EXPECT_EQ(gone->successes + gone->failures, 0);
    }
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, AMissingOrShortKeyFailsWithTheOperationsCode)
{
    const int n = camera;
    struct Case {
        const char* what;
        std::string data;
        bool salt; // the entry names a salt
    } cases[] = {
        { "no entry", R"({"Key_lists":[]})", false },
        { "no Key_lists", R"({})", false },
        { "short key", R"({"Key_lists":[{"type":"base_x_public","key":"0AAAA","seq":1}]})", false },
        { "salt of 80 bytes",
            R"({"Key_lists":[{"type":"base_salt","iter":1000,"seq":1,"key":")" + std::string(108, 'A')
                + "\"}]}",
            true },
        { "no seq", R"({"Key_lists":[{"type":"base_salt","iter":1000,"key":"AAECAwQFBgcICQoLDA0ODw=="}]})",
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web(n, "\"clear\":true,\"answers\":{\"/API/Login/TransKey/Get\":" + c.data + "}");
        auto d = record(n, false);
        d->secondaryAuth = QJsonObject { { QStringLiteral("cipher"), QStringLiteral("old") } };
        d->encryptedPassword = QJsonObject { { QStringLiteral("cipher"), QStringLiteral("old") } };
        auto failed = std::make_shared<Outcome>();
        d->requestTransKey(QStringLiteral("base_x_public"), 1030, 1034, &DeviceInfo::onTransKeyReply,
            [failed](DeviceInfo*, const HttpRequestParam& p) {
                ++failed->failures;
                failed->failed = p;
                failed->failed.onFailure = nullptr; // it holds `failed`
            });
        ASSERT_TRUE(vltest::pumpUntil([&] { return failed->done(); }, 15000));
        EXPECT_EQ(failed->failures, 1);
        EXPECT_EQ(failed->failed.failureEventType, 1030);
        EXPECT_EQ(failed->failed.failureCode, 1034);
        EXPECT_EQ(failed->failed.path, QByteArray("/API/Login/TransKey/Get"));
        // The object of the failed kind is not left from before.
        EXPECT_TRUE((c.salt ? d->secondaryAuth : d->encryptedPassword).isEmpty());
    }
    web(n, R"("clear":true)");
}

TEST_F(DeviceHttpLab, WorkersKeysComeInTheOrderAskedFromTheSessionPath)
{
    const int n = recorder;
    web(n, R"("clear":true)");
    auto d = record(n, true);
    // As a worker sends them, off the GUI thread.
    vltest::offGuiThread([&] {
        HttpClient client;
        client.setCookie(d->cookie);
        client.setCsrfToken(d->csrfToken);
        const QString base
            = QStringLiteral("http://") + d->ip() + QStringLiteral("/API/Maintenance/TransKey/Get");
        ASSERT_TRUE(HttpWriteKeysForTests::postAny(
            client, base + QStringLiteral(R"({"data":{"type":["base_salt","base_x_public"]}})")));
        const QJsonObject reply = jsonFromBytes(client.responseBody());
        const auto salt = WebSecrets::transKeyEntry(reply, 0);
        const auto key = WebSecrets::transKeyEntry(reply, 1);
        ASSERT_TRUE(salt && key);
        EXPECT_EQ(salt->type, QStringLiteral("base_salt"));
        EXPECT_EQ(key->type, QStringLiteral("base_x_public"));
        EXPECT_NE(salt->seq, key->seq);
        // Without a session the worker's path is closed; the first-login one is not.
        HttpClient stranger;
        EXPECT_FALSE(HttpWriteKeysForTests::postAny(
            stranger, base + QStringLiteral(R"({"data":{"type":["base_salt"]}})")));
        EXPECT_TRUE(HttpWriteKeysForTests::postAny(stranger,
            QStringLiteral("http://") + d->ip()
                + QStringLiteral(R"(/API/Login/TransKey/Get{"data":{"type":["base_salt"]}})")));
        // Types the device does not know.
        EXPECT_FALSE(HttpWriteKeysForTests::postAny(stranger,
            QStringLiteral("http://") + d->ip()
                + QStringLiteral(R"(/API/Login/TransKey/Get{"data":{"type":["base_rsa"]}})")));
    });
}

TEST_F(DeviceHttpLab, ProgramAndDeviceHoldPasswordsToOneRuleSet)
{
    const int n = camera;
    web(n, R"("clear":true)");
    struct Case {
        std::string password;
        int code; // the program's check
        const char* device; // what the device makes of it
    };
    const Case cases[] = {
        { "Good_Pass1", 79, "ok" },
        { "Caf\xe9_Pass1", 79, "ok" }, // its bytes from 0x80 up: signs on both ends
        { "\xe9\xe8\xe0\xf9"
          "abcd",
            79, "ok" },
        { "Short_1", 251, "too_short" }, { std::string(33, 'a') + "1", 252, "too_long" },
        { "with space1A", 257, "bad_character" }, { "tab\tTab12", 257, "bad_character" },
        { "del\x7f"
          "Del12",
            257, "bad_character" },
        { "abcdefghij", 258, "too_few_kinds" }, { "admin", 250, "same_as_user" },
        { "password123", 79, "weak" }, // the device's own list of weak ones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vlhex::to_hex(c.password));
        auto d = record(n, true);
        d->newPassword = QString::fromLatin1(QByteArray::fromStdString(c.password));
        EXPECT_EQ(vltest::offGuiThread([&d] { return d->checkAccountRules(); }), c.code);
        ASSERT_TRUE(fetchKey(*d, QStringLiteral("base_x_public")));
        const Json::Value got = sendSecret(*d, n, QStringLiteral("API/SystemConfig/User/Set"),
            QStringLiteral("base_enc_password"), d->encryptedPassword);
        EXPECT_EQ(got["enc_password"], c.device);
        EXPECT_EQ(got["password_hex"], vlhex::to_hex(d->newPassword.toUtf8().toStdString()));
    }

    // Rules that cannot be had: 202.
    auto d = record(n, true);
    d->newPassword = QStringLiteral("Good_Pass1");
    for (const char* fault : { R"({"status":500})", R"({"body":"<html></html>"})", R"({"reset":true})" }) {
        web(n, std::string("\"clear\":true,\"faults\":{\"/API/AccountRules/Get\":") + fault + "}");
        EXPECT_EQ(vltest::offGuiThread([&d] { return d->checkAccountRules(); }), 202) << fault;
    }
    web(n, R"("clear":true)");
}

} // namespace test_device_http_lab
