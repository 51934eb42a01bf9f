/*
 * Two requests that send raw records through the device's SDK. Defaultparam::SetParam fills a
 * zeroed reset record with one byte per flag key, using the offset table, and sends it as a reset
 * command. Devlog::QueryParamWithData reads the search keys into a log condition and runs
 * query_log with OnLogReply, which copies the reply's count, size and entry bytes into a
 * LogScratch. It then turns each entry into answer text with EntryToText. EntryToJson decodes the
 * same 64-byte entry layout into a tree, with the same offsets for each main type.
 */
#include "params/RestoreLogParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/connection.h"
#include "core/device.h"
#include "params/CParamRecords.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <cstdio>
#include <cstring>
#include <string_view>

using vlparam::read_u32;

namespace
{

// ---- Restore defaults ---------------------------------------------------

struct Flag {
    // The byte offset inside VLNET_RESET_PARAM; exactly one byte is written there.
    const char* key;
    size_t offset;
};
// Each row writes its own byte, so the order of rows does not matter; one key whose value fails
// read_u32 fails the whole set before anything is sent.
constexpr Flag kFlags[] = {
    { "DisplaySet_flag", offsetof(VLNET_RESET_PARAM, display) },
    { "RecordSet_flag", offsetof(VLNET_RESET_PARAM, record) },
    { "NetworkSet_flag", offsetof(VLNET_RESET_PARAM, network) },
    { "AlarmSet_flag", offsetof(VLNET_RESET_PARAM, alarm) },
    { "DeviceSet_flag", offsetof(VLNET_RESET_PARAM, device) },
    { "SystemSet_flag", offsetof(VLNET_RESET_PARAM, system) },
    { "AdvanceSet_flag", offsetof(VLNET_RESET_PARAM, advanced) },
    { "IntelligentSet_flag", offsetof(VLNET_RESET_PARAM, intelligent) },
    { "Pairing_flag", offsetof(VLNET_RESET_PARAM, pairing) },
};

// ---- The device log -------------------------------------------------------

constexpr size_t kEntrySize = sizeof(VLNET_LOG_ENTRY);
// Every offset in the entry decoders and every strnlen bound below assumes this 64-byte layout.
static_assert(kEntrySize == 64, "log entry");

// What one search collects on the reply callback.
struct LogScratch {
    // Set only by a reply that passes OnLogReply's checks; entries then holds count * size bytes,
    // where size is the device's stride, not necessarily 64.
    bool replied = false;
    int32_t count = 0;
    int32_t size = 0;
    std::vector<uint8_t> entries;
};

int32_t i32_at(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The reply is a 32-bit count at 0, a 32-bit entry size at 4, then the entries. For example,
// length 136 with count 2 and size 64 fits exactly: 8 + 128 = 136. A later valid reply replaces an
// earlier one.
void VLNET_CALL OnLogReply(const void* reply, int32_t length, void* user)
{
    auto* scratch = static_cast<LogScratch*>(user);
    if (!reply || length <= 0 || !scratch)
        return;
    const auto* bytes = static_cast<const uint8_t*>(reply);
    // Fewer than 8 bytes cannot hold the count and size words.
    if (length < 8)
        return;
    const int32_t count = i32_at(bytes);
    const int32_t size = i32_at(bytes + 4);
    // The entries must lie inside the reply: a count or size that says more
    // is no reply (in 64 bits, so no product wraps).
    if (count < 0 || size <= 0 || 8 + int64_t(count) * int64_t(size) > int64_t(length))
        return;
    scratch->replied = true;
    scratch->count = count;
    scratch->size = size;
    scratch->entries.assign(bytes + 8, bytes + 8 + size_t(count) * size_t(size));
}

// The search keys of the request into the condition; false for a value of
// a type that no number reads from.
bool ReadCondition(const Json::Value& root, VLNET_LOG_CONDITION& c)
{
    struct TimeKeys {
        VLNET_LOG_TIME* time;
        const char* suffix;
    };
    // Suffix "1" keys fill the start time and suffix "2" keys fill the end time.
    const TimeKeys times[] = { { &c.start, "1" }, { &c.end, "2" } };
    for (const TimeKeys& t : times) {
        const std::string s = t.suffix;
        uint32_t second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;
        // One unreadable key fails the whole condition; fields written before it stay written, but
        // the caller discards the condition.
        if (!read_u32(root["second" + s], second) || !read_u32(root["minute" + s], minute)
            || !read_u32(root["hour" + s], hour) || !read_u32(root["day" + s], day)
            || !read_u32(root["month" + s], month) || !read_u32(root["year" + s], year))
            return false;
        // Only the low bits are kept: a second of 300 is stored as 44 and a year of 2024 is stored
        // whole.
        t.time->second = uint8_t(second);
        t.time->minute = uint8_t(minute);
        t.time->hour = uint8_t(hour);
        t.time->day = uint8_t(day);
        t.time->month = uint8_t(month);
        t.time->year = uint16_t(year);
    }
    uint32_t main_type = 0, sub_type = 0;
    if (!read_u32(root["MainType"], main_type) || !read_u32(root["SubType"], sub_type))
        return false;
    c.main_type = int32_t(main_type);
    // SubType keeps its low 16 bits only.
    c.sub_type = uint16_t(sub_type);
    return true;
}

// `n` in decimal, at least `width` digits (zeros before), at `out`; the
// end of what was written.
char* padded(char* out, unsigned n, int width)
{
    // The callers here pass a byte or a 16-bit year, so there are at most five digits.
    char digits[8];
    char* const end = digits + sizeof digits;
    char* d = end;
    // A do-while, so n of 0 still writes "0". padded(out, 7, 2) gives "07"; padded(out, 123, 2)
    // gives "123".
    do {
        *--d = char('0' + n % 10);
        n /= 10;
    } while (n);
    for (int k = int(end - d); k < width; ++k)
        *out++ = '0';
    while (d != end)
        *out++ = *d++;
    return out;
}

// "YYYY-MM-DD hh:mm:ss" of the entry's time at `p` (each field as wide as
// its value needs beyond those digits), into `text` (room for 32 bytes):
// a search writes two or three per entry, and a formatted print of each
// cost more than the rest of the entry.
std::string_view TimeDigits(const uint8_t* p, char* text)
{
    // An entry's time holds the second at p[1], minute p[2], hour p[3], day p[4], month p[5] and a
    // 16-bit year at p+6; p[0] is not read. For 2024, 3, 5, 9:07:00 the result is "2024-03-05
    // 09:07:00", at most 25 bytes.
    uint16_t year;
    std::memcpy(&year, p + 6, 2);
    char* at = padded(text, year, 4);
    *at++ = '-';
    at = padded(at, p[5], 2);
    *at++ = '-';
    at = padded(at, p[4], 2);
    *at++ = ' ';
    at = padded(at, p[3], 2);
    *at++ = ':';
    at = padded(at, p[2], 2);
    *at++ = ':';
    at = padded(at, p[1], 2);
    return std::string_view(text, size_t(at - text));
}

std::string TimeText(const uint8_t* p)
{
    char text[32];
    // The view points into the local buffer, so it is copied into the string before the buffer
    // goes away.
    return std::string(TimeDigits(p, text));
}

// A NUL-terminated text at `offset`, read at most to the entry's end.
std::string Text(const uint8_t* entry, size_t offset)
{
    const char* p = reinterpret_cast<const char*>(entry + offset);
    // Bounded by the entry's end, so a text with no NUL stops at byte 64; offset must stay below
    // 64.
    return std::string(p, strnlen(p, kEntrySize - offset));
}

uint32_t U32(const uint8_t* entry, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, entry + offset, 4);
    return v;
}

} // namespace

