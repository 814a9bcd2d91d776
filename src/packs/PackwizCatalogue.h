#pragma once

#include "packs/Packwiz.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace qs::packs {

// A packwiz pack as it was read: pack.toml, then its index and the metafiles the index names,
// each by its path relative to pack.toml's folder (packwizIndexPath(), packwizMetafilePath()).
struct PackwizDocuments
{
    QByteArray pack; // pack.toml
    QMap<QString, QByteArray> beside;
};

// Where each of the pack's documents lies, relative to pack.toml's folder.
QString packwizIndexPath(const PackwizPack &pack);
QString packwizMetafilePath(const PackwizPack &pack, const PackwizIndexEntry &entry);

// Throws PackError (HashMismatch, naming `document`) unless `bytes` hash to `hash` in `format`.
// A murmur2 hash cannot be checked here: it counts as a mismatch.
void checkDocumentHash(const QByteArray &bytes, HashFormat format, const QString &hash,
                       const QString &document);

// This program's catalogue for a packwiz pack.
struct PackwizCatalogue
{
    QByteArray xml; // the catalogue's text, in UTF-8
    // Why an entry cannot be installed, by its position in the catalogue (a file kept on
    // CurseForge, a path that breaks the path rule); the others install as usual.
    QMap<int, QString> failures;
    // The index's own files (not metafiles), by position: their address beside the index, the
    // entry's URL. For a pack given as a local file, that is the file whose bytes they are.
    QMap<int, QString> ownFiles;
    QString title; // the pack's name and version: "Example Pack 1.2"
};

// Turns a pack into the text of this program's catalogue: one entry for each file of the
// index, in its order. A metafile's entry: Title its name, FileName its filename, Path the
// metafile's folder joined to the filename, URL and the hash its [download] gives (SHA1,
// SHA256, SHA512 or MD5), Side, Optional ("on" or "off" by its default) and Description from
// [option]. Another file's entry: URL the file's address beside the index (`packAddress` is
// pack.toml's), the index's hash, Path and FileName from its path, Title its file name.
// `preserve` gives Preserve yes. ModType follows the path's first folder (mods, coremods,
// jarmods, resourcepacks, shaderpacks, config; anything else is Config, whose rule keeps a
// player's change). Checks the index's hash and every metafile's against the ones stated
// before reading them. Throws PackError when a document cannot be used; an entry that
// cannot be installed only lands in `failures`. Pure: nothing is fetched.
PackwizCatalogue packwizCatalogue(const PackwizDocuments &documents, const QString &packAddress);

// The address of `relative` beside `base` (a web address or a local file's path): the last
// step of base's path replaced by relative's steps, which are escaped as an address needs.
QString addressBeside(const QString &base, const QString &relative);

} // namespace qs::packs
