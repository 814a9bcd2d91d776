#include "app/ProgressWindow.h"

#include "platform/download/ProgressText.h"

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
      m_progress(new QLabel(this)), m_rate(new QLabel(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Downloading") + QStringLiteral(" ..."));
    setModal(false);
    setFixedWidth(300);
    m_bar->setTextVisible(false);
    for (QLabel *label : {m_file, m_progress, m_rate})
        label->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_animation, 0, Qt::AlignHCenter);
    layout->addWidget(m_bar);
    layout->addWidget(m_file);
    layout->addWidget(m_progress);
    layout->addWidget(m_rate);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::requestCancel);
}

void ProgressWindow::watch(download::WebCopy &webCopy)
{
    connect(&webCopy, &download::WebCopy::started, this, &ProgressWindow::start);
    connect(&webCopy, &download::WebCopy::progress, this, &ProgressWindow::setProgress);
    connect(&webCopy, &download::WebCopy::finished, this, &ProgressWindow::finish);
    connect(this, &ProgressWindow::cancelRequested, &webCopy, &download::WebCopy::cancel);
}

void ProgressWindow::watch(InstallJob &install)
{
    connect(&install, &InstallJob::started, this, &ProgressWindow::start);
    connect(&install, &InstallJob::progress, this, &ProgressWindow::setProgress);
    connect(&install, &InstallJob::finished, this, &ProgressWindow::finish);
    connect(this, &ProgressWindow::cancelRequested, &install, &InstallJob::cancel);
}

QString ProgressWindow::fileText() const
{
    return m_file->toolTip();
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
    m_progress->clear();
    m_rate->clear();
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_cancel->setEnabled(true);
    show();
    raise();
}

void ProgressWindow::setProgress(const download::Progress &progress)
{
    // A long name or host would widen the window: the line is shortened in the middle and
    // shown whole as the tooltip.
    const QString fileLine = download::fileLine(progress);
    m_file->setToolTip(fileLine);
    m_file->setText(m_file->fontMetrics().elidedText(fileLine, Qt::ElideMiddle,
                                                     m_file->contentsRect().width()));
    m_progress->setText(download::progressLine(progress));
    m_rate->setText(download::rateLine(progress));
    if (progress.total < 0 && progress.received > 0) {
        m_bar->setRange(0, 0); // busy: no length announced
    } else if (progress.total < 0) {
        m_bar->setRange(0, 100); // the file has just started: no answer yet
        m_bar->setValue(0);
    } else {
        m_bar->setRange(0, 100);
        m_bar->setValue(progress.total == 0 ? 100 : int(progress.received * 100 / progress.total));
    }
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
