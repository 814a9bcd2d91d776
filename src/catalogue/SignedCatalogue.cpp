#include "catalogue/SignedCatalogue.h"

#include "platform/http/HttpClient.h"
#include "platform/ini/IniFile.h"
#include "platform/sign/Minisign.h"
#include "settings/Settings.h"

#include <QCryptographicHash>

namespace qs {

namespace {

QString get(http::HttpClient &client, const QString &url, const std::atomic<bool> *cancelled)
{
    return cancelled ? client.get(url, *cancelled) : client.get(url);
}

} // namespace

QString catalogueKey(const QString &settingsFile)
{
    return catalogueKey(ini::IniFile(settingsFile));
}

QString catalogueKey(const ini::IniFile &settings)
{
    return settings::catalogueKey(settings);
}

QString signatureUrl(const QString &catalogueUrl)
{
    // The signature sits beside the file the path names; a query still selects the same
    // thing on the server, and a fragment is never sent.
    QString url = catalogueUrl.trimmed();
    url.truncate(url.indexOf(u'#') < 0 ? url.size() : url.indexOf(u'#'));
    const qsizetype query = url.indexOf(u'?');
    return query < 0 ? url + QStringLiteral(".minisig")
                     : url.left(query) + QStringLiteral(".minisig") + url.mid(query);
}

QString signatureMismatchText()
{
    return QStringLiteral("The catalogue's signature does not match its pinned key.");
}

SignatureError::SignatureError(QString detail)
    : Error(ErrorCode::Signature, detail, signatureMismatchText()), m_detail(std::move(detail))
{
}

FetchedCatalogue fetchCatalogueText(http::HttpClient &client, const QString &url,
                                    const QString &pinnedKey, const std::atomic<bool> *cancelled)
{
    return fetchCatalogue(client, url, pinnedKey, cancelled, CatalogueForm::Text);
}

FetchedCatalogue fetchCatalogue(http::HttpClient &client, const QString &url,
                                const QString &pinnedKey, const std::atomic<bool> *cancelled,
                                CatalogueForm form)
{
    FetchedCatalogue fetched;
    if (form == CatalogueForm::Utf8)
        fetched.utf8 = client.getUtf8(url, cancelled);
    else
        fetched.text = get(client, url, cancelled);
    fetched.cut = client.lastCut();
    fetched.body = client.takeLastBody(); // with utf8 the only holders of the bytes
    fetched.contentType = client.lastContentType();
    fetched.etag = client.lastETag();
    fetched.lastModified = client.lastModified();
    if (pinnedKey.isEmpty())
        return fetched;

    // Checked before any request for the signature, so a typo in the key is told as such.
    if (!sign::parsePublicKey(pinnedKey))
        throw SignatureError(QStringLiteral("the pinned key is not a minisign public key"));
    const QString sigUrl = signatureUrl(url);
    try {
        get(client, sigUrl, cancelled);
        fetched.signature = client.lastBody();
    } catch (const Error &error) {
        if (cancelled && *cancelled)
            throw;
        throw SignatureError(QStringLiteral("no signature at %1: %2").arg(sigUrl, error.message()));
    }
    verifySignature(fetched, pinnedKey);
    return fetched;
}

void verifySignature(FetchedCatalogue &fetched, const QString &pinnedKey)
{
    if (pinnedKey.isEmpty())
        return;
    const std::optional<sign::PublicKey> key = sign::parsePublicKey(pinnedKey);
    if (!key)
        throw SignatureError(QStringLiteral("the pinned key is not a minisign public key"));
    const sign::Verification verification = sign::verify(*key, fetched.body, fetched.signature);
    if (!verification.valid)
        throw SignatureError(verification.problem);
    fetched.verified = true;
    fetched.keyId = key->keyIdText();
    fetched.trustedComment = verification.trustedComment;
    fetched.sha256 = QCryptographicHash::hash(fetched.body, QCryptographicHash::Sha256).toHex();
}

} // namespace qs
