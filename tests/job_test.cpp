#include "platform/Error.h"
#include "platform/http/RequestError.h"
#include "platform/job/Job.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using qs::job::Failure;
using qs::job::Job;
using qs::job::Worker;

namespace {

// A job whose work is given by the test; finished carries what the work returned.
class ScriptedJob : public Job
{
    Q_OBJECT
public:
    std::function<int(Worker &)> script;

signals:
    void finished(int value);

protected:
    Work work() override
    {
        return [script = script, self = this](Worker &worker) {
            const int value = script(worker);
            return std::function<void()>([self, value] { emit self->finished(value); });
        };
    }
};

// Waits for the run's end; false when it did not come.
bool waitForEnd(Job &job, QSignalSpy &ended)
{
    return !ended.isEmpty() || ended.wait(20000) || !job.isRunning();
}

} // namespace

TEST(Job, DeliversTheResultInFinishedThenEnds)
{
    ScriptedJob job;
    job.script = [](Worker &) { return 42; };
    QSignalSpy finished(&job, &ScriptedJob::finished);
    QSignalSpy ended(&job, &Job::ended);
    QSignalSpy failed(&job, &Job::failed);
    job.start();
    ASSERT_TRUE(waitForEnd(job, ended));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(0).toInt(), 42);
    EXPECT_EQ(ended.size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(job.isRunning());
}

