// The typed texts of the pages against simulated devices, through the
// pages' own edits and buttons, one case per row of the limit table
// (TextLimits) that a batch page sends, in letters and in characters of
// several bytes: a text one past the row, typed, is refused at its last
// character and, pasted, refused whole, with the row's line at the edit;
// set by the program, Set refuses it with the row's line and nothing of it
// reaches the device (devsim's `received`, its stored state); a text at the
// row, typed, reaches the device whole. A row added to the table without a
// case here does not compile (the switch in `open`). Beside the table: a
// new password past a device's 8-byte slot, which the page cannot know.
#include "PageLab.h"
#include "SizedTexts.h"
#include "devices/params/TextLimits.h"
#include "devices/ui/TextLimitEdit.h"
#include "pages/ui/ChangeDevice.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/OSDConfig.h"
#include "shell/TextTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace test_typed_texts_lab
{

namespace
{

constexpr int kDevices = 8;

using TF = TextLimits::Field;
using TT = TextLimits::Transport;

// A page of the table's rows opened on one device, type-erased: its edit,
// what else the send needs, the button, how the device shows the field.
struct Stage {
    std::shared_ptr<void> window; // the page's PageLabWindow
    DialogAnswers* answers = nullptr;
    QLineEdit* edit = nullptr;
    // The confirmation of a new password: takes the same text.
    QLineEdit* confirm = nullptr;
    QPushButton* button = nullptr;
    // Presses the button and waits for the batch's end.
    std::function<bool(QPushButton*, DeviceInfo*, int family)> run;
    DeviceInfo* device = nullptr;
    int n = -1; // devsim's number of the device
    int family = 0;
    int succeeded = 0;
    // What the device holds in the field.
    std::function<QString()> held;
    // The texts of the row: a character several bytes long where the
    // row's other limits leave room for it (ideographs; kana for the
    // channel name's bytes, which the width would refuse first), fixed
    // ends where the page wants them.
    QChar wide = QChar(0x4E2D);
    bool multibyte = true;
    // Letters alone reach the limit before another row of the edit.
    bool letters = true;
    QString prefix, suffix;
};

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
    static QString line(TF field, TT transport)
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

    template <class Page>
    static std::shared_ptr<PageLabWindow<Page>> window(Stage& s, int protocol, int edition, int n)
    {
        auto w = std::make_shared<PageLabWindow<Page>>(protocol, edition);
        s.window = w;
        s.answers = &w->answers;
        const QList<DeviceInfo*> chosen = w->check({ n });
        s.device = chosen.value(0);
        s.n = n;
        PageLabWindow<Page>* page = w.get();
        s.run = [page](QPushButton* button, DeviceInfo* d, int family) {
            return page->run(button, { d }, family);
        };
        return w;
    }

    // The page that sends `row`, on a device of its own, ready for the
    // field's texts; a row no batch page sends to a device's keeping says
    // where it is held instead (`elsewhere`), and opens nothing.
    static std::optional<Stage> open(const TextLimits::Row& row, std::string& elsewhere)
    {
        Stage s;
        const int protocol = row.transport == TT::Vlnet ? 1 : 0;
        using F = DeviceInfoFrame::ProductField;
        const auto product = [&](F field, int msg, int offset, int width) {
            const int n = 0;
            auto w = window<DeviceInfoFrame>(s, 1, 0, n);
            DeviceInfoFrame& page = *w->page;
            page.findChild<QLineEdit*>(QStringLiteral("m_pEditUser"))
                ->setText(QLatin1String(GKAppSetting::kDefaultUser));
            page.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"))
                ->setText(QLatin1String(GKAppSetting::kDefaultPassword));
            for (int f = 0; f < DeviceInfoFrame::ProductFieldCount; ++f)
                page.productCheck(F(f))->setChecked(f == field);
            s.edit = page.productEdit(field);
            s.button = page.findChild<QPushButton*>(QStringLiteral("m_pBtnSet"));
            s.family = DeviceInfo::LastStatus;
            s.succeeded = DeviceStatus::Succeeded;
            s.held = [n, msg, offset, width] { return fieldText(storedRecord(n, msg), offset, width); };
        };
        switch (row.field) {
        case TF::MainBoardName:
            product(F::MainBoardName, 700, 16, 56);
            s.prefix = QStringLiteral("GK-DM-");
            s.suffix = QStringLiteral("Z");
            return s;
        case TF::ProductType:
            product(F::ProductType, 700, 72, 64);
            return s;
        case TF::DeviceType:
            product(F::DeviceType, 700, 136, 32);
            return s;
        case TF::DeviceName:
            product(F::DeviceName, 700, 168, 32);
            return s;
        case TF::CustomType:
            product(F::CustomType, 700, 200, 32);
            return s;
        case TF::BoardId:
            product(F::BoardId, 582, 8, 16);
            return s;
        case TF::ModifyUser:
        case TF::ModifyPassword:
            elsewhere = "the credentials a Modify over VLNet carries are checked by the device, not kept "
                        "(DeviceInfoPage.ModifyHoldsTheCredentialsAndAddressesToTheirFields)";
            return std::nullopt;
        case TF::NewDeviceName:
        case TF::NewDeviceType: {
            // Over VLNet only for an edition that sends them so.
            const int n = protocol ? 2 : 1;
            auto w = window<ChangeDevice>(s, protocol, protocol ? 42 : 0, n);
            const ChangeDevice::Form& ui = w->page->form();
            ui.m_pEditUserName->setText(QLatin1String(GKAppSetting::kDefaultUser));
            ui.m_pEditPassWord->setText(QLatin1String(GKAppSetting::kDefaultPassword));
            const bool name = row.field == TF::NewDeviceName;
            ui.m_pCheckDeviceName->setChecked(name);
            ui.m_pCheckDeviceType->setChecked(!name);
            s.edit = name ? ui.m_pEditDeviceName : ui.m_pEditDeviceType;
            s.button = ui.m_pBtnChange;
            s.family = DeviceInfo::ChangeDeviceFamily;
            s.succeeded = DeviceStatus::Changed;
            const char* key = name ? "name" : "model";
            s.held = [n, key] { return QString::fromStdString(state(n)[key].asString()); };
            return s;
        }
        case TF::ChannelName:
        case TF::ChannelNameWidth: {
            const int n = 3;
            auto w = window<OSDConfig>(s, protocol, 0, n);
            s.edit = w->page->form().m_pEditChnName;
            s.button = w->page->form().m_pBtnSet;
            s.family = DeviceInfo::OsdFamily;
            s.succeeded = DeviceStatus::Succeeded;
            if (row.field == TF::ChannelName) {
                s.wide = QChar(0x30AB); // a kana: three bytes, one of width
                s.letters = false; // 40 letters are past the width
            }
            s.held = [n] { return QString::fromStdString(state(n)["channels"][0]["name"].asString()); };
            return s;
        }
        case TF::NewPassword:
        case TF::EightBytePassword:
            elsewhere = "the password page holds a new password to its own 16 bytes, below these "
                        "slots but the 8-byte one, which its worker refuses "
                        "(ANewPasswordPastTheDevicesEightBytesIsRefusedBeforeTheSet); the dialog's user "
                        "page holds its edits to them (test_user_page_lab)";
            return std::nullopt;
        case TF::AccountUser:
            elsewhere = "the login's user name, which travels whole; the worker holds it to the slot's 32 "
                        "bytes (PasswordChange::refusal)";
            return std::nullopt;
        case TF::PasswordPageNewPassword: {
            // Each transport changes a device of its own: the password
            // stays changed.
            const int n = protocol ? 5 : 6;
            auto w = window<ChangePassword>(s, protocol, 0, n);
            const auto named = [&](const char* name) {
                return w->page->template findChild<QLineEdit*>(QLatin1String(name));
            };
            // The main account's: the 32-byte layout writes the login's name
            // into the main account's record beside the password.
            named("m_pEditUserName")->setText(QStringLiteral("admin"));
            named("m_pEditPassword")->setText(QLatin1String(GKAppSetting::kDefaultPassword));
            s.edit = named("m_pEditNewPWD");
            s.confirm = named("m_pEditConfirmPWD");
            s.button = w->page->template findChild<QPushButton*>(QStringLiteral("m_pBtnModify"));
            s.family = DeviceInfo::PasswordFamily;
            s.succeeded = DeviceStatus::Succeeded;
            // As the devices' rules want a password: letters of both cases
            // and digits (an accent would count as a sign they refuse).
            s.multibyte = false;
            s.held = [n] { return QString::fromStdString(state(n)["users"][0]["password"].asString()); };
            return s;
        }
        case TF::FirstPassword:
        case TF::ActivationPassword:
            elsewhere = "a password the devices' own rules hold to 64 bytes at most: its edits at their "
                        "length and the device's bytes in PasswordPathsLab."
                        "WhatEachPathSetsLogsInOverEitherTransportOrIsRefusedBeforeSending";
            return std::nullopt;
        case TF::LoginPassword:
            elsewhere = "a login's password, kept by no device: every login field takes every password "
                        "the program sets (PasswordPathsLab.WhatEachPathSetsLogsInOverEitherTransportOr"
                        "IsRefusedBeforeSending, PasswordEdit.RefusesWhatCannotGoWithTheRuleThatRefusesIt)";
            return std::nullopt;
        case TF::FieldCount:
            break;
        }
        ADD_FAILURE() << "no row of that field";
        return std::nullopt;
    }

    // A text `units` long in the row's measure: bytes of UTF-8 with the
    // stage's wide character after the letters, or on-screen width with
    // ideographs (3 each) after the letters, or characters of a password
    // the devices' rules take.
    static QString sized(const TextLimits::Row& row, const Stage& s, int units, bool multibyte)
    {
        if (row.measure == TextLimits::Measure::OsdWidth) {
            const int ideographs = multibyte ? (units - 1) / 3 : 0;
            return QString(units - 3 * ideographs, QLatin1Char('n')) + QString(ideographs, QChar(0x4E2D));
        }
        if (!s.multibyte) {
            const QString pattern = QStringLiteral("Tq7Rm4Kx9Wb2Hz5");
            return pattern.repeated(units / pattern.size() + 1).left(units);
        }
        return utf8Text(units, multibyte, s.prefix, s.suffix, s.wide);
    }

    // Types `text` at the edit's cursor, key by key, as a keyboard does.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &release);
        }
    }
    static void paste(QLineEdit* edit, const QString& text)
    {
        QApplication::clipboard()->setText(text);
        edit->paste();
    }
};

} // namespace

