/*
 * Turns a login handle into what a live stream needs, and builds that stream's login frame.
 * streamTargetOf looks the handle up in the running runtime and takes it only when it is a Session
 * whose httpInfo call succeeds. It then copies that session's endpoint, user and password.
 * streamLoginFrame signs a nonce with them into a LOGIN frame.
 */
#include "stream_link.h"

#include "common/json.h"
#include "session.h"
#include "wire.h"

namespace vlnet
{

std::optional<StreamTarget> streamTargetOf(int loginHandle)
{
    Runtime& runtime = Runtime::instance();
    if (!runtime.running())
        return std::nullopt;
    auto session = std::dynamic_pointer_cast<Session>(runtime.find(loginHandle));
    VLNET_HTTP_DEVICE_INFO http;
    if (!session || !session->httpInfo(&http))
        return std::nullopt;
    StreamTarget target;
    target.loginHandle = loginHandle;
    target.endpoint = session->endpoint();
    target.user = session->config().user;
    target.password = session->config().password;
    return target;
}

std::vector<std::uint8_t> streamLoginFrame(
    const StreamTarget& target, const std::string& nonce, std::uint32_t sequence)
{
    Json::Value login(Json::objectValue);
    login["user"] = target.user;
    // The password enters the frame only through this digest, never as text.
    login["digest"] = vlwire::loginDigest(nonce, target.user, target.password);
    login["kind"] = "stream";
    login["flags"] = 0;
    return vlwire::encode(vlwire::kLogin, 0, sequence, vljson::write_compact(login));
}

} // namespace vlnet
