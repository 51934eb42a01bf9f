#include "devices/RequestThreads.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace
{

// A thread without a job ends after this long.
constexpr int kIdleThreadMs = 30000;

} // namespace

RequestThreads::RequestThreads(int maxThreads)
{
    m_threads.setMaxThreadCount(maxThreads > 0 ? maxThreads : 1);
    m_threads.setExpiryTimeout(kIdleThreadMs);
}

RequestThreads::~RequestThreads()
{
    stopAndWait(-1);
}

RequestThreads* RequestThreads::instance()
{
    // Never destroyed: at the process's end a job may still wait on its
    // device, and the pool's destructor would wait for it.
    static RequestThreads* threads = new RequestThreads;
    return threads;
}

bool RequestThreads::start(std::function<void()> job)
{
    QMutexLocker hold(&m_lock);
    if (m_stopping || !job)
        return false;
    m_threads.start(std::move(job));
    return true;
}

void RequestThreads::stop()
{
    QMutexLocker hold(&m_lock);
    m_stopping = true;
    m_threads.clear();
}

bool RequestThreads::stopAndWait(int timeoutMs)
{
    stop();
    return waitForDone(timeoutMs);
}

bool RequestThreads::waitForDone(int timeoutMs)
{
    return m_threads.waitForDone(timeoutMs);
}

bool RequestThreads::isStopping() const
{
    QMutexLocker hold(&m_lock);
    return m_stopping;
}

void RequestThreads::handBack(const QPointer<QObject>& receiver, std::function<void()> call)
{
    // Shut-down waits for the jobs (or ends the process) before the
    // application object goes; a job that ends after it finds none.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [receiver, call = std::move(call)] {
            if (receiver)
                call();
        },
        Qt::QueuedConnection);
}
