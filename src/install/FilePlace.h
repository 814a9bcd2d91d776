#pragma once

#include "install/ModEntry.h"
#include "install/ModTypes.h"

#include <QString>

namespace qs {

// Where an entry's file goes in the instance.
struct FilePlace
{
    // Relative to the instance, '/' between folders: "mods/lantern.jar", "config/mod/x.toml",
    // "options.txt"; "" when none can be named (an unknown type, an address naming no file, a
    // path that breaks the rule).
    QString relative;
    // Why the entry's path cannot be used, naming it ("The path ../x leaves the instance
    // folder"); "" when it can, and for an entry without a path.
    QString reason;
};

// The file an entry installs, relative to the instance. An entry with a path goes there: the
// path must keep the one rule for every path a pack or catalogue names (checkPackPath: relative,
// inside the instance, out of the program's own folder) and name neither a type folder itself
// nor a file of the name this program gives its temporary files; a first folder that is a type
// folder's name in any case is that type's folder in the instance ("Mods/x.jar" goes where
// "mods/x.jar" does). Any other entry goes into its type's folder under the name its address
// gives. An entry of an unknown type has none, its path unchecked. `folders` null: the type folders
// are named in lower case, as a new instance makes them. Pure: nothing on disk is looked at beyond
// what `folders` listed.
FilePlace placeOf(const ModEntry &entry, const InstanceFolders *folders);

// The first folder on the way to the file `relative` that is a link, relative to the instance
// ("config/shared"); "" when none is. A type folder at the first step may be one (a mods
// folder shared between instances), as it always could; any folder below it, or a first
// folder that is no type's, must not be, or a file would be written, replaced or moved where
// the instance does not reach.
QString linkedFolderOn(const QString &instance, const QString &relative);

// Why an entry whose path goes through the link `link` fails:
// "The path config/shared/x.toml goes through config/shared, a link".
QString linkedPathReason(const QString &path, const QString &link);

} // namespace qs
