/*
 * Serves the simulated devices' HTTP and HTTPS web interface. syncListeners keeps one listener per
 * (port, HTTPS) pair that some device uses, plus port 80 while any device exists. Each request
 * goes through serve: the local address picks the device, the raw head gives the headers, and
 * switchesFor gives a copy of the device's switches (faults, Digest paths, canned answers, pending
 * upgrade). Then the body is read unless the path streams, access is checked, the inspector and
 * the handler or canned answer run, and the fault's changes are applied before the request is
 * noted. expect answers "Expect: 100-continue" for streaming paths, so a refusal leaves before the
 * body. control edits the switches from the test side. m_lock guards paths, switches, nonces,
 * counts, the inspector and the stop flag; m_listenLock guards the listeners.
 */
#include "web/web_server.h"

#include "common/hex.h"
#include "common/json.h"
#include "model/firmware.h"
#include "web/web_listener.h"
#include "wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace devsim
{

namespace
{

constexpr const char* kLogoutPath = "/API/Web/Logout";
constexpr const char* kUpgradePath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr const char* kTokenPath = "/API/Maintenance/SystemUpgrade/Token";
// Read on the default HTTP port whatever the device's web port: every
// device answers it on port 80, and only it there.
constexpr const char* kMediaportPath = "/new-cgi-bin/mediaport.cgi";
constexpr std::uint16_t kDefaultHttpPort = 80;
// checkDigest accepts only this realm, and every challenge names it.
constexpr const char* kDigestRealm = "device";
// Body limit for a request whose path has no route.
constexpr std::size_t kDefaultMaxBody = 1 << 20;
// The noted body is cut at 64 KiB, and body_size then gives the full length.
constexpr std::size_t kNotedBodyMax = 64 * 1024;
// Nonces a device remembers; newNonce forgets the oldest beyond this many.
constexpr std::size_t kMaxNonces = 256; // per device
// How often a held request looks whether it was released.
constexpr int kHoldLookMs = 10;

std::int64_t receivedWallMs()
{
    using namespace std::chrono;
    // Received entries carry wall-clock milliseconds; waits and holds use steady_clock.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool validPathKey(const std::string& path)
{
    // Path keys of control: "*" or text starting with "/". An empty key is refused.
    return path == "*" || (!path.empty() && path[0] == '/');
}

Json::Value faultToJson(const WebFault& f)
{
    Json::Value o(Json::objectValue);
    // Only the members that are set are written. A zero status, delay or times, and false flags,
    // are left out.
    if (f.status)
        o["status"] = f.status;
    if (f.result)
        o["result"] = *f.result;
    if (f.body)
        o["body"] = *f.body;
    if (f.refuse)
        o["refuse"] = *f.refuse;
    if (f.empty)
        o["empty"] = true;
    if (f.location)
        o["location"] = *f.location;
    if (f.delayMs)
        o["delay_ms"] = f.delayMs;
    if (f.hold)
        o["hold"] = true;
    if (f.reset)
        o["reset"] = true;
    if (f.resetAfter)
        o["reset_after"] = true;
    if (f.tls)
        o["tls"] = true;
    if (f.times)
        o["times"] = f.times;
    // after_ms is written only together with "after".
    if (!f.after.empty()) {
        o["after"] = f.after;
        o["after_ms"] = f.afterMs;
    }
    if (f.afterPath)
        o["after_path"] = *f.afterPath;
    return o;
}

bool faultFromJson(const Json::Value& v, WebFault* f, std::string* error)
{
    static const std::set<std::string> known = { "status", "result", "body", "refuse", "empty", "location",
        "delay_ms", "hold", "reset", "reset_after", "tls", "times", "after", "after_ms", "after_path" };
    if (!v.isObject()) {
        *error = "a fault must be an object";
        return false;
    }
    // Every key is checked against the known names before any is read, so a misspelled fault name
    // is an error, not ignored.
    for (const auto& key : v.getMemberNames())
        if (!known.count(key)) {
            *error = "unknown fault " + key;
            return false;
        }
    vljson::reader r(v, vljson::policy::exact, "fault ");
    std::string text;
    // Ranges: status 100 to 599, delay_ms and after_ms 0 to 600000, times 0 to 1000000. The reader
    // records the first failure for r.error().
    r.read("status", f->status, 100, 599);
    // Each optional text is set only when its member is present, so an absent one stays unset
    // rather than empty.
    if (r.read("result", text) && r.found())
        f->result = text;
    if (r.read("body", text) && r.found())
        f->body = text;
    if (r.read("refuse", text) && r.found())
        f->refuse = text;
    r.read("empty", f->empty);
    if (r.read("location", text) && r.found())
        f->location = text;
    r.read("delay_ms", f->delayMs, 0, 600000);
    r.read("hold", f->hold);
    r.read("reset", f->reset);
    r.read("reset_after", f->resetAfter);
    r.read("tls", f->tls);
    r.read("times", f->times, 0, 1000000);
    if (r.read("after", text) && r.found()) {
        // Any other value fails the reader, and f->after stays empty.
        if (text != "byte" && text != "copy" && text != "garbage")
            r.fail("after", "\"byte\", \"copy\" or \"garbage\"");
        else
            f->after = text;
    }
    r.read("after_ms", f->afterMs, 0, 600000);
    if (r.read("after_path", text) && r.found())
        f->afterPath = text;
    if (!r.ok())
        *error = r.error();
    return r.ok();
}

Json::Value switchesToJson(const WebSwitches& sw)
{
    Json::Value o(Json::objectValue);
    o["sessions"] = sw.sessions;
    Json::Value digest(Json::arrayValue);
    for (const auto& p : sw.digest)
        digest.append(p);
    o["digest"] = digest;
    Json::Value faults(Json::objectValue);
    for (const auto& [path, f] : sw.faults)
        faults[path] = faultToJson(f);
    o["faults"] = faults;
    Json::Value answers(Json::objectValue);
    for (const auto& [path, data] : sw.answers)
        answers[path] = data;
    o["answers"] = answers;
    o["tls_refuse"] = sw.refuseTls;
    o["salt_iterations"] = sw.saltIterations;
    // The pending upgrade's head is not shown. "upgrade" is null when nothing is pending.
    if (sw.upgrade) {
        Json::Value u(Json::objectValue);
        u["token"] = sw.upgrade->token;
        u["size"] = Json::UInt64(sw.upgrade->size);
        u["version"] = sw.upgrade->version;
        u["reboot_ms"] = sw.upgrade->rebootMs;
        o["upgrade"] = u;
    } else {
        o["upgrade"] = Json::Value();
    }
    return o;
}

// Whether the request's fault (its path's, else "*") refuses it.
bool refusesBeforeBody(const WebSwitches& sw, const std::string& path)
{
    // A path's own fault shadows "*" even when it does not refuse. With faults {"/a": {"delay_ms":
    // 5}, "*": {"refuse": "x"}}, a request to /a is not refused here.
    auto f = sw.faults.find(path);
    if (f == sw.faults.end())
        f = sw.faults.find("*");
    // A fault with after_path refuses only once armed, matching switchesFor.
    return f != sw.faults.end() && f->second.refuse.has_value() && (!f->second.afterPath || f->second.armed);
}

WebAnswer uploadRefusal(UploadCheck check)
{
    // Both NoToken and WrongToken map to 403 invalid_upgrade_token; the function is only called
    // with a check other than Ok.
    WebAnswer a = check == UploadCheck::NoLength ? WebAnswer::failure("length_required", 411)
        : check == UploadCheck::WrongSize        ? WebAnswer::failure("file_size_mismatch", 400)
                                                 : WebAnswer::failure("invalid_upgrade_token", 403);
    // The connection closes after this answer, so any body the client still sends is never parsed
    // as a next request.
    a.closeAfter = true; // the body, if it comes, is not read
    return a;
}

// The "result" of an upload that is no firmware for the device.
const char* firmwareRefusalResult(vlwire::FirmwareRefusal refusal)
{
    switch (refusal) {
    case vlwire::FirmwareRefusal::wrongKind:
    case vlwire::FirmwareRefusal::wrongModel:
        return "firmware_mismatch";
    case vlwire::FirmwareRefusal::checksum:
        return "firmware_damaged";
    // Every other refusal of the firmware reader is "invalid_firmware".
    default:
        return "invalid_firmware";
    }
}

} // namespace

WebAnswer WebAnswer::success(const Json::Value& data)
{
    WebAnswer a;
    a.body = envelope("success", data);
    return a;
}

WebAnswer WebAnswer::failure(const std::string& result, int status)
{
    WebAnswer a;
    a.status = status;
    // A failure always carries an empty "data" object.
    a.body = envelope(result, Json::Value(Json::objectValue));
    return a;
}

WebAnswer WebAnswer::text(int status, std::string body, std::string contentType)
{
    WebAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = std::move(contentType);
    return a;
}

// Holds a copy of the WebPath, so its handler runs without m_lock.
struct WebServer::Route {
    WebPath path;
};

WebSession openWebSession(DeviceStore& store, int id, const std::string& user, bool https)
{
    // findWebSession compares the whole Cookie header, so a client must send exactly "session=..."
    // and nothing else to be recognised.
    WebSession s { "session=" + vlwire::randomHex(16), vlwire::randomHex(16), user, https };
    store.modify(id, [&](Device& d) { d.webSessions.push_back(s); });
    return s;
}

void endWebSessions(DeviceStore& store, int id)
{
    // Every web session of the device ends, not just one user's.
    store.modify(id, [](Device& d) { d.webSessions.clear(); });
}

WebServer::WebServer(DeviceStore& store, EventLog& log, int rebootMs)
    : m_store(store)
    , m_log(log)
    , m_rebootMs(rebootMs)
    , m_alive(std::make_shared<bool>(true))
{
    std::weak_ptr<bool> alive = m_alive;
    // The callback holds only a weak_ptr, so after destruction the lock fails and the event is
    // ignored.
    m_store.subscribe([this, alive](const StoreEvent& e) {
        if (alive.lock())
            onStoreEvent(e);
    });
    // Built-in paths exist from construction; a later addPath with the same method and path
    // replaces them.
    addBuiltInPaths();
}

WebServer::~WebServer()
{
    stop();
    *m_alive = false;
}

void WebServer::addPath(const std::string& path, WebPath p)
{
    // The key is method and path; a second path with the same pair replaces the first.
    std::lock_guard<std::mutex> hold(m_lock);
    std::string method = p.method;
    m_paths[{ method, path }] = std::move(p);
}

void WebServer::setInspector(std::function<void(WebCall&)> inspect)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_inspect = std::move(inspect);
}

void WebServer::start()
{
    // A port clash throws before any listener or TLS context exists.
    std::string clash = m_store.portClash();
    if (!clash.empty())
        throw std::runtime_error("web interface: " + clash);
    m_tls = makeSelfSignedContext("device");
    // The hello callback gets this server, so it can look up the device's tls_refuse switch.
    SSL_CTX_set_client_hello_cb(m_tls.get(), &WebServer::onClientHello, this);
    {
        std::lock_guard<std::mutex> hold(m_listenLock);
        // Set before syncListeners, which opens nothing while m_started is false.
        m_started = true;
    }
    // A port that cannot be had (taken, or privileged outside the lab)
    // leaves the other transports and ports serving; the log tells.
    for (const auto& error : syncListeners())
        m_log.line("web interface: " + error);
}

void WebServer::stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Wakes every sleepUnlessStopping at once. Delayed or held requests then answer with a
        // reset.
        m_stopping = true;
    }
    m_stopWake.notify_all();
    // Joined without the lock: a request being served may still move its
    // device, and the listeners' threads must not wait for this one.
    std::map<std::pair<std::uint16_t, bool>, std::unique_ptr<WebListener>> listeners;
    std::vector<std::thread> retiring;
    {
        std::lock_guard<std::mutex> hold(m_listenLock);
        m_started = false;
        listeners.swap(m_listeners);
        retiring.swap(m_retiring);
    }
    // Every listener is halted before any is closed.
    for (auto& [key, listener] : listeners)
        listener->halt();
    for (auto& [key, listener] : listeners)
        listener->close();
    // Threads started by syncListeners for retired listeners are joined here, and only here.
    for (auto& t : retiring)
        t.join();
}

