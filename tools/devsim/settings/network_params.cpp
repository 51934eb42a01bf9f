// The network settings as parameter messages: 511 (the basic network
// structure), 600 (IPv6) and 548 (RTSP ports), read from and written to
// the device's real network state (Device::net). The bytes the simulator
// does not act on (credentials, UPnP, port mapping) are kept as last
// written. An address or port a write changes moves the device through
// DeviceStore::setNetwork, as every transport does; a 511 write moves it
// only once its session has been quiet (ParamWrite::whenQuiet), so that
// the IPv6 structure the client sends next on the same session still
// arrives.
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace devsim
{

namespace
{

// Byte offsets of the 460-byte 511 structure.
struct NetAt {
    enum : std::size_t {
        kIp = 4,
        kMask = 8,
        kGateway = 12,
        kPort = 16,
        kWebPort = 20,
        kMobilePort = 26,
        kDns1 = 28,
        kDns2 = 32,
        kUseIpv6 = 265,
        kPppoe = 266,
        kDhcp = 268,
        kHttpsPort = 452,
    };
};
constexpr std::size_t kIpv6Global = 48;
constexpr std::size_t kIpv6Width = 40;
constexpr std::size_t kRtspPort = 4;

void putNetworkOctets(std::uint8_t* at, const std::string& ip)
{
    std::memset(at, 0, 4);
    unsigned a[4] = {};
    if (std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]) != 4)
        return;
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(a[i]);
}

std::string octetsText(const std::uint8_t* at)
{
    const std::uint8_t octets[4] = { at[0], at[1], at[2], at[3] };
    return vlwire::ipv4Text(octets);
}

bool zero(const std::uint8_t* at)
{
    return (at[0] | at[1] | at[2] | at[3]) == 0;
}

// A mask is the leading ones of an address, at least one of them.
bool isNetworkMask(const std::uint8_t* at)
{
    const std::uint32_t m
        = std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
    return m != 0 && ((~m + 1) & ~m) == 0;
}

// The stored record of a structure the device keeps, when it has the
// size and the current values are asked; else the factory copy (zeros with
// the size word) changed by `factory`.
std::uint8_t* baseRecord(const Device& d, ParamRead& r, void (*factory)(const Device&, std::uint8_t*))
{
    std::uint8_t* rec = r.addRecord();
    const auto kept = d.params.find({ r.message, 0 });
    if (!r.defaults && kept != d.params.end() && kept->second.size() == r.recordSize)
        std::memcpy(rec, kept->second.data(), r.recordSize);
    else if (factory)
        factory(d, rec);
    vlwire::putU32(rec, r.recordSize);
    return rec;
}

void keep(Device& d, const ParamWrite& w)
{
    d.params[{ w.message, 0 }] = std::vector<std::uint8_t>(w.record(0), w.record(0) + w.recordSize);
}

// Moves the device to `changed` applied to its network as it is when the
// step runs (a write of another structure may have come in between).
template <class Change> void moveDevice(DeviceStore& store, int id, const char* what, Change changed)
{
    Network net;
    if (!store.read(id, [&](const Device& d) { net = d.net; }))
        return;
    changed(net);
    std::string why;
    if (store.setNetwork(id, net, &why))
        return;
    // The device answered already; a clash found now leaves it where it is.
    Received r;
    r.transport = "session";
    r.what = "SET_PARAM_MOVE";
    r.detail["msg"] = what;
    r.detail["error"] = why;
    store.noteReceived(id, std::move(r));
}

// ---- 511: the basic network ----

void networkFactory(const Device& d, std::uint8_t* rec)
{
    rec[NetAt::kUseIpv6] = 1; // the device speaks IPv6
    rec[NetAt::kMobilePort] = std::uint8_t(d.net.mediaPort);
    rec[NetAt::kMobilePort + 1] = std::uint8_t(d.net.mediaPort >> 8);
}

std::int32_t readNetwork(const Device& d, ParamRead& r)
{
    std::uint8_t* rec = baseRecord(d, r, networkFactory);
    // The factory network of a defaults query keeps the ports, which serve
    // one kind of connection for every device.
    const Network& net = r.defaults ? d.reset.factoryNet : d.net;
    putNetworkOctets(rec + NetAt::kIp, net.ip);
    putNetworkOctets(rec + NetAt::kMask, net.mask);
    putNetworkOctets(rec + NetAt::kGateway, net.gateway);
    putNetworkOctets(rec + NetAt::kDns1, net.dns1);
    putNetworkOctets(rec + NetAt::kDns2, net.dns2);
    rec[NetAt::kDhcp] = net.dhcp ? 1 : 0;
    rec[NetAt::kPppoe] = net.pppoe ? 1 : 0;
    vlwire::putU32(rec + NetAt::kPort, d.net.mediaPort);
    vlwire::putU32(rec + NetAt::kWebPort, d.net.webPort);
    vlwire::putU32(rec + NetAt::kHttpsPort, d.net.httpsPort);
    r.note["ip"] = net.ip;
    return vlwire::kOk;
}

