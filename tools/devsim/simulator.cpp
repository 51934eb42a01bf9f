/*
 * Assembles one simulator process around a single Boost.Asio io_context. The constructor turns a
 * fixed list of modules into module objects, routes the store's delayed callbacks onto I/O-thread
 * timers, logs the store's network events and registers the control commands. load() must come
 * before run(), because it fills the store from a state file, a devices file or the generator.
 * run() builds the session and web servers, attaches and starts every module, opens the control
 * channel and loops until stop() posts the shutdown. It then saves the state file.
 */
#include "simulator.h"

#include "common/json.h"
#include "control/control_server.h"
#include "control/schedules.h"
#include "media/downloads.h"
#include "media/face_reports.h"
#include "media/live_streams.h"
#include "media/record_play.h"
#include "media/record_search.h"
#include "media/talk_sessions.h"
#include "media/thumbnails.h"
#include "model/firmware.h"
#include "model/generate.h"
#include "multicast/multicast_server.h"
#include "onvif/onvif_service.h"
#include "probe/probe_server.h"
#include "session/command_modules.h"
#include "session/device_pages.h"
#include "session/session_module.h"
#include "session/session_server.h"
#include "settings/custom_factory.h"
#include "settings/device_config.h"
#include "settings/device_info.h"
#include "settings/ip_channels.h"
#include "settings/stream_osd.h"
#include "settings/user_records.h"
#include "settings/web_reboot_time.h"
#include "settings/web_reset.h"
#include "web/echo_path.h"
#include "web/web_module.h"
#include "web/web_secrets.h"
#include "web/web_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

