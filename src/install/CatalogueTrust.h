#pragma once

#include "catalogue/Freshness.h"
#include "catalogue/SignedCatalogue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qs {

class IXMLModsType;
class Error;

// Whether a catalogue that a pinned key vouched for is fresh enough to use, against what the
// user's state file and the instance's record (none when instanceFolder is "") remember.
// Reads both, writes neither: what is accepted is remembered by the install (InstallOptions::
// accepted). A state file that cannot be read adds its warning and counts as empty. A
// catalogue that no key vouched for is always accepted, with nothing to remember.
FreshnessVerdict checkFreshness(const FetchedCatalogue &fetched, const IXMLModsType &mods,
                                const QString &stateFile, const QString &instanceFolder,
                                bool allowOlder = false,
                                const QDateTime &now = QDateTime::currentDateTimeUtc());

// A catalogue request that failed, told by its code and problem: with a pinned key and a reply
// "304 Not Modified", the expired text when what is remembered under the key has expired (a 304
// never renews it); "" otherwise, the request's own error standing.
QString notModifiedRefusal(const Error &error, const QString &pinnedKey, const QString &stateFile,
                           const QString &instanceFolder,
                           const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace qs
