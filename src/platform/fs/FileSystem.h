#pragma once

#include <QString>

// Folder and path helpers with the semantics the program relies on. Paths use "/" as the
// delimiter (Qt accepts it on every platform); a "\" is never added.
namespace qs::fs {

// True when path names an existing folder, links followed. False only when the path (or its
// folder) is not found, the name is invalid, the path is empty, or a link's target is gone;
// any other failure to look the path up (access denied, device not ready) answers true.
bool directoryExists(const QString &path);

// Creates path and all its missing parents; a trailing delimiter is ignored. Returns false
// when a folder could not be made. Throws Error("Unable to create directory") for "".
bool forceDirectories(const QString &path);

// path with one "/" at its end ("" stays "").
QString includeTrailingPathDelimiter(const QString &path);

// The running executable's folder, with a trailing delimiter.
QString executableFolder();

} // namespace qs::fs
