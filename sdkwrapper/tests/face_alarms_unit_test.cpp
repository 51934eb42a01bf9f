// The two face classes on a device with the fake network SDK, whose
// subscription handlers the tests call as VLNet would: reports by kind,
// statuses, parameter answers and texts, and what reaches the caller after
// a stop or while the start call is still returning.
#include "connection_fixture.h"
#include "core/device.h"
#include "face_report_builder.h"
#include "instances/human_face_remote_param.h"
#include "instances/starters.h"

#include <string>
#include <vector>

namespace
{

// What the caller's face callbacks received, in order.
struct FaceCaller {
    // One report as received: the data bytes and the header JSON kept as text, so tests can
    // compare its exact styled form.
    struct Report {
        std::string data;
        std::string header;
    };
    std::vector<Report> reports;
    std::vector<std::string> statuses;
    std::vector<std::string> answers;

    // Copies exactly length bytes, so data with zero or control bytes arrives whole; user is the
    // FaceCaller given as the last member of the start parameters.
    static void VL_CALL on_report(const void* data, int length, const char* header, void* user)
    {
        static_cast<FaceCaller*>(user)->reports.push_back(
            { std::string(static_cast<const char*>(data), size_t(length)), header });
    }
    static void VL_CALL on_status(const char* json, void* user)
    {
        static_cast<FaceCaller*>(user)->statuses.emplace_back(json);
    }
    // Answers arrive as bytes plus a length, not as a zero-ended string, so they are copied by
    // length.
    static void VL_CALL on_answer(const void* data, int length, void* user)
    {
        static_cast<FaceCaller*>(user)->answers.emplace_back(static_cast<const char*>(data), size_t(length));
    }
};

// Each test gets a device logged in on the fixture's fake SDK, and a FaceCaller whose address goes
// as user data into every start call.
class FaceAlarmsTest : public ConnectionTest
{
protected:
    // The base setup runs first so its fake is ready before the device is made; a failed login
    // stops the test here.
    void SetUp() override
    {
        ConnectionTest::SetUp();
        dev = std::make_unique<device>(fake::kCalls);
        ASSERT_EQ(dev->login(param(R"({"ip or id": "cam-1", "port": 9000, "password": "pw"})")), vl_success);
    }
    void TearDown() override
    {
        dev.reset();
        ConnectionTest::TearDown();
    }
    // Starts a report subscription whose report and status callbacks write into face; the tests
    // take nullptr as a refused start.
    base_instance* start_reports()
    {
        vl_human_face_report_param p { dev.get(), &FaceCaller::on_report, &FaceCaller::on_status, &face };
        return start_human_face_alarm_report(*dev, &p);
    }
    // Like start_reports, but the data callback of a parameter channel gets the device's answers,
    // not reports.
    base_instance* start_params()
    {
        vl_human_face_param_param p { dev.get(), &FaceCaller::on_answer, &FaceCaller::on_status, &face };
        return start_human_face_param(*dev, &p);
    }
    static Json::Value header(const FaceCaller::Report& r) { return json(r.header); }

    FaceCaller face;
    std::unique_ptr<device> dev;
};

TEST_F(FaceAlarmsTest, ReportsByKind)
{
    ASSERT_NE(start_reports(), nullptr);
    // The bytes 1 and 2 make the data non-text, so an equal copy shows it was neither parsed nor
    // re-encoded.
    const std::string raw = "device bytes \x01\x02";
    for (uint8_t kind : { 1, 2, 6 })
        sdk.face_report(raw.data(), int(raw.size()), kind, 9);
    for (uint8_t kind : { 3, 4, 5, 7, 255 })
        sdk.face_report(raw.data(), int(raw.size()), kind, 9);
    // A zero length and a null data pointer are both dropped, although their kind 1 would pass.
    sdk.face_report(raw.data(), 0, 1, 9);
    sdk.face_report(nullptr, 5, 1, 9);
    ASSERT_EQ(face.reports.size(), 3u) << "kinds 1, 2 and 6 pass; 3 to 5, others and empty reports do not";
    const int kinds[] = { 1, 2, 6 };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(face.reports[i].data, raw) << "unchanged";
        EXPECT_EQ(face.reports[i].header,
            "{\n\t\"report type\" : " + std::to_string(kinds[i]) + ",\n\t\"version\" : 9\n}");
    }
}

