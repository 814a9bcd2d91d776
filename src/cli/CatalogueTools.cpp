#include "cli/CatalogueTools.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/Freshness.h"
#include "catalogue/SignedCatalogue.h"
#include "cli/CatalogueCheck.h"
#include "cli/CatalogueMaker.h"
#include "cli/CatalogueStamp.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "install/FilePlace.h"
#include "install/LocalFiles.h"
#include "install/ModEntry.h"
#include "install/ModTypes.h"
#include "packs/PackFormat.h"
#include "platform/Error.h"
#include "platform/download/WebCopy.h"
#include "platform/fs/FileSystem.h"
#include "platform/http/Charset.h"
#include "platform/http/HttpClient.h"
#include "platform/sign/Minisign.h"
#include "platform/xml/XMLDocument.h"
#include "run/CatalogueSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace qs::cli {

namespace {

// The catalogue commands tell errors in the console's form (control characters escaped).
void tellError(const QString &text)
{
    cli::printError(consoleText(text));
}

bool writeBytes(const QByteArray &bytes)
{
    if (writeTo(stdout, bytes))
        return true;
    tellError(QStringLiteral("cannot write the output"));
    return false;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

QList<ModEntry> entriesOf(const QString &text)
{
    xml::XMLDocument document;
    const IXMLModsTypePtr mods = loadCatalogue(document, text);
    return readModEntries(*mods);
}

// An old entry's Side or Optional that is none of the catalogue's words cannot be written
// again: told, so that make --from never changes what an entry is for without a word.
void tellUnkeptChoices(const QString &from, const QList<ModEntry> &old)
{
    const QString unknownWords[] = {
        QCoreApplication::translate("qs::ModEntry", "Side is not one of both, client or server"),
        QCoreApplication::translate("qs::ModEntry", "Optional is not one of no, on or off"),
    };
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (std::find(std::begin(unknownWords), std::end(unknownWords), old[i].invalidReason) !=
            std::end(unknownWords))
            printNote(QStringLiteral("%1: entry #%2 (%3): %4; the new catalogue leaves it out")
                          .arg(from)
                          .arg(i)
                          .arg(old[i].title, old[i].invalidReason));
    }
}

void reportSignatureError(const SignatureError &error)
{
    printNote(QStringLiteral("signature check: ") + error.detail());
    tellError(error.message());
}

} // namespace

QString readCatalogueFile(const QString &path, const QString &pinnedKey, QString *trustedComment)
{
    const QByteArray bytes = readBytes(path);
    if (!pinnedKey.isEmpty()) {
        const std::optional<sign::PublicKey> key = sign::parsePublicKey(pinnedKey);
        if (!key)
            throw SignatureError(QStringLiteral("the pinned key is not a minisign public key"));
        const QString signaturePath = path + QStringLiteral(".minisig");
        QFile signature(signaturePath);
        if (!signature.open(QIODevice::ReadOnly))
            throw SignatureError(QStringLiteral("no signature at %1: %2")
                                     .arg(signaturePath, signature.errorString()));
        const sign::Verification verification = sign::verify(*key, bytes, signature.readAll());
        if (!verification.valid)
            throw SignatureError(verification.problem);
        if (trustedComment)
            *trustedComment = verification.trustedComment;
    }
    return http::decodeBody(bytes, "application/xml");
}

// ---- catalogue make ----------------------------------------------------------------------

int runCatalogueMake(const CatalogueMakeArguments &args)
{
    StampValues stamp;
    try {
        stamp = stampValues(args.freshness, QDateTime::currentDateTimeUtc());
    } catch (const UsageError &usage) {
        printUsageError(usage);
        return ExitUsage;
    }
    if (!fs::directoryExists(args.packFolder)) {
        tellError(QStringLiteral("'%1' is not an existing folder\n"
                                 "Try 'quarrystone catalogue --help'.")
                      .arg(args.packFolder));
        return ExitUsage;
    }
    if (!isWebAddress(args.baseUrl)) {
        tellError(QStringLiteral("--base-url '%1' is not an http or https address\n"
                                 "Try 'quarrystone catalogue --help'.")
                      .arg(args.baseUrl));
        return ExitUsage;
    }
    QStringList mirrorBases;
    for (const QString &base : args.mirrorBases) {
        if (!isWebAddress(base)) {
            tellError(QStringLiteral("--mirror '%1' is not an http or https address\n"
                                     "Try 'quarrystone catalogue --help'.")
                          .arg(base));
            return ExitUsage;
        }
        mirrorBases.append(base.trimmed());
    }
    QList<ModEntry> old;
    if (!args.from.isEmpty()) {
        try {
            old = entriesOf(readCatalogueFile(args.from));
        } catch (const Error &error) {
            tellError(error.message());
            return ExitCatalogue;
        }
        tellUnkeptChoices(args.from, old);
    }

    const QList<PackFile> files = packFiles(args.packFolder);
    if (files.isEmpty())
        tellError(QStringLiteral(
                      "no files in %1/Mods, CoreMod, JarMods, Config, ResourcePacks or ShaderPacks")
                      .arg(args.packFolder));
    QString error;
    const QList<QString> digests = packDigests(files, error);
    if (!error.isEmpty()) {
        tellError(error);
        return ExitItemsFailed;
    }
    QList<ModEntry> fresh;
    for (qsizetype i = 0; i < files.size(); ++i) {
        ModEntry entry = freshEntry(files[i], args.baseUrl.trimmed(), mirrorBases);
        entry.sha256 = digests[i];
        entry.size = QFileInfo(files[i].path).size();
        fresh.append(entry);
    }
    const QByteArray xml = stampCatalogue(catalogueXml(arrangeEntries(fresh, old)), stamp);

    if (args.output.isEmpty())
        return writeBytes(xml) ? ExitOk : ExitOutputFailed;
    QSaveFile out(args.output);
    if (!out.open(QIODevice::WriteOnly) || out.write(xml) != xml.size() || !out.commit()) {
        tellError(QStringLiteral("cannot write %1: %2").arg(args.output, out.errorString()));
        return ExitOutputFailed;
    }
    return ExitOk;
}

