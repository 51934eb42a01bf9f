/*
 * Builds the echo answer from the request's method and its body, made valid UTF-8, and registers
 * it on the web server at kEchoPath for GET and POST, with no session required.
 */
#include "web/echo_path.h"

#include "common/json.h"

namespace devsim
{

WebAnswer echoAnswer(const std::string& method, const std::string& body)
{
    Json::Value data(Json::objectValue);
    data["method"] = method;
    data["body"] = vljson::valid_utf8(body);
    return WebAnswer::success(data);
}

void EchoModule::attach(Servers& servers)
{
    // A WebPath holds one method, so each method gets its own entry at the same path.
    for (const char* method : { "GET", "POST" }) {
        WebPath p;
        p.method = method;
        p.needsSession = false;
        p.json = false; // any body, as sent
        p.handle = [](WebCall& c) { return echoAnswer(c.request.method, c.body); };
        servers.web.addPath(kEchoPath, std::move(p));
    }
}

} // namespace devsim
