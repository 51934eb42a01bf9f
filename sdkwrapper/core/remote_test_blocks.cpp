/*
 * Converts remote tests between the caller's JSON and the device's byte blocks. Building a request
 * looks up the command's row in kCommands, which gives its block size, time-out and SDK call, and
 * zero-fills a block of that size. The command's branch then reads members through json_fields and
 * writes them little-endian through block_writer. json_fields holds one ok flag that every read
 * can clear, and the request is refused only once the whole block has been written. Reports read a
 * reply through reply_view, which clips every read to the copied bytes, and build the JSON member
 * by member for each command.
 */
#include "core/remote_test_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vlsdk
{

namespace
{

// ---- Requests --------------------------------------------------------------

constexpr size_t kAlgorithmBlock = 261152;
// The text's field starts at byte 32 and runs to the block's end: 32 + 261120 = 261152.
constexpr size_t kAlgorithmText = 261120;

// Reads members of the caller's JSON; the first value of a wrong type
// marks the whole request refused (nothing throws).
class json_fields
{
public:
    // A null JSON reads every member as null, so each field stays 0. Any other non-object refuses
    // every known command, even one that reads no members.
    explicit json_fields(const Json::Value& object)
        : m_object(object)
        , m_ok(object.isObject() || object.isNull())
    {
    }
    bool ok() const { return m_ok; }
    void refuse() { m_ok = false; }

    const Json::Value& member(const char* key) const
    {
        // A static null value, so the reference returned stays valid when the JSON is no object. A
        // const object's operator[] gives null for an absent key.
        static const Json::Value none;
        return m_object.isObject() ? m_object[key] : none;
    }
    // An integer's bits (null 0, a boolean 0 or 1, a real truncated).
    uint64_t number(const Json::Value& v)
    {
        switch (v.type()) {
        case Json::nullValue:
            return 0;
        case Json::booleanValue:
            return v.asBool() ? 1 : 0;
        case Json::intValue:
            // Negatives keep their two's-complement bits: -1 becomes all ones, and u16 then writes
            // FF FF.
            return uint64_t(v.asInt64());
        case Json::uintValue:
            return v.asUInt64();
        case Json::realValue: {
            const double d = std::trunc(v.asDouble());
            // 2^63 bounds the cast to int64_t: -1.7 truncates to -1 and is stored like the integer
            // -1, while NaN, infinities and out-of-range reals fall through and refuse the
            // request.
            if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return uint64_t(int64_t(d));
            break;
        }
        default:
            break;
        }
        // Strings, lists and objects reach here: they refuse the request and read as 0.
        m_ok = false;
        return 0;
    }
    uint64_t number(const char* key) { return number(member(key)); }
    std::string text(const Json::Value& v)
    {
        if (v.isString())
            return v.asString();
        // A member of any other type than string or null refuses the request; null reads as the
        // empty text.
        if (!v.isNull())
            m_ok = false;
        return std::string();
    }
    std::string text(const char* key) { return text(member(key)); }
    // A list member: null when absent or null; refused when no list.
    const Json::Value& list(const char* key)
    {
        const Json::Value& v = member(key);
        if (!v.isNull() && !v.isArray())
            m_ok = false;
        return v;
    }

private:
    const Json::Value& m_object;
    bool m_ok;
};

struct block_writer {
    std::vector<uint8_t>& b;
    // Each writer keeps only the low bits its width holds; 0x12345 written by u16 stores 45 23.
    void u8(size_t at, uint64_t v) { b[at] = uint8_t(v); }
    void u16(size_t at, uint64_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    void u32(size_t at, uint64_t v)
    {
        u16(at, v);
        u16(at + 2, v >> 16);
    }
    // At most `width` bytes: a text as long as the field has no NUL.
    size_t text(size_t at, size_t width, const std::string& t)
    {
        // It returns the count copied, which the algorithm block stores as the text's length.
        const size_t n = std::min(width, t.size());
        std::memcpy(b.data() + at, t.data(), n);
        return n;
    }
};

// The e-mail test: texts of 36 bytes (short layout) or 128 (long).
void email_block(json_fields& in, block_writer& out, size_t w)
{
    // With w = 36, the texts sit at 4, 40, 76 and 112, the two flags at 148 and 149, and the list
    // at 164. Its four texts end at 308, the size of rows 301, 412 and 413. With w = 128, the list
    // starts at 532 and ends at 1044, row 427's size.
    out.u16(0, in.number("SSLSwitch"));
    out.u16(2, in.number("Port"));
    out.text(4, w, in.text("SMTP"));
    out.text(4 + w, w, in.text("SendEmail"));
    const std::string receiver = in.text("RecvEmail");
    out.text(4 + 2 * w, w, receiver);
    out.text(4 + 3 * w, w, in.text("SendEmailPW"));
    out.u8(4 + 4 * w, in.number("TestType"));
    out.u8(5 + 4 * w, in.number("StopTest"));
    const size_t list = 4 + 4 * w + 16;
    // The first receiver of the list is "RecvEmail" again.
    out.text(list, w, receiver);
    out.text(list + w, w, in.text("RecvEmail_1"));
    out.text(list + 2 * w, w, in.text("RecvEmail_2"));
    out.text(list + 3 * w, w, in.text("username"));
}

// A leading decimal number, as C's atoi reads one (an overlong one held to
// the int range).
long leading_int(const std::string& part)
{
    // Text with no leading digits gives 0, so an empty part reads as 0.
    const long v = std::strtol(part.c_str(), nullptr, 10);
    return std::clamp<long>(v, -2147483647L - 1, 2147483647L);
}

void statistics_block(json_fields& in, block_writer& out)
{
    // "startTime": year, month and day separated by "-".
    const std::string time = in.text("startTime");
    // With no '-' the whole text is the year and month and day read 0. With a single '-', day
    // stays empty and reads 0.
    const size_t first = time.find('-');
    const std::string year = time.substr(0, first);
    std::string month, day;
    if (first != std::string::npos) {
        const size_t second = time.find('-', first + 1);
        month = time.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos)
            day = time.substr(second + 1);
    }
    // The year fills 16 bits, while month and day keep only their low byte.
    out.u16(0, uint64_t(leading_int(year)));
    out.u8(2, uint64_t(leading_int(month)));
    out.u8(3, uint64_t(leading_int(day)));
    out.u8(16, in.number("alarmType"));
    out.u8(17, in.number("reportType"));
    out.u8(18, in.number("censusType"));
    out.u32(20, in.number("channel"));
}

void maintenance_block(json_fields& in, block_writer& out)
{
    // The block's first word holds 144, the same as row 334's size.
    out.u32(0, 144);
    const uint64_t mode = in.number("mode");
    out.u8(4, mode);
    // The switch tests the same low byte stored at 4, so a mode of 256 takes case 0. Other modes
    // leave everything past byte 4 zero.
    switch (uint8_t(mode)) {
    case 0:
        out.text(8, 128, in.text("caption"));
        out.u8(136, in.number("RepaireType"));
        out.u8(137, in.number("ErrorType"));
        break;
    case 1:
        out.text(8, 128, in.text("caption"));
        out.u8(136, in.number("EquipMaintain"));
        out.u8(137, in.number("MaintainRes"));
        break;
    case 2:
        out.u32(8, in.number("ChannelMask"));
        out.u8(12, in.number("type"));
        break;
    default:
        break;
    }
}

void channel_masks_block(json_fields& in, block_writer& out)
{
    // The first word holds 48, row 329's and 330's size. The eight extra masks sit at 12 to 43;
    // entries past the eighth are not read.
    out.u32(0, 48);
    out.u32(4, in.number("ChannelMask"));
    const Json::Value& extra = in.list("ChannelMask_EX");
    for (Json::ArrayIndex i = 0; extra.isArray() && i < 8 && i < extra.size(); ++i)
        out.u32(12 + 4 * size_t(i), in.number(extra[i]));
}

void selector_block(json_fields& in, block_writer& out)
{
    // The first word is 36, the block's size. Every one of the eight mask words starts with all
    // bits set.
    out.u32(0, 36);
    for (size_t i = 0; i < 8; ++i)
        out.u32(4 + 4 * i, 0xFFFFFFFFu);
    const Json::Value& channel = in.member("channel");
    if (channel.isNull())
        return;
    // A badly typed channel reads as 0 here, but the refusal still stands at the end of the build.
    const int64_t c = int64_t(in.number(channel));
    // A channel outside the selector selects every channel: its mask word
    // would lie outside the block.
    if (c < 0 || c > 255)
        return;
    // Channel c writes word c / 32 with bit c % 32; channel 40 sets word 1 (byte 8) to 1 << 8 =
    // 256. The other seven words keep all bits set.
    out.u32(4 + 4 * size_t(c / 32), uint64_t(1) << (c % 32));
}

// Algorithm control: false for a "subType" other than 0 and 1.
bool algorithm_block(json_fields& in, remote_test_request& r)
{
    const uint64_t sub = in.number("subType");
    const int32_t type = int32_t(in.number("type"));
    // subType 0 sends only a 16-byte block holding the type at byte 8. It replaces the empty block
    // of row 436.
    if (sub == 0) {
        r.data.assign(16, 0);
        block_writer { r.data }.u32(8, uint32_t(type));
        return true;
    }
    if (sub != 1)
        return false;
    r.data.assign(kAlgorithmBlock, 0);
    block_writer out { r.data };
    out.u32(8, uint32_t(type));
    // Byte 12 marks a set request, and type values other than 0, 1 and 3 send only that header.
    out.u8(12, 1);
    if (type == 0) {
        out.text(16, 8, in.text("CtrlAlgName"));
        out.u8(24, in.number("CtrlAlgEnable"));
    } else if (type == 1) {
        const Json::Value& modes = in.list("modeParam");
        for (Json::ArrayIndex i = 0; modes.isArray() && i < 4 && i < modes.size(); ++i) {
            // Each entry is read by its own reader, so an entry that is no object, or a member of
            // the wrong type, is carried over to the request through refuse.
            json_fields entry(modes[i]);
            // The entries repeat every 520 bytes, each holding type at 20 and a 512-byte text at
            // 24. The four bytes before each entry stay 0 (the reply reads them as isSet).
            out.u32(20 + 520 * size_t(i), entry.number("type"));
            out.text(24 + 520 * size_t(i), 512, entry.text("param"));
            if (!entry.ok())
                in.refuse();
        }
    } else if (type == 3) {
        out.text(24, 8, in.text("paramAlgName"));
        const size_t copied = out.text(32, kAlgorithmText, in.text("algParam"));
        // The length word is written after the text, since it is the count the copy returns.
        out.u32(16, copied);
    }
    return true;
}

struct command_row {
    uint16_t command;
    size_t size;
    int32_t timeout_ms;
    remote_test_call call;
};

// A row's size is the block's length in bytes; 0 sends no data. Rows are searched in order and the
// last match wins; each command appears once.
const command_row kCommands[] = {
    { 301, 308, 60000, remote_test_call::start_async },
    { 302, 252, 12000, remote_test_call::plain },
    { 303, 0, 0, remote_test_call::plain },
    { 309, 20, 10000, remote_test_call::plain },
    { 312, 0, 10000, remote_test_call::plain },
    { 321, 504, 30000, remote_test_call::plain },
    { 323, 128, 60000, remote_test_call::plain },
    { 327, 0, 6000, remote_test_call::plain },
    { 329, 48, 10000, remote_test_call::plain },
    { 330, 48, 10000, remote_test_call::plain },
    { 333, 0, 10000, remote_test_call::plain },
    { 334, 144, 6000, remote_test_call::plain },
    { 336, 32, 10000, remote_test_call::plain },
    { 337, 32, 10000, remote_test_call::plain },
    { 365, 72, 10000, remote_test_call::plain },
    { 366, 0, 30000, remote_test_call::plain },
    { 367, 0, 10000, remote_test_call::plain },
    { 374, 20, 10000, remote_test_call::plain },
    { 403, 0, 60000, remote_test_call::plain },
    { 412, 308, 60000, remote_test_call::stop_async },
    { 413, 308, 60000, remote_test_call::start_async },
    { 420, 0, 60000, remote_test_call::plain },
    { 421, 236, 60000, remote_test_call::plain },
    { 422, 24, 60000, remote_test_call::plain },
    { 425, 0, 60000, remote_test_call::plain },
    { 427, 1044, 60000, remote_test_call::start_async },
    { 436, 0, 12000, remote_test_call::plain }, // its block by "subType"
    { 438, 0, 10000, remote_test_call::plain },
    { 626, 0, 12000, remote_test_call::plain },
    { 710, 24, 10000, remote_test_call::plain },
    { 723, 36, 10000, remote_test_call::plain },
};

// ---- Replies ---------------------------------------------------------------

// A reply as copied into a zeroed buffer of `size` bytes (the whole reply
// when size is 0): reads past the copied bytes give 0.
class reply_view
{
public:
    // Size 0 takes the reply whole, so the variable-length lists (420, 723) can read every byte.
    reply_view(const char* bytes, size_t length, size_t size)
        : m_bytes(reinterpret_cast<const uint8_t*>(bytes))
        , m_copied(size ? std::min(length, size) : length)
    {
    }
    size_t copied() const { return m_copied; }
    uint32_t u8(size_t at) const { return at < m_copied ? m_bytes[at] : 0; }
    int32_t i8(size_t at) const { return int8_t(u8(at)); }
    // Little-endian; bytes past the copied count read 0, so a 2-byte reply gives u32(0) = b0 | b1
    // << 8.
    uint32_t u32(size_t at) const { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; }
    int32_t i32(size_t at) const { return int32_t(u32(at)); }
    uint64_t u64(size_t at) const { return uint64_t(u32(at)) | uint64_t(u32(at + 4)) << 32; }
    std::string text(size_t at, size_t width) const
    {
        if (at >= m_copied)
            return std::string();
        // The text stops at its field's end, at the copied end and at its first NUL.
        const size_t room = std::min(width, m_copied - at);
        const char* p = reinterpret_cast<const char*>(m_bytes + at);
        return std::string(p, strnlen(p, room));
    }

private:
    const uint8_t* m_bytes;
    size_t m_copied;
};

Json::Value wifi_list(const reply_view& r)
{
    constexpr size_t kEntry = 236;
    // Each entry is 36+32+128+4+36 = 236 bytes. A tail shorter than an entry is dropped: 500 bytes
    // give two entries and 28 unread bytes.
    const size_t count = r.copied() / kEntry;
    Json::Value o(Json::objectValue);
    o["COUNT"] = Json::UInt(count);
    Json::Value data(Json::arrayValue);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kEntry * i;
        Json::Value e(Json::objectValue);
        e["ssid"] = r.text(at, 36);
        e["mac"] = r.text(at + 36, 32);
        e["security"] = r.text(at + 68, 128);
        e["rssi"] = r.i32(at + 196);
        e["pskValue"] = r.text(at + 200, 36);
        data.append(e);
    }
    o["DATA"] = data;
    return o;
}

Json::Value pir_records(const reply_view& r)
{
    Json::Value flags(Json::arrayValue), modes(Json::arrayValue), enables(Json::arrayValue);
    // The first record's length word sets the stride of all records.
    const int32_t length = r.copied() >= 4 ? r.i32(0) : 0;
    // A record length of 0 or less describes no records; a record that does
    // not reach byte 282 within the reply is not read.
    if (length > 0)
        for (size_t at = 0; at + 282 < r.copied(); at += size_t(length)) {
            flags.append(r.u8(at + 280));
            modes.append(r.u8(at + 281));
            enables.append(r.u8(at + 282));
        }
    Json::Value o(Json::objectValue);
    o["PirFlag"] = flags;
    o["SensitivityMode"] = modes;
    o["PIRTestEnable"] = enables;
    return o;
}

Json::Value algorithm_reply(const reply_view& r)
{
    Json::Value o(Json::objectValue);
    const uint32_t sub = r.u8(12);
    const int32_t type = r.i32(8);
    o["subType"] = sub;
    o["type"] = type;
    // Only subType 0 carries fields past type; any other value reports those two alone.
    if (sub != 0)
        return o;
    if (type == 0) {
        o["CtrlAlgName"] = r.text(16, 8);
        o["CtrlAlgEnable"] = r.u8(24);
    } else if (type == 1) {
        Json::Value modes(Json::arrayValue);
        // All four slots are reported, empty ones included.
        for (size_t i = 0; i < 4; ++i) {
            const size_t at = 16 + 520 * i;
            Json::Value m(Json::objectValue);
            m["isSet"] = r.u32(at);
            m["type"] = r.u32(at + 4);
            m["param"] = r.text(at + 8, 512);
            modes.append(m);
        }
        o["modeParam"] = modes;
    } else if (type == 2) {
        o["alg_num"] = r.i32(16);
        Json::Value status(Json::arrayValue);
        // Eight names of 8 bytes sit at 24 to 87, and their eight statuses follow at 88.
        for (size_t i = 0; i < 8; ++i) {
            Json::Value s(Json::objectValue);
            s["alg_list"] = r.text(24 + 8 * i, 8);
            s["alg_status"] = r.i32(88 + 4 * i);
            status.append(s);
        }
        o["statusParam"] = status;
    } else if (type == 3) {
        o["paramAlgName"] = r.text(24, 8);
        o["algParam"] = r.text(32, kAlgorithmText);
    }
    return o;
}

Json::Value statistics_reply(const reply_view& r)
{
    Json::Value o(Json::objectValue);
    o["alarmType"] = r.u8(0);
    o["version"] = r.u8(1);
    o["channel"] = r.u32(4);
    Json::Value report(Json::arrayValue), ext(Json::arrayValue);
    // Two tables of 32 signed words: report at 8 to 135, reportExt at 136 to 263.
    for (size_t i = 0; i < 32; ++i) {
        Json::Value a(Json::objectValue), b(Json::objectValue);
        a["item"] = r.i32(8 + 4 * i);
        b["item"] = r.i32(136 + 4 * i);
        report.append(a);
        ext.append(b);
    }
    o["report"] = report;
    o["reportExt"] = ext;
    // Every statistics report holds filename set to true.
    o["filename"] = true;
    return o;
}

} // namespace

