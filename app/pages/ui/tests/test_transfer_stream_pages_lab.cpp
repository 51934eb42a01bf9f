// The configuration import and export page and the stream settings page
// against simulated cameras, through the pages' own buttons, the work pool
// and the state machine: a configuration exported and imported back with
// each Encode setting (and over VLNet) leaves the device's configuration as
// it was; a stream read from one device and set on three reaches devsim;
// SetTime brings three devices' clocks to the computer's.
#include "DialogAnswers.h"
#include "PageLab.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "pages/ui/ImportExportFrame.h"
#include "pages/ui/StreamConfigFrame.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/poll.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace test_transfer_stream_pages_lab
{

namespace
{

// Ten simulated devices serve the whole suite; the tests pick them by index 0 to 9, and the
// recorder test takes the last one as kDevices - 1 = 9.
constexpr int kDevices = 10;

// Starts one pages lab for the suite and reads devsim's device state back as JSON. Every test then
// shares those devices, so a test that reshapes one device has to set it back.
class TransferStreamLab : public PageLabSuite
{
protected:
    // Runs once before the first test of the suite. Devices changed through setDevice stay changed
    // for the tests that follow.
    static void SetUpTestSuite() { startPagesLab(kDevices, 31, { "--https-port", "0" }); }

    // Keeps only the name, video format, channel names and params, compared as styled text. Import
    // and export can then be judged without the stream settings.
    static std::string configOf(int n)
    {
        // The device's whole state; each call asks devsim again.
        Json::Value s = state(n);
        Json::Value c(Json::objectValue);
        c["name"] = s["name"];
        c["video_format"] = s["video_format"];
        // Only channel names are kept; a device with no channels leaves "channels" out of the
        // result.
        for (const auto& ch : s["channels"])
            c["channels"].append(ch["name"]);
        c["params"] = s["params"];
        return c.toStyledString();
    }
    // The main stream of channel 0, the one the stream page's main-stream choice sets.
    static Json::Value mainStreamOf(int n) { return state(n)["channels"][0]["streams"]["main"]; }
    // devsim's note of the device's last web request.
    // What the device noted of its last request to `path`.
    static std::string lastWeb(int n, const std::string& path)
    {
        // Fetches every request devsim noted for device n.
        const Json::Value list
            = sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n) + "}")["received"];
        // Walks from the end so the newest match wins; the unsigned i-- > 0 form also stops at
        // once on an empty list.
        for (Json::ArrayIndex i = list.size(); i-- > 0;) {
            if (list[i]["what"].asString() == path) {
                // Body and headers are dropped so a failure message stays short.
                Json::Value shown = list[i];
                shown.removeMember("body");
                shown.removeMember("headers");
                return shown.toStyledString();
            }
        }
        // An empty string when the device never saw a request to path.
        return std::string();
    }
};

} // namespace

