// The VLNet stand-in's web login as a whole (web_login.h): what an attempt
// makes of each answer of a device's web interface around the pure reads of
// web_answers.h, the range, the Digest challenge, the login's answer with
// its session headers and the information texts. Whatever the device
// answers, an attempt ends in at most six exchanges with an outcome a caller
// can act on: a success holds a web session, a status of 151 or 152 and
// texts that parse; a refusal names its status; a failure says why.
//   first byte: the protocol flags (bit 0 HTTP, bit 1 HTTPS, bit 2 a web
//   port of its own); then one answer per exchange: a byte whose bit 0
//   marks it delivered, the HTTP status (two bytes, % 600), a byte naming
//   the headers that follow (bit 0 Set-Cookie, bit 1 X-csrftoken, bit 2
//   WWW-Authenticate), each header's value and the body as pieces.
#include "fuzz.h"
#include "session/decode.h"
#include "web/web_login.h"

#include <cstdlib>
#include <cstring>

using namespace vlnet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    WebLoginSetup setup;
    setup.address = "192.0.2.10";
    setup.port = (flags & 4) ? 8080 : 0;
    setup.protocolFlags
        = std::uint8_t(((flags & 1) ? VLNET_PROTOCOL_HTTP : 0) | ((flags & 2) ? VLNET_PROTOCOL_HTTPS : 0));
    setup.user = "admin";
    setup.password = "Admin_123";

    int exchanges = 0;
    bool challenged = false; // the last answer was a 401 with a challenge
    std::string cookieSent;
    WebLoginPeer peer;
    peer.post = [&](const WebTarget& target, const char* path, const WebClient::Headers& headers) {
        ++exchanges;
        if (target.port == 0 || target.address != setup.address || !path || path[0] != '/')
            std::abort();
        for (const auto& [name, value] : headers) {
            // Credentials only in answer to a challenge.
            if (name == "Authorization" && !challenged)
                std::abort();
            if (name == "Cookie")
                cookieSent = value;
        }
        WebReply reply;
        const std::uint8_t kind = in.byte();
        reply.status = in.u16() % 600;
        const std::uint8_t named = in.byte();
        if (named & 1)
            reply.headers.emplace_back("Set-Cookie", in.piece());
        if (named & 2)
            reply.headers.emplace_back("X-csrftoken", in.piece());
        if (named & 4)
            reply.headers.emplace_back("WWW-Authenticate", in.piece());
        reply.body = in.piece();
        reply.delivered = (kind & 1) != 0;
        if (!reply.delivered) {
            reply = WebReply {};
            reply.error = "Read";
        }
        challenged = reply.delivered && reply.status == 401
            && readDigestChallenge(reply.header("WWW-Authenticate")).has_value();
        return reply;
    };
    peer.stopped = [] { return false; };
    peer.note = [](const std::string&) {};
    peer.clientNonce = [] { return std::string("0a1b2c3d"); };

    const WebLoginOutcome o = attemptWebLogin(setup, peer);
    if (exchanges > 6)
        std::abort();
    switch (o.kind) {
    case WebLoginOutcome::Success:
        if (o.cookie.empty() || o.token.empty() || o.answer.cookie != o.cookie || o.answer.token != o.token)
            std::abort();
        if (o.status != (o.target.https ? VLNET_STATUS_HTTPS_LOGIN : VLNET_STATUS_HTTP_LOGIN))
            std::abort();
        if (o.target.https && !(setup.protocolFlags & VLNET_PROTOCOL_HTTPS))
            std::abort();
        // The information texts go back with the session the login opened.
        if (exchanges >= 2 && cookieSent != o.cookie)
            std::abort();
        vlfuzz::check_output_json(o.deviceInfo.empty() ? nullptr : o.deviceInfo.c_str());
        vlfuzz::check_output_json(o.channelInfo.empty() ? nullptr : o.channelInfo.c_str());
        break;
    case WebLoginOutcome::Refused:
        if (o.status == 0 || !o.cookie.empty())
            std::abort();
        break;
    case WebLoginOutcome::Failed:
        if (o.why.empty() || !o.cookie.empty())
            std::abort();
        break;
    }
    // What the caller reads after the attempt.
    VLNET_HTTP_DEVICE_INFO record;
    std::memset(&record, 0xA5, sizeof record);
    fillHttpRecord(o.answer, { setup.address, o.target.address, o.target.port, setup.user }, record);
    return 0;
}
