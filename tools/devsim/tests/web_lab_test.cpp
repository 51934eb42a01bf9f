// devsim's web interface in the lab, reached with libcurl as the program
// reaches devices: sessions and the answer envelope, HTTPS with the
// device's own certificate, one scheme per port, Digest challenges, faults
// per path, and the firmware upload that reboots a device into a new
// version.
#include "common/crypto/base64.h"
#include "common/crypto/envelope.h"
#include "common/hex.h"
#include "common/json.h"
#include "events.h"
#include "firmware_image.h"
#include "raw_http_client.h"
#include "support/devsim.h"
#include "support/vlnet_lab.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace web_lab_test
{

using vltest::pollUntil;

namespace
{

// The admin password the tests use for Digest and for the SDK login.
constexpr const char* kPassword = "Admin_123";

// Everything post() collects from one exchange. `status` stays 0 when no answer arrives, and
// `headers` holds every header block received, interim ones included.
struct HttpReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers; // the answer's header lines
    std::string certificate; // the server certificate as libcurl reads it
    // The bytes libcurl sent, which shows whether a refused upload's body went out.
    curl_off_t uploaded = 0;
    // Wall time of the whole transfer, measured with steady_clock around curl_easy_perform.
    long ms = 0;

    // Parses the body with vljson::parse; members that are absent read as null when tests index
    // them.
    Json::Value json() const
    {
        Json::Value v;
        vljson::parse(body, v);
        return v;
    }
};

// Defaults to the body "{}", so most calls post an empty JSON object with no extra headers.
struct HttpRequest {
    HttpRequest(std::string url_, std::string body_ = "{}", std::vector<std::string> headers_ = {})
        : url(std::move(url_))
        , body(std::move(body_))
        , headers(std::move(headers_))
    {
    }
    std::string url;
    std::string body;
    std::vector<std::string> headers; // "Name: value", or "Name;" for an empty value
    std::string user, password; // HTTP Digest when set
    bool bodyless = false; // a POST without a body, a length or chunks
};

// The write and header callback for libcurl. It appends size × n bytes to the std::string passed
// as user data and returns that count, which libcurl takes as success; a smaller count would abort
// the transfer.
size_t append(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Runs one request on a fresh easy handle, so no connection is shared between calls, and always
// uses the method POST. Peer and host checks are off, so the device's own certificate is accepted,
// and CERTINFO gathers that certificate's text. Connecting may take 5 s and the whole exchange 20
// s.
HttpReply post(const HttpRequest& r)
{
    HttpReply out;
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& h : r.headers)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    if (r.bodyless) {
        // A custom method on a handle without POSTFIELDS sends "POST" with no body, no
        // Content-Length and no chunks.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "POST");
    } else {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // An explicit size sends bodies holding NUL bytes whole. libcurl does not copy POSTFIELDS,
        // so `r.body` must live until perform returns; it does, since `r` is held by reference for
        // the whole call.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    // Header lines go to `out.headers` through the same callback, each with its CRLF.
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.headers);
    // With a user set, libcurl answers a Digest challenge by repeating the request with
    // credentials, so `headers` then holds both the 401 block and the final one.
    if (!r.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, r.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
    }
    auto start = std::chrono::steady_clock::now();
    out.code = curl_easy_perform(c);
    out.ms
        = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                   .count());
    // Left at 0 when the transfer failed before any status line.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &out.uploaded);
    curl_certinfo* certs = nullptr;
    // Each certificate's lines are joined with newlines into one text, which the tests search for
    // entries such as "Subject:".
    if (curl_easy_getinfo(c, CURLINFO_CERTINFO, &certs) == CURLE_OK && certs)
        for (int i = 0; i < certs->num_of_certs; ++i)
            for (curl_slist* s = certs->certinfo[i]; s; s = s->next)
                out.certificate += std::string(s->data) + "\n";
    // The header list is freed only after perform, because libcurl reads it during the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return out;
}

// The value of the answer's header `lowerName`; empty when absent.
std::string answerHeader(const HttpReply& r, const std::string& lowerName)
{
    // Walks the raw header text line by line on CRLF and compares each name, lowercased, with
    // `lowerName`. Lines without a colon, such as the status line and the blank line, never match.
    // The first match wins, so an interim block's header is found before the final block's;
    // "Content-Encoding:  gzip" gives "gzip".
    std::size_t at = 0;
    while (at < r.headers.size()) {
        std::size_t end = r.headers.find("\r\n", at);
        if (end == std::string::npos)
            end = r.headers.size();
        const std::string line = r.headers.substr(at, end - at);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon == std::string::npos ? 0 : colon);
        for (char& ch : name)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (colon != std::string::npos && name == lowerName) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        // Skips the CRLF; on a last line without one, `end` is the text's size and the loop ends.
        at = end + 2;
    }
    return {};
}

// The two headers a web session needs: its cookie, and its token as X-csrftoken.
std::vector<std::string> sessionHeaders(const Json::Value& session)
{
    return { "Cookie: " + session["cookie"].asString(), "X-csrftoken: " + session["token"].asString() };
}

// A client that writes a request in the pieces a test chooses, each piece
// leaving at once in a segment of its own, and reads answers as they come.
class RawClient : public devsim_test::RawHttpClient
{
public:
    RawClient(const std::string& ip, int port, bool tls)
        : RawHttpClient(ip, port, tls, 20, true)
    {
    }
};

// The SHA-256 of `data` as hex, for comparison with the digest a device notes for an upload.
std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
    return vlhex::to_hex(digest, n);
}

// One lab shared by every test of the suite. Device state carries over between tests, so each test
// sets the network and upgrade settings it relies on and restores the ones later tests expect,
// such as a device's HTTPS port.
class DevsimWeb : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // libcurl's global setup runs once, before any test starts client threads.
        curl_global_init(CURL_GLOBAL_ALL);
        startLab({ "200", "3000", "3000", "300" },
            { "--generate", "6", "--inactive-percent", "0", "--reboot-seconds", "1" });
    }
    static void TearDownTestSuite()
    {
        VlnetLabSuite::TearDownTestSuite();
        curl_global_cleanup();
    }

    // Read from the device's state on each call, so an address changed with "set" is seen at once.
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }

    // The "web" command for device n with the members of `fields` (JSON text).
    static Json::Value web(int n, const std::string& fields)
    {
        // `fields` is spliced in as further members after "device", so it must be JSON members
        // without enclosing braces.
        return sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + "," + fields + "}");
    }
    // Returns the "session" member of the answer, whose cookie and token sessionHeaders turns into
    // request headers.
    static Json::Value login(int n, bool https = false)
    {
        return web(n,
            std::string("\"login\":{\"user\":\"admin\",\"https\":") + (https ? "true" : "false")
                + "}")["session"];
    }
    static void set(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    // The last request the device noted from its web interface.
    static Json::Value lastWeb(int n)
    {
        // Scans the device's received list from its end for the newest entry of transport "web";
        // when there is none, a null Json::Value comes back.
        Json::Value list
            = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
        // Counting down with `i-- > 0` stops after index 0 without wrapping the unsigned index.
        for (Json::ArrayIndex i = list.size(); i-- > 0;)
            if (list[i]["transport"] == "web")
                return list[i];
        return Json::Value();
    }
    // A noted request's headers are [name, value] pairs, and names are compared exactly, case
    // included.
    static bool hasHeader(const Json::Value& noted, const std::string& name, const std::string& value)
    {
        for (const auto& h : noted["headers"])
            if (h[0].asString() == name && h[1].asString() == value)
                return true;
        return false;
    }
    // Polls for up to 10 s until the device is online with exactly `boots` boots, so passing the
    // earlier count plus one means a single reboot has completed.
    static bool comesBack(int n, int boots)
    {
        return pollUntil(
            [&] {
                Json::Value s = state(n);
                return s["online"].asBool() && s["boots"].asInt() == boots;
            },
            10000);
    }
};

