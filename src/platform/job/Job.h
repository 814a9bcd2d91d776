#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace qs::job {

// A long piece of work (a catalogue fetch, an install) run on a worker thread. The owner
// calls start() and cancel(); the job reports back through signals emitted on the thread that
// owns it, never on the worker. A subclass supplies run(), which does the work on the worker
// thread, and finish(), which emits its own finished(result) exactly once per start().
//
// A subclass must call waitForWorker() in its destructor, before its own members go away.
class Job : public QObject
{
    Q_OBJECT
public:
    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    // Emits started() and returns at once; the work goes on on a worker thread. Throws Error
    // while the job runs.
    void start();
    // True from start() until just before the subclass's finished is emitted.
    bool isRunning() const;
    // Safe from any thread: asks run() to stop at its next check. Does nothing when the job
    // is not running.
    void cancel();

signals:
    void started();

protected:
    // The work, on the worker thread. It checks cancelRequested() often enough that a cancel
    // lands within a moment, and leaves its result in members for finish().
    virtual void run() = 0;
    // On the owner's thread after run() has returned and everything post()ed has been
    // delivered: emits the subclass's finished signal.
    virtual void finish() = 0;

    bool cancelRequested() const { return m_cancel; }
    const std::atomic<bool> &cancelFlag() const { return m_cancel; }
    // From the worker: runs `deliver` on the owner's thread, in order. Deliveries are
    // gathered and handed over about 20 times a second: waking the owner's thread for each
    // small file of a batch would cost more than the file.
    void post(std::function<void()> deliver);
    // Cancels a running job and waits for its worker; its finished is then never emitted.
    void waitForWorker();

private:
    void deliverPosted();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_cancel{false};
};

} // namespace qs::job