int Defaultparam::SetParam(device* dev, std::string data)
{
    Json::Value root;
    if (!vljson::parse_fast(data, root) || !root.isObject())
        return kParamSetFailed;
    VLNET_RESET_PARAM reset;
    // Zeroing first means any byte that no flag names goes out as 0.
    std::memset(&reset, 0, sizeof reset);
    reset.size = int32_t(sizeof reset);
    auto* bytes = reinterpret_cast<uint8_t*>(&reset);
    for (const Flag& flag : kFlags) {
        uint32_t value = 0;
        if (!read_u32(root[flag.key], value))
            return kParamSetFailed;
        // Only the low 8 bits of each flag's number are kept.
        bytes[flag.offset] = uint8_t(value);
    }
    VLNET_SET_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = VLNET_PARAM_RESET;
    // The request points at the local record, which lives only for this call.
    request.record = &reset;
    return ParamSetResultOf(dev->conn().sdk().set_param(dev->login_handle(), &request));
}

Json::Value Devlog::EntryToJson(const uint8_t* bytes, size_t size)
{
    uint8_t e[kEntrySize] = {};
    // Copied into a zeroed 64-byte buffer, so a short entry reads zeros and no offset reads past
    // the data. The level is at 8, the main type at 9, a 16-bit operation at 12, and the type's
    // details from 16.
    std::memcpy(e, bytes, size < kEntrySize ? size : kEntrySize);
    Json::Value info(Json::objectValue);
    const int main_type = e[9];
    switch (main_type) {
    case 0:
        info["UserName"] = Text(e, 16);
        info["TimeSrc"] = TimeText(e + 28);
        info["TimeDst"] = TimeText(e + 36);
        info["IPaddr"] = Text(e, 44);
        break;
    case 1:
        info["UserName"] = Text(e, 16);
        info["IPaddr"] = Text(e, 32);
        break;
    case 2:
        info["ChnID"] = U32(e, 16);
        info["Record"] = int(e[20]);
        break;
    case 3:
        info["UserName"] = Text(e, 16);
        info["DstUser"] = Text(e, 28);
        info["IPaddr"] = Text(e, 40);
        break;
    case 4:
        info["UserName"] = Text(e, 16);
        info["StartTime"] = TimeText(e + 32);
        info["EndTime"] = TimeText(e + 40);
        info["IPaddr"] = Text(e, 48);
        break;
    case 5:
        info["UserName"] = Text(e, 16);
        info["HddID"] = U32(e, 28);
        info["SeriorNo"] = Text(e, 32);
        // A signed byte, so 255 is answered as -1.
        info["Result"] = int(int8_t(e[47]));
        info["IPaddr"] = Text(e, 48);
        break;
    case 6:
        info["UserName"] = Text(e, 16);
        info["Record"] = int(e[32]);
        info["IPaddr"] = Text(e, 48);
        break;
    default:
        break;
    }
    // Written after the switch, so every main type, unknown ones included, carries it. It reads
    // the same bytes as "UserName"; for type 2 those are ChnID's bytes read as text.
    info["MaxSize"] = Text(e, 16);
    uint16_t operation;
    std::memcpy(&operation, e + 12, 2);
    Json::Value item(Json::objectValue);
    item["time"] = TimeText(e);
    item["Operation"] = int(operation);
    item["MainType"] = main_type;
    item["Level"] = int(e[8]);
    item["LogInfo"] = info;
    return item;
}

