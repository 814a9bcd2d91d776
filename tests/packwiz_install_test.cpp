// packwiz packs built here, never a real pack's files: the catalogue a pack becomes, the pack
// fetched from the loopback server with its index and metafiles, installed, and refused.
#include "catalogue/SavedCatalogue.h"
#include "install_fixture.h"
#include "packs/PackError.h"
#include "packs/PackwizCatalogue.h"
#include "platform/http/HttpClient.h"
#include "platform/xml/XMLDocument.h"
#include "run/CatalogueSource.h"
#include "run/PackwizFetch.h"
#include "support/BuildPaths.h"
#include "support/Files.h"
#include "support/Program.h"

#include <QCryptographicHash>
#include <QMap>
#include <QProcessEnvironment>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace qs;
using namespace qs::test;

namespace {

QString digest(const QByteArray &bytes, const QString &format)
{
    const QCryptographicHash::Algorithm algorithm = format == u"sha1" ? QCryptographicHash::Sha1
                                                    : format == u"sha512"
                                                        ? QCryptographicHash::Sha512
                                                    : format == u"md5" ? QCryptographicHash::Md5
                                                                       : QCryptographicHash::Sha256;
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

QByteArray quoted(const QString &text)
{
    return '"' + text.toUtf8() + '"';
}

// A .pw.toml: `more` is added as it stands (side, [option]).
QByteArray metafile(const QString &name, const QString &filename, const QString &url,
                    const QString &format, const QString &hash, const QByteArray &more = {})
{
    QByteArray toml = "name = " + quoted(name) + "\nfilename = " + quoted(filename) + "\n" + more +
                      "\n[download]\nhash-format = " + quoted(format) + "\nhash = " + quoted(hash) +
                      "\n";
    if (!url.isEmpty())
        toml += "url = " + quoted(url) + "\n";
    return toml;
}

// A pack being built: its index's files, each with its bytes.
struct Pack
{
    struct File
    {
        QString path;
        QByteArray bytes;
        bool metafile = true;
        bool preserve = false;
        QString format = QStringLiteral("sha256");
    };
    QList<File> files;
    QString packFormat = QStringLiteral("packwiz:1.1.0");
    QString indexPath = QStringLiteral("index.toml");

    void addMetafile(const QString &path, const QByteArray &bytes) { files.append({path, bytes}); }

    QByteArray index() const
    {
        QByteArray toml = "hash-format = \"sha256\"\n";
        for (const File &file : files) {
            toml += "\n[[files]]\nfile = " + quoted(file.path) +
                    "\nhash = " + quoted(digest(file.bytes, file.format)) + "\n";
            if (file.format != u"sha256")
                toml += "hash-format = " + quoted(file.format) + "\n";
            if (file.metafile)
                toml += "metafile = true\n";
            if (file.preserve)
                toml += "preserve = true\n";
        }
        return toml;
    }

    QByteArray packToml(const QByteArray &indexBytes) const
    {
        return "name = \"Lantern Valley\"\nversion = \"1.2\"\npack-format = " + quoted(packFormat) +
               "\n\n[index]\nfile = " + quoted(indexPath) +
               "\nhash-format = \"sha256\"\nhash = " + quoted(digest(indexBytes, "sha256")) +
               "\n\n[versions]\nminecraft = \"1.20.1\"\n";
    }

    packs::PackwizDocuments documents() const
    {
        packs::PackwizDocuments documents;
        const QByteArray indexBytes = index();
        documents.pack = packToml(indexBytes);
        documents.beside.insert(indexPath, indexBytes);
        const QString folder =
            indexPath.contains(u'/') ? indexPath.section(u'/', 0, -2) + u'/' : QString();
        for (const File &file : files) {
            if (file.metafile)
                documents.beside.insert(folder + file.path, file.bytes);
        }
        return documents;
    }
};

// Each Mod of a catalogue's text: its Title and every child element's text, by name.
QList<QMap<QString, QString>> entriesOfText(const QByteArray &xml)
{
    QList<QMap<QString, QString>> entries;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == u"Mod") {
            entries.append({{QStringLiteral("Title"),
                             reader.attributes().value(QStringLiteral("Title")).toString()}});
        } else if (!entries.isEmpty()) {
            const QString name = reader.name().toString();
            entries.last().insert(name, reader.readElementText());
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return entries;
}

const QString kSha1 = QString(40, u'1');
const QString kSha256 = QString(64, u'2');
const QString kSha512 = QString(128, u'5');
const QString kMd5 = QString(32, u'd');

TEST(PackwizCatalogue, EachEntryBecomesACatalogueEntry)
{
    Pack pack;
    pack.indexPath = QStringLiteral("pack/index.toml"); // entries' paths start at its folder
    pack.addMetafile("mods/lantern.pw.toml",
                     metafile("Lantern Lights", "lantern-1.2.jar", "https://h.example/l.jar",
                              "sha1", kSha1.toUpper()));
    pack.addMetafile("resourcepacks/soft/glow.pw.toml",
                     metafile("Soft Glow", "glow.zip", "https://h.example/g.zip", "sha512", kSha512,
                              "side = \"client\"\n"));
    pack.addMetafile("shaderpacks/dusk.pw.toml",
                     metafile("Dusk", "dusk.zip", "https://h.example/d.zip", "md5", kMd5,
                              "side = \"server\"\n[option]\noptional = true\n"
                              "description = \"Long shadows\"\n"));
    pack.addMetafile("mods/maps.pw.toml",
                     metafile("Maps", "maps.jar", "https://h.example/m.jar", "sha256", kSha256,
                              "[option]\noptional = true\ndefault = true\n"));
    pack.files.append({"config/quarry/quarry.toml", "a = 1\n", false, true});
    pack.files.append({"options.txt", "fov:1\n", false, false, "sha1"});
    pack.addMetafile("mods/cf.pw.toml", "name = \"Far Off\"\nfilename = \"far.jar\"\n[download]\n"
                                        "mode = \"metadata:curseforge\"\n"
                                        "hash-format = \"murmur2\"\nhash = \"12345\"\n");
    pack.addMetafile("mods/out.pw.toml", metafile("Out", "../../out.jar", "https://h.example/o.jar",
                                                  "sha256", kSha256));

    const packs::PackwizCatalogue catalogue =
        packs::packwizCatalogue(pack.documents(), "https://packs.example/valley/pack.toml");
    EXPECT_EQ(catalogue.title, "Lantern Valley 1.2");
    using Entry = QMap<QString, QString>;
    const QList<Entry> expected = {
        {{"Title", "Lantern Lights"},
         {"ModType", "Mod"},
         {"FileName", "lantern-1.2.jar"},
         {"Path", "mods/lantern-1.2.jar"},
         {"URL", "https://h.example/l.jar"},
         {"SHA1", kSha1}},
        {{"Title", "Soft Glow"},
         {"ModType", "ResourcePack"},
         {"FileName", "glow.zip"},
         {"Path", "resourcepacks/soft/glow.zip"},
         {"URL", "https://h.example/g.zip"},
         {"SHA512", kSha512},
         {"Side", "client"}},
        {{"Title", "Dusk"},
         {"ModType", "ShaderPack"},
         {"Description", "Long shadows"},
         {"FileName", "dusk.zip"},
         {"Path", "shaderpacks/dusk.zip"},
         {"URL", "https://h.example/d.zip"},
         {"MD5", kMd5},
         {"Side", "server"},
         {"Optional", "off"}},
        {{"Title", "Maps"},
         {"ModType", "Mod"},
         {"FileName", "maps.jar"},
         {"Path", "mods/maps.jar"},
         {"URL", "https://h.example/m.jar"},
         {"SHA256", kSha256},
         {"Optional", "on"}},
        {{"Title", "quarry.toml"},
         {"ModType", "Config"},
         {"FileName", "quarry.toml"},
         {"Path", "config/quarry/quarry.toml"},
         {"URL", "https://packs.example/valley/pack/config/quarry/quarry.toml"},
         {"SHA256", digest("a = 1\n", "sha256")},
         {"Preserve", "yes"}},
        {{"Title", "options.txt"},
         {"ModType", "Config"},
         {"FileName", "options.txt"},
         {"Path", "options.txt"},
         {"URL", "https://packs.example/valley/pack/options.txt"},
         {"SHA1", digest("fov:1\n", "sha1")}},
        {{"Title", "Far Off"},
         {"ModType", "Mod"},
         {"FileName", "far.jar"},
         {"Path", "mods/far.jar"}},
        {{"Title", "Out"},
         {"ModType", "Mod"},
         {"FileName", "out.jar"},
         {"Path", "mods/../../out.jar"},
         {"URL", "https://h.example/o.jar"},
         {"SHA256", kSha256}},
    };
    const QList<Entry> got = entriesOfText(catalogue.xml);
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << i;
    const QMap<int, QString> failures = {
        {6, packs::curseForgeFileText()},
        {7, packs::pathFaultText(packs::checkPackPath("mods/../../out.jar"))},
    };
    EXPECT_EQ(catalogue.failures, failures);
    EXPECT_EQ(failures[6],
              "This file is on CurseForge, whose files cannot be downloaded without its API.");
}

TEST(PackwizCatalogue, ADocumentThatIsNotTheOneStatedRefusesThePack)
{
    Pack pack;
    pack.addMetafile("mods/a.pw.toml",
                     metafile("A", "a.jar", "https://h.example/a.jar", "sha256", kSha256));
    packs::PackwizDocuments documents = pack.documents();
    documents.beside["index.toml"] += "\n"; // not the index pack.toml vouches for
    try {
        packs::packwizCatalogue(documents, "https://packs.example/pack.toml");
        FAIL() << "a changed index was read";
    } catch (const packs::PackError &error) {
        EXPECT_EQ(error.fault(), packs::Fault::HashMismatch);
        EXPECT_EQ(error.problem().document, "index.toml");
    }
    documents = pack.documents();
    documents.beside["mods/a.pw.toml"] += "\n";
    try {
        packs::packwizCatalogue(documents, "https://packs.example/pack.toml");
        FAIL() << "a changed metafile was read";
    } catch (const packs::PackError &error) {
        EXPECT_EQ(error.fault(), packs::Fault::HashMismatch);
        EXPECT_EQ(error.problem().document, "mods/a.pw.toml");
    }
}

TEST(PackwizFetch, AMetafileLargerThanAMetafileMayBeIsRefused)
{
    Pack pack;
    QByteArray large = metafile("A", "a.jar", "https://h.example/a.jar", "sha256", kSha256);
    large += "# " + QByteArray(kMaxPackwizMetafileBytes, 'x') + "\n";
    pack.addMetafile("mods/a.pw.toml", large);
    const packs::PackwizDocuments documents = pack.documents();
    QStringList asked;
    const ReadBeside read = [&](const QString &relative) {
        asked << relative;
        return documents.beside.value(relative);
    };
    try {
        fetchPackwizDocuments(documents.pack, read);
        FAIL() << "the metafile was taken";
    } catch (const packs::PackError &error) {
        EXPECT_EQ(error.fault(), packs::Fault::TooLarge);
        EXPECT_EQ(error.problem().document, "mods/a.pw.toml");
        EXPECT_EQ(error.problem().limit, kMaxPackwizMetafileBytes);
    }
    EXPECT_EQ(asked, QStringList({"index.toml", "mods/a.pw.toml"}));
}

// A pack served from the loopback server: /pack/pack.toml, its index and metafiles beside it,
// the files it names under /files/.
class PackwizInstall : public InstallJobTest
{
protected:
    QString serveFile(const QString &name, const QByteArray &bytes)
    {
        m_server.route("/files/" + name, Reply::ok(bytes));
        return m_server.url("/files/" + name);
    }

    // Serves the pack; its address.
    QString servePack(const Pack &pack, const QByteArray &indexBytes = {})
    {
        const QByteArray index = indexBytes.isEmpty() ? pack.index() : indexBytes;
        m_server.route("/pack/pack.toml", Reply::ok(pack.packToml(pack.index())));
        m_server.route("/pack/" + pack.indexPath, Reply::ok(index));
        for (const Pack::File &file : pack.files)
            m_server.route("/pack/" + file.path, Reply::ok(file.bytes));
        return m_server.url("/pack/pack.toml");
    }

    LoadedCatalogue load(const CatalogueRequest &request)
    {
        CatalogueNotes notes;
        return CatalogueSource(request).get(m_document, notes);
    }

    CatalogueRequest request(const QString &url) const
    {
        CatalogueRequest request;
        request.url = url;
        request.cacheFolder = tempPath("cache");
        request.keepForOffline = true;
        return request;
    }

    // The pack of the install test: files of every hash format, sides, options, a file kept on
    // CurseForge, a path leaving the instance, a file of the pack's own.
    Pack valley()
    {
        Pack pack;
        const auto add = [&](const QString &path, const QString &title, const QString &file,
                             const QString &format, const QByteArray &bytes,
                             const QByteArray &more = {}, const QString &declared = {}) {
            const QString url = serveFile(file, bytes);
            pack.addMetafile(path,
                             metafile(title, file, url, format,
                                      declared.isEmpty() ? digest(bytes, format) : declared, more));
        };
        add("mods/lantern.pw.toml", "Lantern", "lantern.jar", "sha1", "lantern");
        add("mods/client/sky.pw.toml", "Sky", "sky.jar", "sha512", "sky", "side = \"client\"\n");
        add("mods/tick.pw.toml", "Tick", "tick.jar", "sha256", "tick", "side = \"server\"\n");
        add("mods/maps.pw.toml", "Maps", "maps.jar", "md5", "maps",
            "[option]\noptional = true\ndefault = true\n");
        add("mods/extra.pw.toml", "Extra", "extra.jar", "sha256", "extra",
            "[option]\noptional = true\n");
        add("mods/bad1.pw.toml", "Bad SHA-1", "bad1.jar", "sha1", "bad1", {}, kSha1);
        add("mods/bad256.pw.toml", "Bad SHA-256", "bad256.jar", "sha256", "bad256", {}, kSha256);
        add("mods/bad512.pw.toml", "Bad SHA-512", "bad512.jar", "sha512", "bad512", {}, kSha512);
        pack.addMetafile("mods/far.pw.toml",
                         "name = \"Far\"\nfilename = \"far.jar\"\n[download]\n"
                         "mode = \"metadata:curseforge\"\nhash-format = \"murmur2\"\n"
                         "hash = \"4242\"\n");
        add("mods/out.pw.toml", "Out", "../../../out.jar", "sha256", "out");
        pack.files.append({"config/quarry.toml", "a = 1\n", false, true});
        return pack;
    }

    // The files under a folder with their bytes, the program's own folder left out.
    xml::XMLDocument m_document;
};

TEST_F(PackwizInstall, APackFromTheServerInstallsItsFiles)
{
    const Pack pack = valley();
    const LoadedCatalogue loaded = load(request(servePack(pack)));
    EXPECT_EQ(loaded.packTitle(), "Lantern Valley 1.2");
    const QList<ModEntry> entries = entriesOf(loaded);
    QStringList titles;
    for (const ModEntry &entry : entries)
        titles << entry.title;
    EXPECT_EQ(titles, QStringList({"Lantern", "Sky", "Tick", "Maps", "Extra", "Bad SHA-1",
                                   "Bad SHA-256", "Bad SHA-512", "Far", "Out", "quarry.toml"}));
    EXPECT_EQ(entries[1].side, Side::Client);
    EXPECT_EQ(entries[2].side, Side::Server);
    EXPECT_EQ(entries[3].optional, Optionality::ChosenByDefault);
    EXPECT_EQ(entries[4].optional, Optionality::LeftOutByDefault);
    EXPECT_EQ(entries[10].url, m_server.url("/pack/config/quarry.toml"));

    InstallOptions options;
    options.side = Side::Client;
    const InstallResult result = install(entries, options);
    QMap<QString, EntryResult> byTitle;
    for (qsizetype i = 0; i < result.entryIndexes.size(); ++i)
        byTitle.insert(entries[result.entryIndexes[i]].title, result.items[i]);
    EXPECT_EQ(byTitle["Lantern"].status, Status::Installed);
    EXPECT_EQ(byTitle["Sky"].status, Status::Installed);
    EXPECT_EQ(byTitle["Tick"].status, Status::Skipped); // the server's
    EXPECT_TRUE(byTitle["Tick"].leftOut);
    EXPECT_EQ(byTitle["Maps"].status, Status::Installed); // chosen by default
    EXPECT_EQ(byTitle["Extra"].status, Status::Skipped);  // not chosen
    EXPECT_TRUE(byTitle["Extra"].leftOut);
    EXPECT_TRUE(byTitle["Bad SHA-1"].reason.startsWith("SHA-1 mismatch"))
        << byTitle["Bad SHA-1"].reason.toStdString();
    EXPECT_TRUE(byTitle["Bad SHA-256"].reason.startsWith("SHA-256 mismatch"));
    EXPECT_TRUE(byTitle["Bad SHA-512"].reason.startsWith("SHA-512 mismatch"));
    for (const char *failed : {"Bad SHA-1", "Bad SHA-256", "Bad SHA-512", "Far", "Out"})
        EXPECT_EQ(byTitle[failed].status, Status::Failed) << failed;
    EXPECT_EQ(byTitle["Far"].reason,
              "This file is on CurseForge, whose files cannot be downloaded without its API.");
    EXPECT_EQ(byTitle["Out"].reason,
              packs::pathFaultText(packs::checkPackPath("mods/../../../out.jar")));
    EXPECT_EQ(byTitle["quarry.toml"].status, Status::Installed);
    EXPECT_EQ(readFile(at("mods/lantern.jar")), "lantern");
    EXPECT_EQ(readFile(at("config/quarry.toml")), "a = 1\n");
    for (const char *absent : {"mods/bad1.jar", "mods/bad256.jar", "mods/bad512.jar",
                               "mods/tick.jar", "mods/extra.jar", "mods/out.jar"})
        EXPECT_FALSE(QFileInfo::exists(at(absent))) << absent;
    EXPECT_FALSE(QFileInfo::exists(tempPath("out.jar")));
    EXPECT_FALSE(QFileInfo::exists(instance() + "/../../out.jar"));
    // Nothing was asked for the files a pack cannot name.
    for (const QByteArray &sent : m_server.requests())
        EXPECT_FALSE(sent.contains("out.jar") || sent.contains("far.jar")) << sent.toStdString();
}

TEST_F(PackwizInstall, FilesLandByPathAPreservedOneIsNeverOverwrittenAndMd5IsChecked)
{
    Pack pack;
    const auto add = [&](const QString &path, const QString &title, const QString &file,
                         const QString &format, const QByteArray &bytes, const QString &declared) {
        pack.addMetafile(path, metafile(title, file, serveFile(file, bytes), format, declared));
    };
    add("mods/client/deep/sky.pw.toml", "Sky", "sky.jar", "sha256", "sky", digest("sky", "sha256"));
    add("mods/maps.pw.toml", "Maps", "maps.jar", "md5", "maps", digest("maps", "md5"));
    add("mods/bad.pw.toml", "Bad MD5", "bad.jar", "md5", "bad", kMd5);
    pack.files.append({"config/kept.toml", "pack's = 1\n", false, true});
    pack.files.append({"config/new.toml", "new = 1\n", false, true});
    writeFile("config/kept.toml", "player's = 1\n");
    const QList<ModEntry> entries = entriesOf(load(request(servePack(pack))));
    const InstallResult result = install(entries);
    QMap<QString, EntryResult> byTitle;
    for (qsizetype i = 0; i < result.entryIndexes.size(); ++i)
        byTitle.insert(entries[result.entryIndexes[i]].title, result.items[i]);
    EXPECT_EQ(readFile(at("mods/client/deep/sky.jar")), "sky");
    EXPECT_FALSE(QFileInfo::exists(at("mods/sky.jar")));
    EXPECT_EQ(readFile(at("mods/maps.jar")), "maps");
    EXPECT_EQ(byTitle["Bad MD5"].status, Status::Failed);
    EXPECT_TRUE(byTitle["Bad MD5"].reason.startsWith("MD5 mismatch"))
        << byTitle["Bad MD5"].reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("mods/bad.jar")));
    EXPECT_EQ(byTitle["kept.toml"].status, Status::Kept);
    EXPECT_EQ(readFile(at("config/kept.toml")), "player's = 1\n");
    EXPECT_EQ(readFile(at("config/new.toml")), "new = 1\n");

