// devsim's face reports packed from descriptions, read back by the
// library's own reader: what a description says arrives, the reports made
// faulty on purpose are refused or read as the client reads them, and the
// parameter channel's answers.
#include "common/crypto/base64.h"
#include "common/json.h"
#include "instances/face_snapshot_report.h"
#include "media/face_report_pack.h"
#include "media/face_reports.h"
#include "session/snapshot.h"

#include <gtest/gtest.h>

using namespace devsim;

namespace
{

// The largest frame a report may fill: 4 << 20 = 4194304 bytes, so a 5000000-byte picture cannot
// be packed.
constexpr std::size_t kFrame = 4u << 20;

// A parse failure is recorded as a test failure, but the value is still returned so the test can
// go on.
Json::Value description(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(vljson::parse(text, v)) << text;
    return v;
}

// On failure this returns an empty PackedFaceReport after recording the error text, so later
// checks fail instead of dereferencing an empty optional.
PackedFaceReport pack(const std::string& text)
{
    std::string error;
    auto p = packFaceReport(description(text), kFrame, error);
    EXPECT_TRUE(p) << text << ": " << error;
    return p ? *p : PackedFaceReport();
}

std::optional<vlsdk::snapshot_report> readBack(const PackedFaceReport& p)
{
    return vlsdk::read_snapshot_report(p.bytes.data(), p.bytes.size());
}

} // namespace

TEST(FaceReportPack, FacesObjectsAndPicturesArriveAsDescribed)
{
    // The second item, with kind 4 and subtype 2, is read back as an object with object_type 6,
    // not as a face.
    const PackedFaceReport p = pack(R"({"version": 5, "items": [
        {"id": 7, "channel": 1, "score": 88, "start": "2024-02-29 12:00:00", "end": "2024-02-29 12:00:05",
         "picture": "jpeg", "picture2": {"size": 100}, "feature": {"size": 10}, "background": {"text": "bg"},
         "attributes": {"age": 31.7, "gender": 1}},
        {"id": 8, "kind": 4, "subtype": 2, "picture": {"hex": "0102ff"}}],
        "background": {"size": 300}})");
    EXPECT_EQ(p.kind, 0);
    const auto r = readBack(p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->faces.size(), 1u);
    ASSERT_EQ(r->objects.size(), 1u);
    const auto& f = r->faces[0];
    EXPECT_EQ(f.snap_id, 7u);
    EXPECT_EQ(f.channel, 1);
    EXPECT_EQ(f.score, 88);
    // The start and end texts arrive as second counts five apart, and age 31.7 arrives as 31.
    EXPECT_EQ(f.start_time, 1709208000u);
    EXPECT_EQ(f.end_time, 1709208005u);
    EXPECT_EQ(f.age, 31);
    EXPECT_EQ(f.gender, 1);
    const auto jpeg = snapshotJpeg(1);
    // A picture given as "jpeg" carries the bytes of snapshotJpeg(1).
    EXPECT_EQ(f.face_picture, std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(f.second_face_picture.size(), 100u);
    // Block 3 keeps only whole 4-byte words, so 10 bytes become 8.
    EXPECT_EQ(f.feature.size(), 8u) << "10 bytes of feature are two whole words";
    EXPECT_EQ(f.background, "bg");
    const auto& o = r->objects[0];
    EXPECT_EQ(o.object_type, 6);
    EXPECT_EQ(o.object_picture_b, "\x01\x02\xff");
    EXPECT_EQ(r->shared_background.size(), 300u);

    // The answer shows each block as the client will see it.
    const Json::Value& items = p.contents["items"];
    EXPECT_EQ(items[0]["block1"].asString(), vlsdk::base64_encode(f.face_picture));
    EXPECT_EQ(items[1]["block1"].asString(), vlsdk::base64_encode(o.object_picture_b));
    EXPECT_EQ(p.contents["background"].asString(), vlsdk::base64_encode(r->shared_background));
}

