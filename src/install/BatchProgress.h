#pragma once

#include "platform/download/DownloadTypes.h"

#include <QString>
#include <functional>
#include <optional>

// What the window and the command line show of a running batch beyond the file at hand.
namespace qs::progress {

// How much of the batch is done, 0 to 1: the files that have ended, plus the share of the
// file downloading now when only one is in flight and its length is known.
double batchFraction(const download::Progress &progress);

// The seconds the batch still needs at its pace so far; nothing until that can be told (less
// than 2 s gone or less than 1 % done).
std::optional<qint64> secondsLeft(double fraction, qint64 elapsedMs);

// The time a running batch still needs: the bytes still to come over the recent rate,
// smoothed so that a pause or a burst moves it only a little. A batch whose size is not known
// yet is told by the share of its files still to go at the pace so far. Fed each progress
// state as it comes.
class TimeLeft
{
public:
    // The seconds left after `progress`, `elapsedMs` after the batch started; nothing until
    // it can be told (no data for 2 s yet, or nothing known of the batch's size and less
    // than 1 % of its files done).
    std::optional<qint64> update(const download::Progress &progress, qint64 elapsedMs);

private:
    qint64 m_sampledMs = -1; // when the rate was last sampled
    qint64 m_sampledBytes = 0;
    qint64 m_firstDataMs = -1; // when the first byte was seen
    double m_rate = 0;         // bytes per millisecond, smoothed
};

// "0:42", "12:05", "1:02:03".
QString durationText(qint64 seconds);

// The name cut at the end of its stem so that it fits, keeping the extension: "big-bio….jar".
// `fits` tells whether a text fits. The whole name when it fits; when not even "….jar" fits,
// the name cut at the end.
QString elideKeepingExtension(const QString &name, const std::function<bool(const QString &)> &fits,
                              const QString &ellipsis = QStringLiteral("\u2026"));

// The same for a number of characters (the command line, with "...").
QString elideKeepingExtension(const QString &name, int maxCharacters,
                              const QString &ellipsis = QStringLiteral("\u2026"));

} // namespace qs::progress
