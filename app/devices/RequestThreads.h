#pragma once
// The threads on which the GUI thread's requests to devices run: a device
// record's web-interface requests (DeviceHttp.h), the login page's read of a
// device's first-login flag and its first password, the single-device
// dialog's jobs. A device that says nothing holds such a request for its
// whole time bound (tens of seconds), and the window must not wait for it;
// the result goes back to the GUI thread, to a receiver that may have gone
// by then (handBack).
//
// A thread per job in flight, up to maxThreads; more wait their turn in the
// order given. A thread idle for half a minute ends.
//
// Shut-down stops them (ProgramStartup): no job starts any more, those
// waiting are dropped unrun, and those running get a bounded time to end.
// A job still running after that (its device may hold its request far
// longer) is left to the end of the process: no job holds the program open.
// Qt's global pool is no place for such a job: the application object
// waits for every job of it, without a bound, as it goes.
//
// Threads: start, stop and handBack from any thread; a job runs on one of
// the threads; a call handed back runs on the application object's thread
// (the GUI thread).
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <utility>

class RequestThreads
{
public:
    // Room for the requests of a page's devices at once: each waits mostly
    // on its device.
    static constexpr int kMaxThreads = 32;

    explicit RequestThreads(int maxThreads = kMaxThreads);
    // Stops and waits without a bound for the running jobs. The process-wide
    // threads are never destroyed; this serves those a test makes.
    ~RequestThreads();
    RequestThreads(const RequestThreads&) = delete;
    RequestThreads& operator=(const RequestThreads&) = delete;

    // The process-wide threads, made on the first call.
    static RequestThreads* instance();

    // Runs `job` on one of the threads (or queues it); false, and nothing
    // run, once stopping.
    bool start(std::function<void()> job);

    // No job starts any more; those waiting are dropped unrun. Running jobs
    // go on.
    void stop();
    // stop(), then waits up to `timeoutMs` (-1: without a bound) for the
    // running jobs to end; true when none runs any more.
    bool stopAndWait(int timeoutMs);
    bool isStopping() const;
    // Waits up to `timeoutMs` (-1: without a bound) for every job started so
    // far to end, without stopping; true when none runs any more.
    bool waitForDone(int timeoutMs);

    // Calls `call` on the application object's thread, unless `receiver` (an
    // object of that thread) has gone by then, or there is no application
    // object. Any thread.
    static void handBack(const QPointer<QObject>& receiver, std::function<void()> call);

    // Runs `job` on one of the threads, then `done` with its result on the
    // GUI thread, unless `receiver` (an object of the GUI thread) has gone
    // by then; false, and nothing run, once stopping. `done` is never
    // called on the job's thread, and `job` must not touch `receiver`.
    template <class Job, class Done> bool run(QObject* receiver, Job job, Done done)
    {
        const QPointer<QObject> guard(receiver);
        return start([guard, job = std::move(job), done = std::move(done)]() mutable {
            auto result = job();
            handBack(guard,
                [result = std::move(result), done = std::move(done)]() mutable { done(std::move(result)); });
        });
    }

private:
    mutable QMutex m_lock; // guards m_stopping against a start racing stop
    bool m_stopping = false;
    QThreadPool m_threads;
};
