/*
 * Implements the batch page that sends a new name, type or both to every checked device. The
 * constructor builds the input row, fills default credentials, wires Change and ends with
 * retranslate, which sets the texts and then calls holdTexts. onProtocolChanged reruns only
 * holdTexts, so the edits' limits follow whichever transport is chosen now. OnClickChange checks
 * the selection, the credentials, that a box is ticked, the edition's transport rule and each
 * ticked text's limit, in that order, before startBatch gives every device its parameters.
 */
#include "pages/ui/ChangeDevice.h"

#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "operations/naming/DeviceNameWorkers.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/ToolBarFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Language-table numbers of the page's texts.
enum ChangeDeviceText {
    TypeText = 35,
    NameText = 60,
    ChangeText = 228,
    NothingChosenText = 234,
};

} // namespace

ChangeDevice::ChangeDevice(QWidget* parent)
    : BatchPage(BatchPageRows::changeDevice(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("ChangeDevice"));
    setupUi();
    // Called after setupUi because both edits must exist first.
    PageInputs::fillDefaultCredentials(ui->m_pEditUserName, ui->m_pEditPassWord);
    connect(ui->m_pBtnChange, &QPushButton::clicked, this, &ChangeDevice::OnClickChange);
    // Called last so the labels exist and the limits for the current transport apply straight
    // away.
    retranslate();
}

ChangeDevice::~ChangeDevice() = default;

void ChangeDevice::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    f.m_pLableUserName = PageInputs::label(f.inputs, "m_pLableUserName");
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLablePassWord = PageInputs::label(f.inputs, "m_pLablePassWord");
    f.m_pEditPassWord = PageInputs::passwordEdit(f.inputs, "m_pEditPassWord");
    // Only creates each check box and its edit. The loop below adds them to the row, so the order
    // of that list, not of these calls, sets the layout.
    const auto item = [&](QCheckBox*& box, const char* boxName, QLineEdit*& edit, const char* editName) {
        box = new QCheckBox(f.inputs);
        box->setObjectName(QLatin1String(boxName));
        // Held to the device's field by holdTexts.
        edit = new QLineEdit(f.inputs);
        PageInputs::size(edit, editName, 120, 200);
    };
    item(f.m_pCheckDeviceName, "m_pCheckDeviceName", f.m_pEditDeviceName, "m_pEditDeviceName");
    item(f.m_pCheckDeviceType, "m_pCheckDeviceType", f.m_pEditDeviceType, "m_pEditDeviceType");
    f.m_pBtnChange = PageInputs::button(f.inputs, "m_pBtnChange");

    // Left to right: the credentials, then each box beside its edit. The stretch then pushes
    // Change to the right edge.
    for (QWidget* w : std::initializer_list<QWidget*> { f.m_pLableUserName, f.m_pEditUserName,
             f.m_pLablePassWord, f.m_pEditPassWord, f.m_pCheckDeviceName, f.m_pEditDeviceName,
             f.m_pCheckDeviceType, f.m_pEditDeviceType })
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(f.m_pBtnChange);
}

void ChangeDevice::retranslate()
{
    // The base runs first, so this page's texts are set after anything it sets.
    BatchPage::retranslate();
    ui->m_pLableUserName->setText(TextTable::text(UserText));
    ui->m_pLablePassWord->setText(TextTable::text(PasswordText));
    ui->m_pCheckDeviceName->setText(TextTable::text(NameText));
    ui->m_pCheckDeviceType->setText(TextTable::text(TypeText));
    ui->m_pBtnChange->setText(TextTable::text(ChangeText));
    // Called last, so every retranslate also reapplies the limits for the transport in use.
    holdTexts();
}

void ChangeDevice::onProtocolChanged()
{
    holdTexts();
}

const TextLimits::Row* ChangeDevice::nameRow(TextLimits::Field field)
{
    // Chooses the web limits when DeviceNameRequests reports that name and type go over the web,
    // and the VLNet limits otherwise. The choice is made on every call, so it tracks setting
    // changes.
    return TextLimits::row(field,
        DeviceNameRequests::nameAndTypeOverWeb() ? TextLimits::Transport::Web : TextLimits::Transport::Vlnet);
}

TextLimits::Encoding ChangeDevice::storedAs()
{
    // Where the texts are stored as Latin-1, a character it cannot hold
    // would reach the device as "?".
    return GKAppSetting::instance()->profile().devices.latin1DeviceTexts ? TextLimits::Encoding::Latin1
                                                                         : TextLimits::Encoding::Local8Bit;
}

void ChangeDevice::holdTexts()
{
    TextLimitEdit::hold(ui->m_pEditDeviceName, nameRow(TextLimits::Field::NewDeviceName), storedAs());
    TextLimitEdit::hold(ui->m_pEditDeviceType, nameRow(TextLimits::Field::NewDeviceType), storedAs());
}

void ChangeDevice::setBusy(bool enabled)
{
    // toolBar() may return null; then only the base's busy handling runs.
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
    // Stops at once when no devices are taken, before any text is read.
    if (!takeCheckedDevices())
        return;
    const Form& f = *ui;
    QString user;
    QString password;
    if (!readCredentials(f.m_pEditUserName, f.m_pEditPassWord, user, password))
        return;
    const bool changeName = f.m_pCheckDeviceName->isChecked();
    const bool changeType = f.m_pCheckDeviceType->isChecked();
    // With neither box ticked, the click is refused with NothingChosenText and nothing is sent.
    if (!changeName && !changeType) {
        refuse(NothingChosenText);
        return;
    }
    // An item left unchecked goes out empty, which the device leaves alone.
    const QString name = changeName ? f.m_pEditDeviceName->text() : QString();
    const QString type = changeType ? f.m_pEditDeviceType->text() : QString();
    GKAppSetting* settings = GKAppSetting::instance();
    // A non-zero protocol is refused unless the edition's rules allow the change over VLNet.
    // Protocol 0 always passes this test.
    if (settings->protocol() != 0 && !PageEditions::rules(settings->customerId()).changeDeviceOverVlnet) {
        refuse(WebInterfaceOnlyText);
        return;
    }
    // Refused whole where the device would keep it cut, over the transport
    // that sends it.
    const int title = row().refusalTitle;
    // The type is checked only when the name passes, and an unticked item is never checked.
    if ((changeName
            && !TextLimitEdit::check(
                this, title, f.m_pEditDeviceName, nameRow(TextLimits::Field::NewDeviceName), storedAs()))
        || (changeType
            && !TextLimitEdit::check(
                this, title, f.m_pEditDeviceType, nameRow(TextLimits::Field::NewDeviceType), storedAs())))
        return;
    // The lambda captures user, password, name and type by reference, and they live only until
    // this method returns. Every device gets the same four values.
    startBatch(&DeviceInfo::doChangeDeviceWork, DeviceInfo::ChangeDeviceFamily,
        [&](DeviceInfo* d) { d->setNameTypeParams(user, password, name, type); });
}
