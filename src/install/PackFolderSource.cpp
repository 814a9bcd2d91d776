#include "install/PackFolderSource.h"

#include "install/PackArchiveSource.h"
#include "platform/download/ContentCheck.h"
#include "platform/download/DownloadTypes.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>

namespace qs {

namespace {

class PackFolderSource : public LocalSource
{
public:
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
        const QFileInfo target(planned.file);
        // Named as a download's temporary file is, so that it is as plainly ours and never live.
        const QString part =
            QStringLiteral(".%1.%2.part")
                .arg(target.fileName())
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
        const QString partPath = download::joinPath(target.path(), part);
        if (!fs::forceDirectories(target.path()))
            return fail(QCoreApplication::translate("qs::InstallJob", "Cannot make the folder %1")
                            .arg(target.path()));
        QFile file(partPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(file.errorString());
        download::ContentCheck check(
            {entry.size, entry.sha1, entry.sha256, entry.sha512, entry.md5});
        bool written = true;
        QByteArray block(256 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 got = source.read(block.data(), block.size());
            if (got <= 0)
                break;
            check.add(block.constData(), got);
            written = written && file.write(block.constData(), got) == got;
            if (!written || check.tooLong())
                break;
        }
        file.close();
        QString reason;
        if (source.error() != QFileDevice::NoError)
            reason = QStringLiteral("%1: %2").arg(entry.localFile, source.errorString());
        else if (!written || file.error() != QFileDevice::NoError)
            reason = file.errorString();
        else if (check.tooLong())
            reason = check.tooLongText();
        else
            reason = check.verdict();
        if (!reason.isEmpty()) {
            file.remove();
            return fail(reason);
        }
        return CachedCopy{part, check.received(), check.sha256()};
    }

    void madeLive(const SourceInputs &, qsizetype, download::ItemResult &result) const override
    {
        if (result.status == download::ItemResult::Status::Downloaded)
            result.reason.clear(); // not from the cache
    }
};

} // namespace

std::unique_ptr<LocalSource> packFolderSource()
{
    return std::make_unique<PackFolderSource>();
}

} // namespace qs
