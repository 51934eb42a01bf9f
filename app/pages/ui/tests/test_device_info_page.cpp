// The network and product settings page, headless on the page fixture:
// Modify (the required fields, the consecutive addresses and their check
// against the mask, the gateway and mask as addresses, the credentials
// VLNet's record carries), Set (the checks in their order, each text held
// to its field's limit and refused past it, the record and the two
// texts), Default, PTZ Default and Enable NTP, the faces by edition, the
// credentials' presets, the product fields' labels (a click ticks the box,
// the label names it), the busy state that leaves the tool bar alone, and
// Search, which waits while a listed device is busy and never deletes a
// device itself.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "SizedTexts.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "shell/GKAppSetting.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace test_device_info_page
{

namespace
{

using Fixture = PageFixture<DeviceInfoFrame>;
using F = DeviceInfoFrame;

ShellTestOptions edition(int e, int protocol = 0)
{
    ShellTestOptions o;
    o.edition = e;
    o.curpro = protocol;
    return o;
}

template <class W> W* child(Fixture& f, const char* name)
{
    W* w = f.page->findChild<W*>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

void setText(Fixture& f, const char* edit, const QString& text)
{
    child<QLineEdit>(f, edit)->setText(text);
}

void fillNetwork(Fixture& f, const QString& start = QStringLiteral("10.0.0.254"),
    const QString& port = QStringLiteral("9000"), const QString& gateway = QStringLiteral("10.0.0.1"),
    const QString& mask = QStringLiteral("255.255.0.0"))
{
    setText(f, "m_pEditStartIP", start);
    setText(f, "m_pEditMediaPort", port);
    setText(f, "m_pEditGateway", gateway);
    setText(f, "m_pEditNetmask", mask);
}

// Only the given product fields checked, with their texts.
void product(Fixture& f, std::initializer_list<std::pair<F::ProductField, QString>> fields)
{
    for (int i = 0; i < F::ProductFieldCount; ++i) {
        f.page->productCheck(F::ProductField(i))->setChecked(false);
        f.page->productEdit(F::ProductField(i))->clear();
    }
    for (const auto& field : fields) {
        f.page->productCheck(field.first)->setChecked(true);
        f.page->productEdit(field.first)->setText(field.second);
    }
}

QString fieldText(const char* field, std::size_t width)
{
    return QString::fromUtf8(field, int(strnlen(field, width)));
}

} // namespace

TEST(DeviceInfoPage, FacesPresetsAndTexts)
{
    {
        Fixture f;
        EXPECT_EQ(f.page->faces()->currentIndex(), 0);
        // The password edits hold the default password, the user edits the user.
        EXPECT_EQ(child<QLineEdit>(f, "m_pEditUser")->text(), GKAppSetting::instance()->defaultUser());
        EXPECT_EQ(
            child<QLineEdit>(f, "m_pEditPassword")->text(), GKAppSetting::instance()->defaultPassword());
        for (int i = 0; i < F::ProductFieldCount; ++i)
            EXPECT_TRUE(f.page->productCheck(F::ProductField(i))->isChecked()) << i;
        // The edit holds the media port over either protocol, and says so.
        EXPECT_EQ(child<QLabel>(f, "m_pLabelMediaPort")->text(), TextTable::text(33)) << "web interface";
        EXPECT_EQ(child<QLabel>(f, "m_pLabelDeviceName")->text(), TextTable::text(101));
        EXPECT_EQ(child<QPushButton>(f, "m_pBtnPTZDefault")->text(), TextTable::text(111));
    }
    {
        Fixture f(edition(22));
        EXPECT_EQ(f.page->faces()->currentIndex(), 1) << "the time face";
    }
    {
        Fixture f(edition(0, 1));
        EXPECT_EQ(child<QLabel>(f, "m_pLabelMediaPort")->text(), TextTable::text(33)) << "VLNet";
    }
    {
        // Edition 8 keeps its own default password, which the user text is not.
        Fixture f(edition(8));
        EXPECT_EQ(child<QLineEdit>(f, "m_pEditPassword")->text(), QStringLiteral("508214"));
        EXPECT_EQ(child<QLineEdit>(f, "m_pEditPassword_2")->text(), QStringLiteral("508214"));
        EXPECT_NE(child<QLineEdit>(f, "m_pEditUser")->text(), QStringLiteral("508214"));
        // The settings' new default password does not reach this page.
        QCoreApplication::postEvent(f.page.get(), new QEvent(PasswordChangedEvent));
        QApplication::sendPostedEvents();
        EXPECT_EQ(child<QLineEdit>(f, "m_pEditPassword")->text(), QStringLiteral("508214"));
    }
}

TEST(DeviceInfoPage, AFieldsLabelTicksItsBoxAndNamesIt)
{
    Fixture f;
    f.page->show();
    for (int i = 0; i < F::ProductFieldCount; ++i) {
        SCOPED_TRACE(i);
        QCheckBox* box = f.page->productCheck(F::ProductField(i));
        QLabel* label = f.page->productLabel(F::ProductField(i));
        ASSERT_TRUE(box->isChecked());
        QSignalSpy clicked(box, &QCheckBox::clicked);
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked());
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(clicked.count(), 2) << "as a click on the box";
        QTest::mouseClick(label, Qt::RightButton);
        EXPECT_TRUE(box->isChecked()) << "the right button ticks nothing";

        // The label is the box's name to a screen reader.
        EXPECT_EQ(label->buddy(), box);
        EXPECT_EQ(box->accessibleName(), TextTable::text(96 + i));
        QAccessibleInterface* named = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->text(QAccessible::Name), label->text());

        // While the page works its boxes are off, and so are their labels.
        box->setEnabled(false);
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        box->setEnabled(true);
    }
}

