#pragma once
// The alarm linkage that every alarm page carries (alarm inputs, motion
// detection, PIR, flood light): the keys with which a page says what an
// alarm triggers (recording, alarm outputs, buzzer, e-mail, messages, FTP,
// push and cloud upload), the conversions their values take, and the record
// work the pages share: the alarm outputs a device has, the byte arrays a
// set writes only as far as the caller gave them, and the detection region
// of 200 bytes read as blocks or as rectangles; and the list class of the
// pages that answer the device's alarm outputs (CAlarmOutputList).
//
// The wrapper carries these values; it never interprets them.
#include "params/CParamRecords.h"
#include "params/param_fields.h"
#include "vl_sdk_wrapper.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <json/value.h>
#include <string>

namespace vlparam
{
namespace linkage
{

// ---- Conversions, as engine kinds --------------------------------------------
// byte: answered 0 to 255; written as the low 8 bits of any integer from
// -2^31 to 2^32-1 (300 stores 44, -1 stores 255), a real truncated first.
constexpr kind kByte = kind::u8;
// ubyte: answered and written as byte (a negative number keeps its low bits
// rather than being refused).
constexpr kind kUByte = kind::u8;
// u16 / s16: answered zero- or sign-extended; written as their low 16 bits.
constexpr kind kU16 = kind::u16;
constexpr kind kS16 = kind::s16;
// mask32: answered unsigned; any number written truncated toward zero to
// its low 32 bits, so 0 to 4294967295 come back unchanged from a query.
constexpr kind kMask32 = kind::mask32;
// int32-read mask: answered unsigned; written from any integer of -2^31 to
// 2^32-1 with all its 32 bits (4294967295 and -1 alike fill the word).
constexpr kind kInt32Mask = kind::u32;

// ---- The keys ----------------------------------------------------------------
constexpr const char* kRecordChannel = "RecordChannel"; // channels 0 to 31 to record
constexpr const char* kRecordChannelEx = "RecordChannel_EX"; // 8 words: channel c is bit c%32 of word c/32
constexpr const char* kRecord = "Record";
constexpr const char* kRecordDelayTime = "RecordDelayTime";
constexpr const char* kAlarmOut = "AlarmOut";
constexpr const char* kAlarmOutTime = "AlarmOutTime";
constexpr const char* kAlarmOutManager = "AlarmOutManager"; // one entry per alarm output
constexpr const char* kAlarmOutManagerEx = "AlarmOutManagerEx"; // 3 rows of 32
constexpr const char* kBuzzerMooTime = "BuzzerMooTime";
constexpr const char* kSendEmail = "SendEmail";
constexpr const char* kShowMessage = "ShowMessage";
constexpr const char* kFullScreen = "FullScreen";
constexpr const char* kFtpLink = "FtpLink";
constexpr const char* kFtpVideoLink = "FtpVideoLink";
constexpr const char* kSendToFtp = "sendToFTP";
constexpr const char* kFtpUpload = "FTPUpload";
constexpr const char* kPushSwitch = "PushSwitch";
constexpr const char* kC2CloudNotify = "c2CloudNotify";
constexpr const char* kCloudNotify = "CloudNotify";
constexpr const char* kCloudPicUpload = "CloudPicUpload";
constexpr const char* kCloudVideoUpload = "CloudVideoUpload";

// The eight words of "RecordChannel_EX" at `at`, in the page's conversion.
constexpr field record_channel_ex(uint32_t at, kind k)
{
    return array(kRecordChannelEx, at, k, 8);
}

// ---- Alarm outputs ------------------------------------------------------------
// The pages hold room for 16 alarm outputs.
constexpr int kMaxAlarmOutputs = 16;
// The alarm outputs of the device's login ("AlarmOutNum"), at most 16: a
// device that claims more has the rest ignored.
int AlarmOutputCount(device* dev);
// "AlarmOutManager": the first `count` bytes of `field` (16 bytes).
void AlarmOutManagerToJson(const uint8_t* field, int count, Json::Value& doc);
// The first `count` entries from the element's "AlarmOutManager" (a missing
// array or entry writes 0); false for a value that is no array of numbers.
bool AlarmOutManagerFromJson(const Json::Value& element, int count, uint8_t* field);

// ---- Byte arrays and grids ----------------------------------------------------
// The low 8 bits of a number (param_values.h) into the byte at `p`; false,
// with the byte untouched, for a value that is no number.
bool ByteFromJson(const Json::Value& v, uint8_t* p);
// The low 16 bits of a number into the two bytes at `p`, low byte first;
// false, with the bytes untouched, for a value that is no number.
bool U16FromJson(const Json::Value& v, uint8_t* p);
// `key` of an element that is an object (or null: every key missing); null
// JSON for a missing key.
const Json::Value& Member(const Json::Value& element, const char* key);
// Entry i of an array; null beyond its end and for a value that is no array.
const Json::Value& Entry(const Json::Value& v, size_t i);
// Bytes of `field` written from the array under `key`, entry j into byte j,
// only as many as the array gives (the rest stay, a surplus beyond `width`
// is ignored); a missing or null key writes nothing. False for a value that
// is no array of numbers.
bool GivenBytesFromJson(const Json::Value& element, const char* key, uint8_t* field, size_t width);
// `rows` arrays of `cols` bytes under `key`, row r from byte r * cols.
void ByteGridToJson(const char* key, const uint8_t* field, size_t rows, size_t cols, Json::Value& doc);
// The same member added to an object written as text.
void ByteGridToText(
    const char* key, const uint8_t* field, size_t rows, size_t cols, vljson::object_text& doc);
// Every byte of the grid from the element's arrays (a missing row or entry
// writes 0). False for a value that is no array of arrays of numbers.
bool ByteGridFromJson(const Json::Value& element, const char* key, uint8_t* field, size_t rows, size_t cols);
bool ByteGridFromJson(
    const vljson::fast_value& element, const char* key, uint8_t* field, size_t rows, size_t cols);

// ---- The detection region -------------------------------------------------------
// 200 bytes that a page reads as blocks (one byte each) or as rectangles.
constexpr size_t kRegionAreaSize = 200;
constexpr const char* kBlockRegion = "BlockRegion";
constexpr const char* kRectRegion = "RectRegion";
// "BlockRegion": the 200 bytes of `area`.
void BlockRegionToJson(const uint8_t* area, Json::Value& doc);
// The element's "BlockRegion" into `area`, byte j from entry j, as far as
// the array goes (a missing one writes nothing).
bool BlockRegionFromJson(const Json::Value& element, uint8_t* area);
// "RectRegion": {"MotionNum": 4 bytes at 0, "Rect": 4 x {"x", "y", "w",
// "h"} (s16) from byte 4, 8 bytes apart, "Sensitivities": 4 bytes at 36}.
void RectRegionToJson(const uint8_t* area, Json::Value& doc);
// The element's "RectRegion" into `area`: all four rectangles with their
// counts and sensitivities; a missing one (or member) writes zeros.
bool RectRegionFromJson(const Json::Value& element, uint8_t* area);

// ---- The detection pages (motion, PIR) ---------------------------------------------
// Their records share the bytes from 8 to 71 and from 312 to 439: the
// detection switch and sensitivity, the linkage, "RegionSetting" (32 bytes
// at 20), "MbRow" and "MbCol" (answered only), the alarm outputs (16 bytes
// at 56) and "RecordChannel_EX" (mask32) and "AlarmOutManagerEx" (3 x 32
// bytes at 344).
constexpr std::array<field, 15> detection_rows()
{
    return { {
        num("Sensitivity", 8, kByte),
        num("ChnSwitch", 9, kByte),
        num(kSendEmail, 10, kByte),
        num(kBuzzerMooTime, 11, kByte),
        num(kRecordChannel, 12, kMask32),
        num(kRecordDelayTime, 16, kByte),
        num(kRecord, 17, kByte),
        num(kShowMessage, 18, kByte),
        num(kFullScreen, 19, kByte),
        // Written by DetectionFromJson, entry by entry as far as given.
        answered(array("RegionSetting", 20, kByte, 32)),
        answered(num("MbRow", 52, kByte)),
        answered(num("MbCol", 53, kByte)),
        num(kAlarmOut, 54, kByte),
        num(kAlarmOutTime, 55, kByte),
        record_channel_ex(312, kMask32),
    } };
}
// The parts of the shared bytes the rows cannot say: "AlarmOutManager"
// (answered for a count of 1 or more) and "AlarmOutManagerEx".
void DetectionToJson(const uint8_t* record, int alarm_outputs, Json::Value& doc);
// "RegionSetting" as far as given, the first `alarm_outputs` entries of
// "AlarmOutManager", all of "AlarmOutManagerEx". False for a value that is
// no array of numbers.
bool DetectionFromJson(const Json::Value& element, int alarm_outputs, uint8_t* record);

} // namespace linkage
} // namespace vlparam

// A list page whose answer shows the device's alarm outputs: every query
// takes the output count of the device's login (AlarmOutputCount) for its
// answer, and a successful query keeps that count for the device's next
// set, which writes as many outputs as the answer showed.
class CAlarmOutputList : public CParamList
{
public:
    using CParamList::CParamList;

    std::string QueryParam(device* dev, bool defaults) override;
    // A class that answers one channel keeps the count of such a query
    // too: the answer showed the device's outputs as they are now.
    std::string QueryChannelParam(device* dev, int channel) override;

protected:
    void TakeQuery(ParamDeviceState& state) const override;
    // The device's alarm outputs, for the running query (one a thread: a
    // thread runs one parameter call at a time, and calls of different
    // devices run at once).
    int AlarmOutputs() const;
};
