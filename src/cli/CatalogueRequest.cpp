#include "cli/CatalogueRequest.h"

#include "catalogue/CatalogueFetch.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/http/RequestError.h"
#include "platform/xml/XMLDocument.h"

#include <QDir>

#include <chrono>

namespace qs::cli {

QString settingsFile()
{
    return fs::settingsFile();
}

RunSettings runSettings()
{
    return readRunSettings(settingsFile(), defaultCatalogueUrl());
}

QString effectiveCatalogue(const SourceArguments &args, const RunSettings &settings)
{
    return args.catalogue.isEmpty() ? settings.catalogueUrl : args.catalogue;
}

CatalogueRequest catalogueRequest(const SourceArguments &args, const RunSettings &settings,
                                  const QString &instance, bool keepForOffline)
{
    CatalogueRequest request = qs::catalogueRequest(settings);
    request.url = effectiveCatalogue(args, settings);
    if (!args.catalogueKey.isEmpty())
        request.pinnedKey = args.catalogueKey;
    if (args.timeout >= 0)
        request.timeout = std::chrono::seconds(args.timeout);
    request.offline = args.offline;
    request.allowOlder = args.allowOlder;
    request.instance = instance;
    request.keepForOffline = keepForOffline;
    // In UTF-8: a catalogue of many thousand entries is never widened to a QString.
    request.form = CatalogueForm::Utf8;
    return request;
}

QString catalogueErrorText(const Error &error)
{
    QString text = consoleText(error.message());
    if (!error.explanation().isEmpty())
        text += u'\n' + consoleText(error.explanation());
    const http::Problem problem = error.code() == ErrorCode::Request
                                      ? error.detail().value<http::Problem>()
                                      : http::Problem();
    if (problem.cause == http::Cause::Redirect && !problem.location.isEmpty())
        text +=
            QStringLiteral("\nTo use it, pass --catalogue %1 or set CatalogueURL in %2.")
                .arg(escapeControls(problem.location), QDir::toNativeSeparators(settingsFile()));
    return text;
}

namespace {

QString noteText(const CatalogueNote &note)
{
    switch (note.kind) {
    case CatalogueNote::Kind::SignatureFailed:
        return QStringLiteral("signature check: ") + note.text;
    case CatalogueNote::Kind::SavedSignatureFailed:
        return QStringLiteral("signature check of the saved catalogue: ") + note.text;
    case CatalogueNote::Kind::Signed:
        return QStringLiteral("catalogue signed by key %1; trusted comment: %2")
            .arg(note.keyId, note.text);
    case CatalogueNote::Kind::Freshness:
        break;
    }
    return note.text;
}

void printNotes(const CatalogueNotes &notes)
{
    for (const CatalogueNote &note : notes)
        printNote(noteText(note));
}

} // namespace

LoadedCatalogue fetchCatalogue(xml::XMLDocument &document, const CatalogueRequest &request)
{
    CatalogueNotes notes;
    try {
        LoadedCatalogue loaded = CatalogueSource(request).get(document, notes);
        printNotes(notes);
        return loaded;
    } catch (...) {
        printNotes(notes);
        throw;
    }
}

} // namespace qs::cli
