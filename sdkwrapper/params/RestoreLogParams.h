#pragma once
// Two parameter messages that are no page of settings:
//
// Defaultparam (521, set only): restores the device's factory settings by
// category. The set's JSON object names the categories by nine flags
// ("DisplaySet_flag", "RecordSet_flag", "NetworkSet_flag",
// "AlarmSet_flag", "DeviceSet_flag", "SystemSet_flag", "AdvanceSet_flag",
// "IntelligentSet_flag", "Pairing_flag"); each is the low 8 bits of its
// number, a missing key 0. "NetworkSet_flag" 2 restores the network but
// keeps the address and ports. The device answers, then reboots.
//
// Devlog (160608, query with data, type 900): searches the device's
// operation log by time range ("year1" .. "second1" to "year2" ..
// "second2"), "MainType" and "SubType", and answers {"logArr": [...]}: per
// entry "time", "Level", "MainType", "Operation" and "LogInfo" (the members
// of its main type, 0 to 6, and "MaxSize"). "suc" when the device sent no
// reply; a search without entries answers the cleared document: "null" on
// the device's first search, {} after one that had entries. A reply whose
// count and size do not fit its length is no reply.
#include "params/CParamBase.h"

#include <cstdint>
#include <string>
#include <vector>

class Defaultparam : public CParamBase
{
public:
    int SetParam(device* dev, std::string data) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::object); }
};

class Devlog : public CParamBase
{
public:
    std::string QueryParamWithData(device* dev, std::string data) override;

    // The answer's array element of one entry (its first 64 bytes at most;
    // fewer are padded with zeros).
    static Json::Value EntryToJson(const uint8_t* entry, size_t size);
    // The same element appended to `out` as text, byte for byte as the
    // tree is written, without the tree: a search answers hundreds.
    static void EntryToText(const uint8_t* entry, size_t size, std::string& out);
};
