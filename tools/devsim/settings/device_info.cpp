// The device information (502), its second part (803) and the disks (503):
// parameter rows built from the device's identity and state.
#include "settings/device_info.h"

#include "common/json.h"
#include "model/state_json.h"
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace devsim
{

namespace
{

// This size is reported for any disk index beyond the configured list.
constexpr std::uint64_t kDefaultDiskBytes = 2ull << 40; // 2 TiB
constexpr std::uint8_t kDdnsCodeMark = 0xAA;

// A text into a field of `width` bytes, NUL-terminated within it.
void putInfoText(std::uint8_t* rec, std::size_t at, std::size_t width, const std::string& text)
{
    // At most width - 1 bytes are copied and no terminator is written. The last byte of the field
    // stays as the record held it.
    std::memcpy(rec + at, text.data(), std::min(text.size(), width - 1));
}

// Reading stops at the first NUL or after width bytes, so a field with no NUL is read whole.
std::string textAt(const std::uint8_t* rec, std::size_t at, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && rec[at + n])
        ++n;
    return std::string(reinterpret_cast<const char*>(rec + at), n);
}

// Text that does not parse as four dotted numbers leaves the four bytes as they were.
void putInfoOctets(std::uint8_t* at, const std::string& ip)
{
    unsigned a[4] = {};
    if (std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]) != 4)
        return;
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(a[i]);
}

std::uint64_t diskBytes(const Device& d, int disk)
{
    return std::size_t(disk) < d.info.diskBytes.size() ? d.info.diskBytes[std::size_t(disk)]
                                                       : kDefaultDiskBytes;
}

// ---- 502: the device information ----

// Byte offsets of the 700-byte structure.
enum InfoAt : std::size_t {
    kName = 4,
    kDeviceId = 40,
    kTvSystem = 44,
    kDeviceType = 45,
    kMac = 81,
    kSoftware = 117,
    kIpAddr = 225,
    kMobilePort = 244,
    kPort = 248,
    kWebPort = 252,
    kDdns = 256,
    kDdnsCode = 291,
    kHddStatus = 292,
    kP2pUid = 340,
    kSerial = 433,
    kDdnsEnabled = 450,
    kDhcp = 451,
    kUseIpv6 = 470,
    kP2pFlag = 471,
    kDrives = 472,
    kSerialEx = 517,
    kNetMask = 585,
    kGateway = 601,
    kIpv6 = 617,
    kHttpsPort = 692,
};
constexpr std::size_t kNameWidth = 36;

// Firmware goes out as Latin-1 in both version slots. The media port fills both the mobile port
// and the port field. The IPv6 flag is always set.
std::int32_t readInfo(const Device& d, ParamRead& r)
{
    std::uint8_t* rec = r.addRecord();
    const std::string firmware = latin1Of(d.firmware);
    // Example: a 36-byte name is written into a 37-byte window, so all 36 bytes land. writeInfo
    // reads it back with width 36.
    putInfoText(rec, kName, kNameWidth + 1, d.name); // a name of 36 bytes fills the field
    vlwire::putU32(rec + kDeviceId, d.deviceId);
    rec[kTvSystem] = std::uint8_t(d.videoFormat);
    putInfoText(rec, kDeviceType, 36, d.model);
    putInfoText(rec, kMac, 36, d.mac);
    putInfoText(rec, kSoftware, 36, firmware);
    // The text the program's version check reads (VLNET_PARAM_VERSION_TEXT).
    putInfoText(rec, VLNET_PARAM_VERSION_TEXT, 36, firmware);
    putInfoText(rec, kIpAddr, 19, d.net.ip);
    vlwire::putU32(rec + kMobilePort, d.net.mediaPort);
    vlwire::putU32(rec + kPort, d.net.mediaPort);
    vlwire::putU32(rec + kWebPort, d.net.webPort);
    // In code form, the DDNS field holds a single byte and kDdnsCode holds the mark. Otherwise the
    // field holds text.
    if (d.info.ddnsCodeForm) {
        rec[kDdns] = std::uint8_t(d.info.ddnsCode);
        rec[kDdnsCode] = kDdnsCodeMark;
    } else {
        // This gives a width of 35 (291 - 256), so the text ends before the code byte.
        putInfoText(rec, kDdns, kDdnsCode - kDdns, d.info.ddnsStatus);
    }
    // Any nonzero disk count reports "normal".
    putInfoText(rec, kHddStatus, 36, d.disks ? "normal" : "no disk");
    // The UID as the device holds it (a test may give it a blank).
    putInfoText(rec, kP2pUid, 45, d.p2pId);
    putInfoText(rec, kSerial, 17, d.serial);
    rec[kDhcp] = d.net.dhcp ? 1 : 0;
    rec[kUseIpv6] = 1;
    rec[kP2pFlag] = d.info.p2pSwitch ? 1 : 0;
    rec[kDrives] = std::uint8_t(d.disks);
    putInfoText(rec, kSerialEx, 32, d.serial);
    putInfoText(rec, kNetMask, 16, d.net.mask);
    putInfoOctets(rec + kGateway, d.net.gateway);
    putInfoText(rec, kIpv6, 43, d.net.ipv6);
    vlwire::putU32(rec + kHttpsPort, d.net.httpsPort);
    r.note["firmware"] = d.firmware;
    return vlwire::kOk;
}

