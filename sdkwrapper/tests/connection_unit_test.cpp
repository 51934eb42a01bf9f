// The connection of a device without a network: the login request and its
// start record, the masked log line, the status texts and their holding
// until the channel status, and the message dispatch. A fake network SDK
// (fake_vlnet.h) plays VLNet.
#include "common/json.h"
#include "connection_fixture.h"
#include "core/connection.h"
#include "core/log.h"
#include "core/login_request.h"
#include "core/login_tables.h"
#include "fake_vlnet.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <json/json.h>
#include <mutex>
#include <string>
#include <vector>

using namespace vlsdk;

// ---- The login request ------------------------------------------------------

TEST(LoginRequest, ProtocolFlagsFromTheProtocolKeys)
{
    // Each case gives the expected protocol_flags and real_protocol. The flags work as bits: media
    // 1, http 2, https 4, 65000 8, and "auto" sets the first three (7). Words may be split by
    // commas or spaces, so "media https http 65000" is 1+4+2+8 = 15. "real_protocol" wins over
    // "protocol" and sets real to 1, even when null. "enable_http_check" counts only when no
    // protocol key is given: false gives media alone (1), true gives 7. Words are case-sensitive,
    // so "MEDIA" gives 0.
    struct Case {
        const char* json;
        int flags;
        int real;
    } cases[] = {
        { R"({"real_protocol": "media,http"})", 3, 1 },
        { R"({"protocol": "http,https"})", 6, 0 },
        { R"({"protocol": "https"})", 4, 0 },
        { R"({"protocol": "media https http 65000"})", 15, 0 },
        { R"({"protocol": "auto"})", 7, 0 },
        { R"({"real_protocol": "media auto http"})", 7, 0 },
        { R"({"protocol": "65000"})", 8, 0 },
        { R"({"protocol": ""})", 0, 0 },
        { R"({"protocol": "MEDIA"})", 0, 0 },
        { R"({"real_protocol": null})", 0, 1 },
        { R"({"real_protocol": "http", "protocol": "media"})", 2, 1 },
        { R"({"enable_http_check": false})", 1, 0 },
        { R"({"enable_http_check": true})", 7, 0 },
        { R"({"protocol": "media", "enable_http_check": true})", 1, 0 },
        { R"({})", 0, 0 },
    };
    // Each text must parse and be read. Only the two protocol fields are compared, and the case's
    // text is attached to every failure.
    for (const auto& c : cases) {
        Json::Value root;
        ASSERT_TRUE(vljson::parse(c.json, root));
        login_request r;
        ASSERT_TRUE(read_login_request(root, r)) << c.json;
        EXPECT_EQ(r.protocol_flags, c.flags) << c.json;
        EXPECT_EQ(r.real_protocol, c.real) << c.json;
    }
}

// Only the exact lowercase word gives a number. A trailing space, an upper-case spelling, an empty
// text or an unknown word all give 0, the same value as "ip".
TEST(LoginRequest, P2PAndOemWordsAreWholeAndCaseSensitive)
{
    EXPECT_EQ(p2p_type_number("tutk"), 2);
    EXPECT_EQ(p2p_type_number("TUTK"), 0);
    EXPECT_EQ(p2p_type_number("ip"), 0);
    EXPECT_EQ(p2p_type_number("id"), 1);
    EXPECT_EQ(p2p_type_number("ddns"), 23);
    EXPECT_EQ(p2p_type_number("vl"), 24);
    EXPECT_EQ(p2p_type_number("tutk "), 0);
    EXPECT_EQ(p2p_type_number(""), 0);
    EXPECT_EQ(oem_type_number("default"), 0);
    EXPECT_EQ(oem_type_number("no such edition"), 0);
}

// Texts are read loosely: a number or a bool becomes its text form. A port given as text is
// refused outright, not parsed as far as it goes.
TEST(LoginRequest, ValueConversionsAndWrongTypes)
{
    Json::Value root;
    ASSERT_TRUE(
        vljson::parse(R"({"ip or id": 10, "user": true, "password": 1.5, "media port": "9000x"})", root));
    login_request r;
    EXPECT_FALSE(read_login_request(root, r)) << "a text where the port is read";

    // This second root holds no text port, so it is read. true as the port gives 1, and 2 and 0 as
    // flags give true and false.
    ASSERT_TRUE(vljson::parse(R"({"ip or id": 10, "user": true, "password": 12, "media port": true,
        "disable auto send msg": 2, "support_new_schedule": 0})",
        root));
    ASSERT_TRUE(read_login_request(root, r));
    EXPECT_EQ(r.address, "10");
    EXPECT_EQ(r.user, "true");
    EXPECT_EQ(r.password, "12");
    EXPECT_TRUE(r.has_port);
    EXPECT_EQ(r.port, 1);
    EXPECT_TRUE(r.disable_auto_send);
    EXPECT_FALSE(r.support_new_schedule);

    // Each of these parses as JSON but must be refused. The cases are a root that is not an
    // object, an object or array where a text is read, a port of 4294967296 (2^32, beyond 32
    // bits), and a text or an object where a bool or the protocol list is read.
    const char* bad[] = {
        R"([1, 2])",
        R"("text")",
        R"({"ip or id": {"a": 1}})",
        R"({"user": [1]})",
        R"({"port": 4294967296})",
        R"({"disable auto send msg": "yes"})",
        R"({"protocol": {}})",
        R"({"enable_http_check": "true"})",
    };
    // `r` is reused across cases, so only the return value is checked, not what a refused read
    // leaves in it.
    for (const char* text : bad) {
        ASSERT_TRUE(vljson::parse(text, root)) << text;
        EXPECT_FALSE(read_login_request(root, r)) << text;
    }
}

