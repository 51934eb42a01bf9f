#include "pages/ui/VideoFormatFrame.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/VideoFormatDeviceInfo.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/DeviceSearcher.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/WidgetUtilities.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QThread>

namespace
{

// Language-table numbers of the page's texts.
enum VideoFormatFrameText {
    NothingCheckedTitle = 110,
    SdkModeText = 261,
    NtscText = 319,
    PalText = 320,
};

// The status column holds the countdown's text ("... 300 s left") on one
// line.
constexpr int kStatusColumn = 2;
constexpr int kStatusWidth = 220;

// The record state the tick gives a record whose search ran out, before
// it fails.
constexpr int kSearchRanOut = 6;
// SearchDeviceInfo::fail's code for a device not found in time.
constexpr int kNotFoundCode = 2;

} // namespace

const char* const VideoFormatFrame::kFormats[2] = { "NTSC", "PAL" };

VideoFormatFrame::VideoFormatFrame(QWidget* parent)
    : BatchPage(BatchPageRows::videoFormat(), parent)
    , m_settings(GKAppSetting::instance())
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("VideoFormatFrame"));
    m_pSearcherThread = new QThread(this);
    m_pSearcherThread->setObjectName(QStringLiteral("VideoFormatSearcher"));
    m_pSearcher = new DeviceSearcher();
    setupUi();
    m_pSearcherThread->start(QThread::InheritPriority);
    m_pSearcher->moveToThread(m_pSearcherThread);
    m_searchTimer.setInterval(kSearchPeriodMs);
    m_searchTimer.setSingleShot(true);
    m_progressTimer.setInterval(kTickMs);
    initPage();
    connectSignals();
    retranslate();
}

VideoFormatFrame::~VideoFormatFrame()
{
    m_closing = true;
    m_progressTimer.stop();
    // The searcher's own thread stops it (its searches' handles are its
    // own) and deletes it when the thread ends.
    DeviceSearcher* searcher = m_pSearcher;
    QMetaObject::invokeMethod(
        searcher, [searcher] { searcher->stop(); }, Qt::BlockingQueuedConnection);
    searcher->deleteLater();
    m_pSearcherThread->quit();
    m_pSearcherThread->wait();
    m_pSearcher = nullptr;
    // Now, not later: no event loop may come to delete them.
    clearRecords(true);
    // A flow still running must not reach the page through the device's
    // watcher slot once the page is gone.
    for (DeviceInfo* d : DeviceInfoMng::instance()->devices()) {
        if (d->videoFormatPage == this)
            d->videoFormatPage = nullptr;
    }
}

// ---- The form -------------------------------------------------------------------

void VideoFormatFrame::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    tableView()->setColumnWidth(kStatusColumn, kStatusWidth);
    f.m_pLabelUserName = PageInputs::label(f.inputs, "m_pLabelUserName");
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLabelPassword = PageInputs::label(f.inputs, "m_pLabelPassword");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_VideoFormatComboBox = new QComboBox(f.inputs);
    f.m_VideoFormatComboBox->setObjectName(QStringLiteral("m_VideoFormatComboBox"));
    f.m_VideoFormatComboBox->setMinimumHeight(25);
    f.m_pBtnSet = PageInputs::button(f.inputs, "m_pBtnSet");
    f.m_pBtnQuery = PageInputs::button(f.inputs, "m_pBtnQuery");

    row->addWidget(f.m_pLabelUserName);
    row->addWidget(f.m_pEditUserName);
    row->addWidget(f.m_pLabelPassword);
    row->addWidget(f.m_pEditPassword);
    row->addSpacing(12);
    row->addWidget(f.m_VideoFormatComboBox);
    row->addStretch(1);
    row->addWidget(f.m_pBtnQuery);
    row->addWidget(f.m_pBtnSet);
}

void VideoFormatFrame::initPage()
{
    Form& f = *ui;
    // No query on this page: the format a device has shows after its run.
    f.m_pBtnQuery->hide();
    PageInputs::fillDefaultCredentials(f.m_pEditUserName, f.m_pEditPassword);
    // In the language of the page's construction; a language change leaves
    // them.
    f.m_VideoFormatComboBox->addItem(TextTable::text(NtscText));
    f.m_VideoFormatComboBox->addItem(TextTable::text(PalText));
}

void VideoFormatFrame::connectSignals()
{
    connect(this, &VideoFormatFrame::startSearcher, m_pSearcher, &DeviceSearcher::start);
    connect(this, &VideoFormatFrame::stopSearcher, m_pSearcher, &DeviceSearcher::stop);
    connect(
        m_pSearcher, &DeviceSearcher::searched, this, &VideoFormatFrame::onSearched, Qt::QueuedConnection);
    connect(&m_progressTimer, &ClockTimer::timeout, this, &VideoFormatFrame::onProgressTick);
    // The search timer has no slot: while it runs no further search starts.
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &VideoFormatFrame::onClickedSet);
}