std::optional<remote_test_request> build_remote_test_request(int command, const Json::Value& json)
{
    const command_row* row = nullptr;
    // An unknown command leaves row null and gives the all-zero request without reading the JSON,
    // so its types are never checked.
    for (const command_row& c : kCommands)
        if (c.command == command)
            row = &c;
    remote_test_request r;
    if (!row)
        return r;
    json_fields in(json);
    r.command = row->command;
    r.timeout_ms = row->timeout_ms;
    r.call = row->call;
    // The whole block is zero-filled first, so any field the branch does not write, or a member
    // that is missing, stays 0.
    r.data.assign(row->size, 0);
    block_writer out { r.data };
    switch (row->command) {
    case 301:
    case 412:
    case 413:
        email_block(in, out, 36);
        break;
    case 427:
        email_block(in, out, 128);
        break;
    case 302:
        out.u8(0, in.number("ServerAddr"));
        out.text(1, 36, in.text("HostName"));
        out.text(37, 36, in.text("UserName"));
        out.text(73, 36, in.text("UserPW"));
        // Bytes 109 and 113 to 123 are never written and stay 0.
        out.u8(110, in.number("s8C112UseLoginFlag"));
        out.u8(111, in.number("s8UseDDNS"));
        out.u8(112, in.number("s8IpType"));
        out.text(124, 128, in.text("s8UserUrl"));
        break;
    case 309:
    case 374:
        out.u32(0, in.number("HddBitmap"));
        out.u32(4, in.number("ChBitmap"));
        break;
    case 321:
        out.text(4, 500, in.text("RetMsgInfo"));
        break;
    case 323:
        out.text(0, 36, in.text("FtpIpAddr"));
        out.u32(36, in.number("FtpPort"));
        out.text(40, 36, in.text("FtpLoginName"));
        out.text(76, 36, in.text("FtpLoginPwd"));
        break;
    case 329:
    case 330:
        channel_masks_block(in, out);
        break;
    case 334:
        maintenance_block(in, out);
        break;
    case 337:
        out.u8(0, in.number("ReqType"));
        out.u8(1, in.number("ReqSubType"));
        break;
    case 365:
        out.text(8, 32, in.text("IP"));
        break;
    case 421:
        out.text(0, 36, in.text("ssid"));
        out.text(200, 36, in.text("pskValue"));
        break;
    case 422:
        out.u32(0, 24);
        out.u32(4, in.number("channel"));
        break;
    case 436:
        // A false return means subType was neither 0 nor 1. A request refused on the way is still
        // refused; otherwise the all-zero request goes out.
        if (!algorithm_block(in, r)) {
            if (!in.ok())
                return std::nullopt;
            return remote_test_request();
        }
        break;
    case 710:
        statistics_block(in, out);
        break;
    case 723:
        selector_block(in, out);
        break;
    default:
        break;
    }
    // A member of the wrong type refuses the request only here, after the block has been written
    // in full.
    if (!in.ok())
        return std::nullopt;
    return r;
}

