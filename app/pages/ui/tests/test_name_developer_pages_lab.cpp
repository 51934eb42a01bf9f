// The change-device and developer pages against simulated devices, through
// the pages' own buttons, the work pool and the state machine: a developer
// query fills the table's switch columns with what the devices answer; a
// name change reaches the device and an item left unchecked stays as it
// was, over the web interface (behind its Digest challenge) and over
// VLNet's device-information record.
#include "PageLab.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/ChangeDevice.h"
#include "pages/ui/DeveloperPage.h"
#include "shell/ui/LineEdit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <gtest/gtest.h>

namespace test_name_developer_pages_lab
{

namespace
{

class NamePagesLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite() { startPagesLab(6, 61); }

    // What device n received since the last call: the web paths and VLNet
    // commands, by name.
    static QStringList received(int n)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        r["clear"] = true;
        QStringList out;
        const Json::Value answer = sim->must(r);
        for (const Json::Value& entry : answer["received"])
            out << QString::fromStdString(entry["what"].asString());
        return out;
    }
};

} // namespace

TEST_F(NamePagesLab, ADeveloperQueryShowsTheDevicesSwitches)
{
    sim->must(R"({"cmd":"web","device":0,"answers":{"/API/Maintenance/DeveloperMode/Get":)"
              R"({"telnet_switch":"true","export_disk_switch":"on"}}})");
    PageLabWindow<DeveloperPage> w(0);
    const DeveloperPage::Form& ui = w.page->form();
    const QList<DeviceInfo*> chosen = w.check({ 0, 1 });
    ASSERT_TRUE(w.run(ui.m_pBtnQuery, chosen, DeviceInfo::LastStatus));
    EXPECT_TRUE(w.answers.messages.empty());
    const struct {
        const char* telnet;
        const char* disk;
    } expected[] = { { "true", "on" }, { "false", "false" } };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        DeviceInfo* d = chosen[i];
        EXPECT_EQ(d->lastStatus(), DeviceStatus::SwitchesRead);
        EXPECT_EQ(w.row(d).value(6), QLatin1String(expected[i].telnet));
        EXPECT_EQ(w.row(d).value(7), QLatin1String(expected[i].disk));
        EXPECT_TRUE(received(i).contains(QStringLiteral("/API/Maintenance/DeveloperMode/Get")));
    }
    // Set sends nothing to the devices, and the page is usable again.
    ASSERT_TRUE(w.run(ui.m_pBtnSet, chosen, DeviceInfo::LastStatus));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(chosen[i]->lastStatus(), DeviceStatus::SwitchesWriteUnsupported);
        EXPECT_FALSE(received(i).contains(QStringLiteral("/API/Maintenance/DeveloperMode/Get")));
    }
    sim->must(R"({"cmd":"web","device":0,"answers":{"/API/Maintenance/DeveloperMode/Get":null}})");
}

TEST_F(NamePagesLab, ANameChangeReachesTheDeviceAndAnUncheckedItemStays)
{
    struct Case {
        const char* what;
        int edition;
        int protocol;
        int device;
        bool name, type;
        const char* transport; // what the device received
    } cases[] = {
        { "web, name only", 0, 0, 2, true, false, "/API/Maintenance/Customfactory/Set" },
        { "VLNet, type only", 42, 1, 3, false, true, "SET_PARAM" },
        { "VLNet, both", 42, 1, 4, true, true, "SET_PARAM" },
        // Edition 40 renames through the web interface under either setting,
        // its texts stored as Latin-1.
        { "edition 40 under the VLNet setting", 40, 1, 5, true, false, "/API/Maintenance/Customfactory/Set" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json::Value before = state(c.device);
        // The devices ask for Digest credentials on this path, which the
        // worker sends with the body again after the challenge. A device
        // renamed over the web after a VLNet login sees no web session: the
        // Digest answer alone admits the request.
        const bool webAfterVlnet
            = c.protocol == 1 && !QLatin1String(c.transport).startsWith(QLatin1String("SET"));
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(c.device)
            + R"(,"digest":{"/API/Maintenance/Customfactory/Set":true},"sessions":)"
            + (webAfterVlnet ? "false" : "true") + "}");
        received(c.device);
        PageLabWindow<ChangeDevice> w(c.protocol, c.edition);
        const ChangeDevice::Form& ui = w.page->form();
        const QList<DeviceInfo*> chosen = w.check({ c.device });
        ASSERT_EQ(chosen.size(), 1);
        // The devices' account, whatever the edition's default password.
        ui.m_pEditUserName->setText(QLatin1String(GKAppSetting::kDefaultUser));
        ui.m_pEditPassWord->setText(QLatin1String(GKAppSetting::kDefaultPassword));
        const QString name = QStringLiteral("Lobby %1 %2").arg(c.device).arg(QChar(0xE9));
        ui.m_pEditDeviceName->setText(name);
        ui.m_pEditDeviceType->setText(QStringLiteral("NVR-Lab-%1").arg(c.device));
        ui.m_pCheckDeviceName->setChecked(c.name);
        ui.m_pCheckDeviceType->setChecked(c.type);
        ASSERT_TRUE(w.run(ui.m_pBtnChange, chosen, DeviceInfo::ChangeDeviceFamily));
        EXPECT_TRUE(w.answers.messages.empty());
        EXPECT_EQ(chosen[0]->status(DeviceInfo::ChangeDeviceFamily), DeviceStatus::Changed);

        const Json::Value after = state(c.device);
        EXPECT_EQ(after["name"].asString(), c.name ? name.toStdString() : before["name"].asString());
        EXPECT_EQ(after["model"].asString(),
            c.type ? "NVR-Lab-" + std::to_string(c.device) : before["model"].asString());
        const QStringList got = received(c.device);
        EXPECT_TRUE(got.contains(QLatin1String(c.transport))) << got.join(QLatin1Char(' ')).toStdString();
        const bool overVlnet = QLatin1String(c.transport) == QLatin1String("SET_PARAM");
        EXPECT_FALSE(
            got.contains(QLatin1String(overVlnet ? "/API/Maintenance/Customfactory/Set" : "SET_PARAM")));
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(c.device) + R"(,"clear":true})");
    }
}

} // namespace test_name_developer_pages_lab
