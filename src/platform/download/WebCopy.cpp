#include "platform/download/WebCopy.h"

#include "platform/Error.h"
#include "platform/download/DownloadBatch.h"
#include "platform/download/FileSink.h"
#include "platform/net/Url.h"

namespace qs::download {

namespace {

void throwWhileRunning(bool running)
{
    if (running)
        throw Error(QStringLiteral("The download list cannot change while a download runs"));
}

} // namespace

Request requestFor(const WebCopyItem &item)
{
    const QString name = item.fileName.isEmpty() ? net::localFileName(item.URL) : item.fileName;
    QString file;
    if (!name.isEmpty())
        file = item.TargetDir.isEmpty() ? name : joinPath(item.TargetDir, name);
    Request request = requestInto(item.URL, item.TargetDir, file);
    if (!name.isEmpty() && item.TargetDir.isEmpty())
        request.refusal = QStringLiteral("Unable to create directory");
    request.expected = item.expected;
    request.ifNoneMatch = item.ifNoneMatch;
    request.ifModifiedSince = item.ifModifiedSince;
    request.backupPath = item.backupPath;
    request.backupBelow = item.backupBelow;
    request.mirrors = item.mirrors;
    request.validatorsFrom = item.validatorsFrom;
    return request;
}

QList<Request> requestsFor(const QList<WebCopyItem> &items)
{
    QList<Request> requests;
    requests.reserve(items.size());
    for (const WebCopyItem &item : items)
        requests.append(requestFor(item));
    return requests;
}

WebCopy::WebCopy(QObject *parent) : Job(parent)
{
    qRegisterMetaType<Progress>();
    qRegisterMetaType<BatchResult>();
}

WebCopy::~WebCopy() {}

void WebCopy::clearItems()
{
    throwWhileRunning(isRunning());
    m_items.clear();
}

void WebCopy::addItem(const WebCopyItem &item)
{
    throwWhileRunning(isRunning());
    m_items.append(item);
}

const QList<WebCopyItem> &WebCopy::items() const
{
    return m_items;
}

void WebCopy::ThreadExecute()
{
    if (isRunning())
        throw Error(QStringLiteral("A download is already running"));
    start();
}

job::Job::Work WebCopy::work()
{
    return [items = requestsFor(m_items), options = m_options, self = this](job::Worker &worker) {
        BatchResult result = runBatch(items, worker.cancelFlag(), options,
                                      [&worker](const Progress &p) { worker.progress(p); });
        return std::function<void()>([self, result] { emit self->finished(result); });
    };
}

void WebCopy::setReadTimeout(std::chrono::seconds timeout)
{
    m_options.readTimeout = timeout;
}

void WebCopy::setTimeout(std::chrono::milliseconds timeout)
{
    m_options.timeout = timeout;
}

void WebCopy::setRetries(int retries)
{
    m_options.retries = retries;
}

void WebCopy::setRetryWaitScale(double scale)
{
    m_options.waitScale = scale;
}

void WebCopy::setJobs(int jobs)
{
    m_options.jobs = jobs;
}

void WebCopy::setChecks(int checks)
{
    m_options.checks = checks;
}

} // namespace qs::download
