#pragma once

#include "packs/PackPath.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace qs::packs {

enum class HashFormat
{
    Sha1,
    Sha256,
    Sha512,
    Md5,
    Murmur2, // CurseForge's variant, a decimal number: marks a file kept on CurseForge
};

// pack.toml.
struct PackwizPack
{
    QString name;
    QString packFormat; // "packwiz:1.1.0"
    QString author;     // "" when absent, like version and description
    QString version;
    QString description;
    CheckedPath indexFile; // [index] file, relative to pack.toml
    HashFormat indexHashFormat = HashFormat::Sha256;
    QString indexHash;                           // lower-case hex
    QList<std::pair<QString, QString>> versions; // [versions]: ("minecraft", "1.20.1"), ...
};

// Reads pack.toml. Throws PackError: Malformed for no TOML, MissingField for name,
// pack-format or [index] file, hash-format and hash; PackFormat for a pack-format that is not
// "packwiz:" and a semantic version, NewerPackFormat for a major version above 1; HashFormat
// and BadValue. A faulty index path is kept, its CheckedPath saying why.
PackwizPack parsePackToml(const QByteArray &toml);

// One [[files]] entry of the index.
struct PackwizIndexEntry
{
    CheckedPath file; // relative to the index's folder, which is the instance's root
    HashFormat hashFormat = HashFormat::Sha256; // the entry's own, else the index's
    QString hash;                               // lower-case hex; a decimal number for murmur2
    QString alias;                              // "" when absent
    bool metafile = false;                      // a .pw.toml naming where the file comes from
    bool preserve = false;                      // never overwrites a file already there
    bool curseForge() const { return hashFormat == HashFormat::Murmur2; }
};

struct PackwizIndex
{
    HashFormat hashFormat = HashFormat::Sha256; // sha256 when the index names none
    QList<PackwizIndexEntry> files;
};

// Reads the index, `document` naming it in errors ("index.toml"). Throws PackError as
// parsePackToml() does; a faulty file path is kept, its CheckedPath saying why.
PackwizIndex parsePackwizIndex(const QByteArray &toml, const QString &document);

enum class PackwizSide
{
    Both,
    Client,
    Server,
};

// A .pw.toml metafile: a file the pack names but does not carry.
struct PackwizMetafile
{
    QString name;     // the title people see
    QString filename; // as given
    CheckedPath path; // where the file goes: the metafile's folder, then filename (whose own
                      // fault, when it is absolute, names a drive or a folder, is this one's)
    PackwizSide side = PackwizSide::Both;
    QString url; // "" for a file kept on CurseForge
    HashFormat hashFormat = HashFormat::Sha256;
    QString hash;            // lower-case hex; a decimal number for murmur2
    bool curseForge = false; // mode "metadata:curseforge", or a murmur2 hash: cannot be fetched
    bool optional = false;   // [option]
    bool optionalDefault = false;
    QString description;
};

// Reads a metafile found at `metafilePath` (the index's file, relative to the pack). Throws
// PackError as parsePackToml() does, and MissingField for a download without url unless the
// file is on CurseForge; BadValue for a url that is not http(s) or an unknown mode or side.
PackwizMetafile parsePackwizMetafile(const QByteArray &toml, const QString &metafilePath);

} // namespace qs::packs
