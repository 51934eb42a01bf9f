#include "params/DeviceInfoParams.h"

#include "common/json.h"
#include "core/device.h"
#include "params/CParamRecords.h"
#include "params/param_bytes.h"
#include "params/param_structs.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace vlparam;

namespace
{

constexpr uint32_t kInfoSize = VLNET_PARAM_VERSION_SIZE;
constexpr uint32_t kSecondSize = VLNET_PARAM_DEVICE_INFO2_SIZE;
constexpr uint32_t kStorageHeaderSize = VLNET_PARAM_STORAGE_HEADER_SIZE;
constexpr uint32_t kDiskSize = VLNET_PARAM_STORAGE_SIZE;
constexpr int kInfoCommand = VLNET_PARAM_VERSION;
constexpr int kSecondCommand = VLNET_PARAM_DEVICE_INFO2;
constexpr int kStorageCommand = VLNET_PARAM_STORAGE;

constexpr uint32_t kDdnsStatus = 256;
constexpr uint32_t kToqDdns = 291; // 0xAA: byte 256 is a number, not a text
constexpr uint8_t kToqDdnsMark = 0xAA;
constexpr uint32_t kInfoGateway = 601;
constexpr uint32_t kP2pUid = 340;
constexpr uint32_t kP2pUidCleaned = 40;
constexpr uint32_t kP2pSwitch = 56; // of the 803 structure

const field kInfoRows[] = {
    num("StructSize", 0, kind::u32),
    text("DeviceName", 4, 36),
    num("DeviceID", 40, kind::u32),
    num("Port", 248, kind::u32),
    num("WebPort", 252, kind::u32),
    num("DdnsHostStatusFirst", kDdnsStatus, kind::u8),
    text("HddStatus", 292, 36),
    num("TvSystem", 44, kind::u8),
    text("DeviceType", 45, 36),
    text("MacAddr", 81, 36),
    text("SoftwareVer", 117, 36),
    text("HardwareVer", 153, 36),
    text("IEVer", 189, 36),
    num("MobilePort", 244, kind::u32),
    text("IpAddr", 225, 19),
    text("P2pKeyID", 328, 12),
    text("P2pUID", kP2pUid, 45),
    text("AgentVer", 385, 16),
    text("DongleVer", 401, 32),
    text("DomainName", 473, 36),
    num("UpnpEnabled", 452, kind::u8),
    num("DdnsEnabled", 450, kind::u8),
    num("DhcpEnabled", 451, kind::u8),
    text("WifiIPAddr", 453, 16),
    num("EnableWifi", 469, kind::u8),
    num("UseIPV6", 470, kind::u8),
    num("P2PSwitchFlag", 471, kind::u8),
    text("AgentType", 509, 8),
    text("SerialNumberEX", 517, 32),
    text("WifiVer", 549, 36),
    text("NetMask", 585, 16),
    text("IPv6Addr", 617, 43),
    num("DrivesNumber", 472, kind::u8),
    text("SerialNumber", 433, 17),
    num("ClientExtPort", 660, kind::u32),
    num("WebExtPort", 664, kind::u32),
    num("MobileExtPort", 668, kind::u32),
    text("UseUPNP", 676, 16),
    num("HttpsIntPort", 692, kind::u32),
    num("HttpsExtPort", 696, kind::u32),
};

// What a set writes into the 502 structure; null or absent leaves a field.
const field kInfoSetRows[] = {
    num("DeviceID", 40, kind::u32, set_rule::if_set),
    text("DeviceName", 4, 36, text_read::to_nul, text_write::clear_copy, set_rule::if_set),
};
const field_table kInfoSet = table_of(kInfoSetRows);

// "DdnsHostStatus" as a text, unless byte 291 says it is a number.
const field kDdnsTextRows[] = { text("DdnsHostStatus", kDdnsStatus, 36) };
const field_table kDdnsText = table_of(kDdnsTextRows);

const field kSecondRows[] = {
    num("P2PSwitch", kP2pSwitch, kind::u8),
    text("DeviceIDEx", 8, 32),
    text("AFVersion", 40, 16),
    text("c0Model", 57, 15),
    text("NVRVersion", 72, 64),
    text("INTModelVersion", 136, 64),
    num("u64SysFeature", 200, kind::u64),
};

constexpr field text_list(const char* key, uint32_t offset, uint32_t width, uint32_t count)
{
    field f = text(key, offset, width);
    f.count = count;
    return f;
}

const field kStorageHeaderRows[] = {
    num("OverWrite", 4, kind::u8),
    num("RecordState", 5, kind::u8),
    num("ESataRecEnable", 7, kind::u8),
    text_list("OverWriteList", 528, 16, 24),
};

// What a set writes into the header: a missing key writes 0.
const field kHeaderSetRows[] = {
    num("OverWrite", 4, kind::u8),
    num("ESataRecEnable", 7, kind::u8),
};
const field_table kHeaderSet = table_of(kHeaderSetRows);

const field kDiskRows[] = {
    num("HddFreeRecord", 32, kind::u32),
    num("HddFreeRecord_Min", 42, kind::u8),
    num("HddState", 8, kind::u32),
    num("HddType", 40, kind::u8),
    num("HddNo", 41, kind::u8),
};

// A disk size in KiB, cut to the 32 bits the page shows.
uint32_t kib(const uint8_t* p)
{
    return uint32_t(u64_at(p) >> 10);
}

// The P2P UID a set may send back: letters, digits and hyphens up to its
// end; any other byte clears the 40 bytes (the answer keeps what was read).
void clean_p2p_uid(std::vector<uint8_t>& info)
{
    for (uint32_t i = 0; i < kP2pUidCleaned; ++i) {
        const unsigned char c = info[kP2pUid + i];
        if (c == 0)
            return;
        const bool kept
            = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!kept) {
            std::memset(info.data() + kP2pUid, 0, kP2pUidCleaned);
            return;
        }
    }
}

