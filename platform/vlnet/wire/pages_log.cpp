/*
 * Encodes and decodes three length-bounded payloads. A JSON page request holds a page number,
 * preceded by a nonzero set id when async, then its JSON text. A JSON set completion holds a set
 * id then its reply text. A log reply holds an entry count and an entry size, then count times
 * size entry bytes. Each decoder checks the head and the bounds before it reads, and refuses input
 * whose length does not match.
 */
#include "pages_log.h"

#include "wire.h"

#include <algorithm>

namespace vlwire
{

std::vector<std::uint8_t> encodeJsonPage(const JsonPageRequest& request, bool async)
{
    // When async, the set id is at byte 0 and the page at byte 4; otherwise the page is at byte 0.
    // Either way, head-4 addresses the page.
    const std::size_t head = async ? 8 : 4;
    std::vector<std::uint8_t> out(head + request.json.size());
    if (async)
        putU32(out.data(), request.set);
    putU32(out.data() + head - 4, std::uint32_t(request.page));
    std::copy(request.json.begin(), request.json.end(), out.begin() + std::ptrdiff_t(head));
    return out;
}

std::optional<JsonPageRequest> decodeJsonPage(const std::uint8_t* payload, std::size_t length, bool async)
{
    const std::size_t head = async ? 8 : 4;
    // The length is checked against the head first, so the subtraction cannot wrap. JSON longer
    // than kMaxJsonPage is refused.
    if (!payload || length < head || length - head > kMaxJsonPage)
        return std::nullopt;
    JsonPageRequest r;
    if (async) {
        r.set = getU32(payload);
        // Set id 0 is refused.
        if (r.set == 0)
            return std::nullopt;
    }
    r.page = std::int32_t(getU32(payload + head - 4));
    r.json.assign(reinterpret_cast<const char*>(payload) + head, length - head);
    return r;
}

std::vector<std::uint8_t> encodeJsonSetDone(const JsonSetDone& done)
{
    std::vector<std::uint8_t> out(4 + done.reply.size());
    putU32(out.data(), done.set);
    std::copy(done.reply.begin(), done.reply.end(), out.begin() + 4);
    return out;
}

std::optional<JsonSetDone> decodeJsonSetDone(const std::uint8_t* payload, std::size_t length)
{
    // The same bounds as a page: a 4-byte set id, then at most kMaxJsonPage bytes of reply.
    if (!payload || length < 4 || length - 4 > kMaxJsonPage)
        return std::nullopt;
    JsonSetDone d;
    d.set = getU32(payload);
    // Set id 0 is refused here too.
    if (d.set == 0)
        return std::nullopt;
    d.reply.assign(reinterpret_cast<const char*>(payload) + 4, length - 4);
    return d;
}

std::vector<std::uint8_t> encodeLogReply(const LogReply& reply)
{
    std::vector<std::uint8_t> out(kLogReplyHead + reply.entries.size());
    putU32(out.data(), std::uint32_t(reply.count));
    putU32(out.data() + 4, std::uint32_t(reply.size));
    std::copy(reply.entries.begin(), reply.entries.end(), out.begin() + kLogReplyHead);
    return out;
}

std::optional<LogReply> decodeLogReply(const std::uint8_t* data, std::size_t length)
{
    if (!data || length < kLogReplyHead)
        return std::nullopt;
    LogReply r;
    r.count = std::int32_t(getU32(data));
    r.size = std::int32_t(getU32(data + 4));
    // The count must be 0..kMaxLogEntries and the entry size 1..65536.
    if (r.count < 0 || r.count > kMaxLogEntries || r.size < 1 || r.size > 65536)
        return std::nullopt;
    // In 64 bits: count and size are bounded above, so this cannot wrap.
    const std::uint64_t bytes = std::uint64_t(r.count) * std::uint64_t(r.size);
    // Example: count 3 and size 100 need exactly kLogReplyHead + 300 bytes; anything else is
    // refused.
    if (length - kLogReplyHead != bytes)
        return std::nullopt;
    r.entries.assign(data + kLogReplyHead, data + length);
    return r;
}

} // namespace vlwire