// The device takes its name and number; every other byte is its own.
std::int32_t writeInfo(Device& d, ParamWrite& w)
{
    // Only the first record's name and number are read.
    const std::uint8_t* rec = w.record(0);
    const std::string name = textAt(rec, kName, kNameWidth);
    const std::uint32_t id = vlwire::getU32(rec + kDeviceId);
    w.note["device_name"] = name;
    w.note["device_id"] = id;
    // An empty name is refused before d is touched.
    if (name.empty()) {
        w.note["error"] = "an empty device name";
        return vlwire::kBadRequest;
    }
    d.name = name;
    d.deviceId = id;
    return vlwire::kOk;
}

// ---- 803: the second part ----

std::int32_t readSecond(const Device& d, ParamRead& r)
{
    // The fixed offsets here match writeSecond, which reads the P2P switch back from byte 56.
    std::uint8_t* rec = r.addRecord();
    putInfoText(rec, 8, 32, d.serial);
    putInfoText(rec, 40, 16, "AF-1.0");
    rec[56] = d.info.p2pSwitch ? 1 : 0;
    putInfoText(rec, 57, 15, d.model);
    putInfoText(rec, 72, 64, latin1Of(d.firmware));
    putInfoText(rec, 136, 64, d.model);
    return vlwire::kOk;
}

std::int32_t writeSecond(Device& d, ParamWrite& w)
{
    // Byte 56 is the only field this write takes. Values of 2 and above are refused without any
    // change.
    const std::uint8_t value = w.record(0)[56];
    w.note["p2p_switch"] = value;
    if (value > 1) {
        w.note["error"] = "a P2P switch other than 0 and 1";
        return vlwire::kBadRequest;
    }
    d.info.p2pSwitch = value == 1;
    return vlwire::kOk;
}

// ---- 503: the disks ----

constexpr std::size_t kOverWrite = 4;
constexpr std::size_t kRecordState = 5;
constexpr std::size_t kESataRecord = 7;
constexpr std::size_t kOverWriteList = 528;

// The storage settings of a new device: overwrite on, recording, no
// eSATA recording, and the overwrite choices it offers.
void storageFactory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    // Only the header is filled, and only when it holds the list of 24 entries of 16 bytes: 528 +
    // 384 = 912 bytes. A shorter header is left as given.
    if (index != kHeaderChannel || size < kOverWriteList + 24 * 16)
        return;
    vlwire::putU32(rec, std::uint32_t(size));
    rec[kOverWrite] = 1;
    rec[kRecordState] = 1;
    const char* const choices[] = { "Auto", "1 Day", "3 Days", "7 Days", "30 Days" };
    // The five choices land at 528, 544, 560, 576 and 592.
    for (std::size_t i = 0; i < std::size(choices); ++i)
        putInfoText(rec, kOverWriteList + 16 * i, 16, choices[i]);
}

std::int32_t readStorage(const Device& d, ParamRead& r)
{
    const auto kept = d.params.find({ r.message, kHeaderChannel });
    // A saved header is used only when defaults were not asked for and its size equals the header
    // being answered. Otherwise the factory settings are written.
    if (!r.defaults && kept != d.params.end() && kept->second.size() == r.header.size())
        r.header = kept->second;
    else
        storageFactory(d, kHeaderChannel, r.header.data(), r.header.size());
    for (int disk : r.channels) {
        std::uint8_t* rec = r.addRecord();
        const std::uint64_t total = diskBytes(d, disk);
        // Three quarters of each disk is reported free. Example: 2 TiB (2^41 bytes) gives 3 * 2^39
        // free bytes, and shifted by 30 that is 1536 hours.
        const std::uint64_t free = total / 4 * 3;
        vlwire::putU32(rec + 8, 1); // in use
        // The 64-bit totals at 16 and 24 are written low byte first, one byte per step.
        for (int i = 0; i < 8; ++i) {
            rec[16 + i] = std::uint8_t(total >> (8 * i));
            rec[24 + i] = std::uint8_t(free >> (8 * i));
        }
        vlwire::putU32(rec + 32, std::uint32_t(free >> 30)); // hours of recording left, at 1 GiB an hour
        rec[40] = 0; // a SATA disk
        // Disks are numbered from 1 on the wire.
        rec[41] = std::uint8_t(disk + 1);
    }
    r.note["disks"] = Json::UInt(r.channels.size());
    return vlwire::kOk;
}

