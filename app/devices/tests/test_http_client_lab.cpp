// The HTTP client and the upload thread against simulated devices: what a
// device receives (headers in order, empty session values, Content-Length,
// the port and the scheme), which answers count as success, the time-out
// text, Digest credentials, firmware uploads over HTTP and HTTPS with their
// progress events and speed limit, cancelled uploads, and the device coming
// back with its new version.
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceIo.h"
#include "devices/HttpClient.h"
#include "devices/UploadThread.h"
#include "devices/tests/support/HttpWrites.h"
#include "support/devsim_lab.h"
#include "support/qt_poll.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QVector>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test_http_client_lab
{

namespace
{

// The client's own tests call it from their body, as a worker would: this
// program's application object serves its events, no window.
const DeviceIo::TransportTestProgram kNoWindow;

// The password the Digest tests pair with user admin; of the cases tried, only that pairing is
// expected to get past the simulated device's challenge.
constexpr const char* kPassword = "Admin_123";
// The exact User-Agent value expected on JSON posts and on uploads alike; the header checks
// compare it byte for byte.
const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";

// Collects the upgrade events posted to it.
class EventSink : public QObject
{
public:
    // One delivered event flattened to plain ints, so tests can compare type, code, value (a
    // percentage for progress) and extra after the event itself is gone.
    struct Seen {
        int type;
        int code;
        int value;
        int extra;
    };
    QVector<Seen> events;

    // Delivers what has been posted so far.
    const QVector<Seen>& take()
    {
        // Posted events wait in the queue until delivered; flushing only those aimed at this sink
        // lets a test read what has arrived so far without running a whole event loop.
        QCoreApplication::sendPostedEvents(this);
        return events;
    }

protected:
    void customEvent(QEvent* event) override
    {
        // Only the two upgrade types are kept, and both are read through QUpgradeEvent, so one
        // cast serves both; any other custom event is ignored.
        if (event->type() == UpgradeEvent || event->type() == AutoUpgradeEvent) {
            const auto* u = static_cast<QUpgradeEvent*>(event);
            events.push_back({ int(u->type()), u->code, u->value, u->extra });
        }
    }
};

// A firmware image the upgrade page would have mapped.
class BytesSource : public UploadDataSource
{
public:
    explicit BytesSource(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // A null array reports no data at all (nullptr), while an empty but non-null one would give a
    // pointer with size 0; the "nothing loaded" case builds the null form with QByteArray().
    const char* uploadData() const override { return m_bytes.isNull() ? nullptr : m_bytes.constData(); }
    qint64 uploadSize() const override { return m_bytes.size(); }

private:
    QByteArray m_bytes;
};

// Builds a deterministic payload: the same size and seed always give the same bytes, so the
// SHA-256 the device reports can be checked against the image that was sent, and a new seed gives
// each loop round its own image.
QByteArray image(int size, int seed)
{
    // Uninitialized skips zero-filling, since the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((unsigned(i + seed) * 7919u) >> 3);
    return bytes;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    // Hex form, so it compares directly with the sha256 string the simulator reports for a
    // received upload.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Polls `done` while delivering the events posted to this thread.

// Percent values that never go down, end at 100 and are all code 394 of
// one event type.
void expectProgress(const QVector<EventSink::Seen>& events, int type)
{
    // An empty list would pass every check in the loop trivially, so the function stops here
    // rather than accept an upload that posted no progress.
    ASSERT_FALSE(events.isEmpty());
    // Starting at -1 lets a first value of 0 pass the never-down check.
    int last = -1;
    for (const auto& e : events) {
        EXPECT_EQ(e.type, type);
        EXPECT_EQ(e.code, HttpClient::kProgressCode);
        // Progress events carry -1 in extra.
        EXPECT_EQ(e.extra, -1);
        EXPECT_GE(e.value, last);
        EXPECT_LE(e.value, 100);
        last = e.value;
    }
    // The last percentage must be exactly 100, so an upload that stalled partway fails even if its
    // values only ever rose.
    EXPECT_EQ(last, 100);
}

// Fixture that shares one simulator across the whole suite. Device state persists between tests,
// so each test works on a device index of its own where it can, and puts back any network setting
// it changes.
class HttpClientLab : public vltest::DevsimLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // globalInit must succeed before any HttpClient is built. The simulator then generates six
        // devices, none inactive, and each reboots after one second, so upgrade tests see the new
        // version quickly.
        ASSERT_TRUE(HttpClient::globalInit());
        startDevsim({ "--generate", "6", "--inactive-percent", "0", "--reboot-seconds", "1" });
    }
    static void TearDownTestSuite()
    {
        // Reverse order of setup: the devices stop before the client library's global state is
        // released.
        stopDevsim();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }

    // Reads device n's address from the simulator's state JSON.
    static QString ip(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    static Json::Value web(int n, const std::string& fields)
    {
        // fields is a raw JSON fragment spliced into the command object, so it must be one or more
        // valid members without enclosing braces.
        return sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + "," + fields + "}");
    }
    static void set(int n, const std::string& stateJson)
    {
        // Merges stateJson into device n's state; tests use it to open or close ports and set them
        // back at the end.
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    static Json::Value login(int n, bool https)
    {
        // Logs in as admin over the chosen scheme and returns the session object, whose cookie and
        // token fields pendingUpgrade reads.
        return web(n,
            std::string("\"login\":{\"user\":\"admin\",\"https\":") + (https ? "true" : "false")
                + "}")["session"];
    }
    // The web requests device n received since the last call, oldest first.
    static std::vector<Json::Value> webRequests(int n)
    {
        // clear:true empties the device's record, so each call returns only what arrived since the
        // previous call; calling it and dropping the result is how setup steps start from a clean
        // record.
        const Json::Value list = sim->must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
        std::vector<Json::Value> out;
        // Entries from other transports are dropped; only web requests are returned.
        for (const auto& entry : list)
            if (entry["transport"] == "web")
                out.push_back(entry);
        return out;
    }
    static Json::Value lastWebRequest(int n)
    {
        const std::vector<Json::Value> all = webRequests(n);
        // Returns a null Json::Value when nothing arrived, so later field comparisons on it fail
        // instead of reading past the end of the list.
        return all.empty() ? Json::Value() : all.back();
    }
    static std::vector<std::pair<std::string, std::string>> headers(const Json::Value& request)
    {
        // Keeps headers as name/value pairs in the order received, duplicates included, which the
        // order and count checks rely on.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& h : request["headers"])
            out.emplace_back(h[0].asString(), h[1].asString());
        return out;
    }
    // Returns the first match by exact, case-sensitive name; "<absent>" marks a missing header, so
    // it differs from a header sent with an empty value.
    static std::string header(const Json::Value& request, const std::string& name)
    {
        for (const auto& [n, v] : headers(request))
            if (n == name)
                return v;
        return "<absent>";
    }
    static bool comesBackWith(int n, int boots, const std::string& firmware)
    {
        // Polls for up to ten seconds until the device is online with exactly the given boot count
        // and firmware string; callers pass the boots seen before the upload plus one.
        return vltest::pumpUntil(
            [&] {
                const Json::Value s = state(n);
                return s["online"].asBool() && s["boots"].asInt() == boots && s["firmware"] == firmware;
            },
            10000);
    }

    // A pending upgrade of `size` bytes on device n with a session of
    // `https`: the session's cookie and token, the upgrade token, the new
    // version.
    struct Pending {
        QByteArray cookie;
        QByteArray csrfToken;
        QByteArray token;
        std::string version;
        // Boots counted before the upload, so the caller can wait for one more.
        int boots = 0;
    };
    static Pending pendingUpgrade(int n, bool https, int size, const std::string& version)
    {
        // Resets the device's web setup first and then logs in, so each upgrade starts from a
        // fresh session.
        web(n, R"("clear":true)");
        const Json::Value session = login(n, https);
        Pending p;
        p.cookie = QByteArray::fromStdString(session["cookie"].asString());
        p.csrfToken = QByteArray::fromStdString(session["token"].asString());
        p.version = version;
        // Announcing the size and version yields the token the upload must carry; the announced
        // size is what the later upload is measured against.
        p.token = QByteArray::fromStdString(web(n,
            "\"upgrade\":{\"size\":" + std::to_string(size) + ",\"version\":\"" + version
                + "\",\"reboot_seconds\":1}")["web"]["upgrade"]["token"]
                                                .asString());
        // Read after the announcement and before any upload has been sent.
        p.boots = state(n)["boots"].asInt();
        // Discards the login and announcement requests, so a later lastWebRequest returns the
        // upload itself.
        webRequests(n);
        return p;
    }
    static QString uploadUrl(int n, bool https)
    {
        // The URL names no port: in these tests the scheme alone picks it, 80 for plain HTTP and
        // 443 for HTTPS.
        return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + ip(n)
            + QStringLiteral("/API/Maintenance/SystemUpgrade/Upgrade");
    }

    // Also supplies tempDir for firmware files written to disk.
    ShellTestEnv env; // the upload thread's log
};

TEST_F(HttpClientLab, PostJsonSendsItsHeadersInOrderWithEmptySessionValues)
{
    // sessions:false lets requests through without a login, and the answers map makes this path
    // reply with {"x":1}, which comes back wrapped as data with result success.
    web(0, R"("clear":true,"sessions":false,"answers":{"/API/AccountRules/Get":{"x":1}})");
    webRequests(0);
    const QByteArray host = ip(0).toLatin1();
    // Each text is the URL with the JSON body appended straight after the path; in the "no body"
    // case nothing follows the path, so the device must see an empty body with Content-Length 0.
    struct Case {
        const char* what;
        QByteArray text;
        QByteArray cookie;
        QByteArray token;
        std::string body;
    } cases[] = {
        { "empty session", "http://" + host + "/API/AccountRules/Get{}", "", "", "{}" },
        { "session", "http://" + host + "/API/AccountRules/Get{\"version\":\"1.0\",\"data\":{}}", "sid=42",
            "t0k", R"({"version":"1.0","data":{}})" },
        { "no body", "http://" + host + "/API/AccountRules/Get", "", "", "" },
        // Header values from a device cannot add header lines of their own.
        { "line breaks in the cookie", "http://" + host + "/API/AccountRules/Get{}", "a=1\r\nX-Injected: 1",
            "t\n", "{}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client for each case, so one case's cookie and token cannot carry into the next.
        HttpClient client;
        client.setCookie(c.cookie);
        client.setCsrfToken(c.token);
        ASSERT_TRUE(HttpWriteKeysForTests::postAny(client, c.text)) << client.responseBody().constData();
        EXPECT_EQ(client.responseBody(), QByteArray(R"({"data":{"x":1},"result":"success"})"));
        const Json::Value got = lastWebRequest(0);
        EXPECT_EQ(got["path"], "/API/AccountRules/Get");
        EXPECT_EQ(got["method"], "POST");
        EXPECT_EQ(got["body"].asString(), c.body);
        // The device must get the cookie with CR and LF removed: "a=1\r\nX-Injected: 1" arrives as
        // the single value "a=1X-Injected: 1", not as a second header line.
        const std::string cookie = QByteArray(c.cookie).replace("\r", "").replace("\n", "").toStdString();
        // The token case holds only a newline, so "t\n" must arrive as "t".
        const std::string token = QByteArray(c.token).replace("\n", "").toStdString();
        // Ours in the order given; libcurl adds only its Accept-Encoding.
        std::vector<std::pair<std::string, std::string>> expected = {
            { "Host", host.toStdString() },
            { "Accept", "*/*" },
            { "Accept-Encoding", header(got, "Accept-Encoding") },
            { "User-Agent", kUserAgent.toStdString() },
            { "Content-Length", std::to_string(c.body.size()) },
            { "Connection", "Keep-Alive" },
            { "Cache-Control", "no-cache" },
            { "Content-Type", "application/json" },
            { "X-Requested-With", "XMLHttpRequest" },
            { "X-csrftoken", token },
            { "Cookie", cookie },
        };
        const auto sent = headers(got);
        // The order among our own headers is the list's.
        std::vector<std::string> order;
        for (const auto& h : sent)
            order.push_back(h.first);
        // Host and Accept-Encoding are left out of the order check; only the client's own headers
        // must keep this sequence.
        const std::vector<std::string> ourOrder = { "Accept", "User-Agent", "Content-Length", "Connection",
            "Cache-Control", "Content-Type", "X-Requested-With", "X-csrftoken", "Cookie" };
        std::vector<std::string> seen;
        // Filtering keeps the received order, so seen equals ourOrder only if these headers
        // arrived in this sequence, whatever sits between them.
        for (const auto& name : order)
            if (std::find(ourOrder.begin(), ourOrder.end(), name) != ourOrder.end())
                seen.push_back(name);
        EXPECT_EQ(seen, ourOrder);
        // An empty cookie or token must arrive as a header with an empty value, because "<absent>"
        // would not equal "".
        for (const auto& e : expected)
            EXPECT_EQ(header(got, e.first), e.second) << e.first;
        // The count catches any extra or missing header; Accept-Encoding's expected value is
        // copied from the request itself, so it is checked only by being counted among the eleven.
        EXPECT_EQ(sent.size(), expected.size()) << "a header more or less than the list";
        EXPECT_EQ(header(got, "X-Injected"), "<absent>");
    }
}

TEST_F(HttpClientLab, TheHttpsFlagAndThePortChooseWhereTheRequestGoes)
{
    set(1, R"({"network":{"web_port":8080,"https_port":443}})");
    web(1, R"("clear":true,"sessions":false,"answers":{"/API/A":{}})");
    webRequests(1);
    const QByteArray host = ip(1).toLatin1();
    struct Case {
        const char* what;
        QByteArray text;
        bool https;
        int portOverride;
        bool reaches;
        const char* scheme;
        int port;
    } cases[] = {
        { "port in the URL", "http://" + host + ":8080/API/A{}", false, 0, true, "http", 8080 },
        { "https flag without a port: 443, even for an http:// text", "http://" + host + "/API/A{}", true, 0,
            true, "https", 443 },
        { "the override wins", "http://" + host + ":81/API/A{}", false, 8080, true, "http", 8080 },
        { "the https override wins", "https://" + host + ":8080/API/A{}", true, 443, true, "https", 443 },
        { "no port, plain: 80, which this device does not serve", "http://" + host + "/API/A{}", false, 0,
            false, "", 0 },
        { "another scheme", "ftp://" + host + ":8080/API/A{}", false, 0, false, "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClient client;
        client.setHttps(c.https);
        // A zero override leaves setPort uncalled.
        if (c.portOverride)
            client.setPort(c.portOverride);
        EXPECT_EQ(HttpWriteKeysForTests::postAny(client, c.text), c.reaches);
        const std::vector<Json::Value> got = webRequests(1);
        // An unreachable case must leave no trace at all on the device.
        if (!c.reaches) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        // Exactly one request per case, and webRequests also clears the record for the next case.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["scheme"], c.scheme);
        EXPECT_EQ(got[0]["port"].asInt(), c.port);
        // The Host header names the host alone.
        EXPECT_EQ(header(got[0], "Host"), host.toStdString());
    }
    set(1, R"({"network":{"web_port":80,"https_port":0}})");
}

TEST_F(HttpClientLab, OnlyHttpStatus200IsSuccess)
{
    set(2, R"({"network":{"https_port":443}})");
    web(2, R"("clear":true,"sessions":false,"answers":{"/API/F":{"v":1}})");
    const QByteArray url = "http://" + ip(2).toLatin1() + "/API/F{}";
    // body is what responseBody must hold after the call. A non-200 status still keeps the body
    // that came with it (500 keeps the success JSON), while a reset or a TLS failure leaves it
    // empty.
    struct Case {
        const char* what;
        const char* fault; // null: none
        bool https;
        bool ok;
        QByteArray body; // the response body kept
    } cases[] = {
        { "success", nullptr, false, true, R"({"data":{"v":1},"result":"success"})" },
        { "200 whatever the result", R"({"result":"busy"})", false, true,
            R"({"data":{"v":1},"result":"busy"})" },
        { "200 without JSON", R"({"body":"<html>"})", false, true, "<html>" },
        { "200 without a body", R"({"empty":true})", false, true, "" },
        { "500 with a body", R"({"status":500})", false, false, R"({"data":{"v":1},"result":"success"})" },
        { "201", R"({"status":201})", false, false, R"({"data":{"v":1},"result":"success"})" },
        { "302 without a place to go", R"({"status":302})", false, false,
            R"({"data":{"v":1},"result":"success"})" },
        { "connection reset", R"({"reset":true})", false, false, "" },
        { "TLS failure", R"({"tls":true})", true, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces this path's fault, with JSON null meaning none, before the client is
        // built.
        web(2, std::string(R"("faults":{"/API/F":)") + (c.fault ? c.fault : "null") + "}");
        HttpClient client;
        client.setHttps(c.https);
        EXPECT_EQ(HttpWriteKeysForTests::postAny(client, url), c.ok);
        EXPECT_EQ(client.responseBody(), c.body);
    }
    // Clears the fault so later tests on device 2 are not affected.
    web(2, R"("faults":{"/API/F":null})");
}

TEST_F(HttpClientLab, ATimeOutLeavesConnectionTimedOut)
{
    // The device holds the answer far longer than the client waits, so even
    // a client stalled by a loaded machine cannot see it arrive in time.
    web(2,
        R"("clear":true,"sessions":false,"answers":{"/API/Slow":{}},"faults":{"/API/Slow":{"delay_ms":30000}})");
    HttpClient client;
    client.setTimeouts(1000, 1000);
    EXPECT_FALSE(HttpWriteKeysForTests::postAny(client, "http://" + ip(2).toLatin1() + "/API/Slow{}"));
    // On a time-out the response body holds this error text in place of an answer.
    EXPECT_EQ(client.responseBody(), QByteArray("Connection timed out"));
    // The client serves the next request.
    web(2, R"("faults":{"/API/Slow":null})");
    // The same client, once the delay is lifted: a time-out must not leave it unable to send.
    EXPECT_TRUE(HttpWriteKeysForTests::postAny(client, "http://" + ip(2).toLatin1() + "/API/Slow{}"));
}

TEST_F(HttpClientLab, DigestCredentialsAreOfferedOnlyWhenBothAreSet)
{
    // digest marks this path as requiring Digest authentication.
    web(3, R"("clear":true,"sessions":false,"answers":{"/API/D":{}},"digest":{"/API/D":true})");
    webRequests(3);
    const std::string body = R"({"data":{"name":"Lobby"}})";
    const QByteArray url = "http://" + ip(3).toLatin1() + "/API/D" + QByteArray::fromStdString(body);
    // Only a non-empty user with the right password passes. An empty user or password means no
    // credentials are offered at all, while a wrong password is offered and refused.
    struct Case {
        const char* user;
        const char* password;
        bool ok;
    } cases[] = {
        { "", "", false },
        { "admin", "", false },
        { "", kPassword, false },
        { "admin", kPassword, true },
        { "admin", "wrong", false },
    };
    HttpClient reused; // one client through every case: nothing carries over
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        reused.setCredentials(QString::fromLatin1(c.user), QString::fromLatin1(c.password));
        EXPECT_EQ(HttpWriteKeysForTests::postAny(reused, url), c.ok);
        bool authorized = false;
        // A Digest round can take two requests, a challenged one and a retry, so any request
        // carrying Authorization counts as an offer.
        for (const auto& r : webRequests(3)) {
            authorized = authorized || header(r, "Authorization") != "<absent>";
            // Every request carries the whole body, the one with the
            // credentials too, and says its true length.
            EXPECT_EQ(r["body"].asString(), body);
            EXPECT_EQ(header(r, "Content-Length"), std::to_string(body.size()));
        }
        // *c.user && *c.password is true only when both strings are non-empty.
        EXPECT_EQ(authorized, *c.user && *c.password) << "credentials offered";
    }
}

TEST_F(HttpClientLab, CredentialsWaitForADigestChallenge)
{
    // A path that asks for no credentials gets the body at once, whatever
    // the client holds; a refusal without a Digest challenge is not retried.
    web(4, R"("clear":true,"sessions":false,"answers":{"/API/Open":{}})");
    webRequests(4);
    const std::string body = R"({"data":{"name":"Gate"}})";
    HttpClient client;
    // Credentials are set for the whole test, yet the open path must still get no Authorization
    // header.
    client.setCredentials(QStringLiteral("admin"), QString::fromLatin1(kPassword));
    EXPECT_TRUE(HttpWriteKeysForTests::postAny(
        client, "http://" + ip(4).toLatin1() + "/API/Open" + QByteArray::fromStdString(body)));
    std::vector<Json::Value> got = webRequests(4);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["body"].asString(), body);
    EXPECT_EQ(header(got[0], "Authorization"), "<absent>");

    // Sessions are now required, so the next path is refused; with no Digest challenge the held
    // credentials must not lead to a second attempt.
    web(4, R"("sessions":true)");
    EXPECT_FALSE(HttpWriteKeysForTests::postAny(client,
        "http://" + ip(4).toLatin1() + "/API/Maintenance/Customfactory/Set"
            + QByteArray::fromStdString(body)));
    got = webRequests(4);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["status"].asInt(), 401);
    EXPECT_EQ(header(got[0], "Authorization"), "<absent>");
    // Puts device 4's web setup back for later tests.
    web(4, R"("clear":true)");
}

TEST_F(HttpClientLab, ClientsOneAfterAnotherTakeOverTheConnectionButNothingElse)
{
    // A worker's reads, the password rules' and the logout's, each on a
    // client of its own, reach a device over the connection the client
    // before left open, over HTTP as over HTTPS; none carries what the
    // client before was given. A write goes on a connection of its own, and
    // so does the read after it (its read-back): the kept one carried
    // answers from before the write.
    set(5, R"({"network":{"https_port":443}})");
    for (const bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        web(5,
            R"("clear":true,"sessions":false,"answers":{"/API/K/Get":{},"/API/KD/Get":{},"/API/K/Set":{}},)"
            R"("digest":{"/API/KD/Get":true})");
        webRequests(5);
        const QByteArray origin = (https ? "https://" : "http://") + ip(5).toLatin1();
        {
            // Each client lives in its own block, so it is destroyed before the next one is built
            // and nothing but the connection can pass between them.
            HttpClient first;
            first.setHttps(https);
            first.setCookie("sid=1");
            first.setCsrfToken("t1");
            first.setCredentials(QStringLiteral("admin"), QString::fromLatin1(kPassword));
            EXPECT_TRUE(HttpWriteKeysForTests::postAny(first, origin + "/API/KD/Get{}"));
        }
        {
            HttpClient second;
            second.setHttps(https);
            second.setCookie("sid=2");
            // The second client has no credentials of its own, so the Digest path refuses it even
            // over the same connection.
            EXPECT_FALSE(HttpWriteKeysForTests::postAny(second, origin + "/API/KD/Get{}"))
                << "no credentials of its own";
        }
        {
            HttpClient third;
            third.setHttps(https);
            EXPECT_TRUE(HttpWriteKeysForTests::postAny(third, origin + "/API/K/Get{}"));
            EXPECT_TRUE(HttpWriteKeysForTests::postAny(third, origin + "/API/K/Get{}"));
            EXPECT_TRUE(HttpWriteKeysForTests::postAny(third, origin + "/API/K/Set{}"));
            EXPECT_TRUE(HttpWriteKeysForTests::postAny(third, origin + "/API/K/Get{}"));
        }
        const std::vector<Json::Value> got = webRequests(5);
        // The first client's Digest round, the second's refused request, the
        // third's four.
        ASSERT_EQ(got.size(), 7u);
        std::set<std::string> peers;
        // Indices 0 to 4 are all the reads before the write (both Digest requests, the refused one
        // and the third client's two reads); a single peer address among them means a single
        // connection.
        for (std::size_t i = 0; i < 5; ++i)
            peers.insert(got[i]["peer"].asString());
        for (const Json::Value& r : got)
            EXPECT_EQ(r["scheme"], https ? "https" : "http");
        EXPECT_EQ(peers.size(), 1u) << "one connection for all the reads before the write";
        // got[5] is the Set and got[6] the Get after it.
        EXPECT_EQ(peers.count(got[5]["peer"].asString()), 0u) << "the write on one of its own";
        EXPECT_EQ(peers.count(got[6]["peer"].asString()), 0u) << "its read-back on one of its own";
        EXPECT_NE(got[6]["peer"], got[5]["peer"]);
        // got[1] is the retry, which carried the first client's session values and credentials;
        // got[0], the challenged request, is not checked.
        EXPECT_EQ(header(got[1], "Cookie"), "sid=1");
        EXPECT_EQ(header(got[1], "X-csrftoken"), "t1");
        EXPECT_NE(header(got[1], "Authorization"), "<absent>");
        EXPECT_EQ(got[2]["status"].asInt(), 401);
        EXPECT_EQ(header(got[2], "Cookie"), "sid=2");
        // From the second client on, no token and no credentials reach the device, although the
        // connection is the same one.
        for (std::size_t i = 2; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(header(got[i], "Authorization"), "<absent>");
            EXPECT_EQ(header(got[i], "X-csrftoken"), "");
        }
        // The third client set no cookie, so it sends an empty one rather than sid=1 or sid=2.
        EXPECT_EQ(header(got[3], "Cookie"), "");
        EXPECT_EQ(header(got[4], "Cookie"), "");
    }
    set(5, R"({"network":{"https_port":0}})");
}

TEST_F(HttpClientLab, TheTraceIsOffUnlessSwitchedOnAndNeverShowsSecrets)
{
    web(0, R"("clear":true,"sessions":false,"answers":{"/API/T":{}})");
    // Static, so the capture-less lambda passed to qInstallMessageHandler as a plain function
    // pointer can reach them; the mutex guards messages that may come from other threads.
    static QMutex mutex;
    static QStringList lines;
    QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
              QMutexLocker lock(&mutex);
              lines << m;
          });
    // Switches tracing on only around one request and off again before reading, then returns every
    // message logged meanwhile and clears the buffer for the next run.
    auto run = [&](bool trace) {
        HttpClient::setDebugOutput(trace);
        HttpClient client;
        client.setCookie("session=cookie-secret");
        client.setCsrfToken("token-secret");
        client.setCredentials(QStringLiteral("admin"), QStringLiteral("password-secret"));
        HttpWriteKeysForTests::postAny(client, "http://" + ip(0).toLatin1() + "/API/T{}");
        HttpClient::setDebugOutput(false);
        QMutexLocker lock(&mutex);
        const QStringList got = lines;
        lines.clear();
        return got.join('\n');
    };
    const QString quiet = run(false);
    const QString traced = run(true);
    // Restores the previous handler before the checks, so later tests log as before.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(quiet.contains(QStringLiteral("curl"))) << quiet.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("curl > POST /API/T"))) << traced.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("Cookie: ***"))) << traced.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("X-csrftoken: ***"))) << traced.toStdString();
    // "secret" appears in the cookie, the token and the password alike, so this one search covers
    // all three.
    EXPECT_FALSE(traced.contains(QStringLiteral("secret"))) << traced.toStdString();
}

TEST_F(HttpClientLab, AnUploadReachesTheDeviceOverHttpAndHttpsWhichRebootsIntoTheNewVersion)
{
    set(4, R"({"network":{"https_port":443}})");
    struct Case {
        const char* what;
        bool https;
        bool autoMode;
    } cases[] = { { "HTTP", false, false }, { "HTTPS", true, false }, { "HTTPS, auto mode", true, true } };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 3 MiB plus 17 bytes, so the size is no round multiple; ++seed gives each case its own
        // image and version: V9.1, V9.2, V9.3.
        const QByteArray firmware = image(3 * 1024 * 1024 + 17, ++seed);
        const Pending p
            = pendingUpgrade(4, c.https, firmware.size(), std::string("V9.") + std::to_string(seed));
        EventSink sink;
        HttpClient client;
        // Progress events are posted to the sink.
        client.setReceiver(&sink);
        // Auto mode changes the progress event type to AutoUpgradeEvent, which expectProgress
        // checks below.
        client.setAutoMode(c.autoMode);
        client.setCookie(p.cookie);
        client.setCsrfToken(p.csrfToken);
        client.setHttps(c.https);
        // The last argument is the speed factor; 16 is the faster of the two the speed test
        // compares.
        ASSERT_TRUE(HttpWriteKeysForTests::upload(client, uploadUrl(4, c.https), p.token,
            QStringLiteral("fw.bin"), firmware.constData(), firmware.size(), 16))
            << client.responseBody().constData();
        expectProgress(sink.take(), c.autoMode ? AutoUpgradeEvent : UpgradeEvent);

        // After pendingUpgrade's clearing, the last web request is the upload itself.
        const Json::Value got = lastWebRequest(4);
        EXPECT_EQ(got["check"], "ok");
        EXPECT_EQ(got["size"].asInt(), firmware.size());
        EXPECT_EQ(got["sha256"].asString(), sha256Hex(firmware).toStdString());
        EXPECT_EQ(got["scheme"], c.https ? "https" : "http");
        const std::string host = ip(4).toStdString();
        const std::vector<std::pair<std::string, std::string>> ours = {
            { "Accept", "application/json,text/plain,*/*" },
            { "User-Agent", kUserAgent.toStdString() },
            { "Content-Length", std::to_string(firmware.size()) },
            { "Referer", (c.https ? "https://" : "http://") + host + "/" },
            { "Connection", "Keep-Alive" },
            { "Cache-Control", "no-cache" },
            { "X-csrftoken", p.csrfToken.toStdString() },
            { "Cookie", p.cookie.toStdString() },
            { "X-Upgrade-Token", p.token.toStdString() },
        };
        // Picks the client's headers out in received order, so the equality checks values and
        // order together, and a duplicate would show up as an extra entry.
        std::vector<std::pair<std::string, std::string>> sentOurs;
        for (const auto& h : headers(got))
            for (const auto& o : ours)
                if (h.first == o.first)
                    sentOurs.push_back(h);
        EXPECT_EQ(sentOurs, ours);
        EXPECT_EQ(header(got, "Host"), host);
        // No JSON marks of its own (libcurl names its form type).
        EXPECT_NE(header(got, "Content-Type"), "application/json");
        EXPECT_EQ(header(got, "X-Requested-With"), "<absent>");
        // boots + 1 means exactly one reboot since the announcement, into the announced version.
        EXPECT_TRUE(comesBackWith(4, p.boots + 1, p.version)) << sim->log();
    }
}

