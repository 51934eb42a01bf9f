/*
 * Turns one remote-test payload into a plan of replies for a simulated device, and keeps each
 * device's switches that shape those replies. planRemoteTest decodes the payload and checks the
 * data block's size against blockSize. It then reads the block's fields into the note with
 * readFields. Under the store's read of the device, it checks the user's settings right and lets
 * planThumbnailDelete or planReplies fill the plan. Any failing step sets the result, empties the
 * plan and notes the reason. RemoteTestBoard holds the switches per device under a mutex;
 * remoteTestControl edits a copy of them and stores it only when every member of the request
 * passes.
 */
#include "session/remote_tests.h"

#include "common/hex.h"
#include "common/json.h"
#include "control/control_table.h"
#include "session/request_checks.h"
#include "vlnet.h"

#include <algorithm>
#include <boost/asio/ip/address_v4.hpp>
#include <cstddef>
#include <cstring>

namespace devsim
{

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Only this many leading bytes of the block go into the note as hex, so a block as large as
// kAlgorithmBlock still keeps the note short.
constexpr std::size_t kNoteHexBytes = 2048;
// Fixed width of the algParam text read from a type 3 algorithm set, whatever length the block
// states.
constexpr std::size_t kNoteTextBytes = 4096;
// One Wi-Fi scan entry as wifiList lays it out: ssid 36, mac 32, security 128, rssi 4 and psk 36
// bytes, 236 in all.
constexpr std::size_t kWifiEntry = 236;
// One PIR record as pirRecords builds it; the last byte it writes is at 282.
constexpr std::size_t kPirRecord = 284;
// The only size besides 16 that a 436 block may have; this length alone marks the block as a set
// rather than a query.
constexpr std::size_t kAlgorithmBlock = 261152;
// A thumbnail delete block must be a non-zero whole multiple of this item size.
constexpr std::size_t kDeleteItem = sizeof(VLNET_THUMBNAIL_DELETE_ITEM);
// Where the record sits inside each delete item; decodeRecordEx reads from this offset.
constexpr std::size_t kDeleteRecordAt = offsetof(VLNET_THUMBNAIL_DELETE_ITEM, record);
// Records of a thumbnail delete shown in its note.
constexpr std::size_t kNotedItems = 16;

// ---- Reading the data block ------------------------------------------------

struct Block {
    // Held by reference, so a Block must not outlive the byte vector it reads.
    const Bytes& b;
    // Any byte past the end reads as 0, so every getter below tolerates a short block instead of
    // reading out of range.
    std::uint32_t u8(std::size_t at) const { return at < b.size() ? b[at] : 0; }
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    std::uint32_t u16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
    // Built from two u16 reads, so a word cut off by the block's end keeps its present low bytes
    // and zeros above them.
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
    // The same bits reinterpreted as signed; 0xFFFFFFFF reads as -1.
    std::int32_t i32(std::size_t at) const { return std::int32_t(u32(at)); }
    // A text field as the device reads it: up to its first NUL or the
    // field's end (a text as long as the field has no NUL).
    std::string text(std::size_t at, std::size_t width) const
    {
        // A start past the end yields an empty text rather than an error.
        if (at >= b.size())
            return std::string();
        // Clamps the width so strnlen never looks past the block; for example, a field at 300 with
        // width 36 in a 308-byte block reads at most 8 bytes.
        width = std::min(width, b.size() - at);
        const char* p = reinterpret_cast<const char*>(b.data() + at);
        return std::string(p, strnlen(p, width));
    }
};

// The e-mail test's layouts: texts of 36 bytes (301, 413) or 128 (427).
void readEmail(const Block& in, std::size_t w, Json::Value& f)
{
    // Two 16-bit words open the block, and the four texts follow, each w bytes wide.
    f["SSLSwitch"] = in.u16(0);
    f["Port"] = in.u16(2);
    f["SMTP"] = in.text(4, w);
    f["SendEmail"] = in.text(4 + w, w);
    f["RecvEmail"] = in.text(4 + 2 * w, w);
    f["SendEmailPW"] = in.text(4 + 3 * w, w);
    f["TestType"] = in.u8(4 + 4 * w);
    f["StopTest"] = in.u8(5 + 4 * w);
    // The receiver list starts 16 bytes after the four texts; the bytes between the two flag bytes
    // and the list are not read. With w 36 the list starts at 164 and ends at 308, the size of 301
    // and 413. With w 128 it starts at 532 and ends at 1044, the size of 427.
    const std::size_t list = 4 + 4 * w + 16;
    f["RecvEmail_0"] = in.text(list, w);
    f["RecvEmail_1"] = in.text(list + w, w);
    f["RecvEmail_2"] = in.text(list + 2 * w, w);
    f["username"] = in.text(list + 3 * w, w);
}

// Reads count consecutive 32-bit words from at into a JSON array; the channel masks here use 8
// words, that is 256 bits.
Json::Value words(const Block& in, std::size_t at, int count)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < count; ++i)
        a.append(in.u32(at + 4 * std::size_t(i)));
    return a;
}