// The storage settings come alone; the disks are the device's.
std::int32_t writeStorage(Device& d, ParamWrite& w)
{
    // Disk records in the write are refused, as is a header of a size other than the row's.
    if (w.count != 0 || w.header.size() != w.row->headerSize) {
        w.note["error"] = "the storage settings alone, without disk entries";
        return vlwire::kBadRequest;
    }
    const std::uint8_t overwrite = w.header[kOverWrite];
    const std::uint8_t esata = w.header[kESataRecord];
    w.note["over_write"] = overwrite;
    w.note["esata_record"] = esata;
    // Only the overwrite and eSATA switches are range-checked. The rest of the header is kept as
    // sent.
    if (overwrite > 1 || esata > 1) {
        w.note["error"] = "a switch other than 0 and 1";
        return vlwire::kBadRequest;
    }
    std::vector<std::uint8_t> header = w.header;
    // The size at offset 0 is rewritten to the stored length. The header is kept under the header
    // channel, where readStorage finds it.
    vlwire::putU32(header.data(), std::uint32_t(header.size()));
    d.params[{ w.message, kHeaderChannel }] = std::move(header);
    return vlwire::kOk;
}

// ---- The state ----

void saveInfo(const Device& d, Json::Value& state)
{
    // Left out while it is the default, so that files of earlier runs save
    // back the same.
    const Json::Value info = infoStateToJson(d.info);
    // The comparison is against the JSON of a default-constructed InfoState.
    if (info != infoStateToJson(InfoState {}))
        state["info"] = info;
}

bool loadInfo(Device& d, const Json::Value& state, std::string* error)
{
    // A state without "info" keeps the device's current values.
    return !state.isMember("info") || applyInfoStateJson(d.info, state["info"], error);
}

// Only save and load are given; the other two hooks are null.
const StatePart kDeviceInfoState { saveInfo, loadInfo, nullptr, nullptr };

} // namespace

std::string latin1Of(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80) {
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out += cp <= 0xFF ? char(cp) : '?';
            i += 2;
        } else {
            // Any other lead byte or stray continuation gives one '?', and the continuation bytes
            // after it are skipped. Example: a three-byte character becomes a single '?'.
            out += '?';
            ++i;
            while (i < utf8.size() && (utf8[i] & 0xC0) == 0x80)
                ++i;
        }
    }
    return out;
}

Json::Value infoStateToJson(const InfoState& info)
{
    Json::Value o(Json::objectValue);
    o["ddns_status"] = info.ddnsStatus;
    o["ddns_code_form"] = info.ddnsCodeForm;
    o["ddns_code"] = info.ddnsCode;
    o["p2p_switch"] = info.p2pSwitch;
    Json::Value disks(Json::arrayValue);
    for (std::uint64_t bytes : info.diskBytes)
        disks.append(Json::UInt64(bytes));
    o["disk_bytes"] = disks;
    return o;
}

bool applyInfoStateJson(InfoState& info, const Json::Value& v, std::string* error)
{
    // Fields are read into a copy, and info is assigned only after every check passes.
    InfoState copy = info;
    vljson::reader r = stateReader(v, "info.");
    r.read("ddns_status", copy.ddnsStatus);
    r.read("ddns_code_form", copy.ddnsCodeForm);
    // ddns_code must lie within 0 to 255.
    r.read("ddns_code", copy.ddnsCode, 0, 255);
    r.read("p2p_switch", copy.p2pSwitch);
    if (!stateReport(r, error))
        return false;
    // A present disk_bytes replaces the whole list. An empty array clears it, after which every
    // disk reports the 2 TiB default.
    if (v.isMember("disk_bytes")) {
        const Json::Value& disks = v["disk_bytes"];
        if (!disks.isArray() || disks.size() > 16) {
            if (error)
                *error = "info.disk_bytes must be a list of at most 16 sizes";
            return false;
        }
        copy.diskBytes.clear();
        for (const Json::Value& bytes : disks) {
            // Negative integers are refused. Larger unsigned values pass and are read as UInt64.
            if (!bytes.isIntegral() || (bytes.isInt64() && bytes.asInt64() < 0)) {
                if (error)
                    *error = "info.disk_bytes must hold sizes in bytes";
                return false;
            }
            copy.diskBytes.push_back(bytes.asUInt64());
        }
    }
    info = copy;
    return true;
}

const StatePart* DeviceInfoModule::statePart()
{
    return &kDeviceInfoState;
}

ParamRows deviceInfoParamRows()
{
    ParamRows rows = {
        { VLNET_PARAM_VERSION, RestoreCategory::None, readInfo, writeInfo },
        { VLNET_PARAM_DEVICE_INFO2, RestoreCategory::None, readSecond, writeSecond },
        { VLNET_PARAM_STORAGE, RestoreCategory::Device, readStorage, writeStorage, ParamCount::Disks },
    };
    // headerAlone is set on the last row, the storage row.
    rows.back().headerAlone = true;
    return rows;
}

} // namespace devsim
