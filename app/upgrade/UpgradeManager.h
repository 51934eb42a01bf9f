#pragma once
// The supervisor of a batch firmware upgrade: it follows every device of the
// batch through its upload, its reboot and a search for it again, checks
// the version it comes back with, and ends the batch with a summary, the
// day's workbook (UpgradeResultChecker) and batchFinished().
//
// The upgrade page owns one supervisor for its life and runs one batch at a
// time:
//
//   connect(m_manager, &UpgradeManager::phaseChanged, this, &Page::onPhase, Qt::DirectConnection);
//   connect(m_manager, &UpgradeManager::batchFinished, this, &Page::onBatchEnd, Qt::DirectConnection);
//   m_manager->startBatch(devices, this);   // then submit operation 1 per device
//
// The devices upload on their own (the upload slots, DeviceInfo's upload)
// and report through their DeviceInfo::upgradeManager slot
// (UpgradeSupervisor). After an upload the device reboots: 120 s later the
// supervisor searches for it by MAC with its own DeviceSearcher, in a thread
// of its own, for up to 180 s; found with another version it is Completed.
// A device still flashing answers with its old version until it reboots,
// so one found with the same version stays in the search: at the end of
// the 180 s it is Failed (reason 3), and one never found TimedOut (reason
// 2).
// An upload whose answer was lost, cut or said no success after the whole
// image went (UploadSettle) is followed the same way: the version the
// device comes back with settles it (another one: Completed; the old one:
// Failed with what its answer said; never seen: TimedOut).
// A device that holds an upload slot gets a safety budget of 30 minutes for
// its login and upload; past it the upload is ended, the slot passed on and
// the device Failed (reason 9), so one silent device cannot hold the batch.
// A close of the program ends the batch at once (closeBatch): the rows of
// the devices still on their way say that they did not finish.
//
// One tick a second (from the start of the batch) counts the devices down
// (DeviceInfo::countdown, over rebooting and searching from 300 to 0),
// moves the phases on and ends the batch once every device has an outcome.
// Every period and budget goes through Clock.
//
// Threads: the supervisor belongs to the GUI thread; its entry points run
// there: a device report from another thread hops there queued.
#include "devices/DeviceWatcher.h"
#include "shell/ClockTimer.h"
#include "upgrade/UpgradeTask.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <thread>

class DeviceInfo;
class DeviceSearcher;
class UpgradeResultChecker;

// What the supervisor asks of the page that started the batch (the upgrade
// page): refresh a device's status cell, whose text shows its countdown.
// Called every second for each device counted down, on the GUI thread.
class UpgradeBatchPage
{
public:
    virtual void updateDevice(DeviceInfo* device) = 0;

protected:
    ~UpgradeBatchPage() = default;
};

class UpgradeManager : public QObject, public UpgradeSupervisor
{
    Q_OBJECT

public:
    // The tick and the search period (program ms, through Clock).
    static constexpr int kTickMs = 1000;
    static constexpr int kSearchPeriodMs = 5000;
    // Seconds: the countdown from the end of an upload, the wait before the
    // search begins, and how long the search lasts.
    static constexpr int kRebootSeconds = 300;
    static constexpr int kSearchAfterSeconds = 120;
    static constexpr int kSearchSeconds = 180;
    // The safety budget of a device that holds an upload slot (its login
    // and upload), far beyond what a slow upload takes.
    static constexpr int kUploadBudgetSeconds = 30 * 60;

    explicit UpgradeManager(QObject* parent = nullptr);
    // Ends the batch as closeBatch does (emitting batchFinished() also when
    // idle); stops the searcher and waits for its thread.
    ~UpgradeManager() override;

    // The program closes: every open task ends Failed, its row saying that
    // it did not finish and the step its device had come to
    // (UpgradeDeviceInfo::closeUnfinished), and the batch ends with its
    // rows in the day's workbook before this returns, then
    // batchFinished(). Nothing when no batch runs. GUI thread.
    void closeBatch();

