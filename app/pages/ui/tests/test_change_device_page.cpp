// The change-device page on the shared PageFixture: the checked devices
// marked pending in their family, registered and submitted with the chosen
// items (an unchecked item empty, its edit keeping its text); the refusals in
// their order; the protocol rule by edition; the broadcasts it ignores
// (the protocol's changes only the limits); the name and type held to the
// field of the transport that sends them, and the Latin-1 edition's edits.
#include "MockClock.h"
#include "PageFixture.h"
#include "SizedTexts.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/ChangeDevice.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace test_change_device_page
{

namespace
{

using Fixture = PageFixture<ChangeDevice>;

ShellTestOptions options(int edition, int protocol)
{
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

void fill(const ChangeDevice::Form& ui, bool name, bool type)
{
    ui.m_pEditDeviceName->setText(QStringLiteral("Gate West"));
    ui.m_pEditDeviceType->setText(QStringLiteral("IPC-900"));
    ui.m_pCheckDeviceName->setChecked(name);
    ui.m_pCheckDeviceType->setChecked(type);
}

// The status cell's text of `d` in the page's table.
QString statusShown(Fixture& f, DeviceInfo* d)
{
    CheckBoxTableModel* m = f.model();
    return m->data(m->index(m->devices().indexOf(d), m->statusColumn())).toString();
}

} // namespace

TEST(ChangeDevicePage, TheFormAndItsTexts)
{
    Fixture f;
    const ChangeDevice::Form& ui = f.page->form();
    EXPECT_EQ(ui.m_pLableUserName->text(), TextTable::text(12));
    EXPECT_EQ(ui.m_pLablePassWord->text(), TextTable::text(13));
    EXPECT_EQ(ui.m_pCheckDeviceName->text(), TextTable::text(60));
    EXPECT_EQ(ui.m_pCheckDeviceType->text(), TextTable::text(35));
    EXPECT_EQ(ui.m_pBtnChange->text(), TextTable::text(228));
    EXPECT_EQ(ui.m_pEditUserName->text(), GKAppSetting::instance()->defaultUser());
    EXPECT_EQ(ui.m_pEditPassWord->text(), GKAppSetting::instance()->defaultPassword());
    ASSERT_NE(qobject_cast<UserNameEdit*>(ui.m_pEditUserName), nullptr) << "a user name travels whole";
    EXPECT_EQ(qobject_cast<UserNameEdit*>(ui.m_pEditUserName)->limit(), nullptr);
    EXPECT_EQ(ui.m_pEditPassWord->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(ui.m_pCheckDeviceName->isChecked());
    EXPECT_FALSE(ui.m_pCheckDeviceType->isChecked());
    // The edits count bytes, not characters (TextLimitEdit).
    EXPECT_EQ(ui.m_pEditDeviceName->maxLength(), QLineEdit().maxLength());
    EXPECT_EQ(ui.m_pEditDeviceType->maxLength(), QLineEdit().maxLength());
    EXPECT_EQ(f.model()->tableKind(), CheckBoxTableModel::ChangeDeviceTable);
}

TEST(ChangeDevicePage, AChangeSendsTheCheckedItemsAndAnEmptyTextForTheOther)
{
    struct Case {
        bool name, type;
        const char* sentName;
        const char* sentType;
    } cases[] = {
        { true, true, "Gate West", "IPC-900" },
        { true, false, "Gate West", "" },
        { false, true, "", "IPC-900" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << c.type);
        MockClock clock(MockClock::Manual);
        Fixture f;
        const ChangeDevice::Form& ui = f.page->form();
        f.check(0);
        f.check(2);
        ui.m_pEditUserName->setText(QStringLiteral("op"));
        ui.m_pEditPassWord->setText(QStringLiteral("secret"));
        fill(ui, c.name, c.type);
        f.page->OnClickChange();
        EXPECT_TRUE(f.answers.messages.empty());
        ASSERT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[0], f.devices[2] }));
        for (const PageFixtureTask& t : f.tasks) {
            EXPECT_EQ(t.function, &DeviceInfo::doChangeDeviceWork);
            EXPECT_EQ(t.queue, 0);
        }
        for (int i : { 0, 2 }) {
            DeviceInfo* d = f.devices[i];
            EXPECT_EQ(d->status(DeviceInfo::ChangeDeviceFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->changeDevicePage, f.page.get());
            EXPECT_EQ(d->user, QStringLiteral("op"));
            EXPECT_EQ(d->password, QStringLiteral("secret"));
            EXPECT_EQ(d->newDeviceName, QByteArray(c.sentName));
            EXPECT_EQ(d->newDeviceType, QByteArray(c.sentType));
            // The table's status column shows the pending mark.
            EXPECT_EQ(statusShown(f, d), d->statusText(DeviceInfo::ChangeDeviceFamily));
            EXPECT_FALSE(statusShown(f, d).isEmpty());
        }
        EXPECT_EQ(f.devices[1]->changeDevicePage, nullptr);
        EXPECT_EQ(f.devices[1]->status(DeviceInfo::ChangeDeviceFamily), -1);
        // The edits keep their texts, checked or not.
        EXPECT_EQ(ui.m_pEditDeviceName->text(), QStringLiteral("Gate West"));
        EXPECT_EQ(ui.m_pEditDeviceType->text(), QStringLiteral("IPC-900"));

        // Busy: the inputs and the tool bar; the check timer at 1 s.
        for (QWidget* w :
            std::initializer_list<QWidget*> { ui.m_pBtnChange, ui.m_pEditUserName, ui.m_pEditPassWord,
                ui.m_pEditDeviceName, ui.m_pEditDeviceType, ui.m_pCheckDeviceName, ui.m_pCheckDeviceType })
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        ASSERT_TRUE(f.bar->button(ToolBarButton::Upgrade));
        EXPECT_FALSE(f.bar->button(ToolBarButton::Upgrade)->isEnabled());
        EXPECT_TRUE(f.page->checkTimer()->isActive());
        EXPECT_EQ(f.page->checkTimer()->interval(), 1000);

        // The last report empties the work list: the page's own event (1014)
        // ends the batch.
        f.page->removeWorkDevice(f.devices[0], true);
        f.page->removeWorkDevice(f.devices[2], true);
        clock.advance(0);
        QApplication::sendPostedEvents();
        EXPECT_FALSE(f.page->isBatchRunning());
        EXPECT_TRUE(ui.m_pBtnChange->isEnabled());
        EXPECT_TRUE(ui.m_pCheckDeviceType->isEnabled());
        EXPECT_TRUE(f.bar->button(ToolBarButton::Upgrade)->isEnabled());
    }
}

TEST(ChangeDevicePage, TheRefusalsComeInTheirOrderAndChangeNothing)
{
    struct Case {
        const char* what;
        int edition;
        int protocol;
        const char* user;
        bool name, type;
        int text; // 0: the batch runs
    } cases[] = {
        { "no user, nothing chosen", 0, 0, "", false, false, 222 },
        { "nothing chosen", 0, 0, "admin", false, false, 234 },
        { "nothing chosen under VLNet", 5, 1, "admin", false, false, 234 },
        { "VLNet setting", 0, 1, "admin", true, false, 261 },
        { "VLNet setting", 5, 1, "admin", false, true, 261 },
        { "VLNet setting", 41, 1, "admin", true, true, 261 },
        { "VLNet setting, edition 40", 40, 1, "admin", true, false, 0 },
        { "VLNet setting, edition 42", 42, 1, "admin", true, true, 0 },
        { "web setting", 5, 0, "admin", true, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.edition);
        Fixture f(options(c.edition, c.protocol), 3);
        const ChangeDevice::Form& ui = f.page->form();
        f.page->OnClickChange();
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });
        f.answers.messages.clear();

        f.checkAll();
        ui.m_pEditUserName->setText(QLatin1String(c.user));
        fill(ui, c.name, c.type);
        f.page->OnClickChange();
        if (c.text == 0) {
            EXPECT_TRUE(f.answers.messages.empty());
            EXPECT_EQ(f.tasks.size(), 3u);
            continue;
        }
        EXPECT_EQ(f.answers.messageTextIds(), QList<int> { c.text });
        ASSERT_FALSE(f.answers.messages.empty());
        EXPECT_EQ(f.answers.messages.at(0).titleId, 6);
        EXPECT_TRUE(f.tasks.empty());
        for (DeviceInfo* d : f.devices) {
            EXPECT_EQ(d->status(DeviceInfo::ChangeDeviceFamily), -1);
            EXPECT_EQ(d->changeDevicePage, nullptr);
            EXPECT_TRUE(d->newDeviceName.isEmpty());
        }
        EXPECT_TRUE(ui.m_pBtnChange->isEnabled());
        EXPECT_FALSE(f.page->isBatchRunning());
    }
}