TEST_F(HttpClientLab, RunInAutoModeUploadsTheFileNamedByItsParams)
{
    set(5, R"({"network":{"https_port":443}})");
    // 2 MiB plus 5 bytes.
    const QByteArray firmware = image(2 * 1024 * 1024 + 5, 7);
    // The file name contains a space.
    const QString path = env.tempDir() + QStringLiteral("/firmware 1.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(firmware);
    }
    for (const bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        // A different version for each scheme, so the second round cannot be satisfied by the
        // first round's result.
        const Pending p = pendingUpgrade(5, https, firmware.size(), https ? "V7.1-s" : "V7.1");
        EventSink sink;
        httpRequest upload; // the automatic upgrade's: no parent, a receiver
        upload.setReceiver(&sink);
        // Plain HTTP goes to port 80, HTTPS to 443, matching the ports each scheme reaches in the
        // scheme test.
        upload.setSession(p.cookie, p.csrfToken, ip(5), https, https ? 443 : 80);
        upload.setWrite(HttpWriteKeysForTests::key("/API/Maintenance/SystemUpgrade/Upgrade"));
        upload.setParams(p.token, path, firmware.size(), 16);
        upload.setAutoMode(true);
        std::vector<std::pair<bool, bool>> finished; // (auto, ok)
        // Both signals are connected and record which one fired, so the checks can prove auto mode
        // emits only taskAutoFinished, and only once.
        QObject::connect(&upload, &httpRequest::taskAutoFinished, [&](bool ok) {
            finished.push_back({ true, ok });
        });
        QObject::connect(&upload, &httpRequest::taskFinished, [&](bool ok) {
            finished.push_back({ false, ok });
        });
        upload.start();
        // wait returns true only if the thread ended within 20 seconds.
        ASSERT_TRUE(upload.wait(20000));
        // The lambdas' context is upload, which lives on this thread, so signals emitted on the
        // worker thread arrive queued; processEvents delivers them before the count is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_TRUE(finished[0].first);
        EXPECT_TRUE(finished[0].second) << upload.responseBody().constData();
        expectProgress(sink.take(), AutoUpgradeEvent);
        const Json::Value got = lastWebRequest(5);
        EXPECT_EQ(got["check"], "ok");
        EXPECT_EQ(got["sha256"].asString(), sha256Hex(firmware).toStdString());
        EXPECT_TRUE(comesBackWith(5, p.boots + 1, p.version)) << sim->log();
    }
}