TEST_F(DevsimWeb, SessionsGuardProtectedPathsAndEndByLogoutAndReboot)
{
    // Clears the device's web state and gives the path a canned answer, so a passing request
    // always has the same body.
    web(0, R"("clear":true,"answers":{"/API/Test/Get":{"x":1}})");
    // Two sessions on one device, so the cases can mix one session's cookie with the other's
    // token.
    Json::Value a = login(0), b = login(0);
    std::string url = "http://" + ip(0) + "/API/Test/Get";

    // Each case gives the headers to send and the status and result text expected back.
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        long status;
        const char* result;
    } cases[] = {
        { "no session headers", {}, 401, "session_invalid" },
        { "empty session headers", { "Cookie;", "X-csrftoken;" }, 401, "session_invalid" },
        { "first session", sessionHeaders(a), 200, "success" },
        { "second session", sessionHeaders(b), 200, "success" },
        { "one's cookie with the other's token",
            { "Cookie: " + a["cookie"].asString(), "X-csrftoken: " + b["token"].asString() }, 401,
            "session_invalid" },
    };
    // Each case also checks that the device noted the request's path, body and status, refused
    // requests included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply r = post({ url, R"({"version":"1.0","data":{}})", c.headers });
        ASSERT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json()["result"].asString(), c.result);
        Json::Value noted = lastWeb(0);
        EXPECT_EQ(noted["path"], "/API/Test/Get");
        EXPECT_EQ(noted["body"], R"({"version":"1.0","data":{}})");
        EXPECT_EQ(noted["status"].asInt(), c.status);
    }
    // The envelope, compact; the headers as sent, empty ones kept apart
    // from absent ones.
    EXPECT_EQ(post({ url, "{}", sessionHeaders(a) }).body, R"({"data":{"x":1},"result":"success"})");
    // The "Name;" form makes libcurl send each header with an empty value, which the device must
    // note as present but empty.
    post({ url, "{}", { "Cookie;", "X-csrftoken;" } });
    EXPECT_TRUE(hasHeader(lastWeb(0), "Cookie", ""));
    EXPECT_TRUE(hasHeader(lastWeb(0), "X-csrftoken", ""));
    // With no headers sent, no Cookie entry is noted at all, which keeps absent headers apart from
    // empty ones.
    post({ url, "{}", {} });
    EXPECT_FALSE(hasHeader(lastWeb(0), "Cookie", ""));

    // A logout ends the session it names, and only that one. It carries no
    // body, and need not even say so.
    HttpRequest logout { "http://" + ip(0) + "/API/Web/Logout", "", sessionHeaders(a) };
    // The logout goes as a bare POST: no body, no Content-Length, no chunks.
    logout.bodyless = true;
    HttpReply out = post(logout);
    EXPECT_EQ(out.status, 200);
    // A server that waited for a body would answer only after its read
    // time-out of 15 s (a load only lengthens that).
    EXPECT_LT(out.ms, 15000) << "the server waited for a body";
    EXPECT_EQ(out.json()["result"].asString(), "success");
    // Only session a is gone; b still passes, and one session remains in the device's state.
    EXPECT_EQ(post({ url, "{}", sessionHeaders(a) }).status, 401);
    EXPECT_EQ(post({ url, "{}", sessionHeaders(b) }).status, 200);
    EXPECT_EQ(state(0)["web_sessions"].size(), 1u);

    // Without the check, absent and empty headers both pass.
    web(0, R"("sessions":false)");
    // With the session check off, both the absent and the empty headers pass.
    EXPECT_EQ(post({ url, "{}", {} }).status, 200);
    EXPECT_EQ(post({ url, "{}", { "Cookie;", "X-csrftoken;" } }).status, 200);
    // The check is turned back on before the later cases and tests run.
    web(0, R"("sessions":true)");

    // A body that is no JSON object is refused; the session still counts.
    EXPECT_EQ(post({ url, "not json", sessionHeaders(b) }).status, 400);

    // A reboot ends every session; while the device is away nothing answers.
    int boots = state(0)["boots"].asInt();
    // A one-second reboot; the request straight after it fails at the transport level.
    sim->must(R"({"cmd":"reboot","device":0,"seconds":1})");
    EXPECT_NE(post({ url, "{}", sessionHeaders(b) }).code, CURLE_OK);
    ASSERT_TRUE(comesBack(0, boots + 1));
    // Once the device is back, b's session is refused as well.
    EXPECT_EQ(post({ url, "{}", sessionHeaders(b) }).status, 401);
    EXPECT_TRUE(state(0)["web_sessions"].empty());
}

TEST_F(DevsimWeb, AnswersComeUncompressedOverAConnectionKeptForTheNextRequest)
{
    // Sessions are off here, so the requests need no login headers.
    web(1, R"("clear":true,"sessions":false,"answers":{"/API/Test/Get":{"x":1}})");
    const std::string url = "http://" + ip(1) + "/API/Test/Get";
    // Compressing costs both sides CPU on answers of a few hundred bytes; a
    // device's small web server sends its JSON as it is.
    for (const char* accepted : { "", "identity", "gzip", "deflate, gzip, br, zstd" }) {
        // An empty entry sends no Accept-Encoding header at all; the others offer identity, gzip,
        // and a list of several codings.
        SCOPED_TRACE(accepted);
        std::vector<std::string> headers;
        if (*accepted)
            headers.push_back(std::string("Accept-Encoding: ") + accepted);
        const HttpReply r = post({ url, "{}", headers });
        ASSERT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.status, 200);
        // Absent, which answerHeader reports as "", in every case, including those that offer
        // gzip.
        EXPECT_EQ(answerHeader(r, "content-encoding"), "");
        EXPECT_EQ(r.body, R"({"data":{"x":1},"result":"success"})");
        // The head is noted as the client sent it.
        if (*accepted) {
            // Checked only when a header was actually sent.
            EXPECT_TRUE(hasHeader(lastWeb(1), "Accept-Encoding", accepted));
        }
    }

    // One connection serves request after request.
    CURL* handle = curl_easy_init();
    // A single easy handle reused for three requests, so libcurl may keep its connection open
    // between them.
    std::string body;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Without a size, libcurl takes the body's length from its terminating NUL.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
    std::vector<long> connects;
    for (int i = 0; i < 3; ++i) {
        body.clear();
        ASSERT_EQ(curl_easy_perform(handle), CURLE_OK);
        long n = -1;
        // CURLINFO_NUM_CONNECTS counts the new connections the last transfer opened: 1 for the
        // first request, then 0 when the connection is reused.
        curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &n);
        connects.push_back(n);
        EXPECT_EQ(body, R"({"data":{"x":1},"result":"success"})");
    }
    curl_easy_cleanup(handle);
    EXPECT_EQ(connects, (std::vector<long> { 1, 0, 0 }));
}

TEST_F(DevsimWeb, RequestsToEveryDeviceAtOnceAreAllAnsweredAndNotedWhole)
{
    // Clients of every device at once, over both schemes where a device has
    // HTTPS: each request is answered by its own device, and each device's
    // list of what it received holds every one of its requests whole (body
    // and headers as sent), none of another device's.
    constexpr int kDevices = 6;
    constexpr int kClients = 4;
    constexpr int kRequests = 5;
    // Clears each device's web state and received list first, so the lists checked below hold only
    // this test's requests.
    for (int n = 0; n < kDevices; ++n) {
        web(n,
            R"("clear":true,"sessions":false,"answers":{"/API/Test/Get":{"n":)" + std::to_string(n) + "}}");
        sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
    }
    auto bodyOf = [](int n, int c, int i) {
        // Texts a journal must keep as they came: quotes, escapes, UTF-8.
        return R"({"data":{"device":)" + std::to_string(n) + R"(,"client":)" + std::to_string(c) + R"(,"i":)"
            + std::to_string(i) + R"(,"text":"a \"quoted\" caf\u00e9 \\ )" + std::string("\xc3\xa9")
            + R"("}})";
    };
    // A device with an HTTPS port is addressed over HTTPS on that port; the others over HTTP on
    // the default port.
    std::vector<std::string> urls;
    for (int n = 0; n < kDevices; ++n) {
        const Json::Value s = state(n);
        const int https = s["network"]["https_port"].asInt();
        urls.push_back(https ? "https://" + ip(n) + ":" + std::to_string(https) : "http://" + ip(n));
    }
    // Each thread writes only its own slot, n × kClients + c, and the slots are read after every
    // thread is joined.
    std::vector<std::vector<std::string>> failures(kDevices * kClients);
    std::vector<std::thread> clients;
    for (int n = 0; n < kDevices; ++n)
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, n, c] {
                // Half the clients of an HTTPS device speak plain HTTP.
                const std::string base = c % 2 ? "http://" + ip(n) : urls[size_t(n)];
                for (int i = 0; i < kRequests; ++i) {
                    // The tag "device-client-index" travels in X-Test, so each noted request can
                    // be matched to the request that sent it.
                    const std::string tag
                        = std::to_string(n) + "-" + std::to_string(c) + "-" + std::to_string(i);
                    const HttpReply r
                        = post({ base + "/API/Test/Get", bodyOf(n, c, i), { "X-Test: " + tag } });
                    const std::string want
                        = R"({"data":{"n":)" + std::to_string(n) + R"(},"result":"success"})";
                    // A failure is recorded instead of asserted, so no gtest assertion runs on a
                    // client thread.
                    if (r.code != CURLE_OK || r.status != 200 || r.body != want)
                        failures[size_t(n * kClients + c)].push_back(tag + ": " + std::to_string(int(r.code))
                            + " " + std::to_string(r.status) + " " + r.body);
                }
            });
    for (auto& t : clients)
        t.join();
    for (const auto& f : failures)
        EXPECT_TRUE(f.empty()) << f.front();

    for (int n = 0; n < kDevices; ++n) {
        SCOPED_TRACE("device " + std::to_string(n));
        // Multisets compare the requests regardless of the order they were noted in, while still
        // counting a request noted twice.
        std::multiset<std::string> want, got;
        for (int c = 0; c < kClients; ++c)
            for (int i = 0; i < kRequests; ++i)
                want.insert(std::to_string(n) + "-" + std::to_string(c) + "-" + std::to_string(i) + " "
                    + bodyOf(n, c, i));
        // Reading with "clear" also empties the list for the tests that follow.
        const Json::Value list = sim->must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
        for (const auto& r : list) {
            if (r["transport"] != "web")
                continue;
            EXPECT_EQ(r["path"], "/API/Test/Get");
            EXPECT_EQ(r["status"].asInt(), 200);
            std::string tag;
            for (const auto& h : r["headers"])
                if (h[0].asString() == "X-Test")
                    tag = h[1].asString();
            // A request from another device would carry another device number in both its tag and
            // its body, and would not match any entry of `want`.
            got.insert(tag + " " + r["body"].asString());
        }
        EXPECT_EQ(got, want);
        web(n, R"("clear":true)");
    }
}