TEST(DeviceInfoPage, ModifyRefusesAMissingFieldWithTheFocusOnIt)
{
    struct Case {
        const char* start;
        const char* port;
        const char* gateway;
        const char* mask;
        const char* focus;
    } cases[] = {
        { "", "9000", "10.0.0.1", "255.255.0.0", "m_pEditStartIP" },
        { "10.0.0.2", "", "10.0.0.1", "255.255.0.0", "m_pEditMediaPort" },
        { "10.0.0.2", "0", "10.0.0.1", "255.255.0.0", "m_pEditMediaPort" },
        { "10.0.0.2", "70000", "10.0.0.1", "255.255.0.0", "m_pEditMediaPort" },
        { "10.0.0.2", "9000", "", "255.255.0.0", "m_pEditGateway" },
        { "10.0.0.2", "9000", "10.0.0.1", "", "m_pEditNetmask" },
        { "", "", "", "", "m_pEditStartIP" },
    };
    Fixture f;
    f.page->activateWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        f.answers.messages.clear();
        fillNetwork(f, c.start, c.port, c.gateway, c.mask);
        f.page->on_m_pBtnModify_clicked(); // nothing checked either: 104 comes first
        ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 104 });
        const Dialogs::MessageRequest& m = f.answers.messages.at(0);
        EXPECT_EQ(m.titleId, 110);
        EXPECT_EQ(m.iconKind, int(GKMessageBox::WarningIcon));
        EXPECT_EQ(m.dialogStyleSheet, QStringLiteral("border:1px solid rgb(134, 134, 134);"));
        EXPECT_EQ(f.page->focusWidget(), child<QLineEdit>(f, c.focus));
    }
    EXPECT_TRUE(f.tasks.empty());
}

TEST(DeviceInfoPage, ModifyGivesConsecutiveAddressesAndTheSameSettings)
{
    Fixture f;
    f.check(1);
    f.check(2);
    f.check(4);
    fillNetwork(f);
    f.page->on_m_pBtnModify_clicked();
    EXPECT_TRUE(f.answers.messages.empty());
    ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[1], f.devices[2], f.devices[4] }));
    QStringList ips;
    for (const PageFixtureTask& t : f.tasks) {
        DeviceInfo* d = t.device;
        EXPECT_EQ(t.function, &DeviceInfo::doModifyWork);
        ips << d->newIp;
        EXPECT_EQ(d->newMediaPort, 9000);
        EXPECT_EQ(d->newWebPort, 80);
        EXPECT_EQ(d->newGateway, QStringLiteral("10.0.0.1"));
        EXPECT_EQ(d->newMask, QStringLiteral("255.255.0.0"));
        EXPECT_EQ(d->addressMode, 1);
        EXPECT_EQ(d->user, GKAppSetting::instance()->defaultUser());
        EXPECT_EQ(d->lastStatus(), DeviceStatus::Pending);
        EXPECT_EQ(d->deviceInfoPage, f.page.get());
    }
    EXPECT_EQ(ips, (QStringList { "10.0.0.254", "10.0.0.255", "10.0.1.0" }));
    // The page is busy; the tool bar stays usable.
    EXPECT_TRUE(f.page->isBatchRunning());
    EXPECT_FALSE(child<QPushButton>(f, "m_pBtnModify")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(f, "m_pEditDeviceName")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(f, "m_pBtnSearch")->isEnabled());
    EXPECT_TRUE(f.bar->button(ToolBarButton::Upgrade)->isEnabled());
    // Every report with removal: the page's event 1006 ends the batch.
    for (const PageFixtureTask& t : f.tasks)
        f.page->removeWorkDevice(t.device, true);
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents();
    EXPECT_FALSE(f.page->isBatchRunning());
    EXPECT_TRUE(child<QPushButton>(f, "m_pBtnModify")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(f, "m_pBtnSearch")->isEnabled());
}