TEST(FaceReportPack, ReportsFaultyOnPurpose)
{
    const std::string two = R"({"picture": {"size": 20}}, {"picture": {"size": 20}})";
    struct Case {
        const char* what;
        std::string text;
        bool read;
    };
    // A count above the items, or a cut that leaves a block past the end, makes the reader refuse
    // the report. A short item header or a block 3 that is not whole words is still read.
    const Case cases[] = {
        { "a count above the data", R"({"count": 3, "items": [)" + two + "]}", false },
        { "a block past the end", R"({"cut": 1, "items": [)" + two + "]}", false },
        { "an item header shorter than its fields",
            R"({"items": [{"attributes": {"age": 40}, "picture": {"size": 4}},
                         {"header_length": 60, "picture": {"size": 4}, "background": {"size": 9}}]})",
            true },
        { "a block 3 that is not whole words", R"({"items": [{"feature": {"size": 7}}]})", true },
    };
    for (const Case& c : cases) {
        const PackedFaceReport p = pack(c.text);
        EXPECT_EQ(readBack(p).has_value(), c.read) << c.what;
    }
    const auto shortHeader = readBack(pack(cases[2].text));
    ASSERT_TRUE(shortHeader);
    EXPECT_EQ(shortHeader->faces[0].age, 40);
    // The second item's header is 60 bytes, too short for its fields, so it reads with no age and
    // no background.
    EXPECT_EQ(shortHeader->faces[1].age, 0) << "past its header the second face has no attributes";
    EXPECT_TRUE(shortHeader->faces[1].background.empty()) << "nor a block 4";
    // 7 bytes of feature keep one whole word, 4 bytes.
    EXPECT_EQ(readBack(pack(cases[3].text))->faces[0].feature.size(), 4u);
}

TEST(FaceReportPack, RawKindsAndRefusedDescriptions)
{
    // A raw description packs its text as the report bytes unchanged, under the given kind and
    // version.
    const PackedFaceReport raw = pack(R"({"raw": {"kind": 2, "version": 3, "text": "object report"}})");
    EXPECT_EQ(raw.kind, 2);
    EXPECT_EQ(raw.version, 3);
    EXPECT_EQ(std::string(raw.bytes.begin(), raw.bytes.end()), "object report");

    // Each of these descriptions is refused with a non-empty error.
    for (const char* text : { R"({"version": 1})", R"({"items": {}})", R"({"items": [{"picture": "png"}]})",
             R"({"items": [{"start": "2024-02-30"}]})", R"({"items": [{"kind": 256}]})",
             R"({"items": [{"header_length": 3}]})", R"({"raw": {"kind": 1}})",
             R"({"raw": {"kind": 1, "hex": "zz"}})", R"({"items": [{"picture": {"size": 5000000}}]})" }) {
        std::string error;
        EXPECT_FALSE(packFaceReport(description(text), kFrame, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    // The same picture fits a 4 MiB frame but is refused when the frame limit is 1000.
    EXPECT_FALSE(packFaceReport(description(R"({"items": [{"picture": {"size": 900}}]})"), 1000, error))
        << "larger than the frame";
}

TEST(FaceReportPack, ParameterAnswers)
{
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // answerOf echoes the request with a result. Input that is not JSON is echoed as a string with
    // "invalid_json", and even arbitrary bytes give an answer that parses as JSON.
    EXPECT_EQ(FaceReportModule::answerOf(bytes(R"({"Enable": 1})")),
        R"({"request":{"Enable":1},"result":"success"})");
    EXPECT_EQ(
        FaceReportModule::answerOf(bytes("not json")), R"({"request":"not json","result":"invalid_json"})");
    Json::Value v;
    EXPECT_TRUE(vljson::parse(FaceReportModule::answerOf(bytes("\xff\xfe")), v))
        << "valid JSON for any bytes";
}
