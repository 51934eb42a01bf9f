#include "upgrade/ui/AutoUpgrade.h"

#include "devices/DeviceStatuses.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Language-table numbers of the page's texts.
enum Text {
    UpgradeText = 11,
    UserText = 12,
    PasswordText = 13,
    FileText = 48,
    OpenText = 49,
    UnusableFileText = 50,
    NothingCheckedText = 51,
    FilterText = 52,
    ChooseFileText = 53,
    NeedsWebText = 261,
    NoActivationKeyText = 284,
};

constexpr int kLinkColumn = 1;

// A file the worker will be able to read: a path that names a folder, or a
// file without read rights, would pass an existence test and then fail every
// device's upload, each of which would still go on to restore its defaults.
bool isReadableFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

} // namespace

AutoUpgrade::AutoUpgrade(QWidget* parent)
    : BatchPage(BatchPageRows::autoUpgrade(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("AutoUpgrade"));
    setupUi();
    PageInputs::fillDefaultCredentials(ui->m_pEditUserName, ui->m_pEditPassword);
    applyPageLooks(PageEditions::autoUpgradeLooks(GKAppSetting::instance()->customerId()),
        { ui->m_pEditFilePath, ui->m_pEditUserName, ui->m_pEditPassword });
    connect(ui->m_pBtnOpen, &QPushButton::clicked, this, &AutoUpgrade::OnClickOpenFile);
    connect(ui->m_pBtnUpgrade, &QPushButton::clicked, this, &AutoUpgrade::OnClickUpgrade);
    retranslate();
}

// ---- The form ------------------------------------------------------------------

void AutoUpgrade::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    f.m_pLabelFilePath = PageInputs::label(f.inputs, "m_pLabelFilePath");
    f.m_pEditFilePath = new QLineEdit(f.inputs);
    PageInputs::size(f.m_pEditFilePath, "m_pEditFilePath", 220, 420);
    f.m_pBtnOpen = PageInputs::button(f.inputs, "m_pBtnOpen");
    f.m_pLabelUserName = PageInputs::label(f.inputs, "m_pLabelUserName");
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLabelPassWord = PageInputs::label(f.inputs, "m_pLabelPassWord");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_pBtnUpgrade = PageInputs::button(f.inputs, "m_pBtnUpgrade");

    row->addWidget(f.m_pLabelFilePath);
    row->addWidget(f.m_pEditFilePath, 1);
    row->addWidget(f.m_pBtnOpen);
    row->addSpacing(12);
    row->addWidget(f.m_pLabelUserName);
    row->addWidget(f.m_pEditUserName);
    row->addWidget(f.m_pLabelPassWord);
    row->addWidget(f.m_pEditPassword);
    row->addStretch(1);
    row->addWidget(f.m_pBtnUpgrade);
}

void AutoUpgrade::retranslate()
{
    BatchPage::retranslate();
    ui->m_pLabelFilePath->setText(TextTable::text(FileText));
    ui->m_pBtnOpen->setText(TextTable::text(OpenText));
    ui->m_pBtnUpgrade->setText(TextTable::text(UpgradeText));
    ui->m_pLabelUserName->setText(TextTable::text(UserText));
    ui->m_pLabelPassWord->setText(TextTable::text(PasswordText));
}

void AutoUpgrade::setActionsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*> { ui->m_pEditFilePath, ui->m_pEditUserName,
             ui->m_pEditPassword, ui->m_pBtnOpen, ui->m_pBtnUpgrade })
        w->setEnabled(enabled);
}

void AutoUpgrade::setBusy(bool enabled)
{
    BatchPage::setBusy(enabled);
    // The protocol choice and the filter too: a sequence runs over the web
    // interface from its first step to its last.
    if (ToolBarFrame* bar = toolBar())
        bar->setEnabled(enabled);
}

QString AutoUpgrade::firmwareFilter()
{
    return TextTable::text(FilterText) + QStringLiteral("(*.sw*  *.SW*)");
}