TEST(ChangeDevicePage, TheProtocolAndPasswordBroadcastsChangeNothing)
{
    Fixture f(options(34, 0), 0);
    TableDevices set;
    set.addRange(3);
    f.list(set);
    // Devices only one of the two searches found stay listed whatever the
    // protocol (no protocol filter, even in an edition that filters).
    f.devices[0]->searchSource = 0;
    f.devices[1]->searchSource = 1;
    GKAppSetting::instance()->setProtocol(1);
    const ChangeDevice::Form& ui = f.page->form();
    ui.m_pEditPassWord->setText(QStringLiteral("typed"));
    f.checkAll();
    for (QEvent::Type type : { ProtocolChangedEvent, PasswordChangedEvent }) {
        QApplication::postEvent(f.page.get(), new QEvent(type));
        QApplication::sendPostedEvents();
    }
    EXPECT_EQ(f.model()->rowCount(), 3);
    EXPECT_EQ(ui.m_pEditPassWord->text(), QStringLiteral("typed"));
    QList<DeviceInfo*> checked;
    f.model()->checkedDevices(checked);
    EXPECT_EQ(checked.size(), 3) << "no reload";
}

TEST(ChangeDevicePage, TheLatin1EditionRefusesWhatLatin1CannotHold)
{
    Fixture f(options(40, 0), 1);
    const ChangeDevice::Form& ui = f.page->form();
    for (QLineEdit* edit : { ui.m_pEditDeviceName, ui.m_pEditDeviceType }) {
        ASSERT_TRUE(edit->validator());
        QString text = QStringLiteral("Caf%1").arg(QChar(0xE9));
        int pos = 0;
        EXPECT_EQ(edit->validator()->validate(text, pos), QValidator::Acceptable);
        text = QStringLiteral("Gate %1").arg(QChar(0x4E2D));
        EXPECT_EQ(edit->validator()->validate(text, pos), QValidator::Invalid);
    }
    f.checkAll();
    fill(ui, true, false);
    ui.m_pEditDeviceName->setText(QStringLiteral("Caf%1").arg(QChar(0xE9)));
    f.page->OnClickChange();
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.devices[0]->newDeviceName, QByteArray("Caf\xE9"));

    // Set by the program past the edit, such a text is refused by Change.
    Fixture h(options(40, 0), 1);
    h.checkAll();
    fill(h.page->form(), true, false);
    h.page->form().m_pEditDeviceName->setText(QStringLiteral("Gate %1").arg(QChar(0x4E2D)));
    h.page->OnClickChange();
    // Refused for the character, not for a length it does not pass.
    EXPECT_EQ(h.answers.messageTextIds(), QList<int> { 355 });
    EXPECT_EQ(h.answers.messages.at(0).text, TextTable::text(355).arg(TextTable::text(60)));
    EXPECT_TRUE(h.tasks.empty());

    // Other editions take any character.
    Fixture g(options(0, 0), 1);
    QString text = QStringLiteral("Gate %1").arg(QChar(0x4E2D));
    int pos = 0;
    EXPECT_EQ(g.page->form().m_pEditDeviceName->validator()->validate(text, pos), QValidator::Acceptable);
}