    // Nor on the next run, when the pack's file has become the player's.
    writeFile("config/new.toml", "player's too\n");
    install(entries);
    EXPECT_EQ(readFile(at("config/kept.toml")), "player's = 1\n");
    EXPECT_EQ(readFile(at("config/new.toml")), "player's too\n");
    EXPECT_FALSE(QFileInfo::exists(at("config/new.toml.new")));
    EXPECT_FALSE(QFileInfo::exists(at("config/kept.toml.new")));
}

TEST_F(PackwizInstall, ThePackWorksOfflineFromWhatWasSaved)
{
    const Pack pack = valley();
    const QString url = servePack(pack);
    const QList<ModEntry> online = entriesOf(load(request(url)));
    const int requests = int(m_server.requests().size());
    EXPECT_EQ(requests, 2 + 10);              // pack.toml, the index and its ten metafiles
    EXPECT_EQ(m_server.connectionCount(), 1); // one connection kept for them all
    CatalogueRequest offline = request(url);
    offline.offline = true;
    const LoadedCatalogue loaded = load(offline);
    EXPECT_EQ(m_server.requests().size(), requests); // nothing asked
    const QList<ModEntry> entries = entriesOf(loaded);
    ASSERT_EQ(entries.size(), online.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].title, online[i].title);
        EXPECT_EQ(entries[i].url, online[i].url);
        EXPECT_EQ(entries[i].invalidReason, online[i].invalidReason);
    }
    EXPECT_EQ(loaded.packTitle(), "Lantern Valley 1.2");
}

