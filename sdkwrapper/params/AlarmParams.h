#pragma once
// The alarm-input and motion-detection pages of a device, with their alarm
// linkage (alarm_linkage.h):
// - AlarmIO (message 518): one 136-byte record per alarm input; a camera
//   (device type 4) goes by command 531 instead, chosen anew on every call.
// - AlarmNewIO (808): 3632-byte records of three alarm inputs each, with
//   their PTZ linkage; every input is one element of the answer.
// - AlarmMotion (516): one 440-byte record per channel, whose detection
//   region takes one of three forms by the channel's abilities.
// All answer every channel (input) as a JSON array and write the array
// back; AlarmMotion also answers one channel (types 0 to 254).
//
// What each keeps per device besides the records: the alarm-output count
// of its last query (AlarmIO, AlarmMotion: CAlarmOutputList), which its
// next set writes.
#include "params/CParamRecords.h"
#include "params/alarm_linkage.h"
#include "params/param_fields.h"

#include <cstddef>
#include <string>

// The field tables, for tests that prove them against their records:
// AlarmIO's record, the keys of input q (0 to 2) of an AlarmNewIO record,
// AlarmMotion's record beside its region.
extern const vlparam::field_table kAlarmIOFields;
extern const vlparam::field_table kAlarmNewIOFields[3];
extern const vlparam::field_table kAlarmMotionFields;

// The region form a channel's motion record takes, by the abilities word
// (word 2 of the abilities array) of the channel's status record (message
// 611): bit 30 areas of points ("DetectArea"), else bit 8 rectangles
// ("RectRegion"), else blocks ("BlockRegion"), also for a channel the
// device has sent no status record for. Read from the copy the connection
// hands out under its lock: the records change on the network SDK's
// threads.
enum class MotionRegion { Rect = 0, Area = 1, Block = 2 };
MotionRegion MotionRegionOf(const device* dev, size_t channel);

class AlarmIO : public CAlarmOutputList
{
public:
    AlarmIO();

protected:
    int CommandFor(device* dev) const override;
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    bool JsonToRecord(const ParamDeviceState& state, const Json::Value& element, size_t index,
        uint8_t* record) const override;
};

// Element k of n records is input k / n of record k % n: input 0 of every
// record, then input 1, then input 2. No element has "ch". A set writes
// element k back there, for k below 3 n; with no record held it queries
// the page first.
class AlarmNewIO : public CParamList
{
public:
    AlarmNewIO();

    std::string QueryParam(device* dev, bool defaults) override;
    int SetParam(device* dev, std::string data) override;
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;

private:
    template <class V> int SetGroups(device* dev, const V& root);
};

class AlarmMotion : public CAlarmOutputList
{
public:
    AlarmMotion();

    std::string QueryParam(device* dev, bool defaults) override;
    std::string QueryChannelParam(device* dev, int channel) override;
    // Refused whole, with nothing sent and nothing kept, when an element
    // lacks the region key of its channel's form.
    int SetParam(device* dev, std::string data) override;

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    bool JsonToRecord(const ParamDeviceState& state, const Json::Value& element, size_t index,
        uint8_t* record) const override;
};
