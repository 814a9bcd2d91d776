#pragma once

#include "packs/PackPath.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace qs::zip {
class ZipArchive;
struct Entry;
} // namespace qs::zip

namespace qs::packs {

// How a Modrinth pack's file stands on one side (env.client, env.server).
enum class EnvSupport
{
    Required,
    Optional, // the person is asked; off unless chosen
    Unsupported,
};

// The side an instance is: a player's game, or a dedicated server.
enum class InstanceSide
{
    Client,
    Server,
};

// One of files[]: a file to download into the instance.
struct ModrinthFile
{
    CheckedPath path;      // where it goes; a faulty one fails this file alone
    QString sha1;          // lower-case hex; "" when the pack gives none
    QString sha512;        // lower-case hex; "" when the pack gives none (one of the two is)
    QStringList downloads; // http(s) addresses, to be tried in this order; at least one
    qint64 fileSize = 0;
    EnvSupport client = EnvSupport::Required; // as env gives it; Required without env
    EnvSupport server = EnvSupport::Required;

    EnvSupport on(InstanceSide side) const
    {
        return side == InstanceSide::Client ? client : server;
    }
};

// modrinth.index.json.
struct ModrinthIndex
{
    int formatVersion = 1;
    QString game;
    QString name;
    QString versionId;
    QString summary; // "" when absent
    QList<ModrinthFile> files;
    QList<std::pair<QString, QString>> dependencies; // ("minecraft", "1.20.1"), ... by name
};

// The index's name, at the archive's root.
inline constexpr char kModrinthIndexName[] = "modrinth.index.json";

// Reads modrinth.index.json. Throws PackError: Malformed for no JSON object, FormatVersion
// for a formatVersion other than 1, NotMinecraft, MissingField and BadValue naming the
// field ("files[3].downloads[0]"), a download address that is not http(s) included. A file
// whose path breaks the path rule is kept, its CheckedPath saying why.
ModrinthIndex parseModrinthIndex(const QByteArray &json);

// The index of an opened pack, read within kMaxModrinthIndexSize. Throws PackError
// MissingDocument without one, TooLarge beyond the bound, and as parseModrinthIndex() does;
// zip::ZipError when the entry cannot be read.
ModrinthIndex readModrinthIndex(const zip::ZipArchive &archive);
inline constexpr qint64 kMaxModrinthIndexSize = qint64(64) << 20;

// A file the pack's archive carries for the instance.
struct OverrideFile
{
    QString entry;     // the archive entry's name: "client-overrides/options.txt"
    CheckedPath path;  // where it goes in the instance: "options.txt"
    qint64 size = 0;   // as the archive declares it
    bool side = false; // from the side's own folder
};

// The files of "overrides/", then of "client-overrides/" or "server-overrides/" for `side`,
// the side's winning where both give a file for one path; the other side's are left out, and
// so are folders. In archive order, overrides first. A "\" counts as a separator in the
// entries' names too. An entry whose path breaks the path rule is listed with its fault.
// Throws PackError DuplicateOverride when two entries of one folder land on one path.
QList<OverrideFile> modrinthOverrides(const QList<zip::Entry> &entries, InstanceSide side);

} // namespace qs::packs