void VideoFormatFrame::retranslate()
{
    BatchPage::retranslate();
    Form& f = *ui;
    f.m_pBtnSet->setText(TextTable::text(SetText));
    f.m_pBtnQuery->setText(TextTable::text(QueryText));
    f.m_pLabelUserName->setText(TextTable::text(UserText));
    f.m_pLabelPassword->setText(TextTable::text(PasswordText));
    // Measured in the font and padding the style sheet gives the box.
    fitComboBoxWidth(f.m_VideoFormatComboBox, QStringList());
}

void VideoFormatFrame::onProtocolChanged()
{
    retranslate();
    // Every customer: the table's statuses start again too.
    refreshDeviceTable();
    DeviceInfo::setUploadLimitForProtocol(m_settings->protocol());
}

void VideoFormatFrame::setActionsEnabled(bool enabled)
{
    ui->m_pBtnSet->setEnabled(enabled);
}

QLineEdit* VideoFormatFrame::passwordEdit() const
{
    return ui->m_pEditPassword;
}

void VideoFormatFrame::updateDeviceRow(DeviceInfo* device)
{
    if (QThread::currentThread() == thread()) {
        refreshStatusCell(device);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, device] { refreshStatusCell(device); }, Qt::QueuedConnection);
}

DeviceInfo* VideoFormatFrame::mappedDevice(const QString& mac) const
{
    return m_deviceMap.value(macKey(mac), nullptr);
}

void VideoFormatFrame::post(DeviceInfo* device, int code)
{
    QCoreApplication::postEvent(device, new QVideoFormatEvent(code));
}

// ---- A run -----------------------------------------------------------------------

void VideoFormatFrame::onClickedSet()
{
    // The format goes over the web interface only.
    if (m_settings->protocol() != 0) {
        Dialogs::message(this, SdkModeText, GKMessageBox::OkOnly, GKMessageBox::WarningIcon, NoticeTitle);
        return;
    }
    if (tableView()->headCheckState() == Qt::Unchecked) {
        Dialogs::message(
            this, NothingCheckedText, GKMessageBox::OkOnly, GKMessageBox::WarningIcon, NothingCheckedTitle);
        return;
    }
    setBusy(false);
    prepareWorkList();
    for (DeviceInfo* d : m_workList) {
        auto* record = new VideoFormatDeviceInfo(d);
        // The page's child until deleted, so that it goes with the page
        // even where no event loop runs its deletion.
        record->setParent(this);
        record->setState(0);
        d->videoFormatRecord = record;
        // Until the run ends the device is this run's: no other batch, and
        // no search that replaces the device list.
        d->videoFormatRunning = true;
        // The record as context: the connections end with it.
        connect(d, &DeviceInfo::setVideoFormatWaitingForSettingReboot, record,
            &VideoFormatDeviceInfo::enterHolding, Qt::UniqueConnection);
        connect(d, &DeviceInfo::setVideoFormatRecoveryFinished, record,
            &VideoFormatDeviceInfo::enterRebooting, Qt::UniqueConnection);
        m_records.append(record);
    }
    buildDeviceMap();
    startVideoFormatWork();
    m_progressTimer.start();
}

void VideoFormatFrame::prepareWorkList()
{
    clearRecords();
    tableModel()->checkedDevices(m_workList);
    m_runUser = ui->m_pEditUserName->text();
    m_runPassword = ui->m_pEditPassword->text();
}

void VideoFormatFrame::buildDeviceMap()
{
    // Two records of one MAC share the device entered last.
    for (DeviceInfo* d : m_workList)
        m_deviceMap.insert(d->macKey(), d);
}

