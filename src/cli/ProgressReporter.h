#pragma once

#include "platform/download/WebCopy.h"

#include <QString>
#include <cstdio>

namespace qs::cli {

// True when the stream is an interactive terminal.
bool isTerminal(std::FILE *stream);

// Shows a running batch on a stream (stderr). On a terminal: one line redrawn in place with
// "\r" (file n of m, bytes, rate). Otherwise: one plain line per file, so logs stay short.
class ProgressReporter
{
public:
    ProgressReporter(std::FILE *stream, bool terminal);

    void update(const download::Progress &progress);
    // Prints a line of its own, moving the bar out of the way first.
    void note(const QString &line);
    // Clears the bar; the stream is then at the start of an empty line.
    void finish();

    // The text of the terminal line for a progress state (without "\r"), at most `width`
    // characters long.
    static QString barText(const download::Progress &progress, int width);

private:
    void write(const QString &text);

    std::FILE *m_stream;
    bool m_terminal;
    int m_shownWidth = 0; // characters of the bar now on screen
    int m_lastFile = 0;
};

} // namespace qs::cli
