#pragma once

#include "install/InstallJob.h"
#include "platform/download/WebCopy.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qs {

// The window shown while a download batch runs: not modal, above other windows, centred,
// 300 px wide, no close box. It knows the batch only through signals: watch() makes it open
// when a batch starts, follow its progress, close when it finishes, and cancel it on "Cancel".
class ProgressWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent = nullptr);

    void watch(download::WebCopy &webCopy);
    void watch(InstallJob &install);

    // The lines as built, before a long file line is shortened to fit.
    QString fileText() const;
    QString progressText() const;
    QString rateText() const;

public slots:
    // Resets the lines and the bar, then shows the window centred on the screen.
    void start();
    void setProgress(const qs::download::Progress &progress);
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

    QWidget *m_animation;
    QProgressBar *m_bar;
    QLabel *m_file;
    QLabel *m_progress;
    QLabel *m_rate;
    QPushButton *m_cancel;
};

} // namespace qs
