// The OSD page and the reboot page against simulated cameras, through the
// pages' own buttons, the work pool and the state machine: a Set writes the
// channel name and positions that devsim then holds, a Query fills the
// table's OSD columns (over the web interface and over VLNet); a reboot
// batch of five devices takes them off the network, they come back, and the
// page is usable again.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "pages/ui/OSDConfig.h"
#include "pages/ui/RebootDevice.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace
{

constexpr int kDevices = 9;

class PagesLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "29", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--reboot-seconds",
                "2" });
        for (int n = 0; n < kDevices; ++n)
            sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
                + ",\"state\":{\"kind\":\"ipc\",\"channels\":1}}");
        WorkPool::instance();
    }

    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }

    // The records of devsim's devices as a search lists them.
    static QList<DeviceInfo*> records()
    {
        QList<DeviceInfo*> out;
        const Json::Value answer = sim->must(R"({"cmd":"list"})");
        for (const Json::Value& listed : answer["devices"]) {
            auto* d = new DeviceInfo();
            copyRecordText(d->searchRecord.sdk.ip, listed["ip"].asString().c_str());
            copyRecordText(d->searchRecord.sdk.mac_addr, listed["mac"].asString().c_str());
            d->searchRecord.sdk.web_port = listed["web_port"].asUInt();
            d->searchRecord.sdk.media_port = listed["media_port"].asUInt();
            d->searchRecord.sdk.https_port = 0;
            d->searchRecord.sdk.channel_number = 1;
            out << d;
        }
        return out;
    }
    static QString ipOf(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }

    static bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !done())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }

    // A page of the main window with its tool bar, over devsim's devices as
    // the last search listed them (DeviceInfoMng owns the records).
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
            // No device of the batch may still be at work when its record goes.
            waitFor([this] { return page->work().idle(); }, 30000);
            page.reset();
            DeviceInfoMng::instance()->setDevices({});
        }
        // Checks the rows of devices `ns` (devsim's numbers) only.
        QList<DeviceInfo*> check(const QList<int>& ns)
        {
            CheckBoxTableModel* model = page->tableModel();
            model->setAllCheckState(Qt::Unchecked);
            QList<DeviceInfo*> chosen;
            for (int n : ns) {
                const QString ip = ipOf(n);
                for (int row = 0; row < model->rowCount(); ++row) {
                    DeviceInfo* d = model->devices().at(row);
                    if (d->ip() == ip) {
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
        // Presses `button` and waits until the page is usable again and
        // every device has a final status of `family`.
        bool run(QPushButton* button, const QList<DeviceInfo*>& devices, int family, int ms)
        {
            QElapsedTimer t;
            t.start();
            button->click();
            EXPECT_FALSE(button->isEnabled()) << "the page works";
            const bool done = waitFor(
                [&] {
                    if (page->isBatchRunning() || !button->isEnabled())
                        return false;
                    for (DeviceInfo* d : devices) {
                        const int s = d->status(family);
                        if (s == -1 || s == DeviceStatus::Pending || d->isBusy())
                            return false;
                    }
                    return true;
                },
                ms);
            std::printf("[ batch ] %d devices in %lld ms\n", int(devices.size()), (long long)t.elapsed());
            return done;
        }
        // The texts of the device's row.
        QStringList row(DeviceInfo* d) const
        {
            CheckBoxTableModel* model = page->tableModel();
            QStringList out;
            const int r = model->devices().indexOf(d);
            for (int c = 0; r >= 0 && c < model->columnCount(); ++c)
                out << model->data(model->index(r, c), Qt::DisplayRole).toString();
            return out;
        }

        ShellTestEnv env;
        DialogAnswers answers;
        ToolBarFrame bar;
        std::unique_ptr<Page> page;
    };

    static Json::Value osdOf(int n) { return state(n)["channels"][0]; }
};

} // namespace

TEST_F(PagesLab, AnOsdSetReachesTheDevicesAndAQueryFillsTheTable)
{
    struct Case {
        const char* what;
        int protocol;
        QList<int> devices;
        QString name;
        int x, y, dateX, dateY;
    };
    const Case cases[] = {
        { "web", 0, { 0, 1 }, QStringLiteral("Gate %1").arg(QChar(0x4E2D)), 120, 551, 3, 40 },
        { "VLNet", 1, { 2, 3 }, QStringLiteral("Yard"), 486, 0, 250, 17 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window<OSDConfig> w(c.protocol);
        const OSDConfig::Form& ui = w.page->form();
        ASSERT_EQ(w.page->tableModel()->rowCount(), kDevices);

        const QList<DeviceInfo*> chosen = w.check(c.devices);
        ui.m_pEditChnName->setText(c.name);
        ui.m_pEditXvalue->setText(QString::number(c.x));
        ui.m_pEditYValue->setText(QString::number(c.y));
        ui.m_pEditDateXvalue->setText(QString::number(c.dateX));
        ui.m_pEditdateYValue->setText(QString::number(c.dateY));
        ASSERT_TRUE(w.run(ui.m_pBtnSet, chosen, DeviceInfo::OsdFamily, 60000));
        for (int i = 0; i < chosen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(chosen[i]->status(DeviceInfo::OsdFamily), DeviceStatus::Succeeded);
            const Json::Value channel = osdOf(c.devices[i]);
            EXPECT_EQ(QString::fromStdString(channel["name"].asString()), c.name);
            EXPECT_EQ(channel["osd"]["name_x"].asInt(), c.x);
            EXPECT_EQ(channel["osd"]["name_y"].asInt(), c.y);
            EXPECT_EQ(channel["osd"]["date_x"].asInt(), c.dateX);
            EXPECT_EQ(channel["osd"]["date_y"].asInt(), c.dateY);
        }

        // The device's own values, read back into the table.
        for (DeviceInfo* d : chosen)
            d->setOsdParams(0, 0, 0, 0, QString());
        const int other = c.devices[0] + 4;
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(other)
            + ",\"state\":{\"channels\":[{\"name\":\"Lobby\",\"osd\":{\"name_x\":7,\"name_y\":8,\"date_x\":9,"
              "\"date_y\":10}}]}}");
        const QList<DeviceInfo*> read = w.check({ c.devices[0], c.devices[1], other });
        ASSERT_TRUE(w.run(ui.m_pBtnQuery, read, DeviceInfo::OsdFamily, 60000));
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read[i]->status(DeviceInfo::OsdFamily), DeviceStatus::ReadSucceeded);
            const QStringList cells = w.row(read[i]);
            EXPECT_TRUE(cells.contains(c.name)) << cells.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(cells.contains(QStringLiteral("%1,%2").arg(c.x).arg(c.y)));
            EXPECT_TRUE(cells.contains(QStringLiteral("%1,%2").arg(c.dateX).arg(c.dateY)));
        }
        const QStringList cells = w.row(read[2]);
        EXPECT_TRUE(cells.contains(QStringLiteral("Lobby"))) << cells.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(cells.contains(QStringLiteral("7,8")));
        EXPECT_TRUE(cells.contains(QStringLiteral("9,10")));
        EXPECT_TRUE(w.bar.button(ToolBarButton::Search)->isEnabled()) << "the tool bar is usable again";
    }
}

