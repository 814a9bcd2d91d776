#include "install/PackFolderSource.h"

#include "install/PackArchiveSource.h"
#include "platform/download/ContentCheck.h"
#include "platform/download/DownloadTypes.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace qs {

namespace {

class PackFolderSource : public PackFileSource
{
public:
    // Each copy reads a file of its own into a part file of its own.
    bool copiesInParallel() const override { return true; }

    bool holds(const SourceInputs &in, qsizetype d) const override
    {
        const QString &file = in.entries[in.plan.downloads[d].entry].localFile;
        return !file.isEmpty() && QFileInfo(file).isFile();
    }

    std::optional<CachedCopy> copy(const SourceInputs &in, qsizetype d,
                                   QString *failure) const override
    {
        const PlannedDownload &planned = in.plan.downloads[d];
        const ModEntry &entry = in.entries[planned.entry];
        if (entry.localFile.isEmpty() || !download::isFileInFolder(planned.file, planned.folder))
            return std::nullopt;
        const auto fail = [failure](const QString &reason) {
            if (failure)
                *failure = packFileFailure(reason);
            return std::nullopt;
        };
        QFile source(entry.localFile);
        if (!source.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(entry.localFile, source.errorString()));
        download::ContentCheck check(
            {entry.size, entry.sha1, entry.sha256, entry.sha512, entry.md5});
        const Copied copied = copyBeside(planned, check, [&](const Sink &sink) {
            QByteArray block(256 * 1024, Qt::Uninitialized);
            qint64 got = 0;
            while ((got = source.read(block.data(), block.size())) > 0 &&
                   sink(block.constData(), got)) {
            }
            return source.error() == QFileDevice::NoError
                       ? QString()
                       : QStringLiteral("%1: %2").arg(entry.localFile, source.errorString());
        });
        if (!copied.copy)
            return fail(copied.reason);
        return copied.copy;
    }
};

} // namespace

std::unique_ptr<LocalSource> packFolderSource()
{
    return std::make_unique<PackFolderSource>();
}

} // namespace qs