// ---- Actions -----------------------------------------------------------------

void AutoUpgrade::notice(int textId, int buttons, int icon)
{
    Dialogs::MessageRequest r;
    r.parent = this;
    r.textId = textId;
    r.titleId = Dialogs::kNoticeTitle;
    r.buttonMode = buttons;
    r.iconKind = icon;
    r.dialogStyleSheet = QLatin1String(kMessageStyleSheet);
    Dialogs::message(r);
}

void AutoUpgrade::OnClickOpenFile()
{
    // A cancelled dialog empties the field: the next Upgrade then asks for
    // a file.
    ui->m_pEditFilePath->setText(
        Dialogs::getOpenFileName(this, TextTable::text(ChooseFileText), QString(), firmwareFilter()));
}

void AutoUpgrade::OnClickUpgrade()
{
    const QString path = ui->m_pEditFilePath->text();
    if (!isReadableFile(path)) {
        notice(UnusableFileText, GKMessageBox::OkCancel, GKMessageBox::InformationIcon);
        return;
    }
    work().clear();
    if (tableView()->headCheckState() == Qt::Unchecked) {
        notice(NothingCheckedText, GKMessageBox::OkOnly, GKMessageBox::WarningIcon);
        return;
    }
    QList<DeviceInfo*> checked;
    tableModel()->checkedDevices(checked);
    work().take(checked);
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;
    if (GKAppSetting::instance()->protocol() != 0) {
        refuse(NeedsWebText);
        return;
    }
    const QList<DeviceInfo*> devices = work().workList();
    for (const DeviceInfo* d : devices) {
        // Without them a new device cannot be activated, nor an upgraded
        // one told apart from the others of the re-search.
        if (d->devEnc().isEmpty() || d->devId().isEmpty()) {
            refuse(NoActivationKeyText);
            return;
        }
    }

    setBusy(false);
    // Pending where the upgrade keeps it and where the table shows it (the
    // sequence's family, or the last status in some editions).
    for (int family :
        { int(DeviceInfo::UpgradeFamily), int(DeviceInfo::AutoUpgradeFamily), int(DeviceInfo::LastStatus) })
        work().markPending(family);
    for (DeviceInfo* d : devices) {
        if (!d->autoUpgradePage)
            d->autoUpgradePage = this;
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        // A new device takes the page's password (the edition's own where
        // it has one), and logs in with it for its upload.
        d->setActivationParams(password, 0);
        d->upgradeFilePath = path;
        d->autoUpgradeRunning = true;
        refreshStatusCell(d);
    }
    WorkPool* pool = WorkPool::instance();
    for (DeviceInfo* d : devices) {
        pool->submit(d->isActivated() ? &DeviceInfo::doAutoUpgradeWork : &DeviceInfo::doAutoActivateWork, d,
            WorkPool::NormalQueue);
    }
    checkTimer()->start();
}

void AutoUpgrade::removeWorkDevice(DeviceInfo* device, bool remove)
{
    // Only the page's own batch: another page's operation on the device
    // tells every watcher.
    if (remove && device && work().workList().contains(device)) {
        device->autoUpgradeRunning = false;
        // A sequence that ended in its activation stored its outcome in the
        // last status only: the row that shows the sequence's family would
        // show the page's pending mark for good.
        if (device->status(DeviceInfo::AutoUpgradeFamily) == DeviceStatus::Pending)
            device->setFamilyStatus(DeviceInfo::AutoUpgradeFamily, device->lastStatus());
    }
    BatchPage::removeWorkDevice(device, remove);
}

void AutoUpgrade::onClickTableView(const QModelIndex& index)
{
    if (index.column() != kLinkColumn)
        return;
    if (const DeviceInfo* device = tableModel()->deviceAt(index)) {
        openWebPage(row().webPage, *device,
            PageEditions::rules(GKAppSetting::instance()->customerId()).autoUpgradeElevatedWebPage);
    }
}
