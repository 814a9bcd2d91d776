#include "cli/ProgressReporter.h"

#include "cli/Output.h"
#include "install/BatchProgress.h"
#include "platform/PrintableText.h"
#include "run/ProgressText.h"

#include <QStringList>

#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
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

int terminalColumns(std::FILE *stream)
{
#ifndef _WIN32
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    (void)stream;
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

namespace {

constexpr int kWideBar = 20;
constexpr int kNarrowBar = 10;
constexpr int kLeastName = 8; // a name shorter than this says nothing: it is left out

QString barCells(double fraction, int cells)
{
    const int filled = qBound(0, int(fraction * cells), cells);
    return u'[' + QString(filled, u'#') + QString(cells - filled, u' ') + u']';
}

// What is downloading: the file, or the files in flight, and any passing remark.
QString currentText(const download::Progress &progress)
{
    QString text = progress.inFlight.size() > 1 ? progress.inFlight.join(QStringLiteral(", "))
                                                : progress.fileName;
    if (!progress.note.isEmpty())
        text += QStringLiteral(": ") + progress.note;
    return escapeControls(text); // names and remarks come from the catalogue and the server
}

} // namespace

ProgressReporter::ProgressReporter(std::FILE *stream, bool terminal, bool enabled)
    : m_stream(stream), m_terminal(terminal), m_enabled(enabled)
{
    m_clock.start();
}

QString ProgressReporter::barText(const download::Progress &progress, int width,
                                  std::optional<qint64> secondsLeft, qint64 rateCap)
{
    const double fraction = progress::batchFraction(progress);
    const QString counter =
        QStringLiteral("%1/%2").arg(progress.fileNumber).arg(progress.fileCount);
    QString amount;
    if (progress.batchTotal > 0)
        amount = formatSize(double(progress.batchReceived)) + QLatin1String(" of ") +
                 formatSize(double(progress.batchTotal));
    else if (progress.batchReceived > 0)
        amount = formatSize(double(progress.batchReceived));
    else
        amount = formatSize(double(progress.received)) +
                 (progress.total > 0 ? QLatin1String(" of ") + formatSize(double(progress.total))
                                     : QString());
    const double rate =
        progress.batchBytesPerSecond > 0 ? progress.batchBytesPerSecond : progress.bytesPerSecond;
    QString rateText = formatSize(rate) + QLatin1String("/s");
    if (rateCap > 0)
        rateText += QStringLiteral(" (%1)").arg(rateCapText(rateCap));
    const std::optional<qint64> &left = secondsLeft;
    const QString leftText =
        left ? progress::durationText(*left) + QLatin1String(" left") : QString();

    // The widest form that fits: parts are dropped from the least telling one.
    struct Form
    {
        int cells;
        bool rate, left, amount;
    };
    const Form forms[] = {{kWideBar, true, true, true},     {kNarrowBar, true, true, true},
                          {kNarrowBar, false, true, true},  {kNarrowBar, false, false, true},
                          {kNarrowBar, false, true, false}, {kNarrowBar, false, false, false}};
    const QString current = currentText(progress);
    QString line;
    for (const Form &form : forms) {
        QStringList parts{barCells(fraction, form.cells), counter};
        if (form.amount)
            parts << amount;
        if (form.rate)
            parts << rateText;
        if (form.left && !leftText.isEmpty())
            parts << leftText;
        line = parts.join(u' ');
        const int room = width - int(line.size()) - 1;
        if (room < 0)
            continue;
        const bool named = room >= kLeastName || room >= current.size();
        if (named && !current.isEmpty())
            line += u' ' + progress::elideKeepingExtension(current, room);
        if (named)
            break;
    }
    return line.left(width);
}

void ProgressReporter::update(const download::Progress &progress)
{
    if (!m_enabled)
        return;
    if (!m_terminal) {
        // Between files (every file of a round done, the next not begun) there is none to name.
        if (!progress.fileName.isEmpty() && progress.fileNumber != m_lastFile) {
            m_lastFile = progress.fileNumber;
            const QString cap =
                m_rateCap > 0 ? QStringLiteral(", at most %1/s").arg(formatSize(double(m_rateCap)))
                              : QString();
            write(QStringLiteral("downloading %1 of %2: %3 from %4%5\n")
                      .arg(progress.fileNumber)
                      .arg(progress.fileCount)
                      .arg(escapeControls(progress.fileName), escapeControls(progress.host), cap));
        }
        return;
    }
    // The last column is left free: a terminal that wraps there would break the line.
    const int width = qMax(10, terminalColumns(m_stream) - 1);
    const QString text =
        barText(progress, width, m_timeLeft.update(progress, m_clock.elapsed()), m_rateCap);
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
