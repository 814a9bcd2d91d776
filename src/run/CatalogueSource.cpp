#include "run/CatalogueSource.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/SavedCatalogue.h"
#include "install/CatalogueTrust.h"
#include "packs/PackError.h"
#include "packs/PackFormat.h"
#include "packs/PackPath.h"
#include "packs/PackwizCatalogue.h"
#include "platform/http/Charset.h"
#include "platform/http/HttpClient.h"
#include "platform/xml/XMLDocument.h"
#include "run/ModrinthPack.h"
#include "run/PackwizFetch.h"
#include "run/RunSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <utility>

namespace qs {

CatalogueRequest catalogueRequest(const RunSettings &settings)
{
    CatalogueRequest request;
    request.url = settings.catalogueUrl;
    request.pinnedKey = settings.catalogueKey;
    if (settings.timeout)
        request.timeout = *settings.timeout;
    request.cacheFolder = settings.cacheMaxBytes > 0 ? settings.cacheFolder : QString();
    request.freshnessState = settings.freshnessState;
    return request;
}

namespace {

// A packwiz pack.toml: told by content, as every format is. An archive is another format's.
bool isPackwiz(const QByteArray &body)
{
    return !packs::looksLikeZip(body) && packs::formatOf(body) == packs::PackFormat::Packwiz;
}

// Neither a pack from elsewhere nor an archive: what loadPack() hands to the catalogue reader.
bool isOwnCatalogue(const QByteArray &body)
{
    const packs::PackFormat format = packs::formatOf(body);
    return format != packs::PackFormat::CurseForge && format != packs::PackFormat::Modrinth &&
           !isPackwiz(body);
}

// The catalogue from a server that is set aside before it is parsed in place, at least.
constexpr qsizetype kSetAsideFrom = qsizetype(8) << 20;

// `bytes` written to a file in `folder` that has no name (where the system allows it; else one
// removed when the file is closed): nothing is left of it once it is closed, even by a run that
// is killed. Nothing when the folder is "" or the file cannot be written.
std::unique_ptr<QTemporaryFile> setAsideIn(const QString &folder, const QByteArray &bytes)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.catalogue.XXXXXX"));
    // The name is never asked for: on Linux the file then stays unnamed (O_TMPFILE).
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush())
        return nullptr;
    return file;
}

FetchedCatalogue fetchOnline(const CatalogueRequest &request, http::HttpClient &client,
                             CatalogueNotes &notes, const std::atomic<bool> *cancelled)
{
    client.setTimeout(request.timeout.value_or(http::HttpClient::kTimeout));
    try {
        FetchedCatalogue fetched =
            fetchCatalogue(client, request.url, request.pinnedKey, cancelled, request.form);
        // A packwiz pack names its index and metafiles: fetched here too, with the same client,
        // so that the window's worker thread makes every request and accept() makes none.
        if (isPackwiz(fetched.body))
            fetched.documents =
                fetchPackwizDocuments(fetched.body, readBeside(client, request.url, cancelled));
        return fetched;
    } catch (const SignatureError &error) {
        notes.append({CatalogueNote::Kind::SignatureFailed, error.detail()});
        throw;
    } catch (const Error &error) {
        if (const QString expired = notModifiedRefusal(error, request.pinnedKey,
                                                       request.freshnessState, request.instance);
            !expired.isEmpty())
            throw Error(expired);
        throw;
    }
}

// The bytes of a local file, read whole but never past `limit`.
QByteArray readBounded(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QCoreApplication::translate("qs::CatalogueSource", "Cannot read %1: %2")
                        .arg(path, file.errorString()));
    // Sized by what the file holds, as far as it tells (a pipe tells nothing): the bytes may
    // become the parsed document's own storage, and stay as long as it.
    const qint64 told = file.size();
    QByteArray bytes = file.read(told > 0 && told < limit ? told + 1 : limit + 1);
    if (told > 0 && bytes.size() > told && bytes.size() <= limit) // it grew meanwhile
        bytes += file.read(limit + 1 - bytes.size());
    if (bytes.size() > limit)
        throw Error(QCoreApplication::translate("qs::CatalogueSource",
                                                "%1 is larger than the %2 bytes it may be")
                        .arg(path)
                        .arg(limit));
    if (file.error() != QFileDevice::NoError)
        throw Error(QCoreApplication::translate("qs::CatalogueSource", "Cannot read %1: %2")
                        .arg(path, file.errorString()));
    return bytes;
}

