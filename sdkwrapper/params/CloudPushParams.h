#pragma once
// The cloud and push pages of a device:
//
// DropBoxParam (828, set only): the credentials of a cloud-drive account,
// one 776-byte structure rebuilt from zeros by every set ("token" 256
// bytes, "clientKey" 32, "clientSecret" 32, "refreshToken" 384; a text of
// the full width has no NUL, a missing or null key leaves its field zero).
//
// VLPush (596, set only): registers a phone for push notifications, one
// 1824-byte structure from zeros: five integers ("msg type", "device type",
// "push flag", "push type", "status") and seven texts of 256 bytes; the
// data's "time out" travels as the set request's last word. Every one of
// the seven texts must be there as a text: a set that lacks one sends
// nothing and fails, as does the data "null".
//
// VLPushSubscription (728): which events the device pushes, one 620-byte
// structure written from zeros: "intellect", "hddPush", "hddPushSub" and
// seven arrays of eight words, answered signed (bit 31 set reads negative).
//
// MerinCloSto (805): the cloud-storage upload settings, a 196-byte header
// for the device and one 164-byte record per channel. Every answer element
// carries the header's keys beside its channel's. A set writes each
// element onto its channel's record and the header from the element that
// "curCh" of element 0 names (element 0 without it; an element the array
// does not have, a negative one or one of 2^31 and more gives a header of
// zeros and an empty token); "HttpsEnable", "SupportVideo" and
// "MaxChnRecNum" and the bytes no key names go back as the device's last
// query delivered them. Header and records travel in one request; a set
// with no records of the device kept queries the page first.
//
// Every set that the device refuses to the user (2) returns
// kParamSetNoRight: it changed nothing.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against their structures.
extern const vlparam::field_table kDropBoxFields;
extern const vlparam::field_table kPushFields;
extern const vlparam::field_table kPushSubscriptionFields;
extern const vlparam::field_table kCloudStorageFields;
extern const vlparam::field_table kCloudStorageHeaderFields;

class DropBoxParam : public CParamBase
{
public:
    int SetParam(device* dev, std::string data) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::object); }
};

class VLPush : public CParamBase
{
public:
    int SetParam(device* dev, std::string data) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::object); }
};

class VLPushSubscription : public CParamStruct
{
public:
    VLPushSubscription();

protected:
    bool ReadsInPlace() const override { return true; }
    // The table's fields alone, written without a tree.
    void StructToText(const ParamDeviceState&, const uint8_t* structure, std::string& out) const override
    {
        PlainStructText(structure, out);
    }
};

class MerinCloSto : public CParamList
{
public:
    MerinCloSto();

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override;
    bool HeaderToSend(
        const ParamDeviceState& state, const Json::Value& root, std::vector<uint8_t>& header) const override;
    bool FastHeaderToSend(const ParamDeviceState& state, const vljson::fast_value& root,
        std::vector<uint8_t>& header) const override;
    bool ReadsInPlace() const override { return true; }
};
