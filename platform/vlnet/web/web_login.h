#pragma once
// One attempt of the stand-in's web login (PROTOCOL.md, "Web logins") as a
// conversation with a device's web interface: the login range, the login
// with HTTP Digest over HTTPS or HTTP as the protocol flags say, and the
// information texts that come with a success. The exchanges themselves are
// the caller's (WebSession sends them with its WebClient; the fuzz target
// answers them from its input), so that what the attempt makes of every
// answer is seen apart from the sockets. Whatever the device answers, an
// attempt ends with a defined outcome and never throws for its content.
#include "session/decode.h"
#include "web/web_answers.h"
#include "web/web_client.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vlnet
{

// The Digest challenges that logins answered, by the device (address, port,
// scheme) they went to. HTTP Digest lets a client answer a nonce again,
// counting up: the next login to the same device answers the nonce it
// already has instead of asking for a fresh one, and saves the device a
// round. A device that no longer takes it asks afresh (401 with a new
// challenge), and that one is answered as any first challenge. Only
// challenges with qop "auth" are kept (without a nonce count a nonce is not
// answered twice). Any thread.
class DigestNonces
{
public:
    struct Known {
        DigestChallenge challenge;
        unsigned count = 0; // the nonce count to send
    };
    // The challenge of `target`, its count moved on; nothing when none is kept.
    std::optional<Known> next(const WebTarget& target);
    // `challenge`, answered at `target` with nonce count `count`.
    void remember(const WebTarget& target, const DigestChallenge& challenge, unsigned count);
    void forget(const WebTarget& target);

private:
    static constexpr std::size_t kMaxKept = 4096;
    std::mutex m_lock;
    std::map<std::string, Known> m_known; // under m_lock
};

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
    // The challenges answered before, to answer again; null: every login
    // asks for its own.
    DigestNonces* nonces = nullptr;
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