TEST_F(PackwizInstall, AnIndexWhoseHashDiffersRefusesThePack)
{
    const Pack pack = valley();
    const QString url = servePack(pack, pack.index() + "# changed\n");
    try {
        load(request(url));
        FAIL() << "the pack was read";
    } catch (const packs::PackError &error) {
        EXPECT_EQ(error.fault(), packs::Fault::HashMismatch);
        EXPECT_EQ(error.problem().document, "index.toml");
    }
    // Nothing was saved for working offline, and nothing of the pack's files asked for.
    EXPECT_FALSE(QFileInfo::exists(savedCatalogueFolder(tempPath("cache"), url)));
    for (const QByteArray &sent : m_server.requests())
        EXPECT_FALSE(sent.contains(".pw.toml")) << sent.toStdString();
}

TEST_F(PackwizInstall, ALocalPackReadsItsDocumentsFromBesideIt)
{
    Pack pack = valley();
    pack.indexPath = QStringLiteral("meta/index.toml");
    const packs::PackwizDocuments documents = pack.documents();
    for (auto it = documents.beside.cbegin(); it != documents.beside.cend(); ++it)
        writeFile("../pack/" + it.key(), it.value());
    writeFile("../pack/pack.toml", documents.pack);
    const QString packPath = tempPath("pack/pack.toml");
    http::HttpClient client; // not used for a file
    const QMap<QString, QByteArray> read =
        fetchPackwizDocuments(documents.pack, readBeside(client, packPath, nullptr));
    EXPECT_EQ(read, documents.beside);
    EXPECT_EQ(m_server.requests().size(), 0);
    const packs::PackwizCatalogue catalogue =
        packs::packwizCatalogue({documents.pack, read}, packPath);
    const QList<QMap<QString, QString>> entries = entriesOfText(catalogue.xml);
    ASSERT_EQ(entries.size(), pack.files.size());
    EXPECT_EQ(entries.last()["URL"], tempPath("pack/meta/config/quarry.toml"));
}

