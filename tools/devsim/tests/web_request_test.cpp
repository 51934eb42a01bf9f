// What devsim's web interface reads from a client, without a network: the
// header block, sessions, Digest credentials, upload checks, the rule that
// one port speaks one kind of connection, and the switches a test sets.
#include "common/json.h"
#include "model/store.h"
#include "web/web_request.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

using namespace devsim;

namespace
{

// The head holds a header with an empty value, one whose value is only blanks, a line without a
// colon and a value padded with spaces. The expected list shows that the request line and the
// colonless line give no entry, blanks around a value are trimmed, empty values are kept as
// entries in their place, and reading stops at the blank line, so the "{}" body is not taken for a
// header.
TEST(WebRequest, HeadersKeepTheirOrderAndEmptyValues)
{
    std::string head = "POST /API/x HTTP/1.1\r\n"
                       "Accept: */*\r\n"
                       "Host: 192.168.1.10\r\n"
                       "Content-Length: 2\r\n"
                       "X-csrftoken:\r\n"
                       "Cookie:   \r\n"
                       "no colon here\r\n"
                       "X-Upgrade-Token:  abc \r\n"
                       "\r\n"
                       "{}";
    HeaderList h = parseHeaderBlock(head);
    HeaderList want = { { "Accept", "*/*" }, { "Host", "192.168.1.10" }, { "Content-Length", "2" },
        { "X-csrftoken", "" }, { "Cookie", "" }, { "X-Upgrade-Token", "abc" } };
    EXPECT_EQ(h, want);
    // headerValue matches the name in any case and tells an empty value (an optional holding "")
    // from a missing header (nullopt), so a caller can tell an empty token from no token at all.
    EXPECT_EQ(headerValue(h, "x-CSRFTOKEN"), std::optional<std::string>(""));
    EXPECT_EQ(headerValue(h, "Referer"), std::nullopt);
    // A head cut short (a client that stopped) gives what arrived.
    EXPECT_EQ(parseHeaderBlock("POST / HTTP/1.1\r\nAccept: a\r\nHost: 19").size(), 2u);
    // Empty input gives an empty list rather than a failure.
    EXPECT_TRUE(parseHeaderBlock("").empty());
}

TEST(WebRequest, ASessionNeedsItsWholeCookieAndItsToken)
{
    // The first two fields of each session are the cookie a client must send and its CSRF token;
    // the third is the user the cases expect back.
    std::vector<WebSession> sessions
        = { { "session=aa", "t1", "admin", false }, { "session=bb", "t2", "guest", true } };
    struct Case {
        const char* what;
        HeaderList headers;
        const char* user; // null: no session
    } cases[] = {
        { "both match", { { "Cookie", "session=bb" }, { "X-csrftoken", "t2" } }, "guest" },
        { "header names in any case", { { "cookie", "session=aa" }, { "x-csrftoken", "t1" } }, "admin" },
        { "token of another session", { { "Cookie", "session=aa" }, { "X-csrftoken", "t2" } }, nullptr },
        { "cookie not sent whole", { { "Cookie", "session=aa; lang=en" }, { "X-csrftoken", "t1" } },
            nullptr },
        { "no token", { { "Cookie", "session=aa" } }, nullptr },
        { "empty headers", { { "Cookie", "" }, { "X-csrftoken", "" } }, nullptr },
        { "no headers", {}, nullptr },
    };
    // A case expects either the named user's session or null. A match needs the Cookie header to
    // equal a session's cookie exactly, so a cookie carrying an extra "lang=en" pair fails. It
    // also needs X-csrftoken to equal the token of that same session, so a valid token taken from
    // another session fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WebSession* s = findWebSession(sessions, c.headers);
        if (c.user) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->user, c.user);
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
    // A session with an empty cookie is never matched by empty headers.
    std::vector<WebSession> blank = { { "", "", "admin", false } };
    // Both the stored and the sent cookie and token are empty strings here, so plain equality
    // alone would match them.
    EXPECT_EQ(findWebSession(blank, { { "Cookie", "" }, { "X-csrftoken", "" } }), nullptr);
}

