#include "session/login_request.h"

#include "common/json.h"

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

} // namespace devsim