// A pack.toml given as a file's path: its documents and its own files are the files beside it,
// each of its own files checked against the index's hash; the metafiles' files still come from
// their addresses.
TEST_F(PackwizInstall, ALocalPacksOwnFilesInstallFromBesideItCheckedAgainstTheIndex)
{
    Pack pack;
    pack.indexPath = QStringLiteral("meta/index.toml");
    pack.addMetafile("mods/lantern.pw.toml",
                     metafile("Lantern", "lantern.jar", serveFile("lantern.jar", "lantern"),
                              "sha256", digest("lantern", "sha256")));
    pack.files.append({"config/quarry.toml", "a = 1\n", false});
    pack.files.append({"options.txt", "fov:70\n", false, false, "sha1"});
    pack.files.append({"config/changed.toml", "as listed\n", false, false, "md5"});
    const packs::PackwizDocuments documents = pack.documents();
    for (auto it = documents.beside.cbegin(); it != documents.beside.cend(); ++it)
        writeFile("../pack/" + it.key(), it.value());
    writeFile("../pack/pack.toml", documents.pack);
    writeFile("../pack/meta/config/quarry.toml", "a = 1\n");
    writeFile("../pack/meta/options.txt", "fov:70\n");
    writeFile("../pack/meta/config/changed.toml", "not as listed\n");

    const LoadedCatalogue loaded = load(request(tempPath("pack/pack.toml")));
    EXPECT_EQ(loaded.packTitle(), "Lantern Valley 1.2");
    const QList<ModEntry> entries = entriesOf(loaded);
    ASSERT_EQ(entries.size(), 4);
    for (const bool offline : {false, true}) {
        InstallOptions options;
        options.offline = offline;
        if (offline) {
            // The pack's own files need neither the network nor the cache.
            QDir(at("config")).removeRecursively();
            QFile::remove(at("options.txt"));
        }
        const InstallResult result = install(entries, options);
        ASSERT_EQ(result.items.size(), 4);
        QMap<QString, EntryResult> byTitle;
        for (qsizetype i = 0; i < result.entryIndexes.size(); ++i)
            byTitle.insert(entries[result.entryIndexes[i]].title, result.items[i]);
        EXPECT_EQ(byTitle["quarry.toml"].status, Status::Installed) << offline;
        EXPECT_EQ(byTitle["options.txt"].status, Status::Installed) << offline;
        EXPECT_EQ(byTitle["changed.toml"].status, Status::Failed) << offline;
        EXPECT_TRUE(byTitle["changed.toml"].reason.contains("MD5 mismatch"))
            << byTitle["changed.toml"].reason.toStdString();
        EXPECT_EQ(readFile(at("config/quarry.toml")), "a = 1\n");
        EXPECT_EQ(readFile(at("options.txt")), "fov:70\n");
        EXPECT_FALSE(QFileInfo::exists(at("config/changed.toml")));
    }
    EXPECT_EQ(readFile(at("mods/lantern.jar")), "lantern");
    // Only the metafile's file was asked of a server.
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_TRUE(m_server.requests().first().contains("lantern.jar"));
}