// The block's size for each command the device takes (436 has two).
std::optional<std::size_t> blockSize(int command)
{
    // The size the data block must have. planRemoteTest also lets 436 carry kAlgorithmBlock, and
    // lets a thumbnail delete carry any non-zero multiple of kDeleteItem.
    switch (command) {
    case 301:
    case 413:
        return 308;
    case 427:
        return 1044;
    case 302:
        return 252;
    case 309:
    case 374:
        return 20;
    case 321:
        return 504;
    case 323:
        return 128;
    case 329:
    case 330:
        return 48;
    case 334:
        return 144;
    case 336:
    case 337:
        return 32;
    case 365:
        return 72;
    case 421:
        return 236;
    case 422:
    case 710:
        return 24;
    case 723:
        return 36;
    case 436:
        return 16; // a query; a set carries kAlgorithmBlock
    case VLNET_TEST_DELETE_THUMBNAILS:
        return kDeleteItem; // one item; a block holds any number of them
    case 303:
    case 312:
    case 327:
    case 333:
    case 366:
    case 367:
    case 403:
    case 420:
    case 425:
    case 438:
    // These commands carry no data block, so any non-empty block is refused and their fields stay
    // empty.
    case 626:
        return 0;
    default:
        // A command not listed here is answered with kUnsupported by planRemoteTest.
        return std::nullopt;
    }
}

