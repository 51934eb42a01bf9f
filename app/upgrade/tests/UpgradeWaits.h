#pragma once
// Skips the supervisor's waits that the simulated devices have made moot, so
// that a lab batch lasts as long as its devices take rather than as long as
// its countdowns: the wait before the search once the device is back from
// its reboot, and the rest of a search whose outcome can no longer change
// (the device was seen back with its version, or never comes back). The
// supervisor then sees a later "now" at its next tick, as it would after a
// tick that a busy machine ran late; every phase is still entered in turn
// and counted down at least once.
//
//   ScaledClock clock(0.1);
//   UpgradeWaits waits(&manager, &clock, [](const DeviceInfo* d) { return devsimStateOf(d); });
//
// Only while every open task is rebooting or searching: an upload's time is
// real work. devsim's state of each device is read at most once a tick.
// GUI thread.
#include "ScaledClock.h"
#include "common/json.h"
#include "upgrade/UpgradeManager.h"

#include <QObject>
#include <functional>
#include <map>

class UpgradeWaits : public QObject
{
public:
    // devsim's runtime state of the device (its "online", "rebooting",
    // "boots", "firmware" and "upgrade_plan").
    using StateOf = std::function<Json::Value(const DeviceInfo*)>;

    UpgradeWaits(UpgradeManager* manager, ScaledClock* clock, StateOf stateOf)
        : m_manager(manager)
        , m_clock(clock)
        , m_stateOf(std::move(stateOf))
    {
        // After the supervisor's own tick: the countdowns of this tick are
        // already shown.
        connect(manager->masterTimer(), &ClockTimer::timeout, this, &UpgradeWaits::onTick);
        connect(manager, &UpgradeManager::phaseChanged, this, [this](UpgradeTask* task) {
            m_changed = true;
            // Boots before the reboot: a device is back once it has more.
            if (task->phase == UpgradeTask::Uploading)
                m_boots[task->device] = m_stateOf(task->device)["boots"].asInt();
        });
    }

    // How often a wait was skipped, and by how many program seconds in all.
    int skips() const { return m_skips; }
    qint64 skippedSeconds() const { return m_skippedMs / 1000; }

private:
    void onTick()
    {
        // A phase entered since the last tick has not been counted down yet.
        if (m_changed) {
            m_changed = false;
            return;
        }
        for (UpgradeTask* task : m_manager->tasks()) {
            if (!task->isFinal() && !settled(*task))
                return;
        }
        // "now" after devsim's answers, so that the skip ends where it should.
        const QDateTime now = Clock::instance()->currentDateTime();
        qint64 rest = -1;
        for (UpgradeTask* task : m_manager->tasks()) {
            if (task->isFinal())
                continue;
            const int until = task->phase == UpgradeTask::Rebooting ? UpgradeManager::kSearchAfterSeconds
                                                                    : UpgradeManager::kSearchSeconds;
            const qint64 left = until * 1000LL - task->phaseStart.msecsTo(now);
            if (rest < 0 || left < rest)
                rest = left;
        }
        // To the phase's end, and the supervisor's tick at once: it ends the
        // phase on the second it is due, as an on-time tick does. A tick
        // further past would start the search's countdown late, and the
        // page would see that countdown count up by one.
        if (rest > 0) {
            m_clock->skip(rest);
            m_skippedMs += rest;
            ++m_skips;
            m_manager->onMasterTimerTimeout();
        }
    }

    // Whether waiting out the rest of the task's phase can change nothing.
    bool settled(const UpgradeTask& task)
    {
        if (task.phase != UpgradeTask::Rebooting && task.phase != UpgradeTask::Searching)
            return false;
        const Json::Value s = m_stateOf(task.device);
        if (s["upgrade_plan"]["never_back"].asBool())
            return true;
        const auto boots = m_boots.find(task.device);
        const bool back = boots != m_boots.end() && s["boots"].asInt() > boots->second && s["online"].asBool()
            && !s["rebooting"].asBool();
        if (task.phase == UpgradeTask::Rebooting)
            return back;
        // Seen back with the version it has now: the search can only see it
        // so again.
        return back && !task.newVersion.isEmpty()
            && task.newVersion.toStdString() == s["firmware"].asString();
    }

    UpgradeManager* m_manager;
    ScaledClock* m_clock;
    StateOf m_stateOf;
    std::map<const DeviceInfo*, int> m_boots;
    bool m_changed = false;
    int m_skips = 0;
    qint64 m_skippedMs = 0;
};
