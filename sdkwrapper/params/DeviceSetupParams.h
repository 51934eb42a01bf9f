#pragma once
// What a device is set up with before it goes to work: KeyIDBoardID
// (message 582), its key identifier, board identifier text and device-type
// byte, and BootWizard (720), the settings of its first-start wizard.
//
// KeyIDBoardID: one 32-byte structure (VLNET_PARAM_PRODUCT_INFO: size, key
// identifier at 4, board identifier text at 8 to 23, device type at 24)
// that the device delivers as the header of a query with no records; its
// pointer stands in the selector's place. The factory copy is not asked:
// type 1200 reads the current values as 1000 does. A set writes the three
// keys into the structure of the device's last query or set (the page
// queried first where there is none) and sends it whole, so bytes 25 to 31
// go back as the device delivered them. "BoardID" is answered when the
// field holds text, in any script (param_fields.h, text_read), else as "";
// missing or null, or the text the field answers, leaves the field as it
// is; another text of at most 15 bytes is stored with NULs after it (""
// zeroes the field); a longer text, or a value of another type, refuses
// the set.
// "KeyID" (-2^31 to 2^32-1) is stored as its low 32 bits, so -1 is
// 4294967295.
//
// BootWizard: one 184-byte structure (VLNET_PARAM_WIZARD) written from
// zeros by every set: the clock ("time"), the offered language and region
// masks (unsigned 64-bit), the selections and modes, and "cityName", which
// is answered when it holds text, in any script, and ends within its 128
// bytes, and written as a text of at most 127 bytes (missing or null: the
// field stays empty; the text the device's last query answered: the
// device's bytes of it; a longer text, or a value of another type,
// refuses the set). A device that refuses the user (2) answers "no_right"
// and a set of it kParamSetNoRight: it changed nothing.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against their structures.
extern const vlparam::field_table kKeyIdBoardIdFields;
extern const vlparam::field_table kBootWizardFields;

class KeyIDBoardID : public CParamStruct
{
public:
    KeyIDBoardID();

    int SetParam(device* dev, std::string data) override;
    // The request is a few bytes, read on every call: a plain one is read
    // in place.
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;

protected:
    // The header-only query of the current values, whatever `defaults` says.
    int CallQuery(device* dev, bool defaults, uint8_t* buffer) const override;
    // The table's fields alone, written without a tree.
    void StructToText(const ParamDeviceState&, const uint8_t* structure, std::string& out) const override
    {
        PlainStructText(structure, out);
    }

private:
    template <class V> int SetFrom(device* dev, const V& root);
};

class BootWizard : public CParamStruct
{
public:
    BootWizard();

protected:
    // The table's fields alone, written without a tree.
    void StructToText(const ParamDeviceState&, const uint8_t* structure, std::string& out) const override
    {
        PlainStructText(structure, out);
    }
    // The table's fields alone: a plain request is read in place.
    bool ReadsInPlace() const override { return true; }
};
