#pragma once

#include "cli/Arguments.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

namespace qs::cli {

// False, with errno set, when the text did not reach the stream whole (a full disk).
bool writeTo(std::FILE *stream, const QString &text);
bool writeTo(std::FILE *stream, const QByteArray &bytes);

// "quarrystone: " and the text on stderr, as it stands.
void printError(const QString &text);

// A usage error on stderr, its control characters escaped, and the line that points at the
// help of its command: "Try 'quarrystone install --help'.".
void printUsageError(const UsageError &usage);

// A line of information on stderr, as it stands (no full stop added), its control characters
// escaped.
void printNote(const QString &text);

// Writes a command's result to stdout; a result that cannot be written is told on stderr with
// the system's reason.
bool writeResult(const QString &text);
bool writeResult(const QByteArray &utf8);
// The same for a result kept in pieces, written one after another.
bool writeResult(const QList<QByteArray> &pieces);

} // namespace qs::cli
