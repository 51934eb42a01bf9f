/*
 * Works out the version a device comes back with after an upgrade, runs the flash-then-reboot
 * sequence on the device store's timer, and writes one test image per model to disk.
 * flashAndReboot reads the device's plan and firmware once and picks the new version. After the
 * plan's flash delay, afterFlashHold polls the plan's flash hold. Only then does the device get
 * its new firmware, the plan's inactive and offline effects, and a reboot from the store. All
 * device state is read and changed through the store's read, modify, setFaults, after and reboot
 * calls.
 */
#include "model/firmware.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace devsim
{

std::string nextVersion(const std::string& old)
{
    // First skip any trailing non-digits to find the end of the last run of digits, then walk back
    // to its start; for "V8.1.9-b", the run is the "9" and "-b" is kept as the tail.
    std::size_t end = old.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(old[end - 1])))
        --end;
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(old[begin - 1])))
        --begin;
    // With no digits at all, or a run longer than nine digits, ".1" is appended instead, so the
    // number passed to stoll stays far from overflow; "beta" becomes "beta.1".
    if (begin == end || end - begin > 9)
        return old + ".1";
    // Only the run is replaced by its value plus one, so leading zeros are lost: "V1.009" becomes
    // "V1.10".
    return old.substr(0, begin) + std::to_string(std::stoll(old.substr(begin, end - begin)) + 1)
        + old.substr(end);
}

namespace
{

constexpr int kFlashHoldCheckMs = 100;

// Runs `done` once the device's plan no longer holds its flash, looking
// every kFlashHoldCheckMs, and at the latest after `leftMs`.
void afterFlashHold(DeviceStore& store, int device, int leftMs, std::function<void()> done)
{
    bool held = false;
    store.read(device, [&](const Device& d) { held = d.upgrade.flashHold; });
    if (!held || leftMs <= 0) {
        done();
        return;
    }
    // Each recheck is a new timer with leftMs lowered by kFlashHoldCheckMs, so a hold that is
    // never cleared ends after about leftMs / 100 checks; done is moved along the chain and run by
    // the last call.
    store.after(kFlashHoldCheckMs, [&store, device, leftMs, done = std::move(done)]() mutable {
        afterFlashHold(store, device, leftMs - kFlashHoldCheckMs, std::move(done));
    });
}

} // namespace

std::string flashAndReboot(DeviceStore& store, int device, const std::string& version, int rebootMs)
{
    UpgradePlan plan;
    std::string old;
    store.read(device, [&](const Device& d) {
        plan = d.upgrade;
        old = d.firmware;
    });
    // Any negative value, such as the default -1, keeps the plan's own reboot delay.
    if (rebootMs >= 0)
        plan.rebootMs = rebootMs;
    // Precedence: a sameVersion plan keeps the old firmware, then the plan's version, then the
    // caller's version unless it equals the current one, then nextVersion(old); so passing the
    // current version still bumps it.
    std::string next = plan.sameVersion      ? old
        : !plan.version.empty()              ? plan.version
        : !version.empty() && version != old ? version
                                             : nextVersion(old);
    // plan and next are captured by value because this runs from the store's timer after the
    // function has returned.
    auto flashed = [&store, device, plan, next] {
        store.modify(device, [&](Device& d) {
            d.firmware = next;
            if (plan.backInactive)
                d.activated = false;
        });
        // The current faults are copied and only offline is set, so faults the device already has
        // are kept.
        if (plan.neverBack) {
            Faults f;
            store.read(device, [&](const Device& d) { f = d.faults; });
            f.offline = true;
            store.setFaults(device, f);
        }
        store.reboot(device, plan.rebootMs);
    };
    // The hold is first looked at after flashMs, so flashing lasts at least flashMs and at most
    // about flashMs plus kFlashHoldMs.
    store.after(
        plan.flashMs, [&store, device, flashed] { afterFlashHold(store, device, kFlashHoldMs, flashed); });
    // Returned at once, before the flash and the reboot have happened.
    return next;
}

bool writeFirmwareFiles(const std::string& folder, const std::vector<Device>& devices, std::size_t size,
    std::vector<std::string>* written, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *error = folder + ": " + ec.message();
        return false;
    }
    std::set<std::string> models;
    for (const Device& d : devices) {
        // Only the first device of each model is used; later devices of the same model are
        // skipped.
        if (!models.insert(d.model).second)
            continue;
        std::string name = d.model;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
                c = '_';
        const std::string path = folder + "/" + name + ".bin";
        // The fourth argument is the count of distinct models seen so far: 1 for the first file, 2
        // for the second.
        const auto image
            = vlwire::firmwareImage(3, nextVersion(d.firmware), size, std::uint32_t(models.size()), d.model);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // A failing file stops the loop; files written before it stay on disk and in `written`.
        if (!out) {
            *error = path + ": cannot be written";
            return false;
        }
        written->push_back(path);
    }
    return true;
}

} // namespace devsim