TEST(DeviceInfoPage, ModifyWithAStartThatIsNoAddressKeepsTheOthersOwn)
{
    Fixture f;
    f.checkAll();
    fillNetwork(f, QStringLiteral("10.0.0.01"));
    f.page->on_m_pBtnModify_clicked();
    ASSERT_EQ(f.tasks.size(), 5u);
    EXPECT_EQ(f.tasks[0].device->newIp, QStringLiteral("10.0.0.01")) << "the worker refuses it";
    for (std::size_t i = 1; i < f.tasks.size(); ++i) {
        EXPECT_EQ(f.tasks[i].device->newIp, f.tasks[i].device->ip());
        EXPECT_EQ(f.tasks[i].device->newMask, QStringLiteral("255.255.0.0"));
        EXPECT_EQ(f.tasks[i].device->addressMode, 1);
    }
}

// Addresses that cannot work refuse the whole batch before anything is
// sent; an address held by another listed device only warns.
TEST(DeviceInfoPage, ModifyChecksTheBatchAgainstTheMask)
{
    struct Case {
        const char* start;
        const char* mask;
        bool refused;
    } cases[] = {
        { "192.168.1.253", "255.255.255.0", true }, // .255, the broadcast address
        { "192.168.1.254", "255.255.0.0", false }, // .254, .255, 192.168.2.0
        { "192.168.1.0", "255.255.255.0", true }, // the network address
        { "192.168.1.100", "255.255.255.0", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SCOPED_TRACE(c.mask);
        Fixture f;
        f.check(0);
        f.check(1);
        f.check(2);
        fillNetwork(f, c.start, QStringLiteral("9000"), QStringLiteral("192.168.1.1"), c.mask);
        f.page->on_m_pBtnModify_clicked();
        if (c.refused) {
            EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 326 });
            EXPECT_EQ(f.answers.messages.at(0).titleId, 110);
            EXPECT_TRUE(f.tasks.empty());
            EXPECT_EQ(f.devices[0]->lastStatus(), -1) << "no device touched";
            EXPECT_FALSE(f.page->isBatchRunning());
        } else {
            EXPECT_TRUE(f.answers.messages.empty());
            EXPECT_EQ(f.tasks.size(), 3u);
        }
    }
    // 192.168.1.4 is listed: the batch goes, with a warning in the log.
    Fixture f;
    f.check(0);
    fillNetwork(f, QStringLiteral("192.168.1.4"), QStringLiteral("9000"), QStringLiteral("192.168.1.1"),
        QStringLiteral("255.255.255.0"));
    f.page->on_m_pBtnModify_clicked();
    EXPECT_EQ(f.tasks.size(), 1u);
}

