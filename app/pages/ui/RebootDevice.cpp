/*
 * The reboot batch page. It builds a row of user, password and reboot button below the table
 * through BatchPage::addInputRow, fills in the default credentials, and applies the edition's
 * looks and the texts. A click passes through BatchPage's steps in order: take the checked
 * devices, read the credentials, confirm. Any step can stop the click. Only then does startBatch
 * run doRebootWork, giving each device the typed user and password.
 */
#include "pages/ui/RebootDevice.h"

#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/WidgetUtilities.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RebootDevice::RebootDevice(QWidget* parent)
    : BatchPage(BatchPageRows::reboot(), parent)
    , ui(std::make_unique<Form>())
{
    // Style resources are registered before any widget is named; call_once makes the calls from
    // several pages register them only once.
    initPagesStyle();
    setObjectName(QStringLiteral("RebootDevice"));
    setupUi();
    // The defaults go in before applyLooks, which receives these two edits.
    PageInputs::fillDefaultCredentials(ui->m_pEditUser, ui->m_pEditPwd);
    applyLooks();
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &RebootDevice::OnClickReboot);
    retranslate();
}

RebootDevice::~RebootDevice() = default;

void RebootDevice::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    // addInputRow returns the frame and writes the row layout into `row`, which must be non-null
    // from here on.
    f.inputs = addInputRow(row);
    f.m_pLabelUser = PageInputs::label(f.inputs, "m_pLabelUser");
    f.m_pEditUser = PageInputs::userEdit(f.inputs, "m_pEditUser");
    f.m_pLablePwd = PageInputs::label(f.inputs, "m_pLablePwd");
    f.m_pEditPwd = PageInputs::passwordEdit(f.inputs, "m_pEditPwd");
    f.m_pBtnReboot = PageInputs::button(f.inputs, "m_pBtnReboot");

    // Insertion order is the on-screen order; the stretch pushes the button to the right end.
    row->addWidget(f.m_pLabelUser);
    row->addWidget(f.m_pEditUser);
    row->addWidget(f.m_pLablePwd);
    row->addWidget(f.m_pEditPwd);
    row->addStretch(1);
    row->addWidget(f.m_pBtnReboot);
}

void RebootDevice::applyLooks()
{
    applyPageLooks(PageEditions::rebootLooks(GKAppSetting::instance()->customerId()),
        { ui->m_pEditUser, ui->m_pEditPwd });
}

void RebootDevice::retranslate()
{
    // Base texts first, then this page's own.
    BatchPage::retranslate();
    ui->m_pBtnReboot->setText(TextTable::text(RebootText));
    ui->m_pLabelUser->setText(TextTable::text(UserText));
    ui->m_pLablePwd->setText(TextTable::text(PasswordText));
}

void RebootDevice::setActionsEnabled(bool enabled)
{
    // Only the button is switched, so the edits stay editable while a batch runs.
    ui->m_pBtnReboot->setEnabled(enabled);
}

QLineEdit* RebootDevice::passwordEdit() const
{
    return ui->m_pEditPwd;
}

void RebootDevice::OnClickReboot()
{
    // Devices are taken first and the confirmation comes last, so nothing is asked when there is
    // no checked device or a credential is rejected.
    if (!takeCheckedDevices())
        return;
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUser, ui->m_pEditPwd, user, password))
        return;
    if (!confirmCount(RebootText))
        return;
    startBatch(&DeviceInfo::doRebootWork, DeviceInfo::RebootFamily, [&](DeviceInfo* d) {
        // Only the user and password slots are filled; the five other text slots are empty strings
        // and the five numbers are 0.
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
}
