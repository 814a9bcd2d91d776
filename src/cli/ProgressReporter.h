#pragma once

#include "platform/download/DownloadTypes.h"

#include "install/BatchProgress.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace qs::cli {

// True when the stream is an interactive terminal.
bool isTerminal(std::FILE *stream);

// The columns of the terminal behind the stream: its window size, else $COLUMNS, else 80.
int terminalColumns(std::FILE *stream);

// Shows a running batch on a stream (stderr). On a terminal: one line redrawn in place with
// "\r", never wider than the terminal (the batch's bar, file n of m, bytes of the known
// total, rate, time left, the file or files downloading). Otherwise: one plain line per file,
// so logs stay short. A reporter that is not `enabled` prints nothing (--quiet).
class ProgressReporter
{
public:
    ProgressReporter(std::FILE *stream, bool terminal, bool enabled = true);

    void update(const download::Progress &progress);
    // Prints a line of its own, moving the bar out of the way first.
    void note(const QString &line);
    // Clears the bar; the stream is then at the start of an empty line. The next update()
    // draws it again.
    void finish();

    // The text of the terminal line for a progress state (without "\r"), at most `width`
    // characters long, with the seconds left when they can be told.
    // With a `rateCap` (bytes per second) the rate says it: "1.00 MB/s (cap 2.10 MB/s)".
    static QString barText(const download::Progress &progress, int width,
                           std::optional<qint64> secondsLeft = std::nullopt, qint64 rateCap = 0);

    // The batch's rate limit, told with the rate; 0 for none.
    void setRateCap(qint64 bytesPerSecond) { m_rateCap = bytesPerSecond; }

private:
    void write(const QString &text);

    std::FILE *m_stream;
    bool m_terminal;
    bool m_enabled;
    int m_shownWidth = 0; // characters of the bar now on screen
    int m_lastFile = 0;
    qint64 m_rateCap = 0;
    QElapsedTimer m_clock;
    progress::TimeLeft m_timeLeft;
};

} // namespace qs::cli
