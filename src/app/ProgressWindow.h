#pragma once

#include "install/BatchProgress.h"
#include "platform/job/Job.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qs {

// The window shown while a download batch (any job that reports job::Progress) runs: not modal,
// above other windows, centred, 300 px wide, no close box. It knows the batch only through signals:
// watch() makes it open when a batch starts, follow its progress, close when it finishes, and
// cancel it on "Cancel".
class ProgressWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent = nullptr);

    void watch(job::Job &job);

    // The lines as built, before a long file line is shortened to fit.
    QString fileText() const;
    QString progressText() const;
    QString rateText() const;
    // The file line as shown: the file name cut at its end, its extension kept, so the line
    // fits; the whole name is its tooltip.
    QLabel *fileLabel() const { return m_file; }
    // The batch as a whole, shown for two or more files: "Batch : 3 of 12 files done,
    // 4.20 Mb of 12.00 Mb, 0:38 left"; the files in flight when several are ("Downloading :
    // a.jar, b.jar"); a passing remark ("retrying in 2 s (503 Service Unavailable)").
    QString batchText() const;
    QString inFlightText() const;
    QString noteText() const;
    QProgressBar *batchBar() const { return m_batchBar; }

    // The batch line for a progress state, with the seconds left when they can be told.
    static QString batchLine(const job::Progress &progress,
                             std::optional<qint64> secondsLeft = std::nullopt);

    // The batch's rate limit in bytes per second (0 for none), told on the rate line from the
    // next progress on: "Transfer rate : 812.34 Kb/sec (cap 2.10 MB/s)".
    void setRateCap(qint64 bytesPerSecond) { m_rateCap = bytesPerSecond; }

public slots:
    // Resets the lines and the bar, then shows the window centred on the screen.
    void start();
    void setProgress(const qs::job::Progress &progress);
    // Hides the window (the batch has ended).
    void finish();

signals:
    // "Cancel" was pressed (or Escape): the batch should stop.
    void cancelRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void requestCancel();
    void showBatch(const job::Progress &progress);
    int lineWidth() const;

    QWidget *m_animation;
    QProgressBar *m_bar;
    QLabel *m_file;
    QLabel *m_progress;
    QLabel *m_rate;
    qint64 m_rateCap = 0;
    QProgressBar *m_batchBar;
    QLabel *m_batch;
    QLabel *m_inFlight;
    QLabel *m_note;
    QPushButton *m_cancel;
    QString m_fileLine;
    QElapsedTimer m_clock;
    progress::TimeLeft m_timeLeft;
};

} // namespace qs
