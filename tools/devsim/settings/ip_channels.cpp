/*
 * Simulates a recorder's IP channels and the cameras around it, working on devices held in the
 * shared DeviceStore. Writes of message 530 check every record before storing any, store each
 * bound channel as offline, and leave a `then` step that later asks the store about the camera at
 * each bound address and sets the channel online only if that camera would accept the login.
 * Message 848 keeps the written record, then moves the camera found at the old address to the new
 * network if it accepts the user, password and MAC. The LAN list (310) is built from the other
 * online devices in the recorder's subnet, shaped by per-device switches that the "lan_cameras"
 * command sets in a mutex-guarded map.
 */
#include "settings/ip_channels.h"

#include "control/control_table.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace devsim
{

namespace
{

using Octets = std::array<std::uint8_t, 4>;

std::optional<Octets> parseIp4(const std::string& text)
{
    unsigned a[4];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4)
        return std::nullopt;
    Octets out {};
    for (int i = 0; i < 4; ++i) {
        // Each %3u takes up to three digits, so values such as 300 or 999 still parse here and are
        // refused by this check.
        if (a[i] > 255)
            return std::nullopt;
        out[std::size_t(i)] = std::uint8_t(a[i]);
    }
    return out;
}

std::string ipText(const std::uint8_t* octets)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    return buf;
}

Octets octetsOr0(const std::string& text)
{
    // Text that does not parse as IPv4 gives four zero octets rather than an error.
    return parseIp4(text).value_or(Octets {});
}

