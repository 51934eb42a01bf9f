#include "upgrade/UpgradeManager.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "search/DeviceSearcher.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "upgrade/UpgradeResultChecker.h"
#include "upgrade/UploadSettle.h"

#include <QDebug>
#include <QMetaObject>
#include <algorithm>

namespace
{

void logLine(const char* function, int line, const QString& message)
{
    GKAppSetting::instance()->log(QLatin1String(function), line, message);
}

QDateTime now()
{
    return Clock::instance()->currentDateTime();
}

bool onThreadOf(const QObject* object)
{
    return QThread::currentThread() == object->thread();
}

} // namespace

UpgradeManager::UpgradeManager(QObject* parent)
    : QObject(parent)
    , m_checker(new UpgradeResultChecker(this))
{
    qRegisterMetaType<UpgradeTask*>("UpgradeTask*");
    m_searchThread.setObjectName(QStringLiteral("UpgradeSearcher"));
    m_masterTimer.setInterval(kTickMs);
    m_searchTimer.setInterval(kSearchPeriodMs);
    connect(&m_masterTimer, &ClockTimer::timeout, this, &UpgradeManager::onMasterTimerTimeout);
    connect(&m_searchTimer, &ClockTimer::timeout, this, &UpgradeManager::onSearchTimerTimeout);
}

UpgradeManager::~UpgradeManager()
{
    m_saveInPlace = true;
    // A batch whose rows are being saved ends with their save.
    onSaved();
    m_masterTimer.stop();
    stopSearcher();
    leaveOpenTasksUnfinished();
    finishBatch();
    m_searchThread.quit();
    m_searchThread.wait();
    // A device that outlives the supervisor must not report to it.
    for (const QPointer<DeviceInfo>& device : qAsConst(m_watched)) {
        if (device && device->upgradeManager == this)
            device->upgradeManager = nullptr;
    }
}

void UpgradeManager::closeBatch()
{
    // A batch whose rows are being saved ends with their save.
    onSaved();
    if (m_tasks.isEmpty())
        return;
    m_masterTimer.stop();
    stopSearcher();
    leaveOpenTasksUnfinished();
    // Saved here, not on a worker: the process may end right after.
    m_saveInPlace = true;
    finishBatch();
    m_saveInPlace = false;
}

void UpgradeManager::leaveOpenTasksUnfinished()
{
    for (UpgradeTask* task : qAsConst(m_tasks)) {
        if (task->isFinal())
            continue;
        // Nobody saw how the device's upgrade ended: its row says so, and
        // where it had come to, never an empty result.
        task->info->closeUnfinished(task->lastStep());
        setPhase(task, UpgradeTask::Failed, 0);
    }
}

bool UpgradeManager::startBatch(const QList<DeviceInfo*>& devices, UpgradeBatchPage* page)
{
    if (isRunning())
        return false;
    m_page = page;
    DeviceInfo::clearUpgradeQueue();
    if (GKAppSetting::instance()->protocol() == 0)
        DeviceInfo::enableParallelUpgrade();
    else
        DeviceInfo::disableParallelUpgrade();

    const QDateTime start = now();
    for (DeviceInfo* device : devices) {
        if (!device || findTask(device))
            continue;
        auto* task = new UpgradeTask;
        task->device = device;
        task->oldVersion = device->software();
        task->info = QSharedPointer<UpgradeDeviceInfo>(new UpgradeDeviceInfo(device));
        m_tasks.append(task);
        if (!device->upgradeManager) {
            device->upgradeManager = this;
            m_watched.append(device);
        }
        device->countdown = 0;
        // A refusal of an earlier upload is not this batch's reason.
        device->uploadRefusal = DeviceInfo::UploadRefusal();
        ++device->openUpgradeTasks;
        if (device->uploadSlotHeld.load())
            task->slotSince = start;
        m_checker->add(task->info);
    }
    if (m_tasks.isEmpty()) {
        // Nothing to follow: the page gets its end at once.
        finishBatch();
        return true;
    }
    // Ticks from the start: a device that never reports is still checked
    // against its upload budget.
    startMasterTimer();
    return true;
}

