#pragma once
// The LOGIN of a session as a client sends it, read without a socket, and
// the status a device answers it with. Anyone on the lab's network can send
// anything: this never throws and refuses what it cannot read.
#include "model/device.h"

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

// The login status device `d` answers `user` proving `digest` (the login
// digest over the session's HELLO `nonce`) with. A stream login (one live
// stream's connection) is not counted among the device's sessions: the
// streams have their own limit.
int loginStatus(const Device& d, const std::string& nonce, const std::string& user, const std::string& digest,
    bool stream);

} // namespace devsim
