#pragma once

#include <QString>

namespace qs::fs {

// `path` with a number before its extension: ("Mods/a.jar", 2) -> "Mods/a (2).jar"; a name
// without an extension, or one whose only dot leads it, gets the number at its end.
QString numberedName(const QString &path, int number);

// Moves the file or link `from` to `to` without ever replacing what is there: when `to` is
// taken, the first free numberedName(to, 2, 3, ...) is used. The folders of `to` are made.
// With `realBelow` (a folder above `to`), every folder between it and `to` is opened and made
// without following a link: one that is a link fails the move ("... is a link"), so nothing
// leaves that folder through one. Returns the path the file went to; "" when it could not be
// moved, with the system's reason in `reason`. `from` is then where it was.
QString moveToFreeName(const QString &from, const QString &to, QString *reason,
                       const QString &realBelow = {});

// Moves `from` to exactly `to`, never replacing what is there ("File exists" when `to` is
// taken); the folders of `to` are made, below `realBelow` as moveToFreeName() makes them.
// "" when done, else the system's reason, with `from` where it was.
QString moveToName(const QString &from, const QString &to, const QString &realBelow = {});

} // namespace qs::fs
