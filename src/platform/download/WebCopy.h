#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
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
    enum class Status { Installed, Failed, Skipped };
    Status status = Status::Failed;
    QString url;
    QString path;   // the target file, when one was known
    QString reason; // why it failed or was skipped; empty when installed
};

struct BatchResult
{
    QList<ItemResult> items;
    bool cancelled = false;
};

// The download batch. Items are fetched one after another on a worker thread; each body goes
// to a temporary file in its target folder and replaces the target only when complete.
class WebCopy : public QObject
{
    Q_OBJECT
public:
    explicit WebCopy(QObject *parent = nullptr);
    ~WebCopy() override; // cancels a running batch and waits for it

    // The item list belongs to a running batch: these throw Error while isRunning().
    void clearItems();
    void addItem(const WebCopyItem &item);
    const QList<WebCopyItem> &items() const;

    // Starts the batch on a worker thread and returns at once.
    void ThreadExecute();
    bool isRunning() const;
    // Safe from any thread: stops the current file before its next chunk and ends the batch.
    void cancel();

signals:
    void progress(const qs::download::Progress &progress);
    void finished(const qs::download::BatchResult &result);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The local file name of a download: the URL path's last segment (after the last "/" and any
// "\"), escapes kept, query and fragment left out. "" when that is empty, "." or "..".
QString localFileName(const QString &url);

} // namespace qs::download

Q_DECLARE_METATYPE(qs::download::Progress)
Q_DECLARE_METATYPE(qs::download::BatchResult)
