// The OSD page and the reboot page against simulated cameras, through the
// pages' own buttons, the work pool and the state machine: a Set writes the
// channel name and positions that devsim then holds, an empty name as one
// over either transport, a Query fills the table's OSD columns (over the web
// interface and over VLNet); a reboot
// batch of five devices takes them off the network, they come back, and the
// page is usable again.
#include "DialogAnswers.h"
#include "PageLab.h"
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

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace test_osd_reboot_pages_lab
{

namespace
{

constexpr int kDevices = 9;

class PagesLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite() { startPagesLab(kDevices, 29, { "--reboot-seconds", "2" }); }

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
        // The devices take an empty name over either transport: one
        // outcome on both.
        { "web, an empty name", 0, { 4, 5 }, QString(), 7, 8, 9, 10 },
        { "VLNet, an empty name", 1, { 1, 3 }, QString(), 11, 12, 13, 14 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageLabWindow<OSDConfig> w(c.protocol);
        const OSDConfig::Form& ui = w.page->form();
        ASSERT_EQ(w.page->tableModel()->rowCount(), kDevices);

        const QList<DeviceInfo*> chosen = w.check(c.devices);
        ui.m_pEditChnName->setText(c.name);
        ui.m_pEditXvalue->setText(QString::number(c.x));
        ui.m_pEditYValue->setText(QString::number(c.y));
        ui.m_pEditDateXvalue->setText(QString::number(c.dateX));
        ui.m_pEditdateYValue->setText(QString::number(c.dateY));
        ASSERT_TRUE(w.run(ui.m_pBtnSet, chosen, DeviceInfo::OsdFamily));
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
        ASSERT_TRUE(w.run(ui.m_pBtnQuery, read, DeviceInfo::OsdFamily));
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
        PageLabWindow<RebootDevice> w(p);
        const QList<int> ns { 4, 5, 6, 7, 8 };
        std::vector<int> boots;
        for (int n : ns)
            boots.push_back(state(n)["boots"].asInt());
        const QList<DeviceInfo*> chosen = w.check(ns);
        ASSERT_TRUE(w.run(w.page->form().m_pBtnReboot, chosen, DeviceInfo::RebootFamily));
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

} // namespace test_osd_reboot_pages_lab
