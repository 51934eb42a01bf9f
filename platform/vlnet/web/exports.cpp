// What the web room gives the session's exports: the connection that
// VLNetConnectionStartV1 makes for a login of the HTTP kinds.
#include "session/connection.h"
#include "web/web_session.h"

namespace
{

const bool webConnectionsMade = [] {
    vlnet::setWebConnectionMaker([](int handle, vlnet::StartConfig config, vlnet::Runtime& runtime) {
        return std::make_shared<vlnet::WebSession>(handle, std::move(config), runtime);
    });
    return true;
}();

} // namespace