// Reads the block's fields into `f`; the reason when its form is wrong.
std::string readFields(int command, const Bytes& data, Json::Value& f)
{
    const Block in { data };
    switch (command) {
    case 301:
    case 413:
        readEmail(in, 36, f);
        break;
    case 427:
        readEmail(in, 128, f);
        break;
    case 302:
        f["ServerAddr"] = in.u8(0);
        f["HostName"] = in.text(1, 36);
        f["UserName"] = in.text(37, 36);
        f["UserPW"] = in.text(73, 36);
        f["s8C112UseLoginFlag"] = in.u8(110);
        f["s8UseDDNS"] = in.u8(111);
        f["s8IpType"] = in.u8(112);
        f["s8UserUrl"] = in.text(124, 128);
        break;
    case 309:
    case 374:
        f["HddBitmap"] = in.u32(0);
        f["ChBitmap"] = in.u32(4);
        break;
    case 321:
        f["RetMsgInfo"] = in.text(4, 500);
        break;
    case 323:
        f["FtpIpAddr"] = in.text(0, 36);
        f["FtpPort"] = in.i32(36);
        f["FtpLoginName"] = in.text(40, 36);
        f["FtpLoginPwd"] = in.text(76, 36);
        break;
    case 329:
    case 330:
        // These blocks open with their own size as an int32; a mismatch is a form error even
        // though the length check already passed.
        if (in.i32(0) != 48)
            return "the block does not start with its size 48";
        f["ChannelMask"] = in.u32(4);
        f["ChannelMask_EX"] = words(in, 12, 8);
        break;
    case 334: {
        if (in.i32(0) != 144)
            return "the block does not start with its size 144";
        const std::uint32_t mode = in.u8(4);
        f["mode"] = mode;
        // The mode byte picks the layout: modes 0 and 1 share one layout under different field
        // names, and mode 2 carries a channel mask. Any other mode records only the mode.
        if (mode == 0 || mode == 1) {
            f["caption"] = in.text(8, 128);
            f[mode == 0 ? "RepaireType" : "EquipMaintain"] = in.u8(136);
            f[mode == 0 ? "ErrorType" : "MaintainRes"] = in.u8(137);
        } else if (mode == 2) {
            f["ChannelMask"] = in.u32(8);
            f["type"] = in.u8(12);
        }
        break;
    }
    case 337:
        f["ReqType"] = in.u8(0);
        f["ReqSubType"] = in.u8(1);
        break;
    case 365:
        f["IP"] = in.text(8, 32);
        break;
    case 421:
        f["ssid"] = in.text(0, 36);
        f["pskValue"] = in.text(200, 36);
        break;
    case 422:
        if (in.i32(0) != 24)
            return "the block does not start with its size 24";
        f["channel"] = in.i32(4);
        break;
    case 436: {
        // The length alone tells a set (kAlgorithmBlock) from a 16-byte query; a query reports
        // subType 0 and only its type.
        const bool set = data.size() == kAlgorithmBlock;
        f["subType"] = set ? in.u8(12) : 0;
        const std::int32_t type = in.i32(8);
        f["type"] = type;
        // A set must carry 1 at byte 12; algorithmReply answers such a set with the short 16-byte
        // echo.
        if (set && in.u8(12) != 1)
            return "a set without the byte 1 at 12";
        if (!set)
            break;
        if (type == 0) {
            f["CtrlAlgName"] = in.text(16, 8);
            f["CtrlAlgEnable"] = in.u8(24);
        } else if (type == 1) {
            Json::Value modes(Json::arrayValue);
            // Four mode slots of 520 bytes each, every slot a type word and then a 512-byte text;
            // slot 3's text ends at 24 + 1560 + 512 = 2096.
            for (std::size_t i = 0; i < 4; ++i) {
                Json::Value m(Json::objectValue);
                m["type"] = in.i32(20 + 520 * i);
                m["param"] = in.text(24 + 520 * i, 512);
                modes.append(m);
            }
            f["modeParam"] = modes;
        } else if (type == 3) {
            f["paramAlgName"] = in.text(24, 8);
            f["algParamLength"] = in.i32(16);
            // algParamLength is only reported; the text is read at the fixed width kNoteTextBytes,
            // whatever its value.
            f["algParam"] = in.text(32, kNoteTextBytes);
        }
        break;
    }
    case 710:
        f["year"] = in.u16(0);
        f["month"] = in.u8(2);
        f["day"] = in.u8(3);
        f["alarmType"] = in.u8(16);
        f["reportType"] = in.u8(17);
        f["censusType"] = in.u8(18);
        f["channel"] = in.u32(20);
        break;
    case 723:
        if (in.i32(0) != 36)
            return "the selector does not start with its size 36";
        f["mask"] = words(in, 4, 8);
        break;
    case VLNET_TEST_DELETE_THUMBNAILS: {
        Json::Value records(Json::arrayValue);
        // Every item's size word is checked, while only the first kNotedItems items are decoded
        // into the note.
        for (std::size_t at = 0; at < data.size(); at += kDeleteItem) {
            if (in.u32(at) != kDeleteItem)
                return "an item whose size word is not 148";
            if (records.size() >= kNotedItems)
                continue;
            const vlwire::DayRecord r = vlwire::decodeRecordEx(data.data() + at + kDeleteRecordAt);
            Json::Value item(Json::objectValue);
            item["channel"] = r.typeWords[1];
            item["begin"] = vlwire::timeText(r.begin);
            item["record_id"] = r.recordId;
            records.append(item);
        }
        // items counts every item, while records holds at most kNotedItems of them; 20 items give
        // items 20 and 16 records.
        f["items"] = Json::UInt(data.size() / kDeleteItem);
        f["records"] = records;
        break;
    }
    // Commands without a case here, such as 336 or the block-less ones, pass with no fields.
    default:
        break;
    }
    // An empty string means the block's form is accepted.
    return std::string();
}

// A thumbnail delete's reply: the items echoed, each with the switch's
// result; with 0 their records' thumbnails go.
void planThumbnailDelete(const Bytes& data, const RemoteTestSwitches& sw, RemoteTestPlan& plan)
{
    // Echoes the request itself, so each reply item keeps its size word and record; only the word
    // at offset 4 is overwritten.
    Bytes reply = data;
    // The loop bound skips a trailing partial item, though planRemoteTest only admits whole
    // multiples.
    for (std::size_t at = 0; at + kDeleteItem <= reply.size(); at += kDeleteItem) {
        vlwire::putU32(reply.data() + at + 4, std::uint32_t(sw.thumbnailDeleteResult));
        // Only a zero result lists the items' records for deletion; any other value leaves
        // deletedThumbnails empty.
        if (sw.thumbnailDeleteResult == 0)
            plan.deletedThumbnails.push_back(vlwire::decodeRecordEx(reply.data() + at + kDeleteRecordAt));
    }
    // The whole echo goes out as one reply with no delay.
    plan.replies.push_back({ 0, std::move(reply) });
}

