#pragma once

#include "platform/download/DownloadTypes.h"
#include "platform/job/Job.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace qs::download {

// One file to fetch: the URL as given and the folder the file goes into, with what is known
// about it beforehand.
struct WebCopyItem
{
    QString URL;
    QString TargetDir;
    // The rest as in Request: the content the bytes must have, the validators that make the
    // request conditional, and where an older file at the target goes.
    ExpectedContent expected = {};
    QByteArray ifNoneMatch = {};
    QByteArray ifModifiedSince = {};
    QString backupPath = {};
    QString backupBelow = {};
    // Other addresses of the same file, tried in order after URL; the address the validators
    // came from ("" for URL).
    QStringList mirrors = {};
    QString validatorsFrom = {};
    // The target's name when it is not localFileName(URL): a mirror's file asked for alone
    // keeps the name its entry's URL gives it. A usable file name, or "".
    QString fileName = {};
};

// The request for an item: its target is the URL's localFileName() (or the item's fileName)
// in TargetDir. An item
// whose URL names no usable file, or that names no folder, gets a request that fails with
// the reason when its turn comes.
Request requestFor(const WebCopyItem &item);
QList<Request> requestsFor(const QList<WebCopyItem> &items);

// The download batch as a job: runBatch on a worker thread, progress and the result
// delivered on the thread this object lives in.
class WebCopy : public job::Job
{
    Q_OBJECT
public:
    explicit WebCopy(QObject *parent = nullptr);
    ~WebCopy() override; // cancels a running batch and waits for it; finished is then not sent

    // The item list belongs to a running batch: these throw Error while isRunning().
    void clearItems();
    void addItem(const WebCopyItem &item);
    const QList<WebCopyItem> &items() const;

    // Starts the batch on a worker thread and returns at once; emits started() before it
    // returns. Throws Error while a batch is running. An empty list still gives started() and
    // finished().
    void ThreadExecute();
    // A file that receives no data for this long fails with "Read timed out." and the batch
    // goes on with the next one. 30 seconds unless set; takes effect at the next batch.
    void setReadTimeout(std::chrono::seconds timeout);
    // See BatchOptions::timeout; takes effect at the next batch.
    void setTimeout(std::chrono::milliseconds timeout);
    // How often a transient failure is tried again; 3 unless set.
    void setRetries(int retries);
    // See BatchOptions::waitScale.
    void setRetryWaitScale(double scale);
    // How many files download at once (1 to 16); 1 unless set.
    void setJobs(int jobs);
    // How many conditional requests run at once (BatchOptions::checks); as many as the jobs,
    // and at least kDefaultChecks, unless set.
    void setChecks(int checks);

signals:
    // progress() (the base's): at each file's start, then about 20 times a second at most
    // while it downloads; with several files at once, about 20 times a second at most, and
    // once more at the end.
    // Exactly once per batch, after the last progress().
    void finished(const qs::download::BatchResult &result);

protected:
    Work work() override;

private:
    QList<WebCopyItem> m_items;
    BatchOptions m_options;
};

} // namespace qs::download
