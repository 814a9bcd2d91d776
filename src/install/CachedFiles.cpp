#include "install/CachedFiles.h"

#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"
#include "platform/net/Net.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace qs {

QString fromCacheRemark()
{
    return QCoreApplication::translate("qs::InstallJob", "from the cache");
}

QString notInCacheReason()
{
    return QCoreApplication::translate("qs::InstallJob", "Not in the cache (offline)");
}

std::optional<download::ItemResult> installFromCache(const cache::FileCache &cache,
                                                     const PlannedDownload &planned,
                                                     const ModEntry &entry,
                                                     const QString &fallbackSha256)
{
    const std::optional<CachedCopy> copy =
        copyFromCache(cache, planned, entry, fallbackSha256, cache::FileCache::Flush::Now);
    if (!copy)
        return std::nullopt;
    return makeLive(*copy, planned, entry, true);
}

QString localPartName(const QString &file)
{
    return QStringLiteral(".%1.%2.part")
        .arg(QFileInfo(file).fileName())
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
}

std::optional<CachedCopy> copyFromCache(const cache::FileCache &cache,
                                        const PlannedDownload &planned, const ModEntry &entry,
                                        const QString &fallbackSha256,
                                        cache::FileCache::Flush flush, QString *failure)
{
    const QString &sha256 = entry.sha256.isEmpty() ? fallbackSha256 : entry.sha256;
    if (!cache.enabled() || sha256.isEmpty() ||
        !download::isFileInFolder(planned.file, planned.folder))
        return std::nullopt;
    if (!cache.holds(sha256))
        return std::nullopt;
    const QString folder = QFileInfo(planned.file).path();
    // A first install finds no type folder yet.
    if (!fs::forceDirectories(folder))
        return std::nullopt;
    const QString part = localPartName(planned.file);
    const QString partPath = download::joinPath(folder, part);
    const cache::FileCache::Copy copied = cache.copyTo(sha256, partPath, flush);
    if (copied.outcome != cache::FileCache::Outcome::Copied) {
        if (copied.outcome == cache::FileCache::Outcome::Failed && failure)
            *failure = QCoreApplication::translate("qs::InstallJob",
                                                   "Cannot copy the file from the cache: %1")
                           .arg(copied.reason);
        return std::nullopt;
    }
    const qint64 size = QFileInfo(partPath).size();
    if (entry.size >= 0 && size != entry.size) { // the catalogue contradicts itself
        QFile::remove(partPath);
        return std::nullopt;
    }
    return CachedCopy{part, size, sha256.toLower()};
}

void keepLeavingFiles(const cache::FileCache &cache, const InstallPlan &plan,
                      const InstanceRecord &record, const QString &instance, bool retiring)
{
    if (!cache.enabled())
        return;
    const auto keep = [&](const QString &file, const RecordedFile *recorded) {
        if (recorded && !recorded->sha256.isEmpty() && QFileInfo::exists(file))
            cache.keepBeforeLeaving(file, recorded->sha256);
    };
    for (const PlannedDownload &planned : plan.downloads)
        // A file asked about with its validators most likely stays ("304 Not Modified"); its
        // entry declares no hash that could ask for the old bytes again anyway.
        if (planned.ifNoneMatch.isEmpty() && planned.ifModifiedSince.isEmpty())
            keep(planned.file, record.find(plan.entries[planned.entry].written()));
    if (retiring)
        for (const QString &path : droppedFiles(plan, record))
            keep(download::joinPath(instance, path), record.find(path));
}

void keepOfflineCopies(const cache::FileCache &cache, const InstallPlan &plan,
                       const InstanceRecord &record, const QString &instance)
{
    if (!cache.enabled())
        return;
    for (const PlannedEntry &planned : plan.entries) {
        const RecordedFile *recorded =
            planned.written().isEmpty() ? nullptr : record.find(planned.written());
        if (recorded && !recorded->sha256.isEmpty())
            cache.keepChecked(download::joinPath(instance, recorded->path), recorded->sha256);
    }
    cache.trim();
}

std::optional<download::ItemResult> makeLive(const CachedCopy &copy, const PlannedDownload &planned,
                                             const ModEntry &entry, bool synced)
{
    const QString folder = QFileInfo(planned.file).path();
    const QString &part = copy.part;
    const QString partPath = download::joinPath(folder, part);
    const qint64 size = copy.size;
    download::FileSink sink(folder, planned.file);
    download::ItemResult result;
    result.url = entry.url;
    result.path = planned.file;
    if (!sink.resume(part, size)) {
        QFile::remove(partPath);
        return std::nullopt;
    }
    if (synced)
        sink.markSynced(); // the copy is on the disk already
    if (!sink.commit(planned.backupPath, planned.backupBelow)) {
        // The same failure as a download's that could not go live.
        result.reason = sink.error();
        result.kind = net::ErrorKind::Write;
        return result;
    }
    result.status = download::ItemResult::Status::Downloaded;
    result.reason = fromCacheRemark();
    result.size = size;
    result.sha256 = copy.sha256;
    if (sink.backedUp())
        result.backup = sink.backupPath();
    return result;
}

} // namespace qs