// ---- The replies -----------------------------------------------------------

struct Out {
    // Starts all zero, so unwritten bytes and text padding stay zero, and a text shorter than its
    // width ends with a NUL.
    Bytes b;
    explicit Out(std::size_t n)
        : b(n, 0)
    {
    }
    // Callers size the buffer to cover every offset they write.
    void u8(std::size_t at, std::uint32_t v) { b[at] = std::uint8_t(v); }
    void u32(std::size_t at, std::uint32_t v) { vlwire::putU32(b.data() + at, v); }
    // Little-endian 64-bit: the low word goes at at, the high word at at + 4.
    void u64(std::size_t at, std::uint64_t v)
    {
        u32(at, std::uint32_t(v));
        u32(at + 4, std::uint32_t(v >> 32));
    }
    void text(std::size_t at, std::size_t width, const std::string& t)
    {
        // Copies at most width bytes and adds no NUL; a text as long as the field fills it, and
        // shorter ones rely on the zero fill.
        std::memcpy(b.data() + at, t.data(), std::min(width, t.size()));
    }
};

// The layout most tests answer in: int32 RetVal, then the message text.
Bytes retVal(std::int32_t value, const std::string& message)
{
    // The 4-byte value, then a 64-byte text field of which at most 63 bytes are written, so its
    // last byte stays NUL.
    Out o(68);
    o.u32(0, std::uint32_t(value));
    o.text(4, 63, message);
    return o.b;
}

Bytes wifiList(const std::vector<WifiNetwork>& networks)
{
    // An empty network list gives a reply of no bytes.
    Out o(kWifiEntry * networks.size());
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const WifiNetwork& n = networks[i];
        const std::size_t at = kWifiEntry * i;
        o.text(at, 36, n.ssid);
        o.text(at + 36, 32, n.mac);
        o.text(at + 68, 128, n.security);
        o.u32(at + 196, std::uint32_t(n.rssi));
        o.text(at + 200, 36, n.psk);
    }
    return o.b;
}

Bytes emailReply(const Json::Value& f)
{
    // Fails when no SMTP server is named, or when neither the main receiver nor the first listed
    // receiver is set; the other list entries are not checked.
    if (f["SMTP"].asString().empty())
        return retVal(-1, "no SMTP server");
    if (f["RecvEmail"].asString().empty() && f["RecvEmail_0"].asString().empty())
        return retVal(-1, "no receiver");
    return retVal(0, "test mail sent");
}

// One PIR record per channel the selector names.
Bytes pirRecords(const Device& d, const Json::Value& mask, const RemoteTestSwitches& sw)
{
    Bytes out;
    // Walks channels in order up to 256, the number the 8-word mask can name. Channel c is bit c %
    // 32 of word c / 32, so channel 33 is bit 1 of word 1.
    for (std::size_t c = 0; c < d.channels.size() && c < 256; ++c) {
        if (!(mask[Json::ArrayIndex(c / 32)].asUInt() >> (c % 32) & 1u))
            continue;
        Out r(kPirRecord);
        // The length word comes from the switch when it is set, else the record's real 284; the
        // record stays 284 bytes either way.
        r.u32(0, std::uint32_t(sw.pirRecordLength.value_or(std::int32_t(kPirRecord))));
        r.u32(4, std::uint32_t(c));
        r.u8(280, d.channels[c].alarms.pir ? 1 : 0);
        r.u8(281, 2);
        r.u8(282, 1);
        // Records are concatenated, so a mask naming no channel gives an empty reply.
        out.insert(out.end(), r.b.begin(), r.b.end());
    }
    return out;
}