namespace devsim
{

namespace asio = boost::asio;

namespace
{

// The images --firmware-files writes: large enough to show an upload's
// progress, small enough to write at every start.
constexpr std::size_t kSampleFirmwareSize = 512 * 1024;

// One line of the list of modules: how the module is made, and its part of
// a device's state.
struct ModuleEntry {
    // A plain function pointer: module<M>() fills it with a lambda that captures nothing, which
    // converts to this type.
    std::unique_ptr<Module> (*make)(const ModuleContext& context);
    // May be null for a module that keeps no state; deviceStateParts() leaves such entries out.
    const StatePart* state;
};

// M must be constructible from a ModuleContext and must have a static statePart() that returns a
// const StatePart*.
template <class M> ModuleEntry module()
{
    return { [](const ModuleContext& context) -> std::unique_ptr<Module> {
                return std::make_unique<M>(context);
            },
        M::statePart() };
}

// Every module of the simulator, one line each, in the order in which they
// attach (a later web path of the same name replaces an earlier one),
// start, stop and save their parts of a device's state.
const std::vector<ModuleEntry>& modules()
{
    // Built once on the first call and shared by every Simulator in the process, so the factories
    // and state parts never change while it runs.
    static const std::vector<ModuleEntry> list = {
        module<SessionModule>(),
        module<DeviceCommandModule>(),
        module<ParamModule>(),
        module<UpgradeModule>(),
        module<RemoteTestModule>(),
        module<ProbeModule>(),
        module<MulticastModule>(),
        module<OnvifModule>(),
        module<WebModule>(),
        module<EchoModule>(),
        module<ResetModule>(),
        module<RebootTimeModule>(),
        module<FactoryModule>(),
        module<StreamOsdModule>(),
        module<IpChannelModule>(),
        module<ConfigModule>(),
        module<UserModule>(),
        module<ScheduleModule>(),
        module<LiveStreamModule>(),
        module<TalkModule>(),
        module<RecordPlayModule>(),
        module<DownloadModule>(),
        module<RecordSearchModule>(),
        module<ThumbnailModule>(),
        module<FaceReportModule>(),
        module<DeviceInfoModule>(),
        module<PagesLogModule>(),
    };
    return list;
}

} // namespace

const StateParts& deviceStateParts()
{
    // Computed once by a lambda that runs immediately. Because null parts are skipped, an index
    // into this list need not match the module's index in modules().
    static const StateParts parts = [] {
        StateParts all;
        for (const ModuleEntry& entry : modules())
            if (entry.state)
                all.push_back(entry.state);
        return all;
    }();
    return parts;
}

// Each of these five wrappers passes deviceStateParts(), so callers save and load every module's
// part without naming the parts.
Json::Value deviceToJson(const Device& d, bool runtime)
{
    return deviceToJson(d, runtime, deviceStateParts());
}

bool applyDeviceJson(Device& d, const Json::Value& v, std::string* error)
{
    return applyDeviceJson(d, v, deviceStateParts(), error);
}

bool applyChannelJson(Channel& ch, const Json::Value& v, std::string* error, const std::string& where)
{
    return applyChannelJson(ch, v, deviceStateParts(), error, where);
}

std::vector<Device> loadDevices(const std::string& path)
{
    return loadDevices(path, deviceStateParts());
}

void saveDevices(const std::string& path, const std::vector<Device>& devices)
{
    saveDevices(path, devices, deviceStateParts());
}

// m_context is built from m_io, m_store, m_log and m_options, which simulator.h declares ahead of
// it, so they are constructed first; moving m_context above them in the header would hand the
// modules unconstructed members.
Simulator::Simulator(Options options, EventLog& log)
    : m_options(std::move(options))
    , m_log(log)
    , m_context { m_io, m_store, m_log, m_options }
    , m_commands(m_store)
{
    // The store's delayed work is posted, so the timer is always created on the I/O thread. The
    // timer lives in a shared_ptr that the completion handler captures, which keeps it alive until
    // it fires; a nonzero ec (for example when the wait is cancelled) skips fn. With ms = 1500, fn
    // runs about 1.5 s after the post is handled.
    m_store.setScheduler([this](int ms, std::function<void()> fn) {
        asio::post(m_io, [this, ms, fn = std::move(fn)] {
            auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(ms));
            timer->async_wait([timer, fn](boost::system::error_code ec) {
                if (!ec)
                    fn();
            });
        });
    });
    // Only moves and going offline or coming back online are logged; every other store event kind
    // is ignored here.
    m_store.subscribe([this](const StoreEvent& e) {
        if (e.kind == StoreEvent::Moved)
            m_log.device(e.id, e.newIp, "moved from " + e.oldIp);
        else if (e.kind == StoreEvent::WentOffline)
            m_log.device(e.id, e.newIp, "off the network");
        else if (e.kind == StoreEvent::CameOnline)
            m_log.device(e.id, e.newIp, "back on the network");
    });
    // The simulator's own commands are registered first, then each module's in list order.
    addCommands();
    // Modules are created here, before load(), but they are only attached to servers and started
    // in run().
    for (const ModuleEntry& entry : modules()) {
        m_modules.push_back(entry.make(m_context));
        m_modules.back()->addCommands(m_commands);
    }
}

// Defined here rather than in the header because the unique_ptr members point to types that
// simulator.h only forward-declares, and deleting them needs the complete types.
Simulator::~Simulator() = default;

void Simulator::load()
{
    std::vector<Device> devices;
    struct stat st;
    // stat() is used only to test whether the state file exists. When it does, it wins over
    // --devices, so a second run resumes what the previous run saved on exit.
    if (!m_options.stateFile.empty() && ::stat(m_options.stateFile.c_str(), &st) == 0) {
        devices = loadDevices(m_options.stateFile);
        m_log.line("resumed " + std::to_string(devices.size()) + " devices from " + m_options.stateFile);
    } else if (!m_options.devicesFile.empty()) {
        devices = loadDevices(m_options.devicesFile);
        m_log.line("loaded " + std::to_string(devices.size()) + " devices from " + m_options.devicesFile);
    } else {
        // A count of zero or less generates nothing and ends in the throw below.
        for (int n = 0; n < m_options.generate.count; ++n) {
            devices.push_back(generateDevice(n, m_options.generate));
            Network& net = devices.back().net;
            // These overrides apply only to generated devices. A web port of 0 or less keeps the
            // generator's port. An HTTPS option of 0 or more replaces only ports that are already
            // nonzero, so an option of 0 sets those ports to 0.
            if (m_options.webPort > 0)
                net.webPort = std::uint16_t(m_options.webPort);
            if (m_options.httpsPort >= 0 && net.httpsPort != 0)
                net.httpsPort = std::uint16_t(m_options.httpsPort);
        }
        m_log.line("generated " + std::to_string(devices.size()) + " devices (seed "
            + std::to_string(m_options.generate.seed) + ")");
    }
    // This also covers a state or devices file that holds no devices.
    if (devices.empty())
        throw std::runtime_error("no devices to play");
    // Firmware is written from the final device list before the store takes it, so a failure here
    // throws before any device is added.
    if (!m_options.firmwareFolder.empty()) {
        std::vector<std::string> written;
        std::string error;
        if (!writeFirmwareFiles(m_options.firmwareFolder, devices, kSampleFirmwareSize, &written, &error))
            throw std::runtime_error("firmware files: " + error);
        m_log.line(
            "wrote " + std::to_string(written.size()) + " firmware images into " + m_options.firmwareFolder);
    }
    // The devices are moved into the store, which leaves the local vector's elements moved-from.
    for (auto& d : devices)
        m_store.add(std::move(d));
}

