#pragma once

#include "platform/download/WebCopy.h"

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