// Each case has its own device, so one case's import cannot hide a failure in another.
TEST_F(TransferStreamLab, ExportAndImportBackThroughThePageLeaveTheConfiguration)
{
    struct Case {
        const char* what;
        int protocol;
        int encode;
        int device;
    };
    const Case cases[] = {
        { "web, decoded bytes", 0, ImportExportFrame::DecodedBytes, 0 },
        { "web, text as sent", 0, ImportExportFrame::TextAsSent, 1 },
        { "VLNet", 1, ImportExportFrame::TextAsSent, 2 },
    };
    // One directory for all cases; the file names differ by device number.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageLabWindow<ImportExportFrame> w(c.protocol);
        const ImportExportFrame::Form& ui = w.page->form();
        // The Encode choice is set once and serves both the export and the import of the case.
        ui.m_pComEncode->setCurrentIndex(c.encode);
        const std::string before = configOf(c.device);
        const QString file = dir.filePath(QStringLiteral("config-%1.txt").arg(c.device));

        const QList<DeviceInfo*> one = w.check({ c.device });
        // Answers the file dialog that the export button opens with this path.
        w.answers.queueFileName(file);
        // The export is run with statuses 20 and 21; the test then expects 20.
        ASSERT_TRUE(w.run(ui.m_pBtnExport, one, DeviceInfo::ConfigFamily, { 20, 21 }));
        EXPECT_EQ(one[0]->status(DeviceInfo::ConfigFamily), 20);
        ASSERT_TRUE(QFile::exists(file));

        // Changes the name and video format so the import has something to restore; the ASSERT_NE
        // proves the change took.
        setDevice(c.device, R"({"name":"Changed","video_format":1})");
        ASSERT_NE(configOf(c.device), before);
        w.answers.queueFileName(file);
        ASSERT_TRUE(w.run(ui.m_pBtnImport, one, DeviceInfo::ConfigFamily, { 22, 23 }));
        EXPECT_EQ(one[0]->status(DeviceInfo::ConfigFamily), 22);
        EXPECT_EQ(configOf(c.device), before);
        EXPECT_TRUE(w.answers.messages.empty());
        // The Search button is enabled again after the batch.
        EXPECT_TRUE(w.bar.button(ToolBarButton::Search)->isEnabled());
    }
}

TEST_F(TransferStreamLab, ARecordersWholeConfigurationGoesBackThroughThePage)
{
    // A 32-channel recorder's configuration runs to many KiB of Base64 over
    // the web interface: every byte must come back.
    const int n = kDevices - 1;
    setDevice(n, R"({"kind":"nvr","channels":32})");
    for (const int encode : { int(ImportExportFrame::TextAsSent), int(ImportExportFrame::DecodedBytes) }) {
        SCOPED_TRACE(encode);
        PageLabWindow<ImportExportFrame> w(0);
        const ImportExportFrame::Form& ui = w.page->form();
        ui.m_pComEncode->setCurrentIndex(encode);
        // A fresh directory per encoding, so the second export never finds the first one's file.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recorder.txt"));
        const std::string before = configOf(n);
        const QList<DeviceInfo*> one = w.check({ n });
        w.answers.queueFileName(file);
        ASSERT_TRUE(w.run(ui.m_pBtnExport, one, DeviceInfo::ConfigFamily, { 20, 21 }));
        ASSERT_EQ(one[0]->status(DeviceInfo::ConfigFamily), 20);
        // More than 4 KiB proves the recorder's large configuration reached the file.
        ASSERT_GT(QFileInfo(file).size(), 4 * 1024);

        // Other names on its 32 channels: a configuration for as many
        // channels as the recorder has is one it takes back.
        std::string renamed = R"({"name":"Changed","channels":[)";
        // Builds "Gate 1" to "Gate 32"; a comma comes before every entry but the first.
        for (int ch = 1; ch <= 32; ++ch)
            renamed += (ch > 1 ? "," : "") + std::string(R"({"name":"Gate )") + std::to_string(ch) + "\"}";
        setDevice(n, renamed + "]}");
        ASSERT_NE(configOf(n), before);
        w.answers.queueFileName(file);
        ASSERT_TRUE(w.run(ui.m_pBtnImport, one, DeviceInfo::ConfigFamily, { 22, 23 }));
        // On failure, prints what devsim noted of the last set request, with body and headers
        // dropped.
        EXPECT_EQ(one[0]->status(DeviceInfo::ConfigFamily), 22)
            << "devsim: " << lastWeb(n, "/API/Maintenance/ParamManagement/Set");
        EXPECT_EQ(configOf(n), before);
    }
    setDevice(n, R"({"kind":"ipc","channels":1})");
}