std::set<std::uint16_t> WebServer::ports(bool https) const
{
    std::lock_guard<std::mutex> hold(m_listenLock);
    std::set<std::uint16_t> out;
    for (const auto& [key, listener] : m_listeners)
        if (key.second == https)
            out.insert(key.first);
    return out;
}

void WebServer::onStoreEvent(const StoreEvent& e)
{
    // A moved device may need new ports and leave old ones unused.
    if (e.kind == StoreEvent::Moved) {
        for (const auto& error : syncListeners())
            m_log.line("web interface: " + error);
    } else if (e.kind == StoreEvent::WentOffline) {
        // A token lives in the device's memory: gone with a reboot.
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_switches.find(e.id);
        // Only the pending upgrade goes; faults, Digest paths and canned answers survive the
        // reboot.
        if (it != m_switches.end())
            it->second.upgrade.reset();
    }
}

std::vector<std::string> WebServer::syncListeners()
{
    std::vector<std::string> errors;
    std::lock_guard<std::mutex> hold(m_listenLock);
    if (!m_started)
        return errors;
    std::set<std::pair<std::uint16_t, bool>> want;
    // The wanted set: every HTTP web port, port 80 while the store holds any device, and every
    // HTTPS port. When a device moves from 8080 to 8081 and no other device uses 8080, 8080 is
    // retired and 8081 opened.
    for (auto port : m_store.webPorts(false))
        want.insert({ port, false });
    if (m_store.size() > 0)
        want.insert({ kDefaultHttpPort, false });
    for (auto port : m_store.webPorts(true))
        want.insert({ port, true });
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (want.count(it->first)) {
            ++it;
            continue;
        }
        // The port is free at once; the threads end on their own time (this
        // may be one of them).
        it->second->halt();
        // The close runs on its own thread, joined in stop, because syncListeners can be called
        // from a request thread of this very listener through a store event.
        m_retiring.emplace_back([listener = std::move(it->second)]() mutable { listener->close(); });
        m_log.line(std::string("web interface: port ") + std::to_string(it->first.first) + " ("
            + (it->first.second ? "HTTPS" : "HTTP") + ") closed");
        it = m_listeners.erase(it);
    }
    for (const auto& [port, https] : want)
        if (!m_listeners.count({ port, https }))
            openListener(port, https, &errors);
    return errors;
}

