#include "upgrade/ui/AutoUpgrade.h"

#include "devices/DeviceStatuses.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/ToolBarFrame.h"
#include "upgrade/ui/UpgradePages.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Language-table numbers of the page's texts.
enum AutoUpgradeText {
    NeedsWebText = 261,
};

constexpr int kUpgradeLinkColumn = 1;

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
    f.m_pEditFilePath = UpgradePages::filePathEdit(f.inputs);
    f.m_pBtnOpen = PageInputs::button(f.inputs, "m_pBtnOpen");
    f.m_pLabelUserName = PageInputs::label(f.inputs, "m_pLabelUserName");
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLabelPassWord = PageInputs::label(f.inputs, "m_pLabelPassWord");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_pBtnUpgrade = PageInputs::button(f.inputs, "m_pBtnUpgrade");

    UpgradePages::layFront(row, common());
    row->addStretch(1);
    row->addWidget(f.m_pBtnUpgrade);
}

void AutoUpgrade::retranslate()
{
    BatchPage::retranslate();
    UpgradePages::retranslate(common());
}

UpgradePages::CommonInputs AutoUpgrade::common() const
{
    const Form& f = *ui;
    return { f.m_pLabelFilePath, f.m_pEditFilePath, f.m_pBtnOpen, f.m_pLabelUserName, f.m_pEditUserName,
        f.m_pLabelPassWord, f.m_pEditPassword, f.m_pBtnUpgrade };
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
    return UpgradePages::firmwareFilter(QStringLiteral("(*.sw*  *.SW*)"));
}

// ---- Actions -----------------------------------------------------------------

void AutoUpgrade::notice(int textId, int buttons, int icon)
{
    UpgradePages::message(
        this, textId, Dialogs::kNoticeTitle, buttons, icon, QLatin1String(kMessageStyleSheet));
}

void AutoUpgrade::OnClickOpenFile()
{
    // A cancelled dialog empties the field: the next Upgrade then asks for
    // a file.
    ui->m_pEditFilePath->setText(UpgradePages::chooseFirmware(this, firmwareFilter()));
}

void AutoUpgrade::OnClickUpgrade()
{
    const QString path = ui->m_pEditFilePath->text();
    if (!isReadableFile(path)) {
        notice(UnusableFileText, GKMessageBox::OkCancel, GKMessageBox::InformationIcon);
        return;
    }
    if (!UpgradePages::takeChecked(*this, true, Dialogs::kNoticeTitle, QLatin1String(kMessageStyleSheet)))
        return;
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
    if (index.column() != kUpgradeLinkColumn)
        return;
    if (const DeviceInfo* device = tableModel()->deviceAt(index)) {
        openWebPage(row().webPage, *device,
            PageEditions::rules(GKAppSetting::instance()->customerId()).autoUpgradeElevatedWebPage);
    }
}
