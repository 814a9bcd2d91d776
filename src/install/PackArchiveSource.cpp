#include "install/PackArchiveSource.h"

#include "platform/download/DownloadTypes.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"
#include "platform/zip/ZipArchive.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>
#include <utility>

namespace qs {

namespace {

class PackArchiveSource : public LocalSource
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
        QCryptographicHash sha256(QCryptographicHash::Sha256);
        qint64 size = 0;
        bool written = true;
        try {
            archive()->read(*found, [&](const char *data, qint64 length) {
                sha256.addData(QByteArrayView(data, length));
                size += length;
                written = written && file.write(data, length) == length;
            });
        } catch (const zip::ZipError &error) {
            file.remove();
            return fail(error.message());
        }
        file.close();
        const QString digest = QString::fromLatin1(sha256.result().toHex());
        if (!written || file.error() != QFileDevice::NoError) {
            const QString reason = file.errorString();
            file.remove();
            return fail(reason);
        }
        if ((entry.size >= 0 && size != entry.size) ||
            (!entry.sha256.isEmpty() && digest != entry.sha256)) {
            file.remove();
            return fail(QCoreApplication::translate("qs::InstallJob",
                                                    "%1 does not hold the bytes the pack lists")
                            .arg(entry.packFile));
        }
        return CachedCopy{part, size, digest};
    }

    void madeLive(const SourceInputs &, qsizetype, download::ItemResult &result) const override
    {
        if (result.status == download::ItemResult::Status::Downloaded)
            result.reason.clear(); // not from the cache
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