TEST_F(DevsimWeb, TheWebSessionOfAnHttpLoginIsTheOneTheWebInterfaceChecks)
{
    web(1, R"("clear":true,"answers":{"/API/Test/Get":{}})");
    vltest::Events ev;
    // Logs in through the SDK over HTTP on port 80; the session this login opens on the device is
    // the one the web interface must accept.
    int h = vltest::startV1(ev, ip(1), "admin", kPassword, VLNET_PROTOCOL_HTTP, 80);
    ASSERT_TRUE(ev.waitStatus(151));
    VLNET_HTTP_DEVICE_INFO http;
    // A result of 1 means the SDK filled in the cookie and token of its login.
    ASSERT_EQ(VLNetGetHttpDevInfo(h, &http, sizeof(http)), 1);
    std::vector<std::string> headers
        = { std::string("Cookie: ") + http.cookie, std::string("X-csrftoken: ") + http.token };
    std::string url = "http://" + ip(1) + "/API/Test/Get";
    EXPECT_EQ(post({ url, "{}", headers }).status, 200);
    // Stopping the connection ends the device's session, so the test polls until none are left and
    // then expects the same headers to be refused.
    VLNetConnectionStop(&h);
    ASSERT_TRUE(pollUntil([&] { return state(1)["web_sessions"].empty(); }));
    EXPECT_EQ(post({ url, "{}", headers }).status, 401);
}

TEST_F(DevsimWeb, HttpsUsesACertificateOfItsOwnThatNamesNoAddress)
{
    set(2, R"({"network":{"https_port":443}})");
    // The canned answer carries "tls", so the body shows which device answered the HTTPS request.
    web(2, R"("clear":true,"sessions":false,"answers":{"/API/Test/Get":{"tls":true}})");
    std::string address = ip(2);
    HttpReply r = post({ "https://" + address + "/API/Test/Get" });
    ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.json()["data"]["tls"].asBool());
    EXPECT_EQ(lastWeb(2)["scheme"], "https");
    EXPECT_EQ(lastWeb(2)["port"].asInt(), 443);
    // The certificate names a subject, but neither the device's address nor any IP address entry.
    EXPECT_NE(r.certificate.find("Subject:"), std::string::npos) << r.certificate;
    EXPECT_EQ(r.certificate.find(address), std::string::npos) << r.certificate;
    EXPECT_EQ(r.certificate.find("IP Address"), std::string::npos) << r.certificate;

    // Each port speaks its own scheme only.
    EXPECT_NE(post({ "http://" + address + ":443/API/Test/Get" }).code, CURLE_OK);
    EXPECT_NE(post({ "https://" + address + ":80/API/Test/Get" }).code, CURLE_OK);
    // A device that refuses the handshake.
    web(2, R"("tls_refuse":true)");
    // With the handshake refused, libcurl reports CURLE_SSL_CONNECT_ERROR.
    EXPECT_EQ(post({ "https://" + address + "/API/Test/Get" }).code, CURLE_SSL_CONNECT_ERROR);
    web(2, R"("tls_refuse":false)");

    // HTTPS moves with the device's HTTPS port; without one there is none.
    set(2, R"({"network":{"https_port":8443}})");
    EXPECT_EQ(post({ "https://" + address + ":8443/API/Test/Get" }).status, 200);
    // The ping's port lists are searched as styled JSON text.
    Json::Value ping = sim->must(R"({"cmd":"ping"})");
    EXPECT_NE(ping["https_ports"].toStyledString().find("8443"), std::string::npos) << ping;
    EXPECT_NE(ping["web_ports"].toStyledString().find("80"), std::string::npos) << ping;
    // After the move, the default HTTPS port is no longer served.
    EXPECT_NE(post({ "https://" + address + "/API/Test/Get" }).code, CURLE_OK);
    set(2, R"({"network":{"https_port":0}})");
    // A port of 0 turns HTTPS off. The test then polls for up to 3 s until 8443 leaves the ping's
    // list.
    EXPECT_NE(post({ "https://" + address + ":8443/API/Test/Get" }).code, CURLE_OK);
    EXPECT_TRUE(pollUntil(
        [&] {
            Json::Value ports = sim->must(R"({"cmd":"ping"})")["https_ports"];
            return ports.toStyledString().find("8443") == std::string::npos;
        },
        3000));
    set(2, R"({"network":{"https_port":443}})");
}

TEST_F(DevsimWeb, APortNeverSpeaksBothSchemes)
{
    set(4, R"({"network":{"https_port":443}})");
    // Each case is a network change the simulator must refuse for device 3.
    struct Case {
        const char* what;
        const char* network;
    } refused[] = {
        { "HTTPS where every device speaks HTTP", R"({"https_port":80})" },
        { "HTTP where another device speaks HTTPS", R"({"web_port":443})" },
        { "both on one port", R"({"web_port":8088,"https_port":8088})" },
        { "HTTP on the media port", R"({"web_port":9000})" },
    };
    // A snapshot of the network, which every refused change must leave exactly as it was.
    Json::Value before = state(3)["network"];
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Uses `command` rather than `must`, so that a refused answer can be inspected: "ok" is
        // false and the error mentions "port".
        Json::Value answer
            = sim->command(std::string(R"({"cmd":"set","device":3,"state":{"network":)") + c.network + "}}");
        EXPECT_FALSE(answer["ok"].asBool());
        EXPECT_NE(answer["error"].asString().find("port"), std::string::npos) << answer;
        EXPECT_EQ(state(3)["network"], before);
    }

    // A device that moves its web port is served there, and only there.
    web(3, R"("clear":true,"sessions":false,"answers":{"/API/Test/Get":{}})");
    set(3, R"({"network":{"web_port":8080}})");
    // After its move, the web interface answers on 8080 and no longer on the default port.
    EXPECT_EQ(post({ "http://" + ip(3) + ":8080/API/Test/Get" }).status, 200);
    EXPECT_NE(post({ "http://" + ip(3) + "/API/Test/Get" }).code, CURLE_OK);
    // A moved address needs nothing either.
    set(3, R"({"network":{"web_port":80,"ip":"192.168.70.3"}})");
    // The device answers at once on its new address, on port 80.
    EXPECT_EQ(post({ "http://192.168.70.3/API/Test/Get" }).status, 200);
    EXPECT_EQ(lastWeb(3)["port"].asInt(), 80);
}

TEST_F(DevsimWeb, DigestIsAskedOnTheChosenPathsOnly)
{
    // Digest is required on /API/A only; /API/B stays open.
    web(4, R"("clear":true,"sessions":false,"answers":{"/API/A":{},"/API/B":{}},"digest":{"/API/A":true})");
    std::string base = "http://" + ip(4);
    // A request without credentials gets 401 and a Digest challenge for the realm "device".
    HttpReply bare = post({ base + "/API/A" });
    EXPECT_EQ(bare.status, 401);
    EXPECT_NE(bare.headers.find("WWW-Authenticate: Digest realm=\"device\""), std::string::npos)
        << bare.headers;

    HttpRequest right { base + "/API/A" };
    right.user = "admin";
    right.password = kPassword;
    // libcurl answers the challenge, and the noted request is the retry: it is marked "digest" and
    // carries the two-byte body "{}".
    HttpReply ok = post(right);
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(lastWeb(4)["digest"].asBool());
    EXPECT_TRUE(hasHeader(lastWeb(4), "Content-Length", "2"));

    HttpRequest wrong = right;
    wrong.password = "nope";
    // A wrong password gets 401 again.
    EXPECT_EQ(post(wrong).status, 401);
    // The open path answers without credentials.
    EXPECT_EQ(post({ base + "/API/B" }).status, 200);
}

