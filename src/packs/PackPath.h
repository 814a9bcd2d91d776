#pragma once

#include <QString>

namespace qs::packs {

// Why a path a pack gives cannot be used.
enum class PathFault
{
    None,
    Empty,            // nothing, or nothing left once "." and "a/.." steps are taken
    Absolute,         // starts with a separator: "/etc/x", "\\server\share\x"
    DriveLetter,      // names a drive: "C:/x", "C:\x", "c:x", "./C:/x"; or holds a ":"
                      // elsewhere, which Windows reads as a drive or a file's stream
    LeavesInstance,   // a ".." step goes above the start, or a step Windows reads as one
    ControlCharacter, // holds NUL or another control character
    OwnFolder,        // is the program's own folder (".quarrystone") or inside it
    Folder,           // ends with a separator: names a folder, not a file
};

// A path from a pack, as given and as it will be used.
struct CheckedPath
{
    QString raw;  // as the pack gives it
    QString path; // normalised: "/" between names, no "", "." or ".." steps; "" when faulty
    PathFault fault = PathFault::None;
    bool ok() const { return fault == PathFault::None; }
};

// The one rule for every path any pack names, relative to the instance folder: "\" counts
// as a separator like "/"; the path must be relative, hold no control character, name no
// drive (hold no ":"), keep every ".." step below its start, name a file, and stay out of the
// program's own folder (compared ignoring case and trailing dots or blanks, as Windows and macOS
// would). Pure: nothing on disk is looked at.
CheckedPath checkPackPath(const QString &raw);

// The one rule for every download address a pack names: http or https, with a host. Any host
// will do; any other scheme (file:, ftp:) would fetch what a pack has no business reading.
bool isWebAddress(const QString &text);

// The program's own folder inside an instance.
inline constexpr char16_t kOwnFolderName[] = u".quarrystone";

} // namespace qs::packs
