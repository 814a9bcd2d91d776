#include "run/CatalogueFetchJob.h"

#include "platform/http/HttpClient.h"

namespace qs {

CatalogueFetchJob::CatalogueFetchJob(http::HttpClient &client, QObject *parent)
    : Job(parent), m_client(client)
{
    qRegisterMetaType<FetchedCatalogue>();
}

CatalogueFetchJob::~CatalogueFetchJob()
{
    abort(); // the base then waits for the worker
}

void CatalogueFetchJob::start(const CatalogueRequest &request)
{
    if (isRunning())
        return;
    m_request = request;
    Job::start();
}

// The client outlives this object (see the constructor); the rest is copied into the work.
// What the fetch throws ends the run failed, its type kept (job::Failure).
job::Job::Work CatalogueFetchJob::work()
{
    return [&client = m_client, source = CatalogueSource(m_request),
            self = this](job::Worker &worker) {
        // Nothing is told of a fetch in the window but its error, which the failure carries.
        CatalogueNotes notes;
        const FetchedCatalogue fetched = source.fetch(client, notes, &worker.cancelFlag());
        return std::function<void()>([self, fetched] { emit self->finished(fetched); });
    };
}

void CatalogueFetchJob::abort()
{
    if (!isRunning())
        return;
    cancel();
    m_client.abort();
}

} // namespace qs
