/*
 * Supplies the reset items, the factory-reset types and the factory network that generated devices
 * offer. defaultResetProfile draws its items from kResetItems and its address from factoryIp4.
 */
#include "model/reset_profile.h"

#include <algorithm>
#include <iterator>

namespace devsim
{

const char* const kResetItems[11] = {
    "channel",
    "record",
    "event",
    "ai",
    "network",
    "except_network_param",
    "device",
    "system",
    "alarm",
    "secondary_authentication",
    "storage",
};

bool isResetItem(const std::string& name)
{
    // A linear, case-sensitive comparison against the eleven names.
    return std::any_of(
        std::begin(kResetItems), std::end(kResetItems), [&](const char* n) { return name == n; });
}

std::string factoryIp4(int n)
{
    const int block = n / 250;
    return "192.168." + std::to_string(254 - block % 250) + "." + std::to_string(1 + n % 250);
}

ResetProfile defaultResetProfile(Kind kind, int n, const Network& generated)
{
    ResetProfile p;
    for (const char* item : kResetItems) {
        const std::string name = item;
        // Cameras drop "device" and other kinds drop "storage"; the rest keep kResetItems' order.
        if (name == (kind == Kind::Ipc ? "device" : "storage"))
            continue;
        p.items.push_back(name);
    }
    p.factoryTypes = { "restore_defaults", "restore_to_inactive", "factory_defaults" };
    // Starts from the generated network so its ports and other settings carry over; only the
    // addresses, DHCP and PPPoE are replaced.
    p.factoryNet = generated;
    p.factoryNet.ip = factoryIp4(n);
    p.factoryNet.mask = "255.255.0.0";
    p.factoryNet.gateway = "192.168.0.1";
    p.factoryNet.dns1 = "192.168.0.1";
    p.factoryNet.dns2.clear();
    p.factoryNet.dhcp = false;
    p.factoryNet.pppoe = false;
    return p;
}

} // namespace devsim