// ---- Login and logout ---------------------------------------------------------

TEST_F(ConnectionTest, StartRecordCarriesTheRequest)
{
    // A request that fills nearly every key, to check that each reaches the SDK's start record.
    const char* text = R"({"ip or id": "192.168.1.20", "port": 9000, "user": "admin", "password": "pw",
        "p2p type": "tutk", "ddns id server addr": "ddns.example", "event_check_ext_data": "ext",
        "enable_http_api_version_check": 1, "enable_new_cgi_check": true, "disable_media_in_auto_mode": true,
        "support_new_schedule": true, "real_protocol": "https",
        "login_post_data_json": {"a": 1}})";
    auto p = param(text);
    ASSERT_EQ(conn.login(p), vl_success);
    ASSERT_EQ(sdk.starts.size(), 1u);
    const auto& s = sdk.starts[0];
    EXPECT_EQ(*s.address, "192.168.1.20");
    EXPECT_EQ(s.record.port, 9000);
    EXPECT_EQ(*s.user, "admin");
    EXPECT_EQ(*s.password, "pw");
    // The numbered words are not set by any key in this request and are pinned as they stand.
    EXPECT_EQ(s.record.word16, 0);
    EXPECT_EQ(s.record.word20, 0);
    EXPECT_EQ(s.record.word28, 1);
    EXPECT_EQ(s.record.word36, 1);
    EXPECT_EQ(s.record.word40, 0);
    // The context handed to the SDK is the connection itself, and the three callbacks point at it.
    EXPECT_EQ(s.record.context, &conn);
    EXPECT_NE(s.record.message_callback, nullptr);
    EXPECT_NE(s.record.status_text_callback, nullptr);
    EXPECT_NE(s.record.status_record_callback, nullptr);
    EXPECT_EQ(s.record.p2p_type, 2);
    EXPECT_EQ(*s.ddns, "ddns.example");
    EXPECT_EQ(s.record.protocol_flags, 4);
    EXPECT_EQ(s.record.real_protocol, 1);
    // With no "remote_terminal_info" the start record still carries a text, "windows". With no
    // "register_uid" it carries none.
    EXPECT_EQ(*s.remote, "windows") << "no remote_terminal_info";
    EXPECT_FALSE(s.register_uid) << "no register_uid";
    EXPECT_EQ(*s.event_ext, "ext");
    EXPECT_EQ(s.record.enable_http_api_version_check, 1);
    EXPECT_EQ(s.record.enable_new_cgi_check, 1);
    EXPECT_EQ(s.record.disable_media_in_auto_mode, 1);
    EXPECT_EQ(s.record.support_new_schedule, 1);
    // The SDK receives the caller's own login text, not a rewritten one.
    EXPECT_EQ(*s.login_json, text) << "the caller's JSON, unchanged";
    // An object under "login_post_data_json" goes out in the JSON library's styled form, with line
    // feeds and a tab, unlike the compact status texts.
    EXPECT_EQ(*s.post_data, "{\n\t\"a\" : 1\n}");
    EXPECT_TRUE(conn.active());
    // The fake hands out handle 7. The label is the address as the caller wrote it.
    EXPECT_EQ(conn.login_handle(), 7);
    EXPECT_EQ(conn.label(), "192.168.1.20");

    // This second login comes while the first is active.
    ASSERT_EQ(conn.login(param(R"({"ip or id": "h", "remote_terminal_info": "linux", "register_uid": "u",
        "login_post_data_json": "raw text", "oem type": "no such edition"})")),
        vl_success);
    // The second login first stops handle 7, so a connection never holds two sessions.
    EXPECT_EQ(sdk.stopped, std::vector<int> { 7 }) << "a second login logs the first out";
    const auto& t = sdk.starts[1];
    EXPECT_EQ(*t.remote, "linux");
    EXPECT_EQ(*t.register_uid, "u");
    EXPECT_EQ(*t.post_data, "raw text");
    // Keys that are absent leave their pointer null instead of pointing at an empty text.
    EXPECT_FALSE(t.ddns);
    EXPECT_FALSE(t.event_ext);
    // An unknown oem word gives 0, and with no protocol key the flags are 0.
    EXPECT_EQ(t.record.oem_type, 0);
    EXPECT_EQ(t.record.protocol_flags, 0);

    // An empty text and a number under "login_post_data_json" both leave the post data null. Only
    // a non-empty text or an object is sent.
    ASSERT_EQ(conn.login(param(R"({"login_post_data_json": ""})")), vl_success);
    EXPECT_FALSE(sdk.starts[2].post_data) << "an empty post text is no post text";
    ASSERT_EQ(conn.login(param(R"({"login_post_data_json": 5})")), vl_success);
    EXPECT_FALSE(sdk.starts[3].post_data);
}

// The port comes from "port", then "media port", and otherwise stays at the previous login's
// value. Traced, the logins give 0 (new), 34567, 34567 (null counts as absent) and 80 ("port"
// beats 9000).
TEST_F(ConnectionTest, PortKeepsTheLastLoginsWhenMissing)
{
    ASSERT_EQ(conn.login(param(R"({"ip or id": "a"})")), vl_success);
    EXPECT_EQ(sdk.starts.back().record.port, 0) << "a new connection has port 0";
    ASSERT_EQ(conn.login(param(R"({"ip or id": "a", "media port": 34567})")), vl_success);
    EXPECT_EQ(sdk.starts.back().record.port, 34567);
    ASSERT_EQ(conn.login(param(R"({"ip or id": "a", "port": null})")), vl_success);
    EXPECT_EQ(sdk.starts.back().record.port, 34567) << "null counts as missing";
    ASSERT_EQ(conn.login(param(R"({"ip or id": "a", "port": 80, "media port": 9000})")), vl_success);
    EXPECT_EQ(sdk.starts.back().record.port, 80) << "\"port\" wins";
}

