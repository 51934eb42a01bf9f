#include "model/firmware.h"

#include "frame.h"
#include "wire.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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
    if (rebootMs >= 0)
        plan.rebootMs = rebootMs;
    std::string next = plan.sameVersion      ? old
        : !plan.version.empty()              ? plan.version
        : !version.empty() && version != old ? version
                                             : nextVersion(old);
    auto flashed = [&store, device, plan, next] {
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
    };
    store.after(
        plan.flashMs, [&store, device, flashed] { afterFlashHold(store, device, kFlashHoldMs, flashed); });
    return next;
}

namespace
{

constexpr char kMagic[8] = { 'D', 'V', 'X', 'F', 'W', '0', '1', '\0' };

} // namespace

std::vector<std::uint8_t> encodeFirmwareHead(const FirmwareHead& head)
{
    std::vector<std::uint8_t> out(kFirmwareHeadSize, 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    vlwire::putU32(out.data() + 8, std::uint32_t(kFirmwareHeadSize));
    vlwire::putU32(out.data() + 12, std::uint32_t(head.kind));
    vlwire::putU32(out.data() + 16, head.length);
    vlwire::putU32(out.data() + 20, head.checksum);
    std::memcpy(out.data() + 24, head.version.data(), std::min(head.version.size(), kFirmwareVersionSize));
    return out;
}

HeadKind readFirmwareHead(const std::uint8_t* bytes, FirmwareHead& out)
{
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return HeadKind::plain;
    if (vlwire::getU32(bytes + 8) != kFirmwareHeadSize)
        return HeadKind::damaged;
    for (std::size_t i = 56; i < kFirmwareHeadSize; ++i)
        if (bytes[i] != 0)
            return HeadKind::damaged;
    const char* text = reinterpret_cast<const char*>(bytes + 24);
    const std::size_t n = strnlen(text, kFirmwareVersionSize);
    if (n == 0)
        return HeadKind::damaged;
    for (std::size_t i = 0; i < kFirmwareVersionSize; ++i) {
        const unsigned char c = bytes[24 + i];
        if (i < n ? (c < 0x21 || c > 0x7E) : c != 0)
            return HeadKind::damaged;
    }
    FirmwareHead head;
    head.kind = std::int32_t(vlwire::getU32(bytes + 12));
    head.length = vlwire::getU32(bytes + 16);
    head.checksum = vlwire::getU32(bytes + 20);
    head.version.assign(text, n);
    out = head;
    return HeadKind::valid;
}

std::uint32_t firmwareChecksum(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return vlmedia::crc32(crc, data, size);
}

std::vector<std::uint8_t> firmwareImage(
    std::int32_t kind, const std::string& version, std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> image(std::max(size, kFirmwareHeadSize));
    std::uint32_t x = seed ? seed : 1;
    for (std::size_t i = kFirmwareHeadSize; i < image.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = std::uint8_t(x);
    }
    FirmwareHead head;
    head.kind = kind;
    head.length = std::uint32_t(image.size());
    head.checksum = firmwareChecksum(0, image.data() + kFirmwareHeadSize, image.size() - kFirmwareHeadSize);
    head.version = version;
    const auto bytes = encodeFirmwareHead(head);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

} // namespace devsim