TEST_F(TypedTextsLab, EveryRowOfThePagesIsRefusedPastItAndReachesTheDeviceWholeAtIt)
{
    int driven = 0;
    for (int i = 0; i < TextLimits::rowCount(); ++i) {
        const TextLimits::Row& row = TextLimits::rowAt(i);
        SCOPED_TRACE(row.deviceField);
        SCOPED_TRACE(row.transport == TT::Vlnet ? "over VLNet" : "over the web interface");
        std::string elsewhere;
        std::optional<Stage> opened = open(row, elsewhere);
        if (!opened) {
            EXPECT_FALSE(elsewhere.empty());
            std::printf("[ elsewhere ] %s: %s\n", row.deviceField, elsewhere.c_str());
            continue;
        }
        Stage& s = *opened;
        ASSERT_TRUE(s.device && s.edit && s.button);
        ++driven;
        const QString refusal = TextLimits::refusal(row);
        const int n = s.n;
        for (const bool multibyte : { false, true }) {
            if (multibyte ? !s.multibyte : !s.letters)
                continue;
            SCOPED_TRACE(multibyte ? "several bytes a character" : "letters");
            const QString at = sized(row, s, row.bytes, multibyte);
            const QString over = sized(row, s, row.bytes + 1, multibyte);
            ASSERT_TRUE(TextLimits::fits(row, at));
            ASSERT_FALSE(TextLimits::fits(row, over));

            // Typed: its last character is refused, the limit said at the edit.
            s.edit->clear();
            int rejected = 0;
            const QMetaObject::Connection counting
                = QObject::connect(s.edit, &QLineEdit::inputRejected, [&rejected] { ++rejected; });
            type(s.edit, over);
            EXPECT_EQ(s.edit->text(), over.left(over.size() - 1)) << "the last character only is refused";
            EXPECT_EQ(rejected, 1);
            QApplication::processEvents();
            EXPECT_TRUE(s.edit->toolTip().split(QLatin1Char('\n')).contains(refusal));
            EXPECT_EQ(TextLimitEdit::shownRefusal(s.edit), refusal) << "said at the edit";
            // Pasted: refused whole, nothing of it cut in.
            s.edit->clear();
            paste(s.edit, over);
            EXPECT_EQ(s.edit->text(), QString());
            EXPECT_EQ(rejected, 2);
            QObject::disconnect(counting);

            // Set by the program: Set refuses it before anything is sent.
            const QString before = s.held();
            received(n);
            s.answers->messages.clear();
            s.edit->setText(over);
            if (s.confirm)
                s.confirm->setText(over);
            s.button->click();
            ASSERT_EQ(s.answers->messageTextIds(), QList<int> { TextLimits::refusalText(row) });
            EXPECT_EQ(s.answers->messages.at(0).text, refusal);
            EXPECT_TRUE(s.button->isEnabled()) << "no batch";
            EXPECT_TRUE(onlyLogins(received(n))) << "nothing sent";
            EXPECT_EQ(s.held(), before);

            // At the limit, typed: the device holds it whole.
            s.answers->messages.clear();
            s.edit->clear();
            type(s.edit, at);
            ASSERT_EQ(s.edit->text(), at);
            if (s.confirm) {
                s.confirm->clear();
                type(s.confirm, at);
                ASSERT_EQ(s.confirm->text(), at);
            }
            ASSERT_TRUE(s.run(s.button, s.device, s.family));
            EXPECT_TRUE(s.answers->messages.empty());
            EXPECT_EQ(s.device->status(s.family), s.succeeded)
                << s.device->statusReason(s.family).toStdString();
            EXPECT_FALSE(onlyLogins(received(n))) << "sent";
            EXPECT_EQ(s.held(), at) << "whole";
        }
    }
    EXPECT_GE(driven, 14) << "the rows the batch pages send";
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
    EXPECT_EQ(chosen[0]->statusReason(DeviceInfo::PasswordFamily), line(TF::EightBytePassword, TT::Vlnet));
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

} // namespace test_typed_texts_lab