TEST_F(HttpClientLab, AnUploadWithoutItsBytesFailsBeforeAnythingIsSent)
{
    const QString missing = env.tempDir() + QStringLiteral("/missing.bin");
    // 1000 bytes against the 4096 given to setParams.
    const QString shortFile = env.tempDir() + QStringLiteral("/short.bin");
    {
        QFile file(shortFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image(1000, 1));
    }
    // A null array, so uploadData returns nullptr.
    BytesSource none { QByteArray() };
    // 1000 bytes of data against 4096 announced.
    BytesSource small { image(1000, 1) };
    // Every case lacks the bytes it announces: no source, a null source, a short source, a missing
    // file, or a file shorter than the size given to setParams.
    struct Case {
        const char* what;
        bool autoMode;
        QString file;
        const UploadDataSource* source;
    } cases[] = {
        { "manual, no data source yet", false, QString(), nullptr },
        { "manual, nothing loaded", false, QString(), &none },
        { "manual, fewer bytes than announced", false, QString(), &small },
        { "auto, no such file", true, missing, nullptr },
        { "auto, the file changed size", true, shortFile, nullptr },
    };
    // One pending upgrade serves all cases, since none of them is expected to reach the device.
    const Pending p = pendingUpgrade(0, false, 4096, "V0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventSink sink;
        httpRequest upload(&sink);
        upload.setSession(p.cookie, p.csrfToken, ip(0), 0, 80);
        upload.setWrite(HttpWriteKeysForTests::key("/API/Maintenance/SystemUpgrade/Upgrade"));
        upload.setParams(p.token, c.file, 4096, 16);
        upload.setAutoMode(c.autoMode);
        // nullptr in the auto cases, which read from the file instead.
        upload.setDataSource(c.source);
        bool result = true;
        int finished = 0;
        auto record = [&](bool ok) {
            result = ok;
            ++finished;
        };
        // Connects only the signal that matches the mode, so finished counts just the one expected
        // to fire.
        QObject::connect(
            &upload, c.autoMode ? &httpRequest::taskAutoFinished : &httpRequest::taskFinished, record);
        upload.start();
        ASSERT_TRUE(upload.wait(5000));
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(result);
        // A failure before sending posts no progress at all.
        EXPECT_TRUE(sink.take().isEmpty());
        EXPECT_TRUE(webRequests(0).empty()) << "something reached the device";
    }
}