TEST(WebRequest, DigestCredentialsAreReadAndChecked)
{
    // The worked example of RFC 2617, section 3.5.
    auto c = parseDigestAuthorization(R"(Digest username="Mufasa", realm="testrealm@host.com",)"
                                      R"( nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html",)"
                                      R"( qop=auth, nc=00000001, cnonce="0a4f113b",)"
                                      R"( response="6629fae49393a05397450978507c4ef1",)"
                                      R"( opaque="5ccc069c403ebaf9f0171e9517f40e41")");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->username, "Mufasa");
    EXPECT_EQ(c->uri, "/dir/index.html");
    EXPECT_EQ(c->qop, "auth");
    EXPECT_EQ(c->nc, "00000001");
    // digestResponse recomputes the response hash from the parsed fields, the password and the
    // method, and must equal what the client sent. Changing the case of one letter of the
    // password, or the method from GET to POST, must change it, since RFC 2617 puts both into the
    // hash.
    EXPECT_EQ(digestResponse(*c, "Circle Of Life", "GET"), c->response);
    EXPECT_NE(digestResponse(*c, "Circle of Life", "GET"), c->response);
    EXPECT_NE(digestResponse(*c, "Circle Of Life", "POST"), c->response);

    // Besides the two marked cases, the list refuses an empty text, the Basic scheme, the bare
    // word Digest, and the scheme run into its first parameter with no space.
    // parseDigestAuthorization gives an empty optional for each.
    for (const char* bad : { "", "Basic YWRtaW46YWRtaW4=", "Digest", "Digestusername=\"a\"",
             R"(Digest username="a", realm="r", nonce="n", uri="/")", // no response
             R"(Digest username="a, realm="r", nonce="n", uri="/", response="x)" }) { // unclosed quote
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseDigestAuthorization(bad));
    }
}

TEST(WebRequest, UploadNeedsTheTokenAndTheAnnouncedSize)
{
    // The upload the device waits for: the token it must carry and the byte count it must
    // announce.
    UploadExpectation want { "tok", 1000 };
    struct Case {
        const char* what;
        HeaderList headers;
        UploadExpectation expected;
        UploadCheck check;
    } cases[] = {
        { "right token and size", { { "X-Upgrade-Token", "tok" }, { "Content-Length", "1000" } }, want,
            UploadCheck::Ok },
        { "no token sent", { { "Content-Length", "1000" } }, want, UploadCheck::NoToken },
        { "empty token sent", { { "X-Upgrade-Token", "" }, { "Content-Length", "1000" } }, want,
            UploadCheck::NoToken },
        { "none pending", { { "X-Upgrade-Token", "tok" }, { "Content-Length", "1000" } }, { "", 1000 },
            UploadCheck::NoToken },
        { "another token", { { "X-Upgrade-Token", "tok2" }, { "Content-Length", "1000" } }, want,
            UploadCheck::WrongToken },
        { "chunked, no length", { { "X-Upgrade-Token", "tok" }, { "Transfer-Encoding", "chunked" } }, want,
            UploadCheck::NoLength },
        { "length not a number", { { "X-Upgrade-Token", "tok" }, { "Content-Length", "-1" } }, want,
            UploadCheck::NoLength },
        { "other size", { { "X-Upgrade-Token", "tok" }, { "Content-Length", "999" } }, want,
            UploadCheck::WrongSize },
    };
    // An empty pending token gives NoToken even when the client sends one, so nothing is taken
    // while no upload is pending. A Content-Length of "-1" counts as no length (NoLength) and is
    // not compared as a wrong size. A chunked body without Content-Length is refused the same way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The streamed uploadCheckName prints the actual result by name when a case fails.
        EXPECT_EQ(checkUpload(c.headers, c.expected), c.check)
            << uploadCheckName(checkUpload(c.headers, c.expected));
    }
}