TEST_F(FaceAlarmsTest, SnapshotReportGivesFacesThenObjects)
{
    ASSERT_NE(start_reports(), nullptr);
    face_report::Item f;
    f.id = 5;
    f.block1 = "face";
    face_report::Item o;
    o.id = 6;
    o.kind = 2;
    o.block1 = "car";
    // The object first in the report: the faces still come first.
    const std::string both = face_report::build(4, { o, f });
    // Kind 0 is the packed snapshot report, split into a faces text and an objects text; the
    // handler's version argument of 0 is not used.
    sdk.face_report(both.data(), int(both.size()), 0, 0);
    ASSERT_EQ(face.reports.size(), 2u);
    EXPECT_EQ(header(face.reports[0])["report type"].asInt(), 1);
    EXPECT_EQ(header(face.reports[0])["version"].asInt(), 4) << "the report's own version";
    EXPECT_EQ(json(face.reports[0].data)["FaceInfo"][0]["SnapId"].asUInt(), 5u);
    EXPECT_EQ(header(face.reports[1])["report type"].asInt(), 2);
    EXPECT_EQ(json(face.reports[1].data)["SnapedObjInfo"][0]["SnapId"].asUInt(), 6u);

    // Faces alone: one callback. A report cut short: none at all.
    face.reports.clear();
    // Both items are faces, so they share one FaceInfo array of two.
    const std::string faces = face_report::build(5, { f, f });
    sdk.face_report(faces.data(), int(faces.size()), 0, 0);
    ASSERT_EQ(face.reports.size(), 1u);
    EXPECT_EQ(json(face.reports[0].data)["FaceInfo"].size(), 2u);
    // The count field says 3 while two items follow, so the whole report is refused and its face
    // is not sent either.
    const std::string over = face_report::build(5, { f, o }, std::nullopt, 3);
    sdk.face_report(over.data(), int(over.size()), 0, 0);
    EXPECT_EQ(face.reports.size(), 1u) << "a count above the data gives no callback";
}

TEST_F(FaceAlarmsTest, StatusesAndTheStop)
{
    base_instance* reports = start_reports();
    ASSERT_NE(reports, nullptr);
    // Status 1 gives success and 2 fail; 3 and 0 give no callback, as the list of two shows.
    sdk.face_status(1);
    sdk.face_status(2);
    sdk.face_status(3);
    sdk.face_status(0);
    EXPECT_EQ(face.statuses,
        (std::vector<std::string> { "{\n\t\"status\" : \"success\"\n}", "{\n\t\"status\" : \"fail\"\n}" }));

    // Once stopped (the instance stays in the device's set here), a handler
    // that still arrives sends nothing.
    EXPECT_EQ(reports->stop(), vl_success);
    EXPECT_TRUE(logged("call <human_face_alarm_report stop> result:success"));
    face.statuses.clear();
    // Both this status and a kind-1 report would have reached the caller before the stop.
    sdk.face_status(1);
    const std::string raw = "x";
    sdk.face_report(raw.data(), 1, 1, 0);
    EXPECT_TRUE(face.statuses.empty());
    EXPECT_TRUE(face.reports.empty());
}

TEST_F(FaceAlarmsTest, AStatusDuringTheStartCallIsKept)
{
    // A device that answers before VLNet's start call has returned.
    sdk.on_alarm_start = [this] { sdk.face_status(1); };
    ASSERT_NE(start_reports(), nullptr);
    EXPECT_EQ(face.statuses, std::vector<std::string> { "{\n\t\"status\" : \"success\"\n}" });
}

TEST_F(FaceAlarmsTest, ParameterChannel)
{
    base_instance* channel = start_params();
    ASSERT_NE(channel, nullptr);
    // The cast reads the subscription number the fake files each sent text under.
    const auto* p = static_cast<human_face_remote_param*>(channel);
    const std::string text = R"({"FaceParam": {"Enable": 1}})";
    EXPECT_EQ(vl_send_human_face_param(channel, text.data(), int(text.size())), vl_success);
    // Null data, zero and negative lengths all return vl_success, yet the sent list shows none of
    // them reached the fake.
    EXPECT_EQ(vl_send_human_face_param(channel, nullptr, 5), vl_success);
    EXPECT_EQ(vl_send_human_face_param(channel, text.data(), 0), vl_success);
    EXPECT_EQ(vl_send_human_face_param(channel, text.data(), -1), vl_success);
    // With the fake's send result set to 0 the call still returns vl_success.
    sdk.param_send_result = 0;
    EXPECT_EQ(vl_send_human_face_param(channel, "x", 1), vl_success) << "0 whatever VLNet answers";
    EXPECT_EQ(sdk.sent_params(),
        (std::vector<std::pair<int, std::string>> {
            { p->subscription(), text }, { p->subscription(), "x" } }));

    const std::string answer = R"({"result": "success"})";
    sdk.face_answer(answer.data(), int(answer.size()));
    // Raised with the fake's second argument set, the status reaches the channel's status callback
    // as the same success text.
    sdk.face_status(1, true);
    EXPECT_EQ(face.answers, std::vector<std::string> { answer });
    EXPECT_EQ(face.statuses, std::vector<std::string> { "{\n\t\"status\" : \"success\"\n}" });

    // A report subscription takes no parameter text; a stopped channel sends
    // nothing.
    base_instance* reports = start_reports();
    ASSERT_NE(reports, nullptr);
    // Parameter text on a report instance fails with vl_fail rather than being ignored.
    EXPECT_EQ(vl_send_human_face_param(reports, "x", 1), vl_fail);
    EXPECT_EQ(channel->stop(), vl_success);
    // After the stop the send still returns vl_success but adds nothing, so the sent list stays at
    // two.
    EXPECT_EQ(vl_send_human_face_param(channel, "y", 1), vl_success);
    sdk.face_answer(answer.data(), int(answer.size()));
    EXPECT_EQ(sdk.sent_params().size(), 2u);
    EXPECT_EQ(face.answers.size(), 1u) << "an answer after the stop reaches nobody";
}

} // namespace
