#pragma once

#include <QString>

namespace qs::fs {

// `path` with a number before its extension: ("Mods/a.jar", 2) -> "Mods/a (2).jar"; a name
// without an extension, or one whose only dot leads it, gets the number at its end.
QString numberedName(const QString &path, int number);

// Moves the file or link `from` to `to` without ever replacing what is there: when `to` is
// taken, the first free numberedName(to, 2, 3, ...) is used. The folders of `to` are made.
// Returns the path the file went to; "" when it could not be moved, with the system's reason in
// `reason`. `from` is then where it was.
QString moveToFreeName(const QString &from, const QString &to, QString *reason);

} // namespace qs::fs