// A catalogue or pack in a local file: read as it is, online or offline alike (it asks no
// server), bounded as a reply is; under a pinned key its signature is the file beside it. A
// local file is never saved for working offline, nor does the 304 rule concern it.
FetchedCatalogue fetchFile(const CatalogueRequest &request, CatalogueNotes &notes)
{
    FetchedCatalogue fetched;
    fetched.body = readBounded(request.url, http::HttpClient::kMaxBodySize);
    if (request.form == CatalogueForm::Utf8)
        fetched.utf8 = http::decodeBodyToUtf8(fetched.body, {});
    else
        fetched.text = http::decodeBody(fetched.body, {});
    if (request.pinnedKey.isEmpty())
        return fetched;
    try {
        const QString signature = request.url + QStringLiteral(".minisig"); // beside the file
        if (!QFile::exists(signature))
            throw SignatureError(QStringLiteral("no signature at %1").arg(signature));
        fetched.signature = readBounded(signature, http::HttpClient::kMaxBodySize);
        verifySignature(fetched, request.pinnedKey);
    } catch (const SignatureError &error) {
        notes.append({CatalogueNote::Kind::SignatureFailed, error.detail()});
        throw;
    }
    return fetched;
}

FetchedCatalogue fetchSaved(const CatalogueRequest &request, CatalogueNotes &notes)
{
    try {
        return savedCatalogue(request.cacheFolder, request.url, request.pinnedKey, request.form);
    } catch (const SignatureError &error) {
        notes.append({CatalogueNote::Kind::SavedSignatureFailed, error.detail()});
        throw;
    }
}

// Reads what was fetched as a pack: the one place where a pack's format is told (by its
// content) and read. A pack from elsewhere becomes this program's catalogue, what that cannot
// say kept beside it; anything else is handed to the catalogue reader, whose own errors then
// apply.
void loadPack(xml::XMLDocument &document, const FetchedCatalogue &fetched, const QString &address,
              CatalogueForm form, LoadedCatalogue &loaded)
{
    const packs::PackFormat format = packs::formatOf(fetched.body);
    if (format == packs::PackFormat::CurseForge)
        throw packs::PackError(packs::Problem{packs::Fault::CurseForgeModpack});
    if (format == packs::PackFormat::Modrinth) {
        const packs::PackCatalogue pack = readModrinthPack(fetched.body);
        loaded.mods = loadCatalogue(document, pack.xml);
        for (qsizetype i = 0; i < pack.extras.size(); ++i)
            if (pack.extras[i] != packs::EntryExtras{})
                loaded.extras.insert(i, pack.extras[i]);
        loaded.packArchive = fetched.body;
        loaded.packName = pack.name;
        loaded.packVersion = pack.version;
        return;
    }
    if (isPackwiz(fetched.body)) {
        const packs::PackwizCatalogue pack =
            packs::packwizCatalogue({fetched.body, fetched.documents}, address);
        loaded.mods = loadCatalogue(document, pack.xml);
        for (auto it = pack.failures.cbegin(); it != pack.failures.cend(); ++it)
            loaded.extras[it.key()].invalidReason = it.value();
        // A local pack's own files are the files beside it: no server can be asked for them.
        if (isLocalSource(address))
            for (auto it = pack.ownFiles.cbegin(); it != pack.ownFiles.cend(); ++it)
                loaded.extras[it.key()].localFile = it.value();
        loaded.packName = pack.title; // its name and version, as the pack gives them
        return;
    }
    loaded.mods = form == CatalogueForm::Utf8
                      ? loadCatalogue(document, fetched.utf8, fetched.cut, address)
                      : loadCatalogue(document, fetched.text, fetched.cut, address);
}

} // namespace

bool isLocalSource(const QString &address)
{
    // A text that is neither an address nor a file stays the HTTP client's to refuse, as it
    // always was ("Invalid URL: ...").
    return !address.isEmpty() && !address.contains(QStringLiteral("://")) &&
           (QDir::isAbsolutePath(address) || QFileInfo::exists(address));
}

FetchedCatalogue CatalogueSource::fetch(http::HttpClient &client, CatalogueNotes &notes,
                                        const std::atomic<bool> *cancelled) const
{
    if (isLocalSource(m_request.url)) {
        FetchedCatalogue fetched = fetchFile(m_request, notes);
        // A packwiz pack's index and metafiles are the files beside it, read here as they are
        // fetched online (the client is not used for them).
        if (isPackwiz(fetched.body))
            fetched.documents =
                fetchPackwizDocuments(fetched.body, readBeside(client, m_request.url, cancelled));
        return fetched;
    }
    return m_request.offline ? fetchSaved(m_request, notes)
                             : fetchOnline(m_request, client, notes, cancelled);
}

LoadedCatalogue CatalogueSource::accept(xml::XMLDocument &document, const FetchedCatalogue &fetched,
                                        CatalogueNotes &notes) const
{
    LoadedCatalogue loaded = started(fetched, notes);
    loadPack(document, fetched, m_request.url, m_request.form, loaded);
    return finished(std::move(loaded), notes);
}

