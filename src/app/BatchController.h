#pragma once

#include "install/InstallJob.h"
#include "install/ModEntry.h"
#include "platform/job/Job.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QTableWidget;
class QWidget;

namespace qs {

class IDialogs;
class IXMLModsType;
class ProgressWindow;

// Runs download batches for the window: starts the install job, asks what the outcome calls
// for (go on removing most files, retry the failed ones) and shows it in the grid, the outcome
// panel and a box. The window keeps the job and the widgets; this keeps the batch's state.
class BatchController : public QObject
{
    Q_OBJECT
public:
    // What the batch shows itself in, and how the window shows errors and guards handlers.
    struct View
    {
        QWidget *window = nullptr;
        IDialogs *dialogs = nullptr;
        QString title; // the boxes' caption
        ProgressWindow *progressWindow = nullptr;
        QTableWidget *grid = nullptr;
        QLabel *outcomePanel = nullptr;
        std::function<void(const QString &)> showError;
        std::function<void(const std::function<void()> &)> guarded;
        std::function<QString()> instanceFolder; // the folder a batch installs into
    };

    BatchController(InstallJob &job, View view, QObject *parent = nullptr);

    // Starts a batch of `entries` with `options`; throws Error when it cannot start.
    void start(const QList<ModEntry> &entries, const InstallOptions &options);
    // True while a batch runs or one is about to follow the batch that ended.
    bool isBusy() const { return m_batching; }
    // Asked when the window is to close: true when it may close now; otherwise a running batch
    // is cancelled (when the person agrees) and closeRequested() follows its end.
    bool mayClose();

signals:
    // isBusy() changed.
    void busyChanged();
    // A batch has ended and its outcome has been shown.
    void batchFinished();
    // A batch cancelled for closing has ended: the window closes now.
    void closeRequested();

private:
    void startBatch(const InstallOptions &options);
    void batchEnded(const InstallResult &result);
    void batchFailed(const job::Failure &failure);
    // True when the person asked to retry the failed entries.
    bool showBatchOutcome(const InstallResult &result);
    void startFollowUp(const InstallOptions &options);
    void setBusy(bool busy);

    InstallJob &m_job;
    View m_view;
    QList<ModEntry> m_entries; // the catalogue entries of the last batch, for a retry
    InstallOptions m_options;  // those of the batch started last
    InstallOptions m_retryOptions;
    bool m_batching = false;
    bool m_closeAfterBatch = false;
};

// The new versions of kept configs that wait beside them ("<file>.new", absolute paths), in
// the order of the results; none for no instance.
QStringList waitingNewVersions(const InstallResult &result, const QString &instanceFolder);
// "2 configs have a new version waiting beside them (".new")."
QString waitingNewVersionsText(qsizetype count);

// The sentence "Download Mods" shows instead of starting when the instance folder does not
// exist or no catalogue has been bound (modList null); nothing when the batch may start.
std::optional<QString> downloadPrecondition(const QString &instanceFolder,
                                            const IXMLModsType *modList);

} // namespace qs
