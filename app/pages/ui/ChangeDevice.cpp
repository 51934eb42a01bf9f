#include "pages/ui/ChangeDevice.h"

#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputRow.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Language-table numbers of the page's texts.
enum Text {
    UserText = 12,
    PasswordText = 13,
    TypeText = 35,
    NameText = 60,
    NoCredentialsText = 222,
    ChangeText = 228,
    NothingChosenText = 234,
    WebInterfaceOnlyText = 261,
};

} // namespace

ChangeDevice::ChangeDevice(QWidget* parent)
    : BatchPage(BatchPageRows::changeDevice(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("ChangeDevice"));
    setupUi();
    GKAppSetting* settings = GKAppSetting::instance();
    ui->m_pEditUserName->setText(settings->defaultUser());
    ui->m_pEditPassWord->setText(settings->defaultPassword());
    // Where the record takes the texts as Latin-1, a character it cannot
    // hold would reach the device as "?": such a text is refused while
    // typing.
    if (settings->profile().devices.latin1DeviceTexts) {
        for (QLineEdit* edit : { ui->m_pEditDeviceName, ui->m_pEditDeviceType })
            edit->setValidator(new Latin1Validator(edit));
    }
    connect(ui->m_pBtnChange, &QPushButton::clicked, this, &ChangeDevice::OnClickChange);
    retranslate();
}

ChangeDevice::~ChangeDevice() = default;

void ChangeDevice::setupUi()
{
    Form& f = *ui;
    PageInputRow row(this, tableView());
    f.inputs = row.frame();
    f.m_pLableUserName = row.label("m_pLableUserName");
    f.m_pEditUserName = row.credentialEdit("m_pEditUserName");
    f.m_pLablePassWord = row.label("m_pLablePassWord");
    f.m_pEditPassWord = row.passwordEdit("m_pEditPassWord");
    f.m_pCheckDeviceName = row.checkBox("m_pCheckDeviceName");
    f.m_pEditDeviceName = row.textEdit("m_pEditDeviceName");
    f.m_pCheckDeviceType = row.checkBox("m_pCheckDeviceType");
    f.m_pEditDeviceType = row.textEdit("m_pEditDeviceType");
    row.stretch();
    f.m_pBtnChange = row.button("m_pBtnChange");
}

void ChangeDevice::retranslate()
{
    BatchPage::retranslate();
    ui->m_pLableUserName->setText(TextTable::text(UserText));
    ui->m_pLablePassWord->setText(TextTable::text(PasswordText));
    ui->m_pCheckDeviceName->setText(TextTable::text(NameText));
    ui->m_pCheckDeviceType->setText(TextTable::text(TypeText));
    ui->m_pBtnChange->setText(TextTable::text(ChangeText));
}

void ChangeDevice::onProtocolChanged()
{
}

void ChangeDevice::setBusy(bool enabled)
{
    if (ToolBarFrame* bar = toolBar())
        bar->setButtonsEnabled(enabled);
    BatchPage::setBusy(enabled);
}

void ChangeDevice::setActionsEnabled(bool enabled)
{
    const Form& f = *ui;
    for (QWidget* w : std::initializer_list<QWidget*> { f.m_pBtnChange, f.m_pEditPassWord, f.m_pEditUserName,
             f.m_pEditDeviceName, f.m_pEditDeviceType, f.m_pCheckDeviceName, f.m_pCheckDeviceType })
        w->setEnabled(enabled);
}

void ChangeDevice::OnClickChange()
{
    if (!takeCheckedDevices())
        return;
    const Form& f = *ui;
    const QString user = f.m_pEditUserName->text();
    const QString password = f.m_pEditPassWord->text();
    const bool changeName = f.m_pCheckDeviceName->isChecked();
    const bool changeType = f.m_pCheckDeviceType->isChecked();
    if (user.isEmpty() || password.isEmpty()) {
        refuse(NoCredentialsText);
        return;
    }
    if (!changeName && !changeType) {
        refuse(NothingChosenText);
        return;
    }
    // An item left unchecked goes out empty, which the device leaves alone.
    const QString name = changeName ? f.m_pEditDeviceName->text() : QString();
    const QString type = changeType ? f.m_pEditDeviceType->text() : QString();
    GKAppSetting* settings = GKAppSetting::instance();
    if (settings->protocol() != 0 && !PageEditions::rules(settings->customerId()).changeDeviceOverVlnet) {
        refuse(WebInterfaceOnlyText);
        return;
    }
    startBatch(&DeviceInfo::doChangeDeviceWork, DeviceInfo::ChangeDeviceFamily,
        [&](DeviceInfo* d) { d->setNameTypeParams(user, password, name, type); });
}