template <std::size_t N> void putChannelText(char (&field)[N], const std::string& text)
{
    // Zero-filled first so that a shorter text is NUL-terminated; a text of N bytes or more fills
    // the field with no NUL, which channelTextOf allows for by stopping at N.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

// A text field read to its first NUL, never beyond it.
template <std::size_t N> std::string channelTextOf(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Equal but for the case of letters (MAC addresses).
bool sameText(const std::string& a, const std::string& b)
{
    // Sizes are compared first, so std::equal never reads past b; bytes go through unsigned char
    // because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool sameSubnet(const Octets& a, const Octets& b, const Octets& mask)
{
    for (std::size_t i = 0; i < 4; ++i)
        if ((a[i] & mask[i]) != (b[i] & mask[i]))
            return false;
    return true;
}

// ---- 530: the IP channels ----

int ipChannelCount(const Device& d)
{
    return paramCountOf(d, ParamCount::IpChannels);
}

Channel* channelOf(Device& d, int ipChannel)
{
    // IP channels come after the analog ones: with 4 analog channels, IP channel 0 is channels[4].
    // An index past the end gives nullptr.
    const std::size_t c = std::size_t(d.analogChannels + ipChannel);
    return c < d.channels.size() ? &d.channels[c] : nullptr;
}

// The camera behind the recorder's own PoE port of IP channel `i`.
VLNET_IP_CHANNEL_PARAM poeCamera(const Device& d, int i)
{
    VLNET_IP_CHANNEL_PARAM r {};
    const Octets ip { 172, 20, std::uint8_t(d.index & 0xFF), std::uint8_t(10 + i) };
    std::copy(ip.begin(), ip.end(), r.ip);
    r.port = 9000;
    putChannelText(r.user, "admin");
    r.enabled = 1;
    r.camera_channels = 1;
    r.status = 1;
    r.version = 1;
    // The 64-bit word is split into two 32-bit halves: 4 << 40 gives 0 in the low half and 4 << 8
    // = 1024 in the high half.
    const std::uint64_t type = std::uint64_t(4) << 40;
    r.device_type_low = std::uint32_t(type);
    r.device_type_high = std::uint32_t(type >> 32);
    char mac[32];
    std::snprintf(
        mac, sizeof mac, "02:AC:14:%02X:%02X:%02X", d.index & 0xFF, (d.index >> 8) & 0xFF, i & 0xFF);
    putChannelText(r.mac, mac);
    putChannelText(r.camera_name, "IPC" + std::to_string(i + 1));
    putChannelText(r.device_type, "VL-IPC-POE");
    putChannelText(r.manufacturer, d.manufacturer);
    const Octets mask { 255, 255, 255, 0 };
    std::copy(mask.begin(), mask.end(), r.mask);
    putChannelText(r.address, ipText(r.ip));
    const Octets gateway { 172, 20, std::uint8_t(d.index & 0xFF), 1 };
    std::copy(gateway.begin(), gateway.end(), r.gateway);
    r.web_port = 80;
    return r;
}

VLNET_IP_CHANNEL_PARAM ipChannelRecord(const Device& d, int i, bool defaults)
{
    // A stored record of the right size wins unless defaults are asked for; a stored blob of
    // another size is ignored.
    if (!defaults) {
        const auto it = d.params.find({ VLNET_PARAM_IP_CHANNELS, i });
        if (it != d.params.end() && it->second.size() == sizeof(VLNET_IP_CHANNEL_PARAM)) {
            VLNET_IP_CHANNEL_PARAM r;
            std::memcpy(&r, it->second.data(), sizeof r);
            return r;
        }
    }
    const std::size_t c = std::size_t(d.analogChannels + i);
    VLNET_IP_CHANNEL_PARAM r {};
    // Only an online channel without a stored record answers a PoE camera; defaults, or an offline
    // or missing channel, give a zeroed record with just its size set.
    if (!defaults && c < d.channels.size() && d.channels[c].online)
        r = poeCamera(d, i);
    r.size = sizeof r;
    return r;
}

std::int32_t readIpChannels(const Device& d, ParamRead& r)
{
    for (int i : r.channels) {
        const VLNET_IP_CHANNEL_PARAM record = ipChannelRecord(d, i, r.defaults);
        std::memcpy(r.addRecord(), &record, sizeof record);
    }
    return vlwire::kOk;
}

// What the recorder learns of the camera at a bound record's address: a
// simulated camera's facts and whether it logs in, or a PoE camera's link.
void learnCamera(const DeviceStore& store, int recorder, VLNET_IP_CHANNEL_PARAM& r)
{
    // An address that no device in the store has, or that is the recorder's own, counts as a
    // camera behind the recorder and is marked linked with nothing else filled in.
    const std::optional<int> camera = store.findByIp(ipText(r.ip));
    if (!camera || *camera == recorder) {
        r.status = 1; // a camera behind the recorder's own ports
        return;
    }
    store.read(*camera, [&](const Device& cam) {
        const User* user = cam.findUser(channelTextOf(r.user));
        // Login needs an online, activated camera, an enabled user whose password matches, and a
        // port equal to the camera's media port or the default session port.
        const bool logsIn = cam.online() && cam.activated && user && user->enabled
            && user->password == channelTextOf(r.password)
            && (r.port == cam.net.mediaPort || r.port == vlwire::kDefaultSessionPort);
        r.status = logsIn ? 1 : 0;
        // The channel field is one byte, so larger counts are capped at 255.
        r.camera_channels = std::uint8_t(std::min<std::size_t>(cam.channels.size(), 255));
        putChannelText(r.camera_name, cam.name);
        putChannelText(r.mac, cam.mac);
        putChannelText(r.device_type, cam.model);
        putChannelText(r.manufacturer, cam.manufacturer);
        putChannelText(r.software_version, cam.firmware);
        r.device_type_low = std::uint32_t(cam.typeWord());
        r.device_type_high = std::uint32_t(cam.typeWord() >> 32);
    });
}

std::int32_t writeIpChannels(Device& d, ParamWrite& w)
{
    // Every record is checked before any is stored, so one bad record refuses the whole write and
    // the device stays unchanged.
    const int count = ipChannelCount(d);
    std::vector<std::pair<int, VLNET_IP_CHANNEL_PARAM>> taken;
    for (std::size_t i = 0; i < w.count; ++i) {
        VLNET_IP_CHANNEL_PARAM r;
        std::memcpy(&r, w.record(i), sizeof r);
        const int named = vlwire::maskWordChannel(r.channel_mask);
        // The mask word's single channel wins; a mask naming no single channel falls back to the
        // record's position in the write.
        const int index = named == vlwire::kNoSingleChannel ? int(i) : named;
        if (index >= count) {
            w.note["error"] = "record " + std::to_string(i) + ": no IP channel " + std::to_string(index);
            return vlwire::kBadRequest;
        }
        if (r.enabled) {
            // The address text counts; the octets follow it.
            const std::string text = channelTextOf(r.address);
            const std::optional<Octets> ip
                = text.empty() ? Octets { r.ip[0], r.ip[1], r.ip[2], r.ip[3] } : parseIp4(text);
            // A first octet of 0 counts as no address, which also refuses an all-zero octet field
            // when the text is empty.
            if (!ip || (*ip)[0] == 0) {
                w.note["error"] = "record " + std::to_string(i) + ": a bound channel without an IPv4 address";
                return vlwire::kBadRequest;
            }
            std::copy(ip->begin(), ip->end(), r.ip);
            putChannelText(r.address, ipText(r.ip));
        }
        // Every written record starts unlinked; only the later `then` step can set status 1.
        r.status = 0;
        taken.emplace_back(index, r);
    }
    Json::Value stored(Json::arrayValue);
    for (auto& [index, r] : taken) {
        d.params[{ VLNET_PARAM_IP_CHANNELS, index }] = std::vector<std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(&r), reinterpret_cast<const std::uint8_t*>(&r) + sizeof r);
        if (Channel* ch = channelOf(d, index))
            ch->online = false; // until the recorder has reached the camera
        Json::Value e(Json::objectValue);
        e["channel"] = index;
        e["enabled"] = r.enabled;
        e["address"] = channelTextOf(r.address) + ":" + std::to_string(r.port);
        stored.append(e);
    }
    w.note["stored"] = stored;
    // The callback writes "linked" through this pointer after write returns, so it depends on w
    // still being alive when `then` runs.
    Json::Value* note = &w.note;
    w.then = [taken, note](DeviceStore& store, int id) {
        // The camera facts are gathered on a copy through separate store.read calls before the one
        // store.modify on the recorder.
        std::vector<std::pair<int, VLNET_IP_CHANNEL_PARAM>> learnt = taken;
        // Disabled records are not looked up and keep status 0, so their channels end offline.
        for (auto& item : learnt)
            if (item.second.enabled)
                learnCamera(store, id, item.second);
        store.modify(id, [&](Device& d) {
            for (const auto& [index, r] : learnt) {
                const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
                d.params[{ VLNET_PARAM_IP_CHANNELS, index }] = std::vector<std::uint8_t>(b, b + sizeof r);
                if (Channel* ch = channelOf(d, index))
                    ch->online = r.enabled && r.status == 1;
            }
        });
        Json::Value linked(Json::arrayValue);
        // One boolean per written record, in the order the records came in.
        for (const auto& item : learnt)
            linked.append(item.second.enabled && item.second.status == 1);
        (*note)["linked"] = linked;
    };
    return vlwire::kOk;
}

// ---- 848: a camera's network through the recorder ----

std::int32_t writeCameraNetwork(Device& d, ParamWrite& w)
{
    VLNET_CAMERA_NETWORK_PARAM r;
    // Only the first record is read and kept, whatever the write's count.
    std::memcpy(&r, w.record(0), sizeof r);
    d.params[{ VLNET_PARAM_CAMERA_NETWORK, 0 }]
        = std::vector<std::uint8_t>(w.record(0), w.record(0) + sizeof r);
    const std::string oldIp = ipText(r.old_ip);
    const std::string newIp = ipText(r.new_ip);
    w.note["old_ip"] = oldIp;
    w.note["new_ip"] = newIp;
    w.note["netmask"] = ipText(r.mask);
    w.note["gateway"] = ipText(r.gateway);
    w.note["user"] = channelTextOf(r.user);
    Json::Value* note = &w.note;
    w.then = [r, oldIp, newIp, note](DeviceStore& store, int id) {
        // Writes the reason into the note and returns nothing, so `return refuse(...)` ends the
        // step with the camera untouched.
        auto refuse = [&](const std::string& why) { (*note)["error"] = why; };
        const std::optional<int> camera = store.findByIp(oldIp);
        // The recorder's own address is not a camera it can move.
        if (!camera || *camera == id)
            return refuse("no camera at " + oldIp);
        Network net;
        bool ok = false;
        std::string why;
        store.read(*camera, [&](const Device& cam) {
            const User* user = cam.findUser(channelTextOf(r.user));
            const std::string mac = channelTextOf(r.mac);
            if (cam.kind != Kind::Ipc || !cam.online())
                why = "no camera online at " + oldIp;
            else if (!cam.activated || !user || !user->enabled || user->password != channelTextOf(r.password))
                why = "the camera refuses the user or password";
            else if (!mac.empty() && !sameText(mac, cam.mac))
                why = "the camera's MAC is " + cam.mac;
            else
                ok = true;
            // Copied whether or not the checks passed; it is used only when ok is set, and keeps
            // whatever fields are not overwritten below.
            net = cam.net;
        });
        if (!ok)
            return refuse(why);
        net.ip = newIp;
        net.mask = ipText(r.mask);
        net.gateway = ipText(r.gateway);
        net.dns1 = ipText(r.dns1);
        net.dns2 = ipText(r.dns2);
        // A zero port in the record keeps the camera's current port.
        if (r.media_port)
            net.mediaPort = std::uint16_t(r.media_port);
        if (r.http_port)
            net.webPort = std::uint16_t(r.http_port);
        // setNetwork may still refuse the new network; its reason goes into the note unchanged.
        if (!store.setNetwork(*camera, net, &why))
            return refuse(why);
        (*note)["moved"] = *camera;
    };
    return vlwire::kOk;
}

// ---- 310: the LAN list ----

std::mutex g_switchLock;
// Switches per device id, held outside the Device; an id without an entry reads as default
// LanSwitches.
std::map<int, LanSwitches> g_switches;

VLNET_LAN_CAMERA lanRecord(const Device& cam, const char* deviceClass)
{
    VLNET_LAN_CAMERA r {};
    // Addresses that do not parse are sent as 0.0.0.0.
    const Octets ip = octetsOr0(cam.net.ip);
    std::copy(ip.begin(), ip.end(), r.ip);
    const Octets mask = octetsOr0(cam.net.mask);
    std::copy(mask.begin(), mask.end(), r.mask);
    const Octets gateway = octetsOr0(cam.net.gateway);
    std::copy(gateway.begin(), gateway.end(), r.gateway);
    const Octets dns1 = octetsOr0(cam.net.dns1);
    std::copy(dns1.begin(), dns1.end(), r.dns1);
    const Octets dns2 = octetsOr0(cam.net.dns2);
    std::copy(dns2.begin(), dns2.end(), r.dns2);
    r.port = cam.net.mediaPort;
    r.web_port = cam.net.webPort;
    putChannelText(r.device_class, deviceClass);
    // Only the first user's name is listed; a camera without users leaves the field zeroed.
    if (!cam.users.empty())
        putChannelText(r.user, cam.users.front().name);
    r.channels = std::uint8_t(std::min<std::size_t>(cam.channels.size(), 255));
    r.version = 1;
    putChannelText(r.mac, cam.mac);
    r.device_type_low = std::uint32_t(cam.typeWord());
    r.device_type_high = std::uint32_t(cam.typeWord() >> 32);
    putChannelText(r.hardware, cam.hardware);
    putChannelText(r.software_version, cam.firmware);
    putChannelText(r.device_type, cam.model);
    putChannelText(r.manufacturer, cam.manufacturer);
    putChannelText(r.ipv6, cam.net.ipv6);
    return r;
}

void append(std::vector<std::uint8_t>& out, const VLNET_LAN_CAMERA& r)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
    out.insert(out.end(), b, b + sizeof r);
}

} // namespace