TEST_F(PagesLab, ARebootBatchTakesFiveDevicesAwayAndTheyComeBack)
{
    for (int p : { 0, 1 }) {
        SCOPED_TRACE(p == 0 ? "web" : "VLNet");
        Window<RebootDevice> w(p);
        const QList<int> ns { 4, 5, 6, 7, 8 };
        std::vector<int> boots;
        for (int n : ns)
            boots.push_back(state(n)["boots"].asInt());
        const QList<DeviceInfo*> chosen = w.check(ns);
        ASSERT_TRUE(w.run(w.page->form().m_pBtnReboot, chosen, DeviceInfo::RebootFamily, 60000));
        for (int i = 0; i < ns.size(); ++i) {
            SCOPED_TRACE(ns[i]);
            EXPECT_EQ(chosen[i]->status(DeviceInfo::RebootFamily), DeviceStatus::RebootAccepted);
            // Off the network for a while (or already through it), then back.
            EXPECT_TRUE(vltest::pollUntil(
                [&] {
                    const Json::Value s
                        = sim->must("{\"cmd\":\"get\",\"device\":" + std::to_string(ns[i]) + "}");
                    return s["state"]["boots"].asInt() > boots[size_t(i)] && s["state"]["online"].asBool()
                        && !s["state"]["rebooting"].asBool();
                },
                30000));
        }
        EXPECT_TRUE(w.page->form().m_pBtnReboot->isEnabled());
        EXPECT_FALSE(w.page->isBatchRunning());
        EXPECT_TRUE(w.bar.button(ToolBarButton::Search)->isEnabled());
    }
}
