#pragma once

#include "cli/Arguments.h"
#include "run/CatalogueSource.h"
#include "run/RunSettings.h"

#include <QString>

namespace qs {
class Error;
namespace xml {
class XMLDocument;
}
} // namespace qs

namespace qs::cli {

// The window's settings file: the same rule picks it for both.
QString settingsFile();
// The settings file, read once for the command that runs.
RunSettings runSettings();

// --catalogue, else the settings file's address, else the built-in one.
QString effectiveCatalogue(const SourceArguments &args, const RunSettings &settings);

// The catalogue as a command asks for it: the settings' request with --catalogue,
// --catalogue-key, --timeout, --offline and --allow-older over it; for `instance` (none when
// ""), kept for working offline when `keepForOffline`.
CatalogueRequest catalogueRequest(const SourceArguments &args, const RunSettings &settings,
                                  const QString &instance = {}, bool keepForOffline = false);

// A catalogue error as the command line tells it: the window's text, its explanation on the
// next line, and for a catalogue that moved, which setting follows it.
QString catalogueErrorText(const Error &error);

// Fetches and accepts the catalogue as `request` asks (CatalogueSource); what the source has to
// tell goes to stderr as notes, in its order, whether or not it succeeds. Throws what the
// source throws.
LoadedCatalogue fetchCatalogue(xml::XMLDocument &document, const CatalogueRequest &request);

} // namespace qs::cli
