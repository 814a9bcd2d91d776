#pragma once

#include "catalogue/Freshness.h"
#include "install/ModEntry.h"

#include <QDateTime>

#include <QList>
#include <QString>

// `catalogue check`: what a pack author should know about a catalogue before publishing it.
namespace qs::cli {

struct Finding
{
    enum class Severity
    {
        Error,  // the entry fails, is skipped or is replaced by another
        Warning // the entry installs, but not as checked or not as shown
    };
    Severity severity = Severity::Error;
    int index = 0; // the entry's catalogue index, from 0; -1 for the catalogue as a whole
    QString title;
    QString text;
};

// The findings of a catalogue's entries, entry by entry: an unknown ModType; a URL that is not
// http(s) or names no usable file; a FileName other than the installed name; two entries
// installing the same file (the later one is told; names compared without regard to case, as
// Windows does); invalid integrity data, or an unknown Side or Optional (the entry's
// invalidReason, the first it has); no hash at all (a warning, and another one when the entry
// has mirrors, whose bytes then cannot be checked); a Mirror that is not http(s); a Requires
// that names no entry (a warning, with the title meant when one is close); a cycle of Requires
// (a warning at the cycle's first entry, naming the titles round it). Of a `signedCatalogue`
// (its signature checked against a pinned key), an entry without its hash and size is an
// error, as it fails the install. Reads nothing but the values.
QList<Finding> checkEntries(const QList<ModEntry> &entries, bool signedCatalogue = false);

// The findings about a signed catalogue's root attributes, for the catalogue as a whole: no
// Serial (a warning: a replay cannot be told), no Expires (a warning: a frozen copy cannot be
// told), a Serial or Expires that cannot be read, an Expires at or before `now` (errors:
// players refuse the catalogue).
QList<Finding> checkStamp(const CatalogueStamp &stamp, const QDateTime &now);

// The findings of one downloaded file against its entry's Size and hashes; none when they all
// match (or none is declared). `size` is the file's length; the digests are lower-case hex.
QList<Finding> checkDownload(int index, const ModEntry &entry, qint64 size, const QString &sha256,
                             const QString &sha512, const QString &sha1);

// "entry #2 (Lantern Lights): error: unknown ModType 'Texture'", the number being the entry's
// index from 0 (as the JSON records count); "error: ..." alone for the catalogue as a whole.
// Without a line end.
QString findingLine(const Finding &finding);

// "2 errors, 1 warning in 12 entries".
QString checkSummary(const QList<Finding> &findings, qsizetype entryCount);

// `catalogue check --json`: a finding as one JSON record (Output's jsonLine) with the fields
// "type" ("finding"), "index" (null for the catalogue as a whole), "title", "severity"
// ("error" or "warning") and "text".
QString jsonFindingLine(const Finding &finding);

// `catalogue check --json`: the last record, with the fields "type" ("summary"), "errors",
// "warnings" and "entries".
QString jsonCheckSummaryLine(const QList<Finding> &findings, qsizetype entryCount);

bool hasErrors(const QList<Finding> &findings);

// True for an absolute http or https address with a host.
bool isWebAddress(const QString &url);

} // namespace qs::cli
