#include "session/upgrade_image.h"

#include "common/hex.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <openssl/evp.h>
#include <stdexcept>

namespace devsim
{

struct UpgradeImage::Digest {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx { EVP_MD_CTX_new(), EVP_MD_CTX_free };
};

UpgradeImage::UpgradeImage() = default;
UpgradeImage::~UpgradeImage() = default;

void UpgradeImage::drop()
{
    m_active = false;
    m_fileType = 0;
    m_cameras.clear();
    m_length = 0;
    m_received = 0;
    m_percent = -1;
    m_headed = false;
    m_firmware = FirmwareHead {};
    m_checksum = 0;
    m_digest.reset();
}

std::vector<int> UpgradeImage::maskChannels(const std::uint32_t (&masks)[17])
{
    std::vector<int> out;
    for (int k = 0; k < 17; ++k)
        for (int bit = 0; bit < 32; ++bit)
            if ((masks[k] >> bit) & 1u)
                out.push_back(32 * k + bit);
    return out;
}

bool UpgradeImage::forCameras(std::int32_t fileType)
{
    return fileType == VLNET_UPGRADE_TYPE_CUSTOMER_IPC || fileType == VLNET_UPGRADE_TYPE_IPC;
}

std::optional<std::int32_t> UpgradeImage::start(
    const std::vector<std::uint8_t>& payload, const UpgradeTarget& target, Json::Value& note)
{
    drop();
    const auto s = vlwire::decodeUpgradeStart(payload.data(), payload.size());
    if (!s)
        return std::nullopt;
    note["file_type"] = s->fileType;
    note["length"] = s->length;
    note["name"] = s->name;
    note["sleep_time"] = s->sleepTime;
    const bool cameras = forCameras(s->fileType);
    std::vector<int> channels;
    if (cameras) {
        channels = maskChannels(s->masks);
        Json::Value list(Json::arrayValue);
        for (int c : channels)
            list.append(c);
        note["channels"] = list;
    }
    const bool taken = s->fileType == VLNET_UPGRADE_TYPE_NORMAL || s->fileType == VLNET_UPGRADE_TYPE_CUSTOMER
        || (s->fileType == VLNET_UPGRADE_TYPE_SRP6 && target.takesType7) || (cameras && target.recorder);
    if (!taken)
        return VLNET_UPGRADE_TYPE_REFUSED;
    if (s->length < VLNET_UPGRADE_MIN_BYTES)
        return VLNET_UPGRADE_FILE_BAD;
    auto digest = std::make_unique<Digest>();
    if (!digest->ctx || EVP_DigestInit_ex(digest->ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    m_digest = std::move(digest);
    m_active = true;
    m_fileType = s->fileType;
    m_cameras = std::move(channels);
    m_length = s->length;
    return 0;
}

std::int32_t UpgradeImage::checkHead(Json::Value& note)
{
    FirmwareHead head;
    switch (readFirmwareHead(m_head, head)) {
    case HeadKind::plain:
        note["head"] = "none";
        return 0;
    case HeadKind::damaged:
        note["error"] = "damaged firmware head";
        return VLNET_UPGRADE_FILE_BAD;
    case HeadKind::valid:
        break;
    }
    note["head"] = head.version;
    if (head.length != m_length) {
        note["error"] = "the head announces " + std::to_string(head.length) + " bytes";
        return VLNET_UPGRADE_FILE_BAD;
    }
    if (head.kind != m_fileType) {
        note["error"] = "firmware of kind " + std::to_string(head.kind);
        return VLNET_UPGRADE_TYPE_REFUSED;
    }
    m_headed = true;
    m_firmware = head;
    return 0;
}

std::optional<UpgradeImage::Step> UpgradeImage::data(
    const std::vector<std::uint8_t>& payload, std::int32_t whole, Json::Value& note)
{
    if (!m_active || payload.size() < 4)
        return std::nullopt;
    const std::uint32_t offset = vlwire::getU32(payload.data());
    const std::size_t n = payload.size() - 4;
    note["offset"] = offset;
    note["size"] = Json::UInt64(n);
    Step step;
    if (offset != m_received || n == 0 || n > m_length - m_received) {
        note["error"] = "out of order or beyond the announced length";
        drop();
        step.code = VLNET_UPGRADE_FILE_BAD;
        return step;
    }
    const std::uint8_t* bytes = payload.data() + 4;
    EVP_DigestUpdate(m_digest->ctx.get(), bytes, n);
    // The head, which may come across chunks; the checksum of what follows.
    std::size_t skip = 0;
    if (m_received < kFirmwareHeadSize) {
        skip = std::min<std::size_t>(n, kFirmwareHeadSize - m_received);
        std::memcpy(m_head + m_received, bytes, skip);
        if (m_received + skip == kFirmwareHeadSize) {
            if (const std::int32_t refused = checkHead(note)) {
                drop();
                step.code = refused;
                return step;
            }
        }
    }
    m_checksum = firmwareChecksum(m_checksum, bytes + skip, n - skip);
    m_received += std::uint32_t(n);
    const int percent = int(std::uint64_t(m_received) * 100 / m_length);
    if (percent != m_percent) {
        m_percent = percent;
        step.percent = percent;
    }
    if (m_received == m_length) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_digest->ctx.get(), digest, &length);
        note["whole"] = Json::UInt64(m_length);
        note["sha256"] = vlhex::to_hex(digest, length);
        if (m_headed && m_checksum != m_firmware.checksum) {
            note["error"] = "the image does not match its head's checksum";
            drop();
            step.code = VLNET_UPGRADE_FILE_UNREADABLE;
            return step;
        }
        step.version = m_firmware.version;
        step.forCameras = forCameras(m_fileType);
        step.cameras = m_cameras;
        drop();
        step.code = whole;
    }
    return step;
}

} // namespace devsim