bool null_text(const std::string& data)
{
    size_t begin = 0;
    size_t end = data.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(data[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(data[end - 1])))
        --end;
    return data.compare(begin, end - begin, "null") == 0;
}

// "bQuerySecondParam" of the query's data as a boolean: absent, null or
// false read false; a number reads true when it is not 0. False for data
// of another form.
bool second_part_asked(const Json::Value& root, bool& asked)
{
    asked = false;
    if (root.isNull())
        return true;
    if (!root.isObject())
        return false;
    const Json::Value& v = root["bQuerySecondParam"];
    if (v.isNull())
        return true;
    if (v.isBool()) {
        asked = v.asBool();
        return true;
    }
    if (v.isNumeric()) {
        asked = v.asDouble() != 0.0;
        return true;
    }
    return false;
}

} // namespace

const field_table kSysInfFields = table_of(kInfoRows);
const field_table kSysInfSecondFields = table_of(kSecondRows);
const field_table kHddHeaderFields = table_of(kStorageHeaderRows);
const field_table kHddDiskFields = table_of(kDiskRows);

// ---- CSysInfBase ----------------------------------------------------------------

CSysInfBase::CSysInfBase()
{
    DeclareParts(
        { { kInfoCommand, false, kInfoSize, false }, { kSecondCommand, false, kSecondSize, false } });
}

std::string CSysInfBase::QueryParamWithData(device* dev, std::string data)
{
    // Data that does not read answers "err" after the device was asked for
    // the first part.
    Json::Value root;
    bool asked = false;
    const bool readable = (vljson::parse(data, root) || null_text(data)) && second_part_asked(root, asked);
    std::vector<PartAsk> asks = { { kInfoCommand } };
    if (readable && asked)
        asks.push_back({ kSecondCommand });
    return QueryParts(dev, asks, [&](const ParamDeviceState& state) {
        if (!readable)
            return std::string(kParamAnswerErr);
        const auto second = state.parts.find(kSecondCommand);
        std::string answer;
        DeviceInfoText(
            state.parts.at(kInfoCommand), second == state.parts.end() ? nullptr : &second->second, answer);
        answer += '\n';
        return answer;
    });
}

namespace
{

// "%03d.%03d.%03d.%03d" of the gateway's four bytes.
std::string gateway_text(const std::vector<uint8_t>& info)
{
    char gateway[32];
    std::snprintf(gateway, sizeof gateway, "%03d.%03d.%03d.%03d", info[kInfoGateway], info[kInfoGateway + 1],
        info[kInfoGateway + 2], info[kInfoGateway + 3]);
    return gateway;
}

} // namespace

Json::Value DeviceInfoTree(const std::vector<uint8_t>& info, const std::vector<uint8_t>* second)
{
    Json::Value doc(Json::objectValue);
    record_to_json(info.data(), info.size(), kSysInfFields, doc);
    doc["GateWay"] = gateway_text(info);
    const bool toq = info[kToqDdns] == kToqDdnsMark;
    doc["IsTOQDDNS"] = toq;
    if (toq)
        doc["DdnsHostStatus"] = Json::UInt(info[kDdnsStatus]);
    else
        record_to_json(info.data(), info.size(), kDdnsText, doc);
    if (second)
        record_to_json(second->data(), second->size(), kSysInfSecondFields, doc);
    return doc;
}

void DeviceInfoText(const std::vector<uint8_t>& info, const std::vector<uint8_t>* second, std::string& out)
{
    // DeviceInfoTree's members in its order: a key given again replaces
    // the earlier value here as there.
    vljson::object_text doc;
    record_to_text(info.data(), info.size(), kSysInfFields, doc);
    vljson::append_text(doc.member("GateWay"), gateway_text(info));
    const bool toq = info[kToqDdns] == kToqDdnsMark;
    doc.member("IsTOQDDNS") += toq ? "true" : "false";
    if (toq)
        vljson::append_unsigned(doc.member("DdnsHostStatus"), info[kDdnsStatus]);
    else
        record_to_text(info.data(), info.size(), kDdnsText, doc);
    if (second)
        record_to_text(second->data(), second->size(), kSysInfSecondFields, doc);
    doc.write_to(out);
}

