#pragma once
// The session commands beyond the login, each family plugged into the
// sessions (SessionServer::addCommand) by the module that owns it:
//   - DeviceCommandModule: the device record, simple commands, PTZ, the
//     snapshot, the check word, and the two requests that need no login
//     because they carry their own credentials: the network change and the
//     first password (session/device_commands.h);
//   - ParamModule: parameter writes and queries, sealed where the message
//     carries passwords (session/param_messages.h);
//   - UpgradeModule: a firmware image in chunks, one per session
//     (session/upgrade_image.h);
//   - RemoteTestModule: remote tests and their replies at their delays
//     (session/remote_tests.h).
#include "module.h"
#include "session/session_server.h"

namespace devsim
{

class DeviceCommandModule : public Module
{
public:
    explicit DeviceCommandModule(const ModuleContext&) { }
    void attach(Servers& servers) override { addTo(servers.sessions); }
    // Adds its commands to `sessions` (a server without the other servers:
    // the fuzz targets').
    void addTo(SessionServer& sessions);
};

class ParamModule : public Module
{
public:
    explicit ParamModule(const ModuleContext&) { }
    void attach(Servers& servers) override { addTo(servers.sessions); }
    // Adds its commands to `sessions` (a server without the other servers:
    // the fuzz targets').
    void addTo(SessionServer& sessions);
};

class UpgradeModule : public Module
{
public:
    explicit UpgradeModule(const ModuleContext&) { }
    void attach(Servers& servers) override { addTo(servers.sessions); }
    // Adds its commands to `sessions` (a server without the other servers:
    // the fuzz targets').
    void addTo(SessionServer& sessions);
};

class RemoteTestModule : public Module
{
public:
    explicit RemoteTestModule(const ModuleContext& context)
        : m_io(context.io)
    {
    }
    void attach(Servers& servers) override { addTo(servers.sessions); }
    // Adds its commands to `sessions` (a server without the other servers:
    // the fuzz targets').
    void addTo(SessionServer& sessions);

private:
    boost::asio::io_context& m_io;
};

} // namespace devsim
