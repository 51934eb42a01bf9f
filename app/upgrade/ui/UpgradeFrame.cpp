#include "upgrade/ui/UpgradeFrame.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceStatuses.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "pages/BatchRules.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "shell/Clock.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/LineEdit.h"
#include "upgrade/UpgradeResultChecker.h"
#include "upgrade/ui/UpgradePages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace
{

// Language-table numbers of the page's texts.
enum UpgradeFrameText {
    MessageTitle = 110,
    VersionText = 143,
    MatchText = 144,
    NoVersionText = 148,
};

// The version edit takes what a version text may hold.
constexpr int kVersionLength = 1000;

} // namespace

UpgradeFrame::UpgradeFrame(QWidget* parent)
    : BatchPage(BatchPageRows::upgrade(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("UpgradeFrame"));
    setupUi();
    qDebug() << "SSL supported:" << QSslSocket::supportsSsl() << QSslSocket::sslLibraryBuildVersionString();
    initPage();
    connect(ui->m_pBtnOpenFile, &QPushButton::clicked, this, &UpgradeFrame::OnClickOpenFile);
    connect(ui->m_pBtnUpgrade, &QPushButton::clicked, this, &UpgradeFrame::OnClickUpgrade);
    connect(ui->m_pBtnDefault, &QPushButton::clicked, this, &UpgradeFrame::OnClickDefault);
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &UpgradeFrame::on_m_pBtnQuery_clicked);
    connect(ui->m_pBtnMatch, &QPushButton::clicked, this, &UpgradeFrame::on_m_pBtnMatch_clicked);
    retranslate();

    m_manager = new UpgradeManager(this);
    // Direct: the reactions run inside the supervisor's emit, also from its
    // destructor.
    connect(
        m_manager, &UpgradeManager::phaseChanged, m_manager,
        [this](UpgradeTask* task) { onPhaseChanged(task); }, Qt::DirectConnection);
    connect(
        m_manager, &UpgradeManager::batchFinished, m_manager, [this] { onBatchFinished(); },
        Qt::DirectConnection);
}

UpgradeFrame::~UpgradeFrame()
{
    // The supervisor's end of a running batch enables the page's own
    // controls; the tool bar may belong to another page's batch by then.
    setToolBar(nullptr);
    m_closing = true;
    // A copy still running stops at its next chunk; what it made goes.
    stopCopy();
    delete m_manager;
    m_manager = nullptr;
    m_firmware.close();
    // A device that outlives the page must not reach it or its firmware.
    for (const QPointer<DeviceInfo>& d : qAsConst(m_watched)) {
        if (!d)
            continue;
        if (d->upgradeFirmware == &m_firmware)
            d->upgradeFirmware = nullptr;
        if (d->upgradePage == this)
            d->upgradePage = nullptr;
    }
}

// ---- The form ------------------------------------------------------------------

void UpgradeFrame::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    f.m_pLabelFile = PageInputs::label(f.inputs, "m_pLabelFile");
    f.m_pEditFilePath = UpgradePages::filePathEdit(f.inputs);
    f.m_pBtnOpenFile = PageInputs::button(f.inputs, "m_pBtnOpenFile");
    f.m_pLabelUserName = PageInputs::label(f.inputs, "m_pLabelUserName");
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLabelPassword = PageInputs::label(f.inputs, "m_pLabelPassword");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_pLabelVersion = PageInputs::label(f.inputs, "m_pLabelVersion");
    f.m_pEditVersion = new LineEdit(f.inputs, kVersionLength);
    // Compared with the versions the devices report; never sent.
    TextLimitEdit::markUnheld(f.m_pEditVersion, TextLimitEdit::Unheld::NotSent);
    PageInputs::size(f.m_pEditVersion, "m_pEditVersion", 100, 160);
    f.m_pBtnDefault = PageInputs::button(f.inputs, "m_pBtnDefault");
    f.m_pBtnMatch = PageInputs::button(f.inputs, "m_pBtnMatch");
    f.m_pBtnQuery = PageInputs::button(f.inputs, "m_pBtnQuery");
    f.m_pBtnUpgrade = PageInputs::button(f.inputs, "m_pBtnUpgrade");

    UpgradePages::layFront(row, common());
    row->addWidget(f.m_pLabelVersion);
    row->addWidget(f.m_pEditVersion);
    row->addStretch(1);
    row->addWidget(f.m_pBtnDefault);
    row->addWidget(f.m_pBtnMatch);
    row->addWidget(f.m_pBtnQuery);
    row->addWidget(f.m_pBtnUpgrade);
}

