#pragma once
// What a device is and what storage it has: CSysInfBase (message 502, the
// device information: identity, versions, addresses and ports, with the
// second part of command 803 when asked) and SysInfHdd (503, the disks of
// a recorder with its storage settings). Each answers one JSON text and
// writes back the few fields a caller may change.
//
// CSysInfBase is a page of two device requests, its parts (CParamBase
// "Parts"): 502 and the second part 803. It keeps them as the handle's
// last whole query read them or its last set left them; SysInfHdd keeps
// the storage header and the disk entries (`header`, `records`).
#include "params/CParamBase.h"
#include "params/param_fields.h"

#include <cstdint>
#include <string>
#include <vector>

// The field tables, for tests that prove them against their structures:
// the 502 keys answered as the table gives them, the 803 keys, the storage
// header's keys and a disk entry's table keys.
extern const vlparam::field_table kSysInfFields;
extern const vlparam::field_table kSysInfSecondFields;
extern const vlparam::field_table kHddHeaderFields;
extern const vlparam::field_table kHddDiskFields;

// SysInfHdd's answer of a storage header and the disk entries after it:
// per disk the header's keys, "HddTotalSize" and "HddFreeSize" (KiB) and
// the disk's table keys.
std::string DisksAnswer(const std::vector<uint8_t>& header, const std::vector<uint8_t>& disks);

// CSysInfBase's answer of a 502 structure `info` (and the 803 one, when
// `second` is not null): its table's keys, "GateWay", "IsTOQDDNS" and
// "DdnsHostStatus" (a number or a text by the marker byte), then the 803
// keys. As a tree, and as its text appended to `out` (what the query
// answers).
Json::Value DeviceInfoTree(const std::vector<uint8_t>& info, const std::vector<uint8_t>* second);
void DeviceInfoText(const std::vector<uint8_t>& info, const std::vector<uint8_t>* second, std::string& out);

class CSysInfBase : public CParamBase
{
public:
    CSysInfBase();
    // Request type 900. The data is a JSON object; "bQuerySecondParam"
    // true asks 803 after 502 and adds its keys. Answered only when every
    // part asked came: "err" or "no_right" of the first that failed or was
    // refused. Data that is not JSON answers "err" (after the device was
    // asked for 502).
    std::string QueryParamWithData(device* dev, std::string data) override;
    // "DeviceID", "DeviceName" (at most 36 bytes: a longer one fails the
    // set) into 502, "P2PSwitch" into 803; null counts as absent, another
    // type fails the set. Each part goes only when the data gives a key of
    // it, written into the part as this handle read it (where it did not,
    // the page is asked first, with the second part when the set gives
    // "P2PSwitch").
    int SetParam(device* dev, std::string data) override;
    // A plain request is read in place.
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::object); }

private:
    // SetParam of the request read as `root`.
    template <class V> int SetFrom(device* dev, const V& root);
};

class SysInfHdd : public CParamBase
{
public:
    // One element per disk, each with the storage header's keys.
    std::string QueryParam(device* dev, bool defaults) override;
    // Element 0's "OverWrite" and "ESataRecEnable" into the kept header,
    // which alone is sent. Data that is not an array fails and sends
    // nothing.
    int SetParam(device* dev, std::string data) override;
    // A plain request is read in place.
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::list); }

protected:
    // The storage header of a query.
    bool PageKept(const ParamDeviceState& state) const override;

private:
    // SetParam of the request read as `root`.
    template <class V> int SetFrom(device* dev, const V& root);
};