int CSysInfBase::SetParam(device* dev, std::string data)
{
    // A plain request is read in place; any other text as the JSON library
    // reads it.
    return ReadSetRoot(data, true, [&](const auto& root) { return SetFrom(dev, root); });
}

int CSysInfBase::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

template <class V> int CSysInfBase::SetFrom(device* dev, const V& root)
{
    if (!root.isObject())
        return kParamSetFailed;
    // Each part the data gives a key of must have been read by this handle:
    // where it was not, the page is asked as a caller would, with its
    // second part when the set gives its switch.
    const bool send_info = !root["DeviceID"].isNull() || !root["DeviceName"].isNull();
    const V& p2p = root["P2PSwitch"];
    const bool send_second = !p2p.isNull();
    std::vector<int> needed;
    if (send_info)
        needed.push_back(kInfoCommand);
    if (send_second)
        needed.push_back(kSecondCommand);
    StateCopy copy;
    const int asked = PartsToSet(dev, copy, needed,
        [&] { return QueryParamWithData(dev, send_second ? R"({"bQuerySecondParam": true})" : "{}"); });
    if (asked != kParamSetDone)
        return asked; // nothing sent

    // Every value is checked before anything is sent.
    std::vector<PartToSend> parts;
    if (send_info) {
        std::vector<uint8_t> info = copy.state.parts.at(kInfoCommand);
        // A P2P UID of other characters goes back cleared, never as read.
        clean_p2p_uid(info);
        if (!json_to_record(root, info.data(), info.size(), kInfoSet))
            return kParamSetFailed;
        StampSize(info);
        parts.push_back({ kInfoCommand, std::move(info) });
    }
    if (send_second) {
        uint32_t value = 0;
        if (!read_u32(p2p, value))
            return kParamSetFailed;
        std::vector<uint8_t> second = copy.state.parts.at(kSecondCommand);
        second[kP2pSwitch] = uint8_t(value);
        StampSize(second);
        parts.push_back({ kSecondCommand, std::move(second) });
    }
    return SendParts(dev, std::move(copy), std::move(parts));
}

// ---- SysInfHdd ------------------------------------------------------------------

std::string DisksAnswer(const std::vector<uint8_t>& header, const std::vector<uint8_t>& disks)
{
    // Written as text, without a tree; a key of both tables is the disk's,
    // as the tree kept it.
    std::string text;
    vljson::array_text answer(text);
    for (size_t i = 0; i < disks.size() / kDiskSize; ++i) {
        const uint8_t* disk = disks.data() + i * kDiskSize;
        vljson::object_text doc;
        record_to_text(header.data(), header.size(), kHddHeaderFields, doc);
        vljson::append_unsigned(doc.member("HddTotalSize"), kib(disk + 16));
        vljson::append_unsigned(doc.member("HddFreeSize"), kib(disk + 24));
        record_to_text(disk, kDiskSize, kHddDiskFields, doc);
        doc.write_to(answer.next());
    }
    answer.close();
    text += '\n';
    return text;
}

std::string SysInfHdd::QueryParam(device* dev, bool defaults)
{
    StateCopy copy = CopyState(dev);
    ParamRecordScratch scratch;
    // The disks: no selector.
    const int result
        = QueryEveryRecord(dev, defaults, kStorageCommand, kDiskSize, kStorageHeaderSize, scratch);
    if (result == 0 || result == 2) {
        copy.state.records.clear();
        copy.state.header.clear();
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    // A device that sent no header has the settings of a zeroed one.
    std::vector<uint8_t> header = std::move(scratch.header);
    if (header.size() != kStorageHeaderSize)
        header.assign(kStorageHeaderSize, 0);
    StampSize(header);

    std::string answer = DisksAnswer(header, scratch.records);
    copy.state.header = std::move(header);
    copy.state.records = std::move(scratch.records);
    Commit(dev, std::move(copy));
    return answer;
}

int SysInfHdd::SetParam(device* dev, std::string data)
{
    // A plain request is read in place; any other text as the JSON library
    // reads it.
    return ReadSetRoot(data, true, [&](const auto& root) { return SetFrom(dev, root); });
}

int SysInfHdd::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

bool SysInfHdd::PageKept(const ParamDeviceState& state) const
{
    return state.header.size() == kStorageHeaderSize;
}

template <class V> int SysInfHdd::SetFrom(device* dev, const V& root)
{
    if (!root.isArray())
        return kParamSetFailed;
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    // Only into the header a query of this device delivered: a zeroed one
    // would clear the device's other storage settings.
    if (!PageKept(copy.state))
        return kParamSetFailed;
    std::vector<uint8_t> header = copy.state.header;
    static const V none;
    const V& first = root.size() == 0 ? none : root[Json::ArrayIndex(0)];
    if (!json_to_record(first, header.data(), header.size(), kHeaderSet))
        return kParamSetFailed;
    StampSize(header);
    const int result = ParamSetResultOf(SendStructure(dev, kStorageCommand, header));
    if (result == kParamSetDone) {
        copy.state.header = std::move(header);
        Commit(dev, std::move(copy));
    }
    return result;
}
