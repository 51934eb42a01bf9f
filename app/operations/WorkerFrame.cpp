/*
 * Chooses the transport from the program's settings, runs a page's jobs on the work pool's
 * priority queue and returns their results through RequestThreads, ends a pool worker's run on a
 * device, and fills the buffers for two blocking device queries. A submitted job passes through
 * the pool's plain function pointer as a heap std::function, and runSubmitted frees it once it has
 * run.
 */
#include "WorkerFrame.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceWatcher.h"
#include "devices/GKDevice.h"
#include "devices/RequestThreads.h"
#include "devices/WorkPool.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <cstring>

namespace WorkerFrame
{

Transport transportFor(bool webInterfaceOnly, int protocol)
{
    // VLNet needs both conditions: (false, 1) gives VLNet, (false, 0) gives Web, and (true, any
    // protocol) gives Web.
    return !webInterfaceOnly && protocol != 0 ? Transport::VLNet : Transport::Web;
}

Transport transport()
{
    GKAppSetting* settings = GKAppSetting::instance();
    return transportFor(settings->profile().devices.webInterfaceOnly, settings->protocol());
}

namespace
{

void runSubmitted(void* job)
{
    // Takes ownership of the copy that submitJob made, so the copy is deleted when the call
    // returns or throws.
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(job));
    (*owned)();
}

} // namespace

bool submitJob(std::function<void()> job)
{
    WorkPool* pool = WorkPool::instance();
    // An empty job or a stopping pool returns here, before anything is allocated.
    if (!job || pool->isStopping())
        return false;
    pool->submit(&runSubmitted, new std::function<void()>(std::move(job)), WorkPool::PriorityQueue);
    return true;
}

void handBack(const QPointer<QObject>& receiver, std::function<void()> call)
{
    RequestThreads::handBack(receiver, std::move(call));
}

namespace
{

void finishRun(
    DeviceInfo* device, int status, const QString& reason, DeviceWatcher* page, bool logout, bool remove)
{
    if (!device)
        return;
    // A run that logs out ends its login with the result, so that what the
    // session still reports before the logout cannot overwrite it.
    if (logout)
        device->setFinalStatus(status);
    else
        device->setStatus(status);
    // An empty reason keeps whatever reason the device already holds.
    if (!reason.isEmpty())
        device->setStatusReason(reason);
    if (page)
        page->removeWorkDevice(device, remove);
    // The logout comes last, after the page has been told.
    if (logout)
        device->logoutDevice(__LINE__);
}

} // namespace

void finish(DeviceInfo* device, int status, DeviceWatcher* page, bool logout, bool remove)
{
    finishRun(device, status, QString(), page, logout, remove);
}

void finish(DeviceInfo* device, int status, const QString& reason, DeviceWatcher* page, bool remove)
{
    finishRun(device, status, reason, page, true, remove);
}

bool queryVersionRecord(int handle, QByteArray& record)
{
    record = QByteArray(VLNET_PARAM_VERSION_SIZE, '\0');
    const qint32 size = VLNET_PARAM_VERSION_SIZE;
    // The record's first four bytes hold its own size as a native qint32 before the query is sent.
    std::memcpy(record.data(), &size, sizeof size);
    VLNET_QUERY_PARAM_EX query;
    std::memset(&query, 0, sizeof query);
    query.command = VLNET_PARAM_VERSION;
    query.buffer = record.data();
    query.buffer_size = VLNET_PARAM_VERSION_SIZE;
    return VLNetQueryParamEx(handle, &query) != 0;
}

bool queryOnvifNetwork(int handle, VLONVIF_NETWORK_PARAM& record)
{
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    VLONVIF_QUERY_PARAM_EX query;
    std::memset(&query, 0, sizeof query);
    query.command = VLONVIF_CMD_NETWORK;
    query.buffer = &record;
    query.buffer_size = sizeof record;
    // Here only a return of exactly 1 counts as success, while the VLNet query above accepts any
    // nonzero value.
    return VLOnvifQueryParamEx(handle, &query) == 1;
}

} // namespace WorkerFrame
