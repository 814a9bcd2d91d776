#include "install/InstanceRecord.h"

#include "install/InstallBatch.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace qs {

namespace {

const QString kFolder = QStringLiteral(".quarrystone");
const QString kFile = QStringLiteral("installed.json");

QString folderOf(const QString &instanceFolder)
{
    return QDir(instanceFolder).filePath(kFolder);
}

// The type folders that are the instance's own, not links out of it. A folder that does not
// exist (any more) holds nothing to retire; it is harmless.
QSet<QString> foldersInside(const QString &instanceFolder)
{
    const QString root = QFileInfo(instanceFolder).canonicalFilePath();
    QSet<QString> inside;
    for (const char *name : kTypeFolders) {
        const QString folder =
            QFileInfo(QDir(instanceFolder).filePath(QLatin1String(name))).canonicalFilePath();
        if (folder.isEmpty() || (!root.isEmpty() && folder.startsWith(root + u'/')))
            inside.insert(QLatin1String(name));
    }
    return inside;
}

QJsonObject toJson(const RecordedFile &file)
{
    QJsonObject object{
        {"path", file.path},         {"url", file.url},
        {"size", double(file.size)}, {"modified", double(file.modified)},
        {"sha256", file.sha256},
    };
    QJsonObject declared;
    if (!file.declaredSha256.isEmpty())
        declared["sha256"] = file.declaredSha256;
    if (!file.declaredSha512.isEmpty())
        declared["sha512"] = file.declaredSha512;
    if (!file.declaredSha1.isEmpty())
        declared["sha1"] = file.declaredSha1;
    if (file.declaredSize >= 0)
        declared["size"] = double(file.declaredSize);
    object["declared"] = declared;
    if (!file.etag.isEmpty())
        object["etag"] = QString::fromLatin1(file.etag);
    if (!file.lastModified.isEmpty())
        object["lastModified"] = QString::fromLatin1(file.lastModified);
    return object;
}

RecordedFile fromJson(const QJsonObject &object)
{
    const QJsonObject declared = object["declared"].toObject();
    RecordedFile file;
    file.path = object["path"].toString();
    file.url = object["url"].toString();
    file.size = qint64(object["size"].toDouble(-1));
    file.modified = qint64(object["modified"].toDouble(0));
    file.sha256 = object["sha256"].toString();
    file.declaredSha256 = declared["sha256"].toString();
    file.declaredSha512 = declared["sha512"].toString();
    file.declaredSha1 = declared["sha1"].toString();
    file.declaredSize = qint64(declared["size"].toDouble(-1));
    file.etag = object["etag"].toString().toLatin1();
    file.lastModified = object["lastModified"].toString().toLatin1();
    return file;
}

} // namespace

bool isRecordablePath(const QString &path)
{
    const QStringList parts = path.split(u'/');
    if (parts.size() != 2)
        return false;
    const QString &name = parts[1];
    const bool typeFolder =
        std::any_of(std::begin(kTypeFolders), std::end(kTypeFolders),
                    [&](const char *folder) { return parts[0] == QLatin1String(folder); });
    return typeFolder && !name.isEmpty() && name != u"." && name != u".." &&
           !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

QString InstanceRecord::filePath(const QString &instanceFolder)
{
    return QDir(folderOf(instanceFolder)).filePath(kFile);
}

InstanceRecord InstanceRecord::load(const QString &instanceFolder, QString *warning)
{
    InstanceRecord record;
    QFile file(filePath(instanceFolder));
    if (!file.exists())
        return record;
    auto unusable = [&](const QString &why) {
        if (warning)
            *warning =
                QCoreApplication::translate("qs::InstanceRecord",
                                            "The instance record %1 %2; it is started anew, and no "
                                            "file is retired on its account.")
                    .arg(QDir::toNativeSeparators(file.fileName()), why);
        return InstanceRecord();
    };
    if (!file.open(QIODevice::ReadOnly))
        return unusable(QCoreApplication::translate("qs::InstanceRecord", "cannot be read (%1)")
                            .arg(file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unusable(QCoreApplication::translate("qs::InstanceRecord", "is not valid JSON"));
    const QJsonObject root = document.object();
    if (root["format"].toInt(0) != kFormat)
        return unusable(QCoreApplication::translate("qs::InstanceRecord",
                                                    "has a format this version does not know"));
    const QSet<QString> inside = foldersInside(instanceFolder);
    for (const QJsonValue &value : root["files"].toArray()) {
        const RecordedFile entry = fromJson(value.toObject());
        if (isRecordablePath(entry.path) && inside.contains(entry.path.section(u'/', 0, 0)))
            record.m_files.insert(entry.path, entry);
    }
    return record;
}

QString InstanceRecord::save(const QString &instanceFolder) const
{
    if (!QDir().mkpath(folderOf(instanceFolder)))
        return QCoreApplication::translate("qs::InstanceRecord", "Cannot create the folder %1")
            .arg(QDir::toNativeSeparators(folderOf(instanceFolder)));
    QJsonArray files;
    for (const RecordedFile &file : m_files)
        files.append(toJson(file));
    const QJsonObject root{{"format", kFormat}, {"files", files}};
    return fs::writeFileAtomically(filePath(instanceFolder),
                                   QJsonDocument(root).toJson(QJsonDocument::Indented));
}

const RecordedFile *InstanceRecord::find(const QString &path) const
{
    const auto it = m_files.constFind(path);
    return it == m_files.constEnd() ? nullptr : &*it;
}

void InstanceRecord::put(const RecordedFile &file)
{
    m_files.insert(file.path, file);
}

void InstanceRecord::remove(const QString &path)
{
    m_files.remove(path);
}

} // namespace qs