void UpgradeFrame::initPage()
{
    const int edition = GKAppSetting::instance()->customerId();
    PageInputs::fillDefaultCredentials(ui->m_pEditUserName, ui->m_pEditPassword);
    // A device that is upgrading keeps its row where it is.
    tableModel()->setStatusSortLocked(true);
    applyPageLooks(PageEditions::upgradeLooks(edition),
        { ui->m_pEditFilePath, ui->m_pEditUserName, ui->m_pEditPassword });
    const PageEditions::Rules& rules = PageEditions::rules(edition);
    for (QWidget* w : std::initializer_list<QWidget*> {
             ui->m_pBtnQuery, ui->m_pBtnMatch, ui->m_pLabelVersion, ui->m_pEditVersion })
        w->setVisible(rules.upgradeVersionQuery);
    ui->m_pBtnDefault->setVisible(rules.upgradeRestoreDefaults);
}

void UpgradeFrame::retranslate()
{
    BatchPage::retranslate();
    UpgradePages::retranslate(common());
    ui->m_pLabelVersion->setText(TextTable::text(VersionText));
    ui->m_pBtnDefault->setText(TextTable::text(DefaultText));
    ui->m_pBtnMatch->setText(TextTable::text(MatchText));
    ui->m_pBtnQuery->setText(TextTable::text(QueryText));
}

UpgradePages::CommonInputs UpgradeFrame::common() const
{
    const Form& f = *ui;
    return { f.m_pLabelFile, f.m_pEditFilePath, f.m_pBtnOpenFile, f.m_pLabelUserName, f.m_pEditUserName,
        f.m_pLabelPassword, f.m_pEditPassword, f.m_pBtnUpgrade };
}

void UpgradeFrame::setActionsEnabled(bool enabled)
{
    ui->m_pEditFilePath->setEnabled(enabled);
    ui->m_pBtnOpenFile->setEnabled(enabled);
    ui->m_pBtnUpgrade->setEnabled(enabled);
    ui->m_pBtnQuery->setEnabled(enabled);
    // A restore or a comparison started on a device in the middle of its
    // upload would take over its operation: its upgrade would no longer
    // report. Outside an upgrade batch both stay usable.
    const bool secondary = enabled || !m_upgrading;
    ui->m_pBtnDefault->setEnabled(secondary);
    ui->m_pBtnMatch->setEnabled(secondary);
}

QLineEdit* UpgradeFrame::passwordEdit() const
{
    return ui->m_pEditPassword;
}

QString UpgradeFrame::firmwareFilter()
{
    return UpgradePages::firmwareFilter(QStringLiteral("(*.sw*  *.SW*  *.bin*)"));
}

// ---- Actions -----------------------------------------------------------------

void UpgradeFrame::prepareDevices(const QString& user, const QString& password)
{
    work().markPending(DeviceInfo::UpgradeFamily);
    for (DeviceInfo* d : work().workList()) {
        if (!d->upgradePage)
            d->upgradePage = this;
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        if (!m_watched.contains(d))
            m_watched << d;
    }
}

void UpgradeFrame::OnClickOpenFile()
{
    const QString path = UpgradePages::chooseFirmware(this, firmwareFilter());
    if (!path.isEmpty())
        ui->m_pEditFilePath->setText(path);
}

void UpgradeFrame::OnClickUpgrade()
{
    // The controls are disabled from the copy to the batch's end; a click
    // queued before that finds the page upgrading.
    if (m_upgrading)
        return;
    const QString path = ui->m_pEditFilePath->text();
    const QString sheet = QLatin1String(kMessageStyleSheet);
    // The file first, from what its name and length tell (no byte read on
    // the GUI thread); the boxes come in the order the checks always had.
    const bool usable = UpgradePackParser::usable(path) && QFileInfo::exists(path);
    if (!usable) {
        stopCopy();
        m_firmware.close();
        UpgradePages::message(this, UnusableFileText, NoticeTitle, GKMessageBox::OkCancel,
            GKMessageBox::InformationIcon, sheet);
        return;
    }
    // The file is loaded from here on, also when the form is refused below:
    // the copy runs on a worker, once per state of the file.
    loadFirmware(path);
    if (!UpgradePages::takeChecked(*this, true, NoticeTitle, sheet))
        return;
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;

    m_upgrading = true;
    setBusy(false);
    if (m_copyPending) {
        // The batch starts once the copy is in; the page is busy meanwhile.
        m_startWhenCopied = true;
        m_batchUser = user;
        m_batchPassword = password;
        return;
    }
    startBatch(path, user, password);
}