void Simulator::run()
{
    // The servers are made here and not in the constructor, so a ping handled before run() sees no
    // web server and reports empty port lists.
    m_sessions = std::make_unique<SessionServer>(m_io, m_store, m_log, m_options.sessionPort);
    m_sessions->setRebootMs(m_options.rebootMs);
    m_sessions->setDefaultUser(m_options.generate.defaultUser);
    m_web = std::make_unique<WebServer>(m_store, m_log, m_options.rebootMs);
    m_secrets = std::make_unique<WebSecrets>(m_store, m_log);
    m_secrets->addTo(*m_web);
    Servers servers { *m_sessions, *m_web, *m_secrets };
    // Every module attaches before anything starts, in list order, so a later module's web path
    // replaces an earlier one of the same name.
    for (auto& module : m_modules)
        module->attach(servers);
    // Start order: the session server first, then each module, then the web server.
    m_sessions->start();
    for (auto& module : m_modules)
        module->start();
    m_web->start();
    // Held in a unique_ptr so that the signal set can be destroyed explicitly below, after the
    // signals are blocked.
    auto signals = std::make_unique<asio::signal_set>(m_io, SIGINT, SIGTERM);
    // ec is nonzero when the wait is cancelled, for example when the set is destroyed; stop() is
    // then not called.
    signals->async_wait([this](boost::system::error_code ec, int) {
        if (!ec)
            stop();
    });
    // The control channel opens last: once a test can connect, every device
    // answers.
    if (!m_options.controlPath.empty()) {
        // Control requests reach control(), which runs the command table; the channel opens only
        // when a path is configured.
        m_control = std::make_unique<ControlServer>(
            m_io, m_options.controlPath, [this](const Json::Value& r) { return control(r); }, m_log);
        m_control->start();
    }
    m_log.line("ready: " + std::to_string(m_store.size()) + " devices, session port "
        + std::to_string(m_options.sessionPort) + ", probe port " + std::to_string(m_options.probePort)
        + (m_options.controlPath.empty() ? std::string() : ", control " + m_options.controlPath));
    // Each transport drops what it cannot handle; anything that still
    // escapes a handler is logged and the simulator serves on.
    for (;;) {
        try {
            // run() returns normally once stop() calls m_io.stop() or no work remains, which ends
            // the loop. A handler's exception leaves run() early; Asio allows run() to be called
            // again after that without a restart.
            m_io.run();
            break;
        } catch (const std::exception& e) {
            m_log.line(std::string("handler failed: ") + e.what());
        }
    }
    // A stop request often comes as more than one signal (a test's stop sends
    // one to the process group and one to the process). The signal set puts
    // the default action back when it goes, and a late SIGTERM would then end
    // the process by the signal instead of a clean exit; block them first
    // (this is the only thread) and ignore them from here on.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signals.reset();
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    // Saved after the loop has ended, so no handler can change the store while the snapshot is
    // taken.
    if (!m_options.stateFile.empty())
        save(m_options.stateFile);
    m_log.line("stopped");
}

