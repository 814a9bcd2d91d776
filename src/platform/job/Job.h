#pragma once

#include "platform/Error.h"
#include "platform/job/Progress.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace qs::job {

class Job;

// Why a run failed, as its work threw it, in the manner of a job library's error: the code, the
// detail that goes with it and the text. The owner decides by the code and its detail (for a
// failed request, its http::Problem), never by the text.
struct Failure
{
    ErrorCode code = ErrorCode::General; // Error::code() of what was thrown
    QVariant detail;                     // Error::detail()
    QString text;                        // the error's message, as people are shown it
    QString explanation = {};            // its second line; "" when none
};

// What a job's work is handed on the worker thread: the cancel request and the way back to the
// owner's thread. It belongs to the run, not to the job object, so it stays valid while the
// work runs even when the job object is being destroyed.
class Worker
{
public:
    bool cancelRequested() const { return m_cancel; }
    const std::atomic<bool> &cancelFlag() const { return m_cancel; }
    // Runs `deliver` on the owner's thread, in order, while the job object still exists (never
    // after it has gone). Deliveries are gathered and handed over about 20 times a second:
    // waking the owner's thread for each small file of a batch would cost more than the file.
    void post(std::function<void()> deliver);
    // Emits the job's progress() on the owner's thread (through post()).
    void progress(const Progress &progress);

    explicit Worker(Job *job) : m_job(job) {}

private:
    friend class Job;
    QList<std::function<void()>> takePosted();

    Job *m_job; // dereferenced only by deliveries, on the owner's thread
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    QList<std::function<void()>> m_posted;
};

// A long piece of work (a catalogue fetch, an install, a download batch) run on a worker
// thread. The owner calls start() and cancel(); the job reports back through signals emitted
// on the thread that owns it, never on the worker.
//
// How a subclass's work stays clear of a destroyed subclass: at start() the base asks the
// subclass for its work(), on the owner's thread, and the subclass returns a callable that
// holds copies of everything it reads (its inputs, its options). The worker thread runs only
// that callable and the base's own run state, which the thread shares; it never calls into
// the subclass. So when a running job is destroyed, the subclass's members may go first: the
// base's destructor then cancels the run and waits for the thread, and what the work posted
// (and its finished) is dropped with the object. A subclass's callable may name the job only
// inside what it posts or returns, both of which run on the owner's thread while the job
// exists.
//
// What the work throws ends the run failed: failed() is emitted with the error's code, detail and
// text instead of the subclass's finished, and the program goes on.
class Job : public QObject
{
    Q_OBJECT
public:
    // Run on the worker thread; returns the step that ends the run on the owner's thread
    // (typically: emit the subclass's finished with the result it captured).
    using Work = std::function<std::function<void()>(Worker &worker)>;

    explicit Job(QObject *parent = nullptr);
    // Cancels a running job and waits for its worker; nothing more is then emitted.
    ~Job() override;

    // Emits started() and returns at once; the work goes on on a worker thread. Throws Error
    // while the job runs.
    void start();
    // True from start() until just before the run's end is emitted.
    bool isRunning() const;
    // Safe from any thread: asks the work to stop at its next check. Does nothing when the
    // job is not running.
    void cancel();

signals:
    void started();
    // From a job that moves files, as its work reports it.
    void progress(const qs::job::Progress &progress);
    // The run's work threw: what it threw, kept typed (an Error's code, detail, message and
    // explanation; for anything else the text alone). The subclass's finished is then not
    // emitted for this run.
    void failed(const qs::job::Failure &failure);
    // Exactly once per start(), after the subclass's finished (or failed()).
    void ended();

protected:
    // The work of the run being started, on the owner's thread (see above).
    virtual Work work() = 0;

private:
    void deliverPosted();
    void endRun(const std::function<void()> &finish, const Failure &failure);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Runs `job` to its end on the calling thread: calls `start` (which starts it), then runs an
// event loop until the job has ended. While it runs, `stopAsked` (when given) is asked about
// 20 times a second; the first time it answers true the job is cancelled. Throws Error with
// the work's text when the run failed.
void exec(Job &job, const std::function<void()> &start,
          const std::function<bool()> &stopAsked = {});

} // namespace qs::job

Q_DECLARE_METATYPE(qs::job::Failure)
