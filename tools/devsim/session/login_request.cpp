/*
 * Reads a client's LOGIN payload into a LoginRequest and works out the status a device answers a
 * login with. loginStatus tests, in order, the injected refusal fault, activation, user, digest,
 * the user's enabled flag and the session limit, so the first failing test decides the answer.
 */
#include "session/login_request.h"

#include "common/json.h"
#include "vlnet.h"
#include "wire.h"

namespace devsim
{

std::optional<LoginRequest> readLoginRequest(std::string_view payload)
{
    Json::Value request;
    if (!vljson::parse_object(payload, request))
        return std::nullopt;
    LoginRequest out;
    vljson::reader r(request, vljson::policy::exact);
    r.read("user", out.user);
    r.read("digest", out.digest);
    r.read("kind", out.kind);
    r.read("flags", out.flags);
    if (!r.ok())
        return std::nullopt;
    return out;
}

int loginStatus(const Device& d, const std::string& nonce, const std::string& user, const std::string& digest,
    bool stream)
{
    const User* u = d.findUser(user);
    const bool passwordOk = u && vlwire::loginDigest(nonce, user, u->password) == digest;
    // An injected refusal code wins over every other outcome, even for an unknown user or a wrong
    // digest.
    if (d.faults.refuseLogin)
        return d.faults.refuseLogin;
    if (!d.activated)
        // A device without a password yet only refuses; its web interface
        // asks for the first password.
        return VLNET_STATUS_WRONG_PASSWORD;
    if (!u)
        return VLNET_STATUS_UNKNOWN_USER;
    if (!passwordOk)
        return VLNET_STATUS_WRONG_PASSWORD;
    // A disabled user is refused only after proving the right password.
    if (!u->enabled)
        return 110;
    if (!stream && d.sessions >= d.maxSessions)
        return VLNET_STATUS_MAX_USER;
    return VLNET_STATUS_LOGIN_SUCCESS;
}

} // namespace devsim
