#pragma once

#include "catalogue/uXML.h"
#include "platform/job/Job.h"

#include <QObject>
#include <QString>

namespace qs {

namespace http {
class HttpClient;
}
namespace ini {
class IniFile;
}

// The catalogue address compiled into the program (QUARRYSTONE_CATALOGUE_URL).
QString defaultCatalogueUrl();

// The "CatalogueURL" key of section "Settings" in the settings file, or the default when the
// file, the key or its value is missing or blank.
QString catalogueUrl(const QString &settingsFile);
QString catalogueUrl(const ini::IniFile &settings);

// Loads text into the document and binds it; throws Error on a parse or binding failure.
IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text);

// Runs one GET of the catalogue on a worker thread, as a job. finished() is emitted exactly once
// per start(), on the thread that owns this object, with the body text or the error text. A
// start() while a fetch runs is ignored.
class CatalogueFetch : public job::Job
{
    Q_OBJECT
public:
    // The client must outlive this object; it is used on the worker thread while a fetch runs.
    explicit CatalogueFetch(http::HttpClient &client, QObject *parent = nullptr);
    ~CatalogueFetch() override; // aborts a running fetch and waits for its thread

    void start(const QString &url);
    // Makes a running fetch end promptly with finished(false, "Operation aborted.").
    void abort();

signals:
    void finished(bool ok, const QString &textOrError);

protected:
    void run() override;
    void finish() override;

private:
    http::HttpClient &m_client;
    QString m_url;
    bool m_ok = false;
    QString m_text;
};

} // namespace qs
