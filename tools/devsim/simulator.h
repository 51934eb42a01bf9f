#pragma once
// One simulator process: the device store, the servers that serve it on one
// I/O thread, the modules that attach to them (module.h; the list of
// modules is in simulator.cpp, one line each) and the control channel for
// tests.
#include "control/control_table.h"
#include "model/log.h"
#include "model/state_json.h"
#include "model/store.h"
#include "module.h"
#include "options.h"

#include <boost/asio/io_context.hpp>
#include <json/value.h>
#include <memory>
#include <string>
#include <vector>

namespace devsim
{

class ControlServer;
class SessionServer;
class WebServer;
class WebSecrets;

class Simulator
{
public:
    Simulator(Options options, EventLog& log);
    ~Simulator();

    // Loads or generates the devices. Throws with a message on failure.
    void load();
    // Opens the servers, every module and the control channel, then runs
    // until stop() or SIGINT/SIGTERM; saves the state file on the way out.
    void run();
    // From any thread.
    void stop();

    // One control command (JSON object) -> answer. Runs on the I/O thread.
    Json::Value control(const Json::Value& request);

    DeviceStore& store() { return m_store; }
    boost::asio::io_context& io() { return m_io; }

private:
    // The simulator's own commands: ping, list, save, quit, and get, set,
    // fault, reboot, received for one device.
    void addCommands();
    void save(const std::string& path);

    Options m_options;
    EventLog& m_log;
    boost::asio::io_context m_io;
    DeviceStore m_store;
    const ModuleContext m_context;
    ControlTable m_commands;
    std::vector<std::unique_ptr<Module>> m_modules;
    std::unique_ptr<SessionServer> m_sessions;
    std::unique_ptr<WebServer> m_web;
    std::unique_ptr<WebSecrets> m_secrets;
    std::unique_ptr<ControlServer> m_control;
};

// The parts of a device's state that the modules keep, in the order of the
// list of modules.
const StateParts& deviceStateParts();

// A device's whole state, its own members and every module's part
// (model/state_json.h has the same over given parts).
Json::Value deviceToJson(const Device& d, bool runtime);
bool applyDeviceJson(Device& d, const Json::Value& v, std::string* error);
bool applyChannelJson(Channel& ch, const Json::Value& v, std::string* error, const std::string& where);
std::vector<Device> loadDevices(const std::string& path);
void saveDevices(const std::string& path, const std::vector<Device>& devices);

} // namespace devsim