TEST_F(DevsimWeb, FaultsActOnOnePathAsSet)
{
    set(5, R"({"network":{"https_port":443}})");
    web(5, R"("clear":true,"sessions":false,"answers":{"/API/F":{"v":1},"/API/G":{}})");
    std::string f = "http://" + ip(5) + "/API/F";
    // Each case gives a fault for /API/F and what the client must then see.
    struct Case {
        const char* what;
        const char* fault;
        std::string url;
        bool transfers; // an HTTP answer arrives
        long status;
        std::string body; // exact body, or "" to check `result`
        const char* result;
    } cases[] = {
        { "HTTP status", R"({"status":500})", f, true, 500, "", "success" },
        { "result text", R"({"result":"busy"})", f, true, 200, R"({"data":{"v":1},"result":"busy"})", "" },
        { "not JSON", R"({"body":"<html>oops</html>"})", f, true, 200, "<html>oops</html>", "" },
        { "empty body", R"({"empty":true,"status":502})", f, true, 502, "", "" },
        { "reset", R"({"reset":true})", f, false, 0, "", "" },
        { "TLS failure", R"({"tls":true})", "https://" + ip(5) + "/API/F", false, 0, "", "" },
    };
    // Each case replaces the fault on /API/F; /API/G stays free of faults throughout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        web(5, std::string(R"("faults":{"/API/F":)") + c.fault + "}");
        HttpReply r = post({ c.url });
        if (!c.transfers) {
            EXPECT_NE(r.code, CURLE_OK);
            // When no HTTP answer arrives, the device notes the fault as "tls" for an https URL
            // and as "reset" otherwise.
            EXPECT_EQ(lastWeb(5)["fault"].asString(), c.url.rfind("https", 0) == 0 ? "tls" : "reset");
        } else {
            ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
            EXPECT_EQ(r.status, c.status);
            // When `result` is set, only that member is checked, so the "HTTP status" case shows a
            // 500 whose result still reads "success". Otherwise the whole body is compared.
            if (*c.result)
                EXPECT_EQ(r.json()["result"].asString(), c.result);
            else
                EXPECT_EQ(r.body, c.body);
        }
        // Another path is not touched.
        EXPECT_EQ(post({ "http://" + ip(5) + "/API/G" }).status, 200);
    }
    web(5, R"("faults":{"/API/F":{"delay_ms":600}})");
    HttpReply late = post({ f });
    EXPECT_EQ(late.status, 200);
    // Checked against 550 instead of 600 to leave room for timer rounding.
    EXPECT_GE(late.ms, 550);

    // Held until released: the device acts on the request and answers then.
    web(5, R"("faults":{"/API/F":{"hold":true,"times":1}})");
    // The number of requests the device currently holds unanswered.
    const auto held = [] { return sim->must(R"({"cmd":"held","device":5})")["held"].asInt(); };
    HttpReply released;
    // The request runs on its own thread because it blocks until the release.
    std::thread client([&] { released = post({ f }); });
    EXPECT_TRUE(pollUntil([&] { return held() == 1; }));
    // The release reports one request released; after that the device holds none.
    EXPECT_EQ(sim->must(R"({"cmd":"release","device":5})")["released"].asInt(), 1);
    client.join();
    EXPECT_EQ(released.status, 200);
    EXPECT_EQ(released.json()["data"]["v"].asInt(), 1);
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(sim->must(R"({"cmd":"release","device":5})")["released"].asInt(), 0) << "nothing more held";

    // A fault for a number of requests, and one for every path.
    web(5, R"("faults":{"/API/F":{"status":503,"times":1}})");
    // A fault limited to one request: 503 once, then the normal answer.
    EXPECT_EQ(post({ f }).status, 503);
    EXPECT_EQ(post({ f }).status, 200);
    // "*" applies the fault to every path, /API/G included.
    web(5, R"("faults":{"*":{"status":504}})");
    EXPECT_EQ(post({ "http://" + ip(5) + "/API/G" }).status, 504);
    // A null fault clears the "*" entry, and the web state returned shows no faults left.
    Json::Value cleared = web(5, R"("faults":{"*":null})")["web"];
    EXPECT_TRUE(cleared["faults"].empty());
    // A fault with an unknown member is refused with "ok" false.
    EXPECT_FALSE(
        sim->command(R"({"cmd":"web","device":5,"faults":{"/API/F":{"stauts":500}}})")["ok"].asBool());
}

TEST_F(DevsimWeb, AfterItsAnswersADeviceSendsMoreAndCountsItsAnswersAndConnections)
{
    // The fault "after": each answer is followed, on its connection, by one
    // byte, the answer again, or garbage; the next request on the
    // connection is answered after them. The web command counts the
    // requests answered and the connections taken.
    const int n = 5;
    // The HTTPS port is saved here and restored at the end for the tests that follow.
    const int httpsBefore = state(n)["network"]["https_port"].asInt();
    set(n, R"({"network":{"https_port":443}})");
    web(n, R"("clear":true,"sessions":false,"answers":{"/API/F":{"v":1}})");
    // A raw POST with a two-byte body, sent twice on one connection.
    const std::string request = "POST /API/F HTTP/1.1\r\nHost: device\r\nContent-Type: application/json\r\n"
                                "Content-Length: 2\r\n\r\n{}";
    for (const bool https : { false, true }) {
        for (const std::string after : { "byte", "copy", "garbage" }) {
            SCOPED_TRACE(after + (https ? " over HTTPS" : " over HTTP"));
            // Arms the fault for every path and keeps the answer, including the "answered" and
            // "connections" counters, as the starting point.
            const Json::Value before = web(n, R"("faults":{"*":{"after":")" + after + R"(","after_ms":5}})");
            EXPECT_EQ(before["web"]["faults"]["*"]["after"].asString(), after);
            // One connection, TLS on 443 or plain on 80, carries both requests.
            RawClient c(ip(n), https ? 443 : 80, https);
            ASSERT_TRUE(c.connected);
            // The second answer can be read only after the first answer's extra bytes, which shows
            // they came first on the connection.
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(c.send(request));
                const RawClient::Answer a = c.answer();
                EXPECT_EQ(a.status, 200);
                EXPECT_EQ(a.body, R"({"data":{"v":1},"result":"success"})");
                if (after == "byte") {
                    // The "byte" fault sends one "x".
                    EXPECT_EQ(c.bytes(1), "x");
                } else if (after == "copy") {
                    const RawClient::Answer again = c.answer();
                    EXPECT_EQ(again.status, a.status);
                    EXPECT_EQ(again.body, a.body);
                } else {
                    const std::string g = c.bytes(9);
                    // The garbage is read in two pieces of 9 and 21 bytes, 30 in all, before the
                    // next answer.
                    EXPECT_EQ(g, std::string("\x7f\x01garbage", 9));
                    EXPECT_EQ(c.bytes(21), " after the answer\r\n\r\n");
                }
            }
            // A harmless setting is sent only to read the counters. The difference from the
            // starting point must be two answers over one connection.
            const Json::Value now = web(n, R"("sessions":false)");
            EXPECT_EQ(now["answered"].asInt64() - before["answered"].asInt64(), 2);
            EXPECT_EQ(now["connections"].asInt64() - before["connections"].asInt64(), 1);
        }
    }
    // An unknown "after" value is refused.
    EXPECT_FALSE(sim->command(R"({"cmd":"web","device":5,"faults":{"*":{"after":"twice"}}})")["ok"].asBool());
    web(n, R"("clear":true)");
    set(n, R"({"network":{"https_port":)" + std::to_string(httpsBefore) + "}}");
}

