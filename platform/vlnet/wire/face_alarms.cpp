// The face subscriptions' frames (wire.h, PROTOCOL.md "Face reports"): both
// ends read them bounded, as they come from the other side.
#include "wire.h"

namespace vlwire
{

std::vector<std::uint8_t> encodeFaceSubscribe(const FaceSubscribe& request)
{
    // Fixed size: the subscription at byte 0 and the kind at byte 4.
    std::vector<std::uint8_t> out(kFaceSubscribeSize, 0);
    putU32(out.data(), request.subscription);
    putU32(out.data() + 4, request.kind);
    return out;
}

std::optional<FaceSubscribe> decodeFaceSubscribe(const std::uint8_t* payload, std::size_t length)
{
    if (length != kFaceSubscribeSize)
        return std::nullopt;
    FaceSubscribe r;
    r.subscription = getU32(payload);
    r.kind = getU32(payload + 4);
    // Subscription 0 is refused, and the kind must be one of the two known kinds.
    if (r.subscription == 0 || (r.kind != kFaceReports && r.kind != kFaceParams))
        return std::nullopt;
    return r;
}

std::vector<std::uint8_t> encodeFaceStatus(const FaceStatus& status)
{
    std::vector<std::uint8_t> out(kFaceStatusSize, 0);
    putU32(out.data(), status.subscription);
    putU32(out.data() + 4, std::uint32_t(status.state));
    return out;
}

std::optional<FaceStatus> decodeFaceStatus(const std::uint8_t* payload, std::size_t length)
{
    if (length != kFaceStatusSize)
        return std::nullopt;
    FaceStatus s;
    s.subscription = getU32(payload);
    // No value check: any state is accepted and read back as signed.
    s.state = std::int32_t(getU32(payload + 4));
    return s;
}

std::vector<std::uint8_t> encodeFaceReport(const FaceReport& report)
{
    // The head's bytes 6 and 7 stay zero. The data length goes at byte 8 and the data follows the
    // head.
    std::vector<std::uint8_t> out(kFaceReportHead, 0);
    putU32(out.data(), report.subscription);
    out[4] = report.kind;
    out[5] = report.version;
    putU32(out.data() + 8, std::uint32_t(report.data.size()));
    out.insert(out.end(), report.data.begin(), report.data.end());
    return out;
}

std::optional<FaceReport> decodeFaceReport(const std::uint8_t* payload, std::size_t length)
{
    // At least one data byte must follow the head, so a report with empty data decodes to nothing.
    if (length <= kFaceReportHead)
        return std::nullopt;
    const std::uint32_t n = getU32(payload + 8);
    // Because length already exceeds the head, this subtraction cannot wrap. The announced count
    // must match the bytes present.
    if (n != length - kFaceReportHead)
        return std::nullopt;
    FaceReport r;
    r.subscription = getU32(payload);
    r.kind = payload[4];
    r.version = payload[5];
    r.data.assign(payload + kFaceReportHead, payload + length);
    return r;
}

std::vector<std::uint8_t> encodeFaceText(const FaceText& text)
{
    std::vector<std::uint8_t> out(kFaceTextHead, 0);
    putU32(out.data(), text.subscription);
    putU32(out.data() + 4, std::uint32_t(text.text.size()));
    out.insert(out.end(), text.text.begin(), text.text.end());
    return out;
}

std::optional<FaceText> decodeFaceText(const std::uint8_t* payload, std::size_t length)
{
    // Unlike a report, empty text is allowed (length equal to the head). The short-circuit keeps
    // the subtraction from wrapping.
    if (length < kFaceTextHead || getU32(payload + 4) != length - kFaceTextHead)
        return std::nullopt;
    FaceText t;
    t.subscription = getU32(payload);
    t.text.assign(payload + kFaceTextHead, payload + length);
    return t;
}

} // namespace vlwire