// Device 4 is a target in both cases. The web case leaves it at 2560*1440 H265, which still
// differs from the VLNet source's 1280*720 H264.
TEST_F(TransferStreamLab, AStreamReadFromOneDeviceIsSetOnThree)
{
    struct Case {
        const char* what;
        int protocol;
        int source;
        QList<int> targets;
        const char* resolution;
        int fps;
        const char* codec;
    };
    const Case cases[] = {
        { "web", 0, 3, { 4, 5, 6 }, "2560*1440", 20, "H265" },
        { "VLNet", 1, 7, { 8, 9, 4 }, "1280*720", 12, "H264" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives the source a main stream unlike the targets', with a user-defined bitrate of 3000.
        setDevice(c.source,
            std::string(R"({"channels":[{"streams":{"main":{"resolution":")") + c.resolution + R"(","fps":)"
                + std::to_string(c.fps) + R"(,"codec":")" + c.codec
                + R"(","bitrate_mode":"UserDefined","custom_bitrate":3000}}}]})");
        // Read back from devsim, so the comparison uses devsim's own form of each value.
        const Json::Value wanted = mainStreamOf(c.source);
        // Each target must differ first; otherwise a Set that does nothing would pass.
        for (int n : c.targets)
            ASSERT_NE(mainStreamOf(n), wanted) << n;

        PageLabWindow<StreamConfigFrame> w(c.protocol);
        const StreamConfigFrame::Form& ui = w.page->form();
        const QList<DeviceInfo*> source = w.check({ c.source });
        // The query fills the page's template, which the next assertion checks.
        ASSERT_TRUE(w.run(ui.m_pBtnQuery, source, DeviceInfo::StreamFamily, { 24, 25 }));
        ASSERT_EQ(source[0]->status(DeviceInfo::StreamFamily), 24);
        EXPECT_EQ(w.page->streamTemplate().resolutionText, QString::fromLatin1(c.resolution));

        const QList<DeviceInfo*> targets = w.check(c.targets);
        // Set sends the queried template to the three checked targets.
        ASSERT_TRUE(w.run(ui.m_pBtnSet, targets, DeviceInfo::StreamFamily, { 5, 6 }));
        EXPECT_TRUE(w.answers.messages.empty());
        for (int i = 0; i < c.targets.size(); ++i) {
            SCOPED_TRACE(c.targets[i]);
            EXPECT_EQ(targets[i]->status(DeviceInfo::StreamFamily), 5);
            const Json::Value main = mainStreamOf(c.targets[i]);
            EXPECT_EQ(main["resolution"], wanted["resolution"]);
            EXPECT_EQ(main["fps"], wanted["fps"]);
            EXPECT_EQ(main["codec"], wanted["codec"]);
            EXPECT_EQ(main["bitrate_mode"], wanted["bitrate_mode"]);
            EXPECT_EQ(main["custom_bitrate"], wanted["custom_bitrate"]);
        }
    }
}

TEST_F(TransferStreamLab, SetTimeBringsThreeClocksToTheComputers)
{
    for (int p : { 0, 1 }) {
        SCOPED_TRACE(p == 0 ? "web" : "VLNet");
        const QList<int> ns { 0, 1, 2 };
        // Three days off.
        for (int n : ns)
            setDevice(n, R"({"time":{"offset_ms":259200000}})");
        PageLabWindow<StreamConfigFrame> w(p);
        const QList<DeviceInfo*> chosen = w.check(ns);
        ASSERT_TRUE(w.run(w.page->form().m_pBtnSetTime, chosen, DeviceInfo::StreamFamily, { 5, 6 }));
        for (int i = 0; i < ns.size(); ++i) {
            SCOPED_TRACE(ns[i]);
            EXPECT_EQ(chosen[i]->status(DeviceInfo::StreamFamily), 5);
            // The computer's time, give or take the minutes a loaded
            // machine may need (the zone is the device's concern).
            const long long offset = state(ns[i])["time"]["offset_ms"].asInt64();
            // The bound is 3600 * 1000 * 14 = 50,400,000 ms, 14 hours. That is far below the
            // 259,200,000 ms set before, so the offset must have shrunk.
            EXPECT_LT(std::llabs(offset), 3600LL * 1000 * 14) << offset;
        }
    }
}

} // namespace test_transfer_stream_pages_lab
