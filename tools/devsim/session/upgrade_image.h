#pragma once
// The device side of a VLNet firmware upgrade (PROTOCOL.md, "Firmware
// upgrade"): one image per session, taken in chunks in order. Of the image
// it keeps only its head (model/firmware.h) and running checksums, never
// the image itself. Pure: the session feeds it the frames' payloads and
// sends what it answers.
#include "model/firmware.h"

#include <cstdint>
#include <json/value.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

// What the device is, for the file types it takes: 3 and 6 always, 7 with
// ability bit 40 of its record, the IP-camera kinds 4 and 5 on a recorder;
// and for the images it takes: firmware of its model, and with
// `requireHead` only images with a head (vlwire::FirmwareReader).
struct UpgradeTarget {
    bool takesType7 = false;
    bool recorder = false;
    std::string model {};
    bool requireHead = false;
};

class UpgradeImage
{
public:
    UpgradeImage();
    ~UpgradeImage();
    UpgradeImage(const UpgradeImage&) = delete;
    UpgradeImage& operator=(const UpgradeImage&) = delete;

    // UPGRADE_START: the upgrade code to answer (0: send the image; 393 for
    // fewer than 1024 bytes; 395 for a file type the device does not
    // take); an image under way is dropped first. Nothing for a payload
    // that is no start request. Fills `note`.
    std::optional<std::int32_t> start(
        const std::vector<std::uint8_t>& payload, const UpgradeTarget& target, Json::Value& note);

    // UPGRADE_DATA: the code to answer: 0 for more, `whole` once the last
    // byte came; else the image is dropped with 393 for a chunk out of
    // order or beyond the announced length, a damaged head or one whose
    // byte count is not the announced one, or no head on a device that
    // wants one, 395 for a head of another kind than the file type or for
    // another model, 392 for an image whose bytes do not match its head's
    // checksum. Nothing for a malformed payload or no image under
    // way. `percent` is set when the progress moved; a whole image gives
    // the version of its head (empty for a plain image) and, for the
    // IP-camera kinds, the channels its masks name, in order.
    struct Step {
        std::int32_t code = 0;
        std::optional<int> percent;
        std::string version;
        bool forCameras = false;
        std::vector<int> cameras;
    };
    std::optional<Step> data(const std::vector<std::uint8_t>& payload, std::int32_t whole, Json::Value& note);

    // Forgets the image under way (UPGRADE_STOP, the session's end).
    void drop();
    bool active() const { return m_active; }
    std::uint64_t received() const { return m_received; }

    // The channels a start's masks name: bit n of word k is channel 32k + n.
    static std::vector<int> maskChannels(const std::uint32_t (&masks)[17]);
    static bool forCameras(std::int32_t fileType);

private:
    struct Digest;
    bool m_active = false;
    std::int32_t m_fileType = 0;
    std::vector<int> m_cameras;
    std::uint32_t m_length = 0;
    std::uint32_t m_received = 0;
    int m_percent = -1;
    std::optional<vlwire::FirmwareReader> m_reader;
    std::unique_ptr<Digest> m_digest;
};

} // namespace devsim
