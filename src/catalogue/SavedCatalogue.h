#pragma once

#include "catalogue/SignedCatalogue.h"

#include <QString>

// The last catalogue that loaded and passed its checks for an install, kept per address in the
// file cache's folder so that an install can run without the network (install --offline, the
// window's File > Work Offline):
//   <cache folder>/catalogues/<SHA-256 of the address>/catalogue.json
// holding the body's bytes as they arrived, the signature's, the reply's Content-Type, ETag
// and Last-Modified, and the address; for a pack whose body names other documents (a packwiz
// pack's index and metafiles), those too, under "documents" by their relative path (absent
// for this program's own catalogue, whose saved copy stays as it was). It is written whole under a
// temporary name and renamed, so a reader sees the old one or the new one. Trimming the cache by
// size never touches it (only files under sha256/ are trimmed); clearing the cache removes it.
namespace qs {

// The folder of the saved catalogue of `url` (its address as given, blanks around it ignored).
QString savedCatalogueFolder(const QString &cacheFolder, const QString &url);

// Saves what was fetched from `url`; "" when saved, else why not. Nothing depends on it
// succeeding. Nothing is saved without a cache folder.
QString saveCatalogue(const QString &cacheFolder, const QString &url,
                      const FetchedCatalogue &fetched);

// The catalogue last saved for `url`, in the form asked for, its signature checked against
// `pinnedKey` as when it arrived (no request is made). Throws Error with noSavedCatalogueText()
// when none was saved (or it cannot be read), SignatureError when the pinned key does not
// vouch for it.
FetchedCatalogue savedCatalogue(const QString &cacheFolder, const QString &url,
                                const QString &pinnedKey, CatalogueForm form);

// "No catalogue from <url> has been saved for working offline."
QString noSavedCatalogueText(const QString &url);

// Removes every saved catalogue; "" when done, else why not.
QString clearSavedCatalogues(const QString &cacheFolder);

} // namespace qs