Bytes algorithmReply(const Json::Value& f)
{
    const std::int32_t type = f["type"].asInt();
    // A set (subType 1) is only acknowledged with its type and the 1 at byte 12; a query gets a
    // filled layout for its type.
    if (f["subType"].asUInt() == 1) {
        Out o(16);
        o.u32(8, std::uint32_t(type));
        o.u8(12, 1);
        return o.b;
    }
    static const char* const kNames[] = { "pid", "lcd", "sod" };
    const std::string param = "{\"sensitivity\":50}";
    // The reply size depends on the type. Type 3 is 32 + 18 + 1 = 51 bytes, so the zero fill
    // leaves a trailing NUL after the text. An unknown type gets 16 bytes holding only the type.
    Out o(type == 0     ? 32
            : type == 1 ? 16 + 4 * 520
            : type == 2 ? 120
            : type == 3 ? 32 + param.size() + 1
                        : 16);
    o.u32(8, std::uint32_t(type));
    if (type == 0) {
        o.text(16, 8, "pid");
        o.u8(24, 1);
    } else if (type == 1) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Slots 0 and 1 are flagged and named mode0 and mode1; slots 2 and 3 keep an index but
            // no name.
            o.u32(16 + 520 * i, i < 2 ? 1 : 0);
            o.u32(20 + 520 * i, std::uint32_t(i));
            o.text(24 + 520 * i, 511, i < 2 ? std::string("mode") + char('0' + i) : std::string());
        }
    } else if (type == 2) {
        // Three names of 8 bytes each from offset 24, with only the first one flagged in the words
        // from 88.
        o.u32(16, 3);
        for (std::size_t i = 0; i < 3; ++i) {
            o.text(24 + 8 * i, 8, kNames[i]);
            o.u32(88 + 4 * i, i == 0 ? 1 : 0);
        }
    } else if (type == 3) {
        o.text(24, 8, "pid");
        o.text(32, param.size(), param);
    }
    return o.b;
}

Bytes statisticsReply(const Json::Value& f)
{
    // A 296-byte reply: a header, then two 32-word tables at 8 and 136.
    Out o(296);
    o.u8(0, f["alarmType"].asUInt());
    o.u8(1, 1);
    o.u32(4, f["channel"].asUInt());
    const std::uint32_t day = f["day"].asUInt();
    for (std::size_t i = 0; i < 32; ++i) {
        // The values follow the requested day and wrap modulo 17; day 5 gives 5, 8, 11 and so on.
        o.u32(8 + 4 * i, std::uint32_t((day + 3 * i) % 17));
        o.u32(136 + 4 * i, std::uint32_t(i % 5));
    }
    return o.b;
}

bool ipInUse(const DeviceStore& store, int id, const std::string& ip)
{
    // True only when another device holds the address; the asking device's own address does not
    // count.
    const auto holder = store.findByIp(ip);
    return holder && *holder != id;
}

bool validIpv4(const std::string& ip)
{
    boost::system::error_code ec;
    const auto a = boost::asio::ip::make_address_v4(ip, ec);
    return !ec && !a.is_unspecified() && !a.is_multicast() && a.to_uint() != 0xFFFFFFFFu;
}

