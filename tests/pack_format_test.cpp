#include "packs/PackError.h"
#include "packs/PackFormat.h"
#include "platform/zip/ZipArchive.h"

#include "support/Zip.h"

#include <gtest/gtest.h>

using qs::packs::formatOf;
using qs::packs::PackFormat;

namespace {

const QByteArray kManifest = R"({"manifestType": "minecraftModpack", "manifestVersion": 1,
    "name": "Lantern Valley", "files": [{"projectID": 1, "fileID": 2, "required": true}],
    "overrides": "overrides"})";

// The format is told by what the bytes hold, whatever the source is called.
TEST(PackFormat, IsToldByContent)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        PackFormat format;
    };
    const Case cases[] = {
        {"our catalogue", "<?xml version=\"1.0\"?>\n<Mods><ModList/></Mods>",
         PackFormat::Catalogue},
        {"our catalogue after a byte-order mark and blanks", "\xEF\xBB\xBF \r\n<Mods/>",
         PackFormat::Catalogue},
        {"a web page goes to the catalogue reader, which names it", "<!DOCTYPE html><html></html>",
         PackFormat::Catalogue},
        {"a Modrinth pack",
         qs::test::zipOf({{"modrinth.index.json", "{}"}, {"overrides/options.txt", "x"}}),
         PackFormat::Modrinth},
        {"a Modrinth pack that also holds a manifest",
         qs::test::zipOf({{"manifest.json", kManifest}, {"modrinth.index.json", "{}"}}),
         PackFormat::Modrinth},
        {"an index in a folder is not at the root",
         qs::test::zipOf({{"pack/modrinth.index.json", "{}"}}), PackFormat::Unknown},
        {"a CurseForge modpack", qs::test::zipOf({{"manifest.json", kManifest}}),
         PackFormat::CurseForge},
        {"a manifest of something else",
         qs::test::zipOf({{"manifest.json", R"({"manifestType": "other"})"}}), PackFormat::Unknown},
        {"a manifest that is no JSON", qs::test::zipOf({{"manifest.json", "manifestType"}}),
         PackFormat::Unknown},
        {"an archive of other things", qs::test::zipOf({{"mods/a.jar", "jar"}}),
         PackFormat::Unknown},
        {"an empty archive", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'),
         PackFormat::Unknown},
        {"a packwiz pack", "name = \"Valley\"\npack-format = \"packwiz:1.1.0\"\n",
         PackFormat::Packwiz},
        {"a packwiz pack of a newer format: its reader refuses it",
         "pack-format = \"packwiz:7.0.0\"\n", PackFormat::Packwiz},
        {"TOML of another format", "pack-format = \"other:1.0.0\"\n", PackFormat::Unknown},
        {"TOML without pack-format", "name = \"Valley\"\n", PackFormat::Unknown},
        {"pack-format inside a table", "[index]\npack-format = \"packwiz:1.1.0\"\n",
         PackFormat::Unknown},
        {"pack-format that is no text", "pack-format = 1\n", PackFormat::Unknown},
        {"JSON", "{\"formatVersion\": 1}", PackFormat::Unknown},
        {"plain text", "hello", PackFormat::Unknown},
        {"nothing", "", PackFormat::Unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatOf(c.content), c.format);
    }
}

TEST(PackFormat, AnArchiveThatCannotBeOpenedSaysSo)
{
    try {
        formatOf(QByteArray("PK\x03\x04", 4) + QByteArray(100, 'x'));
        FAIL() << "told the format of a damaged archive";
    } catch (const qs::zip::ZipError &) {
    }
    // The manifest is read within the size it declares.
    const QByteArray bomb = qs::test::rawZip(
        {{"manifest.json", kManifest + QByteArray(1 << 20, ' '), true, quint32(kManifest.size())}});
    try {
        formatOf(bomb);
        FAIL() << "read a manifest past its declared size";
    } catch (const qs::zip::ZipError &error) {
        EXPECT_EQ(error.kind(), qs::zip::ErrorKind::Inflated);
    }
}

TEST(PackFormat, ACurseForgeModpackIsRefusedNamingCurseForgeAndWhy)
{
    const QString text =
        qs::packs::problemText(qs::packs::Problem{qs::packs::Fault::CurseForgeModpack});
    EXPECT_TRUE(text.contains("CurseForge modpack")) << text.toStdString();
    EXPECT_TRUE(text.contains("download addresses")) << text.toStdString();
}

} // namespace
