#include "cli/CatalogueImport.h"

#include "catalogue/CatalogueFetch.h"
#include "cli/CatalogueCheck.h"
#include "cli/CatalogueMaker.h"
#include "cli/CatalogueRequest.h"
#include "cli/CatalogueTools.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "install/FilePlace.h"
#include "install/ModEntry.h"
#include "packs/PackFormat.h"
#include "platform/Error.h"
#include "platform/download/ContentCheck.h"
#include "platform/fs/FileSystem.h"
#include "platform/http/HttpClient.h"
#include "platform/net/Net.h"
#include "platform/xml/XMLDocument.h"
#include "platform/zip/ZipArchive.h"
#include "run/CatalogueSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace qs::cli {

namespace {

// A file could not be read, fetched or written: the import ends without writing its catalogue.
class ImportFailure : public Error
{
public:
    using Error::Error;
};

void tellImportError(const QString &text)
{
    printError(consoleText(text));
}

void warnOfEntry(const QString &text)
{
    printNote(QStringLiteral("warning: ") + text);
}

// How an entry is named in what the import tells: its place in the instance, else its title.
QString nameOf(const ModEntry &entry)
{
    return entry.path.isEmpty() ? entry.title : entry.path;
}

// The address of `relative` under the base URL: each step percent-encoded as UTF-8.
QString publishedUrl(const QString &baseUrl, const QString &relative)
{
    QString url = baseUrl.trimmed();
    if (!url.endsWith(u'/'))
        url += u'/';
    QStringList steps;
    for (const QString &step : relative.split(u'/'))
        steps.append(QString::fromLatin1(QUrl::toPercentEncoding(step)));
    return url + steps.join(u'/');
}

// The pack's own files, as the install takes them: from the pack's archive, else from beside
// the local pack; each checked against what the pack says of it.
class OwnFiles
{
public:
    explicit OwnFiles(const LoadedCatalogue &loaded) : m_archiveBytes(loaded.packArchive) {}

