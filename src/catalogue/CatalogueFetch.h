#pragma once

#include "catalogue/uXML.h"

#include <QObject>
#include <QString>

namespace qs {

namespace http {
class HttpClient;
}

// The catalogue address: the build-time default, or the "CatalogueURL" key of section
// "Settings" in the settings file when it has one.
QString defaultCatalogueUrl();
QString catalogueUrl(const QString &settingsFile);

// Loads text into the document and binds it; throws Error on a parse or binding failure.
IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text);

// Runs one GET of the catalogue on a worker thread. finished() is emitted exactly once per
// start(), on the thread that owns this object, with the body text or the error text.
class CatalogueFetch : public QObject
{
    Q_OBJECT
public:
    explicit CatalogueFetch(http::HttpClient &client, QObject *parent = nullptr);
    ~CatalogueFetch() override; // aborts a running fetch and waits for its thread

    void start(const QString &url);
    bool isRunning() const;
    void abort();

signals:
    void finished(bool ok, const QString &textOrError);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qs