void Simulator::stop()
{
    // Shutdown is posted so that it runs on the I/O thread with the handlers. The control channel
    // closes first, so no new test request arrives while modules, sessions and the web server
    // stop; m_io.stop() then makes run() return.
    asio::post(m_io, [this] {
        if (m_control)
            m_control->stop();
        for (auto& module : m_modules)
            module->stop();
        if (m_sessions)
            m_sessions->stop();
        if (m_web)
            m_web->stop();
        m_io.stop();
    });
}

void Simulator::save(const std::string& path)
{
    // The store's snapshot is written, and the count in the log line is read from the store
    // afterwards.
    saveDevices(path, m_store.snapshot());
    m_log.line("saved " + std::to_string(m_store.size()) + " devices to " + path);
}

Json::Value Simulator::control(const Json::Value& request)
{
    return m_commands.run(request);
}

void Simulator::addCommands()
{
    // The port lists are empty until run() has created the web server.
    m_commands.add("ping", [this](const Json::Value&, Json::Value out) {
        out["devices"] = m_store.size();
        out["session_port"] = m_options.sessionPort;
        out["probe_port"] = m_options.probePort;
        out["multicast_port"] = m_options.multicastPort;
        out["discovery_port"] = m_options.discoveryPort;
        Json::Value web(Json::arrayValue), https(Json::arrayValue);
        for (auto port : m_web ? m_web->ports(false) : std::set<std::uint16_t>())
            web.append(port);
        for (auto port : m_web ? m_web->ports(true) : std::set<std::uint16_t>())
            https.append(port);
        out["web_ports"] = web;
        out["https_ports"] = https;
        return out;
    });
    m_commands.add("list", [this](const Json::Value&, Json::Value out) {
        Json::Value list(Json::arrayValue);
        // Each device is read on its own by id, so the list is not one atomic view of the store.
        for (int id : m_store.ids())
            m_store.read(id, [&](const Device& d) {
                Json::Value e(Json::objectValue);
                e["index"] = d.index;
                e["ip"] = d.net.ip;
                e["ipv6"] = d.net.ipv6;
                e["mac"] = d.mac;
                e["serial"] = d.serial;
                e["kind"] = kindName(d.kind);
                e["device_type"] = d.deviceType;
                e["model"] = d.model;
                e["channels"] = int(d.channels.size());
                e["activated"] = d.activated;
                e["onvif"] = d.onvif;
                e["online"] = d.online();
                e["sessions"] = d.sessions;
                e["media_port"] = d.net.mediaPort;
                e["web_port"] = d.net.webPort;
                e["https_port"] = d.net.httpsPort;
                list.append(e);
            });
        out["devices"] = list;
        return out;
    });
    m_commands.add("save", [this](const Json::Value& request, Json::Value out) {
        // The request's "path" wins over --state; when both are empty the command fails and
        // nothing is written.
        std::string path = request.get("path", m_options.stateFile).asString();
        if (path.empty())
            return ControlTable::fail(out, "no path: give \"path\" or start with --state");
        save(path);
        out["path"] = path;
        return out;
    });
    m_commands.add("quit", [this](const Json::Value&, Json::Value out) {
        // stop() only posts the shutdown, so this answer goes back before the servers close.
        stop();
        return out;
    });

    m_commands.addForDevice("get", [this](int id, const Json::Value&, Json::Value out) {
        // runtime = true asks deviceToJson for the runtime members as well as the saved ones.
        m_store.read(id, [&](const Device& d) { out["state"] = deviceToJson(d, true); });
        return out;
    });
    // "network", "faults" and "index" are taken out of the plain state: the first two go through
    // the store's own setters, which can refuse a network, and "index" cannot be changed here. The
    // plain members are applied to a copy, so a refused state leaves the device as it was. Each
    // part is stored as soon as it is accepted, so a network refused later leaves the members
    // already applied in place.
    m_commands.addForDevice("set", [this](int id, const Json::Value& request, Json::Value out) {
        const Json::Value& state = request["state"];
        if (!state.isObject())
            return ControlTable::fail(out, "\"state\" must be an object");
        Json::Value rest = state;
        rest.removeMember("network");
        rest.removeMember("faults");
        rest.removeMember("index");
        std::string why;
        bool ok = true;
        m_store.modify(id, [&](Device& d) {
            Device copy = d;
            ok = applyDeviceJson(copy, rest, &why);
            if (ok)
                d = std::move(copy);
        });
        if (!ok)
            return ControlTable::fail(out, why);
        if (state.isMember("network")) {
            Network net;
            m_store.read(id, [&](const Device& d) { net = d.net; });
            if (!applyNetworkJson(net, state["network"], &why) || !m_store.setNetwork(id, net, &why))
                return ControlTable::fail(out, why);
        }
        if (state.isMember("faults")) {
            Faults f;
            m_store.read(id, [&](const Device& d) { f = d.faults; });
            if (!applyFaultsJson(f, state["faults"], &why))
                return ControlTable::fail(out, why);
            m_store.setFaults(id, f);
        }
        m_store.read(id, [&](const Device& d) { out["state"] = deviceToJson(d, true); });
        return out;
    });
    m_commands.addForDevice("fault", [this](int id, const Json::Value& request, Json::Value out) {
        Faults f;
        m_store.read(id, [&](const Device& d) { f = d.faults; });
        // With "clear", the faults go back to their defaults first and the request's fields are
        // then applied on top, so {"clear":true, ...} leaves only what the request sets.
        if (request.get("clear", false).asBool())
            f = Faults {};
        std::string why;
        if (!applyFaultsJson(f, request, &why))
            return ControlTable::fail(out, why);
        m_store.setFaults(id, f);
        out["faults"] = faultsToJson(f);
        // A compact one-line form of the new faults, for the device's log line.
        std::string text = vljson::write_compact(out["faults"]);
        m_store.read(id, [&](const Device& d) { m_log.device(id, d.net.ip, "faults " + text); });
        return out;
    });
    // Answers held by a fault's "hold" fate, over either transport.
    m_commands.addForDevice("held", [this](int id, const Json::Value&, Json::Value out) {
        out["held"] = m_store.heldAnswers(id);
        return out;
    });
    m_commands.addForDevice("release", [this](int id, const Json::Value&, Json::Value out) {
        // Released answers are counted and the count is logged against the device's current IP.
        const int released = m_store.releaseAnswers(id);
        out["released"] = released;
        m_store.read(id, [&](const Device& d) {
            m_log.device(id, d.net.ip, std::to_string(released) + " held answers released");
        });
        return out;
    });
    m_commands.addForDevice("reboot", [this](int id, const Json::Value& request, Json::Value out) {
        int ms = m_options.rebootMs;
        if (request.isMember("seconds")) {
            // At most a day: a larger count would not fit the milliseconds.
            const Json::Value& seconds = request["seconds"];
            // The negated comparison also refuses NaN. A day is 86,400,000 ms, which fits an int;
            // 0.5 becomes 500 ms.
            if (!seconds.isNumeric() || !(seconds.asDouble() >= 0) || seconds.asDouble() > 86400)
                return ControlTable::fail(out, "\"seconds\" must be a number from 0 to 86400");
            ms = int(seconds.asDouble() * 1000);
        }
        // The store refuses a device that is already rebooting, and the command then fails without
        // changing the reboot.
        if (!m_store.reboot(id, ms))
            return ControlTable::fail(out, "the device is rebooting already");
        out["ms"] = ms;
        return out;
    });
    m_commands.addForDevice("received", [this](int id, const Json::Value& request, Json::Value out) {
        Json::Value list(Json::arrayValue);
        bool clear = request.get("clear", false).asBool();
        // Read back outside the store's lock, which every request takes.
        std::deque<KeptReceived> kept;
        m_store.modify(id, [&](Device& d) {
            // With "clear" the kept list is swapped out, which leaves the device's list empty;
            // without it the list is copied and stays on the device.
            if (clear)
                kept.swap(d.received);
            else
                kept = d.received;
        });
        for (const auto& r : kept)
            list.append(r.entry());
        out["received"] = list;
        return out;
    });
}

} // namespace devsim