LanSwitches lanSwitches(int id)
{
    std::lock_guard<std::mutex> hold(g_switchLock);
    const auto it = g_switches.find(id);
    return it == g_switches.end() ? LanSwitches {} : it->second;
}

void setLanSwitches(int id, const LanSwitches& switches)
{
    std::lock_guard<std::mutex> hold(g_switchLock);
    g_switches[id] = switches;
}

std::vector<std::uint8_t> lanCameraRecords(const DeviceStore& store, int id, Json::Value& note)
{
    // A copy is taken under the lock, so the switches cannot change while the list is built.
    const LanSwitches switches = lanSwitches(id);
    std::vector<std::uint8_t> out;
    // The empty-record switch wins over the others: the answer is one zeroed record and nothing
    // else.
    if (switches.emptyRecord) {
        append(out, VLNET_LAN_CAMERA {});
        note["empty_record"] = true;
        note["count"] = 1;
        return out;
    }
    Octets ownIp {};
    Octets ownMask {};
    std::optional<VLNET_IP_CHANNEL_PARAM> firstBound;
    store.read(id, [&](const Device& d) {
        ownIp = octetsOr0(d.net.ip);
        ownMask = octetsOr0(d.net.mask);
        // Stops at the first enabled IP channel, whether its record was stored or comes from a PoE
        // camera.
        for (int i = 0; i < ipChannelCount(d) && !firstBound; ++i) {
            const VLNET_IP_CHANNEL_PARAM r = ipChannelRecord(d, i, false);
            if (r.enabled)
                firstBound = r;
        }
    });
    std::optional<int> otherRecorder;
    for (int other : store.ids()) {
        if (other == id)
            continue;
        store.read(other, [&](const Device& cam) {
            // The subnet test uses the recorder's mask for both addresses, not the camera's mask.
            if (!cam.online() || !sameSubnet(octetsOr0(cam.net.ip), ownIp, ownMask))
                return;
            if (cam.kind == Kind::Ipc)
                append(out, lanRecord(cam, "IPC"));
            else if (!otherRecorder)
                otherRecorder = other;
        });
    }
    if (switches.nvr) {
        // Another recorder on the LAN, else the recorder itself.
        store.read(otherRecorder.value_or(id), [&](const Device& d) { append(out, lanRecord(d, "NVR")); });
        note["nvr"] = true;
    }
    // Built from the bound record's fields rather than from the camera device, so it can repeat a
    // camera already in the list.
    if (switches.boundCopy && firstBound) {
        VLNET_LAN_CAMERA r {};
        std::copy(firstBound->ip, firstBound->ip + 4, r.ip);
        std::copy(firstBound->mask, firstBound->mask + 4, r.mask);
        r.port = firstBound->port;
        r.web_port = firstBound->web_port;
        putChannelText(r.device_class, "IPC");
        std::memcpy(r.user, firstBound->user, sizeof r.user);
        std::memcpy(r.mac, firstBound->mac, sizeof r.mac);
        r.channels = firstBound->camera_channels;
        append(out, r);
        note["bound_copy"] = ipText(r.ip) + ":" + std::to_string(r.port);
    }
    // The count is in records: two cameras plus the NVR entry gives 3.
    note["count"] = Json::UInt(out.size() / sizeof(VLNET_LAN_CAMERA));
    return out;
}

