#pragma once
// A web path that echoes what it got (module.h): "/API/Test/Echo" answers
// GET and POST, without a session, with {"result": "success", "data":
// {"method": ..., "body": ...}}: the request's method and its body as
// received (any text; empty for a GET). The HTTP requests of the wrapper
// and the requests that travel through a tunnel are checked against it.
#include "module.h"
#include "web/web_server.h"

#include <string>

namespace devsim
{

inline constexpr const char* kEchoPath = "/API/Test/Echo";

// The answer to a request of `method` with `body`; bytes of the body that
// are not UTF-8 are replaced, so that the answer stays JSON.
WebAnswer echoAnswer(const std::string& method, const std::string& body);

class EchoModule : public Module
{
public:
    explicit EchoModule(const ModuleContext&) { }
    void attach(Servers& servers) override;
};

} // namespace devsim