    // Starts a batch of `devices` (in order; not owned, kept alive by their
    // busy flag while their task is open). `page` (may be null) gets
    // updateDevice for the countdowns. False, and nothing changes, while a
    // batch runs. GUI thread.
    bool startBatch(const QList<DeviceInfo*>& devices, UpgradeBatchPage* page);

    // UpgradeSupervisor: the device's reports (any thread; run on the GUI
    // thread).
    void onDeviceUploadStarted(DeviceInfo* device) override;
    void onDeviceUploadFinished(DeviceInfo* device) override;
    void onDeviceFailed(DeviceInfo* device, int reason) override;

    // A batch runs: it has tasks, or its rows are being saved.
    bool isRunning() const { return !m_tasks.isEmpty() || m_saving; }
    // The ended batch's rows are being saved (batchFinished() follows).
    bool isSaving() const { return m_saving; }
    // The running batch's tasks, in the order of startBatch; empty between
    // batches.
    const QList<UpgradeTask*>& tasks() const { return m_tasks; }
    // The task of `device` in the running batch, or null.
    UpgradeTask* findTask(const DeviceInfo* device) const;

    // For tests and benchmarks: the timers, the searcher of the current
    // search (null while no task searches), whether one of its passes runs,
    // the batch's records.
    ClockTimer* masterTimer() { return &m_masterTimer; }
    ClockTimer* searchTimer() { return &m_searchTimer; }
    DeviceSearcher* searcher() const { return m_searcher; }
    bool isSearchPassRunning() const { return m_passRunning; }
    UpgradeResultChecker* checker() const { return m_checker; }

signals:
    // After every phase change of a task (synchronous; the receiver must
    // not keep the pointer).
    void phaseChanged(UpgradeTask* task);
    // At the end of every batch, once its rows are in the day's workbook,
    // and from the destructor.
    void batchFinished();

public slots:
    // The tick (every second while a batch runs).
    void onMasterTimerTimeout();
    // The search period: starts a search pass when the last one has ended.
    void onSearchTimerTimeout();
    // A search pass has ended: the searched devices found again are decided.
    void onSearched();

private:
    void uploadStarted(DeviceInfo* device);
    void uploadFinished(DeviceInfo* device);
    void failed(DeviceInfo* device, int reason);
    // Enters `phase` with its budget now and emits phaseChanged; a task
    // that becomes final no longer keeps its device busy.
    void setPhase(UpgradeTask* task, int phase, int timeout);
    // Queued or Uploading past the upload budget: ends the upload and
    // passes the slot on.
    bool checkUploadBudget(UpgradeTask* task, const QDateTime& now);
    void ensureSearcher();
    void stopSearcher();
    // The batch's end: its tasks go and its rows are saved on a worker
    // (on this thread when the batch has none, at a close, or from the
    // destructor); batchFinished() once they are.
    void finishBatch();
    // The open tasks end Failed, their rows "Not finished" with the step
    // each had come to.
    void leaveOpenTasksUnfinished();
    // The worker's save has ended (queued to this thread).
    void onSaved();
    bool anySearching() const;
    void startMasterTimer();

    ClockTimer m_masterTimer;
    ClockTimer m_searchTimer;
    QThread m_searchThread;
    DeviceSearcher* m_searcher = nullptr;
    QList<UpgradeTask*> m_tasks;
    UpgradeBatchPage* m_page = nullptr;
    UpgradeResultChecker* m_checker = nullptr;
    // A pass of the current searcher runs (started, its searched() not yet
    // seen): the next waits for it, since a start would end it unheard.
    bool m_passRunning = false;
    // Counts the searchers made, so that a pass's end queued by a searcher
    // that has gone since is told apart.
    quint64 m_searcherSerial = 0;
    // Devices whose supervisor slot holds this one, emptied at destruction.
    QList<QPointer<DeviceInfo>> m_watched;
    // The ended batch's save and its worker; the ends of a close and of the
    // destructor save in place.
    bool m_saving = false;
    bool m_saveInPlace = false;
    std::thread m_saveThread;
};