TEST_F(HttpClientLab, TheSpeedFactorLimitsSendingAndSizeZeroPostsNoProgress)
{
    // Factor 1 is 512 KiB/s: 1.5 MiB take three seconds at least, however
    // fast the machine (a load only lengthens it). Factor 16 sends the same
    // to the end; how much faster it is stays out of the verdict, since a
    // loaded machine can stretch any upper bound.
    const QByteArray firmware = image(3 * 512 * 1024, 3);
    // Index 0 holds factor 1's time and index 1 factor 16's; the second is recorded but not
    // asserted.
    qint64 tookMs[2] = {};
    for (const int factor : { 1, 16 }) {
        SCOPED_TRACE(factor);
        // The version names the factor, for example V5.1 and V5.16, so each round waits for its
        // own reboot.
        const Pending p = pendingUpgrade(3, false, firmware.size(), "V5." + std::to_string(factor));
        HttpClient client;
        client.setCookie(p.cookie);
        client.setCsrfToken(p.csrfToken);
        QElapsedTimer timer;
        timer.start();
        // An empty file name is passed here.
        EXPECT_TRUE(HttpWriteKeysForTests::upload(
            client, uploadUrl(3, false), p.token, QString(), firmware.constData(), firmware.size(), factor));
        tookMs[factor == 1 ? 0 : 1] = timer.elapsed();
        EXPECT_TRUE(comesBackWith(3, p.boots + 1, p.version)) << sim->log();
    }
    // 1.5 MiB at 512 KiB/s is 3000 ms; the bound is set at 2500.
    EXPECT_GE(tookMs[0], 2500) << "factor 1 sent faster than 512 KiB/s";

    // Nothing to send: no percentage, and the device refuses the size.
    const Pending p = pendingUpgrade(3, false, 10, "V5.0");
    EventSink sink;
    HttpClient client;
    client.setReceiver(&sink);
    client.setCookie(p.cookie);
    client.setCsrfToken(p.csrfToken);
    EXPECT_FALSE(HttpWriteKeysForTests::upload(client, uploadUrl(3, false), p.token, QString(), "", 0, 16));
    // Size zero posts no percentage, not even 100.
    EXPECT_TRUE(sink.take().isEmpty());
    const Json::Value got = lastWebRequest(3);
    // The request still goes out, with Content-Length 0.
    EXPECT_EQ(header(got, "Content-Length"), "0");
}

