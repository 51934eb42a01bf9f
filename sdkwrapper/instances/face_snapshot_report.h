#pragma once
// The packed snapshot report (report kind 0) that a device sends a face
// report subscription, and the JSON texts made of it: pure functions over
// the report's bytes, so that the handler, the tests and the fuzz target
// read it alike.
//
// A report (little-endian): uint32 header length H (items begin at H),
// uint32 item count, uint16 version (at least 2), uint8 shared-background
// flag (the last counted item is then a background picture that every
// snapshot without one shows). Each item: an item header whose first word
// is its length L (at most its first 112 bytes are read; fields past L read
// as 0), then up to four blocks whose lengths the header gives: block 1 and
// 2, block 3 from version 3, block 4 from version 4. What a block holds
// depends on the item's object kind (0 a face, 1 to 6 other objects).
//
// A report whose lengths do not hold (a count above the data, a header or a
// block past the end) is refused whole: a device that sends it gets no
// report of it through, not even of its complete items.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlsdk
{

// One snapshot of a report, a face or another object.
struct AICamSnapedInfo {
    int32_t channel = 0;
    uint32_t snap_id = 0;
    uint32_t start_time = 0; // seconds since 1970-01-01 00:00:00, no time zone
    uint32_t end_time = 0;
    int score = 0;
    int object_type = 0; // object_type_of(kind, subtype)
    // The seven face attributes (version 5 and later).
    bool has_attributes = false;
    int8_t age = 0;
    int8_t beauty = 0;
    int8_t expression = 0;
    int8_t gender = 0;
    int8_t glass_type = 0;
    int8_t mouth_mask = 0;
    int8_t race = 0;
    // Pictures, copied once out of the report; empty when absent.
    std::string face_picture;
    std::string second_face_picture;
    std::string object_picture_a;
    std::string object_picture_b;
    std::string background;
    // The feature data's bytes: whole 32-bit words as the device sent them
    // (a block whose length is no multiple of 4 loses its last bytes).
    std::string feature;
};

struct snapshot_report {
    int version = 0;
    std::vector<AICamSnapedInfo> faces; // object kind 0, in report order
    std::vector<AICamSnapedInfo> objects; // every other kind, in report order
    // The shared background, kept once: every snapshot whose own background
    // is empty shows it.
    std::string shared_background;
};

// Bounds against a report made to exhaust memory: no real device puts more
// items into one frame (4 MiB) than item headers of 64 bytes fit, and the
// pictures of one report's texts, the shared background counted for every
// snapshot that shows it, stay well below what a callback's length holds.
constexpr uint32_t kMaxSnapshotItems = 65536;
constexpr std::size_t kMaxSnapshotPictureText = 64u * 1024u * 1024u;

// The report read, or nothing when any of its checks fails: fewer than the
// header's 11 bytes, H past the end, a version below 2, a count of 0 with
// the shared-background flag, more than kMaxSnapshotItems items, an item
// header that does not hold its own length word or reaches past the end, a
// block past the end.
std::optional<snapshot_report> read_snapshot_report(const uint8_t* data, std::size_t length);

// The two texts of a report (styled writer), each empty when its list is:
// {"FaceInfo": [...]} (report type 1) and {"SnapedObjInfo": [...]} (report
// type 2), pictures and feature data in Base64. Nothing when the pictures
// would pass kMaxSnapshotPictureText.
struct snapshot_report_texts {
    std::string faces;
    std::string objects;
};
std::optional<snapshot_report_texts> snapshot_report_json(const snapshot_report& report);

// {"report type": type, "version": version} (styled writer).
std::string snapshot_report_header(int type, int version);

// Seconds from 1970-01-01 00:00:00 to the calendar fields (Gregorian, no
// time zone), modulo 2^32. A month outside 1 to 12 carries into the year,
// a day 0 is the last of the month before, and so on: every value counts.
uint32_t calendar_seconds(
    int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

// The object type of a snapshot: subtype 0 the kind itself; subtype 1 the
// kind for kinds 3 and 4, else 7; subtype 2 5 for kind 3, 6 for kind 4,
// else 7; any other subtype 7.
int object_type_of(int kind, int subtype);

// A face attribute as the device's 32-bit build stores it: cut toward zero
// to a 32-bit integer (NaN and values outside its range give its lowest
// value), of which the low byte is kept as a signed byte.
int8_t attribute_byte(float value);

} // namespace vlsdk
