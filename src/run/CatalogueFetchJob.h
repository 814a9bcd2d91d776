#pragma once

#include "catalogue/SignedCatalogue.h"
#include "platform/job/Job.h"
#include "run/CatalogueSource.h"

#include <QMetaType>
#include <QObject>

namespace qs {

namespace http {
class HttpClient;
}

// Runs the fetch step of a CatalogueSource (CatalogueSource::fetch()) on a worker thread, as a
// job: the window's Get Mod Info. finished() is emitted once per start() whose fetch worked, on
// the thread that owns this object, with what came; a fetch that failed ends with
// job::Job::failed() instead, carrying the error's code and detail (a failed request's
// http::Problem). Accepting what came is the owner's, on its own thread. A start() while a
// fetch runs is ignored.
class CatalogueFetchJob : public job::Job
{
    Q_OBJECT
public:
    // The client must outlive this object; it is used on the worker thread while a fetch runs.
    explicit CatalogueFetchJob(http::HttpClient &client, QObject *parent = nullptr);
    ~CatalogueFetchJob() override; // aborts a running fetch and waits for its thread

    void start(const CatalogueRequest &request);
    // Makes a running fetch end promptly, failed with "Operation aborted.".
    void abort();

signals:
    void finished(const qs::FetchedCatalogue &fetched);

protected:
    Work work() override;

private:
    http::HttpClient &m_client;
    CatalogueRequest m_request;
};

} // namespace qs

Q_DECLARE_METATYPE(qs::FetchedCatalogue)
