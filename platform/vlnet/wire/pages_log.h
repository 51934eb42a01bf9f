#pragma once
// The payloads of the JSON page and device log commands (PROTOCOL.md,
// "JSON pages and the device log"), shared by the stand-in and devsim.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlwire
{

// JSON_QUERY and JSON_SET: int32 page, then the JSON text (the rest of the
// payload, no NUL). JSON_SET_ASYNC puts the uint32 set number (never 0)
// before them.
struct JsonPageRequest {
    std::uint32_t set = 0; // JSON_SET_ASYNC only
    std::int32_t page = 0;
    std::string json;
};
// The largest JSON text a page request or reply carries.
constexpr std::size_t kMaxJsonPage = 1024 * 1024;
std::vector<std::uint8_t> encodeJsonPage(const JsonPageRequest& request, bool async);
// Empty for a payload shorter than its head, a set number 0 (async), or a
// text above kMaxJsonPage.
std::optional<JsonPageRequest> decodeJsonPage(const std::uint8_t* payload, std::size_t length, bool async);

// JSON_SET_DONE: uint32 set number, then the device's reply text.
struct JsonSetDone {
    std::uint32_t set = 0;
    std::string reply;
};
std::vector<std::uint8_t> encodeJsonSetDone(const JsonSetDone& done);
// Empty for a payload shorter than 4 bytes, set 0, or a text above
// kMaxJsonPage.
std::optional<JsonSetDone> decodeJsonSetDone(const std::uint8_t* payload, std::size_t length);

// QUERY_LOG's request is the 24-byte VLNET_LOG_CONDITION as it is; its
// reply data is empty (the device sent no reply) or the log reply: int32
// entry count, int32 entry size, then count x size bytes of entries.
constexpr std::size_t kLogConditionSize = 24;
constexpr std::size_t kLogReplyHead = 8;
// The most entries a reply carries.
constexpr std::int32_t kMaxLogEntries = 4096;
struct LogReply {
    std::int32_t count = 0;
    std::int32_t size = 0;
    std::vector<std::uint8_t> entries;
};
std::vector<std::uint8_t> encodeLogReply(const LogReply& reply);
// Empty unless the count is 0 to kMaxLogEntries, the size 1 to 65536 and
// the bytes exactly count x size after the head.
std::optional<LogReply> decodeLogReply(const std::uint8_t* data, std::size_t length);

} // namespace vlwire