TEST(DeviceInfoPage, SetChecksInOrderBeforeTheCheckedRows)
{
    struct Case {
        int edition;
        std::initializer_list<std::pair<F::ProductField, QString>> fields;
        int text; // 0: passes (then 51, nothing checked)
    } cases[] = {
        { 0, {}, 104 },
        { 0, { { F::DeviceName, "" } }, 104 },
        { 0, { { F::KeyId, "0x1" }, { F::CustomType, "" } }, 104 },
        { 0, { { F::MainBoardName, "GK-DM-a" } }, 105 },
        { 0, { { F::MainBoardName, "GK-DM-A" } }, 0 },
        { 0, { { F::MainBoardName, "GK-XX-A" } }, 105 },
        { 0, { { F::MainBoardName, "TOQ-DM-A" } }, 105 },
        { 8, { { F::MainBoardName, "TOQ-CM-Z" } }, 0 },
        { 8, { { F::MainBoardName, "GK-DM-A" } }, 106 },
        { 8, { { F::MainBoardName, "TOQ-DM-1" } }, 106 },
        { 0, { { F::FunctionCode, "12a" } }, 107 },
        { 0, { { F::FunctionCode, "-9223372036854775808" } }, 0 },
        { 0, { { F::FunctionCode, "9223372036854775808" } }, 107 },
        { 0, { { F::BoardId, "12345678901234567" } }, 108 },
        // 16 characters, 48 bytes: past the 15 bytes the device reads.
        { 0, { { F::BoardId, QString(16, QChar(0x4e2d)) } }, 348 },
        { 0, { { F::BoardId, QString(15, QLatin1Char('b')) } }, 0 },
        { 0, { { F::BoardId, QString(16, QLatin1Char('b')) } }, 348 },
        { 0, { { F::KeyId, "0X1A" } }, 0 },
        { 0, { { F::KeyId, "0x" } }, 0 },
        { 0, { { F::KeyId, "0x1G" } }, 109 },
        { 0, { { F::KeyId, "1A" } }, 109 },
        { 0, { { F::KeyId, "0xFFFFFFFF" } }, 0 },
        { 0, { { F::KeyId, "0x1FFFFFFFF" } }, 109 }, // nine digits: no 32-bit word
        // The order: main-board name before function code before board ID
        // before key ID.
        { 0,
            { { F::KeyId, "zz" }, { F::BoardId, "12345678901234567" }, { F::FunctionCode, "x" },
                { F::MainBoardName, "bad" } },
            105 },
        { 0, { { F::KeyId, "zz" }, { F::BoardId, "12345678901234567" }, { F::FunctionCode, "x" } }, 107 },
        { 0, { { F::KeyId, "zz" }, { F::BoardId, "12345678901234567" } }, 108 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        Fixture f(edition(c.edition));
        f.page->activateWindow();
        product(f, c.fields);
        f.page->on_m_pBtnSet_clicked();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { c.text ? c.text : 51 });
        EXPECT_EQ(f.answers.messages.at(0).titleId, 110);
        if (c.text == 105 || c.text == 106) {
            EXPECT_EQ(f.page->focusWidget(), f.page->productEdit(F::MainBoardName));
        }
        if (c.text == 107) {
            EXPECT_TRUE(f.page->productEdit(F::FunctionCode)->text().isEmpty());
        }
        EXPECT_TRUE(f.tasks.empty());
    }
}

// Every text field of Set, at its field's limit and one byte past it, in
// letters and in ideographs: past it the whole Set is refused with the
// field's line and the focus on it, nothing built or sent; at it the record
// carries the text whole.
TEST(DeviceInfoPage, SetRefusesATextItsFieldWouldCutAndSendsOneAtItsLimitWhole)
{
    const struct {
        F::ProductField field;
        int limit;
        int label;
        const char* prefix; // a main-board name's checks want its form
        const char* suffix;
    } fields[] = {
        { F::BoardId, 15, 97, "", "" },
        { F::MainBoardName, 55, 98, "GK-DM-", "Z" },
        { F::ProductType, 63, 99, "", "" },
        { F::DeviceType, 31, 100, "", "" },
        { F::DeviceName, 31, 101, "", "" },
        { F::CustomType, 31, 103, "", "" },
    };
    for (const auto& c : fields) {
        for (const bool multibyte : { false, true }) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(multibyte);
            const QString prefix = QLatin1String(c.prefix);
            const QString suffix = QLatin1String(c.suffix);
            {
                Fixture f;
                f.check(0);
                const QString over = utf8Text(c.limit + 1, multibyte, prefix, suffix);
                ASSERT_EQ(over.toUtf8().size(), c.limit + 1);
                product(f, { { c.field, over } });
                f.page->activateWindow();
                f.page->on_m_pBtnSet_clicked();
                ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 348 });
                EXPECT_EQ(f.answers.messages.at(0).text,
                    TextTable::text(348).arg(TextTable::text(c.label)).arg(c.limit));
                EXPECT_EQ(f.answers.messages.at(0).titleId, 110);
                EXPECT_EQ(f.page->focusWidget(), f.page->productEdit(c.field));
                EXPECT_TRUE(f.tasks.empty());
                EXPECT_EQ(f.devices[0]->lastStatus(), -1) << "no device touched";
                EXPECT_EQ(f.page->productEdit(c.field)->text(), over) << "the text stays as typed";
            }
            Fixture f;
            f.check(0);
            const QString whole = utf8Text(c.limit, multibyte, prefix, suffix);
            product(f, { { c.field, whole } });
            f.page->on_m_pBtnSet_clicked();
            ASSERT_TRUE(f.answers.messages.empty());
            ASSERT_EQ(f.tasks.size(), 1u);
            DeviceInfo* d = f.tasks[0].device;
            if (c.field == F::BoardId) {
                EXPECT_EQ(d->customTypeText, whole) << "the board ID goes whole";
                continue;
            }
            VLNET_DEVICE_INFO_RECORD r;
            std::memcpy(&r, d->sdkDevInfo.constData(), sizeof r);
            const char* field = c.field == F::MainBoardName ? r.main_board_name
                : c.field == F::ProductType                 ? r.product_type
                : c.field == F::DeviceType                  ? r.device_type
                : c.field == F::DeviceName                  ? r.device_name
                                                            : r.custom_type;
            EXPECT_EQ(fieldText(field, std::size_t(c.limit) + 1), whole);
            EXPECT_EQ(field[c.limit], 0) << "the zero the device reads up to";
        }
    }
}

