#pragma once

#include "catalogue/uXML.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qs {

// Which installs an entry is for.
enum class Side
{
    Both,
    Client,
    Server,
};

// Whether the player may leave an entry out, and whether it is in when they say nothing.
enum class Optionality
{
    Always,           // "no" or not given: always installed
    ChosenByDefault,  // "on"
    LeftOutByDefault, // "off"
};

// One catalogue entry as plain values, read through the binding once. Hashes are lower-case
// hex, "" when not given; size is -1 when not given.
struct ModEntry
{
    QString title;
    QString modType;
    QString version;
    QString description;
    QString fileName;
    QString url;
    // Other addresses of the same file, tried in order after `url`: blanks around each taken
    // off, empty ones and repeats of an address before them left out.
    QStringList mirrors;
    QString sha256;
    QString sha512;
    QString sha1;
    QString md5; // a pack's only hash at times (packwiz); never enough alone for a signed one
    qint64 size = -1;
    // Where the file goes, relative to the instance with '/' between folders ("config/mod/x.toml",
    // "options.txt"), as the catalogue's Path or a pack gives it; "" for the type's folder and
    // the file name the address gives. The type still decides the rules (Config: a player's
    // change is kept).
    QString path;
    // The file is installed only where none exists; one that exists is never replaced.
    bool preserve = false;
    // The file's bytes are this entry of the pack's own archive (a pack's override files), not
    // a download; "" for a download.
    QString packFile;
    // The file's bytes are this file on this machine, beside a pack given as a local file (a
    // packwiz pack's own files), not a download; "" for a download. Like packFile, never read
    // from a catalogue: only a pack's conversion sets it.
    QString localFile;
    Side side = Side::Both;
    Optionality optional = Optionality::Always;
    // The titles of the entries it needs, blanks around them taken off, empty ones left out.
    QStringList needs;
    // Why the entry's integrity data or its choices cannot be used ("SHA256 is not 64 hexadecimal
    // digits");
    // "" when it is valid or absent. Such an entry fails without a download.
    QString invalidReason;

    bool declaresHash() const { return !sha256.isEmpty() || !sha512.isEmpty() || !sha1.isEmpty(); }
    // A SHA-256 or SHA-512 and a size: what a signed catalogue must give for each file, so
    // that no download reads more than it should and none passes with other bytes.
    bool declaresBounds() const { return (!sha256.isEmpty() || !sha512.isEmpty()) && size >= 0; }
    bool isOptional() const { return optional != Optionality::Always; }
};

// Every entry of the catalogue in catalogue order. Throws Error when a value cannot be read
// (an element holding more than text); invalid integrity data only sets invalidReason.
QList<ModEntry> readModEntries(IXMLModsType &mods);

// An entry's Mirror addresses (`listed`, as the catalogue gives them) as ModEntry::mirrors
// holds them, `url` being its URL.
QStringList mirrorsOf(const QStringList &listed, const QString &url);

// Why an entry of a signed catalogue that does not declaresBounds() fails without a download:
// "A signed catalogue must give this file's hash and size".
QString signedBoundsReason();

// Checks one integrity value as the catalogue gives it. `element` is "SHA256", "SHA512", "SHA1"
// "MD5" or "Size". Returns the normalised value (lower-case hex; the size's digits) and leaves
// `reason` empty, or returns "" and sets `reason`. Blanks around the value are ignored; an
// empty value means "not given" and is valid.
QString normaliseIntegrityValue(const QString &element, const QString &value, QString &reason);

// The catalogue's words for a side and an optionality ("both", "client", "server"; "no", "on",
// "off"), and back: compared ignoring case and blanks around them, "" reading as the default.
// Nothing for any other word.
QString sideName(Side side);
std::optional<Side> sideFromName(const QString &name);
QString optionalityName(Optionality optional);
std::optional<Optionality> optionalityFromName(const QString &name);
// The catalogue's Preserve word ("yes", "no"), the same way; "" reads as no.
std::optional<bool> preserveFromName(const QString &name);

} // namespace qs