LoadedCatalogue CatalogueSource::accept(xml::XMLDocument &document, FetchedCatalogue &&fetched,
                                        CatalogueNotes &notes) const
{
    // Only this program's catalogue is parsed from the text as it came, and only when its
    // bytes are not needed after the parse (they are when it is saved for working offline) and
    // can be had again for the message of one that is not well-formed: a local file is read
    // again; a large catalogue from a server is first set aside in an unnamed file of the
    // cache, which goes when the parse is done.
    const bool local = isLocalSource(m_request.url);
    const bool saved = m_request.keepForOffline && !m_request.offline && !fetched.cut && !local;
    if (m_request.form != CatalogueForm::Utf8 || saved || !isOwnCatalogue(fetched.body))
        return accept(document, std::as_const(fetched), notes);
    std::unique_ptr<QTemporaryFile> setAside;
    if (!local && (fetched.utf8.size() < kSetAsideFrom ||
                   !(setAside = setAsideIn(m_request.cacheFolder, fetched.utf8))))
        return accept(document, std::as_const(fetched), notes);
    QByteArray utf8 = std::exchange(fetched.utf8, QByteArray());
    fetched.body = QByteArray(); // the same bytes when the text needed no decoding
    LoadedCatalogue loaded = started(fetched, notes);
    const QString path = m_request.url;
    const std::function<QByteArray()> written = [&]() -> QByteArray {
        if (!local)
            return setAside->seek(0) ? setAside->readAll() : QByteArray();
        return http::decodeBodyToUtf8(readBounded(path, http::HttpClient::kMaxBodySize), {});
    };
    loaded.mods = loadCatalogue(document, std::move(utf8), written, fetched.cut, path);
    setAside.reset();
    return finished(std::move(loaded), notes);
}

LoadedCatalogue CatalogueSource::started(const FetchedCatalogue &fetched,
                                         CatalogueNotes &notes) const
{
    if (fetched.verified)
        notes.append({CatalogueNote::Kind::Signed, fetched.trustedComment, fetched.keyId});
    return LoadedCatalogue{nullptr, fetched, std::nullopt};
}

// Checks the loaded catalogue's freshness and, when asked, saves it for working offline.
LoadedCatalogue CatalogueSource::finished(LoadedCatalogue loaded, CatalogueNotes &notes) const
{
    const FetchedCatalogue &fetched = loaded.fetched;
    const FreshnessVerdict verdict = checkFreshness(fetched, *loaded.mods, m_request.freshnessState,
                                                    m_request.instance, m_request.allowOlder);
    for (const QString &warning : verdict.warnings)
        notes.append({CatalogueNote::Kind::Freshness, warning});
    if (!verdict.refusal.isEmpty())
        throw StaleCatalogue(verdict.refusal);
    if (fetched.verified)
        loaded.accepted = verdict.accepted;
    // Nothing depends on the copy being saved: a catalogue that cannot be is used all the same.
    if (m_request.keepForOffline && !m_request.offline && !fetched.cut &&
        !isLocalSource(m_request.url))
        saveCatalogue(m_request.cacheFolder, m_request.url, fetched);
    return loaded;
}

std::optional<AcceptedCatalogue> CatalogueSource::recheck(const FetchedCatalogue &fetched,
                                                          const IXMLModsType &mods) const
{
    const FreshnessVerdict verdict = checkFreshness(fetched, mods, m_request.freshnessState,
                                                    m_request.instance, m_request.allowOlder);
    if (!verdict.refusal.isEmpty())
        throw StaleCatalogue(verdict.refusal);
    return fetched.verified ? std::optional(verdict.accepted) : std::nullopt;
}

QList<ModEntry> entriesOf(const LoadedCatalogue &loaded)
{
    return entriesOf(*loaded.mods, loaded.extras);
}

QList<ModEntry> entriesOf(IXMLModsType &mods, const QHash<qsizetype, packs::EntryExtras> &extras)
{
    QList<ModEntry> entries = readModEntries(mods);
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        if (it.key() < 0 || it.key() >= entries.size())
            continue;
        ModEntry &entry = entries[it.key()];
        entry.packFile = it->packFile;
        entry.localFile = it->localFile;
        if (entry.invalidReason.isEmpty())
            entry.invalidReason = it->invalidReason;
    }
    return entries;
}

LoadedCatalogue CatalogueSource::get(xml::XMLDocument &document, CatalogueNotes &notes) const
{
    http::HttpClient client;
    FetchedCatalogue fetched = fetch(client, notes);
    return accept(document, std::move(fetched), notes);
}

} // namespace qs
