#include "operations/UpdateCheck.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "operations/DeviceStateMachine.h"
#include "search/MulticastSearch.h"
#include "search/SearchTransport.h"
#include "shell/GKAppSetting.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <atomic>

namespace
{

std::atomic<int> g_running { 0 };
std::atomic<UpdateCheck*> g_instance { nullptr }; // made and unmade on the GUI thread

void updateLog(int line, const QString& text)
{
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::multiUpdate"), line, text);
}

QString updateAnswerText(int code)
{
    switch (code) {
    case MultiNoResponse:
        return QStringLiteral("no answer");
    case MultiNeedAuthAgain:
        return QStringLiteral("\"need auth\" again");
    default:
        return QStringLiteral("\"need auth\"");
    }
}

} // namespace

// What the search collects on the wrapper's thread, handed to the GUI
// thread at its end.
struct UpdateCheck::Run {
    UpdateCheck* owner = nullptr; // stops the search before it goes
    quint64 serial = 0;
    QMutex lock;
    QList<Found> found; // guarded by lock
};

bool UpdateCheck::wanted(int code, bool firstPassAnswered, bool answersLost)
{
    if (code == MultiNoResponse)
        return firstPassAnswered || answersLost;
    return firstPassAnswered && (code == MultiNeedAuth || code == MultiNeedAuthAgain);
}

UpdateCheck* UpdateCheck::instance()
{
    if (!g_instance.load())
        g_instance = new UpdateCheck(QCoreApplication::instance());
    return g_instance.load();
}

UpdateCheck::UpdateCheck(QObject* parent)
    : QObject(parent)
{
    m_gather.setSingleShot(true);
    m_gather.setInterval(kGatherMs);
    m_guard.setSingleShot(true);
    m_guard.setInterval(kGuardMs);
    m_again.setSingleShot(true);
    m_again.setInterval(kLookAgainMs);
    connect(&m_gather, &ClockTimer::timeout, this, &UpdateCheck::startSearch);
    connect(&m_again, &ClockTimer::timeout, this, &UpdateCheck::startSearch);
    connect(&m_guard, &ClockTimer::timeout, this, [this] {
        updateLog(
            __LINE__, QStringLiteral("the search for re-addressed devices did not end in time; stopped"));
        searchEnded(m_serial);
    });
}

UpdateCheck::~UpdateCheck()
{
    // The search's answers go to the run: it ends before the run does.
    stopSearch();
    UpdateCheck* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

void UpdateCheck::updateStarted()
{
    ++g_running;
}

void UpdateCheck::updateEnded()
{
    if (g_running.fetch_sub(1) > 1)
        return;
    // The last update that ran has made its last call, its answer posted
    // before it: the devices waiting for the search need wait no longer.
    if (UpdateCheck* check = g_instance.load())
        QMetaObject::invokeMethod(
            check, [check] { check->startWhenReady(); }, Qt::QueuedConnection);
}

int UpdateCheck::runningUpdates()
{
    return g_running.load();
}

void UpdateCheck::add(DeviceInfo* device, int code, bool reached)
{
    m_waiting.append({ device, code, reached, 0, Kind::Update });
    if (!m_gather.isActive() && !m_handle)
        m_gather.start();
    startWhenReady();
}

void UpdateCheck::addActivation(DeviceInfo* device, Kind kind)
{
    // Its sealed request went to the group: it may have reached the device.
    m_waiting.append({ device, MultiNoResponse, true, 0, kind });
    if (!m_gather.isActive() && !m_handle)
        m_gather.start();
    startWhenReady();
}

void UpdateCheck::startWhenReady()
{
    if (m_handle || m_startQueued || m_waiting.isEmpty() || g_running.load() > 0)
        return;
    // Every update has posted its answer before it ended: the search starts
    // behind them, so that the devices whose answers are still queued come
    // along. Once: a second start behind a refused one would look again
    // without the pause.
    m_startQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_startQueued = false;
            startSearch();
        },
        Qt::QueuedConnection);
}

