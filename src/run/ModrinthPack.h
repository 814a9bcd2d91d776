#pragma once

#include "packs/ModrinthCatalogue.h"

#include <QByteArray>

namespace qs {

// A Modrinth pack's archive read as this program's catalogue (packs::modrinthCatalogue()):
// its index, and the override files of both sides, each inflated once here to take its
// SHA-256, never past the size the archive declares for it, so that a ZIP bomb is refused
// before anything is planned. Throws packs::PackError for an index that cannot be used,
// zip::ZipError for an archive or an override that cannot be read or breaks a bound.
packs::PackCatalogue readModrinthPack(const QByteArray &archive);

} // namespace qs