TEST_F(HttpClientLab, ACancelledUploadEndsAtItsNextProgressCallWithFalse)
{
    // 4 MiB at 512 KiB/s would take eight seconds.
    const QByteArray firmware = image(4 * 1024 * 1024, 9);
    for (const bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        set(1, https ? R"({"network":{"https_port":443}})" : R"({"network":{"https_port":0}})");
        const Pending p = pendingUpgrade(1, https, firmware.size(), "V6");
        BytesSource source { firmware };
        EventSink sink;
        httpRequest upload(&sink);
        upload.setSession(p.cookie, p.csrfToken, ip(1), https, https ? 443 : 80);
        upload.setWrite(HttpWriteKeysForTests::key("/API/Maintenance/SystemUpgrade/Upgrade"));
        // Factor 1 keeps the upload slow enough to cancel midway.
        upload.setParams(p.token, QStringLiteral("fw.bin"), firmware.size(), 1);
        upload.setDataSource(&source);
        // Atomics, because the DirectConnection runs the lambda on the upload's thread while this
        // thread reads the values.
        std::atomic<int> results { 0 };
        std::atomic<bool> result { true };
        QObject::connect(
            &upload, &httpRequest::taskFinished, &sink,
            [&](bool ok) {
                result = ok;
                ++results;
            },
            Qt::DirectConnection);
        upload.start();
        // Waits until at least 10 percent has been posted, so the cancel lands mid-transfer.
        ASSERT_TRUE(vltest::pumpUntil(
            [&] { return !sink.take().isEmpty() && sink.events.back().value >= 10; }, 30000));

        upload.cancel();
        // Counts the events posted up to the cancel; any posted afterwards would raise the count.
        const int seenAtCancel = sink.take().size();
        // An upload that went on would end too, as a success, after eight
        // seconds: the result tells them apart.
        ASSERT_TRUE(upload.wait(60000)) << "the upload did not end after cancel";
        EXPECT_EQ(results.load(), 1);
        EXPECT_FALSE(result.load()) << "the whole image was sent";
        EXPECT_EQ(sink.take().size(), seenAtCancel) << "progress posted after cancel";
        EXPECT_LT(sink.events.back().value, 100);
        // The device got no whole image and stays as it was.
        ASSERT_TRUE(vltest::pumpUntil([&] { return lastWebRequest(1)["check"] == "incomplete"; }, 30000));
        EXPECT_NE(state(1)["firmware"], "V6");
    }
    set(1, R"({"network":{"https_port":0}})");
}