// The password must appear in no log line. Each login line shows the request as it was read, with
// the password as six stars and absent keys as null.
TEST_F(ConnectionTest, LogMasksThePasswordAndShowsWhatTheLoginRead)
{
    ASSERT_EQ(conn.login(param(R"({"ip or id": "192.168.1.20", "user": "admin", "password": "Secret_1"})")),
        vl_success);
    ASSERT_EQ(conn.login(param(R"({"ip or id": "192.168.1.21"})")), vl_success);
    std::vector<std::string> logins;
    for (const auto& line : log_lines()) {
        EXPECT_EQ(line.find("Secret_1"), std::string::npos) << line;
        if (line.find("call <connection login> result:success, param:") != std::string::npos)
            logins.push_back(line);
    }
    ASSERT_EQ(logins.size(), 2u);
    for (const auto& line : logins) {
        EXPECT_NE(line.find("\"password\" : \"******\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"register_uid\" : null"), std::string::npos) << line;
        EXPECT_NE(line.find("\"p2p type\" : null"), std::string::npos) << line;
    }
    // Each line is prefixed with the connection's label in brackets. The logout that the second
    // login performs is still logged under the first address, 192.168.1.20.
    EXPECT_NE(logins[1].find("[192.168.1.21] call <connection login>"), std::string::npos) << logins[1];
    EXPECT_TRUE(logged("[192.168.1.20] call <connection logout> result:success"));
}

TEST_F(ConnectionTest, UnreadableLoginIsRefusedBeforeAnyStart)
{
    // A null text, broken JSON, a non-object and a wrongly typed key are each refused with
    // vl_parse_json_error.
    for (const char* text : { static_cast<const char*>(nullptr), "{", "[1]", R"({"user": {}})" }) {
        EXPECT_EQ(conn.login(param(text)), vl_parse_json_error) << (text ? text : "(null)");
    }
    // No refused text reaches the SDK, and the connection stays inactive.
    EXPECT_TRUE(sdk.starts.empty());
    EXPECT_FALSE(conn.active());
    EXPECT_TRUE(logged("call <connection login> error:vl_parse_json_error"));
}

// The valid range is 1 to 65535. A refused login must also leave the running session untouched.
TEST_F(ConnectionTest, PortOutsideItsRangeIsRefusedBeforeAnythingIsSent)
{
    // The network SDK reads a port it cannot use as "the session port": such
    // a login went to another port than the one asked for.
    device dev(fake::kCalls);
    // This login sets up the running session on port 9000. Each refused login below must leave it
    // as it is.
    ASSERT_EQ(dev.login(param(R"({"ip or id": "a", "port": 9000})")), vl_success);
    const size_t starts = sdk.starts.size();
    // 74536 is 65536 above 9000, the running port. An invalid "port" is not replaced by a valid
    // "media port", and false is refused like 0.
    const char* const refused[] = {
        R"({"ip or id": "a", "port": -1})",
        R"({"ip or id": "a", "port": 0})",
        R"({"ip or id": "a", "port": 65536})",
        R"({"ip or id": "a", "port": 70000})",
        R"({"ip or id": "a", "port": 74536})",
        R"({"ip or id": "a", "port": -1, "media port": 9000})",
        R"({"ip or id": "a", "media port": 0})",
        R"({"ip or id": "a", "media port": 65536})",
        R"({"ip or id": "a", "port": null, "media port": -9000})",
        R"({"ip or id": "a", "port": false})",
    };
    // Each refusal is checked both by its return code and by the start count staying the same.
    for (const char* json : refused) {
        EXPECT_EQ(dev.login(param(json)), vl_parse_json_error) << json;
        EXPECT_EQ(sdk.starts.size(), starts) << json << ": nothing is started";
    }
    EXPECT_TRUE(sdk.stopped.empty()) << "the running session stays";
    // After all the refusals the first session is still active on 9000, and nothing was stopped.
    EXPECT_TRUE(dev.conn().active());
    EXPECT_EQ(dev.conn().port(), 9000);

    // The last cases run in order. "port": 80 wins, and the out-of-range "media port" beside it is
    // ignored. The final login gives no port and keeps 80 from the case before it.
    struct Accepted {
        const char* json;
        int port;
    } const accepted[] = {
        { R"({"ip or id": "a", "port": 1})", 1 },
        { R"({"ip or id": "a", "port": 65535})", 65535 },
        { R"({"ip or id": "a", "media port": 1})", 1 },
        { R"({"ip or id": "a", "media port": 65535})", 65535 },
        { R"({"ip or id": "a", "port": 80, "media port": 70000})", 80 },
        { R"({"ip or id": "a"})", 80 },
    };
    for (const Accepted& a : accepted) {
        ASSERT_EQ(dev.login(param(a.json)), vl_success) << a.json;
        EXPECT_EQ(sdk.starts.back().record.port, a.port) << a.json;
    }
}