TEST(DeviceInfoPage, SetBuildsTheRecordOfTheCheckedFields)
{
    Fixture f;
    f.check(0);
    f.check(3);
    // 31 bytes: "名" is three bytes.
    const QString name = QStringLiteral("a") + QString(10, QChar(0x540d));
    ASSERT_EQ(name.toUtf8().size(), 31);
    product(f, { { F::DeviceName, name } });
    f.page->on_m_pBtnSet_clicked();
    ASSERT_TRUE(f.answers.messages.empty());
    ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[0], f.devices[3] }));
    for (const PageFixtureTask& t : f.tasks) {
        EXPECT_EQ(t.function, &DeviceInfo::doSetInfoWork);
        ASSERT_EQ(t.device->sdkDevInfo.size(), 1032);
        VLNET_DEVICE_INFO_RECORD r;
        std::memcpy(&r, t.device->sdkDevInfo.constData(), sizeof r);
        EXPECT_EQ(r.size, 1032u);
        EXPECT_EQ(r.changes, 32u) << "the device name only";
        EXPECT_EQ(fieldText(r.device_name, sizeof r.device_name), name) << "whole";
        VLNET_DEVICE_INFO_RECORD zero {};
        std::memset(&zero, 0, sizeof zero);
        std::memset(r.device_name, 0, sizeof r.device_name);
        r.size = 0;
        r.changes = 0;
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0) << "nothing else";
        EXPECT_TRUE(t.device->functionCodeText.isEmpty());
        EXPECT_TRUE(t.device->customTypeText.isEmpty());
        EXPECT_EQ(t.device->lastStatus(), DeviceStatus::Pending);
    }

    // Every field.
    Fixture g;
    g.check(0);
    const QString productType = QString(21, QChar(0x4e2d)); // 63 bytes
    product(g,
        { { F::KeyId, "0x1A" }, { F::BoardId, QString(5, QChar(0x4e2d)) },
            { F::MainBoardName, QStringLiteral("GK-DM-") + QString(16, QChar(0x4e2d)) + QStringLiteral("Z") },
            { F::ProductType, productType }, { F::DeviceType, "IPC-9000" }, { F::DeviceName, "Gate" },
            { F::FunctionCode, "-42" }, { F::CustomType, QString(31, QLatin1Char('c')) } });
    g.page->on_m_pBtnSet_clicked();
    ASSERT_TRUE(g.answers.messages.empty());
    ASSERT_EQ(g.tasks.size(), 1u);
    DeviceInfo* d = g.tasks[0].device;
    VLNET_DEVICE_INFO_RECORD r;
    std::memcpy(&r, d->sdkDevInfo.constData(), sizeof r);
    EXPECT_EQ(r.changes, 0x01u | 0x08u | 0x10u | 0x20u | 0x40u | 0x80u);
    EXPECT_EQ(fieldText(r.main_board_name, sizeof r.main_board_name),
        QStringLiteral("GK-DM-") + QString(16, QChar(0x4e2d)) + QStringLiteral("Z"))
        << "55 bytes";
    EXPECT_EQ(fieldText(r.product_type, sizeof r.product_type), productType) << "63 bytes";
    EXPECT_EQ(r.product_type[63], 0);
    EXPECT_EQ(fieldText(r.device_type, sizeof r.device_type), QStringLiteral("IPC-9000"));
    EXPECT_EQ(fieldText(r.device_name, sizeof r.device_name), QStringLiteral("Gate"));
    EXPECT_EQ(fieldText(r.custom_type, sizeof r.custom_type), QString(31, QLatin1Char('c')));
    EXPECT_EQ(r.function_code, -42);
    EXPECT_EQ(d->functionCodeText, QStringLiteral("0x1A")) << "the key ID";
    EXPECT_EQ(d->customTypeText, QString(5, QChar(0x4e2d))) << "the board ID: 15 bytes";
    EXPECT_EQ(std::memcmp(&r, &g.page->deviceInfoRecord(), sizeof r), 0);
}