TEST(Job, AnErrorThrownByTheWorkEndsTheJobFailedWithItsText)
{
    struct Case
    {
        const char *name;
        std::function<int(Worker &)> script;
        QString text;
    } cases[] = {
        {"Error", [](Worker &) -> int { throw qs::Error(QStringLiteral("Disk full")); },
         QStringLiteral("Disk full")},
        {"std::exception", [](Worker &) -> int { throw std::runtime_error("bad state"); },
         QStringLiteral("bad state")},
        {"anything else", [](Worker &) -> int { throw 7; }, QStringLiteral("Unexpected error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedJob job;
        job.script = c.script;
        QSignalSpy finished(&job, &ScriptedJob::finished);
        QSignalSpy failed(&job, &Job::failed);
        QSignalSpy ended(&job, &Job::ended);
        job.start();
        ASSERT_TRUE(waitForEnd(job, ended));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first().at(0).value<Failure>().text, c.text);
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_EQ(ended.size(), 1);
        EXPECT_FALSE(job.isRunning());

        // The job can run again after a failure.
        job.script = [](Worker &) { return 1; };
        ended.clear();
        job.start();
        ASSERT_TRUE(waitForEnd(job, ended));
        EXPECT_EQ(finished.size(), 1);
    }
}

// The owner decides by what failed, not by its words: a failed request reaches it with its
// problem, as the work threw it.
TEST(Job, AFailureKeepsTheErrorsCodeDetailAndExplanation)
{
    ScriptedJob job;
    const qs::http::Problem problem(qs::http::Cause::Redirect, QStringLiteral("http://a/mods.xml"),
                                    QStringLiteral("http://b/mods.xml"));
    job.script = [problem](Worker &) -> int {
        throw qs::http::RequestError(QStringLiteral("HTTP/1.1 301 Moved Permanently"), problem);
    };
    QSignalSpy failed(&job, &Job::failed);
    QSignalSpy ended(&job, &Job::ended);
    job.start();
    ASSERT_TRUE(waitForEnd(job, ended));
    ASSERT_EQ(failed.size(), 1);
    const Failure failure = failed.first().at(0).value<Failure>();
    EXPECT_EQ(failure.code, qs::ErrorCode::Request);
    EXPECT_EQ(failure.text, QStringLiteral("HTTP/1.1 301 Moved Permanently"));
    EXPECT_EQ(failure.explanation, qs::http::explanation(problem));
    ASSERT_TRUE(failure.detail.canConvert<qs::http::Problem>());
    const auto delivered = failure.detail.value<qs::http::Problem>();
    EXPECT_EQ(delivered.cause, qs::http::Cause::Redirect);
    EXPECT_EQ(delivered.url, problem.url);
    EXPECT_EQ(delivered.location, problem.location);
}

TEST(Job, ProgressPostedByTheWorkArrivesBeforeTheEnd)
{
    ScriptedJob job;
    job.script = [](Worker &worker) {
        qs::job::Progress progress;
        progress.fileName = QStringLiteral("a.jar");
        worker.progress(progress);
        return 0;
    };
    QList<QString> order;
    QObject::connect(&job, &Job::progress,
                     [&](const qs::job::Progress &progress) { order.append(progress.fileName); });
    QObject::connect(&job, &ScriptedJob::finished, [&] { order.append(QStringLiteral("end")); });
    QSignalSpy ended(&job, &Job::ended);
    job.start();
    ASSERT_TRUE(waitForEnd(job, ended));
    EXPECT_EQ(order, (QList<QString>{QStringLiteral("a.jar"), QStringLiteral("end")}));
}

TEST(Job, ExecRunsTheJobToItsEndAndThrowsItsFailure)
{
    ScriptedJob job;
    int value = 0;
    QObject::connect(&job, &ScriptedJob::finished, [&](int v) { value = v; });
    job.script = [](Worker &) { return 5; };
    qs::job::exec(job, [&] { job.start(); });
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(job.isRunning());

    job.script = [](Worker &) -> int { throw qs::Error(QStringLiteral("No space left")); };
    try {
        qs::job::exec(job, [&] { job.start(); });
        ADD_FAILURE() << "exec did not throw";
    } catch (const qs::Error &error) {
        EXPECT_EQ(error.message(), QStringLiteral("No space left"));
    }
}

TEST(Job, ExecCancelsWhenAStopIsAsked)
{
    ScriptedJob job;
    job.script = [](Worker &worker) {
        while (!worker.cancelRequested())
            std::this_thread::yield();
        return -1;
    };
    int value = 0;
    QObject::connect(&job, &ScriptedJob::finished, [&](int v) { value = v; });
    int asked = 0;
    qs::job::exec(
        job, [&] { job.start(); }, [&] { return ++asked == 2; });
    EXPECT_EQ(value, -1);
    EXPECT_EQ(asked, 2);
}

// The subclass holds state its work must not read once it is gone, and has no destructor of its
// own that waits: the base cancels and waits, and nothing is delivered afterwards.
TEST(Job, DestroyingARunningJobCancelsAndWaitsWithoutTouchingTheSubclass)
{
    class Holder : public ScriptedJob
    {
    public:
        std::vector<int> state = std::vector<int>(1000, 1);
    };

    std::promise<void> entered;
    auto workEnded = std::make_shared<std::atomic<bool>>(false);
    bool delivered = false;
    {
        Holder job;
        job.script = [&entered, workEnded](Worker &worker) {
            entered.set_value();
            while (!worker.cancelRequested())
                std::this_thread::yield();
            // Posted after the job began to go: must never run.
            worker.progress({});
            *workEnded = true;
            return 0;
        };
        QObject::connect(&job, &ScriptedJob::finished, [&] { delivered = true; });
        QObject::connect(&job, &Job::progress, [&] { delivered = true; });
        QObject::connect(&job, &Job::ended, [&] { delivered = true; });
        job.start();
        entered.get_future().wait();
    }
    EXPECT_TRUE(*workEnded); // the destructor waited for the work
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);
}

TEST(Job, StartWhileRunningThrows)
{
    ScriptedJob job;
    std::promise<void> entered;
    job.script = [&entered](Worker &worker) {
        entered.set_value();
        while (!worker.cancelRequested())
            std::this_thread::yield();
        return 0;
    };
    QSignalSpy ended(&job, &Job::ended);
    job.start();
    entered.get_future().wait();
    EXPECT_THROW(job.start(), qs::Error);
    job.cancel();
    ASSERT_TRUE(waitForEnd(job, ended));
    EXPECT_EQ(ended.size(), 1);
}

#include "job_test.moc"