std::int32_t writeNetwork(Device& d, ParamWrite& w)
{
    const std::uint8_t* rec = w.record(0);
    const std::string ip = octetsText(rec + NetAt::kIp);
    const std::uint32_t port = vlwire::getU32(rec + NetAt::kPort);
    const std::uint32_t webPort = vlwire::getU32(rec + NetAt::kWebPort);
    const std::uint32_t httpsPort = vlwire::getU32(rec + NetAt::kHttpsPort);
    w.note["ip"] = ip;
    w.note["netmask"] = octetsText(rec + NetAt::kMask);
    w.note["gateway"] = octetsText(rec + NetAt::kGateway);
    w.note["port"] = port;
    w.note["web_port"] = webPort;
    w.note["https_port"] = httpsPort;
    w.note["dhcp"] = rec[NetAt::kDhcp];
    auto refuse = [&](const char* why) {
        w.note["error"] = why;
        return vlwire::kBadRequest;
    };
    if (zero(rec + NetAt::kIp))
        return refuse("0.0.0.0 is no address for the device");
    if (!isNetworkMask(rec + NetAt::kMask))
        return refuse("not a netmask");
    if (port < 1 || port > 65535 || webPort < 1 || webPort > 65535 || httpsPort > 65535)
        return refuse("a port outside 1 to 65535");

    Network next = d.net;
    next.ip = ip;
    next.mask = octetsText(rec + NetAt::kMask);
    next.gateway = zero(rec + NetAt::kGateway) ? std::string() : octetsText(rec + NetAt::kGateway);
    next.dns1 = zero(rec + NetAt::kDns1) ? std::string() : octetsText(rec + NetAt::kDns1);
    next.dns2 = zero(rec + NetAt::kDns2) ? std::string() : octetsText(rec + NetAt::kDns2);
    next.dhcp = rec[NetAt::kDhcp] != 0;
    next.pppoe = rec[NetAt::kPppoe] != 0;
    next.mediaPort = std::uint16_t(port);
    next.webPort = std::uint16_t(webPort);
    next.httpsPort = std::uint16_t(httpsPort);
    keep(d, w);
    const Network& now = d.net;
    const bool moves = next.ip != now.ip || next.mask != now.mask || next.gateway != now.gateway
        || next.dns1 != now.dns1 || next.dns2 != now.dns2 || next.dhcp != now.dhcp || next.pppoe != now.pppoe
        || next.mediaPort != now.mediaPort || next.webPort != now.webPort || next.httpsPort != now.httpsPort;
    w.note["moves"] = moves;
    if (moves)
        w.whenQuiet = [next](DeviceStore& store, int id) {
            moveDevice(store, id, "511", [&](Network& net) {
                net.ip = next.ip;
                net.mask = next.mask;
                net.gateway = next.gateway;
                net.dns1 = next.dns1;
                net.dns2 = next.dns2;
                net.dhcp = next.dhcp;
                net.pppoe = next.pppoe;
                net.mediaPort = next.mediaPort;
                net.webPort = next.webPort;
                net.httpsPort = next.httpsPort;
            });
        };
    return vlwire::kOk;
}

// ---- 600: IPv6 ----

void ipv6Factory(const Device&, std::uint8_t* rec)
{
    vlwire::putU32(rec + 4, 64); // the prefix length
}

std::int32_t readIpv6(const Device& d, ParamRead& r)
{
    std::uint8_t* rec = baseRecord(d, r, ipv6Factory);
    const std::string& ipv6 = r.defaults ? d.reset.factoryNet.ipv6 : d.net.ipv6;
    std::memset(rec + kIpv6Global, 0, kIpv6Width);
    std::memcpy(rec + kIpv6Global, ipv6.data(), std::min(ipv6.size(), kIpv6Width - 1));
    return vlwire::kOk;
}

std::int32_t writeIpv6(Device& d, ParamWrite& w)
{
    const std::uint8_t* rec = w.record(0);
    std::size_t n = 0;
    while (n < kIpv6Width && rec[kIpv6Global + n])
        ++n;
    const std::string text(reinterpret_cast<const char*>(rec + kIpv6Global), n);
    w.note["global_ipv6"] = text;
    const std::string ipv6 = text.empty() ? std::string() : canonicalIp(text);
    if (!text.empty() && (ipv6.empty() || ipv6.find(':') == std::string::npos)) {
        w.note["error"] = "not an IPv6 address";
        return vlwire::kBadRequest;
    }
    keep(d, w);
    if (ipv6 != d.net.ipv6)
        w.then = [ipv6](DeviceStore& store, int id) {
            moveDevice(store, id, "600", [&](Network& net) { net.ipv6 = ipv6; });
        };
    return vlwire::kOk;
}

// ---- 548: RTSP ----

std::int32_t readRtsp(const Device& d, ParamRead& r)
{
    std::uint8_t* rec = baseRecord(d, r, nullptr);
    vlwire::putU32(rec + kRtspPort, d.net.rtspPort);
    return vlwire::kOk;
}

std::int32_t writeRtsp(Device& d, ParamWrite& w)
{
    const std::uint32_t port = vlwire::getU32(w.record(0) + kRtspPort);
    w.note["rtsp_port"] = port;
    if (port < 1 || port > 65535) {
        w.note["error"] = "a port outside 1 to 65535";
        return vlwire::kBadRequest;
    }
    keep(d, w);
    if (port != d.net.rtspPort)
        w.then = [port](DeviceStore& store, int id) {
            moveDevice(store, id, "548", [&](Network& net) { net.rtspPort = std::uint16_t(port); });
        };
    return vlwire::kOk;
}

} // namespace

ParamRows networkParamRows()
{
    return {
        { VLNET_PARAM_NETWORK, RestoreCategory::Network, readNetwork, writeNetwork },
        { VLNET_PARAM_IPV6, RestoreCategory::Network, readIpv6, writeIpv6 },
        { VLNET_PARAM_RTSP, RestoreCategory::Network, readRtsp, writeRtsp },
    };
}

} // namespace devsim