// ---- catalogue check ---------------------------------------------------------------------

namespace {

// --timeout, else the request's own default: checking a catalogue reads no settings file.
std::chrono::milliseconds timeoutOr(const CatalogueCheckArguments &args,
                                    std::chrono::seconds fallback)
{
    if (args.timeout >= 0)
        return std::chrono::seconds(args.timeout);
    return fallback;
}

struct FetchOptions
{
    std::chrono::milliseconds timeout;
    bool signedCatalogue = false; // no download reads more than its entry's Size
};

// The file at `address` (the entry's URL or one of its mirrors, saved under the URL's name as
// an install would) compared with the entry; a mirror's findings name it. Of a signed
// catalogue no more than the declared size is read, as an install would.
QList<Finding> fetchAndCompare(int index, const ModEntry &entry, const QString &address,
                               const QString &folder, const FetchOptions &options)
{
    download::WebCopyItem wanted{address, fs::includeTrailingPathDelimiter(folder)};
    wanted.fileName = placeOf(entry, nullptr).relative.section(u'/', -1);
    if (options.signedCatalogue)
        wanted.expected.size = entry.size;
    const download::ItemResult item = downloadOne(wanted, options.timeout);
    QList<Finding> findings;
    if (item.status != download::ItemResult::Status::Downloaded) {
        findings = {Finding{Finding::Severity::Error, index, entry.title,
                            QStringLiteral("download failed: %1").arg(item.reason)}};
    } else {
        const FileDigests read =
            readDigests(item.path, !entry.sha512.isEmpty(), !entry.sha1.isEmpty());
        findings =
            checkDownload(index, entry, QFileInfo(item.path).size(),
                          entry.sha256.isEmpty() ? QString() : read.sha256, read.sha512, read.sha1);
        QFile::remove(item.path);
    }
    if (address != entry.url) {
        for (Finding &finding : findings)
            finding.text = QStringLiteral("Mirror '%1': %2").arg(address, finding.text);
    }
    return findings;
}

// Downloads the file of every entry that would be downloaded, from its URL and each of its
// mirrors, one after another, into a temporary folder that goes away afterwards; nothing is
// installed.
QList<Finding> fetchFindings(const QList<ModEntry> &entries, const FetchOptions &options)
{
    QList<Finding> findings;
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        tellError(QStringLiteral("cannot make a temporary folder: ") + scratch.errorString());
        return {Finding{Finding::Severity::Error, -1, {}, QStringLiteral("nothing was fetched")}};
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ModEntry &entry = entries[i];
        if (!installSubfolder(entry.modType) || !entry.invalidReason.isEmpty() ||
            placeOf(entry, nullptr).relative.isEmpty() || !isWebAddress(entry.url) ||
            (options.signedCatalogue && !entry.declaresBounds()))
            continue; // already a finding; the installer would not fetch it either
        for (const QString &address : QStringList{entry.url} + entry.mirrors) {
            if (address != entry.url && !isWebAddress(address))
                continue; // already a finding
            printNote(QStringLiteral("fetching %1 of %2: %3")
                          .arg(i + 1)
                          .arg(entries.size())
                          .arg(address));
            findings += fetchAndCompare(int(i), entry, address, scratch.path(), options);
        }
    }
    return findings;
}

} // namespace

