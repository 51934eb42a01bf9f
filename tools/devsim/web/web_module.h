#pragma once
// The module of the web interface's own paths (module.h): the web login
// (web_login.h) and the control command "web", which switches a device's
// web interface (sessions, Digest, faults, canned answers, the upgrade it
// waits for) and opens web sessions for tests.
#include "module.h"

#include <memory>

namespace devsim
{

class WebLogin;

class WebModule : public Module
{
public:
    explicit WebModule(const ModuleContext& context);
    ~WebModule() override;

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;

private:
    const ModuleContext& m_context;
    WebServer* m_web = nullptr; // once the servers run
    std::unique_ptr<WebLogin> m_login;
};

} // namespace devsim
