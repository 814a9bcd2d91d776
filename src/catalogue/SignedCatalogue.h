#pragma once

#include "platform/Error.h"
#include "platform/http/HttpClient.h"

#include <QMap>
#include <QString>

#include <atomic>
#include <optional>

namespace qs {

namespace ini {
class IniFile;
}

// The "CatalogueKey" key of section "Settings" in the settings file: the catalogue author's
// minisign public key in its base64 form, blanks around it ignored; "" when none is pinned.
QString catalogueKey(const QString &settingsFile);
QString catalogueKey(const ini::IniFile &settings);

// Where a catalogue's signature is published: its address with ".minisig" appended to the
// path, a query kept after it and a fragment left out ("http://h/mods.xml?x=1#top" ->
// "http://h/mods.xml.minisig?x=1").
QString signatureUrl(const QString &catalogueUrl);

// A catalogue whose pinned key does not vouch for it: no signature, a broken one, one by
// another key or over other bytes, or a pinned key that is not a key. The message is the same
// for all of them; detail() says which.
class SignatureError : public Error
{
public:
    explicit SignatureError(QString detail);
    const QString &detail() const noexcept { return m_detail; }

private:
    QString m_detail;
};

// "The catalogue's signature does not match its pinned key."
QString signatureMismatchText();

struct FetchedCatalogue
{
    QString text;           // the body decoded to text (CatalogueForm::Text)
    QByteArray utf8;        // the same text in UTF-8 (CatalogueForm::Utf8)
    bool verified = false;  // a pinned key vouched for the body
    QString keyId;          // the pinned key's id, when verified
    QString trustedComment; // the signature's trusted comment, when verified
    QByteArray sha256;      // of the body's bytes as they arrived (lower-case hex), when verified
    // Set when the body was cut short of its Content-Length (see loadCatalogue()).
    std::optional<http::HttpClient::BodyCut> cut;
    // What came over the wire, as it is saved for working offline (SavedCatalogue): the body's
    // bytes, the signature's (when a key is pinned), and the reply's Content-Type, ETag and
    // Last-Modified.
    QByteArray body = {};
    QByteArray signature = {};
    QByteArray contentType = {};
    QByteArray etag = {};
    QByteArray lastModified = {};
    // The documents the body names and that were fetched with it (a packwiz pack's index and
    // metafiles), each by its path relative to the body's address; saved with it for working
    // offline. Empty for this program's own catalogue.
    QMap<QString, QByteArray> documents = {};
};

// Checks fetched.signature over fetched.body against `pinnedKey` and, when it holds, sets
// verified, keyId, trustedComment and sha256. Throws SignatureError when it does not hold, or
// the key is not a key. Nothing is checked without a pinned key.
void verifySignature(FetchedCatalogue &fetched, const QString &pinnedKey);

// GETs the catalogue with `client`. When `pinnedKey` is not empty, GETs its signature from
// signatureUrl(url) with the same client and checks it over the body's bytes as they arrived;
// the text is handed out only when it holds. Throws Error with the fetch's text when the
// catalogue cannot be fetched, SignatureError when its signature cannot be fetched or does not
// hold. `cancelled` (may be null) aborts both requests.
FetchedCatalogue fetchCatalogueText(http::HttpClient &client, const QString &url,
                                    const QString &pinnedKey,
                                    const std::atomic<bool> *cancelled = nullptr);

// The same, handing out the text in the form asked for: as a QString, or in UTF-8 (see
// http::HttpClient::getUtf8()), which spares a large catalogue a copy twice its size.
enum class CatalogueForm
{
    Text,
    Utf8,
};
FetchedCatalogue fetchCatalogue(http::HttpClient &client, const QString &url,
                                const QString &pinnedKey, const std::atomic<bool> *cancelled,
                                CatalogueForm form);

} // namespace qs
