#include "model/firmware.h"

#include <cctype>

namespace devsim
{

std::string nextVersion(const std::string& old)
{
    std::size_t end = old.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(old[end - 1])))
        --end;
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(old[begin - 1])))
        --begin;
    if (begin == end || end - begin > 9)
        return old + ".1";
    return old.substr(0, begin) + std::to_string(std::stoll(old.substr(begin, end - begin)) + 1)
        + old.substr(end);
}

std::string flashAndReboot(DeviceStore& store, int device, const std::string& version, int rebootMs)
{
    UpgradePlan plan;
    std::string old;
    store.read(device, [&](const Device& d) {
        plan = d.upgrade;
        old = d.firmware;
    });
    if (rebootMs >= 0)
        plan.rebootMs = rebootMs;
    std::string next = plan.sameVersion      ? old
        : !plan.version.empty()              ? plan.version
        : !version.empty() && version != old ? version
                                             : nextVersion(old);
    store.after(plan.flashMs, [&store, device, plan, next] {
        store.modify(device, [&](Device& d) {
            d.firmware = next;
            if (plan.backInactive)
                d.activated = false;
        });
        if (plan.neverBack) {
            Faults f;
            store.read(device, [&](const Device& d) { f = d.faults; });
            f.offline = true;
            store.setFaults(device, f);
        }
        store.reboot(device, plan.rebootMs);
    });
    return next;
}

} // namespace devsim
