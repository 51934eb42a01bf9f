#include "web/echo_path.h"

#include "web/web_server.h"

namespace devsim
{

void EchoModule::attach(Servers& servers)
{
    for (const char* method : { "GET", "POST" }) {
        WebPath p;
        p.method = method;
        p.needsSession = false;
        p.json = false; // any body, as sent
        p.handle = [](WebCall& c) {
            Json::Value data(Json::objectValue);
            data["method"] = c.request.method;
            data["body"] = c.body;
            return WebAnswer::success(data);
        };
        servers.web.addPath(kEchoPath, std::move(p));
    }
}

} // namespace devsim
