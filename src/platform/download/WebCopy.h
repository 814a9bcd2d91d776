#pragma once

#include "platform/download/ContentCheck.h"
#include "platform/job/Job.h"
#include "platform/net/Net.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>

namespace qs::download {

// One file to fetch: the URL as given and the folder the file goes into, with what is known
// about it beforehand.
struct WebCopyItem
{
    QString URL;
    QString TargetDir;
    // What the bytes must be; a body that differs fails the item and is never installed.
    ExpectedContent expected = {};
    // Validators of the copy on disk from its last download: when either is set the request
    // is conditional, and "304 Not Modified" leaves the file as it is (UpToDate).
    QByteArray ifNoneMatch = {};
    QByteArray ifModifiedSince = {};
    // When set, a file already at the target is moved here (folders made) just before the
    // new one replaces it.
    QString backupPath = {};
};

// Where the batch stands, sent to the UI thread a few times a second at most.
using Progress = job::Progress;

struct ItemResult
{
    enum class Status
    {
        Installed, // the file was downloaded and is live
        UpToDate,  // nothing to download: the file on disk is current
        Kept,      // the person changed the file since it was installed; left alone
        Removed,   // the catalogue dropped the file; moved to the backup folder
        Failed,
        Skipped,   // never tried (an unknown type)
        Cancelled, // stopped by a cancel while it downloaded (one not yet started is Skipped)
    };
    Status status = Status::Failed;
    QString url;
    QString path;   // the target file, when one was known
    QString reason; // why it failed, was skipped or kept; empty otherwise
    net::ErrorKind kind = net::ErrorKind::None; // what kind of failure `reason` tells
    // Of an installed file: what was written, and the server's validators for it.
    qint64 size = -1;
    QString sha256 = {};
    QByteArray etag = {};
    QByteArray lastModified = {};
    QString backup = {}; // where an older file at the target went; "" when none was moved
};

struct BatchResult
{
    // One result per item tried, in list order. After a cancel the items it stopped are
    // Cancelled (one after another: the last one listed) and the items never started are not
    // listed.
    QList<ItemResult> items;
    bool cancelled = false;
};

// How a batch runs.
struct BatchOptions
{
    // A file that receives no data for this long fails with "Read timed out.".
    std::chrono::seconds readTimeout{30};
    // A request still running after this long fails with net::overrunText() (kind Deadline)
    // and is tried again like a time-out, resumed where the server allows; each try has the
    // whole time again. 0: no limit.
    std::chrono::milliseconds timeout{net::kFileTimeout};
    // How often a transient failure is tried again (0 to 10).
    int retries = net::kDefaultRetries;
    // Multiplies every wait before a retry; tests make it small so that nothing waits for
    // seconds. The waits told in Progress::note are the real ones.
    double waitScale = 1.0;
    // How many files download at once (1 to 16). With 1 they come one after another over one
    // connection; with more they share one curl multi handle, at most this many connections
    // to a host (HTTP/2 streams where the server offers them), and the results still come
    // in list order.
    int jobs = 1;
    // Told on the batch's thread as each item's result becomes final: in list order with one
    // file at a time, in the order they end with several.
    std::function<void(qsizetype index, const ItemResult &result)> itemEnded = {};
};

// Runs a batch on the calling thread: the items one after another over one connection-reusing
// HTTP handle. Each body goes to a temporary file in its target folder, is checked as it
// arrives, and replaces the target only when complete, checked and flushed to the disk; a
// failed item leaves any older file as it was. A transient failure is tried again after a
// wait, and a body that broke off is resumed where it stopped when the server can say it is
// still the same file. The temporary file of a file that did not finish stays as
// ".<name>.<random>.part" beside ".<name>.part.json" (URL, validator, bytes, part file), and a
// later batch resumes it. `cancel` is watched between chunks and while waiting; `report` gets each file's
// start and about 20 updates a second.
BatchResult runBatch(const QList<WebCopyItem> &items, const std::atomic<bool> &cancel,
                     const BatchOptions &options,
                     const std::function<void(const Progress &)> &report);

// The sidecar of `name`'s part file in a download folder (".<name>.part.json"). The part file
// itself is ".<name>.<random>.part", named in the sidecar; partFileName is the fixed name that
// older versions gave it, still resumed.
QString partFileName(const QString &name);
QString partSidecarName(const QString &name);
// True for a name shaped like this program's temporary files in a download folder (a part
// file or its sidecar): a file to be downloaded must not take such a name.
bool isTemporaryName(const QString &name);

// Removes, whatever their age, the sidecars in `folder` whose part file is gone, sidecars half
// written, and the part files of this program's that no sidecar names: none of them can be
// resumed. Only for a folder
// that no running batch uses (the instance's lock says so).
void removeOrphanedTemporaryFiles(const QString &folder);

// Removes this program's temporary files in `folder` that have not changed for 7 days, and
// gives the names of those left.
QStringList removeStaleTemporaryFiles(const QString &folder);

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

signals:
    // progress() (the base's): at each file's start, then about 20 times a second at most
    // while it downloads.
    // Exactly once per batch, after the last progress().
    void finished(const qs::download::BatchResult &result);

protected:
    Work work() override;

private:
    QList<WebCopyItem> m_items;
    QList<WebCopyItem> m_running; // the running batch's copy, handed to the worker
    BatchOptions m_options;
};

// The local file name of a download: the URL path's last segment (after the last "/" and any
// "\"), query and fragment left out, percent-escapes decoded as UTF-8 (kept as they are when
// the decoded bytes are not UTF-8). "" when the name is unusable: empty, ".", "..", or holding
// a separator, NUL or another control character.
QString localFileName(const QString &url);

// The URL's host with ":port" when the URL names one; "" when the URL has no host.
QString hostWithPort(const QString &url);

// The reason given for the item a cancel stopped.
QString cancelledReason();

} // namespace qs::download

Q_DECLARE_METATYPE(qs::download::BatchResult)
