#include "platform/job/Job.h"

#include "platform/Error.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace qs::job {

namespace {

constexpr auto kDeliveryInterval = std::chrono::milliseconds(50);

// What a run ends with when its work threw.
Failure failureOf(const std::exception_ptr &thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const Error &error) {
        return {error.code(), error.detail(), error.message(), error.explanation()};
    } catch (const std::exception &error) {
        return {ErrorCode::General, {}, QString::fromLocal8Bit(error.what())};
    } catch (...) {
        return {ErrorCode::General, {}, QStringLiteral("Unexpected error")};
    }
}

} // namespace

void Worker::post(std::function<void()> deliver)
{
    std::lock_guard lock(m_mutex);
    m_posted.append(std::move(deliver));
}

void Worker::progress(const Progress &progress)
{
    post([job = m_job, progress] { emit job->progress(progress); });
}

QList<std::function<void()>> Worker::takePosted()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_posted, {});
}

struct Job::Impl
{
    std::thread thread;
    // The run in progress (or the last one): shared with its thread, which may outlive the
    // subclass part of the job but never the job's base.
    std::shared_ptr<Worker> run;
    bool running = false;
    QTimer *deliveryTimer = nullptr; // a child of the job, so it follows it between threads

    void join()
    {
        if (thread.joinable())
            thread.join();
    }
};

Job::Job(QObject *parent) : QObject(parent), m_impl(std::make_unique<Impl>())
{
    qRegisterMetaType<Progress>();
    qRegisterMetaType<Failure>();
    m_impl->deliveryTimer = new QTimer(this);
    m_impl->deliveryTimer->setInterval(kDeliveryInterval);
    connect(m_impl->deliveryTimer, &QTimer::timeout, this, &Job::deliverPosted);
}

Job::~Job()
{
    // A result still on its way is dropped with this object's pending events.
    if (m_impl->run)
        m_impl->run->m_cancel = true;
    m_impl->join();
}

void Job::start()
{
    if (isRunning())
        throw Error(QStringLiteral("The job is already running"));
    m_impl->join(); // the previous run's thread has ended; release it
    Work runWork = work();
    auto run = std::make_shared<Worker>(this);
    m_impl->run = run;
    m_impl->running = true;
    emit started();
    m_impl->deliveryTimer->start();
    try {
        m_impl->thread = std::thread([this, run, runWork = std::move(runWork)] {
            std::function<void()> finish;
            Failure failure;
            try {
                finish = runWork(*run);
            } catch (...) {
                failure = failureOf(std::current_exception());
            }
            // `this` is only the context of a queued call here: the job's base outlives this
            // thread, and the call is dropped when the job goes first.
            QMetaObject::invokeMethod(
                this, [this, finish, failure] { endRun(finish, failure); }, Qt::QueuedConnection);
        });
    } catch (...) {
        m_impl->deliveryTimer->stop();
        m_impl->running = false;
        throw;
    }
}

void Job::endRun(const std::function<void()> &finish, const Failure &failure)
{
    m_impl->join();
    m_impl->deliveryTimer->stop();
    deliverPosted();
    m_impl->running = false;
    if (finish)
        finish();
    else
        emit failed(failure);
    emit ended();
}

bool Job::isRunning() const
{
    return m_impl->running;
}

void Job::cancel()
{
    if (m_impl->running)
        m_impl->run->m_cancel = true;
}

void Job::deliverPosted()
{
    if (!m_impl->run)
        return;
    for (const std::function<void()> &deliver : m_impl->run->takePosted())
        deliver();
}

void exec(Job &job, const std::function<void()> &start, const std::function<bool()> &stopAsked)
{
    QEventLoop loop;
    bool ended = false;
    QString failure;
    bool failed = false;
    QObject::connect(&job, &Job::failed, &loop, [&](const Failure &why) {
        failure = why.text;
        failed = true;
    });
    QObject::connect(&job, &Job::ended, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QTimer poll;
    poll.setInterval(kDeliveryInterval);
    if (stopAsked) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stopAsked())
                job.cancel();
        });
        poll.start();
    }
    start();
    if (!ended)
        loop.exec();
    if (failed)
        throw Error(failure);
}

} // namespace qs::job
