#pragma once

#include "packs/PackPath.h"
#include "platform/Error.h"

#include <QString>

namespace qs::packs {

// Why a pack's document cannot be used as a whole.
enum class Fault
{
    Malformed,         // not JSON, or not TOML, at all; detail: the parser's words
    MissingDocument,   // the pack holds no such document (an archive without its index)
    MissingField,      // a field the format requires is absent (or of another type)
    BadValue,          // a field holds a value that cannot be used
    FormatVersion,     // a Modrinth pack's formatVersion other than 1
    NotMinecraft,      // a Modrinth pack for another game
    PackFormat,        // a pack-format that is not "packwiz:" and a version
    NewerPackFormat,   // a packwiz pack-format whose major version is newer than 1
    HashFormat,        // a hash format that is not sha1, sha256, sha512, md5 or murmur2
    DuplicateOverride, // two files of one override folder land on one path
    TooLarge,          // a document bigger than such a document may be
    CurseForgeModpack, // a CurseForge modpack: no download addresses in it
    HashMismatch,      // a document's bytes are not those its pack states (value: the hash got)
    TooManyFiles,      // an index listing more documents than a pack may (size, limit)
};

// A problem with its data, carried up unchanged; the text is made from it by problemText().
struct Problem
{
    Fault fault = Fault::Malformed;
    QString document = {}; // "modrinth.index.json", "pack.toml", "mods/a.pw.toml", ...
    QString field = {};    // "files[2].hashes.sha512", "download.hash-format", ...
    QString value = {};    // the value refused, as the pack gives it
    QString detail = {};   // Malformed: the parser's words and where
    qint64 size = 0;       // TooLarge: the document's size
    qint64 limit = 0;      // TooLarge: the most allowed
};

// The texts people are shown. All of this module's texts are made here.
QString problemText(const Problem &problem);
// Why a path cannot be used, naming it: "The path ../x leaves the instance folder."; "" for
// a path without fault.
QString pathFaultText(const CheckedPath &path);
// What an entry kept on CurseForge fails with: "This file is on CurseForge, whose files cannot
// be downloaded without its API."
QString curseForgeFileText();

// A pack that cannot be read: problemText() as the message, the parser's words (if any) as
// the explanation.
class PackError : public Error
{
public:
    explicit PackError(Problem problem);
    const Problem &problem() const noexcept { return m_problem; }
    Fault fault() const noexcept { return m_problem.fault; }

private:
    Problem m_problem;
};

} // namespace qs::packs