void WebServer::openListener(std::uint16_t port, bool https, std::vector<std::string>* errors)
{
    // The accept callback answers whether an online device owns the local address on this port;
    // only then is the connection counted.
    auto listener = std::make_unique<WebListener>(
        port, https ? m_tls.get() : nullptr, [this, port, https](const std::string& ip) {
            auto id = deviceFor(ip, port, https);
            if (id)
                countConnection(*id);
            return id.has_value();
        });
    WebListener* l = listener.get();
    auto withBody = [this, l](const httplib::Request& q, httplib::Response& s,
                        const httplib::ContentReader& body) { serve(*l, q, s, &body); };
    auto withoutBody
        = [this, l](const httplib::Request& q, httplib::Response& s) { serve(*l, q, s, nullptr); };
    // Methods that may carry a body get the ContentReader; GET and OPTIONS are served with none.
    listener->Post(".*", withBody);
    listener->Put(".*", withBody);
    listener->Patch(".*", withBody);
    listener->Delete(".*", withBody);
    listener->Get(".*", withoutBody);
    listener->Options(".*", withoutBody);
    listener->set_expect_100_continue_handler(
        [this, l](const httplib::Request& q, httplib::Response& s) { return expect(*l, q, s); });
    listener->set_exception_handler(
        [this](const httplib::Request& q, httplib::Response& s, std::exception_ptr ep) {
            std::string what = "unknown exception";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            m_log.line("web interface: " + q.method + " " + q.path + " failed: " + what);
            s.status = 500;
            s.set_content(envelope("error", Json::Value(Json::objectValue)), "application/json");
        });
    // The first batch of a lab's clients finds its threads waiting.
    listener->keepThreadsReady();
    std::string error;
    // A listener that fails to start is not kept, so the next syncListeners tries that port again.
    if (!listener->start(&error)) {
        errors->push_back(error);
        return;
    }
    m_log.line(
        std::string("web interface: ") + (https ? "HTTPS" : "HTTP") + " on port " + std::to_string(port));
    m_listeners[{ port, https }] = std::move(listener);
}

std::optional<int> WebServer::deviceFor(const std::string& localIp, std::uint16_t port, bool https) const
{
    auto id = m_store.findByIp(localIp);
    if (!id)
        return std::nullopt;
    bool serves = false;
    m_store.read(*id, [&](const Device& d) {
        // The device must be online. The port must be its web or HTTPS port, or 80 over plain HTTP
        // for any device. A device with webPort 8080 is found on HTTP 80, where serve then allows
        // only mediaport, but not on HTTPS 80 unless its httpsPort is 80.
        serves = d.online()
            && ((https ? d.net.httpsPort : d.net.webPort) == port || (!https && port == kDefaultHttpPort));
    });
    return serves ? id : std::nullopt;
}

std::optional<WebServer::Route> WebServer::route(
    const std::string& method, const std::string& path, bool https) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only an exact method and path match counts. An httpOnly path does not exist over HTTPS and
    // answers 404 there.
    auto it = m_paths.find({ method, path });
    if (it == m_paths.end() || (it->second.httpOnly && https))
        return std::nullopt;
    return Route { it->second };
}

void WebServer::inspect(WebCall& call)
{
    // The inspector is copied under the lock and called without it. It runs only for a JSON object
    // body.
    std::function<void(WebCall&)> look;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        look = m_inspect;
    }
    if (look && call.json.isObject())
        look(call);
}

void WebServer::armFaultsAfter(int id, const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_switches.find(id);
    if (it == m_switches.end())
        return;
    // Every fault of the device that waits for this path is armed, whatever path it is kept under.
    for (auto& [key, f] : it->second.faults)
        if (f.afterPath && *f.afterPath == path)
            f.armed = true;
}

WebSwitches WebServer::switchesFor(int id, const std::string& path, WebFault* fault)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_switches.find(id);
    // An unknown device gets default switches: sessions and Digest as WebSwitches defaults, and no
    // faults.
    if (it == m_switches.end())
        return WebSwitches {};
    if (fault) {
        auto f = it->second.faults.find(path);
        if (f == it->second.faults.end())
            f = it->second.faults.find("*");
        // A fault waiting for its write does not act yet.
        if (f != it->second.faults.end() && (!f->second.afterPath || f->second.armed)) {
            *fault = f->second;
            if (f->second.times > 0 && --f->second.times == 0)
                it->second.faults.erase(f);
        }
    }
    return it->second;
}

