#pragma once
// A web path that echoes what it got (module.h): "/API/Test/Echo" answers
// GET and POST, without a session, with {"result": "success", "data":
// {"method": ..., "body": ...}}: the request's method and its body as
// received (any text; empty for a GET). The HTTP requests of the wrapper
// and the requests that travel through a tunnel are checked against it.
#include "module.h"

namespace devsim
{

inline constexpr const char* kEchoPath = "/API/Test/Echo";

class EchoModule : public Module
{
public:
    explicit EchoModule(const ModuleContext&) { }
    void attach(Servers& servers) override;
};

} // namespace devsim
