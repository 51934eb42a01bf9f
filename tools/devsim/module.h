#pragma once
// The one interface through which every room of the simulator plugs into
// it (simulator.cpp holds the list of modules, one line each). A module
//   - adds its control commands (at construction: they answer before the
//     servers run, and find no server then);
//   - attaches to the store and the servers before they start: web paths
//     on the web interface, commands on the VLNet-protocol sessions;
//   - opens and closes what it serves itself (its own sockets);
//   - saves and loads its part of a device's state (statePart: the members
//     it keeps in the state file and in `get` and `set`).
// Everything but the state part runs on the simulator's I/O thread.
#include "model/log.h"
#include "model/state_json.h"
#include "model/store.h"
#include "options.h"

#include <boost/asio/io_context.hpp>

namespace devsim
{

class ControlTable;
class SessionServer;
class WebServer;
class WebSecrets;

// What a module is made with.
struct ModuleContext {
    boost::asio::io_context& io;
    DeviceStore& store;
    EventLog& log;
    const Options& options;
};

// The servers modules attach to, made when the simulator runs.
struct Servers {
    SessionServer& sessions; // VLNet-protocol sessions (session/)
    WebServer& web; // the device web interface (web/)
    WebSecrets& secrets; // its transfer keys and the check of the secrets a request carries
};

class Module
{
public:
    virtual ~Module() = default;

    virtual void addCommands(ControlTable& /*commands*/) { }
    virtual void attach(Servers& /*servers*/) { }
    // Opens its own sockets once every module has attached; throws with a
    // message when it cannot.
    virtual void start() { }
    // Closes them (on the I/O thread, as the simulator stops).
    virtual void stop() { }

    // Its part of a device's state, which the list of modules collects;
    // a module that keeps none leaves this one.
    static const StatePart* statePart() { return nullptr; }
};

} // namespace devsim
