#include "session/upgrade_image.h"

#include "common/hex.h"
#include "vlnet.h"
#include "wire.h"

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
    m_length = 0;
    m_received = 0;
    m_percent = -1;
    m_digest.reset();
}

std::optional<std::int32_t> UpgradeImage::start(
    const std::vector<std::uint8_t>& payload, bool takesType7, Json::Value& note)
{
    drop();
    const auto s = vlwire::decodeUpgradeStart(payload.data(), payload.size());
    if (!s)
        return std::nullopt;
    note["file_type"] = s->fileType;
    note["length"] = s->length;
    note["name"] = s->name;
    if (s->fileType != 3 && !(s->fileType == 7 && takesType7))
        return VLNET_UPGRADE_TYPE_REFUSED;
    if (s->length < VLNET_UPGRADE_MIN_BYTES)
        return VLNET_UPGRADE_FILE_BAD;
    auto digest = std::make_unique<Digest>();
    if (!digest->ctx || EVP_DigestInit_ex(digest->ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    m_digest = std::move(digest);
    m_active = true;
    m_length = s->length;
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
    EVP_DigestUpdate(m_digest->ctx.get(), payload.data() + 4, n);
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
        drop();
        step.code = whole;
    }
    return step;
}

} // namespace devsim
