// The packed snapshot report read as the face report handler reads it: the
// checks that drop a report whole, what each block and field becomes, the
// shared background, the calendar, the attributes, and the JSON texts.
#include "common/crypto/base64.h"
#include "common/json.h"
#include "face_report_builder.h"
#include "instances/face_snapshot_report.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace vlsdk;
using face_report::Item;

namespace
{

// Returns the reader's result; an empty optional means the report was refused whole.
std::optional<snapshot_report> read(const std::string& bytes)
{
    // An exact-size copy: a read past the end shows in the sanitizer build.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return read_snapshot_report(copy.get(), bytes.size());
}

// A failed parse fails the test and prints the text, but still returns the empty value.
Json::Value parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(vljson::parse(text, v)) << text;
    return v;
}

// Kind stays 0, which the reader treats as a face.
Item face(uint32_t id, const std::string& picture)
{
    Item it;
    it.id = id;
    it.block1 = picture;
    return it;
}

// Any nonzero kind makes the item an object; where block1 ends up depends on that kind.
Item object(uint32_t id, uint8_t kind, const std::string& picture)
{
    Item it;
    it.id = id;
    it.kind = kind;
    it.block1 = picture;
    return it;
}

} // namespace

TEST(FaceSnapshotReport, RefusedWhole)
{
    // Each bad case below changes one field of this accepted report or builds its own.
    const std::string good = face_report::build(5, { face(1, "pic") });
    ASSERT_TRUE(read(good));
    std::string no_length_word = good;
    // Offset 12 is the first item's header-length word, right after the 12-byte report header.
    face_report::put32(no_length_word, 12, 3); // an item header of 3 bytes
    std::string header_past_end = good;
    // The report's own length word, at offset 0, claims one byte more than there is.
    face_report::put32(header_past_end, 0, uint32_t(good.size() + 1));
    std::string block_past_end = good;
    face_report::put32(block_past_end, 12 + 8, 4); // block 1 says 4, 3 follow
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "version 1", face_report::build(1, { face(1, "pic") }) },
        { "a count above the data", face_report::build(5, { face(1, "a"), face(2, "b") }, std::nullopt, 3) },
        { "fewer bytes than the report's header", good.substr(0, 10) },
        { "a header length past the end", header_past_end },
        { "an item header without its length word", no_length_word },
        { "a block past the end", block_past_end },
        { "a shared background with a count of 0", face_report::build(5, {}, std::string("bg"), 0) },
        { "a zero-length item header, which would never move on",
            face_report::build(5, {}, std::nullopt, 5) + std::string(64, '\0') },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(read(c.bytes)) << c.what;
    // A null pointer is refused even with a nonzero size.
    EXPECT_FALSE(read_snapshot_report(nullptr, 100));

    // Items of a bare 4-byte header: as many as a frame could hold of real
    // ones are read, one more is refused.
    auto bare_items = [](uint32_t n) {
        std::string items;
        for (uint32_t i = 0; i < n; ++i)
            items += std::string("\x04\0\0\0", 4);
        // A count of n with no shared background, followed by n bare headers.
        return face_report::build(5, {}, std::nullopt, n) + items;
    };
    // kMaxSnapshotItems bare items are all read as faces, since a missing kind reads as 0; one
    // more item refuses the whole report.
    const auto most = read(bare_items(kMaxSnapshotItems));
    ASSERT_TRUE(most);
    EXPECT_EQ(most->faces.size(), size_t(kMaxSnapshotItems));
    EXPECT_FALSE(read(bare_items(kMaxSnapshotItems + 1)));
}

// Every prefix shorter than the whole report, from 0 bytes on, must be refused; the exact-size
// copy in read makes any read past a prefix visible.
TEST(FaceSnapshotReport, EveryTruncationIsDroppedWithoutReadingPastIt)
{
    Item f = face(1, "face picture");
    f.block2 = "second";
    f.block3 = std::string(8, '\x11');
    f.block4 = "own background";
    f.attributes = true;
    f.age = 30;
    Item o = object(2, 3, "car");
    // Version 5 with attributes, all four face blocks, an object and a shared background covers
    // each length the reader checks.
    const std::string whole = face_report::build(5, { f, o, face(3, "x") }, std::string("shared"));
    ASSERT_TRUE(read(whole));
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(read(whole.substr(0, n))) << n << " of " << whole.size() << " bytes";
}