TEST_F(DevsimWeb, FirmwareUploadRebootsTheDeviceIntoTheNewVersion)
{
    set(0, R"({"network":{"https_port":0}})");
    set(2, R"({"network":{"https_port":443}})");
    // Device 0 speaks HTTP only, and device 2 speaks HTTPS on 443.
    struct Case {
        const char* what;
        int device;
        bool https;
    } cases[] = { { "HTTP", 0, false }, { "HTTPS", 2, true } };
    // An image of 3 MiB + 17 bytes (3145745), well above the 1 MiB bound that shows a refused body
    // was not sent.
    std::string image(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 7919) >> 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        web(c.device, R"("clear":true)");
        Json::Value session = login(c.device, c.https);
        std::string version = std::string("V9.9.9-") + c.what;
        // Arms the upgrade with the exact size, the version to boot into and a one-second reboot;
        // the token for the upload comes back in the answer.
        Json::Value upgrade = web(c.device,
            "\"upgrade\":{\"size\":" + std::to_string(image.size()) + ",\"version\":\"" + version
                + "\",\"reboot_seconds\":1}")["web"]["upgrade"];
        std::string token = upgrade["token"].asString();
        ASSERT_FALSE(token.empty());

        std::string host = ip(c.device);
        std::string scheme = c.https ? "https://" : "http://";
        // Sends browser-like headers and a Content-Length equal to the body's size, then the
        // optional session, the token and the Expect line. "Expect:" with no value stops libcurl
        // from adding its own header, so the body leaves at once.
        auto request = [&](const std::string& tokenSent, std::string body, bool withSession,
                           bool expect = true) {
            HttpRequest r { scheme + host + "/API/Maintenance/SystemUpgrade/Upgrade", std::move(body) };
            r.headers = { "Accept: application/json,text/plain,*/*",
                "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
                "Host: " + host, "Content-Length: " + std::to_string(r.body.size()),
                "Referer: " + scheme + host + "/", "Connection: Keep-Alive", "Cache-Control: no-cache" };
            if (withSession)
                for (const auto& h : sessionHeaders(session))
                    r.headers.push_back(h);
            r.headers.push_back("X-Upgrade-Token: " + tokenSent);
            // Without the header libcurl would still ask for large bodies.
            r.headers.push_back(expect ? "Expect: 100-continue" : "Expect:");
            return post(r);
        };

        // Refused before the body leaves.
        struct Refusal {
            const char* what;
            std::string token;
            size_t size;
            bool session;
            long status;
            const char* result;
        } refusals[] = {
            { "wrong token", "0123", image.size(), true, 403, "invalid_upgrade_token" },
            { "other size", token, image.size() - 1, true, 400, "file_size_mismatch" },
            { "no session", token, image.size(), false, 401, "session_invalid" },
        };
        // Each refusal must arrive before the body is read. libcurl, waiting on "100-continue",
        // then sends under 1 MiB, and the device notes the request as answered "before_body". The
        // "other size" case sends one byte fewer than the armed size.
        for (const auto& f : refusals) {
            SCOPED_TRACE(f.what);
            HttpReply r = request(f.token, image.substr(0, f.size), f.session);
            ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
            EXPECT_EQ(r.status, f.status);
            EXPECT_EQ(r.json()["result"].asString(), f.result);
            EXPECT_LT(r.uploaded, curl_off_t(1024 * 1024)) << "the body was not waited for";
            EXPECT_TRUE(lastWeb(c.device)["before_body"].asBool());
        }
        // A client that sends its body at once still reads the refusal.
        HttpReply eager = request("0123", image, true, false);
        ASSERT_EQ(eager.code, CURLE_OK) << curl_easy_strerror(eager.code);
        EXPECT_EQ(eager.status, 403);
        // The body was sent without waiting, and the refusal was still read.
        EXPECT_FALSE(hasHeader(lastWeb(c.device), "Expect", "100-continue"));

        int boots = state(c.device)["boots"].asInt();
        HttpReply done = request(token, image, true);
        ASSERT_EQ(done.code, CURLE_OK) << curl_easy_strerror(done.code);
        EXPECT_EQ(done.status, 200);
        EXPECT_EQ(done.json()["result"].asString(), "success");
        Json::Value noted = lastWeb(c.device);
        // The device noted the image whole: its size, its SHA-256 and a passed check.
        EXPECT_EQ(noted["size"].asUInt64(), image.size());
        EXPECT_EQ(noted["sha256"].asString(), sha256Hex(image));
        EXPECT_EQ(noted["check"], "ok");
        EXPECT_TRUE(hasHeader(noted, "Expect", "100-continue"));
        EXPECT_TRUE(hasHeader(noted, "X-Upgrade-Token", token));
        // The headers in the order they were sent.
        std::vector<std::string> order;
        for (const auto& h : noted["headers"])
            order.push_back(h[0].asString());
        // The position of a header in the noted order; an absent header gets the list's size.
        auto at
            = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
        EXPECT_LT(at("Accept"), at("Referer"));
        EXPECT_LT(at("Referer"), at("Cookie"));
        EXPECT_LT(at("Cookie"), at("X-Upgrade-Token"));
        EXPECT_LT(at("X-Upgrade-Token"), at("Expect"));

        // A single reboot brings the device back with the new version, without sessions and
        // without an armed upgrade.
        ASSERT_TRUE(comesBack(c.device, boots + 1)) << sim->log();
        Json::Value after = state(c.device);
        EXPECT_EQ(after["firmware"].asString(), version);
        EXPECT_TRUE(after["web_sessions"].empty());
        EXPECT_TRUE(web(c.device, R"("clear":false)")["web"]["upgrade"].isNull());
        // The token was used up.
        session = login(c.device, c.https);
        // A new login is needed after the reboot, and the used token is then refused with 403.
        EXPECT_EQ(request(token, image, true).status, 403);
    }
}

} // namespace

TEST_F(DevsimWeb, ADeviceThatChecksItsImagesRefusesWhatIsNoFirmwareForIt)
{
    const int n = 5;
    set(n, R"({"network":{"https_port":0},"upgrade_plan":{"require_head":true,"reboot_ms":1000}})");
    // The device's own model, which the accepted image must name.
    const std::string model = state(n)["model"].asString();
    const auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    // 64 KiB of a byte pattern that is not a firmware image.
    std::string plain(64 * 1024, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 31);
    struct Case {
        const char* what;
        std::string image;
        long status;
        const char* result;
    };
    // Two images built by vlwire::firmwareImage, one for another model and one for this device's
    // model.
    const Case cases[] = {
        { "a file that is no firmware", plain, 400, "invalid_firmware" },
        { "firmware for another model", text(vlwire::firmwareImage(3, "V7.1.1", 64 * 1024, 2, "VL-OTHER")),
            400, "firmware_mismatch" },
        { "firmware for this model", text(vlwire::firmwareImage(3, "V7.1.2", 64 * 1024, 3, model)), 200,
            "success" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web(n, R"("clear":true)");
        const Json::Value session = login(n);
        // Arms the upgrade with the image's size only and takes its token.
        const std::string token = web(
            n, "\"upgrade\":{\"size\":" + std::to_string(c.image.size()) + "}")["web"]["upgrade"]["token"]
                                      .asString();
        const int boots = state(n)["boots"].asInt();
        const std::string before = state(n)["firmware"].asString();
        HttpRequest r { "http://" + ip(n) + "/API/Maintenance/SystemUpgrade/Upgrade", c.image };
        r.headers = sessionHeaders(session);
        r.headers.push_back("X-Upgrade-Token: " + token);
        r.headers.push_back("Expect:");
        const HttpReply reply = post(r);
        ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json()["result"].asString(), c.result);
        if (c.status == 200) {
            ASSERT_TRUE(comesBack(n, boots + 1)) << sim->log();
            EXPECT_EQ(state(n)["firmware"].asString(), "V7.1.2") << "the head's version";
        } else {
            // A refused image is noted with the check "firmware", and the boots and firmware stay
            // as they were.
            EXPECT_EQ(lastWeb(n)["check"], "firmware");
            EXPECT_EQ(state(n)["boots"].asInt(), boots) << "nothing was flashed";
            EXPECT_EQ(state(n)["firmware"].asString(), before);
        }
    }
    set(n, R"({"upgrade_plan":{"require_head":false,"reboot_ms":5000}})");
    web(n, R"("clear":true)");
}