// The edits refuse a keystroke or a paste past their field while the user
// types, and say why; a text the program set past it can still be edited
// down.
TEST(DeviceInfoPage, TheProductEditsRefuseTypingPastTheirField)
{
    Fixture f;
    f.page->activateWindow();
    QLineEdit* name = f.page->productEdit(F::DeviceName);
    const QString limitLine = TextTable::text(348).arg(TextTable::text(101)).arg(31);
    EXPECT_EQ(name->toolTip(), limitLine);
    name->setText(QString(10, QChar(0x4e2d)));
    name->setFocus();
    name->end(false);
    QSignalSpy rejected(name, &QLineEdit::inputRejected);
    QTest::keyClicks(name, QStringLiteral("a"));
    EXPECT_EQ(name->text().toUtf8().size(), 31) << "31 bytes are taken";
    QTest::keyClicks(name, QStringLiteral("b"));
    EXPECT_EQ(name->text(), QString(10, QChar(0x4e2d)) + QStringLiteral("a")) << "a 32nd byte is not";
    EXPECT_EQ(rejected.count(), 1);
    name->clear();
    name->insert(QString(11, QChar(0x4e2d)));
    EXPECT_TRUE(name->text().isEmpty()) << "a paste past the field is refused whole";

    // Over the limit by the program's hand: shortening it is taken, growing it is not.
    name->setText(QString(12, QChar(0x4e2d)));
    name->end(false);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text(), QString(11, QChar(0x4e2d)));
    QTest::keyClicks(name, QStringLiteral("x"));
    EXPECT_EQ(name->text(), QString(11, QChar(0x4e2d)));

    // The board ID counts bytes too; the key ID and function code, numbers, take no limit here.
    QLineEdit* board = f.page->productEdit(F::BoardId);
    board->clear();
    board->setFocus();
    QTest::keyClicks(board, QString(20, QLatin1Char('b')));
    EXPECT_EQ(board->text(), QString(15, QLatin1Char('b')));
    EXPECT_TRUE(f.page->productEdit(F::KeyId)->toolTip().isEmpty());
}