std::string WebServer::newNonce(int device)
{
    // The random nonce is made before the lock is taken.
    std::string nonce = vlwire::randomHex(16);
    std::lock_guard<std::mutex> hold(m_lock);
    auto& nonces = m_nonces[device];
    nonces.push_back(nonce);
    // The deque is in issue order, so pop_front forgets the oldest nonce. A challenge older than
    // 256 newer ones is then answered as Missing.
    while (nonces.size() > kMaxNonces)
        nonces.pop_front();
    return nonce;
}

bool WebServer::knownNonce(int device, const std::string& nonce) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_nonces.find(device);
    return it != m_nonces.end() && std::find(it->second.begin(), it->second.end(), nonce) != it->second.end();
}

WebServer::Digest WebServer::checkDigest(const WebCall& call, std::string* user) const
{
    auto header = headerValue(call.headers, "Authorization");
    auto c = header ? parseDigestAuthorization(*header) : std::nullopt;
    // Missing covers an absent or non-Digest header, another realm, a uri that differs from the
    // request target (query included), and a nonce never issued or already forgotten. Nonces are
    // not removed on use.
    if (!c || c->realm != kDigestRealm || c->uri != call.request.target || !knownNonce(call.device, c->nonce))
        return Digest::Missing;
    // The username goes out even when the password check then fails.
    if (user)
        *user = c->username;
    Digest outcome = Digest::UnknownUser;
    m_store.read(call.device, [&](const Device& d) {
        const User* u = d.findUser(c->username);
        if (!u)
            outcome = Digest::UnknownUser;
        else if (digestResponse(*c, u->password, call.request.method) != c->response)
            outcome = Digest::WrongPassword;
        else
            outcome = u->enabled ? Digest::Ok : Digest::Disabled;
    });
    return outcome;
}

WebAnswer WebServer::digestChallenge(const WebCall& call, const std::string& result)
{
    WebAnswer a = WebAnswer::failure(result, 401);
    // Each challenge issues a fresh nonce.
    a.headers.emplace_back("WWW-Authenticate",
        std::string("Digest realm=\"") + kDigestRealm + "\", qop=\"auth\", algorithm=MD5, nonce=\""
            + newNonce(call.device) + "\"");
    return a;
}

std::optional<WebAnswer> WebServer::checkAccess(WebCall& call, const Route& route, const WebSwitches& sw)
{
    const std::string& path = call.request.path;
    // Digest applies when the path or "*" is listed. It is checked before the session, so a
    // request failing both gets the 401 challenge.
    if (sw.digest.count(path) || sw.digest.count("*")) {
        bool ok = checkDigest(call) == Digest::Ok;
        call.note["digest"] = ok;
        if (!ok)
            return digestChallenge(call, "unauthorized");
    }
    // A session is needed only when the path asks for one and the sessions switch is on.
    if (route.path.needsSession && sw.sessions && !call.session)
        return WebAnswer::failure("session_invalid", 401);
    return std::nullopt;
}

bool WebServer::sleepUnlessStopping(int ms)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Returns true when the full time passed, and false as soon as stop is under way, at once if
    // it already was.
    return !m_stopWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

bool WebServer::waitForRelease(const WebCall& call)
{
    auto released = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared so that the store's release callback can still set it after this call has
    // returned.
    m_store.holdAnswer(call.device, [released] { released->store(true); });
    // Said at once, so a test can act while the request is held.
    m_log.device(call.device, call.ip,
        "web " + call.request.method + " " + call.request.path + ": held until released");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldLimitMs);
    while (!released->load()) {
        // After kHoldLimitMs the request goes on as released; only a stop makes the caller reset.
        if (std::chrono::steady_clock::now() >= until)
            return true;
        if (!sleepUnlessStopping(kHoldLookMs))
            return false;
    }
    return true;
}

void WebServer::countConnection(int id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_counts[id].connections;
}

void WebServer::note(const WebCall& call, const WebAnswer* answer, const char* fault)
{
    // Only requests that got an answer count as answered; resets and TLS breaks do not.
    if (answer) {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_counts[call.device].answered;
    }
    Received r;
    r.timeMs = receivedWallMs();
    r.transport = "web";
    r.what = call.request.path;
    // The handler's notes come first; the fixed members below overwrite any of the same name.
    Json::Value d = call.note;
    d["method"] = call.request.method;
    d["path"] = call.request.path;
    d["target"] = call.request.target;
    d["scheme"] = call.https ? "https" : "http";
    d["port"] = call.port;
    d["peer"] = call.request.remote_addr + ":" + std::to_string(call.request.remote_port);
    Json::Value headers(Json::arrayValue);
    for (const auto& [name, value] : call.headers) {
        Json::Value h(Json::arrayValue);
        h.append(name);
        h.append(value);
        headers.append(std::move(h));
    }
    d["headers"] = std::move(headers);
    // An upload notes "size", so its image body is never copied into the entry. Any other 100 KiB
    // body keeps its first 65536 bytes plus body_size.
    if (!d.isMember("size")) {
        d["body"] = call.body.substr(0, kNotedBodyMax);
        if (call.body.size() > kNotedBodyMax)
            d["body_size"] = Json::UInt64(call.body.size());
    }
    d["authorized"] = call.session.has_value();
    if (answer) {
        d["status"] = answer->status;
        Json::Value parsed;
        // "result" is noted only when the answer body is a JSON object with a string result.
        if (parseJsonBody(answer->body, &parsed) && parsed["result"].isString())
            d["result"] = parsed["result"];
    }
    if (fault)
        d["fault"] = fault;
    r.detail = std::move(d);
    m_store.noteReceived(call.device, std::move(r));
    m_log.device(call.device, call.ip,
        "web " + call.request.method + " " + call.request.path + (call.https ? " (https)" : "") + " -> "
            + (fault ? std::string(fault) : std::to_string(answer ? answer->status : 0)));
}