void UpgradeFrame::loadFirmware(const QString& path)
{
    const UpgradePackParser::Stamp stamp = UpgradePackParser::stampOf(path);
    if (m_copyPending && m_copyStamp == stamp)
        return;
    // A copy of another file would replace this one when it comes in.
    stopCopy();
    if (m_firmware.holds(stamp))
        return;
    m_copyPending = true;
    m_copyStamp = stamp;
    m_cancelCopy = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++m_copyGeneration;
    const QPointer<UpgradeFrame> page(this);
    const QString folder = UpgradePackParser::copyFolder();
    m_copying = QtConcurrent::run([page, path, folder, generation, cancel = m_cancelCopy] {
        auto copy = std::make_shared<UpgradePackParser::Prepared>(
            UpgradePackParser::prepare(path, folder, cancel.get()));
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [page, path, generation, copy] {
                if (page)
                    page->firmwareCopied(generation, path, std::move(*copy));
            },
            Qt::QueuedConnection);
    });
}

void UpgradeFrame::stopCopy()
{
    if (!m_copyPending)
        return;
    // Stops at its next chunk, so the wait is short; what it made goes with
    // its result, which the generation marks as stale.
    m_cancelCopy->store(true);
    m_copying.waitForFinished();
    ++m_copyGeneration;
    m_copyPending = false;
    m_startWhenCopied = false;
    m_copyStamp = UpgradePackParser::Stamp();
}

void UpgradeFrame::firmwareCopied(quint64 generation, const QString& path, UpgradePackParser::Prepared copy)
{
    if (m_closing || generation != m_copyGeneration)
        return;
    m_copyPending = false;
    m_copyStamp = UpgradePackParser::Stamp();
    m_firmware.take(path, std::move(copy));
    if (!m_startWhenCopied)
        return;
    m_startWhenCopied = false;
    const QString user = std::exchange(m_batchUser, QString());
    const QString password = std::exchange(m_batchPassword, QString());
    startBatch(path, user, password);
}

void UpgradeFrame::startBatch(const QString& path, const QString& user, const QString& password)
{
    const QList<DeviceInfo*> devices = work().workList();
    if (!m_firmware.data() || devices.isEmpty()) {
        // Cut, unreadable or unmappable since the form was checked, or every
        // chosen device gone meanwhile: nothing was started.
        m_upgrading = false;
        setBusy(true);
        if (devices.isEmpty())
            return;
        UpgradePages::message(this, UnusableFileText, NoticeTitle, GKMessageBox::OkCancel,
            GKMessageBox::InformationIcon, QLatin1String(kMessageStyleSheet));
        return;
    }
    m_completed = m_failed = m_timedOut = 0;
    prepareDevices(user, password);
    m_upgradeDevices.clear();
    for (DeviceInfo* d : devices) {
        d->upgradeFirmware = &m_firmware;
        d->upgradeFilePath = path;
        refreshStatusCell(d);
        m_upgradeDevices << d;
    }
    // While a batch runs the page's controls stay disabled: a second one
    // cannot be refused here.
    m_manager->startBatch(devices, this);
    // The pool's threads may reach the upload queue in any order; the
    // devices take their slots in check order all the same.
    DeviceInfo::setUploadOrder(devices);
    work().submitAll(&DeviceInfo::doUpgradeWork);
    checkTimer()->start();
}

void UpgradeFrame::OnClickDefault()
{
    if (!UpgradePages::takeChecked(*this, true, NoticeTitle, QString()))
        return;
    setBusy(false);
    prepareDevices(ui->m_pEditUserName->text(), ui->m_pEditPassword->text());
    for (DeviceInfo* d : work().workList())
        refreshStatusCell(d);
    work().submitAll(&DeviceInfo::doSetParamWork);
    // The run ends at the tick that finds none of its devices busy.
    checkTimer()->start();
}

void UpgradeFrame::on_m_pBtnMatch_clicked()
{
    const QString version = ui->m_pEditVersion->text();
    if (version.isEmpty()) {
        UpgradePages::message(
            this, NoVersionText, MessageTitle, GKMessageBox::OkOnly, GKMessageBox::WarningIcon, QString());
        return;
    }
    if (!UpgradePages::takeChecked(*this, false, MessageTitle, QString()))
        return;
    prepareDevices(ui->m_pEditUserName->text(), ui->m_pEditPassword->text());
    for (DeviceInfo* d : work().workList()) {
        d->matchVersion = version;
        refreshStatusCell(d);
    }
    work().submitAll(&DeviceInfo::doCompareWork);
}

