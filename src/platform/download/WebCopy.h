#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace qs::download {

// One file to fetch: the URL as given and the folder the file goes into.
struct WebCopyItem
{
    QString URL;
    QString TargetDir;
};

// Where the batch stands, sent to the UI thread a few times a second at most.
struct Progress
{
    int fileNumber = 0; // from 1
    int fileCount = 0;
    QString fileName;
    QString host; // with ":port" when the URL names one
    qint64 received = 0;
    qint64 total = -1; // -1 when no length was announced
    double bytesPerSecond = 0;
};

struct ItemResult
{
    enum class Status
    {
        Installed,
        Failed,
        Skipped
    };
    Status status = Status::Failed;
    QString url;
    QString path;   // the target file, when one was known
    QString reason; // why it failed or was skipped; empty when installed
};

struct BatchResult
{
    // One result per item tried, in list order. After a cancel the cancelled item is the last
    // one (Failed, reason cancelledReason()) and the items after it are not listed.
    QList<ItemResult> items;
    bool cancelled = false;
};

// The download batch. Items are fetched one after another on a worker thread over one
// connection-reusing HTTP handle; each body goes to a temporary file in its target folder and
// replaces the target only when complete. A failed item leaves any older file as it was.
//
// Signals are emitted on the thread this object lives in (its event loop delivers them), so
// receivers never run on the worker thread.
class WebCopy : public QObject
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
    // True from ThreadExecute() until just before finished() is emitted.
    bool isRunning() const;
    // Safe from any thread: stops the current file before its next chunk and ends the batch
    // without trying the remaining items. Does nothing when no batch runs.
    void cancel();
    // A file that receives no data for this long fails with "Read timed out." and the batch
    // goes on with the next one. 30 seconds unless set; takes effect at the next batch.
    void setReadTimeout(std::chrono::seconds timeout);

signals:
    void started();
    // At each file's start, then about 20 times a second at most while it downloads.
    void progress(const qs::download::Progress &progress);
    // Exactly once per batch, after the last progress().
    void finished(const qs::download::BatchResult &result);

private:
    void startWorker();
    void deliverProgress();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The local file name of a download: the URL path's last segment (after the last "/" and any
// "\"), escapes kept, query and fragment left out. "" when that is empty, "." or "..".
QString localFileName(const QString &url);

// The URL's host with ":port" when the URL names one; "" when the URL has no host.
QString hostWithPort(const QString &url);

// The reason given for the item a cancel stopped.
QString cancelledReason();

} // namespace qs::download

Q_DECLARE_METATYPE(qs::download::Progress)
Q_DECLARE_METATYPE(qs::download::BatchResult)
