#pragma once

#include "catalogue/SignedCatalogue.h"
#include "catalogue/uXML.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "platform/job/Job.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qs {

namespace ini {
class IniFile;
}

// The catalogue address compiled into the program (QUARRYSTONE_CATALOGUE_URL).
QString defaultCatalogueUrl();

// The "CatalogueURL" key of section "Settings" in the settings file, or the default (else
// `fallback`) when the file, the key or its value is missing or blank.
QString catalogueUrl(const QString &settingsFile);
QString catalogueUrl(const ini::IniFile &settings);
QString catalogueUrl(const ini::IniFile &settings, const QString &fallback);

// Loads text into the document and binds it; throws Error on a parse or binding failure. When
// the text came from a body cut short of its Content-Length (http::HttpClient::lastCut()), a
// failure is told as "The catalogue ended after <received> of <expected> bytes." instead; a
// cut text that still loads and binds is used. A failure over a text that is a web page
// (http::looksLikeHtml) keeps the parser's or binding's message and is explained as
// http::Cause::HtmlPage.
IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text,
                              const std::optional<http::HttpClient::BodyCut> &cut = {});
// The same for text in UTF-8 (http::HttpClient::getUtf8()), which is never widened to a QString
// unless it fails to load.
IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QByteArray &utf8,
                              const std::optional<http::HttpClient::BodyCut> &cut = {});

// Runs one GET of the catalogue on a worker thread, as a job. finished() is emitted exactly once
// per start(), on the thread that owns this object, with the body text or the error text, for
// a failed request its problem (an empty one otherwise), and for a fetch that worked what came
// with the text (the trusted comment of the signature it was checked against, "" when no key
// was pinned; whether the body was cut short). A start() while a fetch runs is ignored.
class CatalogueFetch : public job::Job
{
    Q_OBJECT
public:
    // The client must outlive this object; it is used on the worker thread while a fetch runs.
    explicit CatalogueFetch(http::HttpClient &client, QObject *parent = nullptr);
    ~CatalogueFetch() override; // aborts a running fetch and waits for its thread

    // With a pinned key (minisign's base64 form) the catalogue's signature is fetched too and
    // checked before the text is handed out; a missing or bad one finishes with the text of
    // signatureMismatchText().
    void start(const QString &url, const QString &pinnedKey = {});
    // Makes a running fetch end promptly with finished(false, "Operation aborted.").
    void abort();

signals:
    void finished(bool ok, const QString &textOrError, const qs::http::Problem &problem,
                  const qs::FetchedCatalogue &fetched);

protected:
    Work work() override;

private:
    http::HttpClient &m_client;
    QString m_url;
    QString m_pinnedKey;
};

} // namespace qs

Q_DECLARE_METATYPE(qs::FetchedCatalogue)