// The replies of one accepted test.
// `ipTaken`: another device holds the address test 365 asks about.
void planReplies(const Device& d, int command, const Json::Value& f, const RemoteTestSwitches& sw,
    bool ipTaken, RemoteTestPlan& plan)
{
    // Appends one reply with its delay; the order of the list is the order of sending.
    auto once = [&](Bytes b, int delay = 0) { plan.replies.push_back({ delay, std::move(b) }); };
    const std::int32_t channels = std::int32_t(d.channels.size());
    switch (command) {
    case 303:
        // A reboot sends no reply; the plan carries only the reboot flag.
        plan.reboot = true;
        return;
    case 301:
    case 413:
    case 427:
        return once(emailReply(f), sw.emailDelayMs);
    case 302:
        return once(f["HostName"].asString().empty() ? retVal(-1, "no host name") : retVal(0, "DDNS ok"));
    case 309:
    case 374: {
        const std::uint32_t disks = f["HddBitmap"].asUInt();
        // No disk bit set: one 16-byte failure reply with status 2 at byte 2.
        if (disks == 0) {
            Out o(16);
            o.u8(2, 2); // failed: no disk named
            return once(o.b);
        }
        // Only the lowest set disk bit is formatted, so the bitmap 0b1100 picks disk 2. The scan
        // ends because disks is non-zero here.
        int disk = 0;
        while (!(disks >> disk & 1u))
            ++disk;
        // Five progress replies at 0, 25, 50, 75 and 100 percent. The first goes at once and each
        // later one waits formatStepMs; only the last carries status 1.
        for (int percent = 0; percent <= 100; percent += 25) {
            Out o(16);
            o.u8(0, std::uint32_t(disk));
            o.u8(1, std::uint32_t(percent));
            o.u8(2, percent == 100 ? 1 : 0);
            once(o.b, percent == 0 ? 0 : sw.formatStepMs);
        }
        return;
    }
    case 321: {
        Out o(68);
        o.u8(0, 1);
        const std::string info = f["RetMsgInfo"].asString();
        o.text(4, 63, info.empty() ? std::string("ok") : info);
        return once(o.b);
    }
    case 323: {
        const std::int32_t port = f["FtpPort"].asInt();
        // The test needs an address and a port from 1 to 65535.
        return once(f["FtpIpAddr"].asString().empty() || port < 1 || port > 65535
                ? retVal(-1, "no FTP server")
                : retVal(0, "FTP ok"));
    }
    case 336: {
        Out o(40);
        // Byte 4 is 4 for a device with more than one channel, else 1; the bytes from 8 list
        // channel numbers from 1, at most 32 of them.
        o.u8(4, channels > 1 ? 4 : 1);
        for (std::int32_t c = 0; c < channels && c < 32; ++c)
            o.u8(8 + std::size_t(c), std::uint32_t(c + 1));
        return once(o.b);
    }
    case 337: {
        Out o(12);
        o.u8(0, f["ReqType"].asUInt());
        o.u8(1, f["ReqSubType"].asUInt());
        return once(o.b);
    }
    case 365: {
        const std::string ip = f["IP"].asString();
        Out o(72);
        // 1 only for a usable IPv4 address that no other device holds.
        o.u32(4, validIpv4(ip) && !ipTaken ? 1 : 0);
        return once(o.b);
    }
    case 366:
        return once(Bytes(8, 0));
    case 367:
    case 438: {
        Out o(72);
        // The same 72-byte layout for both commands, answering 1 for 438 and 0 for 367.
        o.u32(4, command == 438 ? 1 : 0);
        return once(o.b);
    }
    case 403: {
        Out o(40);
        o.text(0, 35, "ok");
        return once(o.b);
    }
    case 420:
        return once(wifiList(sw.wifi));
    case 421: {
        const std::string ssid = f["ssid"].asString();
        const auto found = std::find_if(
            sw.wifi.begin(), sw.wifi.end(), [&](const WifiNetwork& n) { return n.ssid == ssid; });
        if (found == sw.wifi.end())
            return once(retVal(-1, "no such network"));
        // SSIDs match exactly, and the first of any duplicates wins. An open network joins without
        // a key, while any other security needs a non-empty psk.
        if (found->security != "OPEN" && f["pskValue"].asString().empty())
            return once(retVal(-1, "no key"));
        return once(retVal(0, "joined"));
    }
    case 422: {
        Out o(24);
        const std::int32_t c = f["channel"].asInt();
        // 0 for a channel the device has, 1 for any other value, negative ones included.
        o.u32(4, c >= 0 && c < channels ? 0 : 1);
        return once(o.b);
    }
    case 425: {
        Out o(24);
        o.u64(8, sw.totalBandwidth);
        o.u64(16, sw.usedBandwidth);
        return once(o.b);
    }
    case 436:
        return once(algorithmReply(f));
    case 626: {
        Out o(264);
        return once(o.b);
    }
    case 710:
        return once(statisticsReply(f));
    case 723:
        return once(pirRecords(d, f["mask"], sw));
    default:
        // Commands with a block size but no case here get the generic success reply.
        return once(retVal(0, "ok"));
    }
}

} // namespace

// ---- Switches --------------------------------------------------------------

RemoteTestSwitches RemoteTestBoard::get(int device) const
{
    // Returns a copy, so the caller can use it after the lock is released; a device that was never
    // set gets the defaults.
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_switches.find(device);
    return it == m_switches.end() ? RemoteTestSwitches() : it->second;
}

void RemoteTestBoard::set(int device, RemoteTestSwitches switches)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Replaces the device's whole set of switches.
    m_switches[device] = std::move(switches);
}

