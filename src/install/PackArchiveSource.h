#pragma once

#include "install/CachedFiles.h"
#include "install/FileSources.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qs::download {
class ContentCheck;
}

namespace qs {

// Why a file the pack's archive should hold could not be taken from it, with the reason:
// "Cannot take the file from the pack: ...".
QString packFileFailure(const QString &reason);

// A place of a pack's own files: what both the archive and the folder beside a local pack share.
// A file taken from it goes live as a download does, never told as from the cache.
class PackFileSource : public LocalSource
{
public:
    void madeLive(const SourceInputs &, qsizetype, download::ItemResult &result) const override;

protected:
    // What copying a pack's file beside its target came to: the copy, or why not; `mismatch`
    // when its bytes were read whole but are not those `check` expects (its verdict is then
    // `reason`).
    struct Copied
    {
        std::optional<CachedCopy> copy;
        QString reason = {};
        bool mismatch = false;
    };
    // Writes the bytes `feed` hands to its sink (which returns false to stop) into a new
    // temporary file beside planned.file, its folder made as needed, each checked by `check`.
    // `feed` returns why reading failed, "" when it did not. Nothing is left behind a failure.
    using Sink = std::function<bool(const char *, qint64)>;
    static Copied copyBeside(const PlannedDownload &planned, download::ContentCheck &check,
                             const std::function<QString(const Sink &)> &feed);
};

// The files inside a pack's archive (ModEntry::packFile): one more place on this machine that
// planned files come from, put before the cache. A file is inflated beside its target, never
// past the size its archive entry declares, and checked against its entry's Size and SHA-256
// before it goes live in the same flush as the cache's copies.
std::unique_ptr<LocalSource> packArchiveSource(QByteArray archive);

} // namespace qs
