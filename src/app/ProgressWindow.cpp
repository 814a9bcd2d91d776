#include "app/ProgressWindow.h"

#include "app/ProgressLines.h"
#include "install/BatchProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qs {

namespace {

// A sheet flying from a globe to a folder, looping while the window is shown.
class CopyAnimation : public QWidget
{
public:
    explicit CopyAnimation(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(272, 60);
        m_timer.setInterval(40);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_frame = (m_frame + 1) % kFrames;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawGlobe(painter, QPointF(36, 32));
        drawFolder(painter, QRectF(208, 14, 48, 36));
        const double t = double(m_frame) / kFrames;
        const QPointF from(56, 30), to(212, 24);
        const QPointF at = from + (to - from) * t - QPointF(0, 22 * std::sin(t * M_PI));
        drawSheet(painter, at);
    }

private:
    static constexpr int kFrames = 30;

    static void drawGlobe(QPainter &painter, QPointF centre)
    {
        painter.setPen(QPen(QColor(30, 80, 160), 2));
        painter.setBrush(QColor(120, 170, 230));
        painter.drawEllipse(centre, 20, 20);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 9, 20);
        painter.drawLine(centre - QPointF(20, 0), centre + QPointF(20, 0));
    }

    static void drawFolder(QPainter &painter, QRectF box)
    {
        painter.setPen(QPen(QColor(150, 110, 20), 2));
        painter.setBrush(QColor(240, 200, 90));
        painter.drawRect(QRectF(box.left(), box.top() - 6, box.width() * 0.4, 8));
        painter.drawRect(box);
    }

    static void drawSheet(QPainter &painter, QPointF at)
    {
        painter.setPen(QPen(Qt::darkGray, 1));
        painter.setBrush(Qt::white);
        const QRectF sheet(at, QSizeF(16, 20));
        painter.drawRect(sheet);
        for (int line = 1; line <= 3; ++line)
            painter.drawLine(QLineF(sheet.left() + 3, sheet.top() + 5 * line, sheet.right() - 3,
                                    sheet.top() + 5 * line));
    }

    QTimer m_timer;
    int m_frame = 0;
};

} // namespace

ProgressWindow::ProgressWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      m_animation(new CopyAnimation(this)), m_bar(new QProgressBar(this)), m_file(new QLabel(this)),
      m_progress(new QLabel(this)), m_rate(new QLabel(this)), m_batchBar(new QProgressBar(this)),
      m_batch(new QLabel(this)), m_inFlight(new QLabel(this)), m_note(new QLabel(this)),
      m_cancel(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(tr("Downloading") + QStringLiteral(" ..."));
    setModal(false);
    setFixedWidth(300);
    m_bar->setTextVisible(false);
    m_batchBar->setTextVisible(false);
    m_batchBar->setMaximumHeight(8);
    for (QLabel *label : {m_file, m_progress, m_rate, m_batch, m_inFlight, m_note})
        label->setTextFormat(Qt::PlainText);
    m_batch->setWordWrap(true);
    m_note->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_animation, 0, Qt::AlignHCenter);
    layout->addWidget(m_bar);
    layout->addWidget(m_file);
    layout->addWidget(m_progress);
    layout->addWidget(m_rate);
    layout->addWidget(m_batchBar);
    layout->addWidget(m_batch);
    layout->addWidget(m_inFlight);
    layout->addWidget(m_note);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{m_batchBar, m_batch, m_inFlight, m_note})
        widget->hide();
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::requestCancel);
}

void ProgressWindow::watch(job::Job &job)
{
    connect(&job, &job::Job::started, this, &ProgressWindow::start);
    connect(&job, &job::Job::progress, this, &ProgressWindow::setProgress);
    connect(&job, &job::Job::ended, this, &ProgressWindow::finish);
    connect(this, &ProgressWindow::cancelRequested, &job, &job::Job::cancel);
}