namespace
{

// Mirrors every switch into the answer: the lengths keys become decimal strings, and an unset PIR
// length becomes null.
Json::Value switchesJson(const RemoteTestSwitches& sw)
{
    Json::Value o(Json::objectValue);
    Json::Value lengths(Json::objectValue);
    for (const auto& [command, n] : sw.lengths)
        lengths[std::to_string(command)] = n;
    o["lengths"] = lengths;
    Json::Value wifi(Json::arrayValue);
    for (const WifiNetwork& n : sw.wifi) {
        Json::Value w(Json::objectValue);
        w["ssid"] = n.ssid;
        w["mac"] = n.mac;
        w["security"] = n.security;
        w["rssi"] = n.rssi;
        w["psk"] = n.psk;
        wifi.append(w);
    }
    o["wifi"] = wifi;
    o["email_delay_ms"] = sw.emailDelayMs;
    o["format_step_ms"] = sw.formatStepMs;
    o["total_bandwidth"] = Json::UInt64(sw.totalBandwidth);
    o["used_bandwidth"] = Json::UInt64(sw.usedBandwidth);
    o["pir_record_length"] = sw.pirRecordLength ? Json::Value(*sw.pirRecordLength) : Json::Value();
    o["thumbnail_delete_result"] = sw.thumbnailDeleteResult;
    return o;
}

} // namespace

Json::Value remoteTestControl(
    RemoteTestBoard& board, int device, const Json::Value& request, Json::Value answer)
{
    // Starts from the defaults when clear is given, else from the stored switches, so members
    // absent from the request keep their values.
    RemoteTestSwitches sw = request.get("clear", false).asBool() ? RemoteTestSwitches() : board.get(device);
    vljson::reader r(request, vljson::policy::exact);
    r.read("email_delay_ms", sw.emailDelayMs, 0, 3600000);
    r.read("format_step_ms", sw.formatStepMs, 0, 60000);
    // The bandwidths pass through long long for the range-checked read, limited to 0 to 2^53, the
    // range in which a double holds every integer.
    long long total = static_cast<long long>(sw.totalBandwidth);
    long long used = static_cast<long long>(sw.usedBandwidth);
    r.read("total_bandwidth", total, 0, 1ll << 53);
    r.read("used_bandwidth", used, 0, 1ll << 53);
    r.read("thumbnail_delete_result", sw.thumbnailDeleteResult);
    // Copied back before the reader's result is checked; on failure sw is discarded anyway.
    sw.totalBandwidth = std::uint64_t(total);
    sw.usedBandwidth = std::uint64_t(used);
    // A failed read returns before board.set, so the stored switches stay unchanged.
    if (!r.ok())
        return ControlTable::fail(answer, r.error());
    // null resets the PIR length to the record's own length; any value that is not an int is
    // refused.
    if (request.isMember("pir_record_length")) {
        const Json::Value& v = request["pir_record_length"];
        if (v.isNull())
            sw.pirRecordLength.reset();
        else if (v.isInt())
            sw.pirRecordLength = v.asInt();
        else
            return ControlTable::fail(answer, "\"pir_record_length\" must be a 32-bit integer or null");
    }
    if (request.isMember("lengths")) {
        const Json::Value& l = request["lengths"];
        if (!l.isObject())
            return ControlTable::fail(answer, "\"lengths\" must map test commands to byte counts");
        for (const auto& key : l.getMemberNames()) {
            const Json::Value& v = l[key];
            const int command = std::atoi(key.c_str());
            // A key must be the plain decimal form of a positive number: 301 passes, while 0301,
            // +301 and 301x fail.
            if (command <= 0 || std::to_string(command) != key)
                return ControlTable::fail(answer, "\"lengths\": \"" + key + "\" is no test command");
            // null removes the override, and a count from 0 to 1048576 sets it; planRemoteTest
            // then resizes each reply of that command to it.
            if (v.isNull())
                sw.lengths.erase(command);
            else if (v.isInt() && v.asInt() >= 0 && v.asInt() <= 1 << 20)
                sw.lengths[command] = v.asInt();
            else
                return ControlTable::fail(answer, "\"lengths\": a byte count is 0 to 1048576, or null");
        }
    }
    if (request.isMember("wifi")) {
        const Json::Value& list = request["wifi"];
        if (!list.isArray())
            return ControlTable::fail(answer, "\"wifi\" must be a list of networks");
        // Built in a fresh list and swapped in whole, so a bad entry leaves the old list
        // untouched. A given list, even an empty one, replaces it entirely.
        std::vector<WifiNetwork> networks;
        for (const Json::Value& n : list) {
            if (!n.isObject())
                return ControlTable::fail(answer, "\"wifi\": a network is an object");
            vljson::reader w(n, vljson::policy::exact, "wifi.");
            WifiNetwork net;
            w.read("ssid", net.ssid);
            w.read("mac", net.mac);
            w.read("security", net.security);
            w.read("rssi", net.rssi);
            w.read("psk", net.psk);
            if (!w.ok())
                return ControlTable::fail(answer, w.error());
            networks.push_back(std::move(net));
        }
        sw.wifi = std::move(networks);
    }
    // Reached only after every member of the request passed.
    board.set(device, sw);
    answer["remote_test"] = switchesJson(sw);
    return answer;
}

