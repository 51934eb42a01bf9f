#pragma once
// What every operation worker does the same way: the choice of transport,
// the requests to the device's web interface (the devices' one web road,
// devices/DeviceWeb.h: one client per run, set up from the session; reads
// by the run, writes by the write sender, operations/WriteSender.h), the
// transfer key that comes first where the device wants a second
// authentication, and the end of a run (one final status, the page told,
// the logout).
//
// Threads: the free functions are pure unless stated.
#include "devices/DeviceIo.h"
#include "devices/DeviceWeb.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class DeviceInfo;
class DeviceWatcher;
class GKDevice;
struct VLONVIF_NETWORK_PARAM;

namespace WorkerFrame
{

enum class Transport { Web, VLNet };
// VLNet for protocol 1 unless the edition reaches its devices through the
// web interface only; the web interface otherwise.
Transport transportFor(bool webInterfaceOnly, int protocol);
// The same from the program's settings. Any thread.
Transport transport();

// The web road's names, as the workers use them.
using Outcome = DeviceWeb::Outcome;
using Reply = DeviceWeb::Reply;
using ClientSetup = DeviceWeb::Setup;
using WebRun = DeviceWeb::Run;
using DeviceWeb::envelope;
using DeviceWeb::kConnectMs;
using DeviceWeb::kTotalMs;
using DeviceWeb::readReply;
using DeviceWeb::secondaryAuthFrom;
inline ClientSetup clientSetup(const DeviceInfo* device)
{
    return DeviceWeb::setupOf(device);
}
inline ClientSetup clientSetup(const GKDevice& session)
{
    return DeviceWeb::setupOf(session);
}

// A job of a page (a single-device dialog's send) on the work pool, where
// no send waits on the GUI thread: false, and nothing run, once the pool
// stops. The pool's priority list: a dialog's one job does not wait behind
// a batch. Any thread.
bool submitJob(std::function<void()> job);

// Runs `job` on the work pool, then `done` with its result on the GUI
// thread, unless `receiver` (an object of the GUI thread) has gone by then;
// false, and nothing run, once the pool stops. `job` must not touch
// `receiver`.
void handBack(const QPointer<QObject>& receiver, std::function<void()> call);
template <class Job, class Done> bool runJob(QObject* receiver, Job job, Done done)
{
    const QPointer<QObject> guard(receiver);
    return submitJob([guard, job = std::move(job), done = std::move(done)]() mutable {
        auto result = job();
        handBack(guard,
            [result = std::move(result), done = std::move(done)]() mutable { done(std::move(result)); });
    });
}

// The end of a pool worker's run: exactly one final status, the page told to
// refresh the row (no call without a page; with `remove` it drops the device
// from its work list instead, as the last step of an automatic upgrade
// does), and, with `logout`, the device logged out.
void finish(DeviceInfo* device, int status, DeviceWatcher* page, bool logout = true, bool remove = false);
// The same with the status's reason (DeviceInfo::setStatusReason), stored
// with the status before the page is told.
void finish(DeviceInfo* device, int status, const QString& reason, DeviceWatcher* page, bool remove = false);

// Queries the device's version record (message 502, which also holds its
// name and type) on the VLNet login `handle` into `record`
// (VLNET_PARAM_VERSION_SIZE bytes, its size word first); false where the
// query failed. Blocks for the query.
bool queryVersionRecord(int handle, QByteArray& record);
// Queries the device's ONVIF network settings (VLONVIF_CMD_NETWORK) on
// the ONVIF login `handle` into `record`, which starts zeroed with its
// size; false where the query failed. Blocks for the query.
bool queryOnvifNetwork(int handle, VLONVIF_NETWORK_PARAM& record);

} // namespace WorkerFrame