TEST(FaceSnapshotReport, FacesAndObjectsInReportOrder)
{
    Item f1 = face(11, "A");
    f1.channel = 2;
    f1.score = 77;
    const Item o1 = object(12, 1, "B");
    const Item f2 = face(13, "C");
    const Item o2 = object(14, 9, "ignored");
    // Faces and objects go to separate lists, each in the order the report holds them.
    const auto r = read(face_report::build(4, { f1, o1, f2, o2 }));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, 4);
    ASSERT_EQ(r->faces.size(), 2u);
    ASSERT_EQ(r->objects.size(), 2u);
    EXPECT_EQ(r->faces[0].snap_id, 11u);
    EXPECT_EQ(r->faces[0].channel, 2);
    EXPECT_EQ(r->faces[0].score, 77);
    EXPECT_EQ(r->faces[1].snap_id, 13u);
    EXPECT_EQ(r->objects[0].snap_id, 12u);
    EXPECT_EQ(r->objects[0].object_picture_a, "B");
    // Kind 9 keeps its number as object_type.
    EXPECT_EQ(r->objects[1].object_type, 9);
    EXPECT_TRUE(r->objects[1].object_picture_a.empty() && r->objects[1].object_picture_b.empty())
        << "a kind past 6 has no place for its picture";

    const auto texts = snapshot_report_json(*r);
    ASSERT_TRUE(texts);
    const Json::Value faces = parse(texts->faces);
    ASSERT_EQ(faces["FaceInfo"].size(), 2u);
    EXPECT_EQ(faces["FaceInfo"][0]["SnapId"].asUInt(), 11u);
    EXPECT_FALSE(faces["FaceInfo"][0].isMember("FaceAttr")) << "version 4 has no attributes";
    const Json::Value objects = parse(texts->objects);
    // ObjectImage holds block 1 in Base64, and objects carry no Score key.
    EXPECT_EQ(objects["SnapedObjInfo"][0]["ObjectImage"].asString(), "Qg==");
    EXPECT_EQ(objects["SnapedObjInfo"][0]["Type"].asInt(), 1);
    EXPECT_FALSE(objects["SnapedObjInfo"][0].isMember("Score"));

    // Version 2 with one face only: the objects text is an empty string, so the handler can skip
    // that callback.
    const auto only_faces = snapshot_report_json(*read(face_report::build(2, { f1 })));
    ASSERT_TRUE(only_faces);
    EXPECT_FALSE(only_faces->faces.empty());
    EXPECT_TRUE(only_faces->objects.empty());
}

TEST(FaceSnapshotReport, BlocksByObjectKind)
{
    struct Case {
        uint8_t kind;
        const char* a;
        const char* b;
        const char* background;
    };
    // Odd kinds 1, 3 and 5 take block 1 as picture a, even kinds 2, 4 and 6 as picture b; all six
    // take block 4 as background, and kind 7 gets none.
    const Case cases[] = {
        { 1, "1", "", "4" },
        { 2, "", "1", "4" },
        { 3, "1", "", "4" },
        { 4, "", "1", "4" },
        { 5, "1", "", "4" },
        { 6, "", "1", "4" },
        { 7, "", "", "" },
    };
    for (const Case& c : cases) {
        Item it = object(1, c.kind, "1");
        it.block2 = "2";
        it.block3 = "3333";
        it.block4 = "4";
        const auto r = read(face_report::build(4, { it }));
        ASSERT_TRUE(r) << int(c.kind);
        ASSERT_EQ(r->objects.size(), 1u);
        const AICamSnapedInfo& s = r->objects[0];
        EXPECT_EQ(s.object_picture_a, c.a) << int(c.kind);
        EXPECT_EQ(s.object_picture_b, c.b) << int(c.kind);
        EXPECT_EQ(s.background, c.background) << int(c.kind);
        // Blocks 2 and 3 are never used for an object, and no object fills the face fields.
        EXPECT_TRUE(s.face_picture.empty() && s.second_face_picture.empty() && s.feature.empty());
    }
    // A face takes all four; blocks 3 and 4 only from their versions on.
    Item f = face(1, "1");
    f.block2 = "2";
    f.block3 = "333333"; // not whole words: cut to one
    f.block4 = "4";
    // Block 3 is read from version 3 and block 4 from version 4; before those versions the builder
    // writes neither their lengths nor their bytes.
    for (int version = 2; version <= 5; ++version) {
        const auto r = read(face_report::build(version, { f }));
        ASSERT_TRUE(r) << version;
        const AICamSnapedInfo& s = r->faces.at(0);
        EXPECT_EQ(s.face_picture, "1");
        EXPECT_EQ(s.second_face_picture, "2");
        EXPECT_EQ(s.feature, version >= 3 ? "3333" : "") << version;
        EXPECT_EQ(s.background, version >= 4 ? "4" : "") << version;
    }
    // Negative lengths are blocks that are not there.
    std::string negative = face_report::build(5, { face(1, "") });
    // The first item's block-1 length becomes negative as a signed 32-bit number; the report is
    // still accepted, with no face picture.
    face_report::put32(negative, 12 + 8, 0xFFFFFFF0u);
    const auto r = read(negative);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->faces.at(0).face_picture.empty());
}

