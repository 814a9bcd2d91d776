#include "cli/ProgressReporter.h"

#include "cli/Output.h"
#include "platform/PrintableText.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qs::cli {

bool isTerminal(std::FILE *stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

namespace {

constexpr int kLineWidth = 79; // stays on one line of the narrowest usual terminal
constexpr int kBarCells = 20;

QString fileCounter(const download::Progress &progress)
{
    return QStringLiteral("%1/%2").arg(progress.fileNumber).arg(progress.fileCount);
}

} // namespace

ProgressReporter::ProgressReporter(std::FILE *stream, bool terminal)
    : m_stream(stream), m_terminal(terminal)
{
}

QString ProgressReporter::barText(const download::Progress &progress, int width)
{
    QString bar(kBarCells, u' ');
    QString amount = formatSize(double(progress.received));
    if (progress.total > 0) {
        const qint64 filled =
            qMin<qint64>(kBarCells, progress.received * kBarCells / progress.total);
        bar.fill(u'#', filled);
        bar += QString(kBarCells - filled, u' ');
        amount += QLatin1String(" of ") + formatSize(double(progress.total));
    }
    const QString tail =
        QStringLiteral(" %1  %2/s").arg(amount, formatSize(progress.bytesPerSecond));
    const QString head = QStringLiteral("[%1] %2 ").arg(bar, fileCounter(progress));
    // The file name gets whatever room is left; a long one is cut with "...".
    QString name = escapeControls(progress.fileName);
    const int room = width - int(head.size() + tail.size());
    if (name.size() > room)
        name = room > 3 ? name.left(room - 3) + QLatin1String("...") : QString();
    return (head + name + tail).left(width);
}

void ProgressReporter::update(const download::Progress &progress)
{
    if (!m_terminal) {
        if (progress.fileNumber != m_lastFile) {
            m_lastFile = progress.fileNumber;
            write(QStringLiteral("downloading %1 of %2: %3 from %4\n")
                      .arg(progress.fileNumber)
                      .arg(progress.fileCount)
                      .arg(escapeControls(progress.fileName), escapeControls(progress.host)));
        }
        return;
    }
    const QString text = barText(progress, kLineWidth);
    const int pad = qMax(0, m_shownWidth - int(text.size()));
    write(u'\r' + text + QString(pad, u' '));
    m_shownWidth = int(text.size());
}

void ProgressReporter::note(const QString &line)
{
    finish();
    write(line + u'\n');
}

void ProgressReporter::finish()
{
    if (m_terminal && m_shownWidth > 0) {
        write(u'\r' + QString(m_shownWidth, u' ') + u'\r');
        m_shownWidth = 0;
    }
}

void ProgressReporter::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
}

} // namespace qs::cli
