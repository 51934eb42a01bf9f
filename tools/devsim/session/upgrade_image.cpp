/*
 * Receives a firmware image in chunks. start decodes the announcement, checks its file type and
 * length against the target, and sets up a SHA-256 digest and a FirmwareReader. data then checks
 * each chunk's offset, feeds the bytes to both, reports progress, and at the last byte reports the
 * digest, head version and cameras. A refusal or a finished image drops all state, so data returns
 * nullopt until the next start.
 */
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
    // EVP_MD_CTX_new can return null; start checks for that before using the context.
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
    // Set to -1 so the first accepted chunk reports its percent, even 0.
    m_percent = -1;
    m_reader.reset();
    m_digest.reset();
}

// Bit b of mask k is channel 32*k+b, covering 0 to 543. For example, masks[1] = 0x5 gives channels
// 32 and 34.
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
    // A start that fails to decode or is refused leaves no earlier image active.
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
    // Normal and customer images are always taken. SRP6 is taken only when the target accepts type
    // 7, and camera images only by a recorder.
    const bool taken = s->fileType == VLNET_UPGRADE_TYPE_NORMAL || s->fileType == VLNET_UPGRADE_TYPE_CUSTOMER
        || (s->fileType == VLNET_UPGRADE_TYPE_SRP6 && target.takesType7) || (cameras && target.recorder);
    if (!taken)
        return VLNET_UPGRADE_TYPE_REFUSED;
    // The length is checked after the type, so an unaccepted type answers TYPE_REFUSED even when
    // it is also too short.
    if (s->length < VLNET_UPGRADE_MIN_BYTES)
        return VLNET_UPGRADE_FILE_BAD;
    auto digest = std::make_unique<Digest>();
    // Throws when SHA-256 cannot be set up. The earlier drop has already left nothing active.
    if (!digest->ctx || EVP_DigestInit_ex(digest->ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    m_digest = std::move(digest);
    m_active = true;
    m_fileType = s->fileType;
    m_cameras = std::move(channels);
    m_length = s->length;
    vlwire::FirmwareReader::Expect expect;
    expect.length = s->length;
    expect.kind = s->fileType;
    expect.model = target.model;
    expect.requireHead = target.requireHead;
    m_reader.emplace(expect);
    return 0;
}

namespace
{

// The upgrade code a refusal answers.
std::int32_t refusalCode(vlwire::FirmwareRefusal refusal)
{
    // wrongKind and wrongModel answer as a refused type, and a checksum failure as unreadable. Any
    // other refusal answers as a bad file.
    switch (refusal) {
    case vlwire::FirmwareRefusal::none:
        return 0;
    case vlwire::FirmwareRefusal::wrongKind:
    case vlwire::FirmwareRefusal::wrongModel:
        return VLNET_UPGRADE_TYPE_REFUSED;
    case vlwire::FirmwareRefusal::checksum:
        return VLNET_UPGRADE_FILE_UNREADABLE;
    default:
        return VLNET_UPGRADE_FILE_BAD;
    }
}

} // namespace

std::optional<UpgradeImage::Step> UpgradeImage::data(
    const std::vector<std::uint8_t>& payload, std::int32_t whole, Json::Value& note)
{
    // With no active image, or no room for the 4-byte offset, nothing is noted and the caller gets
    // nullopt.
    if (!m_active || payload.size() < 4)
        return std::nullopt;
    const std::uint32_t offset = vlwire::getU32(payload.data());
    const std::size_t n = payload.size() - 4;
    note["offset"] = offset;
    note["size"] = Json::UInt64(n);
    Step step;
    // With length 1000 and 600 received, the offset must be 600 and the chunk 1 to 400 bytes long,
    // so 500 bytes at 600 is refused. m_received never exceeds m_length, so the subtraction cannot
    // wrap.
    if (offset != m_received || n == 0 || n > m_length - m_received) {
        note["error"] = "out of order or beyond the announced length";
        drop();
        step.code = VLNET_UPGRADE_FILE_BAD;
        return step;
    }
    const std::uint8_t* bytes = payload.data() + 4;
    // The chunk is digested before the reader judges it. A refused chunk drops everything anyway.
    EVP_DigestUpdate(m_digest->ctx.get(), bytes, n);
    // The head, which may come across chunks, is judged once it is whole.
    const bool judged = m_reader->headJudged();
    std::string why;
    const vlwire::FirmwareRefusal refused = m_reader->take(bytes, n, &why);
    // The head is noted only on the chunk that completes it, and as "none" when the reader judged
    // there is none.
    if (!judged && m_reader->headJudged() && refused == vlwire::FirmwareRefusal::none)
        note["head"] = m_reader->head() ? m_reader->head()->version : std::string("none");
    if (refused != vlwire::FirmwareRefusal::none) {
        note["error"] = why;
        drop();
        step.code = refusalCode(refused);
        return step;
    }
    m_received += std::uint32_t(n);
    // The product is taken in 64 bits so that m_received * 100 cannot overflow. For example, 600
    // of 1000 gives 60, reported only when it changes from the last chunk.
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
        // The reader may still refuse the finished image after the digest is final; the digest
        // stays in the note.
        if (const vlwire::FirmwareRefusal refused = m_reader->finish(&why);
            refused != vlwire::FirmwareRefusal::none) {
            note["error"] = why;
            drop();
            step.code = refusalCode(refused);
            return step;
        }
        if (const vlwire::FirmwareHead* head = m_reader->head())
            step.version = head->version;
        step.forCameras = forCameras(m_fileType);
        step.cameras = m_cameras;
        // Cameras are copied out before drop clears them, and the caller's `whole` code marks
        // completion.
        drop();
        step.code = whole;
    }
    return step;
}

} // namespace devsim