namespace {

// The bytes of a local file, enough to tell its format by; "" when it cannot be read (the
// catalogue's reader then says why).
QByteArray readHead(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(http::HttpClient::kMaxBodySize)
                                          : QByteArray();
}

// A Modrinth pack, a packwiz pack, or a CurseForge modpack, which the catalogue source reads
// (or refuses).
bool isPackFromElsewhere(const QByteArray &bytes)
{
    return packs::looksLikeZip(bytes) || packs::formatOf(bytes) == packs::PackFormat::Packwiz;
}

// A pack from elsewhere's entries as an install reads them: as our catalogue, through the
// catalogue source. Throws as CatalogueSource::accept() does.
QList<ModEntry> packEntries(const CatalogueRequest &request, const FetchedCatalogue &fetched,
                            QString &trustedComment)
{
    xml::XMLDocument document;
    CatalogueNotes notes;
    trustedComment = fetched.trustedComment;
    return entriesOf(CatalogueSource(request).accept(document, fetched, notes));
}

} // namespace

int runCatalogueCheck(const CatalogueCheckArguments &args)
{
    QList<ModEntry> entries;
    QList<Finding> stampFindings;
    try {
        QString text;
        QString trustedComment;
        bool pack = false; // a pack from elsewhere, read as our catalogue
        if (isWebAddress(args.target)) {
            // The address as given, for no instance and no state file: an author's check.
            CatalogueRequest request;
            request.url = args.target;
            request.pinnedKey = args.catalogueKey;
            request.timeout = timeoutOr(args, net::kCatalogueTimeout);
            request.form = CatalogueForm::Text;
            http::HttpClient client;
            CatalogueNotes notes; // a signature that does not hold is told from its error
            const FetchedCatalogue fetched = CatalogueSource(request).fetch(client, notes);
            pack = isPackFromElsewhere(fetched.body);
            if (pack)
                entries = packEntries(request, fetched, trustedComment);
            text = fetched.text;
            trustedComment = fetched.trustedComment;
        } else {
            if (isPackFromElsewhere(readHead(args.target))) {
                CatalogueRequest request;
                request.url = args.target;
                request.pinnedKey = args.catalogueKey;
                request.form = CatalogueForm::Text;
                CatalogueNotes notes;
                http::HttpClient unused; // a local file asks no server
                entries = packEntries(request, CatalogueSource(request).fetch(unused, notes),
                                      trustedComment);
                pack = true;
            } else {
                text = readCatalogueFile(args.target, args.catalogueKey, &trustedComment);
            }
        }
        if (!args.catalogueKey.isEmpty())
            printNote(QStringLiteral("signature verified; trusted comment: ") + trustedComment);
        xml::XMLDocument document;
        IXMLModsTypePtr mods; // our own catalogue's; a pack from elsewhere has no stamp
        if (!pack) {
            mods = loadCatalogue(document, text);
            entries = readModEntries(*mods);
        }
        // Freshness matters only to players who pin a key: with one given, or a signature
        // published beside the file.
        const bool signedCatalogue = !args.catalogueKey.isEmpty() ||
                                     (!isWebAddress(args.target) &&
                                      QFileInfo::exists(args.target + QStringLiteral(".minisig")));
        if (signedCatalogue && mods)
            stampFindings = checkStamp(readStamp(*mods), QDateTime::currentDateTimeUtc());
    } catch (const SignatureError &error) {
        reportSignatureError(error);
        return ExitCatalogue;
    } catch (const Error &error) {
        tellError(error.message());
        return ExitCatalogue;
    }

    // A signature that does not hold has ended the check already.
    const bool signedCatalogue = !args.catalogueKey.isEmpty();
    QList<Finding> findings = stampFindings + checkEntries(entries, signedCatalogue);
    if (args.fetch) {
        findings += fetchFindings(entries, {timeoutOr(args, net::kFileTimeout), signedCatalogue});
        std::stable_sort(findings.begin(), findings.end(),
                         [](const Finding &a, const Finding &b) { return a.index < b.index; });
    }
    QString report;
    for (const Finding &finding : findings)
        report += args.json ? jsonFindingLine(finding) : escapeField(findingLine(finding)) + u'\n';
    report += args.json ? jsonCheckSummaryLine(findings, entries.size())
                        : checkSummary(findings, entries.size()) + u'\n';
    if (!writeBytes(report.toUtf8()))
        return ExitOutputFailed;
    return hasErrors(findings) ? ExitCheckFailed : ExitOk;
}

download::ItemResult downloadOne(const download::WebCopyItem &item,
                                 std::chrono::milliseconds timeout)
{
    download::WebCopy webCopy;
    webCopy.setTimeout(timeout);
    webCopy.addItem(item);
    download::BatchResult batch;
    QObject::connect(&webCopy, &download::WebCopy::finished,
                     [&](const download::BatchResult &result) { batch = result; });
    job::exec(webCopy, [&] { webCopy.ThreadExecute(); });
    return batch.items.value(0);
}

} // namespace qs::cli