void UpgradeFrame::on_m_pBtnQuery_clicked()
{
    if (!UpgradePages::takeChecked(*this, true, MessageTitle, QString()))
        return;
    setBusy(false);
    prepareDevices(ui->m_pEditUserName->text(), ui->m_pEditPassword->text());
    for (DeviceInfo* d : work().workList())
        refreshStatusCell(d);
    work().submitAll(&DeviceInfo::doQueryParamWork);
    checkTimer()->start();
}

void UpgradeFrame::onClickTableView(const QModelIndex& index)
{
    const DeviceInfo* device = tableModel()->deviceAt(index);
    ui->m_pEditVersion->setText(device ? device->queriedVersion : QString());
    BatchPage::onClickTableView(index);
}

// ---- The batch's course ----------------------------------------------------------

void UpgradeFrame::CheckWorkDeviceList()
{
    if (!work().idle())
        return; // again after the period
    checkTimer()->stop();
    // An upgrade batch ends with the supervisor's batchFinished() alone:
    // its devices still reboot and are searched for after their uploads.
    if (!m_upgrading && isBatchRunning())
        setBusy(true);
}

void UpgradeFrame::onWorkListEmpty()
{
}

void UpgradeFrame::onProtocolChanged()
{
    BatchPage::onProtocolChanged();
    DeviceInfo::setUploadLimitForProtocol(GKAppSetting::instance()->protocol());
}

void UpgradeFrame::updateDevice(DeviceInfo* device)
{
    refreshStatusCell(device);
}

void UpgradeFrame::closeBatch()
{
    if (!m_upgrading)
        return;
    // The batch's end shows no summary: the window goes.
    m_closing = true;
    stopCopy();
    m_manager->closeBatch();
}

void UpgradeFrame::onPhaseChanged(UpgradeTask* task)
{
    // Only posted: the device's state changes on its own event, not inside
    // the supervisor's emit.
    const int code = task->deviceEventCode();
    if (code < 0 || !task->device)
        return;
    DeviceInfo* device = task->device;
    QCoreApplication::postEvent(device, new QUpgradeEvent(UpgradeEvent, code));
    // Found again: the supervisor has put the new search record in place
    // (the new version, perhaps a new address); every table repaints the row.
    if (task->phase == UpgradeTask::Completed)
        emit device->recordChanged();
    m_completed += task->phase == UpgradeTask::Completed;
    m_failed += task->phase == UpgradeTask::Failed;
    m_timedOut += task->phase == UpgradeTask::TimedOut;
    // The reason goes with the status the event stores: posted after it to
    // the same record, it lands once the status is in. A failure says why;
    // a device waited for after an upload its answer did not confirm says
    // what that answer was.
    const QString reason = task->reasonShown();
    if (!reason.isEmpty()) {
        const QPointer<UpgradeFrame> page(this);
        QMetaObject::invokeMethod(
            device,
            [page, device, reason] {
                device->setStatusReason(reason);
                if (page)
                    page->refreshStatusCell(device);
            },
            Qt::QueuedConnection);
    }
}

void UpgradeFrame::onBatchFinished()
{
    // The phase events just posted end the devices' uploads only later; the
    // SDK and the upload threads read the mapped file until they are
    // stopped, so they stop before the file is let go.
    for (const QPointer<DeviceInfo>& d : qAsConst(m_upgradeDevices)) {
        if (d)
            d->stopFirmwareReaders();
    }
    // A batch the supervisor's destruction ended leaves devices waiting for
    // an upload slot or holding one, and nobody else gives them back (at a
    // normal end there are none). The queue goes first, so that no freed
    // slot starts another upload.
    DeviceInfo::clearUpgradeQueue();
    for (const QPointer<DeviceInfo>& d : qAsConst(m_upgradeDevices)) {
        if (d && d->uploadSlotHeld.load())
            DeviceInfo::finishUpgrade(d);
    }
    m_upgradeDevices.clear();
    const bool ended = m_upgrading && !m_closing;
    m_upgrading = false;
    setBusy(true);
    m_firmware.close();
    if (ended)
        showSummary();
}

void UpgradeFrame::showSummary()
{
    // The counts, and the day's workbook that now holds the batch's rows,
    // as a link that opens it (where it was written).
    const QString book = UpgradeResultChecker::dayFilePath(Clock::instance()->currentDateTime().date());
    const QString text = BatchRules::upgradeSummary(
        m_completed, m_failed, m_timedOut, QFileInfo::exists(book) ? book : QString());
    GKMessageBox box(text, this, GKMessageBox::OkOnly, GKMessageBox::InformationIcon);
    box.textLabel()->setTextFormat(Qt::RichText);
    box.textLabel()->setOpenExternalLinks(true);
    BaseDialog dialog(&box, TextTable::text(149), this);
    Dialogs::exec(dialog);
}