// The name and the type, at their field's limit and one byte past it, in
// letters and in ideographs, over the transport that sends them: the web
// interface (the device's long name, 127 bytes; its model text, 35) or
// VLNet's device-information record (31 bytes each). Past it the batch is
// refused with the field's line, nothing submitted; at it the device gets
// the text whole.
TEST(ChangeDevicePage, TheNameAndTypeTakeWhatTheTransportsFieldsHold)
{
    struct Case {
        const char* what;
        int edition;
        int protocol;
        bool name; // else the type
        int limit;
    } cases[] = {
        { "web, name", 0, 0, true, 127 },
        { "web, type", 0, 0, false, 35 },
        { "VLNet, name", 42, 1, true, 31 },
        { "VLNet, type", 42, 1, false, 31 },
        { "edition 42 under the web setting, name", 42, 0, true, 127 },
    };
    for (const Case& c : cases) {
        for (const bool multibyte : { false, true }) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(multibyte);
            const int label = c.name ? 60 : 35;
            {
                Fixture f(options(c.edition, c.protocol), 2);
                const ChangeDevice::Form& ui = f.page->form();
                f.page->activateWindow();
                f.checkAll();
                fill(ui, c.name, !c.name);
                QLineEdit* edit = c.name ? ui.m_pEditDeviceName : ui.m_pEditDeviceType;
                EXPECT_EQ(edit->toolTip(), TextTable::text(348).arg(TextTable::text(label)).arg(c.limit));
                edit->setText(utf8Text(c.limit + 1, multibyte));
                f.page->OnClickChange();
                ASSERT_EQ(f.answers.messageTextIds(), QList<int> { 348 });
                EXPECT_EQ(f.answers.messages.at(0).text,
                    TextTable::text(348).arg(TextTable::text(label)).arg(c.limit));
                EXPECT_EQ(f.page->focusWidget(), edit);
                EXPECT_TRUE(f.tasks.empty());
                EXPECT_EQ(f.devices[0]->status(DeviceInfo::ChangeDeviceFamily), -1);
                EXPECT_TRUE(ui.m_pBtnChange->isEnabled());
            }
            Fixture f(options(c.edition, c.protocol), 2);
            const ChangeDevice::Form& ui = f.page->form();
            f.checkAll();
            fill(ui, c.name, !c.name);
            const QString whole = utf8Text(c.limit, multibyte);
            (c.name ? ui.m_pEditDeviceName : ui.m_pEditDeviceType)->setText(whole);
            f.page->OnClickChange();
            EXPECT_TRUE(f.answers.messages.empty());
            ASSERT_EQ(f.tasks.size(), 2u);
            EXPECT_EQ(
                c.name ? f.devices[0]->newDeviceName : f.devices[0]->newDeviceType, whole.toLocal8Bit());
        }
    }
}

// The protocol broadcast gives the edits the limits of the transport that
// would send them now, and typing past them is refused.
TEST(ChangeDevicePage, AProtocolChangeGivesTheEditsTheOtherTransportsLimits)
{
    Fixture f(options(42, 0), 1);
    QLineEdit* name = f.page->form().m_pEditDeviceName;
    name->setFocus();
    QTest::keyClicks(name, QString(40, QLatin1Char('n')));
    EXPECT_EQ(name->text().size(), 40) << "the web interface's 127 bytes";
    GKAppSetting::instance()->setProtocol(1);
    QApplication::postEvent(f.page.get(), new QEvent(ProtocolChangedEvent));
    QApplication::sendPostedEvents();
    EXPECT_EQ(name->toolTip(), TextTable::text(348).arg(TextTable::text(60)).arg(31));
    name->clear();
    QTest::keyClicks(name, QString(40, QLatin1Char('n')));
    EXPECT_EQ(name->text().size(), 31) << "VLNet's record: 31 bytes";
}

} // namespace test_change_device_page
