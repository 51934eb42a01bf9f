// Face reports and face parameters end to end: a report subscription on a
// devsim device through the VLNet stand-in gets the device's snapshot
// report as two JSON texts, faces first, whose pictures decode to the very
// bytes devsim sent; raw kinds pass unchanged and kinds 3 to 5 do not; a
// parameter channel gets devsim's answer to its text.
#include "common/crypto/base64.h"
#include "lab_session.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace face_lab_test
{

using lab_session::Session;

namespace
{

// Callbacks arrive on the SDK's threads, so each records under lock and wakes changed; the test
// thread reads the vectors only while holding lock.
struct FaceCalls {
    std::mutex lock;
    std::condition_variable changed;
    struct Report {
        std::string data;
        Json::Value header;
    };
    std::vector<Report> reports;
    std::vector<std::string> statuses;
    std::vector<std::string> answers;

    // The header is parsed at once, so tests index its fields instead of comparing styled text.
    static void VL_CALL on_report(const void* data, int length, const char* header, void* user)
    {
        auto* f = static_cast<FaceCalls*>(user);
        std::lock_guard<std::mutex> hold(f->lock);
        f->reports.push_back(
            { std::string(static_cast<const char*>(data), size_t(length)), lab_session::parse(header) });
        f->changed.notify_all();
    }
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* f = static_cast<FaceCalls*>(user);
        std::lock_guard<std::mutex> hold(f->lock);
        // Only the status word is kept, so tests compare plain strings such as success.
        f->statuses.push_back(lab_session::parse(json)["status"].asString());
        f->changed.notify_all();
    }
    static void VL_CALL on_answer(const void* data, int length, void* user)
    {
        auto* f = static_cast<FaceCalls*>(user);
        std::lock_guard<std::mutex> hold(f->lock);
        f->answers.emplace_back(static_cast<const char*>(data), size_t(length));
        f->changed.notify_all();
    }
    // Blocks until done holds or ms passes, 15 s by default; done is checked under lock, and a
    // false return lets ASSERT_TRUE fail instead of hanging.
    bool wait(const std::function<bool()>& done, int ms = 15000)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), done);
    }
};

// Decodes a Base64 field with a size bound of 16 MiB, 16 shifted left by 20.
std::string decoded(const Json::Value& base64)
{
    return vlsdk::base64_decode(base64.asString(), 16u << 20);
}

class FaceLab : public lab_session::DeviceLab
{
protected:
    // One lab serves the whole suite: devsim generates three devices from a fixed seed, none
    // inactive and none ONVIF.
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "3", "--seed", "8", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    // Opens a session on device n and stores its handle in dev; a fatal failure there ends the
    // test before its body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n)); }
    void TearDown() override
    {
        // dev stays nullptr when the session could not open, so there is nothing to destroy.
        if (dev)
            vl_destroy_device(dev);
        DeviceLab::TearDown();
    }
    // Every request is aimed at device n before it goes to the simulator.
    static Json::Value command(Json::Value request)
    {
        request["device"] = n;
        return sim->must(request);
    }
    static Json::Value command(const char* json) { return command(lab_session::parse(json)); }

    static constexpr int n = 0;
    device* dev = nullptr;
    Session session;
};