void Devlog::EntryToText(const uint8_t* bytes, size_t size, std::string& out)
{
    uint8_t e[kEntrySize] = {};
    // The same zero-padded copy as EntryToJson, so both decoders read identical bytes.
    std::memcpy(e, bytes, size < kEntrySize ? size : kEntrySize);
    vljson::object_text info;
    const auto text = [&](const char* key, size_t offset) {
        const char* p = reinterpret_cast<const char*>(e + offset);
        vljson::append_text(info.member(key), std::string_view(p, strnlen(p, kEntrySize - offset)));
    };
    // One buffer serves every time value; each is formatted right before its own append.
    char digits[32];
    const auto time = [&](const char* key, const uint8_t* p) {
        vljson::append_text(info.member(key), TimeDigits(p, digits));
    };
    const int main_type = e[9];
    switch (main_type) {
    case 0:
        text("UserName", 16);
        time("TimeSrc", e + 28);
        time("TimeDst", e + 36);
        text("IPaddr", 44);
        break;
    case 1:
        text("UserName", 16);
        text("IPaddr", 32);
        break;
    case 2:
        vljson::append_unsigned(info.member("ChnID"), U32(e, 16));
        vljson::append_integer(info.member("Record"), e[20]);
        break;
    case 3:
        text("UserName", 16);
        text("DstUser", 28);
        text("IPaddr", 40);
        break;
    case 4:
        text("UserName", 16);
        time("StartTime", e + 32);
        time("EndTime", e + 40);
        text("IPaddr", 48);
        break;
    case 5:
        text("UserName", 16);
        vljson::append_unsigned(info.member("HddID"), U32(e, 28));
        text("SeriorNo", 32);
        vljson::append_integer(info.member("Result"), int8_t(e[47]));
        text("IPaddr", 48);
        break;
    case 6:
        text("UserName", 16);
        vljson::append_integer(info.member("Record"), e[32]);
        text("IPaddr", 48);
        break;
    default:
        break;
    }
    // Same bytes and placement after the switch as "MaxSize" in EntryToJson.
    text("MaxSize", 16);
    uint16_t operation;
    std::memcpy(&operation, e + 12, 2);
    vljson::object_text item;
    vljson::append_text(item.member("time"), TimeDigits(e, digits));
    vljson::append_integer(item.member("Operation"), operation);
    vljson::append_integer(item.member("MainType"), main_type);
    vljson::append_integer(item.member("Level"), e[8]);
    info.write_to(item.member("LogInfo"));
    item.write_to(out);
}