TEST_F(DevsimWeb, TransferKeysAskedAtOnceAreEachUsedOnce)
{
    // Clients on several connections at once: every key has its own
    // sequence number, and each proof counts once, whichever arrives first.
    const int n = 2;
    web(n, R"("clear":true)");
    const Json::Value session = login(n);
    const std::string base = "http://" + ip(n);
    // The admin password as the device's state holds it, which the proof below is derived from.
    std::string password;
    const Json::Value device = state(n);
    for (const auto& u : device["users"])
        if (u["name"] == "admin")
            password = u["password"].asString();
    constexpr int kClients = 6;
    std::vector<Json::Value> keys(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            // Each thread asks for two keys at once and keeps the Key_lists it gets back.
            keys[size_t(i)]
                = post(HttpRequest(base + "/API/Maintenance/TransKey/Get",
                           R"({"data":{"type":["base_salt","base_x_public"]}})", sessionHeaders(session)))
                      .json()["data"]["Key_lists"];
        });
    for (auto& t : clients)
        t.join();
    std::set<std::int64_t> seqs;
    for (const auto& k : keys) {
        ASSERT_EQ(k.size(), 2u);
        EXPECT_EQ(k[0]["type"], "base_salt");
        EXPECT_EQ(k[1]["type"], "base_x_public");
        seqs.insert(k[0]["seq"].asInt64());
        seqs.insert(k[1]["seq"].asInt64());
    }
    // Twelve distinct sequence numbers: every key of every request got its own.
    EXPECT_EQ(seqs.size(), size_t(2 * kClients));

    // The same proof sent on every connection at once: one "ok".
    const std::string salt = vlsdk::base64_decode(keys[0][0]["key"].asString());
    Json::Value proof(Json::objectValue);
    proof["cipher"] = vlsdk::base64_encode(
        *vlsdk::pbkdf2_sha256(password, salt, keys[0][0]["iter"].asInt(), salt.size()));
    proof["seq"] = keys[0][0]["seq"];
    Json::Value body(Json::objectValue);
    body["data"]["base_secondary_authentication"] = proof;
    // A canned answer for the path; the received list is cleared so it holds only the six
    // attempts.
    web(n, R"("answers":{"/API/Maintenance/Reset/Set":{}})");
    sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
    // The threads above are all joined, so the vector can be reused.
    clients.clear();
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            post(HttpRequest(
                base + "/API/Maintenance/Reset/Set", vljson::write_compact(body), sessionHeaders(session)));
        });
    for (auto& t : clients)
        t.join();
    // Exactly one attempt is noted "ok"; each of the others finds its sequence number already used
    // and is noted "unknown_seq".
    int ok = 0, used = 0;
    const Json::Value got
        = sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
    for (const auto& r : got) {
        ok += r["secondary_auth"] == "ok";
        used += r["secondary_auth"] == "unknown_seq";
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(used, kClients - 1);
    web(n, R"("clear":true)");
}

TEST_F(DevsimWeb, FactorySideSettingsAreReadAndSetAndANewFormatReboots)
{
    const int n = 4;
    web(n, R"("clear":true,"sessions":false)");
    const std::string base = "http://" + ip(n);
    const Json::Value before = state(n);
    // Sessions are off, so the request goes without login headers and with an empty body.
    Json::Value got = post(HttpRequest(base + "/API/Maintenance/Customfactory/Get", "")).json();
    EXPECT_EQ(got["result"], "success");
    // Format 1 is reported as "NTSC" and any other as "PAL".
    EXPECT_EQ(got["data"]["video_format"], before["video_format"].asInt() == 1 ? "NTSC" : "PAL");
    EXPECT_EQ(got["data"]["device_name"], before["name"]);
    EXPECT_EQ(got["data"]["device_type"], before["model"]);

    // Members of another type, or a format the device does not know,
    // change nothing.
    for (const char* body : { R"({"data":{"device_name":7}})", R"({"data":{"video_format":"SECAM"}})",
             R"({"data":{"device_name":"x","video_format":1}})", R"({"data":"PAL"})" }) {
        // Each of these bodies is refused with 400 and "invalid_param".
        const HttpReply r = post(HttpRequest(base + "/API/Maintenance/Customfactory/Set", body));
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.json()["result"], "invalid_param") << body;
    }
    EXPECT_EQ(state(n)["name"], before["name"]);

    // Names from several clients at once: each answered, one of them kept.
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&, i] {
            post(HttpRequest(base + "/API/Maintenance/Customfactory/Set",
                R"({"data":{"device_name":"Cam )" + std::to_string(i) + R"(","device_type":"T"}})"));
        });
    for (auto& t : clients)
        t.join();
    const Json::Value named = state(n);
    // The kept name is one of the four, so only its "Cam " prefix is checked.
    EXPECT_EQ(named["name"].asString().rfind("Cam ", 0), 0u);
    EXPECT_EQ(named["model"], "T");
    EXPECT_EQ(named["boots"], before["boots"]) << "a name needs no reboot";

    // A new format is answered, then the device reboots into it.
    const std::string format = before["video_format"].asInt() == 1 ? "PAL" : "NTSC";
    // The other video format, which the device answers before rebooting.
    const HttpReply set = post(HttpRequest(
        base + "/API/Maintenance/Customfactory/Set", R"({"data":{"video_format":")" + format + "\"}}"));
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.json()["result"], "success");
    EXPECT_TRUE(comesBack(n, before["boots"].asInt() + 1));
    // The state stores the format as 1 for NTSC and 0 for PAL.
    EXPECT_EQ(state(n)["video_format"].asInt(), format == "NTSC" ? 1 : 0);

    // Both developer switches are reported as the strings "false".
    const Json::Value developer = post(HttpRequest(base + "/API/Maintenance/DeveloperMode/Get")).json();
    EXPECT_EQ(developer["data"]["telnet_switch"], "false");
    EXPECT_EQ(developer["data"]["export_disk_switch"], "false");
    web(n, R"("clear":true)");
}

namespace
{

// A plain GET with no headers and no TLS options; `status` stays 0 when nothing answers.
HttpReply get(const std::string& url)
{
    HttpReply out;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    out.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_cleanup(c);
    return out;
}

} // namespace

TEST_F(DevsimWeb, AnUpgradeTokenNeedsTheSecondaryAuthenticationAGoodSizeAndHeadAndOpensTheUpload)
{
    const int n = 5;
    set(n,
        R"({"network":{"https_port":0},"upgrade_plan":{"flash_ms":1500,"reboot_ms":300,"max_size":8000000}})");
    web(n, R"("clear":true)");
    const Json::Value session = login(n);
    // The URL names the web port explicitly, taken from the device's state.
    const std::string base = "http://" + ip(n) + ":" + state(n)["network"]["web_port"].asString();
    std::string password;
    const Json::Value device = state(n);
    for (const auto& u : device["users"])
        if (u["name"] == "admin") {
            // The password is decoded from password_hex when the state has it, and read as plain
            // text otherwise.
            if (u.isMember("password_hex")) {
                const auto bytes = vlhex::from_hex(u["password_hex"].asString());
                ASSERT_TRUE(bytes.has_value());
                password.assign(bytes->begin(), bytes->end());
            } else {
                password = u["password"].asString();
            }
        }
    // A good proof of the password, asked afresh for each request (each
    // counts once).
    auto proof = [&] {
        // Fetches a fresh salt key for each proof, since each sequence number can prove the
        // password only once.
        const Json::Value key = post(HttpRequest(base + "/API/Maintenance/TransKey/Get",
                                         R"({"data":{"type":["base_salt"]}})", sessionHeaders(session)))
                                    .json()["data"]["Key_lists"][0];
        const std::string salt = vlsdk::base64_decode(key["key"].asString());
        Json::Value p(Json::objectValue);
        p["cipher"]
            = vlsdk::base64_encode(*vlsdk::pbkdf2_sha256(password, salt, key["iter"].asInt(), salt.size()));
        p["seq"] = key["seq"];
        return p;
    };
    std::string image(5000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 31 + 7);
    // Exactly 1024 numbers, the image's first bytes padded with zeros; the 5000-byte image fills
    // them all.
    auto head = [&](const std::string& bytes) {
        Json::Value h(Json::arrayValue);
        for (size_t i = 0; i < 1024; ++i)
            h.append(i < bytes.size() ? int(static_cast<unsigned char>(bytes[i])) : 0);
        return h;
    };
    // Builds the token request from its parts, leaving out "upgrade_head" when `h` is null, so
    // each refusal can spoil one part.
    auto askToken = [&](Json::Value auth, Json::Value size, Json::Value h) {
        Json::Value body(Json::objectValue);
        body["version"] = "1.0";
        body["data"]["base_secondary_authentication"] = auth;
        body["data"]["file_name"] = "fw.bin";
        body["data"]["file_size"] = size;
        if (!h.isNull())
            body["data"]["upgrade_head"] = h;
        return post(HttpRequest(base + "/API/Maintenance/SystemUpgrade/Token", vljson::write_compact(body),
                        sessionHeaders(session)))
            .json();
    };
    // One head is a number short, and another holds 256 at index 5.
    Json::Value shortHead = head(image);
    shortHead.resize(1023);
    Json::Value badNumber = head(image);
    badNumber[5] = 256;
    // A valid sequence number with a wrong cipher.
    Json::Value badProof = proof();
    badProof["cipher"] = "AAAA";
    struct Refusal {
        const char* what;
        Json::Value auth, size, head;
    } refusals[] = {
        { "a wrong proof", badProof, Json::UInt64(image.size()), head(image) },
        { "no proof", Json::Value(), Json::UInt64(image.size()), head(image) },
        { "size 0", proof(), 0, head(image) },
        { "size above the device's maximum", proof(), 8000001, head(image) },
        { "1023 head numbers", proof(), Json::UInt64(image.size()), shortHead },
        { "a head number above 255", proof(), Json::UInt64(image.size()), badNumber },
    };
    // Each spoiled request gets some result other than "success" and no upload token. The refusal
    // table has already called proof() four times, each for a key of its own.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        const Json::Value a = askToken(r.auth, r.size, r.head);
        EXPECT_NE(a["result"], "success");
        EXPECT_FALSE(a["data"].isMember("upgrade_token"));
    }

    // Uploads `body` with the session and the given token, sending it at once.
    auto upload = [&](const std::string& token, const std::string& body) {
        HttpRequest r { base + "/API/Maintenance/SystemUpgrade/Upgrade", body };
        r.headers = sessionHeaders(session);
        r.headers.push_back("X-Upgrade-Token: " + token);
        r.headers.push_back("Expect:");
        return post(r);
    };
    const Json::Value first = askToken(proof(), Json::UInt64(image.size()), head(image));
    std::string token = first["data"]["upgrade_token"].asString();
    ASSERT_FALSE(token.empty()) << vljson::write_compact(first);
    // The first token is not used here; a wrong token is refused first, and each later attempt
    // asks for a token of its own.
    EXPECT_EQ(upload("0123", image).status, 403) << "a wrong token";
    token = askToken(proof(), Json::UInt64(image.size()), head(image))["data"]["upgrade_token"].asString();
    EXPECT_EQ(upload(token, image.substr(1)).status, 400) << "a wrong size";
    std::string changed = image;
    // One bit is flipped inside the first 1024 bytes, so the image no longer matches the head its
    // token was asked with, and the device notes the check "head".
    changed[1000] ^= 1;
    token = askToken(proof(), Json::UInt64(image.size()), head(image))["data"]["upgrade_token"].asString();
    EXPECT_EQ(upload(token, changed).status, 400) << "another head";
    EXPECT_EQ(lastWeb(n)["check"], "head");

    const std::string oldVersion = state(n)["firmware"].asString();
    const int boots = state(n)["boots"].asInt();
    token = askToken(proof(), Json::UInt64(image.size()), head(image))["data"]["upgrade_token"].asString();
    const HttpReply done = upload(token, image);
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.json()["result"], "success");
    // Flashing: the device and the session stay for a while, then it
    // reboots and comes back newer.
    EXPECT_EQ(post(HttpRequest(base + "/API/Maintenance/TransKey/Get", R"({"data":{"type":["base_salt"]}})",
                       sessionHeaders(session)))
                  .json()["result"],
        "success");
    ASSERT_TRUE(comesBack(n, boots + 1));
    EXPECT_NE(state(n)["firmware"].asString(), oldVersion);

    // Under "same version" it comes back with the old one.
    set(n, R"({"upgrade_plan":{"flash_ms":0,"same_version":true}})");
    // A new login, because the reboot ended the earlier session.
    const Json::Value again = login(n);
    (void)again;
    const std::string now = state(n)["firmware"].asString();
    // Arms the upgrade directly with the token "abc", without going through the token path.
    web(n, "\"upgrade\":{\"size\":5000,\"version\":\"V0\",\"token\":\"abc\"}");
    HttpRequest r { base + "/API/Maintenance/SystemUpgrade/Upgrade", image };
    r.headers = sessionHeaders(again);
    r.headers.push_back("X-Upgrade-Token: abc");
    r.headers.push_back("Expect:");
    EXPECT_EQ(post(r).status, 200);
    ASSERT_TRUE(comesBack(n, boots + 2));
    // With "same_version", the device comes back with the version it had.
    EXPECT_EQ(state(n)["firmware"].asString(), now);
    set(n, R"({"upgrade_plan":{"same_version":false,"flash_ms":2000}})");
    web(n, R"("clear":true)");
}

