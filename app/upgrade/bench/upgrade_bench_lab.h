#pragma once
// What the upgrade benchmarks set up alike: simulated cameras that take a
// firmware upgrade with a given plan, and a firmware file of a given size.
#include "support/devsim.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

namespace upgrade_bench
{

// Devices first .. first+count-1 as one-channel cameras without HTTPS that
// upgrade by `plan` (devsim's "upgrade_plan" members, e.g.
// R"("flash_ms":300,"reboot_ms":1500)").
inline void setUpgradeCameras(vltest::Devsim& sim, int first, int count, const std::string& plan)
{
    for (int n = first; n < first + count; ++n)
        sim.must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + R"(,"state":{"kind":"ipc","channels":1,"network":{"https_port":0},"upgrade_plan":{)" + plan
            + "}}}");
}

// A firmware image of `kib` KiB that compresses poorly.
inline QByteArray firmwareImage(int kib)
{
    QByteArray image(kib * 1024, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + (i >> 11));
    return image;
}

// `image` as the file `name` in `dir`; empty when it cannot be written.
inline QString writeFirmware(const QTemporaryDir& dir, const QString& name, const QByteArray& image)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return {};
    return path;
}

// Devices first .. first + count - 1 came back online with another version
// than `before`'s (indexed by device); each that did not is said. How many
// did.
inline int upgradedDevices(vltest::Devsim& sim, int first, int count, const std::vector<std::string>& before)
{
    int upgraded = 0;
    for (int n = first; n < first + count; ++n) {
        const Json::Value s = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
        if (s["firmware"].asString() != before[std::size_t(n)] && s["online"].asBool())
            ++upgraded;
        else
            std::printf("  FAILED: device %d is at %s (%s)\n", n, s["firmware"].asCString(),
                s["online"].asBool() ? "online" : "offline");
    }
    return upgraded;
}

} // namespace upgrade_bench
