// The typed texts of the pages against simulated devices, through the
// pages' own buttons: a text one byte past its field's limit, in letters
// and with characters of several bytes, is refused with the field's line
// and nothing of it reaches the device (devsim's `received`); a text at the
// limit reaches it whole (the device's stored state and records). The
// fields: the product texts of the network and product settings page over
// VLNet, the name and type of the change-device page over the web
// interface and over VLNet, the OSD page's channel name over both, and a
// new password on a device that keeps passwords in 8 bytes.
#include "PageLab.h"
#include "SizedTexts.h"
#include "devices/params/TextLimits.h"
#include "pages/ui/ChangeDevice.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/OSDConfig.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace
{

constexpr int kDevices = 8;

class TypedTextsLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite() { startPagesLab(kDevices, 83); }

    // What device n received since the last call (cleared): the web paths
    // and the VLNet commands, each with its message number where it has one.
    static QStringList received(int n)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        r["clear"] = true;
        QStringList out;
        const Json::Value answer = sim->must(r);
        for (const Json::Value& e : answer["received"]) {
            QString what = QString::fromStdString(e["what"].asString());
            if (e.isMember("msg"))
                what += QLatin1Char(' ') + QString::fromStdString(e["msg"].asString());
            out << what;
        }
        return out;
    }
    // The bytes of device n's stored record of message `msg`.
    static QByteArray storedRecord(int n, int msg)
    {
        const Json::Value device = state(n);
        for (const Json::Value& p : device["params"])
            if (p["msg"].asInt() == msg && p["channel"].asInt() == 0)
                return QByteArray::fromHex(QByteArray::fromStdString(p["hex"].asString()));
        return QByteArray();
    }
    static QString fieldText(const QByteArray& record, int offset, int width)
    {
        const QByteArray field = record.mid(offset, width);
        const int end = field.indexOf('\0');
        return QString::fromUtf8(end < 0 ? field : field.left(end));
    }
    static QString line(TextLimits::Field field, TextLimits::Transport transport)
    {
        return TextLimits::refusal(*TextLimits::row(field, transport));
    }
    static bool onlyLogins(const QStringList& got)
    {
        for (const QString& what : got) {
            if (what.startsWith(QLatin1String("SET_PARAM")) || what.startsWith(QLatin1String("/API/")))
                return false;
        }
        return true;
    }
};

} // namespace

// Set over VLNet: each product text is written into its field of the
// device-information record (700) or, the board ID, of the product record
// (582).
TEST_F(TypedTextsLab, TheProductTextsTakeTheirFieldsOverTheSdk)
{
    using F = DeviceInfoFrame::ProductField;
    using TF = TextLimits::Field;
    struct Case {
        F field;
        TF limitField;
        const char* prefix;
        const char* suffix;
        int msg, offset, width; // where the device keeps it
    } cases[] = {
        { F::DeviceName, TF::DeviceName, "", "", 700, 168, 32 },
        { F::DeviceType, TF::DeviceType, "", "", 700, 136, 32 },
        { F::MainBoardName, TF::MainBoardName, "GK-DM-", "Z", 700, 16, 56 },
        { F::ProductType, TF::ProductType, "", "", 700, 72, 64 },
        { F::CustomType, TF::CustomType, "", "", 700, 200, 32 },
        { F::BoardId, TF::BoardId, "", "", 582, 8, 16 },
    };
    const int n = 0;
    PageLabWindow<DeviceInfoFrame> w(1);
    DeviceInfoFrame& page = *w.page;
    page.findChild<QLineEdit*>(QStringLiteral("m_pEditUser"))
        ->setText(QLatin1String(GKAppSetting::kDefaultUser));
    page.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"))
        ->setText(QLatin1String(GKAppSetting::kDefaultPassword));
    auto* set = page.findChild<QPushButton*>(QStringLiteral("m_pBtnSet"));
    const QList<DeviceInfo*> chosen = w.check({ n });
    for (const Case& c : cases) {
        const int limit = TextLimits::row(c.limitField, TextLimits::Transport::Vlnet)->bytes;
        for (const bool multibyte : { false, true }) {
            SCOPED_TRACE(page.productLabel(c.field)->text().toStdString());
            SCOPED_TRACE(multibyte);
            for (int f = 0; f < DeviceInfoFrame::ProductFieldCount; ++f)
                page.productCheck(F(f))->setChecked(f == c.field);
            const QString prefix = QLatin1String(c.prefix);
            const QString suffix = QLatin1String(c.suffix);
            const QByteArray before = storedRecord(n, c.msg);
            received(n);

            w.answers.messages.clear();
            page.productEdit(c.field)->setText(utf8Text(limit + 1, multibyte, prefix, suffix));
            set->click();
            ASSERT_EQ(w.answers.messageTextIds(), QList<int> { 348 });
            EXPECT_EQ(w.answers.messages.at(0).text, line(c.limitField, TextLimits::Transport::Vlnet));
            EXPECT_TRUE(set->isEnabled()) << "no batch";
            EXPECT_TRUE(onlyLogins(received(n))) << "nothing sent";
            EXPECT_EQ(storedRecord(n, c.msg), before);

            w.answers.messages.clear();
            const QString whole = utf8Text(limit, multibyte, prefix, suffix);
            page.productEdit(c.field)->setText(whole);
            ASSERT_TRUE(w.run(set, chosen, DeviceInfo::LastStatus));
            EXPECT_TRUE(w.answers.messages.empty());
            EXPECT_EQ(chosen[0]->lastStatus(), DeviceStatus::Succeeded);
            EXPECT_TRUE(received(n).contains(QStringLiteral("SET_PARAM %1").arg(c.msg)));
            EXPECT_EQ(fieldText(storedRecord(n, c.msg), c.offset, c.width), whole) << "whole";
            if (c.field == F::DeviceName) {
                EXPECT_EQ(QString::fromStdString(state(n)["name"].asString()), whole);
            }
            if (c.field == F::DeviceType) {
                EXPECT_EQ(QString::fromStdString(state(n)["model"].asString()), whole);
            }
        }
    }
}

