/*
 * Works out a user's access to a device and records a request's result, and its first error, in a
 * note.
 */
#include "session/request_checks.h"

namespace devsim
{

Access accessOf(const Device& d, const std::string& user)
{
    Access a;
    a.channels = int(d.channels.size());
    // For an unknown user, user stays false and rights keep their Access defaults; channels is set
    // either way.
    if (const User* u = d.findUser(user)) {
        a.user = true;
        a.rights = u->rights;
    }
    return a;
}

Access accessOf(const DeviceStore& store, int id, const std::string& user)
{
    Access a;
    // If the callback does not run, the default Access is returned.
    store.read(id, [&](const Device& d) { a = accessOf(d, user); });
    return a;
}

std::int32_t noted(Json::Value& note, std::int32_t result, const std::string& error)
{
    note["result"] = result;
    // The first error sticks, so a later error never replaces it, while result is always
    // overwritten.
    if (!error.empty() && !note.isMember("error"))
        note["error"] = error;
    return result;
}

} // namespace devsim
