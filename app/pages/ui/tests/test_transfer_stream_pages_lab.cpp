// The configuration import and export page and the stream settings page
// against simulated cameras, through the pages' own buttons, the work pool
// and the state machine: a configuration exported and imported back with
// each Encode setting (and over VLNet) leaves the device's configuration as
// it was; a stream read from one device and set on three reaches devsim;
// SetTime brings three devices' clocks to the computer's.
#include "DialogAnswers.h"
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
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace
{

constexpr int kDevices = 10;

class TransferStreamLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "31", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
        // The stream page lists single-channel devices.
        for (int n = 0; n < kDevices; ++n)
            set(n, R"({"kind":"ipc","channels":1})");
        WorkPool::instance();
    }

    static void set(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
    static QString ipOf(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }

    // The records of devsim's devices as a search lists them.
    static QList<DeviceInfo*> records()
    {
        QList<DeviceInfo*> out;
        const Json::Value answer = sim->must(R"({"cmd":"list"})");
        for (const Json::Value& listed : answer["devices"]) {
            auto* d = new DeviceInfo();
            copyRecordText(d->searchRecord.sdk.ip, listed["ip"].asString().c_str());
            copyRecordText(d->searchRecord.sdk.mac_addr, listed["mac"].asString().c_str());
            copyRecordText(d->searchRecord.sdk.device_name, listed["name"].asString().c_str());
            d->searchRecord.sdk.web_port = listed["web_port"].asUInt();
            d->searchRecord.sdk.media_port = listed["media_port"].asUInt();
            d->searchRecord.sdk.https_port = 0;
            d->searchRecord.sdk.channel_number = 1;
            out << d;
        }
        return out;
    }

    static bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !done())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }

    // A page of the main window with its tool bar over devsim's devices.
    template <class Page> struct Window {
        explicit Window(int protocolSetting)
            : env(protocol(protocolSetting))
        {
            DeviceInfoMng::instance()->setDevices(records());
            page = std::make_unique<Page>();
            page->setToolBar(&bar);
            page->resize(1600, 700);
            page->show();
            page->refreshDeviceTable();
        }
        ~Window()
        {
            // No device of a batch may still be at work when its record goes.
            waitFor([this] { return page->work().idle(); }, 30000);
            page.reset();
            DeviceInfoMng::instance()->setDevices({});
        }
        QList<DeviceInfo*> check(const QList<int>& ns)
        {
            CheckBoxTableModel* model = page->tableModel();
            model->setAllCheckState(Qt::Unchecked);
            QList<DeviceInfo*> chosen;
            for (int n : ns) {
                for (int row = 0; row < model->rowCount(); ++row) {
                    DeviceInfo* d = model->devices().at(row);
                    if (d->ip() == ipOf(n)) {
                        model->setCheckState(
                            model->sortProxy()->mapFromSource(model->index(row, 0)), Qt::Checked);
                        chosen << d;
                    }
                }
            }
            model->updateCheckedList();
            EXPECT_EQ(chosen.size(), ns.size());
            return chosen;
        }
        // Presses `button` and waits until every device has a final status
        // of `family` (one of `finals`), is at rest, and the page is usable.
        bool run(QPushButton* button, const QList<DeviceInfo*>& devices, int family, QList<int> finals)
        {
            QElapsedTimer t;
            t.start();
            button->click();
            const bool done = waitFor(
                [&] {
                    if (page->isBatchRunning() || !button->isEnabled())
                        return false;
                    for (DeviceInfo* d : devices) {
                        if (!finals.contains(d->status(family)) || d->isBusy())
                            return false;
                    }
                    return true;
                },
                60000);
            std::printf("[ batch ] %d devices in %lld ms\n", int(devices.size()), (long long)t.elapsed());
            return done;
        }

        ShellTestEnv env;
        DialogAnswers answers;
        ToolBarFrame bar;
        std::unique_ptr<Page> page;
    };

    static std::string configOf(int n)
    {
        Json::Value s = state(n);
        Json::Value c(Json::objectValue);
        c["name"] = s["name"];
        c["video_format"] = s["video_format"];
        for (const auto& ch : s["channels"])
            c["channels"].append(ch["name"]);
        c["params"] = s["params"];
        return c.toStyledString();
    }
    static Json::Value mainStreamOf(int n) { return state(n)["channels"][0]["streams"]["main"]; }
};

} // namespace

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
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window<ImportExportFrame> w(c.protocol);
        const ImportExportFrame::Form& ui = w.page->form();
        ui.m_pComEncode->setCurrentIndex(c.encode);
        const std::string before = configOf(c.device);
        const QString file = dir.filePath(QStringLiteral("config-%1.txt").arg(c.device));

        const QList<DeviceInfo*> one = w.check({ c.device });
        w.answers.queueFileName(file);
        ASSERT_TRUE(w.run(ui.m_pBtnExport, one, DeviceInfo::ConfigFamily, { 20, 21 }));
        EXPECT_EQ(one[0]->status(DeviceInfo::ConfigFamily), 20);
        ASSERT_TRUE(QFile::exists(file));

        set(c.device, R"({"name":"Changed","video_format":1})");
        ASSERT_NE(configOf(c.device), before);
        w.answers.queueFileName(file);
        ASSERT_TRUE(w.run(ui.m_pBtnImport, one, DeviceInfo::ConfigFamily, { 22, 23 }));
        EXPECT_EQ(one[0]->status(DeviceInfo::ConfigFamily), 22);
        EXPECT_EQ(configOf(c.device), before);
        EXPECT_TRUE(w.answers.messages.empty());
        EXPECT_TRUE(w.bar.button(ToolBarButton::Search)->isEnabled());
    }
}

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
        set(c.source,
            std::string(R"({"channels":[{"streams":{"main":{"resolution":")") + c.resolution + R"(","fps":)"
                + std::to_string(c.fps) + R"(,"codec":")" + c.codec
                + R"(","bitrate_mode":"UserDefined","custom_bitrate":3000}}}]})");
        const Json::Value wanted = mainStreamOf(c.source);
        for (int n : c.targets)
            ASSERT_NE(mainStreamOf(n), wanted) << n;

        Window<StreamConfigFrame> w(c.protocol);
        const StreamConfigFrame::Form& ui = w.page->form();
        const QList<DeviceInfo*> source = w.check({ c.source });
        ASSERT_TRUE(w.run(ui.m_pBtnQuery, source, DeviceInfo::StreamFamily, { 24, 25 }));
        ASSERT_EQ(source[0]->status(DeviceInfo::StreamFamily), 24);
        EXPECT_EQ(w.page->streamTemplate().resolutionText, QString::fromLatin1(c.resolution));

        const QList<DeviceInfo*> targets = w.check(c.targets);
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
            set(n, R"({"time":{"offset_ms":259200000}})");
        Window<StreamConfigFrame> w(p);
        const QList<DeviceInfo*> chosen = w.check(ns);
        ASSERT_TRUE(w.run(w.page->form().m_pBtnSetTime, chosen, DeviceInfo::StreamFamily, { 5, 6 }));
        for (int i = 0; i < ns.size(); ++i) {
            SCOPED_TRACE(ns[i]);
            EXPECT_EQ(chosen[i]->status(DeviceInfo::StreamFamily), 5);
            // The computer's time, give or take the minutes a loaded
            // machine may need (the zone is the device's concern).
            const long long offset = state(ns[i])["time"]["offset_ms"].asInt64();
            EXPECT_LT(std::llabs(offset), 3600LL * 1000 * 14) << offset;
        }
    }
}
