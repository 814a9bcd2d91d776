#include "install/PackArchiveSource.h"

#include "platform/download/ContentCheck.h"
#include "platform/download/DownloadTypes.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"
#include "platform/zip/ZipArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace qs {

namespace {

class PackArchiveSource : public PackFileSource
{
public:
    explicit PackArchiveSource(QByteArray archive) : m_bytes(std::move(archive)) {}

    bool holds(const SourceInputs &in, qsizetype d) const override
    {
        const QString &name = in.entries[in.plan.downloads[d].entry].packFile;
        return !name.isEmpty() && archive() && archive()->find(name);
    }

    std::optional<CachedCopy> copy(const SourceInputs &in, qsizetype d,
                                   QString *failure) const override
    {
        const PlannedDownload &planned = in.plan.downloads[d];
        const ModEntry &entry = in.entries[planned.entry];
        if (entry.packFile.isEmpty() || !download::isFileInFolder(planned.file, planned.folder))
            return std::nullopt;
        const auto fail = [failure](const QString &reason) {
            if (failure)
                *failure = packFileFailure(reason);
            return std::nullopt;
        };
        if (!archive())
            return fail(m_openFailure);
        const zip::Entry *found = archive()->find(entry.packFile);
        if (!found)
            return fail(zip::problemText({zip::ErrorKind::NoSuchEntry, entry.packFile}));
        download::ContentCheck check({entry.size, {}, entry.sha256, {}, {}});
        const Copied copied = copyBeside(planned, check, [&](const Sink &sink) {
            try {
                archive()->read(*found, sink);
            } catch (const zip::ZipError &error) {
                return error.message();
            }
            return QString();
        });
        if (copied.mismatch)
            return fail(QCoreApplication::translate("qs::InstallJob",
                                                    "%1 does not hold the bytes the pack lists")
                            .arg(entry.packFile));
        if (!copied.copy)
            return fail(copied.reason);
        return copied.copy;
    }

private:
    // Opened once, on the run's thread, when a file is first asked for.
    const zip::ZipArchive *archive() const
    {
        if (!m_archive && m_openFailure.isEmpty()) {
            try {
                m_archive.emplace(zip::ZipArchive::fromBytes(m_bytes));
            } catch (const zip::ZipError &error) {
                m_openFailure = error.message();
            }
        }
        return m_archive ? &*m_archive : nullptr;
    }

    const QByteArray m_bytes;
    mutable std::optional<zip::ZipArchive> m_archive;
    mutable QString m_openFailure;
};

} // namespace

void PackFileSource::madeLive(const SourceInputs &, qsizetype, download::ItemResult &result) const
{
    if (result.status == download::ItemResult::Status::Downloaded)
        result.reason.clear(); // not from the cache
}

PackFileSource::Copied PackFileSource::copyBeside(const PlannedDownload &planned,
                                                  download::ContentCheck &check,
                                                  const std::function<QString(const Sink &)> &feed)
{
    const QFileInfo target(planned.file);
    const QString part = localPartName(planned.file);
    if (!fs::forceDirectories(target.path()))
        return {std::nullopt,
                QCoreApplication::translate("qs::InstallJob", "Cannot make the folder %1")
                    .arg(target.path())};
    QFile file(download::joinPath(target.path(), part));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {std::nullopt, file.errorString()};
    bool written = true;
    const QString unread = feed([&](const char *data, qint64 length) {
        check.add(data, length);
        written = written && file.write(data, length) == length;
        return written && !check.tooLong();
    });
    file.close();
    Copied copied;
    if (!unread.isEmpty())
        copied.reason = unread;
    else if (!written || file.error() != QFileDevice::NoError)
        copied.reason = file.errorString();
    else if (check.tooLong())
        copied = {std::nullopt, check.tooLongText(), true};
    else if (const QString verdict = check.verdict(); !verdict.isEmpty())
        copied = {std::nullopt, verdict, true};
    if (!copied.reason.isEmpty()) {
        file.remove();
        return copied;
    }
    return {CachedCopy{part, check.received(), check.sha256()}};
}

QString packFileFailure(const QString &reason)
{
    return QCoreApplication::translate("qs::InstallJob", "Cannot take the file from the pack: %1")
        .arg(reason);
}

std::unique_ptr<LocalSource> packArchiveSource(QByteArray archive)
{
    return std::make_unique<PackArchiveSource>(std::move(archive));
}

} // namespace qs