void UpdateCheck::startSearch()
{
    m_gather.stop();
    m_again.stop();
    if (m_handle || m_waiting.isEmpty())
        return;
    m_searched = m_waiting;
    m_waiting.clear();
    m_run = std::make_unique<Run>();
    m_run->owner = this;
    m_run->serial = ++m_serial;
    ++m_searches;
    int again = 0;
    for (const Waiting& w : m_searched)
        again += w.looks > 0 ? 1 : 0;
    updateLog(__LINE__,
        again == 0
            ? QStringLiteral(
                "%1 re-addressed or activated device(s) without a success answer: searching for them")
                  .arg(m_searched.size())
            : QStringLiteral(
                "%1 re-addressed or activated device(s) without a success answer, %2 of them not found "
                "by an earlier search: searching for them")
                  .arg(m_searched.size())
                  .arg(again));
    // Every maker answers: the device is looked for by its MAC.
    m_handle = SearchTransport::current()->startMulticast(multicastSearchRequest({}), &answer, m_run.get());
    if (!m_handle) {
        updateLog(__LINE__, QStringLiteral("the search could not start; the devices keep their answers"));
        searchEnded(m_serial);
        return;
    }
    m_guard.start();
}

void VL_CALL UpdateCheck::answer(const char* json, void* user)
{
    auto* run = static_cast<Run*>(user);
    if (!run)
        return;
    const MulticastAnswer a = parseMulticastAnswer(json);
    if (a.kind == MulticastAnswer::Kind::Device) {
        const SearchDevRsp& r = a.record;
        QMutexLocker hold(&run->lock);
        run->found.append({ macKey(recordText(r.sdk.mac_addr)), recordText(r.sdk.ip),
            recordText(r.sdk.netmask), recordText(r.sdk.gateway), r.sdk.is_first_login == 0 });
    } else if (a.kind == MulticastAnswer::Kind::End) {
        UpdateCheck* owner = run->owner;
        const quint64 serial = run->serial;
        QMetaObject::invokeMethod(
            owner, [owner, serial] { owner->searchEnded(serial); }, Qt::QueuedConnection);
    }
}

void UpdateCheck::stopSearch()
{
    m_guard.stop();
    if (multicast_handle* handle = m_handle) {
        m_handle = nullptr;
        // Returns once the search's last call is over.
        SearchTransport::current()->stopMulticast(handle);
    }
}

void UpdateCheck::searchEnded(quint64 serial)
{
    if (serial != m_serial || !m_run)
        return; // a search ended earlier (by the guard)
    stopSearch();
    QList<Found> found;
    {
        QMutexLocker hold(&m_run->lock);
        found = m_run->found;
    }
    m_run.reset();
    const QList<Waiting> searched = m_searched;
    m_searched.clear();
    QList<Waiting> again;
    for (const Waiting& w : searched) {
        if (!finish(w, found))
            again.append({ w.device, w.code, w.reached, w.looks + 1, w.kind });
    }
    if (!again.isEmpty()) {
        // Their move is in doubt: the next search looks for them, and for
        // those that came meanwhile, after the pause, whatever still runs.
        updateLog(__LINE__,
            QStringLiteral("%1 re-addressed or activated device(s) not found: looking again in %2 ms")
                .arg(again.size())
                .arg(kLookAgainMs));
        m_waiting = again + m_waiting;
        m_again.start();
        return;
    }
    // Devices that came meanwhile.
    if (!m_waiting.isEmpty()) {
        m_gather.start();
        startWhenReady();
    }
}

