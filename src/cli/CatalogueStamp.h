#pragma once

#include "cli/Arguments.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// `catalogue stamp`, and the same attributes for `catalogue make`: the root attributes that
// tell players which publication a signed catalogue is (Serial), until when to believe it
// (Expires) and which pack it is for (PackId).
namespace qs::cli {

// The values to set; "" leaves an attribute as it is.
struct StampValues
{
    QString serial;
    QString expires;
    QString packId;
};

// The Expires an --expires value stands for: "14d" is that many days (1 to 3650) after `now`,
// an ISO 8601 time is itself; as UTC, "2027-01-05T10:00:00Z". nullopt for anything else.
std::optional<QString> expiresValue(const QString &option, const QDateTime &now);

// The values of --serial, --expires and --pack-id checked and resolved (an --expires in days
// counted from `now`). Throws UsageError for a serial that is not a whole number, an expiry
// that is neither days nor an ISO time, and a pack id that is blank or holds a control
// character.
StampValues stampValues(const FreshnessArguments &args, const QDateTime &now);

// The Serial written on the root element of a catalogue's bytes, "" when none (see
// stampCatalogue for what it reads). Throws Error as stampCatalogue does.
QString writtenSerial(const QByteArray &bytes);

// The catalogue's bytes with the root element's Serial, Expires and PackId set to the values
// that are not "": a value already written is replaced where it stands (in its own quotes), a
// new attribute goes after the root's last one. Every other byte is kept. Non-ASCII characters
// are written as character references, so any ASCII-compatible encoding stays valid. Throws
// Error when the document is UTF-16 or UTF-32 or its root start tag cannot be read.
QByteArray stampCatalogue(const QByteArray &bytes, const StampValues &values);

// Sets the attributes of FILE in place (through a temporary file renamed over it). --serial
// defaults to one more than the file's Serial (1 when it has none). Tells on stderr what it set
// and that the signature must be made again. Exit 0 when written; 1 when the file cannot be
// written; 2 for bad option values; 3 when the file cannot be read or is not a catalogue.
int runCatalogueStamp(const CatalogueStampArguments &args);

} // namespace qs::cli
