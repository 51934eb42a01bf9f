/*
 * Converts between JSON and the device records for a recorder's IP channel list, its LAN camera
 * search and a camera's network settings, all for IPCSet. A query reads every channel's record
 * into the device's kept state and answers it as an array. While doing so it notes the address and
 * port of each enabled channel, and a LAN search that follows leaves out cameras at those
 * addresses as well as other recorders. A set's "type" chooses one of four actions: add or modify
 * channels, change one channel's alias and PoE, delete channels, or write one camera's network
 * structure. The three channel sets write into the kept list (queried first where none is kept),
 * send only the records they touched, and commit the changed state only when the device takes
 * them; the network set keeps nothing.
 */
#include "params/IpChannelParams.h"

#include "common/json.h"
#include "core/device.h"
#include "params/CParamRecords.h"
#include "params/channel_record.h"
#include "params/param_bytes.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

using namespace vlparam;

namespace
{

// There are three device requests, each with its record size: the IP channel list, the LAN search
// (kept under command_records) and the camera network structure.
constexpr int kChannelCommand = VLNET_PARAM_IP_CHANNELS;
constexpr uint32_t kChannelSize = VLNET_PARAM_IP_CHANNELS_SIZE;
constexpr int kLanCommand = VLNET_TEMP_PARAM_LAN_CAMERAS;
constexpr uint32_t kLanSize = VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE;
constexpr int kNetworkCommand = VLNET_PARAM_CAMERA_NETWORK;
constexpr uint32_t kNetworkSize = VLNET_PARAM_CAMERA_NETWORK_SIZE;

// Bytes of the IP channel record the sets write by rules of their own.
constexpr size_t kEnabled = 90;
constexpr size_t kDeviceType = 96;
constexpr size_t kMask = 284;
constexpr size_t kChannelGateway = 392;
constexpr size_t kDns1 = 396;
constexpr size_t kDns2 = 400;
// MulChannel covers eight bytes from 448, one per entry, and only write_add_rules writes them.
constexpr size_t kMultiChannels = 448;
constexpr size_t kMultiChannelCount = 8;

// A set request's "type" picks one of these values. A missing type reads as kAddOrModify, and any
// other number fails without traffic.
enum Variant { kAddOrModify = 0, kAliasAndPoe = 1, kDelete = 2, kCameraNetwork = 3 };

// Only the list answer reads this table. The sets write through kAddFields and kAliasFields, so a
// key here is not read back by any set.
constexpr field kChannelFields[] = {
    num("IP0", 8, kind::u8),
    num("IP1", 9, kind::u8),
    num("IP2", 10, kind::u8),
    num("IP3", 11, kind::u8),
    num("Port", 12, kind::u32),
    text("UserName", 16, 36),
    text("UserPW", 52, 36),
    num("ChnNo", 88, kind::u8),
    num("Protocol", 89, kind::u8),
    num("Enable", 90, kind::u8),
    num("ChnMax", 91, kind::u8),
    num("IPChnStatus", 92, kind::u8),
    num("Version", 93, kind::u8),
    num("switchmode", 94, kind::u8),
    num("u64devType_Low", 96, kind::i32),
    num("u64devType_High", 100, kind::i32),
    text("macAddr", 104, 36),
    text("IpcName", 140, 36),
    text("DevType2", 176, 36),
    text("Manufacturer", 212, 36),
    text("SoftVersion", 248, 36),
    ip4("mask", 284),
    text("DevAlias", 288, 36),
    num("AliasPos", 324, kind::u8),
    text("sIPAddr", 328, 64),
    array("GateWay", 392, kind::u8, 4),
    array("dns1", 396, kind::u8, 4),
    array("dns2", 400, kind::u8, 4),
    num("IEport", 404, kind::u32),
    text("P2pUID", 410, 32),
    num("poeflag", 442, kind::u8),
    num("poePhyMode", 444, kind::u8),
    text("Ipv6Addr", 456, 64),
};

// What AddOrModifyChannels writes by the table; "Enable", the device type,
// the mask, gateway, DNS servers and "MulChannel" follow rules of their
// own (WriteAddRules).
constexpr field kAddFields[] = {
    num("port", 12, kind::u32),
    text("username", 16, 36),
    text("password", 52, 36),
    num("protocol", 89, kind::u8),
    num("chnmax", 91, kind::u8, set_rule::if_set),
    num("Version", 93, kind::u8, set_rule::if_set),
    text("mac", 104, 36, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
    text("devtype", 176, 36, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
    text("manufacturer", 212, 36, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
    text("softversion", 248, 36, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
    text("ip", 328, 64),
    num("WebPort", 404, kind::u32, set_rule::if_set),
    num("switchflag", 408, kind::u8, set_rule::if_set),
    num("portnum", 409, kind::u8, set_rule::if_set),
    text("Ipv6Addr", 456, 64, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
};

// SetAliasAndPoe writes by this table alone. Unlike the add table, it takes the mask as four
// separate keys and also writes the alias, its position and the PoE bytes.
constexpr field kAliasFields[] = {
    num("port", 12, kind::u32),
    text("username", 16, 36),
    text("password", 52, 36),
    num("ChnNo", 88, kind::u8, set_rule::if_set),
    num("protocol", 89, kind::u8),
    num("chnmax", 91, kind::u8, set_rule::if_set),
    text("mac", 104, 36, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
    num("netmask_0", 284, kind::u8),
    num("netmask_1", 285, kind::u8),
    num("netmask_2", 286, kind::u8),
    num("netmask_3", 287, kind::u8),
    text("devalias", 288, 36),
    num("aliaspos", 324, kind::u8),
    text("ip", 328, 64),
    num("poeflag", 442, kind::u8),
    num("poePhyMode", 444, kind::u8),
    text("Ipv6Addr", 456, 64, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
};

// Four octets answered as an array and as four keys "<key>_0" to
// "<key>_3" (the keys AddOrModifyChannels reads back).
constexpr std::array<field, 5> octet_rows(
    const char* key, const char* k0, const char* k1, const char* k2, const char* k3, uint32_t offset)
{
    return { {
        array(key, offset, kind::u8, 4),
        num(k0, offset, kind::u8),
        num(k1, offset + 1, kind::u8),
        num(k2, offset + 2, kind::u8),
        num(k3, offset + 3, kind::u8),
    } };
}

constexpr std::array<field, 20> kLanOwn { {
    ip4("IPAddr", 4),
    num("port", 24, kind::u32),
    num("WebPort", 28, kind::u32),
    text("UserName", 40, 36),
    text("UserPW", 76, 36),
    num("Protocol", 148, kind::u8),
    num("chnmax", 149, kind::u8),
    num("Version", 150, kind::u8),
    num("switchmode", 151, kind::u8),
    text("MacAddr", 152, 36),
    num("switchflag", 188, kind::u8),
    num("portnum", 189, kind::u8),
    num("DevTypeULLlo", 192, kind::i32),
    num("DevTypeULLhi", 196, kind::i32),
    text("hardware", 200, 36),
    text("softversion", 236, 36),
    text("devtype", 272, 24),
    text("manufacturer", 296, 40),
    array("MulChannel", 336, kind::u8, 8),
    text("Ipv6Addr", 344, 64),
} };
// The LAN table is joined with the octet groups at 8, 12, 16 and 20. Each camera therefore answers
// Netmask, GateWay, Dns1 and Dns2 both as arrays and as "_0" to "_3" keys, which write_add_rules
// reads back when the camera is passed to AddOrModifyChannels.
constexpr auto kLanArray = join(
    join(join(join(kLanOwn, octet_rows("Netmask", "Netmask_0", "Netmask_1", "Netmask_2", "Netmask_3", 8)),
             octet_rows("GateWay", "GateWay_0", "GateWay_1", "GateWay_2", "GateWay_3", 12)),
        octet_rows("Dns1", "Dns1_0", "Dns1_1", "Dns1_2", "Dns1_3", 16)),
    octet_rows("Dns2", "Dns2_0", "Dns2_1", "Dns2_2", "Dns2_3", 20));

// Every number read unsigned; octets cut to 8 bits; a missing key gives 0
// or the empty text ("Ipv6Addr" alone leaves its area zero).
constexpr field kNetworkFields[] = {
    num("ChannelMask", 4, kind::u32),
    num("DevTypeULL_Low", 8, kind::u32),
    num("DevTypeULL_High", 12, kind::u32),
    num("httpPort", 16, kind::u32),
    num("mediaPort", 20, kind::u32),
    num("Protocol", 24, kind::u32),
    num("Version", 28, kind::u8),
    num("netMode", 29, kind::u8),
    text("DevType", 60, 64),
    text("Manufacturer", 124, 64),
    text("DevVersion", 188, 64),
    array("oldIPAddr", 252, kind::u8, 4),
    array("ipaddr", 316, kind::u8, 4),
    array("submask", 380, kind::u8, 4),
    array("gateway", 444, kind::u8, 4),
    text("macaddr", 508, 64),
    array("dns1", 572, kind::u8, 4),
    array("dns2", 636, kind::u8, 4),
    text("UserName", 700, 32),
    text("Password", 732, 32),
    text("Ipv6Addr", 764, 64, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
};

size_t channel_count_of(const std::vector<uint8_t>& records, uint32_t size)
{
    // Only whole records count, because integer division drops a trailing partial record: 1000
    // bytes of 400-byte records count as 2.
    return records.size() / size;
}

// "a.b.c.d:port" of four octets at `octets` and the port word at `port`.
std::string address_text(const uint8_t* octets, const uint8_t* port)
{
    char buf[32];
    std::snprintf(
        buf, sizeof buf, "%u.%u.%u.%u:%u", octets[0], octets[1], octets[2], octets[3], u32_at(port));
    return buf;
}

// A record index from JSON: null (a missing key) reads as 0, as every
// missing number does; an integer as itself; anything else fails.
bool read_index(const Json::Value& v, long long& out)
{
    if (v.isNull()) {
        out = 0;
        return true;
    }
    // Booleans, texts, arrays and objects fail here rather than reading as 0; only null has that
    // default.
    if (!v.isInt64())
        return false;
    out = v.asInt64();
    return true;
}

// The place among `records` of the listed channel `channel` names (as
// read_index reads it); false for one the list does not hold.
bool listed_channel(const Json::Value& channel, const std::vector<uint8_t>& records, size_t& out)
{
    long long index = 0;
    // Numbers outside 0 to 255 are refused before the lookup, so the int cast never narrows a
    // large value.
    if (!read_index(channel, index) || index < 0 || index > 255)
        return false;
    out = RecordOfChannel(records, kChannelSize, int(index));
    return out != kNoRecord;
}

// Every element an object whose `key` names a listed channel; the places
// of their records, in element order.
bool indices_of(const Json::Value& elements, size_t n, const char* key, const std::vector<uint8_t>& records,
    std::vector<size_t>& out)
{
    // The first bad element stops the walk. `out` may then hold the places found before it, which
    // every caller discards because it fails at once.
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        const Json::Value& e = elements[i];
        size_t at = 0;
        if (!e.isObject() || !listed_channel(e[key], records, at))
            return false;
        out.push_back(at);
    }
    return true;
}

// Four octets from "<prefix>0" to "<prefix>3" of `element` (missing ones
// 0) into `at`.
bool read_octets(const Json::Value& element, const std::string& prefix, uint8_t* at)
{
    for (int k = 0; k < 4; ++k) {
        uint32_t v = 0;
        // The key is built as prefix plus digit, e.g. "mask_2". Only the low 8 bits are kept, so
        // 300 writes 44.
        if (!read_u32(element[prefix + char('0' + k)], v))
            return false;
        at[k] = uint8_t(v);
    }
    return true;
}

// The keys of AddOrModifyChannels with rules of their own.
bool write_add_rules(const Json::Value& e, uint8_t* record)
{
    uint32_t enabled = 1; // a camera passed without "Enable" is bound
    if (e.isMember("Enable") && !read_u32(e["Enable"], enabled))
        return false;
    record[kEnabled] = uint8_t(enabled);
    // The device type is written only when both halves are given. One half alone leaves both words
    // as the record held them.
    if (e.isMember("DevTypeULLhi") && e.isMember("DevTypeULLlo")) {
        uint32_t hi = 0;
        uint32_t lo = 0;
        if (!read_u32(e["DevTypeULLhi"], hi) || !read_u32(e["DevTypeULLlo"], lo))
            return false;
        put_u32(record + kDeviceType, lo);
        put_u32(record + kDeviceType + 4, hi);
    }
    // The mask: "mask_0".."mask_3" when given, else the keys a camera of
    // the LAN list carries, so that one passed back keeps its mask.
    if (e.isMember("mask_0")) {
        if (!read_octets(e, "mask_", record + kMask))
            return false;
    } else if (e.isMember("Netmask_0")) {
        if (!read_octets(e, "Netmask_", record + kMask))
            return false;
    }
    // Each group is written only when its "_0" key is present; the other three keys of that group
    // then read as 0 when missing.
    const std::pair<const char*, size_t> octets[]
        = { { "GateWay_", kChannelGateway }, { "Dns1_", kDns1 }, { "Dns2_", kDns2 } };
    for (const auto& [prefix, at] : octets) {
        if (e.isMember(std::string(prefix) + '0') && !read_octets(e, prefix, record + at))
            return false;
    }
    // A null MulChannel counts as absent. An array fills all eight bytes: entries past its end
    // read as 0, and entries past the eighth are ignored.
    if (e.isMember("MulChannel") && !e["MulChannel"].isNull()) {
        const Json::Value& channels = e["MulChannel"];
        if (!channels.isArray())
            return false;
        for (Json::ArrayIndex k = 0; k < kMultiChannelCount; ++k) {
            uint32_t v = 0;
            if (!read_u32(k < channels.size() ? channels[k] : Json::Value::nullSingleton(), v))
                return false;
            record[kMultiChannels + k] = uint8_t(v);
        }
    }
    return true;
}

// The record of `channel` ready to send: its mask word and size.
void stamp(uint8_t* record, int channel)
{
    // The size word comes first and the channel's mask word sits at byte 4. DeleteChannels does
    // not stamp and sends both words as delivered.
    put_u32(record, kChannelSize);
    put_u32(record + 4, ChannelMaskWord(channel));
}

} // namespace

const field_table kIpChannelFields = table_of(kChannelFields);
const field_table kIpChannelAddFields = table_of(kAddFields);
const field_table kIpChannelAliasFields = table_of(kAliasFields);
const field_table kLanCameraFields = table_of(kLanArray);
const field_table kCameraNetworkFields = table_of(kNetworkFields);

std::string IPCSet::Answer(ParamDeviceState& state)
{
    // added_addresses is rebuilt from scratch on every answer, so QueryTemporaryParam filters by
    // the list this library last answered. The address of a disabled channel is not added, so its
    // camera may be offered again.
    state.added_addresses.clear();
    std::string answer;
    vljson::array_text channels(answer);
    vljson::object_text doc;
    for (size_t i = 0; i < channel_count_of(state.records, kChannelSize); ++i) {
        const uint8_t* record = state.records.data() + i * kChannelSize;
        vljson::append_unsigned(doc.member("ch"), unsigned(RecordChannel(state.records, kChannelSize, i)));
        record_to_text(record, kChannelSize, kIpChannelFields, doc);
        doc.write_to(channels.next());
        if (record[kEnabled])
            state.added_addresses.insert(address_text(record + 8, record + 12));
    }
    channels.close();
    // The answer ends with a newline, as the LAN answer does.
    return answer + '\n';
}

// The defaults flag is ignored: the list is always the device's current one.
std::string IPCSet::QueryParam(device* dev, bool)
{
    StateCopy copy = CopyState(dev);
    ParamRecordScratch scratch;
    const int result = QueryEveryChannel(dev, false, kChannelCommand, kChannelSize, 0, scratch);
    if (result == 0 || result == 2) {
        // A later set must not write into the records of an older list.
        copy.state.records.clear();
        copy.state.added_addresses.clear();
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    copy.state.records = std::move(scratch.records);
    std::string answer = Answer(copy.state);
    Commit(dev, std::move(copy));
    return answer;
}

// This answers the kept records without any traffic. With none kept, it answers an array without
// elements and clears added_addresses.
std::string IPCSet::GetCachedParam(device* dev)
{
    StateCopy copy = CopyState(dev);
    std::string answer = Answer(copy.state);
    Commit(dev, std::move(copy));
    return answer;
}

std::string IPCSet::QueryTemporaryParam(device* dev)
{
    StateCopy copy = CopyState(dev);
    std::vector<uint8_t>& found = copy.state.command_records[kLanCommand];
    found.clear();

    // The login's user key goes with the request. The SDK hands each record to AppendParamRecord,
    // which collects it into scratch at the LAN record size.
    const uint32_t key = dev->conn().record().user_key;
    ParamRecordScratch scratch;
    scratch.record_size = kLanSize;
    VLNET_QUERY_TEMPORARY_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = kLanCommand;
    request.key = &key;
    request.key_size = int32_t(sizeof key);
    request.record_size = int32_t(kLanSize);
    request.record_callback = &AppendParamRecord;
    request.user = &scratch;
    const int result = dev->conn().sdk().query_temporary_param(dev->login_handle(), &request);
    // On failure the cleared LAN list is still committed, so no earlier search outlives a failed
    // one.
    if (result == 0 || result == 2) {
        Commit(dev, std::move(copy));
        // A refused list is no empty one.
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    found = std::move(scratch.records);
    const size_t count = channel_count_of(found, kLanSize);

    std::string answer;
    vljson::array_text cameras(answer);
    vljson::object_text doc;
    // A recorder that finds nothing answers one record of address 0.x.x.x.
    if (!(count == 1 && found[4] == 0)) {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* record = found.data() + i * kLanSize;
            // Address and port are read at 4 and 24 into the same "a.b.c.d:port" form Answer
            // builds, so a camera is left out only when both match an enabled channel.
            if (copy.state.added_addresses.count(address_text(record + 4, record + 24)))
                continue; // bound to an enabled channel already
            if (std::memcmp(record + 32, "NVR", 3) == 0)
                continue; // another recorder
            record_to_text(record, kLanSize, kLanCameraFields, doc);
            doc.write_to(cameras.next());
        }
    }
    cameras.close();
    Commit(dev, std::move(copy));
    return answer + '\n';
}

int IPCSet::SetParam(device* dev, std::string data)
{
    Json::Value root;
    if (!ReadSetData(data, root) || !root.isObject())
        return kParamSetFailed;
    const Json::Value& type = root["type"];
    // A type that is not an integer fails: "1" as text fails, while the number 1 picks
    // SetAliasAndPoe.
    if (!type.isNull() && !type.isInt())
        return kParamSetFailed;
    const int variant = type.isNull() ? kAddOrModify : type.asInt();
    const Json::Value& payload = root["data"];
    // The network set writes a structure of its own and needs no kept list, so it is handled
    // before StateToSet.
    if (variant == kCameraNetwork)
        return payload.isObject() ? SetCameraNetwork(dev, payload) : kParamSetFailed;

    // The channel sets write into the device's list: asked for first
    // where none is kept.
    StateCopy copy;
    // Only the three channel variants ask for the list. An unknown type reaches the default case
    // without any traffic.
    if (variant >= kAddOrModify && variant <= kDelete) {
        const int asked = StateToSet(dev, copy);
        if (asked != kParamSetDone)
            return asked; // nothing sent
    }
    switch (variant) {
    case kAddOrModify:
        return payload.isArray() ? AddOrModifyChannels(dev, copy, payload) : kParamSetFailed;
    case kAliasAndPoe:
        return payload.isObject() ? SetAliasAndPoe(dev, copy, payload) : kParamSetFailed;
    case kDelete:
        return payload.isArray() ? DeleteChannels(dev, copy, payload) : kParamSetFailed;
    default:
        return kParamSetFailed;
    }
}

bool IPCSet::PageKept(const ParamDeviceState& state) const
{
    // Any record counts as kept. The empty list a failed query leaves makes the next channel set
    // query first.
    return !state.records.empty();
}

int IPCSet::AddOrModifyChannels(device* dev, StateCopy& copy, const Json::Value& data)
{
    std::vector<uint8_t>& records = copy.state.records;
    const size_t count = channel_count_of(records, kChannelSize);
    const size_t n = data.size();
    std::vector<size_t> targets;
    // Every element names a listed channel, or nothing is written.
    if (n < 1 || n > count || !indices_of(data, n, "boundchannel", records, targets))
        return kParamSetFailed;

    std::vector<uint8_t> list;
    list.reserve(n * kChannelSize);
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        // Elements write into the kept records themselves, so a successful send commits what was
        // sent. A failure midway returns before Commit, and the device's kept state stays as it
        // was.
        uint8_t* record = records.data() + targets[i] * kChannelSize;
        if (!json_to_record(data[i], record, kChannelSize, kIpChannelAddFields)
            || !write_add_rules(data[i], record))
            return kParamSetFailed;
        stamp(record, RecordChannel(records, kChannelSize, targets[i]));
        // One record per element: an element repeated sends its record
        // twice.
        list.insert(list.end(), record, record + kChannelSize);
    }
    // Only the n touched records go out, in element order, not the whole list.
    const int result = ParamSetResultOf(SendParamList(dev, kChannelCommand, list.data(), n, nullptr, 0));
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

int IPCSet::SetAliasAndPoe(device* dev, StateCopy& copy, const Json::Value& data)
{
    std::vector<uint8_t>& records = copy.state.records;
    size_t at = 0;
    if (!listed_channel(data["boundchannel"], records, at))
        return kParamSetFailed;
    // The record is stamped with its own channel and sent alone, as a list of one.
    const int channel = RecordChannel(records, kChannelSize, at);
    uint8_t* record = records.data() + at * kChannelSize;
    if (!json_to_record(data, record, kChannelSize, kIpChannelAliasFields))
        return kParamSetFailed;
    stamp(record, channel);
    const int result = ParamSetResultOf(SendParamList(dev, kChannelCommand, record, 1, nullptr, 0));
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

int IPCSet::DeleteChannels(device* dev, StateCopy& copy, const Json::Value& data)
{
    std::vector<uint8_t>& records = copy.state.records;
    const size_t count = channel_count_of(records, kChannelSize);
    // At most one element per listed channel is read.
    const size_t n = std::min<size_t>(data.size(), count);
    std::vector<size_t> targets;
    if (n == 0 || !indices_of(data, n, "deleteindex", records, targets))
        return kParamSetFailed;

    std::vector<uint8_t> list;
    list.reserve(n * kChannelSize);
    for (size_t index : targets) {
        uint8_t* record = records.data() + index * kChannelSize;
        // Deletion clears only the enable byte; every other byte goes back as kept.
        record[kEnabled] = 0;
        // The size and mask words go as the device delivered them.
        list.insert(list.end(), record, record + kChannelSize);
    }
    const int result = ParamSetResultOf(SendParamList(dev, kChannelCommand, list.data(), n, nullptr, 0));
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

int IPCSet::SetCameraNetwork(device* dev, const Json::Value& data)
{
    // This starts from zeros, not from any kept structure, so every key the data lacks goes out as
    // 0 or the empty text. Neither success nor failure changes the device's kept state.
    std::vector<uint8_t> structure(kNetworkSize, 0);
    put_u32(structure.data(), kNetworkSize);
    if (!json_to_record(data, structure.data(), kNetworkSize, kCameraNetworkFields))
        return kParamSetFailed;
    // A list of one record, not the structure form.
    return ParamSetResultOf(SendParamList(dev, kNetworkCommand, structure.data(), 1, nullptr, 0));
}