// The program's own word, and exit code, on packs it cannot read.
TEST_F(PackwizInstall, TheCommandLineRefusesANewerPackFormat)
{
    Pack pack = valley();
    pack.packFormat = QStringLiteral("packwiz:2.0.0");
    const QString url = servePack(pack);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", tempPath("config"));
    environment.insert("XDG_CACHE_HOME", tempPath("cache-home"));
    environment.insert("no_proxy", "127.0.0.1");
    const Outcome outcome = runProgram(quarrystoneExe(), {"list", "--catalogue", url}, environment);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_TRUE(outcome.err.contains(
        "This packwiz pack is of format packwiz:2.0.0, newer than the 1.x this program reads"))
        << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(m_server.requests().size(), 1); // pack.toml alone
}

TEST_F(PackwizInstall, TheCommandLineListsAPackByItsName)
{
    const QString url = servePack(valley());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", tempPath("config"));
    environment.insert("XDG_CACHE_HOME", tempPath("cache-home"));
    environment.insert("no_proxy", "127.0.0.1");
    const Outcome outcome = runProgram(quarrystoneExe(), {"list", "--catalogue", url}, environment);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("pack: Lantern Valley 1.2")) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains("Lantern")) << outcome.out.toStdString();
}

// `catalogue import` of a packwiz pack given as a local file: its own files published under
// --files, a file with only an MD5 given its SHA-256 by --fetch (else keeping the MD5, with a
// warning); the catalogue, served, installs what the pack installs.
TEST_F(PackwizInstall, AnImportedCatalogueInstallsWhatThePackDoes)
{
    Pack pack;
    const auto add = [&](const QString &path, const QString &title, const QString &file,
                         const QString &format, const QByteArray &bytes, const QByteArray &more) {
        pack.addMetafile(path, metafile(title, file, serveFile(file, bytes), format,
                                        digest(bytes, format), more));
    };
    add("mods/client/sky.pw.toml", "Sky", "sky.jar", "sha512", "sky", "side = \"client\"\n");
    add("mods/maps.pw.toml", "Maps", "maps.jar", "md5", "maps", {});
    add("mods/extra.pw.toml", "Extra", "extra.jar", "sha1", "extra",
        "[option]\noptional = true\ndefault = true\n");
    pack.addMetafile("mods/far.pw.toml", "name = \"Far\"\nfilename = \"far.jar\"\n[download]\n"
                                         "mode = \"metadata:curseforge\"\n"
                                         "hash-format = \"murmur2\"\nhash = \"4242\"\n");
    pack.files.append({"config/quarry.toml", "a = 1\n", false, true});
    pack.files.append({"options.txt", "fov:70\n", false, false, "sha1"});
    const packs::PackwizDocuments documents = pack.documents();
    for (auto it = documents.beside.cbegin(); it != documents.beside.cend(); ++it)
        writeFile("../pack/" + it.key(), it.value());
    writeFile("../pack/pack.toml", documents.pack);
    writeFile("../pack/config/quarry.toml", "a = 1\n");
    writeFile("../pack/options.txt", "fov:70\n");
    const QString packToml = tempPath("pack/pack.toml");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", tempPath("config"));
    environment.insert("XDG_CACHE_HOME", tempPath("cache-home"));
    environment.insert("no_proxy", "127.0.0.1");
    const auto run = [&](const QStringList &args) {
        return runProgram(quarrystoneExe(), args, environment);
    };
    // check reads the pack as an install does: the file kept on CurseForge is its one fault,
    // and a file with only an MD5 is checked by it.
    const Outcome packCheck = run({"catalogue", "check", packToml});
    EXPECT_EQ(packCheck.exitCode, 1) << packCheck.err.toStdString();
    EXPECT_TRUE(packCheck.out.contains("0 warnings")) << packCheck.out.toStdString();
    EXPECT_TRUE(packCheck.out.contains("This file is on CurseForge"))
        << packCheck.out.toStdString();

    const Outcome weak = run({"catalogue", "import", packToml});
    EXPECT_EQ(weak.exitCode, 0) << weak.err.toStdString();
    EXPECT_TRUE(weak.err.contains("mods/maps.jar keeps the pack's MD5")) << weak.err.toStdString();
    EXPECT_TRUE(weak.err.contains("mods/extra.jar keeps the pack's SHA-1"));
    EXPECT_TRUE(weak.err.contains("config/quarry.toml is left out")) << weak.err.toStdString();
    EXPECT_TRUE(weak.err.contains("mods/far.jar is left out: This file is on CurseForge"));
    EXPECT_TRUE(weak.out.contains("<MD5>" + digest("maps", "md5") + "</MD5>"));

    const QString xml = tempPath("published/mods.xml");
    const QString files = tempPath("published/files");
    const Outcome imported = run({"catalogue", "import", packToml, "-o", xml, "--fetch", "--files",
                                  files, "--base-url", m_server.url("/published/")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    const QByteArray text = readFile(xml);
    for (const char *fetched : {"maps", "extra"})
        EXPECT_TRUE(text.contains("<SHA256>" + digest(fetched, "sha256").toUtf8() + "</SHA256>"))
            << fetched << text.toStdString();
    EXPECT_FALSE(text.contains("<MD5>") || text.contains("<SHA1>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<Preserve>yes</Preserve>"));
    EXPECT_EQ(readFile(files + "/config/quarry.toml"), "a = 1\n");
    EXPECT_EQ(readFile(files + "/options.txt"), "fov:70\n");
    const Outcome check = run({"catalogue", "check", xml});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains("0 errors, 0 warnings")) << check.out.toStdString();

    m_server.route("/published/mods.xml", Reply::ok(text));
    for (const char *name : {"config/quarry.toml", "options.txt"})
        m_server.route(QStringLiteral("/published/") + name,
                       Reply::ok(readFile(files + u'/' + name)));
    const QString direct = tempPath("direct");
    const QString viaCatalogue = tempPath("imported");
    ASSERT_TRUE(QDir().mkpath(direct) && QDir().mkpath(viaCatalogue));
    const Outcome fromPack = run({"install", "--catalogue", packToml, "--instance", direct});
    EXPECT_EQ(fromPack.exitCode, 1) << fromPack.out.toStdString(); // far.jar fails
    const Outcome fromCatalogue =
        run({"install", "--catalogue", m_server.url("/published/mods.xml"), "--instance",
             viaCatalogue});
    EXPECT_EQ(fromCatalogue.exitCode, 0) << fromCatalogue.out.toStdString();
    const QMap<QString, QByteArray> installed = instanceFiles(direct);
    EXPECT_EQ(instanceFiles(viaCatalogue), installed);
    EXPECT_EQ(installed.keys(), QStringList({"config/quarry.toml", "mods/client/sky.jar",
                                             "mods/extra.jar", "mods/maps.jar", "options.txt"}));
}

} // namespace