    QByteArray bytesOf(const ModEntry &entry)
    {
        QByteArray bytes;
        if (!entry.packFile.isEmpty()) {
            if (!m_archive)
                m_archive.emplace(zip::ZipArchive::fromBytes(m_archiveBytes));
            bytes = m_archive->read(entry.packFile); // never past the size it declares
        } else {
            QFile file(entry.localFile);
            if (!file.open(QIODevice::ReadOnly))
                throw ImportFailure(
                    QStringLiteral("cannot read %1: %2").arg(entry.localFile, file.errorString()));
            bytes = file.readAll();
        }
        download::ContentCheck check(
            {entry.size, entry.sha1, entry.sha256, entry.sha512, entry.md5});
        check.add(bytes.constData(), bytes.size());
        if (const QString verdict = check.verdict(); !verdict.isEmpty())
            throw ImportFailure(QStringLiteral("%1: %2").arg(nameOf(entry), verdict));
        return bytes;
    }

private:
    const QByteArray m_archiveBytes;
    std::optional<zip::ZipArchive> m_archive;
};

// Where an own file is published, relative to --files DIR: its place in the instance, under
// the archive's folder for a Modrinth override ("client-overrides/servers.dat"), so that the
// two sides' versions of one file never meet.
QString publishedName(const ModEntry &entry, const QString &relative)
{
    if (entry.packFile.isEmpty())
        return relative;
    return entry.packFile.section(u'/', 0, 0) + u'/' + relative;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    if (!fs::forceDirectories(QFileInfo(path).path()))
        throw ImportFailure(
            QStringLiteral("cannot make the folder %1").arg(QFileInfo(path).path()));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw ImportFailure(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
}

// What a download of an entry's file came to: its SHA-256 and size.
struct Fetched
{
    QString sha256;
    qint64 size = -1;
};

// Downloads an entry's file (its URL, then its mirrors) into `folder`, checked against the
// hashes and size the pack gives, as an install would.
Fetched fetchFile(const ModEntry &entry, const QString &name, const QString &folder,
                  std::chrono::milliseconds timeout)
{
    download::WebCopyItem wanted{entry.url, fs::includeTrailingPathDelimiter(folder)};
    wanted.fileName = name;
    wanted.mirrors = entry.mirrors;
    wanted.expected = {entry.size, entry.sha1, entry.sha256, entry.sha512, entry.md5};
    const download::ItemResult item = downloadOne(wanted, timeout);
    if (item.status != download::ItemResult::Status::Downloaded || item.sha256.isEmpty())
        throw ImportFailure(
            QStringLiteral("%1: download failed: %2").arg(nameOf(entry), item.reason));
    const Fetched fetched{item.sha256, QFileInfo(item.path).size()};
    QFile::remove(item.path);
    return fetched;
}

// The hash the entry keeps when the pack gives no SHA-256 or SHA-512: "SHA-1", "MD5" or "".
QString weakHashName(const ModEntry &entry)
{
    if (!entry.sha1.isEmpty())
        return QStringLiteral("SHA-1");
    return entry.md5.isEmpty() ? QString() : QStringLiteral("MD5");
}

// The entries of the catalogue the import writes.
QList<ModEntry> importedEntries(const LoadedCatalogue &loaded, const CatalogueImportArguments &args)
{
    OwnFiles own(loaded);
    std::optional<QTemporaryDir> scratch;
    QHash<QString, Fetched> fetchedByUrl; // a file of two sides' entries is fetched once
    const auto timeout = args.timeout >= 0
                             ? std::chrono::milliseconds(std::chrono::seconds(args.timeout))
                             : std::chrono::milliseconds(net::kFileTimeout);
    QList<ModEntry> result;
    for (ModEntry entry : entriesOf(loaded)) {
        const FilePlace place = placeOf(entry, nullptr);
        const QString reason = !entry.invalidReason.isEmpty() ? entry.invalidReason : place.reason;
        if (!reason.isEmpty()) {
            warnOfEntry(QStringLiteral("%1 is left out: %2").arg(nameOf(entry), reason));
            continue;
        }
        if (!entry.packFile.isEmpty() || !entry.localFile.isEmpty()) {
            if (args.filesDir.isEmpty()) {
                warnOfEntry(QStringLiteral("%1 is left out: it is a file of the pack itself, which "
                                           "--files DIR and --base-url URL publish")
                                .arg(nameOf(entry)));
                continue;
            }
            const QByteArray bytes = own.bytesOf(entry);
            const QString name = publishedName(entry, place.relative);
            writeFile(QDir(args.filesDir).filePath(name), bytes);
            download::ContentCheck digest({});
            digest.add(bytes.constData(), bytes.size());
            digest.verdict();
            entry.url = publishedUrl(args.baseUrl, name);
            entry.mirrors.clear();
            entry.sha256 = digest.sha256();
            entry.sha512.clear();
            entry.sha1.clear();
            entry.md5.clear();
            entry.size = bytes.size();
            entry.packFile.clear();
            entry.localFile.clear();
        } else if (entry.sha256.isEmpty() && entry.sha512.isEmpty()) {
            const QString weak = weakHashName(entry);
            if (!args.fetch) {
                warnOfEntry(
                    weak.isEmpty()
                        ? QStringLiteral("%1 has no hash: --fetch downloads the file to take its "
                                         "SHA-256")
                              .arg(nameOf(entry))
                        : QStringLiteral("%1 keeps the pack's %2: --fetch downloads the file to "
                                         "take its SHA-256")
                              .arg(nameOf(entry), weak));
            } else {
                auto known = fetchedByUrl.constFind(entry.url);
                if (known == fetchedByUrl.cend()) {
                    if (!scratch) {
                        scratch.emplace();
                        if (!scratch->isValid())
                            throw ImportFailure(QStringLiteral("cannot make a temporary folder: ") +
                                                scratch->errorString());
                    }
                    printNote(QStringLiteral("fetching %1").arg(entry.url));
                    known = fetchedByUrl.insert(entry.url,
                                                fetchFile(entry, place.relative.section(u'/', -1),
                                                          scratch->path(), timeout));
                }
                entry.sha256 = known->sha256;
                entry.size = known->size;
                entry.sha1.clear();
                entry.md5.clear();
            }
        }
        result.append(entry);
    }
    return result;
}

} // namespace

int runCatalogueImport(const CatalogueImportArguments &args)
{
    if (!args.baseUrl.isEmpty() && !isWebAddress(args.baseUrl)) {
        tellImportError(QStringLiteral("--base-url '%1' is not an http or https address\n"
                                       "Try 'quarrystone catalogue --help'.")
                            .arg(args.baseUrl));
        return ExitUsage;
    }
    // The address or file as given, for no instance and no state file, as check reads it.
    CatalogueRequest request;
    request.url = args.source;
    if (args.timeout >= 0)
        request.timeout = std::chrono::seconds(args.timeout);
    xml::XMLDocument document;
    LoadedCatalogue loaded;
    try {
        CatalogueNotes notes;
        http::HttpClient client;
        const CatalogueSource source(request);
        const FetchedCatalogue fetched = source.fetch(client, notes);
        const packs::PackFormat format = packs::formatOf(fetched.body);
        if (format == packs::PackFormat::Catalogue || format == packs::PackFormat::Unknown)
            throw Error(QStringLiteral("%1 is not a Modrinth or packwiz pack").arg(args.source));
        loaded = source.accept(document, fetched, notes);
    } catch (const Error &error) {
        tellImportError(catalogueErrorText(error));
        return ExitCatalogue;
    }
    QByteArray xml;
    try {
        xml = catalogueXml(importedEntries(loaded, args));
    } catch (const Error &error) {
        tellImportError(error.message());
        return ExitItemsFailed;
    }
    if (args.output.isEmpty())
        return writeTo(stdout, xml) ? ExitOk : ExitOutputFailed;
    QSaveFile out(args.output);
    if (!out.open(QIODevice::WriteOnly) || out.write(xml) != xml.size() || !out.commit()) {
        tellImportError(QStringLiteral("cannot write %1: %2").arg(args.output, out.errorString()));
        return ExitOutputFailed;
    }
    return ExitOk;
}

} // namespace qs::cli