void WebServer::serve(WebListener& listener, const httplib::Request& req, httplib::Response& res,
    const httplib::ContentReader* body)
{
    WebConnection* conn = WebListener::current();
    // Nothing is done without the listener's connection object.
    if (!conn)
        return;
    auto id = deviceFor(req.local_addr, listener.port(), listener.https());
    if (!id) {
        // Gone since the connection came (moved, rebooting, off the network).
        conn->resetInstead();
        return;
    }
    // HTTP port 80 serves mediaport for every device. Other paths on 80 are served only by a
    // device whose web port is 80; any other device resets.
    if (!listener.https() && listener.port() == kDefaultHttpPort && req.path != kMediaportPath) {
        bool webPort = false;
        m_store.read(*id, [&](const Device& d) { webPort = d.net.webPort == kDefaultHttpPort; });
        if (!webPort) {
            // Port 80 of a device whose web interface is elsewhere.
            conn->resetInstead();
            return;
        }
    }
    // Headers come from the raw head, in the order sent and with empty values kept.
    HeaderList headers = parseHeaderBlock(conn->head());
    WebFault fault;
    // A fault with a count is spent here, before anything else about the request is known.
    WebSwitches sw = switchesFor(*id, req.path, &fault);
    WebCall call(m_store, *id, req.local_addr, listener.https(), listener.port(), req, headers);
    call.saltIterations = sw.saltIterations;
    bool consumed = false;
    // A request with neither a length nor chunks has no body (cpp-httplib
    // would wait for the client to close).
    bool hasBody = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
    if (body && hasBody)
        call.readBody = [body, &consumed](const std::function<bool(const char*, size_t)>& receive) {
            consumed = true;
            return (*body)([&](const char* data, size_t n) { return receive(data, n); });
        };
    else
        call.readBody = [&req, &consumed](const std::function<bool(const char*, size_t)>& receive) {
            consumed = true;
            // A body already held by the request is handed over in one piece; an empty one
            // succeeds at once.
            return req.body.empty() || receive(req.body.data(), req.body.size());
        };
    m_store.read(*id, [&](const Device& d) {
        if (const WebSession* s = findWebSession(d.webSessions, headers))
            call.session = *s;
    });

    if (fault.delayMs > 0)
        // Said at once, so a test can act while the answer is held back.
        m_log.device(call.device, call.ip,
            "web " + req.method + " " + req.path + ": the answer waits " + std::to_string(fault.delayMs)
                + " ms");
    // Order of the connection faults: delay, then hold, then reset or TLS break. A stop during
    // either wait resets.
    if (fault.delayMs > 0 && !sleepUnlessStopping(fault.delayMs)) {
        conn->resetInstead();
        return;
    }
    if (fault.hold && !waitForRelease(call)) {
        conn->resetInstead();
        return;
    }
    if (fault.reset || fault.tls) {
        // A TLS break needs an HTTPS listener; on plain HTTP a "tls" fault resets instead.
        bool tls = fault.tls && listener.https();
        if (tls)
            conn->breakTls();
        else
            conn->resetInstead();
        note(call, nullptr, tls ? "tls" : "reset");
        return;
    }

    std::optional<Route> r = route(req.method, req.path, listener.https());
    auto canned = sw.answers.find(req.path);
    // A canned answer only serves POST. It also makes a path without a route reachable, through a
    // default WebPath.
    bool hasCanned = canned != sw.answers.end() && req.method == "POST";
    if (!r && hasCanned)
        r = Route {};
    std::optional<WebAnswer> answer;
    // Bodies of paths that do not stream are read before anything is
    // decided, so that a kept-alive connection stays in step.
    if (!r || !r->path.streamBody) {
        std::size_t max = r ? r->path.maxBody : kDefaultMaxBody;
        bool tooLong = false;
        bool whole = call.readBody([&](const char* data, size_t n) {
            if (call.body.size() + n > max) {
                tooLong = true;
                return false;
            }
            call.body.append(data, n);
            return true;
        });
        if (tooLong) {
            answer = WebAnswer::failure("body_too_large", 413);
            answer->closeAfter = true;
        } else if (!whole) {
            answer = WebAnswer::failure("bad_request", 400);
            answer->closeAfter = true;
        }
    }
    if (!answer) {
        // Order of refusals: no route, then access, then JSON that fails to parse, for JSON paths
        // that do not stream.
        if (!r)
            answer = WebAnswer::failure("not_found", 404);
        else if (auto refusal = checkAccess(call, *r, sw))
            answer = std::move(refusal);
        else if (r->path.json && !r->path.streamBody && !parseJsonBody(call.body, &call.json))
            answer = WebAnswer::failure("invalid_json", 400);
    }
    if (!answer && fault.refuse) {
        // Refused before the device acts: it holds what it held.
        answer = WebAnswer::failure(*fault.refuse, 200);
    } else if (!answer) {
        // The inspector runs before the handler, so the handler sees WebCall::secrets; it also
        // spends the transfer keys the request names.
        inspect(call);
        // A canned answer takes precedence over a route's own handler.
        if (hasCanned)
            answer = WebAnswer::success(canned->second);
        else if (r->path.handle)
            answer = r->path.handle(call);
        else
            answer = WebAnswer::failure("not_found", 404);
        // Faults waiting for this path are armed only when the request got this far, not when it
        // was refused or failed before.
        armFaultsAfter(*id, req.path);
    }
    if (r && r->path.streamBody && !consumed) {
        // Answered before the body was read: the device took none of it.
        answer->closeAfter = true;
        call.note["before_body"] = true;
    }

    if (fault.status)
        answer->status = fault.status;
    if (fault.result)
        answer->body = withResult(answer->body, *fault.result);
    // A fault body replaces everything, including a fault "result" rewritten just before. "empty"
    // then clears even that.
    if (fault.body) {
        answer->body = *fault.body;
        answer->contentType = "text/html";
    }
    if (fault.empty)
        answer->body.clear();
    if (fault.location)
        answer->headers.push_back({ "Location", *fault.location });

    // The upload handler asks for a reset when the link is cut at dropAfter; no answer is sent or
    // counted.
    if (answer->resetInstead) {
        conn->resetInstead();
        note(call, nullptr, "drop_after");
        return;
    }
    // The handler has already acted; only its answer is lost.
    if (fault.resetAfter) {
        // The device took the request; its answer is lost on the way.
        conn->resetInstead();
        note(call, nullptr, "reset_after");
        return;
    }
    if (answer->closeAfter)
        conn->closeAfter();
    // Extra bytes follow the answer after after_ms: one byte, a copy of the answer, or garbage.
    if (!fault.after.empty())
        conn->sendAfterAnswer(fault.after == "byte" ? WebConnection::After::Byte
                : fault.after == "copy"             ? WebConnection::After::Copy
                                                    : WebConnection::After::Garbage,
            fault.afterMs);
    res.status = answer->status;
    for (const auto& [name, value] : answer->headers)
        res.set_header(name, value);
    // With an empty body no content is set at all.
    if (!answer->body.empty())
        res.set_content(answer->body, answer->contentType.c_str());
    note(call, &*answer, nullptr);
}

