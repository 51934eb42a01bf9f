#pragma once
// The general system settings of a device: SysParamDst (message 524), one
// 292-byte structure with the clock and its daylight-saving rule ("DSTSet"),
// the NTP settings ("NtpSet"), language, video format, date and time
// display modes, automatic logout, the start-up wizard and a few recorder
// options. The structure holds two blocks with size words of their own
// (44 at offset 4 for the clock, 20 at 48 for NTP), which every set stamps.
//
// A set writes every key it reads (a missing key writes 0 or the empty
// text) into the structure of the device's last query or set (the page
// queried first where there is none) and sends it whole: the bytes it does
// not write go back as the device delivered them.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field table, for tests that prove it against the structure.
extern const vlparam::field_table kSystemSettingsFields;

class SysParamDst : public CParamStruct
{
public:
    SysParamDst();

    int SetParam(device* dev, std::string data) override;
    // A plain request is read in place.
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;

protected:
    // The table's fields alone, written without a tree.
    void StructToText(const ParamDeviceState&, const uint8_t* structure, std::string& out) const override
    {
        PlainStructText(structure, out);
    }
    // The table's keys, the dates of the daylight-saving rule (a full year
    // such as 2024 is stored as 24) and the two block sizes.
    bool JsonToStruct(
        const ParamDeviceState& state, const Json::Value& root, uint8_t* structure) const override;

private:
    // JsonToStruct of the request read as `root` (the library's tree or a
    // value read in place), and SetParam of it.
    template <class V> bool ValuesToStruct(const V& root, uint8_t* structure) const;
    template <class V> int SetFrom(device* dev, const V& root);
};