bool UpdateCheck::finish(const Waiting& w, const QList<Found>& found)
{
    DeviceInfo* d = w.device.data();
    if (!d)
        return true;
    if (w.kind != Kind::Update)
        return finishActivation(d, w, found);
    const QString key = d->macKey();
    const Found* seen = nullptr;
    bool moved = false;
    for (const Found& f : found) {
        if (key.isEmpty() || f.mac != key)
            continue;
        seen = &f;
        moved = sameAddress(d->newIp, f.ip) && sameAddress(d->newMask, f.mask)
            && sameAddress(d->newGateway, f.gateway);
        if (moved)
            break; // a device answering on two interfaces counts where it was asked to be
    }
    const int looks = w.looks + 1;
    if (!seen && looks < kLooks)
        return false;
    // Not found by the last look either: where its sealed update went out,
    // nothing says whether it took the settings, so its row says so, not
    // the failure its lost answers showed.
    const bool inDoubt = !seen && w.reached;
    const int status = moved ? multicastUpdateStatus(MultiSuccess)
        : inDoubt            ? int(DeviceStatus::AnswerLost)
                             : multicastUpdateStatus(w.code);
    const QString who = QStringLiteral("%1 (%2)").arg(d->ip(), d->mac());
    if (moved) {
        updateLog(__LINE__,
            QStringLiteral("%1: the update ended with %2, but a search found the device at %3, mask %4, "
                           "gateway %5 as asked: verified (look %6 of at most %7), status %8")
                .arg(who, updateAnswerText(w.code), seen->ip, seen->mask, seen->gateway)
                .arg(looks)
                .arg(kLooks)
                .arg(status));
    } else if (seen) {
        updateLog(__LINE__,
            QStringLiteral("%1: the update ended with %2 and a search found the device at %3, mask %4, "
                           "gateway %5, not where it was asked to go: status %6")
                .arg(who, updateAnswerText(w.code), seen->ip, seen->mask, seen->gateway)
                .arg(status));
    } else {
        updateLog(__LINE__,
            QStringLiteral("%1: the update ended with %2 and %3 searches did not find the device%4: "
                           "status %5")
                .arg(who, updateAnswerText(w.code))
                .arg(looks)
                .arg(inDoubt ? QStringLiteral("; it may have taken the settings") : QString())
                .arg(status));
    }
    qDebug() << "UpdateCheck:" << who << (moved ? "verified at its new address" : "not verified") << status;
    DeviceStateMachine::endMulticastUpdate(d, status);
    return true;
}

bool UpdateCheck::finishActivation(DeviceInfo* d, const Waiting& w, const QList<Found>& found)
{
    const QString key = d->macKey();
    const Found* seen = nullptr;
    for (const Found& f : found) {
        if (key.isEmpty() || f.mac != key)
            continue;
        seen = &f;
        if (f.activated)
            break; // a device answering on two interfaces counts as it answers on one
    }
    const int looks = w.looks + 1;
    if (!seen && looks < kLooks)
        return false;
    // Found with a password: its activation's (as far as a search tells,
    // the password sent). Not found by the last look: its sealed password
    // went out to it, and nothing says whether it took it.
    const bool activated = seen && seen->activated;
    const int code = activated ? int(MultiSuccess) : w.code;
    const int status = activated ? multicastActivationStatus(MultiSuccess)
        : seen                   ? multicastActivationStatus(w.code)
                                 : int(DeviceStatus::AnswerLost);
    const QString who = QStringLiteral("%1 (%2)").arg(d->ip(), d->mac());
    QString what;
    if (activated)
        what
            = QStringLiteral("%1: the activation got no answer, but a search found the device at %2 with its "
                             "password: verified (look %3 of at most %4), status %5")
                  .arg(who, seen->ip)
                  .arg(looks)
                  .arg(kLooks)
                  .arg(status);
    else if (seen)
        what = QStringLiteral("%1: the activation got no answer and a search found the device at %2 still "
                              "without a password: status %3")
                   .arg(who, seen->ip)
                   .arg(status);
    else
        what = QStringLiteral("%1: the activation got no answer and %2 searches did not find the device; it "
                              "may have taken the password: status %3")
                   .arg(who)
                   .arg(looks)
                   .arg(status);
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::multiActivate"), __LINE__, what);
    DeviceStateMachine::activationLooked(d, w.kind == Kind::AutoActivation, code, status);
    return true;
}