// The fake's `refuse` makes the start fail. The login then returns vl_fail, keeps handle 0 and
// logs "result:fail" under the label "x".
TEST_F(ConnectionTest, RefusedStartFailsAndTheConnectionStaysClosed)
{
    sdk.refuse = true;
    EXPECT_EQ(conn.login(param(R"({"ip or id": "x"})")), vl_fail);
    EXPECT_FALSE(conn.active());
    EXPECT_EQ(conn.login_handle(), 0);
    EXPECT_TRUE(logged("[x] call <connection login> result:fail"));
    const size_t lines = log_lines().size();
    // Logging out of a connection that never started still returns success, but it writes no log
    // line and calls no stop.
    EXPECT_EQ(conn.logout(), vl_success);
    EXPECT_EQ(log_lines().size(), lines) << "logout of a connection that never started writes nothing";
    EXPECT_TRUE(sdk.stopped.empty());
}

// ---- Statuses ---------------------------------------------------------------------

TEST_F(ConnectionTest, StatusTextsAndTheStatusesThatSayNothing)
{
    // The login gives the label "d", which prefixes the log line checked at the end.
    ASSERT_EQ(conn.login(param(R"({"ip or id": "d"})")), vl_success);
    // Statuses 999 and 1 reach no callback. Both 103 and 104 give the same text. Every other
    // listed status has its own compact text.
    struct Case {
        int status;
        const char* json; // null: no callback
    } cases[] = {
        { 999, nullptr },
        { 1, nullptr },
        { 0, R"({"status":"connecting"})" },
        { 103, R"({"status":"user or password error"})" },
        { 104, R"({"status":"user or password error"})" },
        { 4, R"({"status":"close"})" },
        { 108, R"({"status":"max user"})" },
        { 112, R"({"status":"force close brower"})" },
        { 153, R"({"status":"login_failed_or_block"})" },
        { 164, R"({"status":"need_double_check"})" },
    };
    // The record is cleared before each status so that the case sees only its own output.
    for (const auto& c : cases) {
        caller.statuses.clear();
        sdk.status(c.status);
        if (!c.json) {
            EXPECT_TRUE(caller.statuses.empty()) << c.status;
        } else {
            ASSERT_EQ(caller.statuses.size(), 1u) << c.status;
            EXPECT_EQ(caller.statuses[0], c.json);
        }
    }
    // Each status text the caller receives is also logged under the connection's label.
    EXPECT_TRUE(logged("[d] <conn_callback>, param:{\"status\":\"user or password error\"}"));
}

// The fake's HTTP record, filled here, is what the success's "info" should show field by field.
TEST_F(ConnectionTest, HttpSuccessCarriesTokenCookieAndTheChannelTable)
{
    sdk.dev = fake::device_of_type(3, 3);
    std::strcpy(sdk.http.real_address, "nvr.example");
    std::strcpy(sdk.http.address, "192.168.1.30");
    sdk.http.port = 443;
    sdk.http.real_port = 9000;
    sdk.http.https = 1;
    std::strcpy(sdk.http.token, "tok123");
    std::strcpy(sdk.http.cookie, "session=abc");
    std::strcpy(sdk.http.protocol, "https");
    std::strcpy(sdk.http.user_name, "admin");
    sdk.http.activation_password = 1;
    ASSERT_EQ(conn.login(param(R"({"ip or id": "nvr.example", "protocol": "https"})")), vl_success);

    const char* device_info
        = "{\"data\": {\"talkback\": \"TalkFull\", \"name\": \"Caf\xc3\xa9 \\u00e9/\x01\"}}";
    const char* channel_info = R"({"data": {"channel_param": {"items": [
        {"channel": "Door", "connect_status": "Online", "ability": ["Mainstream"]},
        {"channel": "Yard", "connect_status": "Offline"},
        {"channel": "Pool", "connect_status": "Sleep"}]}}})";
    // Status 152 carries the device and channel texts as its body.
    sdk.status(152, device_info, channel_info);
    ASSERT_EQ(caller.statuses.size(), 1u);
    // The success arrives as one compact text, so it is parsed back before its fields are checked.
    Json::Value s = json(caller.statuses[0]);
    EXPECT_EQ(s["status"], "success");
    const Json::Value& info = s["info"];
    EXPECT_EQ(info["token"], "tok123");
    EXPECT_EQ(info["cookie"], "session=abc");
    EXPECT_EQ(info["ip"], "192.168.1.30");
    EXPECT_EQ(info["port"], 443);
    EXPECT_EQ(info["real_ip_or_id"], "nvr.example");
    EXPECT_EQ(info["real_port"], 9000);
    EXPECT_EQ(info["protocol"], "https");
    EXPECT_EQ(info["is_https"], 1);
    EXPECT_EQ(info["username"], "admin");
    EXPECT_EQ(info["activation_pwd"], true);
    EXPECT_EQ(info["syn_activation_pwd_enable"], false);
    // Both bodies are embedded as JSON strings, equal to the SDK's texts, not as parsed objects.
    EXPECT_EQ(info["device_info"], device_info);
    EXPECT_EQ(info["channel_info"], channel_info);
    EXPECT_EQ(caller.statuses[0].find('\n'), std::string::npos) << "status texts are compact";
    // Byte for byte the JSON library's compact text of the same tree (the
    // texts inside it hold quotes, line feeds, a control byte and UTF-8).
    EXPECT_EQ(caller.statuses[0], vljson::write_compact(s));
    // Status 152 records an HTTPS login and 151 a plain HTTP one (checked below).
    EXPECT_EQ(conn.login_kind(), kLoginHttps);
    EXPECT_TRUE(sdk.commands.empty()) << "an HTTP login asks for no status messages";

    // The channel table in the body becomes one VLSDKChannelStatusEx message. "Online", "Offline"
    // and "Sleep" map to 1, 0 and 3.
    ASSERT_EQ(caller.messages.size(), 1u);
    EXPECT_EQ(caller.messages[0].first, "VLSDKChannelStatusEx");
    EXPECT_EQ(
        vljson::write_compact(caller.messages[0].second), R"([{"online":1},{"online":0},{"online":3}])");
    // The log shows one digit per channel, so "Door, Yard, Pool" give {103}.
    EXPECT_TRUE(logged("channel_status:{103}"));

    // A media login's success names the address but no web session.
    caller.statuses.clear();
    // The device is swapped to a single-channel camera for the media success (101) that follows.
    sdk.dev = fake::device_of_type(4, 1);
    sdk.status(101);
    ASSERT_GE(caller.statuses.size(), 1u);
    s = json(caller.statuses[0]);
    EXPECT_EQ(s["info"]["ip"], "192.168.1.30");
    // The "ip" here equals the HTTP record's address, yet a media success carries neither a token
    // nor a cookie.
    EXPECT_FALSE(s["info"].isMember("token"));
    EXPECT_FALSE(s["info"].isMember("cookie"));

    // A device too busy to send its device information: the web session's
    // record is fetched alone, and the success carries it.
    caller.statuses.clear();
    // Device information is unavailable, but the HTTP record still is.
    sdk.dev_info_ok = false;
    sdk.status(151);
    ASSERT_EQ(caller.statuses.size(), 1u);
    s = json(caller.statuses[0]);
    EXPECT_EQ(s["status"], "success");
    EXPECT_EQ(s["info"]["cookie"], "session=abc");
    EXPECT_EQ(s["info"]["port"], 443);
    // Status 151 switches the login kind to plain HTTP.
    EXPECT_EQ(conn.login_kind(), kLoginHttp);

    // No HTTP record at all: a web login is never a success without its
    // session; it is reported closed, without "info".
    for (const int status : { 151, 152 }) {
        caller.statuses.clear();
        sdk.dev_info_ok = true;
        sdk.http_ok = false;
        sdk.status(status);
        ASSERT_EQ(caller.statuses.size(), 1u) << status;
        EXPECT_EQ(caller.statuses[0], R"({"status":"close"})") << status;
        EXPECT_TRUE(logged("without its session record: reported as close")) << status;
    }
}

