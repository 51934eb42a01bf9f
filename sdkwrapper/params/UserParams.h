#pragma once
// The user accounts of a device: SysParamUSer (message 505), the 48-byte
// user header and one 272-byte user record per account (names, passwords,
// rights and the channels each user may preview, play back, back up and
// steer). Besides the list query and set it has the two password slots:
// SetPassword (the first user's password, plain text) and
// SetUserAndPassword (the first user's name and password, JSON).
//
// Passwords are secrets: nothing here logs them, and a caller that states
// the masking client kind ("nClient" 165 in a query with data) gets them as
// asterisks from then on (for that device, also in later plain queries) and
// changes a long password only where it says so ("bChangedPsw").
//
// What the class keeps per device: the header and records of the last
// query (every set sends them all, edited) and the client kind.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against the record: what
// every answer holds, and the rights the first user's element never writes.
extern const vlparam::field_table kUserFields;
extern const vlparam::field_table kUserRightsFields;

// The client kind that masks passwords.
constexpr int64_t kMaskingClient = 165;

class SysParamUSer : public CParamList
{
public:
    SysParamUSer();

    // The data's "nClient" becomes the device's client kind (a missing key
    // gives 0); then as QueryParam for the current values. Data that is not
    // a JSON object, or an "nClient" that is no number, answers "err" and
    // changes nothing.
    std::string QueryParamWithData(device* dev, std::string data) override;
    // Every user's record, masked when the device's client kind masks.
    std::string QueryParam(device* dev, bool defaults) override;
    // The JSON array written onto the records of the device's last query
    // (the users queried first where none are kept), element i onto record
    // i, all sent with the header. Refused (nothing sent) for data that is
    // not an array, a device without users, more elements than records, a value of the wrong type, a text
    // longer than its field (a name 10 or 32 bytes, a password 8 or 32), two users left with one long
    // password ("needCheckPswSame" in element 0) and a "CheckCurPsw" that is not the password of the device's
    // login.
    int SetParam(device* dev, std::string data) override;
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;
    // The data, plain text, as the first user's password (its first 8
    // bytes into both short fields, all of it into the long one), after a
    // fresh query. A password longer than the long field's 32 bytes is
    // refused before that query: nothing is sent.
    int SetPassword(device* dev, std::string data) override;
    // {"UserName", "Password"} as the first user's name (its first 10 bytes,
    // and all of it in the second name) and password (as SetPassword), after
    // a fresh query. A name or password longer than 32 bytes, or of another
    // type than a text, is refused before that query.
    int SetUserAndPassword(device* dev, std::string data) override;
    // 2000 a list of users, 800 the password as a plain text, 801 an object.
    SetDataShape SetShape(int type) const override
    {
        return type == 801 ? SetDataShape::object : CParamList::SetShape(type);
    }

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override;

private:
    // The query of every user (no channel selector) into `copy`; the
    // network SDK's result. Nothing of a failed or refused query is kept.
    int QueryUsers(device* dev, bool defaults, StateCopy& copy);
    // Sends the header and every record of `state`; a ParamSetResult.
    int SendUsers(device* dev, const ParamDeviceState& state);
    // A fresh query of current values, then `edit` on record 0 and the set.
    int SetFirstUser(device* dev, const std::function<void(uint8_t* record)>& edit);
    // SetParam of the request read as `root`.
    template <class V> int SetUsers(device* dev, const V& root);
};