TEST_F(DevsimWeb, AnUploadDroppedPartWayIsForgottenAndItsTokenStays)
{
    const int n = 1;
    set(n, R"({"upgrade_plan":{"drop_after":100000,"flash_ms":0}})");
    // Arms an upgrade of 300000 bytes with the fixed token "tok-1".
    web(n, R"("clear":true,"upgrade":{"size":300000,"version":"V9.1","token":"tok-1","reboot_seconds":1})");
    const Json::Value session = login(n);
    const std::string url = "http://" + ip(n) + ":" + state(n)["network"]["web_port"].asString()
        + "/API/Maintenance/SystemUpgrade/Upgrade";
    std::string image(300000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 131 + 5);
    auto upload = [&] {
        HttpRequest r { url, image };
        r.headers = sessionHeaders(session);
        r.headers.push_back("X-Upgrade-Token: tok-1");
        r.headers.push_back("Expect:");
        return post(r);
    };
    const std::string oldVersion = state(n)["firmware"].asString();
    const int boots = state(n)["boots"].asInt();

    const HttpReply cut = upload();
    // The device drops the connection part way, so libcurl reports a transport error.
    EXPECT_NE(cut.code, CURLE_OK) << "answered " << cut.status << " " << cut.body;
    const Json::Value noted = lastWeb(n);
    EXPECT_EQ(noted["fault"], "drop_after");
    // The device noted the drop before reaching 100000 bytes.
    EXPECT_LT(noted["dropped"].asUInt64(), 100000u);
    const Json::Value after = state(n);
    // No reboot, no reboot pending, and no new firmware.
    EXPECT_EQ(after["boots"].asInt(), boots);
    EXPECT_FALSE(after["rebooting"].asBool());
    EXPECT_EQ(after["firmware"].asString(), oldVersion) << "nothing flashed";

    // The link mended, the same token takes the whole image.
    set(n, R"({"upgrade_plan":{"drop_after":0}})");
    // The same token takes the whole image once the drop is turned off.
    const HttpReply done = upload();
    ASSERT_EQ(done.code, CURLE_OK) << curl_easy_strerror(done.code);
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(lastWeb(n)["sha256"].asString(), sha256Hex(image));
    ASSERT_TRUE(comesBack(n, boots + 1));
    EXPECT_EQ(state(n)["firmware"].asString(), "V9.1");
    set(n, R"({"upgrade_plan":{"flash_ms":2000}})");
    web(n, R"("clear":true)");
}

// An upload's faults play the ends a client must tell apart: a refusal
// before the image (`refuse`, with its status: at the interim answer where
// the client asks for one, else right after the head; the body is not read,
// nothing is flashed and the token stays), an answer lost after the device
// took the whole image (`reset_after`) and an error status after it
// (`status` 500): in the last two the device flashes the image and comes
// back with its new version.
TEST_F(DevsimWeb, AnUploadIsRefusedBeforeItsImageOrTakenWithItsAnswerLostOrAnError)
{
    const int n = 4;
    set(n, R"({"network":{"https_port":0},"upgrade_plan":{"flash_ms":0}})");
    const std::string url = "http://" + ip(n) + ":" + state(n)["network"]["web_port"].asString()
        + "/API/Maintenance/SystemUpgrade/Upgrade";
    // Each case sets a fault on the upload path and says whether the device ends up taking the
    // image.
    struct Case {
        const char* what;
        const char* fault;
        size_t size;
        bool expect; // asks for "100 Continue"
        long status; // 0: no answer
        bool taken;
    };
    // The interim-answer case uses 2 MiB, so that the 1 MiB bound on the bytes sent means
    // something; the other cases use 64 KiB.
    const Case cases[] = {
        { "refused at the interim answer", R"({"refuse":"invalid_upgrade_token","status":403})",
            2 * 1024 * 1024, true, 403, false },
        { "refused after the head", R"({"refuse":"invalid_upgrade_token","status":403})", 64 * 1024, false,
            403, false },
        { "its answer lost once taken", R"({"reset_after":true})", 64 * 1024, false, 0, true },
        { "answered 500 once taken", R"({"status":500})", 64 * 1024, false, 500, true },
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image(c.size, '\0');
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = char(i * 97 + 3);
        // Each round has a version of its own, so a taken image shows this round's version.
        const std::string version = "V8.0." + std::to_string(++round);
        // Arms the upgrade with token "tok-f" and sets the case's fault on the upload path in one
        // command.
        web(n,
            "\"clear\":true,\"upgrade\":{\"size\":" + std::to_string(image.size()) + ",\"version\":\""
                + version
                + "\",\"token\":\"tok-f\",\"reboot_seconds\":1},\"faults\":{"
                  "\"/API/Maintenance/SystemUpgrade/Upgrade\":"
                + c.fault + "}");
        const Json::Value session = login(n);
        const std::string before = state(n)["firmware"].asString();
        const int boots = state(n)["boots"].asInt();
        HttpRequest r { url, image };
        r.headers = sessionHeaders(session);
        r.headers.push_back("X-Upgrade-Token: tok-f");
        r.headers.push_back(c.expect ? "Expect: 100-continue" : "Expect:");
        const HttpReply reply = post(r);
        const Json::Value noted = lastWeb(n);
        // A status of 0 in the case means no answer is expected, only a transport error.
        if (c.status) {
            ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
            EXPECT_EQ(reply.status, c.status);
        } else {
            EXPECT_NE(reply.code, CURLE_OK) << "answered " << reply.status;
            EXPECT_EQ(noted["fault"].asString(), "reset_after");
        }
        if (c.taken) {
            EXPECT_EQ(noted["size"].asUInt64(), image.size());
            ASSERT_TRUE(comesBack(n, boots + 1)) << sim->log();
            EXPECT_EQ(state(n)["firmware"].asString(), version);
        } else {
            EXPECT_EQ(reply.json()["result"].asString(), "invalid_upgrade_token");
            EXPECT_TRUE(noted["before_body"].asBool());
            EXPECT_FALSE(noted.isMember("size"));
            // The bound on the bytes sent is checked only with Expect, since without it libcurl
            // sends the whole body anyway.
            if (c.expect) {
                EXPECT_LT(reply.uploaded, curl_off_t(1024 * 1024)) << "the body was not waited for";
            }
            EXPECT_EQ(state(n)["firmware"].asString(), before) << "nothing flashed";
            EXPECT_EQ(state(n)["boots"].asInt(), boots);
            // A refused upload leaves the upgrade armed.
            EXPECT_FALSE(web(n, R"("clear":false)")["web"]["upgrade"].isNull()) << "the token stays";
        }
    }
    web(n, R"("clear":true)");
    set(n, R"({"upgrade_plan":{"flash_ms":2000}})");
}

