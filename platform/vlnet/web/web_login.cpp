#include "web/web_login.h"

#include "vlnet.h"

#include <utility>

namespace vlnet
{

namespace
{

constexpr const char* kRangePath = "/API/Login/Range";
constexpr const char* kLoginPath = "/API/Web/Login";
constexpr const char* kDeviceInfoPath = "/API/Login/DeviceInfo/Get";
constexpr const char* kChannelInfoPath = "/API/Login/ChannelInfo/Get";
constexpr std::uint16_t kDefaultWebPort = 80;

WebTarget plainTarget(const WebLoginSetup& setup, const LoginRange* range)
{
    std::uint16_t port = setup.port ? setup.port : kDefaultWebPort;
    if (range && range->httpPort > 0)
        port = std::uint16_t(range->httpPort);
    return { setup.address, port, false };
}

WebLoginOutcome login(
    const WebLoginSetup& setup, const WebLoginPeer& peer, const WebTarget& target, const LoginRange& range)
{
    WebLoginOutcome o;
    o.target = target;
    // A login request that has gone out runs to its end even when the
    // connection stops meanwhile (the caller then logs the session out);
    // none goes out once stopped.
    const auto& postLogin = peer.postLogin ? peer.postLogin : peer.post;
    if (peer.stopped()) {
        o.why = "stopped";
        return o;
    }
    // The nonce this device gave an earlier login, answered again; else
    // a login without credentials, which the device answers with a
    // challenge.
    std::optional<DigestNonces::Known> answered = peer.nonces ? peer.nonces->next(target) : std::nullopt;
    WebReply r;
    if (answered) {
        r = postLogin(target, kLoginPath,
            { { "Authorization",
                digestAuthorization(answered->challenge, setup.user, setup.password, "POST", kLoginPath,
                    peer.clientNonce(), answered->count) } });
        // A 401 that refuses nothing: the device no longer takes that nonce
        // and challenges afresh. A refusal (a wrong password) stands: the
        // password is not tried twice.
        if (r.delivered && r.status == 401 && readWebLogin(r.status, r.body).status == 0) {
            peer.nonces->forget(target);
            answered.reset();
            // Without a challenge in it, the login starts over as it would
            // have without the nonce.
            if (!readDigestChallenge(r.header("WWW-Authenticate")) && !peer.stopped())
                r = postLogin(target, kLoginPath, {});
        }
    } else {
        r = postLogin(target, kLoginPath, {});
    }
    if (!answered && r.delivered && r.status == 401) {
        if (const auto challenge = readDigestChallenge(r.header("WWW-Authenticate"))) {
            if (peer.stopped()) {
                o.why = "stopped";
                return o;
            }
            const std::string authorization = digestAuthorization(
                *challenge, setup.user, setup.password, "POST", kLoginPath, peer.clientNonce());
            r = postLogin(target, kLoginPath, { { "Authorization", authorization } });
            answered = DigestNonces::Known { *challenge, 1 };
        }
    }
    if (!r.delivered) {
        o.why = r.error;
        return o;
    }
    const WebLoginResult result = readWebLogin(r.status, r.body);
    if (peer.nonces && answered) {
        if (result.success)
            peer.nonces->remember(target, answered->challenge, answered->count);
        else
            peer.nonces->forget(target);
    }
    std::string cookie = cookieOf(r.header("Set-Cookie"));
    std::string token = r.header("X-csrftoken");
    if (!result.success) {
        if (result.status == 0) {
            o.why = "the login was answered with HTTP " + std::to_string(r.status);
            return o;
        }
        o.kind = WebLoginOutcome::Refused;
        o.status = result.status;
        return o;
    }
    if (cookie.empty() || token.empty()) {
        o.why = "the login answer holds no web session";
        return o;
    }
    o.kind = WebLoginOutcome::Success;
    o.status = target.https ? VLNET_STATUS_HTTPS_LOGIN : VLNET_STATUS_HTTP_LOGIN;
    o.answer.http = true;
    o.answer.httpPort = target.port;
    o.answer.https = target.https;
    o.answer.protocol = target.https ? "https" : "http";
    o.answer.status = o.status;
    o.answer.cookie = cookie;
    o.answer.token = token;
    o.answer.passwordEncryption = range.passwordEncryption;
    o.answer.supportRecoverPassword = range.supportRecoverPassword;
    o.answer.useRecoverPassword = range.useRecoverPassword;
    o.answer.syncActivationPassword = range.syncActivationPassword;
    // The texts that come with an HTTP login; a login without them still
    // stands (the caller then knows less of the device).
    const WebClient::Headers headers = { { "Cookie", cookie }, { "X-csrftoken", token } };
    const std::pair<const char*, std::string*> texts[]
        = { { kDeviceInfoPath, &o.deviceInfo }, { kChannelInfoPath, &o.channelInfo } };
    for (const auto& [path, text] : texts) {
        if (peer.stopped())
            break;
        const WebReply info = peer.post(target, path, headers);
        if (auto t = info.delivered ? readDataText(info.body) : std::nullopt)
            *text = std::move(*t);
        else
            peer.note(target.address + ": no answer to " + path);
    }
    o.cookie = std::move(cookie);
    o.token = std::move(token);
    return o;
}

} // namespace

// ---- Nonces answered before -------------------------------------------------

namespace
{
std::string keyOf(const WebTarget& t)
{
    return (t.https ? "https://" : "http://") + t.address + "|" + std::to_string(t.port);
}
} // namespace

std::optional<DigestNonces::Known> DigestNonces::next(const WebTarget& target)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_known.find(keyOf(target));
    if (it == m_known.end())
        return std::nullopt;
    ++it->second.count;
    return it->second;
}