// ---- One request -----------------------------------------------------------

RemoteTestPlan planRemoteTest(const DeviceStore& store, int id, const std::string& user, const Bytes& payload,
    const RemoteTestSwitches& switches, Json::Value& note)
{
    // result starts as kOk, and each refusal below overwrites it with its reason.
    RemoteTestPlan plan;
    const auto request = vlwire::decodeRemoteTest(payload.data(), payload.size());
    if (!request) {
        plan.result = noted(note, vlwire::kBadRequest, "no test head, or test number 0");
        return plan;
    }
    const int command = request->command;
    const Bytes& data = request->data;
    note["command"] = command;
    note["timeout"] = request->timeoutMs;
    note["test"] = request->test;
    note["size"] = Json::UInt(data.size());
    // Only the first kNoteHexBytes bytes appear as hex, while size notes the full length.
    note["data"] = vlhex::to_hex(data.data(), std::min(data.size(), kNoteHexBytes));
    const auto size = blockSize(command);
    if (!size) {
        plan.result = noted(note, vlwire::kUnsupported, "a test command the device does not know");
        return plan;
    }
    const bool items = command == VLNET_TEST_DELETE_THUMBNAILS;
    // A thumbnail delete needs a non-empty whole number of items, and 436 takes 16 or
    // kAlgorithmBlock; every other command needs its exact size.
    if (items ? data.empty() || data.size() % *size != 0
              : data.size() != *size
                && !(command == 436 && (data.size() == 16 || data.size() == kAlgorithmBlock))) {
        plan.result = noted(note, vlwire::kBadRequest, "a data block of another size than the command's");
        return plan;
    }
    Json::Value fields(Json::objectValue);
    // The fields go into the note even on a form error, so the note shows what was read before the
    // fault.
    const std::string wrong = readFields(command, data, fields);
    note["fields"] = fields;
    if (!wrong.empty()) {
        plan.result = noted(note, vlwire::kBadRequest, wrong);
        return plan;
    }
    // Asked before the device is read: the store's lock is taken once.
    const bool ipTaken = command == 365 && ipInUse(store, id, fields["IP"].asString());
    bool found = false;
    // The plan is built inside the read callback, so the replies see the device as it stands under
    // the store's lock.
    store.read(id, [&](const Device& d) {
        found = true;
        const Access access = accessOf(d, user);
        if (!access.user || !access.rights.settings) {
            plan.result = vlwire::kNoRight;
            return;
        }
        if (command == VLNET_TEST_DELETE_THUMBNAILS)
            planThumbnailDelete(data, switches, plan);
        else
            planReplies(d, command, fields, switches, ipTaken, plan);
    });
    // The callback never ran, so the device id is unknown.
    if (!found)
        plan.result = vlwire::kUnsupported;
    // On any refusal the partly built plan is discarded, so nothing is sent, rebooted or deleted.
    if (plan.result != vlwire::kOk) {
        plan.replies.clear();
        plan.reboot = false;
        plan.deletedThumbnails.clear();
        // Only kNoRight and kUnsupported can reach this point, hence the two texts.
        noted(note, plan.result, plan.result == vlwire::kNoRight ? "no settings right" : "no such device");
        return plan;
    }
    // A length switch resizes every reply of this command: 300 cuts a 308-byte reply, and 400 pads
    // it with zeros.
    const auto length = switches.lengths.find(command);
    if (length != switches.lengths.end())
        for (PlannedReply& r : plan.replies)
            r.bytes.resize(std::size_t(length->second), 0);
    note["replies"] = Json::UInt(plan.replies.size());
    noted(note, plan.result);
    return plan;
}

} // namespace devsim
