/*
 * The restore batch page, with an optional reboot. The row holds user, password, a hidden combo, a
 * device-type switch (0 categories, 1 reset type) and two buttons. A restore click works out a
 * mode from the edition, the protocol and the switch. It then either takes a fixed media choice or
 * asks through DefaultSelection, confirms with the consequences, and starts a batch. The batch
 * entry and the per-device reset parameters both depend on the mode. The reboot click runs the
 * same guards without the dialog.
 */
#include "pages/ui/RecoveryDevice.h"

#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/DefaultSelection.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/edition/RecoveryEditions.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/WidgetUtilities.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace
{

// Language-table numbers of the page's texts.
enum RecoveryDeviceText {
    RecoverText = 197,
    DevTypeText = 276,
    CategoriesText = 297,
    ResetTypeText = 298,
    ComTypeFirstText = 299,
    ComTypeSecondText = 300,
    ResetTypeUnderVlnetText = 261,
    RestoreTitleText = 221,
};

} // namespace

RecoveryDevice::RecoveryDevice(QWidget* parent)
    : BatchPage(BatchPageRows::recovery(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("RecoveryDevice"));
    setupUi();
    PageInputs::fillDefaultCredentials(ui->m_pEditUserName, ui->m_pEditPassword);
    // The button is shown only in editions that have one, but it stays connected either way.
    ui->m_pBtnReboot->setVisible(RecoveryEditions::hasRebootButton(GKAppSetting::instance()->customerId()));
    applyLooks();
    connect(ui->m_pBtnRecover, &QPushButton::clicked, this, &RecoveryDevice::OnClickRecovery);
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &RecoveryDevice::OnClickReboot);
    retranslate();
}

RecoveryDevice::~RecoveryDevice() = default;

void RecoveryDevice::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    f.m_pLabelUserName = PageInputs::label(f.inputs, "m_pLabelUserName");
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLabelPassword = PageInputs::label(f.inputs, "m_pLabelPassword");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_pComType = new QComboBox(f.inputs);
    f.m_pComType->setObjectName(QStringLiteral("m_pComType"));
    f.m_pLabelDevType = PageInputs::label(f.inputs, "m_pLabelDevType");
    f.m_pComDevType = new QComboBox(f.inputs);
    f.m_pComDevType->setObjectName(QStringLiteral("m_pComDevType"));
    // Given the 25-pixel row height by hand, since it is not made through PageInputs.
    f.m_pComDevType->setMinimumHeight(25);
    f.m_pBtnRecover = PageInputs::button(f.inputs, "m_pBtnRecover");
    f.m_pBtnReboot = PageInputs::button(f.inputs, "m_pBtnReboot");

    row->addWidget(f.m_pLabelUserName);
    row->addWidget(f.m_pEditUserName);
    row->addWidget(f.m_pLabelPassword);
    row->addWidget(f.m_pEditPassword);
    row->addWidget(f.m_pComType);
    row->addWidget(f.m_pLabelDevType);
    row->addWidget(f.m_pComDevType);
    row->addStretch(1);
    row->addWidget(f.m_pBtnRecover);
    row->addWidget(f.m_pBtnReboot);
}

void RecoveryDevice::applyLooks()
{
    // The device-type combo goes to applyPageLooks along with the two edits.
    applyPageLooks(RecoveryEditions::recoveryLook(GKAppSetting::instance()->customerId()),
        { ui->m_pEditUserName, ui->m_pEditPassword }, ui->m_pComDevType);
}

void RecoveryDevice::retranslate()
{
    BatchPage::retranslate();
    Form& f = *ui;
    f.m_pLabelUserName->setText(TextTable::text(UserText));
    f.m_pLabelPassword->setText(TextTable::text(PasswordText));
    f.m_pLabelDevType->setText(TextTable::text(DevTypeText));
    f.m_pBtnRecover->setText(TextTable::text(RecoverText));
    f.m_pBtnReboot->setText(TextTable::text(RebootText));

    // Nothing reads this combo; it stays out of sight.
    f.m_pComType->clear();
    f.m_pComType->addItem(TextTable::text(ComTypeFirstText));
    f.m_pComType->addItem(TextTable::text(ComTypeSecondText));
    f.m_pComType->setCurrentIndex(0);
    f.m_pComType->setEditable(false);
    f.m_pComType->setEnabled(false);
    f.m_pComType->setVisible(false);

    // Refilled on each retranslate, which resets the switch to index 0 (categories) after a
    // language or protocol change.
    f.m_pComDevType->clear();
    f.m_pComDevType->addItem(TextTable::text(CategoriesText));
    f.m_pComDevType->addItem(TextTable::text(ResetTypeText));
    f.m_pComDevType->setCurrentIndex(0);
    // Runs after the items are filled, so the width fits this language's texts.
    fitComboBoxWidth(f.m_pComDevType, QStringList());
}