TEST(WebRequest, BodiesAndTheEnvelope)
{
    Json::Value v;
    // An empty body counts as an empty object, and a body of only whitespace is also accepted.
    // Only a JSON object is taken: an array, a cut-off object and HTML all fail.
    EXPECT_TRUE(parseJsonBody("", &v));
    EXPECT_TRUE(v.isObject() && v.empty());
    EXPECT_TRUE(parseJsonBody(" \r\n", &v));
    EXPECT_TRUE(parseJsonBody("{\"version\":\"1.0\",\"data\":{\"a\":1}}\n", &v));
    EXPECT_EQ(v["data"]["a"].asInt(), 1);
    EXPECT_FALSE(parseJsonBody("[1,2]", &v));
    EXPECT_FALSE(parseJsonBody("{\"a\":", &v));
    EXPECT_FALSE(parseJsonBody("<html></html>", &v));

    Json::Value data(Json::objectValue);
    data["x"] = 1;
    // envelope puts the data under "data" and the word under "result". withResult replaces the
    // result of an existing envelope and keeps its data. Given text that is not JSON, it returns
    // an envelope holding only the result.
    EXPECT_EQ(envelope("success", data), R"({"data":{"x":1},"result":"success"})");
    EXPECT_EQ(withResult(envelope("success", data), "busy"), R"({"data":{"x":1},"result":"busy"})");
    EXPECT_EQ(withResult("not json", "busy"), R"({"result":"busy"})");
}

// Only the address and the two web ports are set. An HTTPS port of 0 is absent from webPorts(true)
// below, so 0 stands for no HTTPS.
Device deviceAt(const std::string& ip, std::uint16_t web, std::uint16_t https)
{
    Device d;
    d.net.ip = ip;
    d.net.webPort = web;
    d.net.httpsPort = https;
    return d;
}

TEST(WebRequest, OnePortServesOneKindOfConnection)
{
    DeviceStore store;
    store.add(deviceAt("192.168.1.10", 80, 443));
    store.add(deviceAt("192.168.1.11", 80, 0));
    // portClash gives an empty text when no port serves both kinds of connection. webPorts(false)
    // gathers the HTTP ports and webPorts(true) the HTTPS ones across all devices, so the shared
    // port 80 appears once.
    EXPECT_EQ(store.portClash(), "");
    EXPECT_EQ(store.webPorts(false), (std::set<std::uint16_t> { 80 }));
    EXPECT_EQ(store.webPorts(true), (std::set<std::uint16_t> { 443 }));

    struct Case {
        const char* what;
        std::uint16_t web, https, media;
        bool ok;
    } cases[] = {
        { "HTTPS on another port of its own", 80, 8443, 9000, true },
        { "HTTP on a new port", 8080, 0, 9000, true },
        { "HTTPS where the other device speaks HTTP", 8080, 80, 9000, false },
        { "HTTP where the other device speaks HTTPS", 443, 0, 9000, false },
        { "both schemes on one port of its own", 8080, 8080, 9000, false },
        { "HTTP on the media port", 9000, 0, 9000, false },
        { "HTTPS on a media port", 80, 9000, 9000, false },
    };
    // Each case tries new ports on device 1. A refusal must return false with an error that
    // mentions "port". Two devices may share a port of the same scheme, but a port one device
    // speaks HTTP on cannot be HTTPS for another. One device cannot use a port for both schemes,
    // and no web port may equal the media port.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Network net = deviceAt("192.168.1.11", c.web, c.https).net;
        net.mediaPort = c.media;
        std::string error;
        EXPECT_EQ(store.setNetwork(1, net, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find("port"), std::string::npos) << error;
        }
        // Puts device 1 back to HTTP on 80 with no HTTPS after each case, so every case starts
        // from the same store; the result is not checked.
        store.setNetwork(1, deviceAt("192.168.1.11", 80, 0).net, &error);
    }
    // The device's own HTTPS port can move to where only it spoke HTTP.
    std::string error;
    // Device 0 first moves HTTP to 8081 and drops HTTPS, so only it speaks on 8081. The next call
    // makes 8081 its HTTPS port while HTTP moves to 8082. That passes because the device's new
    // ports are checked against the other devices, not against its own old ones.
    EXPECT_TRUE(store.setNetwork(0, deviceAt("192.168.1.10", 8081, 0).net, &error)) << error;
    EXPECT_TRUE(store.setNetwork(0, deviceAt("192.168.1.10", 8082, 8081).net, &error)) << error;
    EXPECT_EQ(store.webPorts(true), (std::set<std::uint16_t> { 8081 }));

    DeviceStore loaded;
    loaded.add(deviceAt("192.168.1.10", 80, 443));
    loaded.add(deviceAt("192.168.1.11", 443, 0));
    // Device 0 serves 443 as HTTPS and device 1 serves it as HTTP. portClash finds this among
    // devices put in with add and reports it as a non-empty text.
    EXPECT_NE(loaded.portClash(), "");
}

