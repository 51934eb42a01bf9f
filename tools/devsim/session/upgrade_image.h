#pragma once
// The device side of a VLNet firmware upgrade (PROTOCOL.md, "Firmware
// upgrade"): one image per session, taken in chunks in order. Pure: the
// session feeds it the frames' payloads and sends what it answers.
#include <cstdint>
#include <json/value.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

class UpgradeImage
{
public:
    UpgradeImage();
    ~UpgradeImage();
    UpgradeImage(const UpgradeImage&) = delete;
    UpgradeImage& operator=(const UpgradeImage&) = delete;

    // UPGRADE_START: the upgrade code to answer (0: send the image; 393 for
    // fewer than 1024 bytes; 395 for a file type the device does not take:
    // 3 always, 7 with `takesType7`); an image under way is dropped first.
    // Nothing for a payload that is no start request. Fills `note`.
    std::optional<std::int32_t> start(
        const std::vector<std::uint8_t>& payload, bool takesType7, Json::Value& note);

    // UPGRADE_DATA: the code to answer: 0 for more, `whole` once the last
    // byte came, 393 for a chunk out of order or beyond the announced
    // length (the image is then dropped). Nothing for a malformed payload
    // or no image under way. `percent` is set when the progress moved.
    struct Step {
        std::int32_t code = 0;
        std::optional<int> percent;
    };
    std::optional<Step> data(const std::vector<std::uint8_t>& payload, std::int32_t whole, Json::Value& note);

    // Forgets the image under way (UPGRADE_STOP, the session's end).
    void drop();
    bool active() const { return m_active; }
    std::uint64_t received() const { return m_received; }

private:
    struct Digest;
    bool m_active = false;
    std::uint32_t m_length = 0;
    std::uint32_t m_received = 0;
    int m_percent = -1;
    std::unique_ptr<Digest> m_digest;
};

} // namespace devsim
