#pragma once

#include "packs/Modrinth.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace qs::packs {

// What a pack's entry needs beside what this program's catalogue can say of it.
struct EntryExtras
{
    // The archive entry whose bytes are the file ("overrides/config/x.toml"); "" for a download.
    QString packFile;
    // Why the entry cannot be installed (its path breaks the path rule); "" when it can.
    QString invalidReason;
    // The file on this machine whose bytes are the file (a local pack's own files); "" for none.
    QString localFile = {};
    bool operator==(const EntryExtras &) const = default;
};

// A pack as this program's own catalogue: the catalogue's text and, per entry in catalogue
// order, what it cannot say.
struct PackCatalogue
{
    QByteArray xml; // UTF-8
    QList<EntryExtras> extras;
    QString name;    // the pack's name
    QString version; // its versionId
};

// The title and version a pack's file is shown by: its name's stem before the version, so that
// the next version of a file ("lantern-1.3.jar" after "lantern-1.2.jar") has the same title and
// shows as a rename. The version starts at the first "-" or "_" followed by a digit and ends
// before the extension; a name without one is its own title, with no version.
struct FileTitle
{
    QString title;
    QString version;
};
FileTitle fileTitle(const QString &fileName);

// The catalogue type a pack's file takes by its path's first folder: mods -> Mod, coremods ->
// CoreMod, jarmods -> JarMod, resourcepacks -> ResourcePack, shaderpacks -> ShaderPack (in any
// case); anything else, files at the instance's root included, -> Config, whose rule keeps a
// player's change.
QString packFileType(const QString &path);

// Converts a Modrinth pack's index and the override files of each side (modrinthOverrides()
// for the client and for the server), with the SHA-256 of each override's bytes by archive
// entry (lower-case hex), into this program's catalogue. Pure: the same index
// and overrides give the same text, whatever the instance's side, which the choices then
// apply (see the .cpp for how env becomes Side and Optional).
PackCatalogue modrinthCatalogue(const ModrinthIndex &index,
                                const QList<OverrideFile> &clientOverrides,
                                const QList<OverrideFile> &serverOverrides,
                                const QHash<QString, QString> &overrideSha256);

} // namespace qs::packs
