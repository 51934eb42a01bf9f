// The record download's request (wire.h, PROTOCOL.md "Record download"):
// read bounded, as it comes from the client.
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace vlwire
{

namespace
{

std::uint64_t getU64(const std::uint8_t* at)
{
    // The low word comes first: bytes 56..59 are the low 32 bits and bytes 60..63 the high 32
    // bits, matching the two putU32 calls in the encoder.
    return std::uint64_t(getU32(at)) | (std::uint64_t(getU32(at + 4)) << 32);
}

} // namespace

std::vector<std::uint8_t> encodeDownloadOpen(const DownloadOpen& r)
{
    // Text longer than kMaxPlayText is cut, and the cut length goes into the field at 64, so the
    // decoder's exact length check still holds.
    const std::size_t text = std::min(r.recordTypes.size(), kMaxPlayText);
    std::vector<std::uint8_t> out(kDownloadOpenHead + text, 0);
    std::uint8_t* p = out.data();
    p[0] = r.kind;
    p[1] = r.stream;
    // Only a file download carries a form; a range download writes 0, which the decoder requires.
    p[2] = r.kind == kDownloadFile ? r.form : 0;
    putU32(p + 4, r.channel);
    putU32(p + 8, r.recordType);
    putTime(p + 12, r.begin);
    putTime(p + 20, r.end);
    for (int i = 0; i < 4; ++i)
        putU32(p + 28 + 4 * i, r.typeWords[i]);
    putU32(p + 44, std::uint32_t(r.recordId));
    putU32(p + 48, std::uint32_t(r.diskEventId));
    putU32(p + 52, r.fileSize);
    putU32(p + 56, std::uint32_t(r.rangeBytes));
    putU32(p + 60, std::uint32_t(r.rangeBytes >> 32));
    putU32(p + 64, std::uint32_t(text));
    if (text)
        std::memcpy(p + kDownloadOpenHead, r.recordTypes.data(), text);
    return out;
}

std::optional<DownloadOpen> decodeDownloadOpen(const std::uint8_t* p, std::size_t length)
{
    // Bytes 3, 19 and 27 must be zero. Short or null input is refused before any field is read.
    if (!p || length < kDownloadOpenHead || p[3] || p[19] || p[27])
        return std::nullopt;
    const std::uint8_t kind = p[0];
    const std::uint8_t form = p[2];
    // The kind must be file or range. A file needs form 1 to 3, and a range needs form 0.
    if ((kind == kDownloadFile && (form < 1 || form > 3)) || (kind == kDownloadRange && form != 0)
        || (kind != kDownloadFile && kind != kDownloadRange))
        return std::nullopt;
    const std::uint32_t text = getU32(p + 64);
    // The length must be exactly the head plus the announced text; extra or missing bytes are
    // refused.
    if (text > kMaxPlayText || length != kDownloadOpenHead + text)
        return std::nullopt;
    DownloadOpen r;
    r.kind = kind;
    r.stream = p[1];
    r.form = form;
    r.channel = getU32(p + 4);
    r.recordType = getU32(p + 8);
    r.begin = getTime(p + 12);
    r.end = getTime(p + 20);
    for (int i = 0; i < 4; ++i)
        r.typeWords[i] = getU32(p + 28 + 4 * i);
    // These are read back as signed, so the signed values the encoder wrote come back unchanged.
    r.recordId = std::int32_t(getU32(p + 44));
    r.diskEventId = std::int32_t(getU32(p + 48));
    r.fileSize = getU32(p + 52);
    r.rangeBytes = getU64(p + 56);
    r.recordTypes.assign(reinterpret_cast<const char*>(p) + kDownloadOpenHead, text);
    return r;
}

} // namespace vlwire
