#pragma once
// One attempt of the stand-in's web login (PROTOCOL.md, "Web logins") as a
// conversation with a device's web interface: the login range, the login
// with HTTP Digest over HTTPS or HTTP as the protocol flags say, and the
// information texts that come with a success. The exchanges themselves are
// the caller's (WebSession sends them with its WebClient; the fuzz target
// answers them from its input), so that what the attempt makes of every
// answer is seen apart from the sockets. Whatever the device answers, an
// attempt ends with a defined outcome and never throws for its content.
#include "decode.h"
#include "web_answers.h"
#include "web_client.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vlnet
{

// What an attempt needs of the connection's start.
struct WebLoginSetup {
    std::string address;
    std::uint16_t port = 0; // the web port asked for; 0: 80
    std::uint8_t protocolFlags = 0; // VLNET_PROTOCOL_HTTP and VLNET_PROTOCOL_HTTPS
    std::string user;
    std::string password;
};

// The caller's side of the conversation.
struct WebLoginPeer {
    // One POST of "{}" to `path` with `headers`, and what came back.
    std::function<WebReply(const WebTarget& target, const char* path, const WebClient::Headers& headers)>
        post;
    // The POSTs of the login request itself. A login the device has taken
    // opens a web session there, which only a logout with its cookie ends,
    // so these may run to their bounds after a stop. `post` when unset.
    std::function<WebReply(const WebTarget& target, const char* path, const WebClient::Headers& headers)>
        postLogin;
    // True once the connection is being stopped: no further step is tried.
    std::function<bool()> stopped;
    // A line for the log, without the connection's name.
    std::function<void(const std::string& line)> note;
    // The client nonce of the Digest answer.
    std::function<std::string()> clientNonce;
};

// What one attempt came to.
struct WebLoginOutcome {
    enum Kind { Success, Refused, Failed } kind = Failed;
    int status = 0; // 151 or 152; the refusal's status
    std::string why; // of a failed attempt, for the log
    LoginAnswer answer; // what the HTTP record shows
    WebTarget target; // where the login went
    std::string deviceInfo; // the information texts of a success ({"data":...})
    std::string channelInfo;
    // The web session of a success: the cookie to send back and the token.
    std::string cookie;
    std::string token;
};

WebLoginOutcome attemptWebLogin(const WebLoginSetup& setup, const WebLoginPeer& peer);

} // namespace vlnet