std::optional<Json::Value> remote_test_report(int command, const char* bytes, int length)
{
    if (!bytes)
        return std::nullopt;
    // A negative length reads as 0 bytes.
    const size_t n = length > 0 ? size_t(length) : 0;
    const uint16_t id = uint16_t(command);
    // Commands 420, 425 and 333 still report an empty reply: a list of zero, two zero bandwidths,
    // and RetVal 0 with an empty RetMsg.
    if (n == 0 && id != 420 && id != 425 && id != 333)
        return std::nullopt;
    Json::Value o(Json::objectValue);
    switch (id) {
    case 309:
    case 374: {
        // The view is clipped to the command's block, so bytes beyond it are never read.
        const reply_view r(bytes, n, 16);
        o["HddNO"] = r.u8(0);
        o["Process"] = r.u8(1);
        o["State"] = r.u8(2);
        break;
    }
    case 321: {
        const reply_view r(bytes, n, 504);
        // The flag and code are signed bytes, so 0xFF reports -1.
        o["InfoFlag"] = r.i8(0);
        o["ErrCode"] = r.i8(1);
        o["RetMsg"] = r.text(4, 500);
        break;
    }
    case 336: {
        const reply_view r(bytes, n, 40);
        o["SplitMode"] = r.u8(4);
        o["PreviewMode"] = r.u8(5);
        Json::Value list(Json::arrayValue);
        // The list holds the 32 bytes from 8 to 39, each one a number.
        for (size_t i = 8; i < 40; ++i)
            list.append(r.u8(i));
        o["ChnList"] = list;
        break;
    }
    case 337: {
        const reply_view r(bytes, n, 512);
        o["MainType"] = r.u8(0);
        o["SubType"] = r.u8(1);
        o["RetValue"] = r.i32(4);
        break;
    }
    case 365:
        o["ipValid"] = reply_view(bytes, n, 72).u32(4);
        break;
    case 366:
        // A 366 reply reports the empty object.
        break;
    case 367:
        o["RetVal"] = reply_view(bytes, n, 72).i32(4);
        break;
    case 403: {
        const reply_view r(bytes, n, 40);
        o["RetMsg"] = r.text(0, 36);
        o["ErrCode"] = r.i32(36);
        break;
    }
    case 420:
        o = wifi_list(reply_view(bytes, n, 0));
        break;
    case 422:
        o["ErrorCode"] = reply_view(bytes, n, 24).i32(4);
        break;
    case 425: {
        const reply_view r(bytes, n, 24);
        // The 64-bit counts go into JSON as reals.
        o["TotalBandWidth"] = double(r.u64(8));
        o["UsedBandWidth"] = double(r.u64(16));
        break;
    }
    case 436:
        o = algorithm_reply(reply_view(bytes, n, kAlgorithmBlock));
        break;
    case 438:
        o["RetVal"] = reply_view(bytes, n, 72).u32(4);
        break;
    case 626:
        o["status"] = reply_view(bytes, n, 264).i32(4);
        break;
    case 710:
        o = statistics_reply(reply_view(bytes, n, 296));
        break;
    case 723:
        o = pir_records(reply_view(bytes, n, 0));
        break;
    // Any other command, including 301 and 412, reads a signed word at 0 and a 500-byte text at 4.
    default: {
        const reply_view r(bytes, n, 504);
        o["RetVal"] = r.i32(0);
        o["RetMsg"] = r.text(4, 500);
        break;
    }
    }
    return o;
}

} // namespace vlsdk
