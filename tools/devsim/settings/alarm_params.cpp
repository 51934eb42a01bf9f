// The alarm pages of a device, kept as written (readKept, writeKept) after
// the factory copy below:
//
// 518: one 136-byte record per alarm input (`alarm_in`), the alarm-input
// page of a recorder. A camera (device type 4) answers its alarm inputs as
// 531 instead and refuses 518 (-4); every other type refuses 531.
// Factory copy: input i triggers its alarm output for 10 s, records
// channel i (when the device has it) for 30 s, shows a message and drives
// every alarm output (one byte each, at most the 16 the field holds).
//
// 808: one 3632-byte record per three alarm inputs (`alarm_in` / 3 rounded
// up): three 152-byte input blocks, then the inputs' PTZ linkage. Input i's
// block as above, its recording channel as byte i of its channel list, its
// outputs in the first row of its output grid; no PTZ linkage.
//
// 516: one 440-byte record per channel: motion detection on at
// sensitivity 3, recording the channel for 30 s, the region in the form the
// channel's abilities say (abilities_arr[2]: bit 30 areas of points, one
// area of four points over a 704 x 576 picture with room for 4 areas of 6
// points; else bit 8 rectangles, one over the whole picture; else 200
// bytes of blocks, all on).
//
// The fault `wide_alarm_records` makes these records overrun their fields
// as a faulty device would: the motion record of channel 0 says 200 areas
// of 200 points, and every alarm-input and motion record marks one output
// byte per alarm output the device has, past the 16 of its field.
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace devsim
{

namespace
{

constexpr int kCameraType = 4;
constexpr std::uint32_t kAreaBit = 1u << 30;
constexpr std::uint32_t kRectBit = 1u << 8;

void putAlarmU16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Channel c's bit in a 32-bit mask word at `at` and in the eight words of
// the 256-channel mask at `ex`.
void markAlarmChannel(const Device& d, int c, std::uint8_t* rec, std::size_t at, std::size_t ex)
{
    if (c < 0 || c >= int(d.channels.size()))
        return;
    if (c < 32)
        vlwire::putU32(rec + at, 1u << c);
    const std::size_t word = ex + 4 * std::size_t(c / 32);
    vlwire::putU32(rec + word, vlwire::getU32(rec + word) | 1u << (c % 32));
}

// One byte per alarm output from `at`: the 16 of the field, or with the
// fault every output the device has, as far as the record goes.
void markOutputs(const Device& d, std::uint8_t* rec, std::size_t size, std::size_t at)
{
    const int room = d.faults.wideAlarmRecords ? int(size - at) : 16;
    const int outputs = std::min(d.alarmOut, room);
    std::memset(rec + at, 1, std::size_t(std::max(outputs, 0)));
}

// ---- 518 and 531: alarm inputs ----

void alarmInputFactory(const Device& d, int input, std::uint8_t* rec, std::size_t size)
{
    if (input < 0 || size != VLNET_PARAM_ALARM_IN_SIZE)
        return;
    rec[9] = 1; // alarm output on
    rec[10] = 10; // for 10 s
    rec[16] = 30; // record for 30 s
    rec[17] = 1; // show a message
    rec[36] = 1; // record
    rec[72] = 1; // push
    markAlarmChannel(d, input, rec, 12, 40);
    markOutputs(d, rec, size, 20);
}

bool answersAlarmInputs(const Device& d, int message)
{
    return (message == VLNET_PARAM_CAMERA_ALARM_IN) == (d.deviceType == kCameraType);
}

std::int32_t readAlarmInputs(const Device& d, ParamRead& r)
{
    if (!answersAlarmInputs(d, r.message)) {
        r.note["error"] = "a camera's alarm inputs are 531, a recorder's 518";
        return vlwire::kUnsupported;
    }
    return readKept(d, r);
}

std::int32_t writeAlarmInputs(Device& d, ParamWrite& w)
{
    if (!answersAlarmInputs(d, w.message)) {
        w.note["error"] = "a camera's alarm inputs are 531, a recorder's 518";
        return vlwire::kUnsupported;
    }
    return writeKept(d, w);
}

// ---- 808: alarm inputs in groups of three ----

constexpr std::size_t kAlarmBlock = 152;

void alarmGroupFactory(const Device& d, int group, std::uint8_t* rec, std::size_t size)
{
    if (group < 0 || size != VLNET_PARAM_ALARM_IN_GROUPS_SIZE)
        return;
    for (int q = 0; q < 3; ++q) {
        const int input = 3 * group + q;
        if (input >= d.alarmIn)
            break;
        std::uint8_t* block = rec + kAlarmBlock * std::size_t(q);
        block[9] = 10; // alarm output for 10 s
        block[11] = 30; // record for 30 s
        block[12] = 1; // record
        block[144] = 1; // alarm output on
        if (input < 32 && input < int(d.channels.size()))
            block[16 + input] = 1;
        std::memset(block + 48, 1, std::size_t(std::min(d.alarmOut, 32)));
    }
}

// ---- 516: motion detection ----

constexpr std::size_t kRegion = 72;

void motionFactory(const Device& d, int c, std::uint8_t* rec, std::size_t size)
{
    if (c < 0 || c >= int(d.channels.size()) || size != VLNET_PARAM_MOTION_SIZE)
        return;
    rec[8] = 3; // sensitivity
    rec[9] = 1; // detection on
    rec[16] = 30; // record for 30 s
    rec[17] = 1; // record
    std::memset(rec + 20, 0xFF, 32); // every region setting on
    rec[52] = 18; // rows of blocks
    rec[53] = 22; // columns
    rec[55] = 10; // alarm output for 10 s
    markAlarmChannel(d, c, rec, 12, 312);
    std::uint8_t* region = rec + kRegion;
    const std::uint32_t form = d.channels[std::size_t(c)].abilitiesArr[2];
    if (form & kAreaBit) {
        const unsigned corners[4][2] = { { 0, 0 }, { 703, 0 }, { 703, 575 }, { 0, 575 } };
        for (std::size_t j = 0; j < 4; ++j) {
            putAlarmU16(region + 4 * j, corners[j][0]);
            putAlarmU16(region + 4 * j + 2, corners[j][1]);
        }
        rec[216] = 4; // points of area 0
        rec[222] = 6; // points an area may have
        rec[223] = 4; // areas
        putAlarmU16(rec + 224, 704);
        putAlarmU16(rec + 226, 576);
    } else if (form & kRectBit) {
        region[0] = 1; // one rectangle
        putAlarmU16(region + 8, 704);
        putAlarmU16(region + 10, 576);
        region[36] = 3; // its sensitivity
    } else {
        std::memset(region, 0xFF, 200);
    }
    if (c == 0 && d.faults.wideAlarmRecords) {
        std::memset(rec + 216, 1, 6);
        rec[222] = 200;
        rec[223] = 200;
    }
    // Last, so that outputs past the field show over the region.
    markOutputs(d, rec, size, 56);
}

} // namespace

ParamRows alarmParamRows()
{
    using C = ParamCount;
    using R = RestoreCategory;
    return {
        { VLNET_PARAM_MOTION, R::Alarm, readKept, writeKept, C::Channels, motionFactory },
        { VLNET_PARAM_ALARM_IN, R::Alarm, readAlarmInputs, writeAlarmInputs, C::AlarmInputs,
            alarmInputFactory },
        { VLNET_PARAM_CAMERA_ALARM_IN, R::Alarm, readAlarmInputs, writeAlarmInputs, C::AlarmInputs,
            alarmInputFactory },
        { VLNET_PARAM_ALARM_IN_GROUPS, R::Alarm, readKept, writeKept, C::AlarmInputGroups,
            alarmGroupFactory },
    };
}

} // namespace devsim
