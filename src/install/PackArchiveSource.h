#pragma once

#include "install/FileSources.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace qs {

// Why a file the pack's archive should hold could not be taken from it, with the reason:
// "Cannot take the file from the pack: ...".
QString packFileFailure(const QString &reason);

// The files inside a pack's archive (ModEntry::packFile): one more place on this machine that
// planned files come from, put before the cache. A file is inflated beside its target, never
// past the size its archive entry declares, and checked against its entry's Size and SHA-256
// before it goes live in the same flush as the cache's copies.
std::unique_ptr<LocalSource> packArchiveSource(QByteArray archive);

} // namespace qs
