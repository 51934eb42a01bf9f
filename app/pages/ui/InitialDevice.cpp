/*
 * Builds and runs the activation page. setupUi creates the inputs below the batch table, the
 * constructor fills them from the settings, and retranslate sets the texts and refills Set Mode,
 * ending with OnInitialModeChanged so the camera password edit matches the mode.
 * OnClickInitialized takes the checked devices and checks credentials, protocol, password limits
 * and each device's multicast key and identifier, then starts one activation batch with the same
 * parameters for every device. customEvent refills the confirmation and camera passwords when the
 * default password changes.
 */
#include "pages/ui/InitialDevice.h"

#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/edition/RecoveryEditions.h"
#include "shell/ui/FlowLayout.h"
#include "shell/ui/WidgetUtilities.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace
{

// Language-table numbers of the page's texts.
enum InitialDeviceText {
    InitialPasswordText = 73,
    ActivateText = 200,
    InitialMismatchText = 223,
    NotWebProtocolText = 261,
    SetModeText = 276,
    CameraPasswordText = 277,
    OwnCameraPasswordText = 278,
    SyncText = 279,
};

// The activation's passwords go whole in the multicast request, which the
// web protocol alone starts: the page's own length, which every login takes.
const TextLimits::Row* activationLimit()
{
    // Every password edit and the click's re-check use this one row, so the limit refused while
    // typing is the limit checked before sending.
    return TextLimits::row(TextLimits::Field::ActivationPassword, TextLimits::Transport::Web);
}

} // namespace

InitialDevice::InitialDevice(QWidget* parent)
    : BatchPage(BatchPageRows::initialDevice(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("InitialDevice"));
    // Builds the widgets first: everything below reads the Form pointers that setupUi fills.
    setupUi();
    GKAppSetting* settings = GKAppSetting::instance();
    ui->m_pEditUserName->setText(settings->defaultUser());
    ui->m_pEditUserName->setEnabled(false);
    // All three password edits start with the settings' default password.
    for (PasswordEdit* e : { ui->m_pEditPwd, ui->m_pEditConfirmPwd, ui->m_pEditSyncIPCPwd })
        e->setText(settings->defaultPassword());
    applyLooks();
    connect(ui->m_pBtnInitialized, &QPushButton::clicked, this, &InitialDevice::OnClickInitialized);
    retranslate();
    // Connected after retranslate, which refills Set Mode with its signals blocked and calls
    // OnInitialModeChanged itself.
    connect(ui->m_pComSetMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &InitialDevice::OnInitialModeChanged);
}

InitialDevice::~InitialDevice() = default;

void InitialDevice::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    // The labelled inputs wrap onto a second line as a whole pair when the
    // row is too narrow for them all (a small window, long words of some
    // languages); the button stays at the right.
    auto* fields = new QWidget(f.inputs);
    auto* flow = new FlowLayout(fields, 0);
    row->addWidget(fields, 1);
    // Label and input share one group widget, so the FlowLayout wraps them as a unit and a label
    // never ends a line without its input.
    const auto pair = [&](QLabel*& labelSlot, const char* labelName, QWidget* input) {
        auto* group = new QWidget(fields);
        auto* line = new QHBoxLayout(group);
        line->setContentsMargins(0, 0, 0, 0);
        labelSlot = PageInputs::label(group, labelName);
        input->setParent(group);
        line->addWidget(labelSlot);
        line->addWidget(input);
        flow->addWidget(group);
    };
    const auto password = [&](PasswordEdit*& slot, const char* name) {
        // Parented to the inputs frame for now; pair moves the edit into its group.
        slot = new PasswordEdit(f.inputs, activationLimit());
        PageInputs::size(slot, name);
        return slot;
    };
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    pair(f.m_pLableUserName, "m_pLableUserName", f.m_pEditUserName);
    pair(f.m_pLabelPwd, "m_pLabelPwd", password(f.m_pEditPwd, "m_pEditPwd"));
    pair(f.m_pLabelConfirmPwd, "m_pLabelConfirmPwd", password(f.m_pEditConfirmPwd, "m_pEditConfirmPwd"));
    f.m_pComSetMode = new QComboBox(f.inputs);
    f.m_pComSetMode->setObjectName(QStringLiteral("m_pComSetMode"));
    f.m_pComSetMode->setMinimumHeight(25);
    pair(f.m_pLabelSetMode, "m_pLabelSetMode", f.m_pComSetMode);
    pair(f.m_pLabelSyncIPCPwd, "m_pLabelSyncIPCPwd", password(f.m_pEditSyncIPCPwd, "m_pEditSyncIPCPwd"));
    f.m_pBtnInitialized = PageInputs::button(f.inputs, "m_pBtnInitialized");
    // Added to the row rather than the flow, so the button stays at the right outside the wrapping
    // fields.
    row->addWidget(f.m_pBtnInitialized, 0, Qt::AlignBottom);
}