std::string Devlog::QueryParamWithData(device* dev, std::string data)
{
    Json::Value root;
    // Fails on bad JSON or any root but an object, before any condition is built.
    if (!vljson::parse(data, root) || !root.isObject())
        return kParamAnswerErr;
    VLNET_LOG_CONDITION condition;
    // Zeroed so the condition's members that ReadCondition does not set go out as 0.
    std::memset(&condition, 0, sizeof condition);
    if (!ReadCondition(root, condition))
        return kParamAnswerErr;
    LogScratch scratch;
    VLNET_LOG_QUERY request;
    std::memset(&request, 0, sizeof request);
    request.condition = &condition;
    request.user = &scratch;
    request.callback = &OnLogReply;
    // A zero from query_log is a failed search. Scratch is read right after the call returns, so
    // only a reply delivered during the call counts.
    if (dev->conn().sdk().query_log(dev->login_handle(), &request) == 0)
        return kParamAnswerErr;
    if (!scratch.replied)
        return "suc";

    // The device's document: cleared for every search, so a search without
    // entries answers what clearing leaves (null until a search of the
    // device had entries, an empty object after).
    Json::Value doc = CachedDocument(dev);
    // Cleared before the entry count is checked, so even a search with no entries changes what
    // later answers see.
    doc.clear();
    if (scratch.count <= 0)
        return vljson::write_fast(doc);
    // The entries written one by one into the document's only member.
    std::string answer = TakeAnswerBuffer();
    answer += "{\"logArr\":";
    vljson::array_text entries(answer);
    // Entry i starts at i * size within the copied bytes. With size 72, entry 1 starts at 72, and
    // EntryToText reads at most its first 64 bytes.
    for (int32_t i = 0; i < scratch.count; ++i) {
        EntryToText(
            scratch.entries.data() + size_t(i) * size_t(scratch.size), size_t(scratch.size), entries.next());
    }
    entries.close();
    answer += "}\n";
    // Only an empty object is stored, never the entries, so the cached document stays small
    // between searches.
    StoreDocument(dev, Json::Value(Json::objectValue));
    return answer;
}