void RecoveryDevice::setActionsEnabled(bool enabled)
{
    ui->m_pBtnRecover->setEnabled(enabled);
    ui->m_pBtnReboot->setEnabled(enabled);
}

QLineEdit* RecoveryDevice::passwordEdit() const
{
    return ui->m_pEditPassword;
}

void RecoveryDevice::OnClickRecovery()
{
    if (!takeCheckedDevices())
        return;
    GKAppSetting* settings = GKAppSetting::instance();
    const int edition = settings->customerId();
    const int protocol = settings->protocol();
    // The last argument is true only when the switch shows reset type (index 1).
    const int mode = RecoveryEditions::dialogForm(edition, protocol, ui->m_pComDevType->currentIndex() == 1);
    // A reset-type restore under protocol 1, which StreamConfigFrame calls VLNet, is refused
    // before any credential is read.
    if (mode == DefaultSelection::ResetType && protocol == 1) {
        refuse(ResetTypeUnderVlnetText);
        return;
    }
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;

    DefaultSelection::MediaChoice media;
    DefaultSelection::WebChoice web;
    int resetType = 0;
    QString consequences;
    // In editions with a fixed media choice the dialog is skipped; the confirmation still carries
    // a warning built from the losses.
    if (mode == DefaultSelection::MediaCategories && RecoveryEditions::fixedMediaChoice(edition)) {
        media = { true, true, true, true, true, true, true, false, true, true, true };
        // The network too, its address included.
        DefaultSelection::Losses losses;
        // Only the address loss is set on an otherwise default Losses.
        losses.address = true;
        consequences = DefaultSelection::warning(losses);
    } else {
        // Asked and read before anything is sent; closed unconfirmed or
        // with nothing chosen, the batch stops without a word.
        DefaultSelection dialog(this, mode);
        Dialogs::exec(dialog);
        if (!dialog.confirmed)
            return;
        media = dialog.media;
        web = dialog.web;
        resetType = dialog.resetTypeIndex;
        consequences = dialog.consequences();
        // A web choice with none of these nine flags set ends the click silently, before the
        // confirmation.
        if (mode == DefaultSelection::WebCategories
            && !(web.channel || web.record || web.event || web.alarm || web.ai || web.network || web.device
                || web.system || web.allNetwork))
            return;
        // The same holds for a media choice with none of its eleven flags set.
        if (mode == DefaultSelection::MediaCategories
            && !(media.display || media.record || media.advanced || media.intelligent || media.network
                || media.device || media.system || media.exceptNetwork || media.pairing || media.alarm
                || media.all))
            return;
    }
    // consequences is shown with the count; declining stops the click here.
    if (!confirmCount(RestoreTitleText, consequences))
        return;

    // Computed once, so every device in the batch gets the same mapping.
    const bool webInRecord = RecoveryEditions::webChoiceInVlnetRecord(edition, protocol);
    // Only reset-type mode uses the to-inactive entry; both category modes use doRecoveryWork.
    const WorkTask::Function entry = mode == DefaultSelection::ResetType
        ? &DeviceInfo::doRecoveryToInactiveWork
        : &DeviceInfo::doRecoveryWork;
    // The lambda reads mode, media, web and resetType by reference from this call.
    startBatch(entry, DeviceInfo::RecoveryFamily, [&](DeviceInfo* d) {
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        switch (mode) {
        case DefaultSelection::MediaCategories:
            d->setResetItems(media.display, media.record, media.advanced, media.intelligent, media.network,
                media.device, media.system, media.exceptNetwork, media.pairing, media.alarm, media.all);
            break;
        case DefaultSelection::WebCategories:
            // With webInRecord the web flags fill setResetItems' media positions in order:
            // channel→display, record→record, event→advanced, ai→intelligent, network→network,
            // device→device, system→system, exceptNetwork→exceptNetwork, pairing forced true,
            // alarm→alarm, allNetwork→all. Otherwise they go to setFactoryResetItems in its own
            // order.
            if (webInRecord)
                d->setResetItems(web.channel, web.record, web.event, web.ai, web.network, web.device,
                    web.system, web.exceptNetwork, true, web.alarm, web.allNetwork);
            else
                d->setFactoryResetItems(web.ai, web.alarm, web.channel, web.device, web.network, web.record,
                    web.system, web.event, web.exceptNetwork);
            break;
        // Reached only in reset-type mode, with the dialog's reset-type index.
        default:
            d->setInactiveResetParams(resetType);
            break;
        }
    });
}

// Same guards as a restore, without the dialog; the batch runs in the recovery family with its own
// reboot entry.
void RecoveryDevice::OnClickReboot()
{
    if (!takeCheckedDevices())
        return;
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;
    if (!confirmCount(RebootText))
        return;
    startBatch(&DeviceInfo::doRecoveryRebootWork, DeviceInfo::RecoveryFamily, [&](DeviceInfo* d) {
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
}