void InitialDevice::applyLooks()
{
    applyPageLooks(RecoveryEditions::initialDeviceLook(GKAppSetting::instance()->customerId()),
        { ui->m_pEditUserName, ui->m_pEditPwd, ui->m_pEditConfirmPwd, ui->m_pEditSyncIPCPwd },
        ui->m_pComSetMode);
}

void InitialDevice::retranslate()
{
    BatchPage::retranslate();
    Form& f = *ui;
    f.m_pLableUserName->setText(TextTable::text(UserText));
    f.m_pLabelPwd->setText(TextTable::text(InitialPasswordText));
    f.m_pLabelConfirmPwd->setText(TextTable::text(ConfirmText));
    f.m_pLabelSyncIPCPwd->setText(TextTable::text(CameraPasswordText));
    f.m_pLabelSetMode->setText(TextTable::text(SetModeText));
    f.m_pBtnInitialized->setText(TextTable::text(ActivateText));
    {
        // clear() and addItem would emit currentIndexChanged (to -1, then 0); blocked, the edit is
        // updated once at the end. Each retranslate returns Set Mode to sync.
        const QSignalBlocker quiet(f.m_pComSetMode);
        f.m_pComSetMode->clear();
        f.m_pComSetMode->addItem(TextTable::text(SyncText));
        f.m_pComSetMode->addItem(TextTable::text(OwnCameraPasswordText));
        f.m_pComSetMode->setCurrentIndex(0);
    }
    fitComboBoxWidth(f.m_pComSetMode, QStringList());
    OnInitialModeChanged();
}

void InitialDevice::OnInitialModeChanged()
{
    const int index = ui->m_pComSetMode->currentIndex();
    // An empty combo (index -1) leaves the edit as it was; only index 1 enables the camera
    // password.
    if (index == 0 || index == 1)
        ui->m_pEditSyncIPCPwd->setEnabled(index == 1);
}

void InitialDevice::setActionsEnabled(bool enabled)
{
    // Set Mode, the camera password and the user edit are left as they are.
    ui->m_pBtnInitialized->setEnabled(enabled);
    ui->m_pEditPwd->setEnabled(enabled);
    ui->m_pEditConfirmPwd->setEnabled(enabled);
}

void InitialDevice::setBusy(bool enabled)
{
    BatchPage::setBusy(enabled);
    // The whole page, table included: no row may be checked away while
    // its activation runs.
    setEnabled(enabled);
}

QLineEdit* InitialDevice::passwordEdit() const
{
    return ui->m_pEditPwd;
}

void InitialDevice::customEvent(QEvent* event)
{
    BatchPage::customEvent(event);
    // Only the confirmation and camera edits are refilled here; the password edit is the one
    // passwordEdit() hands to BatchPage.
    if (event->type() == PasswordChangedEvent) {
        const QString password = GKAppSetting::instance()->defaultPassword();
        ui->m_pEditConfirmPwd->setText(password);
        ui->m_pEditSyncIPCPwd->setText(password);
    }
}

void InitialDevice::OnClickInitialized()
{
    // Nothing checked or taken: nothing is refused or started.
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPwd->text();
    const QString confirmation = ui->m_pEditConfirmPwd->text();
    const QString cameraPassword = ui->m_pEditSyncIPCPwd->text();
    const bool sync = ui->m_pComSetMode->currentIndex() == 0;
    if (user.isEmpty() || password.isEmpty() || confirmation.isEmpty() || confirmation != password) {
        // The mismatch text wins whenever the two differ: password "abc" with an empty
        // confirmation gives text 223. Both empty, or an empty user with matching passwords, gives
        // the no-credentials text.
        refuse(confirmation != password ? InitialMismatchText : NoCredentialsText);
        return;
    }
    // Only protocol 0 passes, the web protocol that the refusal text names.
    if (GKAppSetting::instance()->protocol() != 0) {
        refuse(NotWebProtocolText);
        return;
    }
    // Sent as typed, or not at all: a text the program put there (the
    // settings' default password) is refused whole, as the edit would.
    if (!TextLimitEdit::check(this, row().refusalTitle, ui->m_pEditPwd, activationLimit())
        || (!sync
            && !TextLimitEdit::check(this, row().refusalTitle, ui->m_pEditSyncIPCPwd, activationLimit())))
        return;
    // The activation needs the key and identifier of the multicast search;
    // a device the VLNet search alone found has neither.
    for (DeviceInfo* d : work().workList()) {
        // One device without the key or identifier refuses the whole batch, not just that device.
        if (d->devEnc().isEmpty() || d->devId().isEmpty()) {
            refuse(NoActivationKeyText);
            return;
        }
    }
    startBatch(&DeviceInfo::doActivateWork, DeviceInfo::ActivateFamily, [&](DeviceInfo* d) {
        // The one typed password fills all three password parameters. The camera password always
        // goes, but it is limit-checked only when the mode is not sync; the mode goes as 1 for
        // sync and 0 for the own camera password.
        d->setWorkParams(user, password, password, password, QString(), QString(), QString(), 0, 0, 0, 0, 0);
        d->setActivationParams(cameraPassword, sync ? 1 : 0);
    });
}