UpgradeTask* UpgradeManager::findTask(const DeviceInfo* device) const
{
    if (!device)
        return nullptr;
    for (UpgradeTask* task : m_tasks) {
        if (task->device == device)
            return task;
    }
    return nullptr;
}

// ---- The device's reports ------------------------------------------------------

void UpgradeManager::onDeviceUploadStarted(DeviceInfo* device)
{
    if (!onThreadOf(this)) {
        const QPointer<DeviceInfo> d(device);
        QMetaObject::invokeMethod(
            this, [this, d] { uploadStarted(d.data()); }, Qt::QueuedConnection);
        return;
    }
    uploadStarted(device);
}

void UpgradeManager::onDeviceUploadFinished(DeviceInfo* device)
{
    if (!onThreadOf(this)) {
        const QPointer<DeviceInfo> d(device);
        QMetaObject::invokeMethod(
            this, [this, d] { uploadFinished(d.data()); }, Qt::QueuedConnection);
        return;
    }
    uploadFinished(device);
}

void UpgradeManager::onDeviceFailed(DeviceInfo* device, int reason)
{
    if (!onThreadOf(this)) {
        const QPointer<DeviceInfo> d(device);
        QMetaObject::invokeMethod(
            this, [this, d, reason] { failed(d.data(), reason); }, Qt::QueuedConnection);
        return;
    }
    failed(device, reason);
}

void UpgradeManager::uploadStarted(DeviceInfo* device)
{
    UpgradeTask* task = findTask(device);
    if (!task || task->phase != UpgradeTask::Queued)
        return;
    // Logged in: it holds its slot.
    if (!task->slotSince.isValid())
        task->slotSince = now();
    setPhase(task, UpgradeTask::Uploading, 0);
}

void UpgradeManager::uploadFinished(DeviceInfo* device)
{
    UpgradeTask* task = findTask(device);
    if (!task)
        return;
    startMasterTimer();
    if (task->phase == UpgradeTask::Uploading) {
        // An upload the device did not answer with success (its answer is
        // the record's refusal) but that it may have taken: the version it
        // comes back with settles it (UploadSettle).
        const DeviceInfo::UploadRefusal& answer = device->uploadRefusal;
        task->settleByVersion = answer.step == DeviceInfo::UploadRefusal::UploadStep;
        if (task->settleByVersion) {
            task->uploadAnswerLost = answer.answer.lost();
            task->failure = UpgradeDeviceInfo::failureOf(UploadDisconnected, answer.step, answer.answer);
        }
        setPhase(task, UpgradeTask::Rebooting, kRebootSeconds);
        device->countdown = kRebootSeconds;
    } else {
        qWarning() << "[UpgradeManager] Unexpected phase" << task->phase
                   << "in onDeviceUploadFinished, forcing finish";
        setPhase(task, UpgradeTask::Failed, 0);
    }
    DeviceInfo::finishUpgrade(device);
}

void UpgradeManager::failed(DeviceInfo* device, int reason)
{
    UpgradeTask* task = findTask(device);
    startMasterTimer();
    if (!task || task->isFinal())
        return;
    // What the device answered its upload says why it failed, on its row
    // and in the workbook alike.
    const UpgradeFailure failure
        = UpgradeDeviceInfo::failureOf(reason, device->uploadRefusal.step, device->uploadRefusal.answer);
    task->info->failWith(failure);
    task->failCode = failure.code;
    task->failure = failure;
    setPhase(task, UpgradeTask::Failed, 0);
    DeviceInfo::finishUpgrade(device);
}

// ---- The tick ---------------------------------------------------------------

