#pragma once
// What the page benchmarks share: the lab's simulated devices as records the
// pages list, the wait for a batch to end, the same workers timed straight
// on the work pool and through a page's button, the printed line (with
// this process's CPU time per device of both runs, which, unlike their wall
// times, holds on a busy machine), the pages' dialogs answered, and the
// count of what did not end as the bench expects (main's exit status).
#include "DialogAnswers.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/WorkPool.h"
#include "search/table/CheckBoxTableModel.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace pagebench
{

using vltest::numberArg;

// What did not end as the bench expects, each said as it is found; main
// exits non-zero when there is any.
inline int g_failures = 0;

inline void fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::printf("           FAILED: ");
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
    va_end(args);
    ++g_failures;
}

// Devices whose status in `family` is not `expected`, each said; how many.
inline int unexpected(const QList<DeviceInfo*>& devices, int family, int expected, const char* what)
{
    int n = 0;
    for (DeviceInfo* d : devices) {
        if (d->status(family) != expected) {
            ++n;
            fail("%s: %s ended with status %d, not %d", what, d->searchRecord.sdk.ip, d->status(family),
                expected);
        }
    }
    return n;
}

// The pages' dialogs answered as a user who goes on: every confirmation OK,
// any other dialog closed unless the bench fills it in (onDialog). A
// warning is the page refusing what the bench asked: the run failed.
class PageDialogs;
inline PageDialogs* g_dialogs = nullptr;

class PageDialogs : public DialogAnswers
{
public:
    PageDialogs() { g_dialogs = this; }
    ~PageDialogs() { g_dialogs = nullptr; }
    PageDialogs(const PageDialogs&) = delete;
    PageDialogs& operator=(const PageDialogs&) = delete;

    int warnings() const
    {
        int n = 0;
        for (const Dialogs::MessageRequest& m : messages)
            n += m.iconKind == GKMessageBox::WarningIcon;
        return n;
    }
    // The warnings shown since there were `before`, each said as a failure.
    void failOnWarnings(int before, const char* what)
    {
        int seen = 0;
        for (const Dialogs::MessageRequest& m : messages) {
            if (m.iconKind == GKMessageBox::WarningIcon && seen++ >= before)
                fail("%s: the page warned \"%s\"", what, qPrintable(m.text));
        }
    }
};

inline int warningsShown()
{
    return g_dialogs ? g_dialogs->warnings() : 0;
}

// The page of the straight runs: counts the reports.
class Watcher : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { ++reports; }
    std::atomic<int> reports { 0 };
};

// Records of every simulated device as a search lists them.
inline QList<DeviceInfo*> records(vltest::Devsim& sim)
{
    QList<DeviceInfo*> out;
    const Json::Value answer = sim.must(R"({"cmd":"list"})");
    for (const Json::Value& d : answer["devices"]) {
        auto* r = new DeviceInfo();
        const std::string ip = d["ip"].asString();
        std::strncpy(r->searchRecord.sdk.ip, ip.c_str(), sizeof r->searchRecord.sdk.ip - 1);
        r->searchRecord.sdk.web_port = d["web_port"].asUInt();
        r->searchRecord.sdk.media_port = d["media_port"].asUInt();
        r->searchRecord.sdk.channel_number = 1;
        out << r;
    }
    return out;
}

inline bool ended(const QList<DeviceInfo*>& devices, int family)
{
    for (DeviceInfo* d : devices) {
        const int s = d->status(family);
        if (s == -1 || s == DeviceStatus::Pending || d->isBusy())
            return false;
    }
    return true;
}

// The CPU time of the last straight() and throughPage() runs, in ms, which
// report() prints per device.
inline double g_poolCpuMs = 0;
inline double g_pageCpuMs = 0;

inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing waits: without a pause
        // the wait would spin, and its CPU time would be counted as the
        // batch's.
        QThread::msleep(1);
    }
    return done();
}

// The same workers straight on the pool: ms from the first submit to the
// last final status.
inline qint64 straight(const QList<DeviceInfo*>& devices, void (*entry)(void*), int family,
    DeviceWatcher* DeviceInfo::*slot, const std::function<void(DeviceInfo*)>& params)
{
    Watcher watcher;
    for (DeviceInfo* d : devices) {
        d->setFamilyStatus(family, DeviceStatus::Pending);
        d->*slot = &watcher;
        params(d);
    }
    QElapsedTimer t;
    t.start();
    const vltest::CpuTimer cpu;
    for (DeviceInfo* d : devices)
        WorkPool::instance()->submit(entry, d, WorkPool::NormalQueue);
    const bool done = waitFor([&] { return ended(devices, family); }, 300000);
    const qint64 ms = t.elapsed();
    g_poolCpuMs = cpu.elapsedMs();
    for (DeviceInfo* d : devices)
        d->*slot = nullptr;
    if (!done)
        fail("the workers on the pool did not end in 300 s");
    return ms;
}

// The page's run: ms from the button to the page usable again with every
// device's final status; `rows` the row repaints meanwhile.
template <class Page> inline qint64 throughPage(Page& page, QPushButton* button, int family, int& rows)
{
    CheckBoxTableModel* model = page.tableModel();
    model->setAllCheckState(Qt::Checked);
    model->updateCheckedList();
    const QList<DeviceInfo*> devices = model->devices();
    rows = 0;
    const QMetaObject::Connection counting = QObject::connect(
        model, &QAbstractItemModel::dataChanged, [&rows](const QModelIndex&, const QModelIndex&) { ++rows; });
    const int warnings = warningsShown();
    QElapsedTimer t;
    t.start();
    const vltest::CpuTimer cpu;
    button->click();
    // A page that refused (a warning) starts nothing: no need to wait.
    const bool done = waitFor(
        [&] {
            return (!page.isBatchRunning() && button->isEnabled() && ended(devices, family))
                || warningsShown() > warnings;
        },
        300000);
    const qint64 ms = t.elapsed();
    g_pageCpuMs = cpu.elapsedMs();
    QObject::disconnect(counting);
    if (g_dialogs)
        g_dialogs->failOnWarnings(warnings, "the page's run");
    if (!done)
        fail("the page's run did not end in 300 s");
    return ms;
}

inline void report(const char* what, int devices, qint64 pageMs, qint64 poolMs, int rows)
{
    std::printf(
        "%-10s %4d devices: page %6lld ms, workers on the pool %6lld ms, ratio %.2f; %d row repaints\n", what,
        devices, static_cast<long long>(pageMs), static_cast<long long>(poolMs),
        poolMs > 0 ? double(pageMs) / double(poolMs) : 0.0, rows);
    std::printf("%-10s CPU of this process per device: page %.2f ms, workers on the pool %.2f ms\n", "",
        devices > 0 ? g_pageCpuMs / devices : 0.0, devices > 0 ? g_poolCpuMs / devices : 0.0);
    std::fflush(stdout);
}

} // namespace pagebench