// Called for "Expect: 100-continue". Returning 100 lets the body come; any other status is the
// answer instead, without the body. Paths that do not stream always get 100, and serve reads their
// body as usual.
int WebServer::expect(WebListener& listener, const httplib::Request& req, httplib::Response& res)
{
    WebConnection* conn = WebListener::current();
    try {
        auto id = conn ? deviceFor(req.local_addr, listener.port(), listener.https()) : std::nullopt;
        if (!id) {
            // A device gone since the connection was made is reset, with 503 as the returned
            // status.
            if (conn)
                conn->resetInstead();
            res.status = 503;
            return res.status;
        }
        auto r = route(req.method, req.path, listener.https());
        if (!r || !r->path.streamBody)
            return 100;
        HeaderList headers = parseHeaderBlock(conn->head());
        // Without a fault pointer switchesFor spends no fault count.
        WebSwitches sw = switchesFor(*id, req.path, nullptr);
        WebCall call(m_store, *id, req.local_addr, listener.https(), listener.port(), req, headers);
        m_store.read(*id, [&](const Device& d) {
            if (const WebSession* s = findWebSession(d.webSessions, headers))
                call.session = *s;
        });
        std::optional<WebAnswer> refusal = checkAccess(call, *r, sw);
        // For the upload path beforeBody checks the upgrade token and Content-Length against the
        // pending upgrade.
        if (!refusal && r->path.beforeBody)
            refusal = r->path.beforeBody(call);
        if (!refusal && refusesBeforeBody(sw, req.path)) {
            // A device that refuses the request does so before its body
            // leaves (the fault is spent here, as the request's).
            WebFault fault;
            // This call spends one of the fault's times, as serve would have for this request.
            switchesFor(*id, req.path, &fault);
            if (fault.refuse) {
                // A refusing fault answers with its own status when it has one, else 200.
                refusal = WebAnswer::failure(*fault.refuse, fault.status ? fault.status : 200);
                call.note["fault"] = "refuse";
            }
        }
        if (!refusal)
            return 100;
        // The client sends no body after a refusal; whatever it does send is
        // not read.
        conn->closeAfter();
        call.note["before_body"] = true;
        res.status = refusal->status;
        for (const auto& [name, value] : refusal->headers)
            res.set_header(name, value);
        res.set_content(refusal->body, refusal->contentType.c_str());
        note(call, &*refusal, nullptr);
        return res.status;
    } catch (const std::exception& e) {
        m_log.line("web interface: " + req.method + " " + req.path + " failed before its body: " + e.what());
        // Any exception before the body closes the connection with 500.
        if (conn)
            conn->closeAfter();
        res.status = 500;
        return res.status;
    }
}

void WebServer::addBuiltInPaths()
{
    WebPath logout;
    // An unknown or absent session is not refused here.
    logout.needsSession = false; // a logout always succeeds; it ends the session it names
    logout.handle = [this](WebCall& c) {
        // Only the first session with this cookie is removed; the user's other sessions stay.
        if (c.session) {
            std::string cookie = c.session->cookie;
            m_store.modify(c.device, [&](Device& d) {
                for (auto it = d.webSessions.begin(); it != d.webSessions.end(); ++it)
                    if (it->cookie == cookie) {
                        d.webSessions.erase(it);
                        break;
                    }
            });
            m_log.device(c.device, c.ip, "web session of " + c.session->user + " ended (logout)");
        }
        return WebAnswer::success();
    };
    addPath(kLogoutPath, std::move(logout));

    WebPath upgrade;
    // The upload streams, so serve never buffers the image; beforeBody runs in expect, and upload
    // repeats the checks for clients that send no Expect header.
    upgrade.json = false;
    upgrade.streamBody = true;
    upgrade.beforeBody = [this](WebCall& c) -> std::optional<WebAnswer> {
        UploadExpectation want;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            auto it = m_switches.find(c.device);
            // Without a pending upgrade the expectation has an empty token, which checkUpload
            // reads as NoToken.
            if (it != m_switches.end() && it->second.upgrade)
                want = { it->second.upgrade->token, it->second.upgrade->size };
        }
        UploadCheck check = checkUpload(c.headers, want);
        c.note["check"] = uploadCheckName(check);
        if (check != UploadCheck::Ok)
            return uploadRefusal(check);
        return std::nullopt;
    };
    upgrade.handle = [this](WebCall& c) { return upload(c); };
    addPath(kUpgradePath, std::move(upgrade));

    // The token that the upload must carry: after the secondary
    // authentication, for an announced size and (when given) the image's
    // first 1024 bytes. A new token replaces a pending one.
    WebPath token;
    token.handle = [this](WebCall& c) {
        // The same request must carry a secondary authentication the inspector found "ok". Every
        // refusal here is answered with status 200 and its reason as "result".
        if (c.secrets.secondaryAuth != "ok") {
            c.note["check"]
                = c.secrets.secondaryAuth.empty() ? "no secondary authentication" : c.secrets.secondaryAuth;
            return WebAnswer::failure("secondary_authentication_failed", 200);
        }
        std::int64_t maxSize = 0;
        m_store.read(c.device, [&](const Device& d) { maxSize = d.upgrade.maxSize; });
        std::string why;
        // The device's maxSize bounds "file_size".
        const auto request = readTokenRequest(c.json, std::uint64_t(maxSize), &why);
        if (!request) {
            c.note["check"] = why;
            return WebAnswer::failure(why, 200);
        }
        WebSwitches::Upgrade up;
        up.token = vlwire::randomHex(16);
        up.size = request->size;
        up.head = request->head;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The new token replaces the whole pending upgrade, including a version or reboot time
            // set through control.
            m_switches[c.device].upgrade = up;
        }
        c.note["size"] = Json::UInt64(up.size);
        c.note["file_name"] = request->fileName;
        c.note["head"] = !up.head.empty();
        if (!up.head.empty())
            c.note["head_hex"] = vlhex::to_hex(up.head); // the 1024 numbers as bytes
        c.note["token"] = up.token;
        Json::Value data(Json::objectValue);
        data["upgrade_token"] = up.token;
        return WebAnswer::success(data);
    };
    addPath(kTokenPath, std::move(token));

    // Whether the device still waits for its first password.
    WebPath mediaport;
    // GET only, HTTP only, and without a session: a device that is not activated answers
    // "FirstLoginFlag=1\n", an activated one "FirstLoginFlag=0\n".
    mediaport.method = "GET";
    mediaport.needsSession = false;
    mediaport.json = false;
    mediaport.httpOnly = true;
    mediaport.handle = [this](WebCall& c) {
        bool activated = true;
        m_store.read(c.device, [&](const Device& d) { activated = d.activated; });
        c.note["flag"] = activated ? 0 : 1;
        return WebAnswer::text(
            200, std::string("FirstLoginFlag=") + (activated ? "0" : "1") + "\n", "text/plain");
    };
    addPath(kMediaportPath, std::move(mediaport));
}

