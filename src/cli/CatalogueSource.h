#pragma once

#include "catalogue/Freshness.h"
#include "catalogue/uXML.h"
#include "cli/Arguments.h"

#include <QString>

#include <chrono>
#include <optional>

namespace qs {
class Error;
namespace xml {
class XMLDocument;
}
} // namespace qs

namespace qs::cli {

// The window's settings file: the same rule picks it for both.
QString settingsFile();

// --catalogue, else the settings file's address, else the built-in one.
QString effectiveCatalogue(const Arguments &args);
// --catalogue-key, else the settings file's CatalogueKey; "" when none is pinned.
QString effectiveCatalogueKey(const Arguments &args);

// How long one request may take: --timeout, else Timeout in the settings file, else the
// request's own default.
std::chrono::milliseconds requestTimeout(const Arguments &args, std::chrono::seconds fallback);

// A catalogue error as the command line tells it: the window's text, its explanation on the
// next line, and for a catalogue that moved, which setting follows it.
QString catalogueErrorText(const Error &error);

// The user's file of accepted signed catalogues, found from the settings file.
QString freshnessState();

// Fetches the catalogue, checks it against the pinned key, loads and binds it; throws Error
// with the text the window would show. Why a signature does not hold, and the trusted comment
// of one that does, are told on stderr. A signed catalogue is then checked for freshness
// against the user's state file and the record of `instance` (none when ""): a refusal throws
// Error with its text, warnings go to stderr, and *accepted (when given) receives what the
// install is to remember (nullopt when no key vouched for the catalogue).
IXMLModsTypePtr fetchCatalogue(xml::XMLDocument &document, const Arguments &args,
                               const QString &instance = {},
                               std::optional<AcceptedCatalogue> *accepted = nullptr);

} // namespace qs::cli
