#pragma once

#include "install/ModEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

// `catalogue make`: a catalogue written from the files a pack author publishes.
namespace qs::cli {

// One file of a pack folder, in the type folder that gives its ModType.
struct PackFile
{
    QString modType; // "Mod", "CoreMod", "JarMod", "Config", "ResourcePack" or "ShaderPack"
    QString folder;  // "Mods", "CoreMod", "JarMods", "Config", "ResourcePacks" or "ShaderPacks"
    QString name;
    QString path;
};

// The files directly in each type's folder (DIR/Mods, DIR/CoreMod, DIR/JarMods, DIR/Config,
// DIR/ResourcePacks, DIR/ShaderPacks), in that order and sorted by name in each. Hidden files,
// the program's own (".quarrystone", "*.part") and anything that is not a file (links are
// followed) are left out; a missing folder gives none.
QList<PackFile> packFiles(const QString &packFolder);

// The address of a pack file: the base URL (a "/" added when it has none), the folder, "/",
// and the file name with every byte but A-Z a-z 0-9 - . _ ~ percent-encoded as UTF-8.
QString packFileUrl(const QString &baseUrl, const PackFile &file);

// The entry a file gets when the old catalogue has none: its type, name, URL, one mirror under
// each of `mirrorBases` (made as the URL is, in their order), and the name without its last
// extension as title.
ModEntry freshEntry(const PackFile &file, const QString &baseUrl,
                    const QStringList &mirrorBases = {});

// The new catalogue's entries. Each fresh entry takes Title, Version, Description, Side,
// Optional and Requires from the old entry of the same type and FileName (else of the same FileName
// under another type); those keep the old catalogue's order, and a fresh entry without an old one
// goes after the last entry of its type (after the types before it when it has none). Old entries
// whose file is gone are left out. With no old entries the fresh order stands.
QList<ModEntry> arrangeEntries(const QList<ModEntry> &fresh, const QList<ModEntry> &old);

// The catalogue as UTF-8 XML with a declaration, indented by two spaces, LF line ends; one Mod
// per entry with ModType, Version and Description (when not empty), FileName, URL, one Mirror
// per mirror, SHA256, SHA512, SHA1, MD5, Size and Path (when known), Side, Optional and Preserve
// (when not the default: both, no, no) and one Requires per title it needs. The same entries
// always give the same bytes.
QByteArray catalogueXml(const QList<ModEntry> &entries);

// The SHA-256 of each file as lower-case hex, in the order given (OpenSSL's, several times
// faster than a portable one). When a file cannot be read, `error` names it and why, and the
// files after it are not read; else "".
QList<QString> packDigests(const QList<PackFile> &files, QString &error);

} // namespace qs::cli
