#pragma once

#include "catalogue/uXML.h"
#include "cli/Arguments.h"

#include <QString>

#include <chrono>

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

// Fetches the catalogue, checks it against the pinned key, loads and binds it; throws Error
// with the text the window would show. Why a signature does not hold, and the trusted comment
// of one that does, are told on stderr. `verified` (may be null) tells whether a pinned key
// vouched for it.
IXMLModsTypePtr fetchCatalogue(xml::XMLDocument &document, const Arguments &args,
                               bool *verified = nullptr);

} // namespace qs::cli
