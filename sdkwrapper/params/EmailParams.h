#pragma once
// The e-mail notification settings of a device, in two layouts the caller
// chooses between: NetEmail (message 514), a 264-byte structure with texts
// of 36 bytes, and NewNetEmail (813), a 912-byte structure with texts of
// 128 bytes, the stream type and three "EnReceivePasswd" switches. Each is
// answered as one JSON object.
//
// A set writes every field: a key the data lacks writes 0 or the empty
// text, and a text that fills its field has no NUL. The bytes no key names
// and the size word go out as the device's last query (or set) left them;
// where there is none, the page is queried first.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against the structures.
extern const vlparam::field_table kNetEmailFields;
extern const vlparam::field_table kNewNetEmailFields;

class EmailParam : public CParamStruct
{
public:
    int SetParam(device* dev, std::string data) override;
    // The table's fields alone: a plain request is read in place.
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;

protected:
    using CParamStruct::CParamStruct;
    // The table's fields alone, written without a tree.
    void StructToText(const ParamDeviceState&, const uint8_t* structure, std::string& out) const override
    {
        PlainStructText(structure, out);
    }

private:
    // SetParam of the request read as `root`.
    template <class V> int SetFrom(device* dev, const V& root);
};

class NetEmail : public EmailParam
{
public:
    NetEmail();
};

class NewNetEmail : public EmailParam
{
public:
    NewNetEmail();
};