// A Modify over VLNet writes the credentials into its record's 64-byte
// fields, the user as Latin-1, the password as every login sends it; under
// the web interface a multicast update carries them, with no such field.
// The gateway and the mask go as four bytes.
TEST(DeviceInfoPage, ModifyHoldsTheCredentialsAndAddressesToTheirFields)
{
    const QString user64 = QString(64, QLatin1Char('u'));
    for (const int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        Fixture f(edition(0, protocol));
        f.page->activateWindow();
        f.check(0);
        fillNetwork(f);
        setText(f, "m_pEditUser", user64);
        f.page->on_m_pBtnModify_clicked();
        if (protocol == 1) {
            ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 348 });
            EXPECT_EQ(f.answers.messages.at(0).text, TextTable::text(348).arg(TextTable::text(12)).arg(63));
            EXPECT_EQ(f.page->focusWidget(), child<QLineEdit>(f, "m_pEditUser"));
            EXPECT_TRUE(f.tasks.empty());
        } else {
            EXPECT_TRUE(f.answers.messages.empty());
            EXPECT_EQ(f.tasks.size(), 1u);
        }
    }
    {
        Fixture f(edition(0, 1));
        f.check(0);
        fillNetwork(f);
        // The bytes every login sends count, for the name as for the
        // password.
        const QString user = QStringLiteral("J") + QString(31, QChar(0xF6));
        setText(f, "m_pEditUser", user);
        setText(f, "m_pEditPassword", QStringLiteral("Pass") + QChar(0xE9) + QString(57, QLatin1Char('p')));
        f.page->on_m_pBtnModify_clicked();
        EXPECT_TRUE(f.answers.messages.empty()) << "63 bytes of user name, 63 bytes of password";
        ASSERT_EQ(f.tasks.size(), 1u);
        EXPECT_EQ(f.tasks[0].device->user, user);
    }
    {
        // Typed, the password takes what a login takes (the Set and the
        // defaults log in with it): Modify alone, whose record holds 63
        // bytes, refuses a longer one before anything is sent.
        Fixture f(edition(0, 1));
        f.check(0);
        fillNetwork(f);
        auto* password = child<QLineEdit>(f, "m_pEditPassword");
        const QString hundred = QString(100, QLatin1Char('p'));
        password->clear();
        password->setFocus();
        QTest::keyClicks(password, hundred);
        EXPECT_EQ(password->text(), hundred);
        f.page->on_m_pBtnModify_clicked();
        ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 348 });
        EXPECT_EQ(f.answers.messages.at(0).text, TextTable::text(348).arg(TextTable::text(13)).arg(63));
        EXPECT_EQ(f.page->focusWidget(), password);
        EXPECT_TRUE(f.tasks.empty());
    }
    {
        // The password's bytes count: 64 of them in 24 characters are one
        // too many.
        Fixture f(edition(0, 1));
        f.check(0);
        fillNetwork(f);
        setText(f, "m_pEditPassword", QStringLiteral("pass") + QString(20, QChar(0x4e2d)));
        f.page->on_m_pBtnModify_clicked();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 348 });
        EXPECT_TRUE(f.tasks.empty());
    }
    const struct {
        const char* gateway;
        const char* mask;
        int text;
        const char* focus;
    } addresses[] = {
        { "10.0.0", "255.255.0.0", 327, "m_pEditGateway" },
        { "10.0.0.1.", "255.255.0.0", 327, "m_pEditGateway" },
        { "10.0.0.1", "255.255.0.256", 329, "m_pEditNetmask" },
        { "10.0.0.1", "255.255.0.0", 0, "" },
    };
    for (const auto& c : addresses) {
        SCOPED_TRACE(c.gateway);
        SCOPED_TRACE(c.mask);
        Fixture f(edition(0, 1));
        f.page->activateWindow();
        f.check(0);
        fillNetwork(f, QStringLiteral("10.0.0.9"), QStringLiteral("9000"), QLatin1String(c.gateway),
            QLatin1String(c.mask));
        f.page->on_m_pBtnModify_clicked();
        if (c.text) {
            EXPECT_EQ(f.answers.messageTextIds(), QList<int> { c.text });
            EXPECT_EQ(f.page->focusWidget(), child<QLineEdit>(f, c.focus));
            EXPECT_TRUE(f.tasks.empty());
        } else {
            EXPECT_TRUE(f.answers.messages.empty());
            EXPECT_EQ(f.tasks.size(), 1u);
        }
    }
    // The address edits take digits and dots, as many as a dotted address has.
    Fixture f;
    QLineEdit* gateway = child<QLineEdit>(f, "m_pEditGateway");
    gateway->setFocus();
    QTest::keyClicks(gateway, QStringLiteral("192.168.100.200.1x"));
    EXPECT_EQ(gateway->text(), QStringLiteral("192.168.100.200"));
}

TEST(DeviceInfoPage, DefaultPtzAndNtpTakeTheirFacesCredentials)
{
    struct Case {
        void (DeviceInfoFrame::*action)();
        WorkTask::Function entry;
        const char* user;
        const char* password;
    } cases[] = {
        { &DeviceInfoFrame::on_m_pBtnDefault_clicked, &DeviceInfo::doSetParamWork, "m_pEditUser",
            "m_pEditPassword" },
        { &DeviceInfoFrame::on_m_pBtnPTZDefault_clicked, &DeviceInfo::doPtzControlWork, "m_pEditUser",
            "m_pEditPassword" },
        { &DeviceInfoFrame::on_m_pBtnEnableNTP_clicked, &DeviceInfo::doEnableNtpWork, "m_pEditUser_2",
            "m_pEditPassword_2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        Fixture f(edition(22));
        setText(f, "m_pEditUser", QStringLiteral("face1"));
        setText(f, "m_pEditPassword", QStringLiteral("pw1"));
        setText(f, "m_pEditUser_2", QStringLiteral("face2"));
        setText(f, "m_pEditPassword_2", QStringLiteral("pw2"));
        (f.page.get()->*c.action)();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });
        f.check(2);
        // A device whose last operation was a reboot: only the last status
        // and this operation's own family become pending.
        f.devices[2]->operation = DeviceInfo::Reboot;
        (f.page.get()->*c.action)();
        ASSERT_EQ(f.tasks.size(), 1u);
        EXPECT_EQ(f.tasks[0].function, c.entry);
        DeviceInfo* d = f.tasks[0].device;
        EXPECT_EQ(d->user, child<QLineEdit>(f, c.user)->text());
        EXPECT_EQ(d->password, child<QLineEdit>(f, c.password)->text());
        EXPECT_EQ(d->lastStatus(), DeviceStatus::Pending);
        EXPECT_EQ(d->status(DeviceInfo::RebootFamily), -1);
    }
}