// The change-device page over the transport that sends its texts: the web
// interface (the device's long name, 127 bytes; its model text, 35) or
// VLNet's device-information record (31 bytes each).
TEST_F(TypedTextsLab, TheNameAndTypeTakeTheFieldsOfTheTransportThatSendsThem)
{
    using TF = TextLimits::Field;
    using TT = TextLimits::Transport;
    struct Case {
        const char* what;
        int edition;
        int protocol;
        TT transport;
        const char* sent; // what the device receives at the limit
        int device;
    } cases[] = {
        { "web", 0, 0, TT::Web, "/API/Maintenance/Customfactory/Set", 1 },
        { "VLNet", 42, 1, TT::Vlnet, "SET_PARAM 700", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageLabWindow<ChangeDevice> w(c.protocol, c.edition);
        const ChangeDevice::Form& ui = w.page->form();
        ui.m_pEditUserName->setText(QLatin1String(GKAppSetting::kDefaultUser));
        ui.m_pEditPassWord->setText(QLatin1String(GKAppSetting::kDefaultPassword));
        const QList<DeviceInfo*> chosen = w.check({ c.device });
        for (const bool name : { true, false }) {
            const TF field = name ? TF::NewDeviceName : TF::NewDeviceType;
            const int limit = TextLimits::row(field, c.transport)->bytes;
            QLineEdit* edit = name ? ui.m_pEditDeviceName : ui.m_pEditDeviceType;
            const char* key = name ? "name" : "model";
            ui.m_pCheckDeviceName->setChecked(name);
            ui.m_pCheckDeviceType->setChecked(!name);
            for (const bool multibyte : { false, true }) {
                SCOPED_TRACE(key);
                SCOPED_TRACE(multibyte);
                const std::string before = state(c.device)[key].asString();
                received(c.device);

                w.answers.messages.clear();
                edit->setText(utf8Text(limit + 1, multibyte));
                ui.m_pBtnChange->click();
                ASSERT_EQ(w.answers.messageTextIds(), QList<int> { 348 });
                EXPECT_EQ(w.answers.messages.at(0).text, line(field, c.transport));
                EXPECT_TRUE(ui.m_pBtnChange->isEnabled()) << "no batch";
                EXPECT_TRUE(onlyLogins(received(c.device))) << "nothing sent";
                EXPECT_EQ(state(c.device)[key].asString(), before);

                w.answers.messages.clear();
                const QString whole = utf8Text(limit, multibyte);
                edit->setText(whole);
                ASSERT_TRUE(w.run(ui.m_pBtnChange, chosen, DeviceInfo::ChangeDeviceFamily));
                EXPECT_TRUE(w.answers.messages.empty());
                EXPECT_EQ(chosen[0]->status(DeviceInfo::ChangeDeviceFamily), DeviceStatus::Changed);
                EXPECT_TRUE(received(c.device).contains(QLatin1String(c.sent)));
                EXPECT_EQ(QString::fromStdString(state(c.device)[key].asString()), whole) << "whole";
            }
        }
    }
}

TEST_F(TypedTextsLab, TheChannelNameTakesTheDevicesFortyBytesOverBothTransports)
{
    const int n = 3;
    for (const int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        const TextLimits::Transport transport
            = protocol ? TextLimits::Transport::Vlnet : TextLimits::Transport::Web;
        PageLabWindow<OSDConfig> w(protocol);
        const OSDConfig::Form& ui = w.page->form();
        const QList<DeviceInfo*> chosen = w.check({ n });
        for (const bool multibyte : { false, true }) {
            SCOPED_TRACE(multibyte);
            const std::string before = state(n)["channels"][0]["name"].asString();
            received(n);
            w.answers.messages.clear();
            // Kana weigh one unit each in the page's rule for the name's
            // characters (at most 31): only the bytes refuse these.
            const QString over = multibyte
                ? QStringLiteral("Tor ") + QString(12, QChar(0x30AB)) + QStringLiteral("x")
                : QString(41, QLatin1Char('o'));
            ASSERT_EQ(over.toUtf8().size(), 41);
            ui.m_pEditChnName->setText(over);
            ui.m_pBtnSet->click();
            ASSERT_EQ(w.answers.messageTextIds(), QList<int> { 348 });
            EXPECT_EQ(w.answers.messages.at(0).text, line(TextLimits::Field::ChannelName, transport));
            EXPECT_TRUE(ui.m_pBtnSet->isEnabled()) << "no batch";
            EXPECT_TRUE(onlyLogins(received(n))) << "nothing sent";
            EXPECT_EQ(state(n)["channels"][0]["name"].asString(), before);

            w.answers.messages.clear();
            // Another name on each transport, so that each write shows.
            const QChar mark = QLatin1Char(protocol ? 'V' : 'W');
            const QString whole
                = multibyte ? mark + QStringLiteral("or ") + QString(12, QChar(0x30AB)) : QString(40, mark);
            ASSERT_EQ(whole.toUtf8().size(), 40);
            ui.m_pEditChnName->setText(whole);
            ASSERT_TRUE(w.run(ui.m_pBtnSet, chosen, DeviceInfo::OsdFamily));
            EXPECT_EQ(chosen[0]->status(DeviceInfo::OsdFamily), DeviceStatus::Succeeded);
            EXPECT_EQ(QString::fromStdString(state(n)["channels"][0]["name"].asString()), whole) << "whole";
        }
    }
}

// A device that keeps its passwords in the 8-byte layout over VLNet: a
// password of nine characters would be kept as its first eight, so the
// change fails with the slot's limit before the set and the device keeps
// its password; one of eight is set whole and logs in.
TEST_F(TypedTextsLab, ANewPasswordPastTheDevicesEightBytesIsRefusedBeforeTheSet)
{
    const int n = 4;
    setDevice(n, R"({"record":{"c32PasswordFlag":0}})");
    const QString old = QLatin1String(GKAppSetting::kDefaultPassword);
    const QString user = QLatin1String(GKAppSetting::kDefaultUser);
    PageLabWindow<ChangePassword> w(1);
    const auto edit = [&](const char* name) { return w.page->findChild<QLineEdit*>(QLatin1String(name)); };
    edit("m_pEditUserName")->setText(user);
    edit("m_pEditPassword")->setText(old);
    auto* modify = w.page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"));
    const QList<DeviceInfo*> chosen = w.check({ n });
    const std::string usersBefore = state(n)["users"].toStyledString();
    received(n);

    const QString nine = QStringLiteral("Nine_ch_9");
    edit("m_pEditNewPWD")->setText(nine);
    edit("m_pEditConfirmPWD")->setText(nine);
    ASSERT_TRUE(w.run(modify, chosen, DeviceInfo::PasswordFamily));
    EXPECT_EQ(chosen[0]->status(DeviceInfo::PasswordFamily), DeviceStatus::Failed);
    EXPECT_EQ(chosen[0]->statusReason(DeviceInfo::PasswordFamily),
        line(TextLimits::Field::EightBytePassword, TextLimits::Transport::Vlnet));
    EXPECT_FALSE(received(n).contains(QStringLiteral("SET_PARAM 505"))) << "nothing written";
    EXPECT_EQ(state(n)["users"].toStyledString(), usersBefore);

    const QString eight = QStringLiteral("Eight_c8");
    edit("m_pEditNewPWD")->setText(eight);
    edit("m_pEditConfirmPWD")->setText(eight);
    ASSERT_TRUE(w.run(modify, chosen, DeviceInfo::PasswordFamily));
    EXPECT_EQ(chosen[0]->status(DeviceInfo::PasswordFamily), DeviceStatus::Succeeded);
    EXPECT_TRUE(received(n).contains(QStringLiteral("SET_PARAM 505")));
    // The first user record is the device's main account, which the change
    // writes.
    EXPECT_EQ(state(n)["users"][0]["password"].asString(), "Eight_c8") << state(n)["users"].toStyledString();
}
