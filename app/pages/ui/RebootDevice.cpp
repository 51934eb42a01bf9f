#include "pages/ui/RebootDevice.h"

#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/WidgetUtilities.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// Language-table numbers of the page's texts.
enum Text {
    UserText = 12,
    PasswordText = 13,
    RebootText = 61,
    NoCredentialsText = 222,
};

constexpr int kCredentialLength = 16;

} // namespace

RebootDevice::RebootDevice(QWidget* parent)
    : BatchPage(BatchPageRows::reboot(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("RebootDevice"));
    setupUi();
    GKAppSetting* settings = GKAppSetting::instance();
    ui->m_pEditUser->setText(settings->defaultUser());
    ui->m_pEditPwd->setText(settings->defaultPassword());
    applyLooks();
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &RebootDevice::OnClickReboot);
    retranslate();
}

RebootDevice::~RebootDevice() = default;

void RebootDevice::setupUi()
{
    Form& f = *ui;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(6);
    page->addWidget(tableView(), 1);

    f.inputs = new QFrame(this);
    f.inputs->setObjectName(QStringLiteral("PageInputs"));
    auto* row = new QHBoxLayout(f.inputs);
    row->setContentsMargins(0, 0, 0, 0);
    page->addWidget(f.inputs);

    const auto sized = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        w->setMinimumSize(80, 25);
        w->setMaximumSize(110, 25);
    };
    f.m_pLabelUser = new QLabel(f.inputs);
    f.m_pLabelUser->setObjectName(QStringLiteral("m_pLabelUser"));
    f.m_pEditUser = new QLineEdit(f.inputs);
    sized(f.m_pEditUser, "m_pEditUser");
    f.m_pEditUser->setMaxLength(kCredentialLength);
    f.m_pLablePwd = new QLabel(f.inputs);
    f.m_pLablePwd->setObjectName(QStringLiteral("m_pLablePwd"));
    f.m_pEditPwd = new LineEdit(f.inputs, kCredentialLength);
    sized(f.m_pEditPwd, "m_pEditPwd");
    f.m_pEditPwd->setEchoMode(QLineEdit::Password);
    f.m_pBtnReboot = new QPushButton(f.inputs);
    f.m_pBtnReboot->setObjectName(QStringLiteral("m_pBtnReboot"));
    f.m_pBtnReboot->setMinimumSize(72, 25);

    row->addWidget(f.m_pLabelUser);
    row->addWidget(f.m_pEditUser);
    row->addWidget(f.m_pLablePwd);
    row->addWidget(f.m_pEditPwd);
    row->addStretch(1);
    row->addWidget(f.m_pBtnReboot);
}

void RebootDevice::applyLooks()
{
    const PageEditions::PageLooks& looks = PageEditions::rebootLooks(GKAppSetting::instance()->customerId());
    if (!looks.labelVariant.isEmpty())
        setStyleVariant(this, "labels", looks.labelVariant);
    if (!looks.editName.isEmpty()) {
        ui->m_pEditUser->setObjectName(looks.editName);
        ui->m_pEditPwd->setObjectName(looks.editName);
    }
    for (const auto& width : looks.columnWidths)
        tableView()->setColumnWidth(width.first, width.second);
    for (int column : looks.hiddenColumns)
        tableView()->setColumnHidden(column, true);
}

void RebootDevice::retranslate()
{
    BatchPage::retranslate();
    ui->m_pBtnReboot->setText(TextTable::text(RebootText));
    ui->m_pLabelUser->setText(TextTable::text(UserText));
    ui->m_pLablePwd->setText(TextTable::text(PasswordText));
}

void RebootDevice::setActionsEnabled(bool enabled)
{
    ui->m_pBtnReboot->setEnabled(enabled);
}

QLineEdit* RebootDevice::passwordEdit() const
{
    return ui->m_pEditPwd;
}

void RebootDevice::OnClickReboot()
{
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUser->text();
    const QString password = ui->m_pEditPwd->text();
    if (user.isEmpty() || password.isEmpty()) {
        refuse(NoCredentialsText);
        return;
    }
    startBatch(&DeviceInfo::doRebootWork, DeviceInfo::RebootFamily, [&](DeviceInfo* d) {
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
}
