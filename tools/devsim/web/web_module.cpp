/*
 * Builds the web login once the servers exist and adds the control command "web". The command
 * hands a device's request to WebServer::control and copies the members it returns into the
 * answer, or fails while no server is attached.
 */
#include "web/web_module.h"

#include "control/control_table.h"
#include "web/web_login.h"
#include "web/web_server.h"

namespace devsim
{

WebModule::WebModule(const ModuleContext& context)
    : m_context(context)
{
}

WebModule::~WebModule() = default;

void WebModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("web", [this](int device, const Json::Value& request, Json::Value answer) {
        // m_web stays null until attach() runs.
        if (!m_web)
            return ControlTable::fail(answer, "the web interface is not running");
        std::string why;
        const Json::Value switches = m_web->control(device, request, &why);
        // A non-empty `why` means control() refused the request; nothing it returned is copied.
        if (!why.empty())
            return ControlTable::fail(answer, why);
        for (const auto& key : switches.getMemberNames())
            answer[key] = switches[key];
        return answer;
    });
}

void WebModule::attach(Servers& servers)
{
    m_web = &servers.web;
    const Options& options = m_context.options;
    // The login is made only here, with the lock settings from the options, and adds its paths at
    // once.
    m_login = std::make_unique<WebLogin>(
        m_context.store, m_context.log, options.loginLockAfter, options.loginLockMs);
    m_login->addTo(servers.web);
}

} // namespace devsim