TEST(DeviceInfoPage, ARowClickFillsPortGatewayAndMask)
{
    Fixture f;
    f.page->onClickTableView(f.index(2, 3));
    EXPECT_EQ(child<QLineEdit>(f, "m_pEditMediaPort")->text(), QStringLiteral("9000"));
    EXPECT_EQ(child<QLineEdit>(f, "m_pEditGateway")->text(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(child<QLineEdit>(f, "m_pEditNetmask")->text(), QStringLiteral("255.255.255.0"));
    EXPECT_TRUE(child<QLineEdit>(f, "m_pEditStartIP")->text().isEmpty());
    EXPECT_TRUE(f.opened.empty());
    f.page->onClickTableView(f.index(2, 1));
    ASSERT_EQ(f.opened.size(), 1u);
}

// Search while a listed device is busy: refused, both buttons held back and
// checked again every second; otherwise the page clears its own table and
// asks for the search, deleting nothing itself.
TEST(DeviceInfoPage, SearchWaitsForBusyDevicesAndDeletesNothingItself)
{
    MockClock clock(MockClock::Manual);
    Fixture f;
    QPushButton* search = child<QPushButton>(f, "m_pBtnSearch");
    QPushButton* search2 = child<QPushButton>(f, "m_pBtnSearch_2");
    QSignalSpy requests(f.bar.get(), &ToolBarFrame::SearchRequest);
    EXPECT_TRUE(search->isEnabled());

    f.devices[3]->loggedIn = true; // a session of another page
    clock.advance(1000);
    EXPECT_FALSE(search->isEnabled());
    EXPECT_FALSE(search2->isEnabled());
    EXPECT_TRUE(child<QPushButton>(f, "m_pBtnModify")->isEnabled()) << "the rest stays usable";
    f.page->on_m_pBtnSearch_clicked();
    f.page->on_m_pBtnSearch_2_clicked();
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(f.model()->devices().size(), 5);
    f.devices[3]->loggedIn = false;

    // A pool task of a device holds it too.
    WorkPool::setSubmitHook({});
    WorkPool pool(1);
    std::atomic<bool> release { false };
    ASSERT_TRUE(pool.submit(
        [](void* flag) {
            while (!static_cast<std::atomic<bool>*>(flag)->load())
                std::this_thread::yield();
        },
        &release, WorkPool::NormalQueue));
    ASSERT_TRUE(pool.submit([](void*) {}, f.devices[1], WorkPool::NormalQueue));
    clock.advance(1000);
    EXPECT_FALSE(search->isEnabled());
    f.page->on_m_pBtnSearch_clicked();
    EXPECT_EQ(requests.count(), 0);
    release = true;
    QDeadlineTimer deadline(30000);
    while (WorkPool::deviceTaskCount(f.devices[1]) != 0 && !deadline.hasExpired())
        std::this_thread::yield();
    ASSERT_EQ(WorkPool::deviceTaskCount(f.devices[1]), 0);
    clock.advance(1000);
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(search2->isEnabled());

    f.check(0);
    f.page->on_m_pBtnSearch_clicked();
    EXPECT_EQ(requests.count(), 1);
    EXPECT_TRUE(f.model()->devices().isEmpty());
    EXPECT_TRUE(f.page->work().workList().isEmpty());
    EXPECT_EQ(DeviceInfoMng::instance()->devices().size(), 5) << "the search page replaces the list";
    EXPECT_TRUE(f.page->isBatchRunning());
    // The search page's reload ends the wait.
    f.page->refreshDeviceTable();
    EXPECT_FALSE(f.page->isBatchRunning());
    EXPECT_EQ(f.model()->devices().size(), 5);
}

} // namespace test_device_info_page
