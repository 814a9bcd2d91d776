#include "platform/job/Job.h"

#include "platform/Error.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

namespace qs::job {

namespace {

constexpr auto kDeliveryInterval = std::chrono::milliseconds(50);

} // namespace

struct Job::Impl
{
    std::thread worker;
    std::atomic<bool> running{false};
    std::mutex postedMutex;
    QList<std::function<void()>> posted;
    QTimer *deliveryTimer = nullptr; // a child of the job, so it follows it between threads

    void join()
    {
        if (worker.joinable())
            worker.join();
    }

    QList<std::function<void()>> takePosted()
    {
        std::lock_guard lock(postedMutex);
        return std::exchange(posted, {});
    }
};

Job::Job(QObject *parent) : QObject(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->deliveryTimer = new QTimer(this);
    m_impl->deliveryTimer->setInterval(kDeliveryInterval);
    connect(m_impl->deliveryTimer, &QTimer::timeout, this, &Job::deliverPosted);
}

Job::~Job()
{
    waitForWorker();
}

void Job::waitForWorker()
{
    // A result still on its way is dropped with this object's pending events.
    m_cancel = true;
    m_impl->join();
}

void Job::start()
{
    if (isRunning())
        throw Error(QStringLiteral("The job is already running"));
    m_impl->join(); // the previous run's thread has ended; release it
    m_cancel = false;
    m_impl->running = true;
    m_impl->takePosted();
    emit started();
    m_impl->deliveryTimer->start();
    try {
        m_impl->worker = std::thread([this] {
            run();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_impl->join();
                    m_impl->deliveryTimer->stop();
                    deliverPosted();
                    m_impl->running = false;
                    finish();
                },
                Qt::QueuedConnection);
        });
    } catch (...) {
        m_impl->deliveryTimer->stop();
        m_impl->running = false;
        throw;
    }
}

bool Job::isRunning() const
{
    return m_impl->running;
}

void Job::cancel()
{
    if (m_impl->running)
        m_cancel = true;
}

void Job::post(std::function<void()> deliver)
{
    std::lock_guard lock(m_impl->postedMutex);
    m_impl->posted.append(std::move(deliver));
}

void Job::deliverPosted()
{
    for (const std::function<void()> &deliver : m_impl->takePosted())
        deliver();
}

} // namespace qs::job