QString ProgressWindow::fileText() const
{
    return m_fileLine;
}
QString ProgressWindow::batchText() const
{
    return m_batch->isVisibleTo(this) ? m_batch->text() : QString();
}
QString ProgressWindow::inFlightText() const
{
    return m_inFlight->isVisibleTo(this) ? m_inFlight->toolTip() : QString();
}
QString ProgressWindow::noteText() const
{
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

QString ProgressWindow::batchLine(const job::Progress &progress, std::optional<qint64> secondsLeft)
{
    QString line =
        tr("Batch : %1 of %2 files done").arg(progress.filesDone).arg(progress.fileCount);
    if (progress.batchTotal > 0)
        line +=
            QStringLiteral(", ") +
            tr("%1 of %2").arg(formatSize(progress.batchReceived), formatSize(progress.batchTotal));
    else if (progress.batchReceived > 0)
        line += QStringLiteral(", ") + formatSize(progress.batchReceived);
    if (progress.batchBytesPerSecond > 0)
        line += QStringLiteral(", ") + formatRate(progress.batchBytesPerSecond);
    if (secondsLeft)
        line += QStringLiteral(", ") + tr("%1 left").arg(progress::durationText(*secondsLeft));
    return line;
}
QString ProgressWindow::progressText() const
{
    return m_progress->text();
}
QString ProgressWindow::rateText() const
{
    return m_rate->text();
}

void ProgressWindow::start()
{
    m_file->clear();
    m_file->setToolTip({});
    m_fileLine.clear();
    for (QWidget *widget :
         std::initializer_list<QWidget *>{m_batchBar, m_batch, m_inFlight, m_note})
        widget->hide();
    m_clock.start();
    m_timeLeft = {};
    m_progress->clear();
    m_rate->clear();
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_cancel->setEnabled(true);
    show();
    raise();
}

void ProgressWindow::setProgress(const job::Progress &progress)
{
    // A long name would widen the window: it is cut at its end, keeping its extension, and
    // shown whole as the tooltip. A host too long for the rest is cut too.
    m_fileLine = fileLine(progress);
    const QFontMetrics metrics = m_file->fontMetrics();
    const int room = lineWidth();
    job::Progress shown = progress;
    shown.fileName = progress::elideKeepingExtension(progress.fileName, [&](const QString &name) {
        shown.fileName = name;
        return metrics.horizontalAdvance(fileLine(shown)) <= room;
    });
    m_file->setText(metrics.elidedText(fileLine(shown), Qt::ElideRight, room));
    m_file->setToolTip(progress.fileName);
    m_progress->setText(progressLine(progress));
    m_rate->setText(rateLine(progress, QLocale(), m_rateCap));
    if (progress.total < 0 && progress.received > 0) {
        m_bar->setRange(0, 0); // busy: no length announced
    } else if (progress.total < 0) {
        m_bar->setRange(0, 100); // the file has just started: no answer yet
        m_bar->setValue(0);
    } else {
        m_bar->setRange(0, 100);
        m_bar->setValue(progress.total == 0 ? 100 : int(progress.received * 100 / progress.total));
    }
    showBatch(progress);
}

void ProgressWindow::showBatch(const job::Progress &progress)
{
    const bool batch = progress.fileCount >= 2;
    bool resized = false;
    const auto showIf = [&resized](QWidget *widget, bool visible) {
        if (widget->isVisibleTo(widget->parentWidget()) != visible) {
            widget->setVisible(visible);
            resized = true;
        }
    };
    const std::optional<qint64> left = m_timeLeft.update(progress, m_clock.elapsed());
    showIf(m_batchBar, batch);
    showIf(m_batch, batch);
    if (batch) {
        m_batchBar->setRange(0, 1000);
        m_batchBar->setValue(int(progress::batchFraction(progress) * 1000));
        m_batch->setText(batchLine(progress, left));
    }
    const bool several = progress.inFlight.size() > 1;
    showIf(m_inFlight, several);
    if (several) {
        const QString names = progress.inFlight.join(QStringLiteral(", "));
        m_inFlight->setToolTip(tr("Downloading : %1").arg(names));
        m_inFlight->setText(m_inFlight->fontMetrics().elidedText(m_inFlight->toolTip(),
                                                                 Qt::ElideRight, lineWidth()));
    }
    showIf(m_note, !progress.note.isEmpty());
    m_note->setText(progress.note);
    if (resized && isVisible())
        adjustSize();
}

int ProgressWindow::lineWidth() const
{
    const QMargins margins = layout()->contentsMargins();
    return width() - margins.left() - margins.right();
}

void ProgressWindow::finish()
{
    hide();
}

void ProgressWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    adjustSize();
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Only Cancel ends the window early; a close from outside asks for the same.
void ProgressWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    requestCancel();
}

void ProgressWindow::reject()
{
    requestCancel();
}

void ProgressWindow::requestCancel()
{
    if (!isVisible() || !m_cancel->isEnabled())
        return;
    m_cancel->setEnabled(false);
    emit cancelRequested();
}

} // namespace qs