TEST(FaceSnapshotReport, SharedBackgroundFillsEveryEmptyBackground)
{
    Item with_own = face(1, "f1");
    with_own.block4 = "own";
    const Item without = object(2, 2, "o2");
    // The background makes the count 3, and its item is kept out of the snapshot lists.
    const auto r = read(face_report::build(4, { with_own, without }, std::string("shared")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faces.size() + r->objects.size(), 2u) << "a count of 3: two snapshots and the background";
    const auto texts = snapshot_report_json(*r);
    ASSERT_TRUE(texts);
    // A face's own block 4 wins over the shared background; the object without one gets the shared
    // one.
    EXPECT_EQ(parse(texts->faces)["FaceInfo"][0]["Image4"].asString(), base64_encode("own"));
    EXPECT_EQ(parse(texts->objects)["SnapedObjInfo"][0]["Background"].asString(), base64_encode("shared"));
    EXPECT_EQ(parse(texts->objects)["SnapedObjInfo"][0]["ObjectImage"].asString(), base64_encode("o2"));
}

TEST(FaceSnapshotReport, AttributesOfVersionFiveCutTowardZero)
{
    Item f = face(1, "p");
    f.attributes = true;
    // Each value probes one case: a fraction, a negative fraction, the top of a signed byte, past
    // it, NaN, a huge value, and just below the bottom.
    f.age = 25.9f;
    f.beauty = -3.7f;
    f.race = 127.99f;
    f.expression = 130.2f; // past a signed byte: its low byte, as the 32-bit build keeps it
    f.gender = std::numeric_limits<float>::quiet_NaN();
    f.glass_type = 1e20f;
    f.mouth_mask = -128.5f;
    Item short_header = face(2, "q");
    short_header.header_length = 60; // no attribute fields: they read as 0, not as the face before
    const auto r = read(face_report::build(5, { f, short_header }));
    ASSERT_TRUE(r);
    const Json::Value faces = parse(snapshot_report_json(*r)->faces)["FaceInfo"];
    const Json::Value& a = faces[0]["FaceAttr"];
    EXPECT_EQ(a["Age"].asInt(), 25);
    EXPECT_EQ(a["Beauty"].asInt(), -3);
    EXPECT_EQ(a["Race"].asInt(), 127);
    EXPECT_EQ(a["Expression"].asInt(), -126);
    // NaN and 1e20 both come out as 0.
    EXPECT_EQ(a["Gender"].asInt(), 0);
    EXPECT_EQ(a["GlassType"].asInt(), 0);
    EXPECT_EQ(a["MouthMask"].asInt(), -128);
    EXPECT_TRUE(a["bFAttr"].asBool());
    const Json::Value& b = faces[1]["FaceAttr"];
    // The short-header face still gets FaceAttr, all zeros, and its picture still follows its
    // 60-byte header.
    for (const char* key : { "Age", "Beauty", "Expression", "Gender", "GlassType", "MouthMask", "Race" })
        EXPECT_EQ(b[key].asInt(), 0) << key;
    EXPECT_EQ(faces[1]["Image2"].asString(), base64_encode("q"));
}

TEST(FaceSnapshotReport, CalendarSeconds)
{
    // Results are unsigned 32-bit seconds since the Unix epoch in UTC.
    EXPECT_EQ(calendar_seconds(2000, 1, 1, 0, 0, 0), 946684800u);
    EXPECT_EQ(calendar_seconds(2000, 1, 1, 0, 0, 1), 946684801u);
    EXPECT_EQ(calendar_seconds(2024, 2, 29, 0, 0, 0), 1709164800u);
    // Differences across the end of February give day lengths, checking leap years, common years
    // and century years.
    EXPECT_EQ(calendar_seconds(2024, 3, 1, 0, 0, 0) - calendar_seconds(2024, 2, 28, 0, 0, 0), 2u * 86400u)
        << "29 February counts in a leap year";
    EXPECT_EQ(calendar_seconds(2023, 3, 1, 0, 0, 0) - calendar_seconds(2023, 2, 28, 0, 0, 0), 86400u);
    EXPECT_EQ(calendar_seconds(2100, 3, 1, 0, 0, 0) - calendar_seconds(2100, 2, 28, 0, 0, 0), 86400u)
        << "2100 is no leap year";
    // Month 13 rolls into the next year's first month and month 0 back to the previous December.
    EXPECT_EQ(calendar_seconds(2024, 13, 1, 0, 0, 0), calendar_seconds(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(calendar_seconds(2024, 0, 1, 0, 0, 0), calendar_seconds(2023, 12, 1, 0, 0, 0));
    // Values past 2^32 seconds wrap to their low 32 bits.
    EXPECT_EQ(calendar_seconds(2106, 2, 7, 6, 28, 16), 0u) << "past 2^32 seconds it wraps";

    // Through a report: stored year 0.
    Item f = face(1, "p");
    // A stored year of 0 is the base year of the offset, so start_time matches the direct call one
    // second into that year.
    f.start = { 0, 1, 1, 0, 0, 1 };
    f.end = { 24, 2, 29, 12, 0, 0 };
    const auto r = read(face_report::build(3, { f }));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->faces[0].start_time, 946684801u);
    // The end time adds 12 hours, 12 * 3600 seconds, to the leap day's start.
    EXPECT_EQ(r->faces[0].end_time, 1709164800u + 12 * 3600);
}

TEST(FaceSnapshotReport, ObjectTypes)
{
    // Subtype 0 keeps the kind; subtype 1 keeps kinds 3 and 4; subtype 2 turns 3 into 5 and 4 into
    // 6; every other pair gives 7.
    const struct {
        int kind, subtype, type;
    } cases[] = {
        { 0, 0, 0 },
        { 5, 0, 5 },
        { 200, 0, 200 },
        { 3, 1, 3 },
        { 4, 1, 4 },
        { 1, 1, 7 },
        { 3, 2, 5 },
        { 4, 2, 6 },
        { 2, 2, 7 },
        { 3, 3, 7 },
        { 4, 255, 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(object_type_of(c.kind, c.subtype), c.type) << c.kind << "/" << c.subtype;
}

TEST(FaceSnapshotReport, StyledTextWithBase64)
{
    Item f = face(7, "Man"); // "TWFu"
    f.channel = 2;
    f.block2 = std::string("\xfb\xff", 2); // "+/8="
    f.block3 = std::string("\x01\x02\x03\x04\x05", 5); // one whole word
    f.start = { 0, 1, 1, 0, 0, 0 };
    f.end = { 0, 1, 1, 0, 0, 1 };
    // Version 3 has a feature but neither background nor attributes, so Image4 and FaceAttr are
    // absent.
    const auto texts = snapshot_report_json(*read(face_report::build(3, { f })));
    ASSERT_TRUE(texts);
    // Keys come out in sorted order with tab indents, the same style the header helper uses.
    EXPECT_EQ(texts->faces,
        "{\n"
        "\t\"FaceInfo\" : \n"
        "\t[\n"
        "\t\t{\n"
        "\t\t\t\"Chn\" : 2,\n"
        "\t\t\t\"EndTime\" : 946684801,\n"
        "\t\t\t\"Feature\" : \"AQIDBA==\",\n"
        "\t\t\t\"Image2\" : \"TWFu\",\n"
        "\t\t\t\"Image3\" : \"+/8=\",\n"
        "\t\t\t\"Score\" : 90,\n"
        "\t\t\t\"SnapId\" : 7,\n"
        "\t\t\t\"StartTime\" : 946684800\n"
        "\t\t}\n"
        "\t]\n"
        "}");
    EXPECT_EQ(snapshot_report_header(1, 3), "{\n\t\"report type\" : 1,\n\t\"version\" : 3\n}");
}

TEST(FaceSnapshotReport, TextsBoundedWhereASharedBackgroundWouldRepeatPastThem)
{
    // Many tiny snapshots that each show one large shared background.
    std::vector<Item> items(48, face(1, ""));
    for (auto& it : items)
        it.header_length = 60;
    const std::string background(1 << 20, 'b');
    const auto r = read(face_report::build(4, items, background));
    ASSERT_TRUE(r);
    // The reader accepts the report; only the JSON step refuses, because every face would carry
    // its own Base64 copy.
    EXPECT_FALSE(snapshot_report_json(*r)) << "48 copies of 1 MiB in Base64 pass the bound";
    // Three copies stay under the bound, and each face's Image4 is the full background.
    items.resize(3);
    const auto fewer = read(face_report::build(4, items, background));
    ASSERT_TRUE(fewer);
    const auto texts = snapshot_report_json(*fewer);
    ASSERT_TRUE(texts);
    const Json::Value faces = parse(texts->faces)["FaceInfo"];
    ASSERT_EQ(faces.size(), 3u);
    for (const auto& f : faces)
        EXPECT_EQ(f["Image4"].asString(), base64_encode(background));
}
