/*
 * A batch page that runs DeviceInfo's get or set developer-mode work on the table's checked
 * devices. The constructor builds one input row (credentials, telnet and log combos, Query and Set
 * buttons), fills in the default credentials, sizes some table columns and connects the two
 * buttons. Both buttons lead to run, which stops unless there are checked devices and the
 * credentials can be read. It then starts a batch of the chosen work function, and each device is
 * marked pending and given the user and password as its work parameters.
 */
#include "pages/ui/DeveloperPage.h"

#include "devices/DeviceStatuses.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/WidgetUtilities.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace
{

// Language-table numbers of the page's texts.
enum DeveloperPageText {
    SwitchOnText = 240,
    SwitchOffText = 241,
    LogText = 242,
    TelnetText = 243,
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
    PageInputs::fillDefaultCredentials(ui->m_pEditUsername, ui->m_pEditPassword);
    // Columns not listed keep the width the table view gives them.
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
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    f.m_pLabelUsername = PageInputs::label(f.inputs, "m_pLabelUsername");
    f.m_pEditUsername = PageInputs::userEdit(f.inputs, "m_pEditUsername");
    f.m_pLabelPassword = PageInputs::label(f.inputs, "m_pLabelPassword");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_pLabelTelnet = PageInputs::label(f.inputs, "m_pLabelTelnet");
    f.m_pComTelnet = new QComboBox(f.inputs);
    f.m_pComTelnet->setObjectName(QStringLiteral("m_pComTelnet"));
    f.m_pLabelLog = PageInputs::label(f.inputs, "m_pLabelLog");
    f.m_pComLog = new QComboBox(f.inputs);
    f.m_pComLog->setObjectName(QStringLiteral("m_pComLog"));
    f.m_pBtnQuery = PageInputs::button(f.inputs, "m_pBtnQuery");
    f.m_pBtnSet = PageInputs::button(f.inputs, "m_pBtnSet");

    // The row order is the labels and fields in pairs, then a stretch, then the buttons at the
    // right edge.
    for (QWidget* w :
        std::initializer_list<QWidget*> { f.m_pLabelUsername, f.m_pEditUsername, f.m_pLabelPassword,
            f.m_pEditPassword, f.m_pLabelTelnet, f.m_pComTelnet, f.m_pLabelLog, f.m_pComLog })
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(f.m_pBtnQuery);
    row->addWidget(f.m_pBtnSet);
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
    // Each call empties and refills both combos with the switch-on and switch-off entries and
    // selects index 1, the switch-off entry. Any earlier choice is therefore reset.
    const QStringList entries { TextTable::text(SwitchOnText), TextTable::text(SwitchOffText) };
    for (QComboBox* box : { f.m_pComTelnet, f.m_pComLog }) {
        box->clear();
        box->addItems(entries);
        box->setCurrentIndex(1);
        fitComboBoxWidth(box, QStringList());
    }
}

// Only the two buttons and the two combos are switched, and the credential edits stay editable.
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

// Nothing starts if there is no checked device or if readCredentials refuses the entered user and
// password.
void DeveloperPage::run(WorkTask::Function entry)
{
    if (!takeCheckedDevices())
        return;
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUsername, ui->m_pEditPassword, user, password))
        return;
    // The pending mark goes where the status column looks: the last status
    // (and the family of the operation the device ran before).
    startBatch(entry, -1, [&](DeviceInfo* d) {
        d->setStatus(DeviceStatus::Pending);
        // Only the user and password are passed; every other parameter is an empty string or zero.
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
}