void UpgradeManager::onMasterTimerTimeout()
{
    const QDateTime tick = now();
    bool searching = false;
    bool allFinal = true;
    for (int i = 0; i < m_tasks.size(); ++i) {
        UpgradeTask* task = m_tasks.at(i);
        switch (task->phase) {
        case UpgradeTask::Queued:
        case UpgradeTask::Uploading:
            checkUploadBudget(task, tick);
            break;
        case UpgradeTask::Rebooting: {
            const qint64 elapsed = task->phaseStart.secsTo(tick);
            task->device->countdown = int(std::max<qint64>(0, task->phaseTimeout - elapsed));
            if (m_page)
                m_page->updateDevice(task->device);
            if (elapsed >= kSearchAfterSeconds)
                setPhase(task, UpgradeTask::Searching, kSearchSeconds);
            break;
        }
        case UpgradeTask::Searching: {
            const qint64 elapsed = task->phaseStart.secsTo(tick);
            task->device->countdown = int(std::max<qint64>(0, task->phaseTimeout - elapsed));
            if (m_page)
                m_page->updateDevice(task->device);
            if (elapsed >= kSearchSeconds) {
                // Seen only with its old version: it came back without the
                // new firmware; an upload whose answer did not say success
                // failed as its answer said. Never seen: not found in time.
                const bool seenUnchanged = !task->newVersion.isEmpty();
                if (seenUnchanged && task->settleByVersion) {
                    task->info->failWith(task->failure);
                    task->failCode = task->failure.code;
                } else {
                    task->info->fail(seenUnchanged ? VersionNotChanged : SearchTimedOut);
                }
                setPhase(task, seenUnchanged ? UpgradeTask::Failed : UpgradeTask::TimedOut, 0);
                if (!anySearching())
                    stopSearcher();
            }
            break;
        }
        default:
            break;
        }
        // A task that has just stopped searching needs no searcher.
        searching = searching || task->phase == UpgradeTask::Searching;
        allFinal = allFinal && task->isFinal();
    }
    if (allFinal && !m_tasks.isEmpty()) {
        finishBatch();
        return;
    }
    if (searching) {
        if (!m_searchTimer.isActive()) {
            ensureSearcher();
            m_searchTimer.start();
        }
    } else if (m_searchTimer.isActive() || m_searcher) {
        stopSearcher();
    }
}

bool UpgradeManager::checkUploadBudget(UpgradeTask* task, const QDateTime& tick)
{
    DeviceInfo* device = task->device;
    if (!task->slotSince.isValid()) {
        if (task->phase == UpgradeTask::Uploading || device->uploadSlotHeld.load())
            task->slotSince = tick;
        return false;
    }
    if (task->slotSince.secsTo(tick) < kUploadBudgetSeconds)
        return false;
    logLine("UpgradeManager::onMasterTimerTimeout", __LINE__,
        QStringLiteral(
            "%1: no end of its upload within %2 s of its slot (phase %3); upload ended, slot passed on")
            .arg(device->mac())
            .arg(kUploadBudgetSeconds)
            .arg(task->phase));
    device->endUpgradeUpload();
    task->info->fail(UploadFailed);
    task->failCode = UploadFailed;
    setPhase(task, UpgradeTask::Failed, 0);
    DeviceInfo::finishUpgrade(device);
    return true;
}

void UpgradeManager::setPhase(UpgradeTask* task, int phase, int timeout)
{
    const bool wasOpen = !task->isFinal();
    task->phase = phase;
    task->phaseStart = now();
    task->phaseTimeout = timeout;
    if (wasOpen && task->isFinal()) {
        --task->device->openUpgradeTasks;
        // Its row is safe from here on, whatever becomes of the program.
        m_checker->recordFinished(task->info);
    }
    emit phaseChanged(task);
}

void UpgradeManager::startMasterTimer()
{
    if (!m_masterTimer.isActive())
        m_masterTimer.start();
}

bool UpgradeManager::anySearching() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(),
        [](const UpgradeTask* t) { return t->phase == UpgradeTask::Searching; });
}

// ---- The search ---------------------------------------------------------------

void UpgradeManager::ensureSearcher()
{
    if (m_searcher)
        return;
    m_searcher = new DeviceSearcher();
    m_searcher->moveToThread(&m_searchThread);
    m_passRunning = false;
    const quint64 serial = ++m_searcherSerial;
    // A pass's end queued before its searcher went belongs to no search of
    // now.
    connect(
        m_searcher, &DeviceSearcher::searched, this,
        [this, serial] {
            if (serial == m_searcherSerial && m_searcher)
                onSearched();
        },
        Qt::QueuedConnection);
    m_searchThread.start(QThread::InheritPriority);
}

void UpgradeManager::onSearchTimerTimeout()
{
    // A start ends the pass still running and empties the results: a
    // device answering a slow pass would never be heard.
    if (!m_searcher || m_passRunning)
        return;
    m_passRunning = true;
    QMetaObject::invokeMethod(m_searcher, "start", Qt::QueuedConnection);
}

