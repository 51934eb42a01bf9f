#pragma once
// The devices of one page's batch, and how they report back: the concurrency
// core of every batch page (BatchPage, app/pages/ui) and of the two search
// pages, without widgets.
//
// Two lists: the work list (the devices whose result is still awaited) and
// the batch list (every device of the page's latest batch), both under the
// work's own mutex. A page fills them when an action starts, its
// removeWorkDevice hands the report to report(), and its check timer asks
// idle() whether the batch still holds a device:
//
//   BatchWork work(page, WorkListEmptyEventType);
//   work.take(checked);                          // GUI thread
//   work.report(device, true, [page](DeviceInfo* d) { page->refreshCell(d); });  // any thread
//   if (work.idle()) page->setBusy(true);        // GUI thread, the check timer
//
// Threads: report() and the list reads from any thread; the rest on the
// page's thread. No other lock is taken while the mutex is held.
#include "devices/WorkPool.h"

#include <QEvent>
#include <QList>
#include <QMutex>
#include <functional>

class DeviceInfo;
class QObject;

class BatchWork
{
public:
    // `page` receives the queued refreshes and, when the work list has been
    // emptied by a report, a new QEvent of `emptyEventType` (0: none).
    BatchWork(QObject* page, int emptyEventType);
    BatchWork(const BatchWork&) = delete;
    BatchWork& operator=(const BatchWork&) = delete;

    // Both lists emptied.
    void clear();
    // Both lists := `devices` (same devices, same order).
    void take(const QList<DeviceInfo*>& devices);
    // Only the work list := `devices` (the batch list stays).
    void setWorkList(const QList<DeviceInfo*>& devices);
    QList<DeviceInfo*> workList() const;
    QList<DeviceInfo*> batchList() const;
    // Drops from both lists every device that is not in `alive`: a page calls
    // it when its devices are replaced, so that no list keeps a deleted one.
    void keepOnly(const QList<DeviceInfo*>& alive);

    // A device reported back (removeWorkDevice). With `remove` its first
    // occurrence leaves the work list; when that emptied the list, the
    // page's empty event is posted (after the mutex is released). A device
    // not in the list, or a report without `remove`, posts nothing: the page
    // of another batch, or an idle one, must not end a batch it is not
    // running. In every case `refresh` runs on the page's thread through a
    // queued call with the page as its context (dropped if the page is gone
    // by then), so no model is touched off the GUI thread. Any thread.
    void report(DeviceInfo* device, bool remove, std::function<void(DeviceInfo*)> refresh);

    // The pending mark of the work list's devices: each one's status of
    // `family` becomes pending (4) before its task is submitted. GUI thread.
    void markPending(int family);
    // One task of `entry` per device of the work list, in list order, on
    // the pool's normal queue; false when the pool refused one. GUI thread.
    bool submitAll(WorkTask::Function entry);

    // True when no device of the batch list is busy (DeviceInfo::isBusy: a
    // session, a pool task, an upload slot, an upgrade task, a video-format
    // record or an automatic upgrade); an empty batch is idle. Any thread.
    bool idle() const;

private:
    QObject* m_page;
    int m_emptyEventType;
    mutable QMutex m_mutex; // guards both lists
    QList<DeviceInfo*> m_workList;
    QList<DeviceInfo*> m_batchList;
};