TEST(WebControl, SwitchesAreCheckedBeforeAnyIsTaken)
{
    DeviceStore store;
    Device d = deviceAt("192.168.1.10", 80, 443);
    d.users.push_back({ "admin", "pw", true, true, {} });
    store.add(d);
    // The event log writes to /dev/null. The file is closed only after the inner block has
    // destroyed the server and the log that write to it.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    {
        EventLog log(quiet);
        // The last argument comes back as the upgrade's reboot_ms below.
        WebServer web(store, log, 1500);
        // Parses the text, clears the error, and sends the request to the server for device 0,
        // returning its answer.
        auto control = [&](const char* text, std::string* error) {
            Json::Value request;
            EXPECT_TRUE(vljson::parse(text, request)) << text;
            error->clear();
            return web.control(0, request, error);
        };
        // Each request breaks one rule: a wrong type, a path without its leading slash, status 99,
        // a misspelled key, a negative delay, an upgrade without a size or with a huge reboot
        // time, or a login of an unknown user or with a non-boolean https. The last request pairs
        // a valid "sessions":false with a bad fault, and sessions must still read true afterwards.
        // So no switch is applied unless all of them are valid.
        for (const char* bad : {
                 R"({"sessions":1})",
                 R"({"clear":"yes"})",
                 R"({"digest":{"/API/x":"yes"}})",
                 R"({"faults":{"API/x":{}}})",
                 R"({"faults":{"/API/x":{"status":99}}})",
                 R"({"faults":{"/API/x":{"stauts":500}}})",
                 R"({"faults":{"/API/x":{"delay_ms":-1}}})",
                 R"({"faults":{"/API/x":[]}})",
                 R"({"answers":{"/API/x":[1]}})",
                 R"({"upgrade":{"size":-1,"version":"v"}})",
                 R"({"upgrade":{"version":"v"}})",
                 R"({"upgrade":{"size":1,"version":"v","reboot_seconds":1e10}})",
                 R"({"upgrade":5})",
                 R"({"login":{"user":"nobody"}})",
                 R"({"login":{"https":"yes"}})",
                 R"({"sessions":false,"faults":{"/API/x":{"status":99}}})",
             }) {
            SCOPED_TRACE(bad);
            std::string error;
            control(bad, &error);
            EXPECT_FALSE(error.empty());
            // An empty request changes nothing and returns the current settings under "web", used
            // here to read them back.
            Json::Value now = control("{}", &error)["web"];
            EXPECT_TRUE(now["sessions"].asBool());
            EXPECT_TRUE(now["faults"].empty());
            EXPECT_TRUE(now["upgrade"].isNull());
        }
        std::string error;
        // A valid upgrade answers with a 32-character token and the reboot delay given to the
        // server, in milliseconds.
        Json::Value up = control(R"({"upgrade":{"size":5,"version":"v2"}})", &error)["web"]["upgrade"];
        EXPECT_EQ(error, "");
        EXPECT_EQ(up["token"].asString().size(), 32u);
        EXPECT_EQ(up["reboot_ms"].asInt(), 1500);
        // An empty login object is accepted and opens a session. rfind with position 0 checks that
        // the cookie begins with "session="; the store then holds exactly one web session for
        // device 0, and endWebSessions removes it.
        Json::Value session = control(R"({"login":{}})", &error)["session"];
        EXPECT_EQ(session["cookie"].asString().rfind("session=", 0), 0u);
        store.read(0, [](const Device& dev) { EXPECT_EQ(dev.webSessions.size(), 1u); });
        endWebSessions(store, 0);
        store.read(0, [](const Device& dev) { EXPECT_TRUE(dev.webSessions.empty()); });
    }
    std::fclose(quiet);
}

} // namespace