void UpgradeManager::onSearched()
{
    m_passRunning = false;
    if (m_searcher) {
        // A copy, taken under the searcher's lock: late answers may still
        // come meanwhile.
        const DeviceSearcher::SearchRspMap found = m_searcher->results();
        const DeviceSearcher::LongTextsMap whole = m_searcher->longTexts();
        for (int i = 0; i < m_tasks.size(); ++i) {
            UpgradeTask* task = m_tasks.at(i);
            if (task->phase != UpgradeTask::Searching)
                continue;
            const auto answer = found.constFind(task->device->macKey());
            if (answer == found.constEnd())
                continue;
            const SearchDevRsp back = answer.value();
            const bool firstSighting = task->newVersion.isEmpty();
            task->newVersion = recordText(back.sdk.device_version);
            task->info->newVersion = task->newVersion;
            if (!UploadSettle::upgraded(task->oldVersion, task->newVersion)) {
                // A device still flashing answers with its old version until
                // it reboots: only the end of its search decides.
                if (firstSighting)
                    logLine("UpgradeManager::onSearched", __LINE__,
                        QStringLiteral("%1 found with its old version %2; searched on until its window ends")
                            .arg(task->device->mac(), task->oldVersion));
            } else {
                // The table shows the device as it came back: its version,
                // address and ports, and the whole name of a multicast
                // answer (where a VLNet answer listed the device, the first
                // the program has).
                task->device->searchRecord = back;
                const auto texts = whole.constFind(answer.key());
                if (texts != whole.constEnd())
                    task->device->searchLongTexts = texts.value();
                task->info->succeed(NoReason);
                setPhase(task, UpgradeTask::Completed, 0);
            }
        }
    }
    if (!anySearching())
        stopSearcher();
}

void UpgradeManager::stopSearcher()
{
    m_searchTimer.stop();
    m_passRunning = false;
    if (!m_searcher)
        return;
    DeviceSearcher* searcher = m_searcher;
    m_searcher = nullptr;
    // Its searches' handles belong to its thread, which stops them.
    if (m_searchThread.isRunning() && QThread::currentThread() != &m_searchThread)
        QMetaObject::invokeMethod(searcher, "stop", Qt::BlockingQueuedConnection);
    searcher->deleteLater();
}

// ---- The end ---------------------------------------------------------------

void UpgradeManager::finishBatch()
{
    m_masterTimer.stop();
    m_searchTimer.stop();
    stopSearcher();
    int completed = 0;
    int timedOut = 0;
    int failedCount = 0;
    for (const UpgradeTask* task : qAsConst(m_tasks)) {
        completed += task->phase == UpgradeTask::Completed;
        timedOut += task->phase == UpgradeTask::TimedOut;
        failedCount += task->phase == UpgradeTask::Failed;
    }
    qDebug() << "[UpgradeManager] Batch finished:"
             << "completed:" << completed << "timeout:" << timedOut << "failed:" << failedCount;
    UpgradeResultChecker::Batch rows = m_checker->takeBatch();
    const QList<UpgradeTask*> tasks = m_tasks;
    m_tasks.clear();
    for (UpgradeTask* task : tasks) {
        if (!task->isFinal())
            --task->device->openUpgradeTasks;
        delete task;
    }
    m_page = nullptr;
    if (rows.rows.isEmpty() || m_saveInPlace) {
        UpgradeResultChecker::save(rows);
        emit batchFinished();
        return;
    }
    // Reading back and writing a day's workbook of thousands of rows takes
    // about a second: on a worker, while the GUI thread goes on. The batch
    // ends (batchFinished) once the rows are saved.
    m_saving = true;
    m_saveThread = std::thread([this, rows = std::move(rows)] {
        UpgradeResultChecker::save(rows);
        // Delivered unless the supervisor goes first (its destructor waits
        // for this thread and ends the batch itself).
        QMetaObject::invokeMethod(
            this, [this] { onSaved(); }, Qt::QueuedConnection);
    });
}

void UpgradeManager::onSaved()
{
    if (!m_saving)
        return;
    if (m_saveThread.joinable())
        m_saveThread.join();
    m_saving = false;
    emit batchFinished();
}