// Device type 3 with two channels, one of the types whose success is held.
TEST_F(ConnectionTest, RecorderSuccessIsHeldUntilItsChannelStatus)
{
    sdk.dev = fake::device_of_type(3, 2);
    ASSERT_EQ(conn.login(param(R"({"ip or id": "nvr"})")), vl_success);
    sdk.status(0);
    sdk.status(101);
    // Only "connecting" has reached the caller. The success waits for the channel-status reply.
    EXPECT_EQ(caller.statuses, std::vector<std::string> { R"({"status":"connecting"})" })
        << "success is held";
    // The success asks for 611 and then 610. The reply to 611 releases the held success.
    EXPECT_EQ(sdk.commands, (std::vector<int> { 611, 610 }));
    EXPECT_EQ(conn.login_kind(), kLoginMedia);

    // The reply for both channels arrives, each record online with state 2.
    auto payload = channel_payload(2);
    sdk.message(611, payload.data(), int(payload.size()));
    // The held success is delivered now, as the second status.
    ASSERT_EQ(caller.statuses.size(), 2u);
    EXPECT_EQ(json(caller.statuses[1])["status"], "success");
    // A recorder's channels are online as its records say, nothing made up.
    EXPECT_EQ(caller.names(),
        (std::vector<std::string> { "MsgRemoteCHStatusReq", "VLSDKChannelStatus", "VLSDKChannelStatusEx" }));
    EXPECT_EQ(caller.messages[0].first, "MsgRemoteCHStatusReq");
    ASSERT_EQ(caller.messages[0].second.size(), 2u);
    EXPECT_EQ(caller.messages[0].second[1]["CurChnName"], "CH2");
    EXPECT_EQ(caller.messages[0].second[1]["CurChnState"], 2);
    // Each record's abilities are shown as an 8-entry array.
    EXPECT_EQ(caller.messages[0].second[1]["AbilitiesArr"].size(), 8u);
    EXPECT_EQ(vljson::write_compact(caller.messages[1].second), R"([{"online":true},{"online":true}])");
    EXPECT_EQ(vljson::write_compact(caller.messages[2].second), R"([{"online":1},{"online":1}])");
    // The raw call for the reply comes after every named message.
    EXPECT_EQ(caller.events.back(), "raw 611 " + std::to_string(payload.size()));
    // The event just before the first named message must be a status. This shows the held success
    // goes out ahead of the reply that released it.
    const auto reply = std::find(caller.events.begin(), caller.events.end(), "message MsgRemoteCHStatusReq");
    ASSERT_NE(reply, caller.events.begin());
    EXPECT_EQ((reply - 1)->rfind("status ", 0), 0u)
        << "the held status goes out before the message that released it";

    // A later status is not held any more.
    sdk.status(102);
    EXPECT_EQ(caller.statuses.back(), R"({"status":"user logined"})");
}

TEST_F(ConnectionTest, ACloseDiscardsWhatIsHeld)
{
    // Device type 6 is held like type 3.
    sdk.dev = fake::device_of_type(6, 4);
    ASSERT_EQ(conn.login(param(R"({"ip or id": "dvr"})")), vl_success);
    sdk.status(101);
    EXPECT_TRUE(caller.statuses.empty());
    // Status 2 is a close. It goes out at once and drops the held success.
    sdk.status(2);
    EXPECT_EQ(caller.statuses, std::vector<std::string> { R"({"status":"close"})" });
    auto payload = channel_payload(4);
    sdk.message(611, payload.data(), int(payload.size()));
    // A channel-status reply after the close brings no success.
    EXPECT_EQ(caller.statuses.size(), 1u) << "the discarded success never comes";
}

