#pragma once
// The LOGIN of a session as a client sends it, read without a socket.
// Anyone on the lab's network can send anything: this never throws and
// refuses what it cannot read.
#include <optional>
#include <string>
#include <string_view>

namespace devsim
{

// LOGIN: a JSON object {"user", "digest", "kind", "flags"}; absent members
// read as "", "", "media" and 0. Empty when the payload is no JSON object or
// a member has another type (the device answers "bad request").
struct LoginRequest {
    std::string user;
    std::string digest;
    std::string kind = "media";
    int flags = 0;
};
std::optional<LoginRequest> readLoginRequest(std::string_view payload);

} // namespace devsim
