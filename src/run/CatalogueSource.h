#pragma once

#include "catalogue/Freshness.h"
#include "catalogue/SignedCatalogue.h"
#include "catalogue/uXML.h"
#include "install/ModEntry.h"
#include "packs/ModrinthCatalogue.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace qs {

struct RunSettings;

namespace http {
class HttpClient;
}
namespace xml {
class XMLDocument;
}

// What a front end asks of the catalogue for one run: catalogueRequest() fills it from the
// settings, and the front end sets its own over it (the command line's options, the window's
// address, instance and File > Work Offline).
struct CatalogueRequest
{
    QString url;       // the catalogue's address: an http(s) URL, or a local file's path
    QString pinnedKey; // minisign's base64 form; "" when no key is pinned
    // How long the catalogue's request may take; none: http::HttpClient::kTimeout.
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;
    bool offline = false;    // the copy saved for working offline, and no request
    bool allowOlder = false; // a Serial older than the one remembered is accepted, and told
    QString instance = {};   // whose record the freshness rules read; "" for none
    // Where catalogues are saved for working offline: the file cache's folder, "" when the
    // cache is off (nothing is saved, no saved copy is found).
    QString cacheFolder = {};
    QString freshnessState = {}; // the user's file of accepted signed catalogues
    // An accepted catalogue that came over the network is saved for working offline (a body
    // cut short is not).
    bool keepForOffline = false;
    CatalogueForm form = CatalogueForm::Utf8; // the text's form, as loadCatalogue() takes it
};

// The request as the settings make it: their address, pinned key, request time limit, file
// cache and state file; online, for no instance, keeping nothing.
CatalogueRequest catalogueRequest(const RunSettings &settings);

// What the source has to tell beside its result, in the order it happened. The source words
// nothing but the freshness rules' own warnings; each front end tells the rest its own way.
struct CatalogueNote
{
    enum class Kind
    {
        SignatureFailed,      // text: why the pinned key does not vouch for what was fetched
        SavedSignatureFailed, // text: the same for the copy saved for working offline
        Signed,               // keyId and text: the key that vouched, the trusted comment
        Freshness,            // text: a warning of the freshness rules, as they word it
    };
    Kind kind;
    QString text;
    QString keyId = {};
    bool operator==(const CatalogueNote &) const = default;
};
using CatalogueNotes = QList<CatalogueNote>;

// A catalogue refused by the freshness rules (expired, older than the one remembered, another
// pack's, ...): its message is the rules' refusal.
class StaleCatalogue : public Error
{
public:
    explicit StaleCatalogue(QString refusal) : Error(std::move(refusal)) {}
};

// A catalogue that loaded, bound and proved fresh.
struct LoadedCatalogue
{
    IXMLModsTypePtr mods;
    FetchedCatalogue fetched; // how it came: the key that vouched, its trusted comment, digest
    // What the install is to remember of it; nullopt when no key vouched for it.
    std::optional<AcceptedCatalogue> accepted;
    // What a pack from elsewhere says of its entries beyond our catalogue, by catalogue index
    // (entries without any are not listed); empty for our own catalogue.
    QHash<qsizetype, packs::EntryExtras> extras = {};
    // A Modrinth pack's archive, which the extras' packFile name entries of; empty otherwise.
    QByteArray packArchive = {};
    // The pack's own name and version, for a pack from elsewhere; "" for our catalogue.
    QString packName = {};
    QString packVersion = {};

    // The pack's name and version as people are shown them ("Example Pack 1.2"); "" for our
    // catalogue.
    QString packTitle() const
    {
        return packVersion.isEmpty() ? packName : packName + u' ' + packVersion;
    }
};

// The entries of a loaded catalogue as an install takes them: readModEntries() with what the
// pack says beyond the catalogue (its archive's files, faulty paths) applied. Both front ends
// read the entries through here. Throws as readModEntries() does.
QList<ModEntry> entriesOf(const LoadedCatalogue &loaded);
QList<ModEntry> entriesOf(IXMLModsType &mods, const QHash<qsizetype, packs::EntryExtras> &extras);

// Whether a catalogue address names a local file rather than a web address: no scheme ("://")
// in it, and an absolute path or one of a file that exists.
bool isLocalSource(const QString &address);

// Where the catalogue of a run comes from, and how it is taken in: the one place for both front
// ends. Fetching and accepting are two steps, so that the window fetches on a worker thread and
// accepts on its own. Neither prints: what is to be told is added to `notes` (also when the step
// throws), and errors keep their type (http::RequestError, SignatureError, StaleCatalogue).
class CatalogueSource
{
public:
    explicit CatalogueSource(CatalogueRequest request) : m_request(std::move(request)) {}
    const CatalogueRequest &request() const { return m_request; }

    // A local file (isLocalSource()): read on the calling thread, at most as much as a reply
    // may bring, online and offline alike; never saved for working offline.
    // Online: GETs the catalogue (and its signature under a pinned key) with `client`, whose
    // time limit it sets; `cancelled` (may be null) aborts it. A reply "304 Not Modified"
    // under a pinned key is refused with the expired text when what is remembered has expired
    // (a 304 never makes an expired catalogue fresh again). Offline: the saved copy, checked
    // against the pinned key; the client is not used. Reads files, writes none: it may run on
    // a worker thread.
    FetchedCatalogue fetch(http::HttpClient &client, CatalogueNotes &notes,
                           const std::atomic<bool> *cancelled = nullptr) const;
    // Loads and binds what was fetched into `document` (on the thread that owns it), checks
    // its freshness for the request's instance and, when asked, saves it for working offline.
    // Throws Error when it does not load, StaleCatalogue when it is refused.
    LoadedCatalogue accept(xml::XMLDocument &document, const FetchedCatalogue &fetched,
                           CatalogueNotes &notes) const;
    // The same, free to take the text out of `fetched`: this program's catalogue in UTF-8 is
    // parsed where it lies instead of beside a copy when it is not to be saved for working
    // offline and is a local file (read again should a failure need it as written) or a reply
    // of at least 8 MiB (set aside in an unnamed file in the cache folder for that, and parsed
    // beside a copy as before when there is no cache folder or the file cannot be written). The
    // loaded catalogue's `fetched` then holds neither the text nor the body.
    LoadedCatalogue accept(xml::XMLDocument &document, FetchedCatalogue &&fetched,
                           CatalogueNotes &notes) const;
    // Whether a catalogue accepted before is fresh still for the request's instance, which may
    // have changed since, or time passed its expiry: throws StaleCatalogue when it is not; else
    // what an install is to remember of it (nullopt when no key vouched for it).
    std::optional<AcceptedCatalogue> recheck(const FetchedCatalogue &fetched,
                                             const IXMLModsType &mods) const;
    // Both, on the calling thread, with a client of its own.
    LoadedCatalogue get(xml::XMLDocument &document, CatalogueNotes &notes) const;

private:
    LoadedCatalogue started(const FetchedCatalogue &fetched, CatalogueNotes &notes) const;
    LoadedCatalogue finished(LoadedCatalogue loaded, CatalogueNotes &notes) const;

    CatalogueRequest m_request;
};

} // namespace qs