namespace
{

// What a caller reads of its device from inside the status callback at the
// moment the login reports "success".
struct FactsAtSuccess {
    // The device whose connection the status callback reads. It must be set before login.
    device* dev = nullptr;
    int successes = 0;
    int device_type = -1;
    int channels = -1;
    Json::Value login_rsp;
    std::vector<bool> main_stream; // per channel
    std::vector<bool> sub_stream;
    // The count of named-message calls. It stays 0 when no message callback is registered.
    int named_messages = 0;
    // The ids of raw messages, in order of arrival.
    std::vector<int> raw;

    // It ignores every status but "success". On a success it reads the device type, channel count,
    // login response and, for each channel, both stream abilities, just as a caller would from
    // inside the callback.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* f = static_cast<FactsAtSuccess*>(user);
        Json::Value v;
        vljson::parse(json, v);
        // A null or unparsable text gives a null value, whose status reads as empty and is
        // skipped.
        if (v["status"].asString() != "success")
            return;
        ++f->successes;
        f->device_type = f->dev->conn().device_type();
        f->channels = f->dev->conn().channel_count();
        vljson::parse(f->dev->conn().get_login_rsp(), f->login_rsp);
        f->main_stream.clear();
        f->sub_stream.clear();
        for (int c = 0; c < f->channels; ++c) {
            const std::string channel = std::to_string(c);
            // Each ability is asked with a JSON text naming the term and the zero-based channel.
            f->main_stream.push_back(
                f->dev->has_ability(("{\"term\": \"main stream\", \"channel\": " + channel + "}").c_str()));
            f->sub_stream.push_back(
                f->dev->has_ability(("{\"term\": \"sub stream\", \"channel\": " + channel + "}").c_str()));
        }
    }
    static void VL_CALL on_message(const char*, const char*, void* user)
    {
        ++static_cast<FactsAtSuccess*>(user)->named_messages;
    }
    static void VL_CALL on_raw(int id, const char*, int, void* user)
    {
        static_cast<FactsAtSuccess*>(user)->raw.push_back(id);
    }
};

} // namespace

TEST_F(ConnectionTest, RecorderSuccessWaitsForItsChannelStatusWithOrWithoutMessageCallback)
{
    // The device answers the login at once and its channel status after:
    // the success must wait for it, or a caller reads the channels' main
    // and sub streams as absent. A caller without a message callback was
    // told "success" before the reply and read them so.
    for (const bool with_message : { false, true }) {
        // Both passes use a new device and a new record, and each logs out at the end, so the
        // passes do not share a session.
        SCOPED_TRACE(with_message ? "with a message callback" : "without a message callback");
        sdk.dev = fake::device_of_type(3, 3);
        std::snprintf(sdk.dev.mac_addr, sizeof sdk.dev.mac_addr, "00:11:22:33:44:55");
        device dev(fake::kCalls);
        FactsAtSuccess facts;
        facts.dev = &dev;
        vl_login_param p;
        std::memset(&p, 0, sizeof p);
        p.json = R"({"ip or id": "nvr"})";
        p.status_callback = &FactsAtSuccess::on_status;
        p.message_callback = with_message ? &FactsAtSuccess::on_message : nullptr;
        p.raw_message_callback = &FactsAtSuccess::on_raw;
        p.user = &facts;
        // The device wraps the connection. Its login response carries the MAC address set just
        // above.
        ASSERT_EQ(dev.login(p), vl_success);
        // Commands sent during login are cleared, so only those sent for the success are compared.
        sdk.commands.clear();
        sdk.status(0);
        sdk.status(101);
        EXPECT_EQ(facts.successes, 0) << "success is held until the channel status is in";
        EXPECT_EQ(sdk.commands, (std::vector<int> { 611, 610 })) << "the device requests stay";

        // Channels 0 and 2 have a main stream, channel 1 only a sub stream.
        auto payload = channel_payload(3);
        // In the abilities word, bit 0x1 marks a main stream and 0x2 a sub stream. So 0x3 has
        // both, 0x2 only sub and 0x1 only main.
        const uint32_t abilities[] = { 0x3, 0x2, 0x1 };
        for (size_t c = 0; c < 3; ++c) {
            // Each value is written at the abilities field of its record, at the default stride.
            std::memcpy(
                payload.data() + c * sizeof(VLNET_CHANNEL_STATUS) + offsetof(VLNET_CHANNEL_STATUS, abilities),
                &abilities[c], sizeof abilities[c]);
        }
        sdk.message(611, payload.data(), int(payload.size()));
        // The reply releases exactly one success, and by then every fact it reads is in place.
        ASSERT_EQ(facts.successes, 1);
        EXPECT_EQ(facts.device_type, 3);
        EXPECT_EQ(facts.channels, 3);
        EXPECT_EQ(facts.login_rsp["ChannelNum"], 3);
        EXPECT_EQ(facts.login_rsp["MacAddr"], "00:11:22:33:44:55");
        EXPECT_EQ(facts.main_stream, (std::vector<bool> { true, false, true }));
        EXPECT_EQ(facts.sub_stream, (std::vector<bool> { true, true, false }));
        // The raw call arrives once either way. Named messages go out only when a message callback
        // exists.
        EXPECT_EQ(facts.raw, std::vector<int> { 611 }) << "the raw message follows, as ever";
        EXPECT_EQ(facts.named_messages > 0, with_message) << "named messages only for a message callback";
        EXPECT_EQ(dev.logout(), vl_success);
    }
}

