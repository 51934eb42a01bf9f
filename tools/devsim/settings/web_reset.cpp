/*
 * Serves the web interface's reset paths: Range reports, from a copy of the device's ResetProfile,
 * which reset items the device offers, and Set checks the second authentication, builds a
 * ResetOrder with resetOrderFromWeb and passes it to carryOutReset. A body without "version"
 * widens any non-empty order to a factory reset. ResetModule sets the reboot time, owns the
 * WebReset, and saves and loads the profile under the state key "reset".
 */
#include "settings/web_reset.h"

#include "common/json.h"
#include "settings/device_reset.h"

#include <algorithm>

namespace devsim
{

WebReset::WebReset(DeviceStore& store, EventLog& log, int rebootMs)
    : m_store(store)
    , m_log(log)
    , m_rebootMs(rebootMs)
{
}

void WebReset::addTo(WebServer& web)
{
    WebPath range;
    range.handle = [this](WebCall& c) { return WebAnswer::success(this->range(c.device)); };
    web.addPath(kRangePath, std::move(range));
    WebPath set;
    set.handle = [this](WebCall& c) { return this->set(c); };
    web.addPath(kSetPath, std::move(set));
}

Json::Value WebReset::range(int id) const
{
    // Stays null when the store does not find the device.
    Json::Value data;
    m_store.read(id, [&](const Device& d) {
        data = Json::Value(Json::objectValue);
        const auto& items = d.reset.items;
        for (const char* item : kResetItems) {
            const std::string name = item;
            // Every known item is present in the answer, offered or not, so a client sees null
            // rather than a missing key.
            if (std::find(items.begin(), items.end(), name) == items.end()) {
                data[name] = Json::Value(Json::nullValue);
            } else if (name == "secondary_authentication") {
                data[name] = true;
            } else {
                Json::Value type(Json::objectValue);
                type["type"] = "boolean";
                data[name] = type;
            }
        }
        // Left out entirely when the device lists no factory types.
        if (!d.reset.factoryTypes.empty()) {
            Json::Value types(Json::objectValue);
            types["type"] = "string";
            Json::Value list(Json::arrayValue);
            for (const auto& t : d.reset.factoryTypes)
                list.append(t);
            types["items"] = list;
            data["factory_type"] = types;
        }
    });
    return data;
}

bool WebReset::isFactoryResetBody(const Json::Value& body)
{
    // A body that is not an object is never taken as a factory reset.
    return body.isObject() && !body.isMember("version");
}

void WebReset::asFactoryReset(ResetOrder& order, Json::Value& note)
{
    order.network = ResetOrder::Network::All;
    order.accounts = true;
    note["factory_reset"] = true;
}

WebAnswer WebReset::set(WebCall& call)
{
    ResetProfile profile;
    // The profile is copied out, so the checks below run on that copy, outside the store's lock.
    if (!m_store.read(call.device, [&](const Device& d) { profile = d.reset; }))
        return WebAnswer::failure("invalid_param", 400);
    const bool wantsAuth = std::find(profile.items.begin(), profile.items.end(), "secondary_authentication")
        != profile.items.end();
    // Only a device that offers "secondary_authentication" asks for it; the check comes before the
    // body is read.
    if (wantsAuth && call.secrets.secondaryAuth != "ok")
        return WebAnswer::failure("secondary_auth_failed", 403);
    ResetOrder order;
    std::vector<std::string> ignored;
    std::string why;
    // A refused body changes nothing, and the reason goes into the note.
    if (!resetOrderFromWeb(profile, vljson::member(call.json, "data"), &order, &ignored, &why)) {
        call.note["error"] = why;
        return WebAnswer::failure("invalid_param", 400);
    }
    // An empty order is not widened, so a body without "version" that names no reset stays a
    // no-op.
    if (isFactoryResetBody(call.json) && !order.empty())
        asFactoryReset(order, call.note);
    if (!ignored.empty()) {
        Json::Value list(Json::arrayValue);
        for (const auto& i : ignored)
            list.append(i);
        call.note["ignored"] = list;
    }
    carryOutReset(m_store, call.device, order, m_rebootMs, call.note);
    // The call still succeeds with an empty order; the log line is only for a reset that names
    // something.
    if (!order.empty())
        m_log.device(call.device, call.ip, "restores its defaults and reboots");
    return WebAnswer::success();
}

namespace
{

void saveProfile(const Device& d, Json::Value& state)
{
    state["reset"] = resetProfileToJson(d.reset);
}

bool loadProfile(Device& d, const Json::Value& state, std::string* error)
{
    // A state without "reset" loads successfully and leaves the device's profile as it was.
    return !state.isMember("reset") || applyResetProfileJson(d.reset, state["reset"], error);
}

const StatePart kWebResetState { saveProfile, loadProfile, nullptr, nullptr };

} // namespace

ResetModule::ResetModule(const ModuleContext& context)
    : m_context(context)
{
}

ResetModule::~ResetModule() = default;

const StatePart* ResetModule::statePart()
{
    return &kWebResetState;
}

void ResetModule::attach(Servers& servers)
{
    const int rebootMs = m_context.options.rebootMs;
    // Gives the reset through message 521 the same reboot time as the web path, before any path is
    // attached.
    setResetRebootMs(rebootMs);
    m_web = std::make_unique<WebReset>(m_context.store, m_context.log, rebootMs);
    m_web->addTo(servers.web);
}

} // namespace devsim
