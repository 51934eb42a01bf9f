#include "pages/ui/DeveloperPage.h"

#include "devices/DeviceStatuses.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputRow.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/WidgetUtilities.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace
{

// Language-table numbers of the page's texts.
enum Text {
    UserText = 12,
    PasswordText = 13,
    SetText = 64,
    QueryText = 139,
    SwitchOnText = 240,
    SwitchOffText = 241,
    LogText = 242,
    TelnetText = 243,
    NoCredentialsText = 222,
};

// The table's column widths (column, pixels).
constexpr std::pair<int, int> kColumnWidths[] = { { 0, 80 }, { 2, 100 }, { 4, 130 }, { 5, 150 }, { 6, 120 } };

} // namespace

DeveloperPage::DeveloperPage(QWidget* parent)
    : BatchPage(BatchPageRows::developer(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("DeveloperPage"));
    setupUi();
    GKAppSetting* settings = GKAppSetting::instance();
    ui->m_pEditUsername->setText(settings->defaultUser());
    ui->m_pEditPassword->setText(settings->defaultPassword());
    for (const auto& width : kColumnWidths)
        tableView()->setColumnWidth(width.first, width.second);
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &DeveloperPage::OnClickQuery);
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &DeveloperPage::OnClickSet);
    retranslate();
}

DeveloperPage::~DeveloperPage() = default;

void DeveloperPage::setupUi()
{
    Form& f = *ui;
    PageInputRow row(this, tableView());
    f.inputs = row.frame();
    f.m_pLabelUsername = row.label("m_pLabelUsername");
    f.m_pEditUsername = row.credentialEdit("m_pEditUsername");
    f.m_pLabelPassword = row.label("m_pLabelPassword");
    f.m_pEditPassword = row.passwordEdit("m_pEditPassword");
    f.m_pLabelTelnet = row.label("m_pLabelTelnet");
    f.m_pComTelnet = row.comboBox("m_pComTelnet");
    f.m_pLabelLog = row.label("m_pLabelLog");
    f.m_pComLog = row.comboBox("m_pComLog");
    row.stretch();
    f.m_pBtnQuery = row.button("m_pBtnQuery");
    f.m_pBtnSet = row.button("m_pBtnSet");
}

void DeveloperPage::retranslate()
{
    BatchPage::retranslate();
    const Form& f = *ui;
    f.m_pLabelUsername->setText(TextTable::text(UserText));
    f.m_pLabelPassword->setText(TextTable::text(PasswordText));
    f.m_pLabelTelnet->setText(TextTable::text(TelnetText));
    f.m_pLabelLog->setText(TextTable::text(LogText));
    f.m_pBtnQuery->setText(TextTable::text(QueryText));
    f.m_pBtnSet->setText(TextTable::text(SetText));
    const QStringList entries { TextTable::text(SwitchOnText), TextTable::text(SwitchOffText) };
    for (QComboBox* box : { f.m_pComTelnet, f.m_pComLog }) {
        box->clear();
        box->addItems(entries);
        box->setCurrentIndex(1);
        fitComboBoxWidth(box, QStringList());
    }
}

void DeveloperPage::setActionsEnabled(bool enabled)
{
    const Form& f = *ui;
    for (QWidget* w :
        std::initializer_list<QWidget*> { f.m_pBtnQuery, f.m_pBtnSet, f.m_pComLog, f.m_pComTelnet })
        w->setEnabled(enabled);
}

void DeveloperPage::OnClickQuery()
{
    run(&DeviceInfo::doGetDeveloperModeWork);
}

void DeveloperPage::OnClickSet()
{
    run(&DeviceInfo::doSetDeveloperModeWork);
}

void DeveloperPage::run(WorkTask::Function entry)
{
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUsername->text();
    const QString password = ui->m_pEditPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        refuse(NoCredentialsText);
        return;
    }
    // The pending mark goes where the status column looks: the last status
    // (and the family of the operation the device ran before).
    startBatch(entry, -1, [&](DeviceInfo* d) {
        d->setStatus(DeviceStatus::Pending);
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
}