TEST_F(HttpClientLab, ADeletedDeviceCancelsItsUploadAndWaitsForIt)
{
    const QByteArray firmware = image(4 * 1024 * 1024, 11);
    const Pending p = pendingUpgrade(2, false, firmware.size(), "V8");
    BytesSource source { firmware };
    auto* device = new DeviceInfo;
    // With the device as parent, deleting the device also deletes the upload.
    auto* upload = new httpRequest(device); // the upgrade page's: the device is parent and receiver
    upload->setSession(p.cookie, p.csrfToken, ip(2), 0, 80);
    upload->setWrite(HttpWriteKeysForTests::key("/API/Maintenance/SystemUpgrade/Upgrade"));
    upload->setParams(p.token, QStringLiteral("fw.bin"), firmware.size(), 1);
    upload->setDataSource(&source);
    // Gives the device's destructor a way to reach its running upload.
    device->uploadThread = upload;
    // QPointer turns null once the upload object is destroyed, which shows whether deletion
    // happened inside delete device.
    QPointer<httpRequest> alive(upload);
    upload->start();
    // At factor 1's 512 KiB/s, 1.2 seconds is about 600 KiB, far short of 4 MiB.
    QThread::msleep(1200); // under way: about 600 KiB sent
    ASSERT_FALSE(upload->isFinished());

    // Deleting the device is expected to cancel the upload, wait for it to end and destroy it
    // along with the device.
    delete device;
    // Deleted at once only when it ended within the record's bound (one
    // still running is left to end by itself).
    EXPECT_TRUE(alive.isNull());
    // Delivers anything the upload left posted before the device is checked.
    QCoreApplication::processEvents();
    // The device never received the whole image, so it must not have switched to V8.
    EXPECT_NE(state(2)["firmware"], "V8");
}

} // namespace

} // namespace test_http_client_lab