TEST_F(FaceLab, TwoFacesAndAnObjectArriveAsTwoTextsWithDevsimsPictures)
{
    FaceCalls calls;
    vl_human_face_report_param p { dev, &FaceCalls::on_report, &FaceCalls::on_status, &calls };
    base_instance* reports = vl_start_human_face_alarm_report(&p);
    ASSERT_NE(reports, nullptr);
    // The test waits for the subscription's first status before asking devsim for a report.
    ASSERT_TRUE(calls.wait([&] { return !calls.statuses.empty(); }));
    EXPECT_EQ(calls.statuses[0], "success");
    // A second report start on the same device is refused while the first is active.
    EXPECT_EQ(vl_start_human_face_alarm_report(&p), nullptr) << "one report subscription per device";

    // Item 22 has kind 1 and so is an object; items 21 and 23 are faces, and the background is
    // shared by all three.
    const Json::Value sent = command(R"({"cmd": "face_report", "version": 5, "items": [
        {"id": 21, "channel": 0, "score": 93, "start": "2024-05-01 08:00:00", "end": "2024-05-01 08:00:02",
         "picture": "jpeg", "feature": {"size": 512}, "attributes": {"age": 34.8, "gender": 1, "mouth_mask": 0}},
        {"id": 22, "kind": 1, "picture": "jpeg", "channel": 1},
        {"id": 23, "channel": 1, "picture": "jpeg", "picture2": {"size": 3000}}],
        "background": "jpeg"})");
    EXPECT_EQ(sent["sent"].asInt(), 1);
    // devsim's answer counts one sent report, which the handler splits into two callbacks.
    ASSERT_TRUE(calls.wait([&] { return calls.reports.size() >= 2; }));
    // The lock is held for the rest of the test while the vectors are read.
    std::lock_guard<std::mutex> hold(calls.lock);
    ASSERT_EQ(calls.reports.size(), 2u);
    EXPECT_EQ(calls.reports[0].header["report type"].asInt(), 1) << "faces first";
    EXPECT_EQ(calls.reports[0].header["version"].asInt(), 5);
    EXPECT_EQ(calls.reports[1].header["report type"].asInt(), 2);

    // devsim echoes the report it packed with each block in Base64, so callback pictures can be
    // compared with the exact bytes it sent.
    const Json::Value& items = sent["report"]["items"];
    const Json::Value faces = lab_session::parse(calls.reports[0].data)["FaceInfo"];
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0]["SnapId"].asUInt(), 21u);
    EXPECT_EQ(faces[0]["Score"].asInt(), 93);
    EXPECT_EQ(faces[0]["StartTime"].asUInt(), 1714550400u);
    // The age 34.8 arrives as 34: attributes are cut toward zero.
    EXPECT_EQ(faces[0]["FaceAttr"]["Age"].asInt(), 34);
    const std::string picture = decoded(faces[0]["Image2"]);
    EXPECT_EQ(picture, decoded(items[0]["block1"]));
    EXPECT_GT(picture.size(), 1000u);
    EXPECT_EQ(picture.substr(0, 2), "\xff\xd8") << "a JPEG";
    EXPECT_EQ(decoded(faces[0]["Feature"]), decoded(items[0]["block3"]));
    // Item 23's picture2 is its block 2 and lands in Image3 of the second face.
    EXPECT_EQ(decoded(faces[1]["Image3"]), decoded(items[2]["block2"]));
    const std::string shared = decoded(sent["report"]["background"]);
    // Neither face has its own block 4, so both take the shared background.
    EXPECT_EQ(decoded(faces[0]["Image4"]), shared) << "the shared background";
    EXPECT_EQ(decoded(faces[1]["Image4"]), shared);

    const Json::Value objects = lab_session::parse(calls.reports[1].data)["SnapedObjInfo"];
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["SnapId"].asUInt(), 22u);
    EXPECT_EQ(objects[0]["Type"].asInt(), 1);
    // Kind 1 puts the object's block 1 in ObjectImage; its background too is the shared one.
    EXPECT_EQ(decoded(objects[0]["ObjectImage"]), decoded(items[1]["block1"]));
    EXPECT_EQ(decoded(objects[0]["Background"]), shared);
}

TEST_F(FaceLab, RawKindsPassAndOthersDoNot)
{
    FaceCalls calls;
    vl_human_face_report_param p { dev, &FaceCalls::on_report, &FaceCalls::on_status, &calls };
    base_instance* reports = vl_start_human_face_alarm_report(&p);
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(calls.wait([&] { return !calls.statuses.empty(); }));
    // Kinds 3 to 5 go first and are dropped; kinds 1, 2 and 6 pass with their text unchanged and
    // the kind as report type.
    for (int kind : { 3, 4, 5, 1, 2, 6 }) {
        Json::Value r = lab_session::parse(R"({"cmd": "face_report"})");
        r["raw"]["kind"] = kind;
        r["raw"]["version"] = 2;
        r["raw"]["text"] = "kind " + std::to_string(kind);
        command(r);
    }
    // A report cut short is dropped whole.
    command(
        R"({"cmd": "face_report", "count": 3, "items": [{"picture": {"size": 10}}, {"picture": {"size": 10}}]})");
    // Any callback from the cut report would sit before last in the list, so the exact list below
    // shows none was made.
    command(R"({"cmd": "face_report", "raw": {"kind": 1, "text": "last"}})");
    ASSERT_TRUE(calls.wait([&] { return calls.reports.size() >= 4; }));
    std::lock_guard<std::mutex> hold(calls.lock);
    std::vector<std::string> got;
    for (const auto& r : calls.reports)
        got.push_back(r.data + " / " + std::to_string(r.header["report type"].asInt()));
    EXPECT_EQ(got, (std::vector<std::string> { "kind 1 / 1", "kind 2 / 2", "kind 6 / 6", "last / 1" }));
}

TEST_F(FaceLab, AParameterTextGetsTheDevicesAnswer)
{
    FaceCalls calls;
    vl_human_face_param_param p { dev, &FaceCalls::on_answer, &FaceCalls::on_status, &calls };
    base_instance* channel = vl_start_human_face_param(&p);
    ASSERT_NE(channel, nullptr);
    // Unlike report subscriptions, a second parameter channel on the same device is accepted.
    base_instance* second = vl_start_human_face_param(&p);
    EXPECT_NE(second, nullptr) << "parameter channels are not limited to one";
    // Each channel gives its own status, so two are awaited.
    ASSERT_TRUE(calls.wait([&] { return calls.statuses.size() >= 2; }));
    const std::string text = R"({"FaceCompare": {"Threshold": 80}})";
    EXPECT_EQ(vl_send_human_face_param(channel, text.data(), int(text.size())), vl_success);
    ASSERT_TRUE(calls.wait([&] { return !calls.answers.empty(); }));
    // devsim answers with the parsed request under request, so the threshold sent comes back as
    // 80.
    EXPECT_EQ(lab_session::parse(calls.answers[0])["request"]["FaceCompare"]["Threshold"].asInt(), 80);
    EXPECT_EQ(vl_stop_human_face_param(second), vl_success);
    EXPECT_EQ(vl_stop_human_face_param(channel), vl_success);
}

} // namespace

} // namespace face_lab_test