void VideoFormatFrame::startVideoFormatWork()
{
    for (DeviceInfo* d : m_workList) {
        d->setFamilyStatus(DeviceInfo::VideoFormatFamily, DeviceStatus::Pending);
        if (!d->videoFormatPage)
            d->videoFormatPage = this;
        // As typed, empty texts included: the flow's login says what is
        // missing.
        d->setWorkParams(
            m_runUser, m_runPassword, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        refreshStatusCell(d);
    }
    const QString format = QLatin1String(kFormats[ui->m_VideoFormatComboBox->currentIndex() == 1 ? 1 : 0]);
    WorkPool* pool = WorkPool::instance();
    for (DeviceInfo* d : m_workList) {
        d->setVideoFormat(format);
        pool->submit(&DeviceInfo::doVideoFormatWork, d, WorkPool::NormalQueue);
    }
}

void VideoFormatFrame::clearRecords(bool now)
{
    for (int i = 0; i < m_records.size(); ++i) {
        VideoFormatDeviceInfo* record = m_records.at(i);
        // A late status of the device must not reach the record once it
        // is gone.
        if (DeviceInfo* d = m_workList.value(i)) {
            if (d->videoFormatRecord == record)
                d->videoFormatRecord = nullptr;
            d->videoFormatRunning = false;
        }
        if (now)
            delete record;
        else
            record->deleteLater();
    }
    m_records.clear();
    m_workList.clear();
    // Entries of earlier runs may name devices a search has deleted since.
    m_deviceMap.clear();
}

void VideoFormatFrame::onProgressTick()
{
    bool allFinished = true;
    bool searchWanted = false;
    const QDateTime now = Clock::instance()->currentDateTime();
    for (VideoFormatDeviceInfo* record : m_records) {
        DeviceInfo* d = m_deviceMap.value(macKey(record->mac), nullptr);
        if (!d)
            continue;
        const qint64 elapsed = record->stateStart.secsTo(now);
        const qint64 remaining = qMax<qint64>(0, record->stateTimeout - elapsed);
        switch (record->state) {
        case 0:
            allFinished = false;
            // A flow that stopped without a failure status ends here.
            if (elapsed >= record->stateTimeout)
                post(d, VideoFormatCode::KeyOrLoginOrResetFailed);
            break;
        case SearchDeviceInfo::Holding:
            allFinished = false;
            d->countdown = int(remaining);
            post(d, VideoFormatCode::WaitingForResetReboot);
            // The failure status it brings ends the record through the device.
            if (elapsed >= record->stateTimeout)
                post(d, VideoFormatCode::KeyOrLoginOrResetFailed);
            break;
        case SearchDeviceInfo::Rebooting:
            allFinished = false;
            // One countdown over rebooting and searching.
            d->countdown = int(remaining + SearchDeviceInfo::stateBudget(SearchDeviceInfo::Searching));
            post(d, VideoFormatCode::WaitingForFormatReboot);
            if (elapsed >= record->stateTimeout) {
                record->setState(SearchDeviceInfo::Searching);
                searchWanted = true;
            }
            break;
        case SearchDeviceInfo::Searching:
            allFinished = false;
            searchWanted = true;
            d->countdown = int(remaining);
            post(d, VideoFormatCode::WaitingForFormatReboot);
            if (elapsed > record->stateTimeout) {
                record->setState(kSearchRanOut);
                post(d, VideoFormatCode::TimedOut);
                record->fail(kNotFoundCode);
            }
            break;
        default:
            break;
        }
        refreshStatusCell(d);
    }

    if (allFinished) {
        clearRecords();
        if (!m_closing)
            setBusy(true);
        m_progressTimer.stop();
        m_searchRunning = false;
        emit stopSearcher();
        return;
    }
    // A search still running is not cut short by the next: it would never
    // report.
    if (searchWanted && !m_searchTimer.isActive() && !m_searchRunning) {
        m_searchTimer.start();
        m_searchRunning = true;
        emit startSearcher();
    }
}

void VideoFormatFrame::onSearched()
{
    qDebug() << "VideoFormatFrame::onSearched"
             << "dev searched";
    m_searchRunning = false;
    // A copy, taken under the searcher's lock.
    const DeviceSearcher::SearchRspMap found = m_pSearcher->results();
    const DeviceSearcher::LongTextsMap whole = m_pSearcher->longTexts();
    for (VideoFormatDeviceInfo* record : m_records) {
        const QString key = macKey(record->mac);
        DeviceInfo* d = m_deviceMap.value(key, nullptr);
        const auto answer = found.constFind(key);
        // A device that shows up while still holding or rebooting is not
        // back yet.
        if (!d || answer == found.constEnd() || record->state != SearchDeviceInfo::Searching)
            continue;
        const SearchDevRsp back = answer.value();
        if (back.sdk.is_first_login != 0) {
            // Not activated, as the factory reset leaves it: the new
            // format has taken effect. The whole name of a multicast
            // answer with it, which the record's field may hold cut.
            d->searchRecord = back;
            d->searchLongTexts = whole.value(answer.key(), d->searchLongTexts);
            emit d->recordChanged();
            post(d, VideoFormatCode::Done);
            refreshStatusCell(d);
            record->succeed(0);
        } else {
            post(d, VideoFormatCode::KeyOrLoginOrResetFailed);
            refreshStatusCell(d);
            record->fail(0);
        }
    }
}
