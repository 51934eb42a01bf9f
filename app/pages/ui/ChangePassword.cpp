#include "pages/ui/ChangePassword.h"

#include "devices/DeviceInfo.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "operations/WorkerFrame.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/edition/PageEditions.h"
#include "shell/ui/WidgetUtilities.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <mutex>

// Outside any namespace: Q_INIT_RESOURCE names a global function.
static void initPasswordPageQrc()
{
    Q_INIT_RESOURCE(pages);
}

namespace
{

// Language-table numbers of the page's texts.
enum ChangePasswordText {
    NewPasswordText = 73,
    MissingLoginText = 222,
    ChangeMismatchText = 227,
};

// The page's own limit on the new password (16 bytes, over the transport
// that will send it), below the slots the devices keep it in; the login's
// password is any the program sets.
const TextLimits::Row* newPasswordRow()
{
    return TextLimits::row(TextLimits::Field::PasswordPageNewPassword,
        WorkerFrame::transport() == WorkerFrame::Transport::VLNet ? TextLimits::Transport::Vlnet
                                                                  : TextLimits::Transport::Web);
}

void initPasswordResources()
{
    static std::once_flag once;
    std::call_once(once, initPasswordPageQrc);
}

} // namespace

ChangePassword::ChangePassword(QWidget* parent)
    : BatchPage(BatchPageRows::changePassword(), parent)
{
    initPasswordResources();
    setObjectName(QStringLiteral("ChangePassword"));
    setupUi();

    PageInputs::fillDefaultCredentials(m_pEditUserName, m_pEditPassword);
    applyPageLooks(PageEditions::passwordLooks(GKAppSetting::instance()->customerId()),
        { m_pEditUserName, m_pEditPassword, m_pEditNewPWD, m_pEditConfirmPWD });

    connect(m_pBtnModify, &QPushButton::clicked, this, &ChangePassword::OnClickModify);
    retranslate();
}

ChangePassword::~ChangePassword() = default;

void ChangePassword::setupUi()
{
    // The input row as every batch page lays it out (BatchPage::addInputRow),
    // under the name this page's row has.
    QHBoxLayout* row = nullptr;
    UpgradeFrameBottom = addInputRow(row);
    UpgradeFrameBottom->setObjectName(QStringLiteral("UpgradeFrameBottom"));
    const auto labelled = [&](QLabel*& label, const char* labelName, auto* edit, const char* editName) {
        label = new QLabel(UpgradeFrameBottom);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setMinimumWidth(120);
        row->addWidget(label);
        row->addWidget(edit);
        return edit;
    };
    m_pEditUserName = labelled(
        m_pLabelUserName, "m_pLabelUserName", new UserNameEdit(UpgradeFrameBottom), "m_pEditUserName");
    m_pEditPassword = labelled(
        m_pLabelPassword, "m_pLabelPassword", new PasswordEdit(UpgradeFrameBottom), "m_pEditPassword");
    m_pEditNewPWD = labelled(m_pLabelNewPWD, "m_pLabelNewPWD",
        new PasswordEdit(UpgradeFrameBottom, newPasswordRow()), "m_pEditNewPWD");
    m_pEditConfirmPWD = labelled(m_pLabelConfirmPWD, "m_pLabelConfirmPWD",
        new PasswordEdit(UpgradeFrameBottom, newPasswordRow()), "m_pEditConfirmPWD");
    row->addStretch(1);
    m_pBtnModify = new QPushButton(UpgradeFrameBottom);
    m_pBtnModify->setObjectName(QStringLiteral("m_pBtnModify"));
    row->addWidget(m_pBtnModify);
}

void ChangePassword::retranslate()
{
    BatchPage::retranslate();
    m_pBtnModify->setText(TextTable::text(ModifyText));
    m_pLabelUserName->setText(TextTable::text(UserText));
    m_pLabelPassword->setText(TextTable::text(PasswordText));
    m_pLabelNewPWD->setText(TextTable::text(NewPasswordText));
    m_pLabelConfirmPWD->setText(TextTable::text(ConfirmText));
    // The new password is held, not cut, to the page's limit: a password
    // cut here would be one the user never typed. Here since
    // retranslations come with every protocol change as well.
    for (PasswordEdit* e : { m_pEditNewPWD, m_pEditConfirmPWD })
        e->setLimit(newPasswordRow());
}

void ChangePassword::setActionsEnabled(bool enabled)
{
    m_pBtnModify->setEnabled(enabled);
}

QLineEdit* ChangePassword::passwordEdit() const
{
    return m_pEditPassword;
}

void ChangePassword::refreshDeviceTable()
{
    BatchPage::refreshDeviceTable();
    // Every row starts unchecked, and the header box with them.
    tableModel()->setAllCheckState(Qt::Checked);
    tableModel()->setAllCheckState(Qt::Unchecked);
}

void ChangePassword::OnClickModify()
{
    if (!takeCheckedDevices())
        return;
    const QString user = m_pEditUserName->text();
    const QString password = m_pEditPassword->text();
    const QString newPassword = m_pEditNewPWD->text();
    const QString confirmation = m_pEditConfirmPWD->text();
    if (user.isEmpty() || password.isEmpty()) {
        refuse(MissingLoginText);
        return;
    }
    // Two empty texts are equal: the new password may be empty.
    if (newPassword != confirmation) {
        refuse(ChangeMismatchText);
        return;
    }
    // Sent as typed, or refused whole (a text the program put there); the
    // confirmation is the same text.
    if (!TextLimitEdit::check(this, row().refusalTitle, m_pEditNewPWD, newPasswordRow()))
        return;
    startBatch(&DeviceInfo::doChangePasswordWork, DeviceInfo::PasswordFamily, [&](DeviceInfo* d) {
        d->setWorkParams(
            user, password, newPassword, confirmation, QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
}