// The success is held only while a channel-status reply can still come.
TEST_F(ConnectionTest, HoldingNeedsTheChannelStatusRequestToGoOut)
{
    sdk.dev = fake::device_of_type(3, 2);
    // The fake fails every command, so the 611 request never goes out.
    sdk.command_ok = false;
    ASSERT_EQ(conn.login(param(R"({"ip or id": "nvr"})")), vl_success);
    sdk.status(101);
    // With the request failed, the success is delivered at once rather than held for ever.
    ASSERT_EQ(caller.statuses.size(), 1u) << "no reply will come, so nothing waits for one";

    // "disable auto send msg": no requests, no holding.
    sdk.command_ok = true;
    sdk.commands.clear();
    caller.statuses.clear();
    // "disable auto send msg" suppresses the requests, and with them the holding.
    ASSERT_EQ(conn.login(param(R"({"ip or id": "nvr", "disable auto send msg": true})")), vl_success);
    sdk.status(101);
    EXPECT_EQ(caller.statuses.size(), 1u);
    EXPECT_TRUE(sdk.commands.empty());
}

TEST_F(ConnectionTest, AReplyConvertedBeforeTheStatusReturnsReleasesIt)
{
    // The reply to the request may be converted on another VLNet thread
    // while the status handler is still busy; the success must not wait for
    // a second reply.
    sdk.dev = fake::device_of_type(3, 1);
    auto payload = channel_payload(1);
    // The fake answers 611 from inside the command call, before the success handler returns. This
    // stands in for a reply converted on another thread meanwhile.
    sdk.on_command = [&](int command) {
        if (command == 611)
            sdk.message(611, payload.data(), int(payload.size()));
    };
    ASSERT_EQ(conn.login(param(R"({"ip or id": "nvr"})")), vl_success);
    sdk.status(101);
    // The early reply must still release the success, which comes exactly once.
    ASSERT_EQ(caller.statuses.size(), 1u);
    EXPECT_EQ(json(caller.statuses[0])["status"], "success");
}

TEST_F(ConnectionTest, CameraSuccessReportsItsChannelsOnline)
{
    // Device type 4 with four channels. Type 4 is not held.
    sdk.dev = fake::device_of_type(4, 4);
    sdk.dev.flags230 = VLNET_F230_INTELLIGENT_ANALYSIS;
    ASSERT_EQ(conn.login(param(R"({"ip or id": "ipc"})")), vl_success);
    sdk.status(101);
    // A camera's success sends 610, 612 and 613, but not 611.
    EXPECT_EQ(sdk.commands, (std::vector<int> { 610, 612, 613 }));
    // A camera has no channel-status reply, so its success is not held. Its two messages report
    // every channel online.
    ASSERT_EQ(caller.statuses.size(), 1u);
    ASSERT_EQ(caller.messages.size(), 2u);
    EXPECT_EQ(caller.messages[0].first, "VLSDKChannelStatus");
    EXPECT_EQ(vljson::write_compact(caller.messages[0].second),
        R"([{"online":true},{"online":true},{"online":true},{"online":true}])");
    EXPECT_EQ(caller.messages[1].first, "VLSDKChannelStatusEx");
    EXPECT_EQ(vljson::write_compact(caller.messages[1].second),
        R"([{"online":1},{"online":1},{"online":1},{"online":1}])");
    // In the log every channel shows 1, giving {1111}.
    EXPECT_TRUE(logged("channel_status:{1111}"));

    // A channel count beyond the tables is cut to them.
    caller.messages.clear();
    // A device that claims 1000 channels gets messages of only 256 entries.
    sdk.dev = fake::device_of_type(4, 1000);
    sdk.status(101);
    ASSERT_EQ(caller.messages.size(), 2u);
    EXPECT_EQ(caller.messages[0].second.size(), 256u);
    // The cut applies to the messages only; channel_count still reports what the device said.
    EXPECT_EQ(conn.channel_count(), 1000) << "the device's own count stays as it said";

    // No channels: nothing to report.
    caller.messages.clear();
    // With zero channels no channel messages are sent.
    sdk.dev = fake::device_of_type(4, 0);
    sdk.status(101);
    EXPECT_TRUE(caller.messages.empty());
}

TEST_F(ConnectionTest, ChannelStatusReplyIsBoundedByItsPayload)
{
    // Device type 3 with eight channels, so the success is held until a reply.
    sdk.dev = fake::device_of_type(3, 8);
    ASSERT_EQ(conn.login(param(R"({"ip or id": "nvr"})")), vl_success);
    sdk.status(101);

    // Three full records, with 100 bytes cut from the last. The third still begins inside the
    // payload and is read, its missing bytes not read past the end.
    auto three = channel_payload(3);
    three.resize(three.size() - 100); // the third record is cut short
    sdk.message(611, three.data(), int(three.size()));
    auto replies = caller.named("MsgRemoteCHStatusReq");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), 3u) << "only records that begin inside the payload";
    // This first reply, short as it is, releases the held success.
    EXPECT_EQ(caller.statuses.size(), 1u);

    // Shorter records (an older device) are read at their own stride.
    auto short_records = channel_payload(2, 200);
    sdk.message(611, short_records.data(), int(short_records.size()));
    replies = caller.named("MsgRemoteCHStatusReq");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1][1]["CurChnName"], "CH2");
    EXPECT_EQ(replies[1][1]["AbilitiesArr"][0].asUInt(), 0u) << "beyond the stride: zero";

    // No usable stride, a null payload: nothing is sent.
    uint32_t zero = 0;
    sdk.message(611, &zero, 4);
    sdk.message(611, nullptr, 0);
    EXPECT_EQ(caller.named("MsgRemoteCHStatusReq").size(), 2u);
}

