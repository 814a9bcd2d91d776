#include "run/CatalogueSource.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/SavedCatalogue.h"
#include "install/CatalogueTrust.h"
#include "packs/PackFormat.h"
#include "packs/PackwizCatalogue.h"
#include "platform/http/HttpClient.h"
#include "platform/xml/XMLDocument.h"
#include "run/PackwizFetch.h"
#include "run/RunSettings.h"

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
// content) and read. A pack of another format becomes this program's catalogue, what that
// cannot say kept beside it.
LoadedCatalogue loadPack(xml::XMLDocument &document, const FetchedCatalogue &fetched,
                         const QString &address, CatalogueForm form)
{
    LoadedCatalogue loaded{nullptr, fetched, std::nullopt};
    if (isPackwiz(fetched.body)) {
        const packs::PackwizCatalogue pack =
            packs::packwizCatalogue({fetched.body, fetched.documents}, address);
        loaded.mods = loadCatalogue(document, pack.xml);
        for (auto it = pack.failures.cbegin(); it != pack.failures.cend(); ++it)
            loaded.extras[it.key()].invalidReason = it.value();
        loaded.packTitle = pack.title;
        return loaded;
    }
    loaded.mods = form == CatalogueForm::Utf8 ? loadCatalogue(document, fetched.utf8, fetched.cut)
                                              : loadCatalogue(document, fetched.text, fetched.cut);
    return loaded;
}

} // namespace

FetchedCatalogue CatalogueSource::fetch(http::HttpClient &client, CatalogueNotes &notes,
                                        const std::atomic<bool> *cancelled) const
{
    return m_request.offline ? fetchSaved(m_request, notes)
                             : fetchOnline(m_request, client, notes, cancelled);
}

LoadedCatalogue CatalogueSource::accept(xml::XMLDocument &document, const FetchedCatalogue &fetched,
                                        CatalogueNotes &notes) const
{
    if (fetched.verified)
        notes.append({CatalogueNote::Kind::Signed, fetched.trustedComment, fetched.keyId});
    LoadedCatalogue loaded = loadPack(document, fetched, m_request.url, m_request.form);
    const FreshnessVerdict verdict = checkFreshness(fetched, *loaded.mods, m_request.freshnessState,
                                                    m_request.instance, m_request.allowOlder);
    for (const QString &warning : verdict.warnings)
        notes.append({CatalogueNote::Kind::Freshness, warning});
    if (!verdict.refusal.isEmpty())
        throw StaleCatalogue(verdict.refusal);
    if (fetched.verified)
        loaded.accepted = verdict.accepted;
    // Nothing depends on the copy being saved: a catalogue that cannot be is used all the same.
    if (m_request.keepForOffline && !m_request.offline && !fetched.cut)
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
    QList<ModEntry> entries = readModEntries(*loaded.mods);
    for (auto it = loaded.extras.cbegin(); it != loaded.extras.cend(); ++it) {
        if (it.key() < 0 || it.key() >= entries.size())
            continue;
        ModEntry &entry = entries[it.key()];
        if (!it->invalidReason.isEmpty())
            entry.invalidReason = it->invalidReason;
    }
    return entries;
}

LoadedCatalogue CatalogueSource::get(xml::XMLDocument &document, CatalogueNotes &notes) const
{
    http::HttpClient client;
    return accept(document, fetch(client, notes), notes);
}

} // namespace qs
