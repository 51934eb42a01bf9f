// Every line edit of every page of the main window and of the pages'
// dialogs, found by a scan of the built widgets under both protocols: an
// edit whose text a device keeps is held to its rows of the limit table
// (TextLimitEdit::hold, which refuses what would pass them instead of
// cutting it), and every other edit is named below with the reason its
// text has no row. A new edit of either kind fails here until it is held
// or named.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "pages/ui/ChangeDevice.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DefaultSelection.h"
#include "pages/ui/DeveloperPage.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/ExportExcel.h"
#include "pages/ui/ImportExportFrame.h"
#include "pages/ui/InitPwdBox.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/OSDConfig.h"
#include "pages/ui/RebootDevice.h"
#include "pages/ui/RecoveryDevice.h"
#include "pages/ui/StreamConfigFrame.h"
#include "shell/ui/TextLimitEdit.h"
#include "pages/ui/VideoFormatFrame.h"
#include "search/SearchTransport.h"
#include "search/ui/ExtranetsearchFrame.h"
#include "search/ui/SearchFrame.h"
#include "upgrade/ui/AutoUpgrade.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSet>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace typed_text_edits_test
{

namespace
{

// Why an edit's text has no row.
const char kLogsIn[] = "a login's user name or password: the device checks it and keeps nothing";
const char kNumber[] = "a number, an address or a port: read and checked as one";
const char kNotSent[] = "never sent to a device";
const char kFirstPassword[] = "a first password: FirstPassword::check refuses before sending what its "
                              "transport would not carry whole (box 252 with the limit)";
const char kActivation[] = "the multicast activation carries the password whole, in a text of any "
                           "length; the device's rules refuse one they do not take";

struct Unheld {
    const char* page;
    QStringList edits;
    const char* reason;
};

const Unheld kUnheld[] = {
    { "SearchFrame", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "SearchFrame",
        { "m_pEditIP", "m_pEditPort", "m_pEditWebPort", "m_pEditGateway", "m_pEditNetMask", "m_pEditDNS1",
            "m_pEditDNS2" },
        kNumber },
    { "ExtranetsearchFrame", { "m_pEditStaIP", "m_pEditEndIP" }, kNotSent },
    { "UpgradeFrame", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "UpgradeFrame", { "m_pEditVersion", "m_pEditFilePath" }, kNotSent },
    { "AutoUpgrade", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "AutoUpgrade", { "m_pEditFilePath" }, kNotSent },
    { "LoginFrame", { "m_pEdtUsr", "m_pEdtPwd" }, kLogsIn },
    { "LoginFrame", { "m_pEdtIP", "m_pEdtPort" }, kNumber },
    { "DeviceInfoFrame", { "m_pEditUser_2", "m_pEditPassword_2" }, kLogsIn },
    { "DeviceInfoFrame",
        { "m_pEditStartIP", "m_pEditMediaPort", "m_pEditGateway", "m_pEditNetmask", "m_pEditKeyID",
            "m_pEditFunctionCode" },
        kNumber },
    { "ImportExportFrame", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "ChangePassword", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "StreamConfigFrame", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "OSDConfig", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "OSDConfig", { "m_pEditXvalue", "m_pEditYValue", "m_pEditDateXvalue", "m_pEditdateYValue" }, kNumber },
    { "RecoveryDevice", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "InitialDevice", { "m_pEditUserName" }, kLogsIn },
    { "InitialDevice", { "m_pEditPwd", "m_pEditConfirmPwd", "m_pEditSyncIPCPwd" }, kActivation },
    { "RebootDevice", { "m_pEditUser", "m_pEditPwd" }, kLogsIn },
    { "ChangeDevice", { "m_pEditUserName", "m_pEditPassWord" }, kLogsIn },
    { "DeveloperPage", { "m_pEditUsername", "m_pEditPassword" }, kLogsIn },
    { "VideoFormatFrame", { "m_pEditUserName", "m_pEditPassword" }, kLogsIn },
    { "InitPwdBox", { "m_pEdtUser", "m_pEdtPwd", "m_pEdtConfirm" }, kFirstPassword },
};

const char* reasonFor(const QString& page, const QString& edit)
{
    for (const Unheld& u : kUnheld) {
        if (page == QLatin1String(u.page) && u.edits.contains(edit))
            return u.reason;
    }
    return nullptr;
}

// Every page of the main window's page table (the login page holds the
// single-device dialog with its user, default and reboot pages), and the
// dialogs the pages open that hold edits.
const std::vector<std::pair<const char*, std::function<QWidget*()>>>& pages()
{
    static const std::vector<std::pair<const char*, std::function<QWidget*()>>> all = {
        { "SearchFrame", [] { return new SearchFrame(); } },
        { "UpgradeFrame", [] { return new UpgradeFrame(); } },
        { "LoginFrame", [] { return new LoginFrame(); } },
        { "DeviceInfoFrame", [] { return new DeviceInfoFrame(); } },
        { "ImportExportFrame", [] { return new ImportExportFrame(); } },
        { "ChangePassword", [] { return new ChangePassword(); } },
        { "ExportExcel", [] { return new ExportExcel(); } },
        { "ExtranetsearchFrame", [] { return new ExtranetsearchFrame(); } },
        { "StreamConfigFrame", [] { return new StreamConfigFrame(); } },
        { "OSDConfig", [] { return new OSDConfig(); } },
        { "RecoveryDevice", [] { return new RecoveryDevice(); } },
        { "InitialDevice", [] { return new InitialDevice(); } },
        { "RebootDevice", [] { return new RebootDevice(); } },
        { "ChangeDevice", [] { return new ChangeDevice(); } },
        { "DeveloperPage", [] { return new DeveloperPage(); } },
        { "AutoUpgrade", [] { return new AutoUpgrade(); } },
        { "VideoFormatFrame", [] { return new VideoFormatFrame(); } },
        { "InitPwdBox", [] { return new InitPwdBox(); } },
        { "DefaultSelection", [] { return new DefaultSelection(nullptr, 0); } },
    };
    return all;
}

// The edit stands for itself, not inside a spin box or a combo box.
bool ownEdit(const QLineEdit* edit)
{
    for (const QObject* p = edit->parent(); p; p = p->parent()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return false;
    }
    return true;
}

} // namespace

TEST(TypedTextEdits, EveryEditIsHeldToItsRowsOrNamedWithWhyItHasNone)
{
    NoSearch quiet;
    SearchTransport::ScopedInstall install(&quiet);
    QSet<QString> named;
    QSet<QString> held;
    for (const int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        ShellTestOptions o;
        o.curpro = protocol;
        ShellTestEnv env(o);
        DialogAnswers answers;
        for (const auto& [pageName, make] : pages()) {
            const std::unique_ptr<QWidget> page(make());
            const QString name = QLatin1String(pageName);
            for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
                if (!ownEdit(edit))
                    continue;
                const QString editName = edit->objectName();
                SCOPED_TRACE((name + QLatin1Char('/') + editName).toStdString());
                const bool isHeld = TextLimitEdit::validatorOf(edit) != nullptr;
                const char* reason = reasonFor(name, editName);
                EXPECT_TRUE(isHeld || reason) << "held to no row and named nowhere";
                EXPECT_FALSE(isHeld && reason) << "held, yet named as having no row";
                (isHeld ? held : named) << name + QLatin1Char('/') + editName;
            }
        }
    }
    // Every name stands for an edit the scan found.
    for (const Unheld& u : kUnheld) {
        for (const QString& e : u.edits)
            EXPECT_TRUE(named.contains(QLatin1String(u.page) + QLatin1Char('/') + e))
                << u.page << "/" << e.toStdString();
    }
    // The edits of the texts devices keep: the product settings' six texts
    // and Modify's credentials, the name and type, the channel name, the
    // password page's new password and confirmation, the dialog's two.
    const QSet<QString> texts = { "DeviceInfoFrame/m_pEditBoardID", "DeviceInfoFrame/m_pEditMainBoardName",
        "DeviceInfoFrame/m_pEditProductType", "DeviceInfoFrame/m_pEditDeviceType",
        "DeviceInfoFrame/m_pEditDeviceName", "DeviceInfoFrame/m_pEditCustomType",
        "DeviceInfoFrame/m_pEditUser", "DeviceInfoFrame/m_pEditPassword", "ChangeDevice/m_pEditDeviceName",
        "ChangeDevice/m_pEditDeviceType", "OSDConfig/m_pEditChnName", "ChangePassword/m_pEditNewPWD",
        "ChangePassword/m_pEditConfirmPWD", "LoginFrame/m_pEdtNewPwd", "LoginFrame/m_pEdtConfirmPwd" };
    EXPECT_EQ(held, texts);
}

} // namespace typed_text_edits_test
