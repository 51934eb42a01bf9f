/*
 * Turns reset requests into a ResetOrder and carries them out. A VLNet request arrives as a
 * 24-byte record. A web request arrives as JSON and is limited by the device's ResetProfile, which
 * lists the items and factory types it offers. applyReset changes the device in place: it returns
 * parameter rows, time, channels and accounts to factory state and records what it did in the
 * note. finishReset then schedules the delayed move to the factory address and the reboot. That
 * move happens only for the full network mode, so applyReset must run first, inside a store
 * modify.
 */
#include "settings/device_reset.h"

#include "common/json.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace devsim
{

namespace
{

bool has(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

const char* networkName(ResetOrder::Network n)
{
    // Keep falls out of the switch, as does any value outside the three cases, and both give
    // "keep".
    switch (n) {
    case ResetOrder::Network::All:
        return "all";
    case ResetOrder::Network::ExceptParams:
        return "except_params";
    case ResetOrder::Network::Keep:
        break;
    }
    return "keep";
}

// Returns every record of `message` (all channels) to the factory copy;
// the numbers of those the device held go to `cleared`.
void clearMessage(Device& d, int message, Json::Value& cleared)
{
    // Only messages for which the device held a record are listed in cleared.
    if (restoreFactoryCopy(d, message))
        cleared.append(message);
}

// Whether `order` restores the rows of `category`. The network's rows go
// back with either network mode: what "keeps the address" keeps is the
// device's network (Device::net), which those rows read their address and
// ports from, not the rest of their records.
bool restores(const ResetOrder& order, RestoreCategory category)
{
    if (category == RestoreCategory::None)
        return false;
    if (category == RestoreCategory::Network)
        return order.network != ResetOrder::Network::Keep;
    return order.categories.count(restoreCategoryName(category)) != 0;
}

} // namespace

Json::Value resetProfileToJson(const ResetProfile& p)
{
    Json::Value o(Json::objectValue);
    Json::Value items(Json::arrayValue);
    for (const auto& i : p.items)
        items.append(i);
    o["items"] = items;
    Json::Value types(Json::arrayValue);
    for (const auto& t : p.factoryTypes)
        types.append(t);
    o["factory_types"] = types;
    Json::Value net(Json::objectValue);
    net["ip"] = p.factoryNet.ip;
    net["mask"] = p.factoryNet.mask;
    net["gateway"] = p.factoryNet.gateway;
    net["dns1"] = p.factoryNet.dns1;
    net["dns2"] = p.factoryNet.dns2;
    net["dhcp"] = p.factoryNet.dhcp;
    o["factory_network"] = net;
    return o;
}

// All parsing goes into a copy. profile changes only when every key is valid.
bool applyResetProfileJson(ResetProfile& profile, const Json::Value& v, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "reset." + why;
        return false;
    };
    if (!v.isObject())
        return fail(" must be an object");
    ResetProfile copy = profile;
    // An absent key keeps the current list. A present array replaces it whole, and an empty array
    // empties it.
    auto texts = [&](const char* key, std::vector<std::string>& out, bool items) {
        if (!v.isMember(key))
            return true;
        const Json::Value& list = v[key];
        if (!list.isArray())
            return false;
        std::vector<std::string> read;
        for (const auto& e : list) {
            if (!e.isString() || e.asString().empty() || (items && !isResetItem(e.asString())))
                return false;
            read.push_back(e.asString());
        }
        out = std::move(read);
        return true;
    };
    if (!texts("items", copy.items, true))
        return fail("items: an array of reset item names");
    if (!texts("factory_types", copy.factoryTypes, false))
        return fail("factory_types: an array of non-empty texts");
    if (v.isMember("factory_network")) {
        const Json::Value& n = v["factory_network"];
        if (!n.isObject())
            return fail("factory_network: an object");
        // The exact policy refuses keys beyond the six listed. Errors carry the
        // "reset.factory_network." prefix.
        vljson::reader r(n, vljson::policy::exact, "reset.factory_network.");
        r.read("ip", copy.factoryNet.ip);
        r.read("mask", copy.factoryNet.mask);
        r.read("gateway", copy.factoryNet.gateway);
        r.read("dns1", copy.factoryNet.dns1);
        r.read("dns2", copy.factoryNet.dns2);
        r.read("dhcp", copy.factoryNet.dhcp);
        if (!r.ok()) {
            if (error)
                *error = r.error();
            return false;
        }
    }
    profile = std::move(copy);
    return true;
}

bool resetOrderFromRecord(const std::uint8_t* record, std::size_t size, ResetOrder* order, std::string* why)
{
    auto fail = [&](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    // The length must be the fixed size, and the record's first word must repeat it.
    if (size != VLNET_PARAM_RESET_SIZE || vlwire::getU32(record) != VLNET_PARAM_RESET_SIZE)
        return fail("not a 24-byte reset record");
    VLNET_RESET_PARAM r;
    std::memcpy(&r, record, sizeof r);
    ResetOrder o;
    // Each nonzero byte turns on a category. The display, advanced and intelligent bytes map to
    // "channel", "event" and "ai".
    const std::pair<std::uint8_t, const char*> flags[] = {
        { r.display, "channel" },
        { r.record, "record" },
        { r.alarm, "alarm" },
        { r.device, "device" },
        { r.system, "system" },
        { r.advanced, "event" },
        { r.intelligent, "ai" },
        { r.pairing, "pairing" },
    };
    for (const auto& [flag, category] : flags) {
        if (flag)
            o.categories.insert(category);
    }
    switch (r.network) {
    case VLNET_RESET_NETWORK_KEEP:
        o.network = ResetOrder::Network::Keep;
        break;
    case VLNET_RESET_NETWORK_ALL:
        o.network = ResetOrder::Network::All;
        break;
    case VLNET_RESET_NETWORK_EXCEPT_PARAMS:
        o.network = ResetOrder::Network::ExceptParams;
        break;
    // Any other network byte refuses the whole record, and order stays untouched.
    default:
        return fail("a network mode other than 0, 1 and 2");
    }
    *order = std::move(o);
    return true;
}

bool resetOrderFromWeb(const ResetProfile& profile, const Json::Value& data, ResetOrder* order,
    std::vector<std::string>* ignored, std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!data.isObject())
        return fail("no \"data\" object");
    ResetOrder o;
    if (data.isMember("factory_type")) {
        const Json::Value& t = data["factory_type"];
        // The type must be one the profile lists. What it does is then chosen by the words it
        // contains.
        if (!t.isString() || !has(profile.factoryTypes, t.asString()))
            return fail("a factory type the device does not have");
        const std::string type = t.asString();
        o.factoryType = type;
        // A factory reset takes every category; the type says what else.
        o.categories = { "channel", "record", "event", "ai", "device", "system", "alarm", "pairing" };
        // "inactive" is tested before "factory". Example: "factory_inactive" keeps the network
        // parameters but still resets the accounts.
        if (type.find("inactive") != std::string::npos) {
            o.network = ResetOrder::Network::ExceptParams;
            o.accounts = true;
        } else if (type.find("factory") != std::string::npos) {
            o.network = ResetOrder::Network::All;
            o.accounts = true;
        } else if (type.find("restore") != std::string::npos && type.find("defaults") != std::string::npos) {
            o.network = ResetOrder::Network::ExceptParams;
        } else {
            return fail("a factory type the device cannot carry out");
        }
        *order = std::move(o);
        // A factory type ends the parse, and the item booleans in data are not read.
        return true;
    }
    // An absent item leaves out unchanged. A non-boolean fails. An item the profile does not offer
    // is reported in ignored and its value is dropped.
    auto flag = [&](const char* item, bool* out) {
        if (!data.isMember(item))
            return true;
        if (!data[item].isBool())
            return false;
        if (!has(profile.items, item)) {
            if (ignored)
                ignored->push_back(item);
            return true;
        }
        *out = data[item].asBool();
        return true;
    };
    for (const char* category :
        { "channel", "record", "event", "ai", "system", "alarm", "device", "storage" }) {
        bool on = false;
        if (!flag(category, &on))
            return fail(std::string("\"") + category + "\" is no boolean");
        if (on)
            o.categories.insert(std::string(category) == "storage" ? "device" : category);
    }
    bool network = false;
    bool exceptParams = false;
    if (!flag("network", &network) || !flag("except_network_param", &exceptParams))
        return fail("\"network\" or \"except_network_param\" is no boolean");
    // except_network_param only counts when network is true.
    if (network)
        o.network = exceptParams ? ResetOrder::Network::ExceptParams : ResetOrder::Network::All;
    *order = std::move(o);
    return true;
}

void applyReset(Device& d, const ResetOrder& order, Json::Value& note)
{
    Json::Value reset(Json::objectValue);
    Json::Value categories(Json::arrayValue);
    for (const auto& c : order.categories)
        categories.append(c);
    reset["categories"] = categories;
    reset["network"] = networkName(order.network);
    reset["accounts"] = order.accounts;
    if (!order.factoryType.empty())
        reset["factory_type"] = order.factoryType;
    Json::Value cleared(Json::arrayValue);
    // Every parameter row whose restore category the order covers is returned to factory.
    for (const ParamMessage& row : paramRows())
        if (restores(order, row.restore))
            clearMessage(d, row.message, cleared);
    // What the rows read from the device's own state beside the store.
    if (order.categories.count("system")) {
        // The settings go back; the clock runs on where it was set.
        TimeSettings factory;
        // Only the clock offset survives the factory time settings.
        factory.offsetMs = d.time.offsetMs;
        d.time = factory;
    }
    if (order.categories.count("channel")) {
        const Channel fresh;
        // Example: the third channel becomes "CH3" with default streams and OSD.
        for (std::size_t i = 0; i < d.channels.size(); ++i) {
            d.channels[i].name = "CH" + std::to_string(i + 1);
            d.channels[i].streams = fresh.streams;
            d.channels[i].osd = fresh.osd;
        }
    }
    if (order.accounts) {
        clearMessage(d, VLNET_PARAM_USERS, cleared);
        // The factory's one account, without a password: "admin", or the
        // edition's own user on a device made for it.
        User admin;
        // The kept name comes from the main account if there is one. The new admin has no
        // password, and the device reads as not activated.
        const User* main = d.mainAccount();
        admin.name = main ? main->name : "admin";
        admin.admin = true;
        d.users = { admin };
        d.activated = false;
    }
    reset["cleared"] = cleared;
    if (order.network == ResetOrder::Network::All)
        reset["factory_ip"] = d.reset.factoryNet.ip;
    note["reset"] = reset;
}

void finishReset(DeviceStore& store, int id, bool move, int rebootMs)
{
    // store is captured by reference, so the store must outlive the delayed call.
    store.after(kResetDelayMs, [&store, id, move, rebootMs] {
        if (move) {
            Network net;
            // The current network is the base, with the factory addressing and DHCP laid over it
            // and PPPoE turned off.
            store.read(id, [&](const Device& d) {
                net = d.net;
                const Network& f = d.reset.factoryNet;
                net.ip = f.ip;
                net.mask = f.mask;
                net.gateway = f.gateway;
                net.dns1 = f.dns1;
                net.dns2 = f.dns2;
                net.dhcp = f.dhcp;
                net.pppoe = false;
            });
            std::string error;
            // A factory address that the store refuses (no address, a port
            // clash) leaves the device where it is; the reset stands.
            store.setNetwork(id, net, &error);
        }
        // The reboot is scheduled whether or not the move happened.
        store.reboot(id, rebootMs);
    });
}

void carryOutReset(DeviceStore& store, int id, const ResetOrder& order, int rebootMs, Json::Value& note)
{
    // An empty order writes an empty reset note and schedules no reboot.
    if (order.empty()) {
        note["reset"] = Json::Value(Json::objectValue);
        return;
    }
    store.modify(id, [&](Device& d) { applyReset(d, order, note); });
    finishReset(store, id, order.network == ResetOrder::Network::All, rebootMs);
}

namespace
{

// Atomic because setResetRebootMs and writeReset may run on different threads. The default is 30
// seconds.
std::atomic<int> g_rebootMs { 30000 };

std::int32_t writeReset(Device& d, ParamWrite& w)
{
    ResetOrder order;
    std::string why;
    if (!resetOrderFromRecord(w.record(0), w.recordSize, &order, &why)) {
        w.note["error"] = why;
        return vlwire::kBadRequest;
    }
    if (order.empty()) {
        w.note["reset"] = Json::Value(Json::objectValue);
        return vlwire::kOk;
    }
    // The write changes d directly. The move and reboot, which need the store and id, are left to
    // w.then.
    applyReset(d, order, w.note);
    const bool move = order.network == ResetOrder::Network::All;
    // The delay is fixed when the write is made, so a later setResetRebootMs does not change this
    // reset.
    const int rebootMs = g_rebootMs.load();
    w.then = [move, rebootMs](DeviceStore& store, int id) { finishReset(store, id, move, rebootMs); };
    return vlwire::kOk;
}

} // namespace

void setResetRebootMs(int ms)
{
    g_rebootMs = ms;
}

ParamRows resetParamRows()
{
    // The reset row can only be written: it has no reader and no restore category.
    return { { VLNET_PARAM_RESET, RestoreCategory::None, nullptr, writeReset } };
}

} // namespace devsim
