#pragma once

#include <QByteArray>

namespace qs::zip {
class ZipArchive;
}

namespace qs::packs {

// What a source holds, told by its content, never by its name.
enum class PackFormat
{
    Unknown,
    Catalogue,  // markup: handed to the catalogue reader, whose own errors then apply
    Modrinth,   // a ZIP archive with modrinth.index.json at its root
    Packwiz,    // a TOML document whose pack-format starts with "packwiz:"
    CurseForge, // a ZIP archive with manifest.json of manifestType "minecraftModpack"
};

// The CurseForge modpack's document (a Modrinth pack's is kModrinthIndexName).
inline constexpr char kCurseForgeManifestName[] = "manifest.json";

// The format of a whole source: a ZIP archive (by its signature) is opened and told by
// formatOfArchive(); text whose first character, after blanks and a byte-order mark, is "<"
// is Catalogue; a TOML document whose string "pack-format" starts with "packwiz:" is Packwiz
// (whatever version follows; the pack's reader judges it). Unknown otherwise, empty input
// included. Throws zip::ZipError for bytes that start as an archive but cannot be opened.
PackFormat formatOf(const QByteArray &content);

// The format of an opened archive: Modrinth when it holds modrinth.index.json, else
// CurseForge when its manifest.json is JSON with manifestType "minecraftModpack", else
// Unknown. Reads nothing but a small manifest.json; throws zip::ZipError when that cannot be
// read.
PackFormat formatOfArchive(const zip::ZipArchive &archive);

// True when the bytes start as a ZIP archive does (a local file header, or the end record of
// an empty archive).
bool looksLikeZip(const QByteArray &content);

} // namespace qs::packs