WebAnswer WebServer::upload(WebCall& c)
{
    // A copy of the pending upgrade. Its token is compared again at the end, because another
    // upload or a new token may change it meanwhile.
    WebSwitches::Upgrade want;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_switches.find(c.device);
        if (it != m_switches.end() && it->second.upgrade)
            want = *it->second.upgrade;
    }
    std::uint64_t dropAfter = 0;
    vlwire::FirmwareReader::Expect expect;
    // FirmwareReader takes a 32-bit length, so a size above 0xFFFFFFFF is clamped to that value.
    expect.length = std::uint32_t(std::min<std::uint64_t>(want.size, 0xFFFFFFFFu));
    m_store.read(c.device, [&](const Device& d) {
        dropAfter = std::uint64_t(d.upgrade.dropAfter);
        expect.model = d.model;
        expect.requireHead = d.upgrade.requireHead;
    });
    // The headers are checked again for uploads that came without "Expect: 100-continue".
    UploadReceipt receipt(c.headers, { want.token, want.size }, want.head, dropAfter);
    c.note["check"] = uploadCheckName(receipt.check());
    if (receipt.check() != UploadCheck::Ok)
        return uploadRefusal(receipt.check());

    // The image is judged as it arrives, as over VLNet; the answer waits
    // for the whole body either way.
    vlwire::FirmwareReader reader(expect);
    vlwire::FirmwareRefusal refused = vlwire::FirmwareRefusal::none;
    std::string why;
    // receipt.take ends the reading when the link is cut. The firmware reader is fed only until
    // its first refusal, but the body is still read to its end before the answer.
    const bool whole = c.readBody([&](const char* data, size_t n) {
        if (!receipt.take(data, n))
            return false;
        if (refused == vlwire::FirmwareRefusal::none)
            refused = reader.take(reinterpret_cast<const std::uint8_t*>(data), n, &why);
        return true;
    });
    const UploadReceipt::Outcome outcome = receipt.finish(whole);
    // serve turns resetInstead into a reset, so the client gets no answer.
    if (outcome == UploadReceipt::Outcome::Dropped) {
        c.note["dropped"] = Json::UInt64(receipt.received());
        WebAnswer a = WebAnswer::failure("upload_dropped", 400);
        a.resetInstead = true;
        return a;
    }
    c.note["size"] = Json::UInt64(receipt.received());
    c.note["sha256"] = receipt.sha256();
    if (outcome == UploadReceipt::Outcome::Incomplete) {
        c.note["check"] = "incomplete";
        WebAnswer a = WebAnswer::failure("upload_incomplete", 400);
        a.closeAfter = true;
        return a;
    }
    // A head mismatch returns before the token block, so the pending token stays.
    if (outcome == UploadReceipt::Outcome::HeadMismatch) {
        c.note["check"] = "head";
        return WebAnswer::failure("upgrade_head_mismatch", 400);
    }
    {
        // Two uploads with one token: the first to arrive whole takes it.
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_switches.find(c.device);
        // Of two uploads with one token, the first to arrive whole spends it; the other, or one
        // whose token a newer request replaced, is refused as NoToken.
        if (it == m_switches.end() || !it->second.upgrade || it->second.upgrade->token != want.token) {
            c.note["check"] = uploadCheckName(UploadCheck::NoToken);
            return uploadRefusal(UploadCheck::NoToken);
        }
        // The token is spent before the image is judged, so a refused image spends it too.
        it->second.upgrade.reset();
    }
    if (refused == vlwire::FirmwareRefusal::none)
        refused = reader.finish(&why);
    if (refused != vlwire::FirmwareRefusal::none) {
        // A file that is no firmware for this device: nothing is flashed,
        // and the token is spent, as a device that has looked at an image
        // forgets its upgrade.
        c.note["check"] = "firmware";
        c.note["firmware"] = vlwire::firmwareRefusalName(refused);
        c.note["error"] = why;
        m_log.device(c.device, c.ip, "firmware refused: " + why);
        return WebAnswer::failure(firmwareRefusalResult(refused), 400);
    }
    // The device flashes first (its sessions stay, so that the client sees
    // the answer and logs out), then reboots into the new version: the
    // switch's, else its head's.
    const vlwire::FirmwareHead* head = reader.head();
    // The control switch's version is used when it is set, else the version in the image's head
    // when there is one.
    const std::string version = flashAndReboot(
        m_store, c.device, want.version.empty() && head ? head->version : want.version, want.rebootMs);
    c.note["version"] = version;
    m_log.device(c.device, c.ip,
        "firmware " + version + " received (" + std::to_string(receipt.received())
            + " bytes), flashing, then rebooting into it");
    return WebAnswer::success();
}

