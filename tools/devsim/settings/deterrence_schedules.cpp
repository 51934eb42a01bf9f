// The PIR, flood-light and recording-schedule pages of a device, kept as
// written (readKept, writeKept) after the factory copy below. Every record
// carries its channel's mask word (stamped centrally).
//
// 723: one 472-byte record per channel: PIR detection on at sensitivity 3,
// recording the channel for 30 s, a push, every alarm output (at most the
// 16 of the field) for 10 s; the detection area an octagon of eight points
// over a 704 x 576 picture. Channels 1, 4, 7, ... (c % 3 == 1) say "MbRow"
// 200, 201, 202 in turn and hold one rectangle over the picture; the others
// say 18 rows of 22 blocks, all on.
//
// 838: one 628-byte record per channel: the light on in mode 0 at 80 for
// 30 s, strobing at 2, the siren on at 50 for 10 s, recording for 30 s. The
// light's week: night, 18:00 to 06:00 (slots 36 to 47 and 0 to 11) on
// every day; slot bytes of 3 at the weekend (days 5 and 6, bit 0 on) and
// of 2 at noon on weekdays (slots 24 to 27, bit 0 off), as devices write
// them. Odd channels say "MbRow" 200, 201, 202 in turn with one rectangle,
// the others 18 rows of blocks.
//
// 520: one 2268-byte record per channel: normal and alarm recording all
// week, motion at night (22:00 to 06:00), PIR at the weekend; bits 5 and 3
// of the slot bytes from 20:00 on (the device's own, which no page
// carries); intelligent recording on weekdays 08:00 to 18:00 in bit 0 of
// the slot words, bit 3 of the words of 00:00 to 02:00, sound all Sunday
// (day 6) in bit 6; day 7 every slot normal. The hours per day 24 (normal)
// and 0 (motion). Odd channels have smart schedules (byte 136) in mode 1,
// with their resolutions and hours. A restore of the record settings (521,
// "record") returns it to this copy.
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace devsim
{

namespace
{

void putScheduleU16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Channel c's bit in the 32-bit mask word at `at` and in the eight words
// from `ex` (0: none).
void markDeterrenceChannel(int c, std::uint8_t* rec, std::size_t at, std::size_t ex)
{
    if (c < 32)
        vlwire::putU32(rec + at, 1u << c);
    if (!ex)
        return;
    const std::size_t word = ex + 4 * std::size_t(c / 32);
    vlwire::putU32(rec + word, vlwire::getU32(rec + word) | 1u << (c % 32));
}

// One rectangle over the 704 x 576 picture at sensitivity 3, or every
// block on.
void regionOf(std::uint8_t* area, bool rects)
{
    if (!rects) {
        std::memset(area, 0xFF, 200);
        return;
    }
    area[0] = 1;
    putScheduleU16(area + 8, 704);
    putScheduleU16(area + 10, 576);
    area[36] = 3;
}

// ---- 723: PIR detection ----

void pirFactory(const Device& d, int c, std::uint8_t* rec, std::size_t size)
{
    if (c < 0 || c >= int(d.channels.size()) || size != VLNET_PARAM_PIR_SIZE)
        return;
    rec[8] = 3; // sensitivity
    rec[9] = 1; // detection on
    rec[16] = 30; // record for 30 s
    rec[17] = 1; // record
    std::memset(rec + 20, 0xFF, 32); // every region setting on
    const bool rects = c % 3 == 1;
    rec[52] = rects ? std::uint8_t(200 + (c / 3) % 3) : 18; // "MbRow"
    rec[53] = 22;
    rec[54] = 1; // alarm output on
    rec[55] = 10; // for 10 s
    std::memset(rec + 56, 1, std::size_t(std::clamp(d.alarmOut, 0, 16)));
    markDeterrenceChannel(c, rec, 12, 312);
    regionOf(rec + 72, rects);
    rec[273] = 1; // push
    rec[280] = 1; // "PIRFlag": the channel has the sensor
    const unsigned octagon[8][2] = { { 176, 0 }, { 528, 0 }, { 703, 144 }, { 703, 432 }, { 528, 575 },
        { 176, 575 }, { 0, 432 }, { 0, 144 } };
    for (std::size_t j = 0; j < 8; ++j) {
        putScheduleU16(rec + 440 + 4 * j, octagon[j][0]);
        putScheduleU16(rec + 440 + 4 * j + 2, octagon[j][1]);
    }
}

// ---- 838: flood light and siren ----

constexpr std::size_t kFloodDays = 16;

void floodFactory(const Device& d, int c, std::uint8_t* rec, std::size_t size)
{
    if (c < 0 || c >= int(d.channels.size()) || size != VLNET_PARAM_FLOOD_LIGHT_SIZE)
        return;
    rec[8] = 30; // lit for 30 s
    rec[10] = 80; // brightness
    rec[11] = 1; // light on
    rec[12] = 2; // strobe frequency
    const bool rects = c % 2 == 1;
    rec[13] = rects ? std::uint8_t(200 + (c / 2) % 3) : 18; // "MbRow"
    rec[14] = 22;
    rec[15] = 3; // sensitivity
    for (std::size_t day = 0; day < 7; ++day) {
        std::uint8_t* slots = rec + kFloodDays + 48 * day;
        const bool weekend = day >= 5;
        for (std::size_t j = 0; j < 48; ++j) {
            if (j < 12 || j >= 36)
                slots[j] = weekend ? 3 : 1;
            else if (!weekend && j >= 24 && j < 28)
                slots[j] = 2;
        }
    }
    regionOf(rec + 400, rects);
    rec[600] = 10; // alarm output for 10 s
    rec[601] = 30; // record for 30 s
    rec[603] = 1; // record
    rec[607] = 1; // siren on
    rec[608] = 50;
    rec[609] = 10;
}

// ---- 520: recording schedules ----

constexpr std::size_t kSlotBytes = 348;
constexpr std::size_t kSlotWords = 732;

void planFactory(const Device& d, int c, std::uint8_t* rec, std::size_t size)
{
    if (c < 0 || c >= int(d.channels.size()) || size != VLNET_PARAM_RECORD_PLAN_SIZE)
        return;
    const bool smart = c % 2 == 1;
    rec[136] = smart ? 1 : 0;
    rec[137] = smart ? 1 : 0; // "ScheduleMode"
    for (std::size_t k = 0; k < 7; ++k) {
        if (smart) {
            rec[140 + k] = 2; // normal resolution
            rec[148 + k] = 1; // alarm resolution
            vlwire::putU32(rec + 156 + 4 * k, 16); // hours of normal recording
            vlwire::putU32(rec + 188 + 4 * k, 8); // hours of alarm recording
        }
        vlwire::putU32(rec + 220 + 4 * k, 24);
    }
    for (std::size_t day = 0; day < 8; ++day) {
        for (std::size_t j = 0; j < 48; ++j) {
            std::uint8_t& slot = rec[kSlotBytes + 48 * day + j];
            std::uint32_t word = 0;
            if (day == 7) {
                slot = 0x01;
            } else {
                slot = 0x01 | 0x04; // normal and alarm
                if (j < 12 || j >= 44)
                    slot |= 0x02; // motion at night
                if (day >= 5)
                    slot |= 0x80; // PIR at the weekend
                if (j >= 40)
                    slot |= 0x28; // the device's own bits
                if (day < 5 && j >= 16 && j < 36)
                    word |= 0x01; // intelligent
                if (j < 4)
                    word |= 0x08; // the device's own
                if (day == 6)
                    word |= 0x40; // sound
            }
            vlwire::putU32(rec + kSlotWords + 4 * (48 * day + j), word);
        }
    }
}

} // namespace

ParamRows deterrenceScheduleParamRows()
{
    using C = ParamCount;
    using R = RestoreCategory;
    return {
        { VLNET_PARAM_PIR, R::Alarm, readKept, writeKept, C::Channels, pirFactory },
        { VLNET_PARAM_FLOOD_LIGHT, R::Alarm, readKept, writeKept, C::Channels, floodFactory },
        { VLNET_PARAM_RECORD_PLAN, R::Record, readKept, writeKept, C::Channels, planFactory },
    };
}

} // namespace devsim