TEST_F(DevsimWeb, MediaportTellsOnPort80WhetherTheFirstPasswordIsPending)
{
    const int n = 4;
    set(n, R"({"network":{"web_port":8080}})");
    // The web interface moves to 8080, while mediaport.cgi is still asked on the default port 80.
    const std::string url = "http://" + ip(n) + "/new-cgi-bin/mediaport.cgi";
    set(n, R"({"activated":false})");
    // An inactive device reports FirstLoginFlag=1, and an active one FirstLoginFlag=0.
    HttpReply a = get(url);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("FirstLoginFlag=1"), std::string::npos) << a.body;
    set(n, R"({"activated":true})");
    EXPECT_NE(get(url).body.find("FirstLoginFlag=0"), std::string::npos);
    // Other paths of port 80 are not this device's.
    EXPECT_NE(get("http://" + ip(n) + "/API/Login").code, CURLE_OK);

    // The variants come from the path's faults.
    struct Variant {
        // Each variant's fault replaces the answer of mediaport.cgi; a null body means only the
        // status is checked.
        const char* fault;
        long status;
        const char* body;
    } variants[] = {
        { R"({"body":"FirstLoginFlag\":1"})", 200, "FirstLoginFlag\":1" },
        { R"({"body":"nothing here"})", 200, "nothing here" },
        { R"({"status":404})", 404, nullptr },
        { R"({"empty":true})", 200, "" },
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.fault);
        web(n, std::string("\"faults\":{\"/new-cgi-bin/mediaport.cgi\":") + v.fault + "}");
        const HttpReply got = get(url);
        EXPECT_EQ(got.status, v.status);
        if (v.body) {
            EXPECT_EQ(got.body, v.body);
        }
    }
    web(n, R"("clear":true)");
    set(n, R"({"network":{"web_port":80}})");
}

TEST_F(DevsimWeb, RequestsInPiecesOrSeveralAtOnceAreReadAsSentOverBothSchemes)
{
    const int n = 5;
    // The HTTPS port is saved here and restored at the end.
    const int httpsBefore = state(n)["network"]["https_port"].asInt();
    set(n, R"({"network":{"https_port":443}})");
    web(n,
        R"("clear":true,"sessions":false,"answers":{"/API/T0":{"i":0},"/API/T1":{"i":1},"/API/T2":{"i":2}}})");
    // A raw POST to /API/T0, T1 or T2, carrying `tag` in X-Test and a Content-Length of the body's
    // size.
    auto request = [](int path, const std::string& tag, const std::string& body) {
        return "POST /API/T" + std::to_string(path) + " HTTP/1.1\r\nHost: device\r\nX-Test: " + tag
            + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n\r\n" + body;
    };
    auto answerOf
        = [](int path) { return R"({"data":{"i":)" + std::to_string(path) + R"(},"result":"success"})"; };
    // What the device noted from its web interface since the last look, as
    // "path tag body", in order.
    auto noted = [&] {
        // Each web entry becomes "path tag body", and reading with "clear" empties the list.
        std::vector<std::string> out;
        const Json::Value list = sim->must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
        for (const auto& r : list) {
            if (r["transport"] != "web")
                continue;
            std::string tag;
            for (const auto& h : r["headers"])
                if (h[0].asString() == "X-Test")
                    tag = h[1].asString();
            out.push_back(r["path"].asString() + " " + tag + " " + r["body"].asString());
        }
        return out;
    };

    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        const int port = https ? 443 : 80;
        // Empties the journal before each scheme.
        noted();

        // One request split in two at every byte, on kept-alive
        // connections (a connection serves at most 100 requests), then one
        // written a byte at a time: each is answered, and noted whole.
        {
            std::unique_ptr<RawClient> c;
            const std::string body = R"({"x":"split"})";
            // Every tag has three digits, so all the split requests have one length.
            const size_t size = request(1, "000", body).size();
            std::vector<std::string> want;
            for (size_t at = 1; at <= size; ++at) {
                // A new connection at 1, 51, 101 and so on, so no connection serves more than 50
                // requests.
                if (at % 50 == 1) {
                    c = std::make_unique<RawClient>(ip(n), port, https);
                    ASSERT_TRUE(c->connected);
                }
                // Pads the split point to three digits: 7 gives "007".
                const std::string tag = std::string(3 - std::to_string(at).size(), '0') + std::to_string(at);
                const std::string r = request(1, tag, body);
                ASSERT_EQ(r.size(), size);
                // Below the full length, the request goes in two sends split at byte `at`; at the
                // full length it goes a byte at a time.
                if (at < size) {
                    ASSERT_TRUE(c->send(r.substr(0, at)) && c->send(r.substr(at))) << at;
                } else {
                    for (char ch : r)
                        ASSERT_TRUE(c->send(std::string(1, ch)));
                }
                const RawClient::Answer a = c->answer();
                ASSERT_EQ(a.status, 200) << "split at " << at;
                EXPECT_EQ(a.body, answerOf(1));
                want.push_back("/API/T1 " + tag + " " + body);
            }
            EXPECT_EQ(noted(), want);
        }

        // Requests sent together, in one write: answered in their order.
        {
            RawClient c(ip(n), port, https);
            ASSERT_TRUE(c.connected);
            std::string all;
            std::vector<std::string> want;
            // Six requests cycle through paths 0, 1 and 2 and leave in a single send.
            for (int i = 0; i < 6; ++i) {
                const std::string body = "{\"n\":" + std::to_string(i) + "}";
                all += request(i % 3, "p" + std::to_string(i), body);
                want.push_back("/API/T" + std::to_string(i % 3) + " p" + std::to_string(i) + " " + body);
            }
            ASSERT_TRUE(c.send(all));
            for (int i = 0; i < 6; ++i) {
                const RawClient::Answer a = c.answer();
                EXPECT_EQ(a.status, 200) << i;
                EXPECT_EQ(a.body, answerOf(i % 3)) << i;
            }
            EXPECT_EQ(noted(), want);
        }

        // A header line longer than any client sends is refused, and what
        // follows it on the connection is read line by line as before: each
        // line that is no request is refused too, and the request after
        // them is served. The device notes only that one.
        {
            RawClient c(ip(n), port, https);
            ASSERT_TRUE(c.connected);
            std::string r = request(0, "long", "{}");
            // A 9000-character header line goes in before X-Test.
            r.insert(r.find("X-Test"), "X-Long: " + std::string(9000, 'a') + "\r\n");
            // A blank line follows the first request, and the second request follows that.
            ASSERT_TRUE(c.send(r + "\r\n" + request(2, "after", "{}")));
            std::vector<int> statuses;
            RawClient::Answer a;
            // Reads answers while they are 400, up to 20 of them, then keeps the first other
            // status.
            while (statuses.size() < 20 && (a = c.answer()).status == 400)
                statuses.push_back(a.status);
            statuses.push_back(a.status);
            // The long line, its rest, the three header lines after it and
            // the body, then the request.
            EXPECT_EQ(statuses, (std::vector<int> { 400, 400, 400, 400, 400, 400, 200 }));
            EXPECT_EQ(a.body, answerOf(2));
            EXPECT_EQ(noted(), std::vector<std::string> { "/API/T2 after {}" });
        }
    }
    // Clears the device's web state for the tests that follow.
    web(n, R"("clear":true)");
    set(n, "{\"network\":{\"https_port\":" + std::to_string(httpsBefore) + "}}");
}

} // namespace web_lab_test