void DigestNonces::remember(const WebTarget& target, const DigestChallenge& challenge, unsigned count)
{
    if (challenge.qop != "auth")
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_known.size() >= kMaxKept)
        m_known.clear(); // devices that were logged in to long ago: asked afresh
    Known& known = m_known[keyOf(target)];
    // Logins at once to one device: the count only goes up.
    if (known.challenge.nonce != challenge.nonce || known.count < count)
        known = Known { challenge, count };
}

void DigestNonces::forget(const WebTarget& target)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_known.erase(keyOf(target));
}

// ---- An attempt ----------------------------------------------------------------

WebLoginOutcome attemptWebLogin(const WebLoginSetup& setup, const WebLoginPeer& peer)
{
    WebLoginOutcome o;
    const WebTarget asked = plainTarget(setup, nullptr);
    o.target = asked;
    const bool wantsHttps = (setup.protocolFlags & VLNET_PROTOCOL_HTTPS) != 0;
    WebReply r = peer.post(asked, kRangePath, {});
    if (!r.delivered && wantsHttps && !peer.stopped()) {
        // The port named may be the device's HTTPS port: a caller keeps the
        // port of an earlier HTTPS login as the device's web port.
        WebReply tls = peer.post({ asked.address, asked.port, true }, kRangePath, {});
        if (tls.delivered)
            r = std::move(tls);
    }
    if (!r.delivered) {
        o.why = r.error;
        return o;
    }
    if (r.status == 404) {
        o.kind = WebLoginOutcome::Refused;
        o.status = readWebLogin(404, {}).status;
        return o;
    }
    const auto range = readLoginRange(r.body);
    if (!range) {
        o.why = "no login range in the answer (HTTP " + std::to_string(r.status) + ")";
        return o;
    }
    if (!range->activated) {
        o.kind = WebLoginOutcome::Refused;
        o.status = VLNET_STATUS_NOT_ACTIVATED;
        o.target = plainTarget(setup, &*range);
        o.answer.http = true;
        o.answer.httpPort = o.target.port;
        o.answer.protocol = "http";
        o.answer.passwordEncryption = range->passwordEncryption;
        o.answer.supportRecoverPassword = range->supportRecoverPassword;
        o.answer.useRecoverPassword = range->useRecoverPassword;
        o.answer.activationPassword = true;
        o.answer.syncActivationPassword = range->syncActivationPassword;
        return o;
    }
    // HTTPS first where asked for and offered; "auto" (the HTTP flag too)
    // falls back to HTTP when HTTPS cannot be reached.
    if (wantsHttps && range->httpsPort > 0) {
        o = login(setup, peer, { setup.address, std::uint16_t(range->httpsPort), true }, *range);
        if (o.kind != WebLoginOutcome::Failed || !(setup.protocolFlags & VLNET_PROTOCOL_HTTP)
            || peer.stopped())
            return o;
        peer.note(setup.address + ": HTTPS login failed (" + o.why + "), trying HTTP");
    }
    return login(setup, peer, plainTarget(setup, &*range), *range);
}

} // namespace vlnet
