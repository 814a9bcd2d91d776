#include "platform/download/PartFile.h"

#include "platform/download/ContentCheck.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace qs::download {

namespace {

// A part file name a sidecar may name: a plain hidden name of this program's.
bool isPartName(const QString &name)
{
    return isTemporaryName(name) && name.endsWith(QLatin1String(".part")) && !name.contains(u'/') &&
           !name.contains(u'\\');
}

// Puts `bytes` whole under `path` (written under another name and renamed into place, so a
// reader never sees half of them) without flushing them to the disk.
bool replaceUnflushed(const QString &path, const QByteArray &bytes)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

} // namespace

bool isTemporaryName(const QString &name)
{
    return name.startsWith(u'.') &&
           (name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".part.json")));
}

QString partFileName(const QString &name)
{
    return u'.' + name + QStringLiteral(".part");
}

QString partSidecarName(const QString &name)
{
    return partFileName(name) + QStringLiteral(".json");
}

QString bootId()
{
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                              : QString();
    }();
    return id;
}

void removeRegularFile(const QString &path)
{
    std::error_code ec;
    const auto status =
        std::filesystem::symlink_status(std::filesystem::path(path.toStdU16String()), ec);
    if (!ec && status.type() == std::filesystem::file_type::regular)
        QFile::remove(path);
}

std::optional<PartRecord> readPartRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    PartRecord record{object.value(u"url").toString(),
                      object.value(u"validator").toString().toUtf8(),
                      qint64(object.value(u"bytes").toDouble(-1)), object.value(u"boot").toString(),
                      object.value(u"part").toString()};
    if (!record.part.isEmpty() && !isPartName(record.part))
        return std::nullopt;
    if (record.url.isEmpty() || record.validator.isEmpty() || record.bytes < 0)
        return std::nullopt;
    return record;
}

bool writePartRecord(const QString &path, const PartRecord &record)
{
    QJsonObject object;
    object.insert(u"url", record.url);
    object.insert(u"validator", QString::fromUtf8(record.validator));
    object.insert(u"bytes", double(record.bytes));
    object.insert(u"boot", bootId());
    object.insert(u"part", record.part);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // A record that counts no bytes on the disk promises nothing a power cut could break: after
    // one, a lost record and a record of none both start the file over. Flushing it would cost
    // two waits for the disk in every file that is large enough to get one.
    if (record.bytes == 0 ? replaceUnflushed(path, json)
                          : fs::writeFileAtomically(path, json).isEmpty())
        return true;
    QFile::remove(path);
    return false;
}

bool checkKeptBytes(ContentCheck &check, const QString &part, qint64 bytes)
{
    QFile file(part);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 left = bytes;
    while (left > 0) {
        const qint64 got = file.read(buffer.data(), std::min<qint64>(left, buffer.size()));
        if (got <= 0)
            return false;
        check.add(buffer.constData(), got);
        left -= got;
    }
    return true;
}

void removeOrphanedTemporaryFiles(const QString &folder)
{
    const QDir dir(folder);
    const QFileInfoList sidecars =
        dir.entryInfoList({QStringLiteral(".*.part.json")}, QDir::Files | QDir::Hidden);
    QSet<QString> named;
    for (const QFileInfo &sidecar : sidecars) {
        if (sidecar.isSymLink())
            continue;
        const std::optional<PartRecord> record = readPartRecord(sidecar.filePath());
        // ".a.jar.part.json" of an older version names ".a.jar.part".
        const QString part =
            record && !record->part.isEmpty() ? record->part : sidecar.fileName().chopped(5);
        if (record && QFileInfo(dir.filePath(part)).isFile()) {
            named.insert(part);
            continue;
        }
        QFile::remove(sidecar.filePath());
    }
    // A sidecar half written when its run was killed.
    for (const QFileInfo &torn :
         dir.entryInfoList({QStringLiteral(".*.part.json.*")}, QDir::Files | QDir::Hidden))
        if (!torn.isSymLink())
            QFile::remove(torn.filePath());
    static const QRegularExpression ours(QStringLiteral(R"(^\..*\.[0-9a-f]{16}\.part$)"));
    for (const QFileInfo &part :
         dir.entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden)) {
        if (!part.isSymLink() && !named.contains(part.fileName()) &&
            ours.match(part.fileName()).hasMatch())
            QFile::remove(part.filePath());
    }
}

QStringList removeStaleTemporaryFiles(const QString &folder)
{
    QStringList kept;
    constexpr qint64 kStaleDays = 7;
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-kStaleDays);
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral(".*.part"), QStringLiteral(".*.part.json")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        if (!entry.isSymLink() && entry.lastModified().toUTC() < before)
            QFile::remove(entry.filePath());
        else
            kept.append(entry.fileName());
    return kept;
}

void LeftoverParts::scan(const QString &folder)
{
    if (folder.isEmpty() || m_folders.contains(folder))
        return;
    m_folders.insert(folder);
    for (const QString &name : removeStaleTemporaryFiles(folder))
        m_paths.insert(joinPath(folder, name));
}

} // namespace qs::download
