#pragma once
// The face and object snapshot reports a device sends its report
// subscriptions, packed from a description (control command `face_report`,
// tools/devsim/README.md "Face reports"), as pure functions: report kind 0
// in the packed form a client reads (sdkwrapper's face_snapshot_report.h
// reads it), and the other kinds as raw bytes.
//
// A description:
//   "version"     2 to 5 (default 5)
//   "items"       faces and objects in report order, each with any of
//                 "kind" (0 a face, default; 1 to 6 other objects; any byte),
//                 "subtype", "channel", "id", "score", "start" and "end"
//                 ("YYYY-MM-DD hh:mm:ss", from 2000 on), "picture" (block 1),
//                 "picture2" (block 2), "feature" (block 3), "background"
//                 (block 4), "attributes" (floats "age", "beauty", "race",
//                 "expression", "gender", "glass_type", "mouth_mask"),
//                 "header_length" (the item header cut to that many bytes, 4
//                 at least: its fields past the cut are left out, and so are
//                 the blocks whose lengths they would hold)
//   "background"  a shared background picture: the last item of the report
//   "count"       the item count written instead of the true one
//   "cut"         bytes cut off the end of the report
//   "raw"         {"kind", "version", "hex" or "text"}: sent as it is
// A picture, feature or background is "jpeg" (the item channel's snapshot,
// session/snapshot.h), {"hex": ...}, {"text": ...} or {"size": n} (n bytes
// of a pattern that differs from item to item).
#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

struct PackedFaceReport {
    std::uint8_t kind = 0;
    std::uint8_t version = 0;
    std::vector<std::uint8_t> bytes;
    // What the report carries, for the control answer: per item its blocks
    // in Base64 ("block1" to "block4", those present), and "background".
    Json::Value contents = Json::Value(Json::objectValue);
};

// The report a description makes; nothing, with `error` set, for a
// description that is malformed (a member of a wrong type or out of range,
// an unknown picture form) or a report larger than `maxBytes`.
std::optional<PackedFaceReport> packFaceReport(
    const Json::Value& description, std::size_t maxBytes, std::string& error);

// The item header length of a report version: 64 (version 2), 68, 72 and
// 112 (version 5 and later).
std::size_t faceItemHeaderLength(int version);

} // namespace devsim
