/*
 * Keeps a page's two device lists behind one mutex and turns each device report into a queued
 * refresh on the page, plus one posted event when a report empties the work list. Readers get
 * copies of the lists, so loops over them never hold the lock while calling into devices or the
 * pool.
 */
#include "pages/BatchWork.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <algorithm>

BatchWork::BatchWork(QObject* page, int emptyEventType)
    : m_page(page)
    , m_emptyEventType(emptyEventType)
{
}

void BatchWork::clear()
{
    QMutexLocker lock(&m_mutex);
    m_workList.clear();
    m_batchList.clear();
}

void BatchWork::take(const QList<DeviceInfo*>& devices)
{
    QMutexLocker lock(&m_mutex);
    m_workList = devices;
    m_batchList = devices;
}

void BatchWork::setWorkList(const QList<DeviceInfo*>& devices)
{
    QMutexLocker lock(&m_mutex);
    m_workList = devices;
}

QList<DeviceInfo*> BatchWork::workList() const
{
    QMutexLocker lock(&m_mutex);
    return m_workList;
}

QList<DeviceInfo*> BatchWork::batchList() const
{
    QMutexLocker lock(&m_mutex);
    return m_batchList;
}

void BatchWork::keepOnly(const QList<DeviceInfo*>& alive)
{
    QMutexLocker lock(&m_mutex);
    const auto gone = [&alive](DeviceInfo* d) { return !alive.contains(d); };
    // remove_if keeps the survivors in their order; each test is a linear search of alive.
    m_workList.erase(std::remove_if(m_workList.begin(), m_workList.end(), gone), m_workList.end());
    m_batchList.erase(std::remove_if(m_batchList.begin(), m_batchList.end(), gone), m_batchList.end());
}

void BatchWork::report(DeviceInfo* device, bool remove, std::function<void(DeviceInfo*)> refresh)
{
    bool emptied = false;
    if (remove) {
        QMutexLocker lock(&m_mutex);
        // The lock covers only this block, so the queued call and postEvent below run unlocked; a
        // second report of the same device finds nothing to remove and posts no second event.
        emptied = m_workList.removeOne(device) && m_workList.isEmpty();
    }
    if (refresh) {
        QMetaObject::invokeMethod(
            m_page, [refresh = std::move(refresh), device] { refresh(device); }, Qt::QueuedConnection);
    }
    if (emptied && m_emptyEventType != 0)
        QCoreApplication::postEvent(m_page, new QEvent(static_cast<QEvent::Type>(m_emptyEventType)));
}

void BatchWork::markPending(int family)
{
    // Iterates a copy taken under the lock.
    for (DeviceInfo* d : workList())
        d->setFamilyStatus(family, DeviceStatus::Pending);
}

bool BatchWork::submitAll(WorkTask::Function entry)
{
    bool all = true;
    WorkPool* pool = WorkPool::instance();
    // A copy: a fast task may report (and leave the list) before the loop
    // has ended.
    for (DeviceInfo* d : workList())
        all = pool->submit(entry, d, WorkPool::NormalQueue) && all;
    return all;
}

bool BatchWork::idle() const
{
    // The busy test takes the pool's lock: not under ours.
    const QList<DeviceInfo*> batch = batchList();
    for (const DeviceInfo* d : batch) {
        if (d->isBusy())
            return false;
    }
    return true;
}