Json::Value WebServer::control(int id, const Json::Value& r, std::string* error)
{
    auto fail = [&](const std::string& why) {
        *error = why;
        return Json::Value();
    };
    // An object keyed by paths: calls `each` with every path and its value.
    auto paths
        = [&](const char* key, const std::function<bool(const std::string&, const Json::Value&)>& each) {
              // An absent key is no error; a present key must be an object whose every key is a
              // valid path.
              if (!vljson::has(r, key))
                  return true;
              if (!r[key].isObject()) {
                  *error = std::string(key) + " must be an object of paths";
                  return false;
              }
              for (const auto& path : r[key].getMemberNames()) {
                  if (!validPathKey(path)) {
                      *error = std::string(key) + ": a path begins with \"/\" (or is \"*\"): " + path;
                      return false;
                  }
                  if (!each(path, r[key][path]))
                      return false;
              }
              return true;
          };

    vljson::reader top(r, vljson::policy::exact);
    // With "clear" the switches start from defaults instead of the device's current ones.
    bool clear = top.flag("clear");
    std::optional<std::pair<std::string, bool>> login;
    if (vljson::has(r, "login")) {
        vljson::reader l(r["login"], vljson::policy::exact, "login.");
        std::string user = l.text("user", "admin");
        bool https = l.flag("https");
        // The login user must exist on the device; it is checked before m_lock is taken.
        if (!r["login"].isObject() || !l.ok())
            return fail(l.ok() ? "login must be {\"user\": text, \"https\": bool}" : l.error());
        bool known = false;
        m_store.read(id, [&](const Device& d) { known = d.findUser(user) != nullptr; });
        if (!known)
            return fail("no user " + user + " on the device");
        login = std::make_pair(user, https);
    }

    Json::Value out(Json::objectValue);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        WebSwitches sw;
        // Every change is made to this copy and stored only at the end, so a failed request leaves
        // the switches as they were.
        if (auto it = m_switches.find(id); !clear && it != m_switches.end())
            sw = it->second;
        top.read("sessions", sw.sessions);
        top.read("tls_refuse", sw.refuseTls);
        // salt_iterations ranges from 0 to 100000000; 0 means kSaltIterations when keys are
        // issued.
        top.read("salt_iterations", sw.saltIterations, 0, 100000000);
        if (!top.ok())
            return fail(top.error());
        bool ok = paths("digest", [&](const std::string& path, const Json::Value& on) {
            if (!on.isBool()) {
                *error = "digest: " + path + " must be true or false";
                return false;
            }
            if (on.asBool())
                sw.digest.insert(path);
            else
                sw.digest.erase(path);
            return true;
        }) && paths("faults", [&](const std::string& path, const Json::Value& v) {
            WebFault f;
            // null removes a fault. Any other value replaces the path's fault with a new, unarmed
            // one, so sending a fault again disarms it.
            if (v.isNull())
                sw.faults.erase(path);
            else if (!faultFromJson(v, &f, error))
                return false;
            else
                sw.faults[path] = f;
            return true;
        }) && paths("answers", [&](const std::string& path, const Json::Value& data) {
            if (data.isNull()) {
                sw.answers.erase(path);
            } else if (!data.isObject()) {
                *error = "answers: " + path + " must be the \"data\" object (or null)";
                return false;
            } else {
                sw.answers[path] = data;
            }
            return true;
        });
        if (!ok)
            return Json::Value();
        // A null upgrade cancels the pending one. An object must give a size; the token is random
        // when absent, and the head stays empty, which matches every image.
        if (r.isMember("upgrade") && r["upgrade"].isNull()) {
            sw.upgrade.reset();
        } else if (r.isMember("upgrade")) {
            const Json::Value& u = r["upgrade"];
            vljson::reader ur(u, vljson::policy::exact, "upgrade.");
            WebSwitches::Upgrade up;
            double seconds = double(m_rebootMs) / 1000;
            long long size = 0;
            ur.read("size", size, 0, std::numeric_limits<long long>::max());
            up.size = std::uint64_t(size);
            ur.read("version", up.version);
            ur.read("token", up.token);
            if (vljson::has(u, "reboot_seconds")) {
                // reboot_seconds is 0 to 3600 and defaults to the server's reboot time: 2.5 gives
                // 2500 ms.
                if (!u["reboot_seconds"].isNumeric() || u["reboot_seconds"].asDouble() < 0
                    || u["reboot_seconds"].asDouble() > 3600)
                    ur.fail("reboot_seconds", "a number of seconds from 0 to 3600");
                else
                    seconds = u["reboot_seconds"].asDouble();
            }
            // Without a version the device takes its image's head's, or
            // derives one.
            if (ur.ok() && (!u.isObject() || !vljson::has(u, "size")))
                ur.fail("size", "given");
            if (!ur.ok())
                return fail(ur.error());
            if (up.token.empty())
                up.token = vlwire::randomHex(16);
            up.rebootMs = int(seconds * 1000);
            sw.upgrade = up;
        }
        m_switches[id] = sw;
        out["web"] = switchesToJson(sw);
        // Reading the counts creates a zeroed entry for a device not yet counted.
        const Counts counts = m_counts[id];
        out["answered"] = Json::Int64(counts.answered);
        out["connections"] = Json::Int64(counts.connections);
    }
    if (login) {
        // The session is opened in the store after m_lock is released.
        WebSession s = openWebSession(m_store, id, login->first, login->second);
        Json::Value o(Json::objectValue);
        o["cookie"] = s.cookie;
        o["token"] = s.token;
        o["user"] = s.user;
        o["https"] = s.https;
        out["session"] = o;
    }
    return out;
}

int WebServer::onClientHello(SSL* ssl, int* alert, void* arg)
{
    auto* self = static_cast<WebServer*>(arg);
    // The device is found by the local address of the TLS socket; an unknown address completes the
    // handshake.
    auto id = self->m_store.findByIp(localAddressOf(SSL_get_fd(ssl)));
    if (!id)
        return SSL_CLIENT_HELLO_SUCCESS;
    bool refuse = false;
    {
        std::lock_guard<std::mutex> hold(self->m_lock);
        auto it = self->m_switches.find(*id);
        refuse = it != self->m_switches.end() && it->second.refuseTls;
    }
    if (!refuse)
        return SSL_CLIENT_HELLO_SUCCESS;
    *alert = SSL_AD_HANDSHAKE_FAILURE;
    return SSL_CLIENT_HELLO_ERROR;
}

} // namespace devsim