TEST_F(ConnectionTest, EmptyChannelStatusStillReleasesHeldStatuses)
{
    // Zero channels, and the system channel count is zero as well.
    sdk.dev = fake::device_of_type(3, 0);
    sdk.dev.sys_channel_num = 0;
    ASSERT_EQ(conn.login(param(R"({"ip or id": "nvr"})")), vl_success);
    // The success is held even though there are no channels to wait for.
    sdk.status(101);
    EXPECT_TRUE(caller.statuses.empty());
    // An empty, null reply still releases it. Nothing is reported about channels.
    sdk.message(611, nullptr, 0);
    EXPECT_EQ(caller.statuses.size(), 1u);
    EXPECT_TRUE(caller.messages.empty());
}

// The connection works only when a status callback is registered.
TEST_F(ConnectionTest, WithoutStatusCallbackNothingIsProcessed)
{
    sdk.dev = fake::device_of_type(4, 2);
    auto p = param(R"({"ip or id": "ipc"})");
    // The status callback is removed after param() fills it in.
    p.status_callback = nullptr;
    ASSERT_EQ(conn.login(p), vl_success);
    sdk.status(101);
    // Without a status callback, status 101 neither asks for device information nor sets a login
    // kind. The device type stays 0.
    EXPECT_EQ(sdk.dev_info_calls, 0);
    EXPECT_EQ(conn.login_kind(), kLoginNone);
    EXPECT_EQ(conn.device_type(), 0) << "the login response stays all zeros";
    EXPECT_TRUE(caller.events.empty());
}

// Statuses 121 and 122 read a mode record, and 163 reads the text it is given as an HTTP body.
TEST_F(ConnectionTest, ModeStatusesReadTheirRecordOthersTheirBody)
{
    ASSERT_EQ(conn.login(param(R"({"ip or id": "p2p"})")), vl_success);
    VLNET_MODE_INFO mode;
    std::memset(&mode, 0, sizeof mode);
    mode.vid = 1;
    mode.pid = 2;
    mode.gid = 3;
    mode.current_region = "eu";
    // 122 gives "relay mode" with the ids and the current region, written compactly with sorted
    // keys.
    sdk.status_record(122, &mode);
    std::memset(&mode, 0, sizeof mode);
    mode.regions_list = "eu,us";
    // The record is zeroed first. 121 gives "p2p mode" with only the list of regions.
    sdk.status_record(121, &mode);
    // 163 gives "device reboot" with the text as "http_body".
    sdk.status_record(163, "rebooting");
    ASSERT_EQ(caller.statuses.size(), 3u);
    EXPECT_EQ(caller.statuses[0], R"({"current_region":"eu","gid":3,"pid":2,"status":"relay mode","vid":1})");
    EXPECT_EQ(caller.statuses[1], R"({"regions_list":"eu,us","status":"p2p mode"})");
    EXPECT_EQ(caller.statuses[2], R"({"http_body":"rebooting","status":"device reboot"})");
}

// Each message first reaches the named converter, if one exists, then the raw callback.
TEST_F(ConnectionTest, MessageDispatch)
{
    ASSERT_EQ(conn.login(param(R"({"ip or id": "d"})")), vl_success);
    const char alarm[] = R"({"a":1})";
    // Id -33 becomes VLSDKSwitchAlarmStatusEx, whose JSON body passes through as it is.
    sdk.message(-33, alarm, 7);
    ASSERT_EQ(caller.messages.size(), 1u);
    EXPECT_EQ(caller.messages[0].first, "VLSDKSwitchAlarmStatusEx");
    EXPECT_EQ(vljson::write_compact(caller.messages[0].second), alarm);
    // The raw call reports the id as 65503, which is 65536 - 33.
    EXPECT_EQ(caller.events.back(), "raw 65503 7");

    // Id 275 has no converter, so it gets only the raw call and no named message.
    sdk.message(275, "x", 1); // a message without a converter: raw only
    EXPECT_EQ(caller.events.back(), "raw 275 1");
    EXPECT_EQ(caller.messages.size(), 1u);

    // Without a message callback only the raw call remains; without either, nothing.
    ASSERT_EQ(conn.login(param(R"({"ip or id": "d"})", false, true)), vl_success);
    caller.events.clear();
    sdk.message(-33, alarm, 7);
    EXPECT_EQ(caller.events, std::vector<std::string> { "raw 65503 7" });
    ASSERT_EQ(conn.login(param(R"({"ip or id": "d"})", false, false)), vl_success);
    caller.events.clear();
    sdk.message(-33, alarm, 7);
    EXPECT_TRUE(caller.events.empty());
}

// Once logged out, the connection must ignore any late SDK callback.
TEST_F(ConnectionTest, NothingReachesTheCallerAfterLogout)
{
    sdk.dev = fake::device_of_type(4, 1);
    ASSERT_EQ(conn.login(param(R"({"ip or id": "d"})")), vl_success);
    // The start record is copied so that its callbacks and context are still at hand after logout.
    const auto start = sdk.starts.back();
    EXPECT_EQ(conn.logout(), vl_success);
    // Logout stops handle 7 and leaves the connection inactive.
    EXPECT_EQ(sdk.stopped, std::vector<int> { 7 });
    EXPECT_FALSE(conn.active());
    // A late call from the SDK (it must make none) would still be dropped.
    start.record.status_text_callback(101, nullptr, nullptr, start.record.context);
    start.record.message_callback(611, nullptr, 0, start.record.context);
    // A call with a null context is dropped as well.
    start.record.status_text_callback(101, nullptr, nullptr, nullptr);
    EXPECT_TRUE(caller.events.empty());
}