ParamRows ipChannelParamRows()
{
    // Message 530 names no restore category, and 848 has no read handler.
    return {
        { VLNET_PARAM_IP_CHANNELS, RestoreCategory::None, readIpChannels, writeIpChannels,
            ParamCount::IpChannels },
        { VLNET_PARAM_CAMERA_NETWORK, RestoreCategory::None, nullptr, writeCameraNetwork },
    };
}

IpChannelModule::IpChannelModule(const ModuleContext&)
{
}

void IpChannelModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("lan_cameras", [](int device, const Json::Value& request, Json::Value answer) {
        // "clear": true starts from default switches; otherwise the device's current switches are
        // changed only where a key is present.
        LanSwitches s = request.get("clear", false).asBool() ? LanSwitches {} : lanSwitches(device);
        const std::pair<const char*, bool*> keys[]
            = { { "nvr", &s.nvr }, { "bound_copy", &s.boundCopy }, { "empty_record", &s.emptyRecord } };
        for (const auto& [key, flag] : keys) {
            if (!request.isMember(key))
                continue;
            // A key that is present but not a boolean fails the command before anything is stored,
            // including switches already changed earlier in this loop.
            if (!request[key].isBool())
                return ControlTable::fail(answer, std::string(key) + " is true or false");
            *flag = request[key].asBool();
        }
        setLanSwitches(device, s);
        Json::Value lan(Json::objectValue);
        lan["nvr"] = s.nvr;
        lan["bound_copy"] = s.boundCopy;
        lan["empty_record"] = s.emptyRecord;
        // The answer shows all three switches as stored, not only the keys that were sent.
        answer["lan_cameras"] = lan;
        return answer;
    });
}

} // namespace devsim
