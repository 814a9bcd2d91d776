#include "cli/CatalogueSource.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/SavedCatalogue.h"
#include "cli/CacheCommand.h"
#include "catalogue/SignedCatalogue.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "install/CatalogueTrust.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"
#include "settings/Settings.h"

#include <QDir>

namespace qs::cli {

QString settingsFile()
{
    return fs::settingsFile();
}

QString effectiveCatalogue(const Arguments &args)
{
    return args.catalogue.isEmpty() ? catalogueUrl(settingsFile()) : args.catalogue;
}

QString catalogueErrorText(const Error &error)
{
    QString text = consoleText(error.message());
    if (!error.explanation().isEmpty())
        text += u'\n' + consoleText(error.explanation());
    const auto *request = dynamic_cast<const http::RequestError *>(&error);
    if (request && request->problem().cause == http::Cause::Redirect &&
        !request->problem().location.isEmpty())
        text += QStringLiteral("\nTo use it, pass --catalogue %1 or set CatalogueURL in %2.")
                    .arg(escapeControls(request->problem().location),
                         QDir::toNativeSeparators(settingsFile()));
    return text;
}

QString effectiveCatalogueKey(const Arguments &args)
{
    return args.catalogueKey.isEmpty() ? catalogueKey(settingsFile()) : args.catalogueKey;
}

std::chrono::milliseconds requestTimeout(const Arguments &args, std::chrono::seconds fallback)
{
    if (args.timeout >= 0)
        return std::chrono::seconds(args.timeout);
    return timeoutSetting(ini::IniFile(settingsFile())).value_or(fallback);
}

QString freshnessState()
{
    return freshnessStateFile(settingsFile());
}

namespace {

// The cache folder that saved catalogues go to and come from; "" when the cache is off.
QString savedCatalogues()
{
    return cache_settings::maxBytes() > 0 ? cache_settings::folder() : QString();
}

FetchedCatalogue fetchOnline(const Arguments &args, const QString &pinnedKey,
                             const QString &instance)
{
    http::HttpClient client;
    client.setTimeout(requestTimeout(args, net::kCatalogueTimeout));
    try {
        // In UTF-8: a catalogue of many thousand entries is never widened to a QString.
        return fetchCatalogue(client, effectiveCatalogue(args), pinnedKey, nullptr,
                              CatalogueForm::Utf8);
    } catch (const SignatureError &error) {
        printNote(QStringLiteral("signature check: ") + error.detail());
        throw;
    } catch (const Error &error) {
        if (const QString expired =
                notModifiedRefusal(error, pinnedKey, freshnessState(), instance);
            !expired.isEmpty())
            throw Error(expired);
        throw;
    }
}

FetchedCatalogue fetchSaved(const Arguments &args, const QString &pinnedKey)
{
    try {
        return savedCatalogue(savedCatalogues(), effectiveCatalogue(args), pinnedKey,
                              CatalogueForm::Utf8);
    } catch (const SignatureError &error) {
        printNote(QStringLiteral("signature check of the saved catalogue: ") + error.detail());
        throw;
    }
}

} // namespace

IXMLModsTypePtr fetchCatalogue(xml::XMLDocument &document, const Arguments &args,
                               const QString &instance, std::optional<AcceptedCatalogue> *accepted)
{
    const QString pinnedKey = effectiveCatalogueKey(args);
    const FetchedCatalogue fetched =
        args.offline ? fetchSaved(args, pinnedKey) : fetchOnline(args, pinnedKey, instance);
    if (fetched.verified)
        printNote(QStringLiteral("catalogue signed by key %1; trusted comment: %2")
                      .arg(fetched.keyId, fetched.trustedComment));
    IXMLModsTypePtr mods = loadCatalogue(document, fetched.utf8, fetched.cut);
    const FreshnessVerdict verdict =
        checkFreshness(fetched, *mods, freshnessState(), instance, args.allowOlder);
    for (const QString &warning : verdict.warnings)
        printNote(warning);
    if (!verdict.refusal.isEmpty())
        throw Error(verdict.refusal);
    if (accepted) {
        *accepted = fetched.verified ? std::optional(verdict.accepted) : std::nullopt;
        // Kept for an install that works offline later; a body cut short is not kept.
        if (!args.offline && !fetched.cut)
            saveCatalogue(savedCatalogues(), effectiveCatalogue(args), fetched);
    }
    return mods;
}

} // namespace qs::cli
