#include "install/InstanceRecord.h"

#include "install/InstanceFolder.h"
#include "install/ModTypes.h"
#include "packs/PackPath.h"
#include "platform/JsonText.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace qs {

namespace {

// Written only when they differ from a new instance's, so that the record of an instance
// without choices is as it always was.
void choicesToJson(const PackChoices &choices, QJsonObject &root)
{
    if (choices.side == Side::Server)
        root["side"] = sideName(choices.side);
    if (choices.chosen.isEmpty())
        return;
    QJsonObject chosen;
    for (auto it = choices.chosen.begin(); it != choices.chosen.end(); ++it)
        chosen[it.key()] = it.value();
    root["choices"] = chosen;
}

PackChoices choicesFromJson(const QJsonObject &root)
{
    PackChoices choices;
    if (sideFromName(root["side"].toString()) == Side::Server)
        choices.side = Side::Server;
    const QJsonObject chosen = root["choices"].toObject();
    for (auto it = chosen.begin(); it != chosen.end(); ++it) {
        if (it.value().isBool() && !it.key().trimmed().isEmpty())
            choices.choose(it.key(), it.value().toBool());
    }
    return choices;
}

// The generations whose paths are all ones this program may touch; others are left out.
QList<Generation> generationsFromJson(const QJsonArray &array)
{
    QList<Generation> generations;
    for (const QJsonValue &value : array) {
        const Generation generation = generationFromJson(value.toObject());
        const bool usable =
            (generation.backupFolder.isEmpty() || isBackupPath(generation.backupFolder, 0)) &&
            std::all_of(generation.files.begin(), generation.files.end(),
                        [](const GenerationFile &file) {
                            return isRecordablePath(file.path) &&
                                   (file.before.isEmpty() || isBackupPath(file.before, 2) ||
                                    isBackupOfFile(file.before));
                        });
        if (usable && !generation.time.isEmpty())
            generations.append(generation);
    }
    return generations;
}

} // namespace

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
    if (!file.servedFrom.isEmpty())
        object["servedFrom"] = file.servedFrom;
    if (!file.title.isEmpty())
        object["title"] = file.title;
    if (!file.version.isEmpty())
        object["version"] = file.version;
    return object;
}

void writeJson(JsonText &text, const RecordedFile &file)
{
    // The members of toJson(), in QJsonObject's order.
    text.beginObject();
    text.key("declared");
    text.beginObject();
    if (!file.declaredSha1.isEmpty()) {
        text.key("sha1");
        text.value(file.declaredSha1);
    }
    if (!file.declaredSha256.isEmpty()) {
        text.key("sha256");
        text.value(file.declaredSha256);
    }
    if (!file.declaredSha512.isEmpty()) {
        text.key("sha512");
        text.value(file.declaredSha512);
    }
    if (file.declaredSize >= 0) {
        text.key("size");
        text.value(double(file.declaredSize));
    }
    text.endObject();
    if (!file.etag.isEmpty()) {
        text.key("etag");
        text.value(QString::fromLatin1(file.etag));
    }
    if (!file.lastModified.isEmpty()) {
        text.key("lastModified");
        text.value(QString::fromLatin1(file.lastModified));
    }
    text.key("modified");
    text.value(double(file.modified));
    text.key("path");
    text.value(file.path);
    if (!file.servedFrom.isEmpty()) {
        text.key("servedFrom");
        text.value(file.servedFrom);
    }
    text.key("sha256");
    text.value(file.sha256);
    text.key("size");
    text.value(double(file.size));
    if (!file.title.isEmpty()) {
        text.key("title");
        text.value(file.title);
    }
    text.key("url");
    text.value(file.url);
    if (!file.version.isEmpty()) {
        text.key("version");
        text.value(file.version);
    }
    text.endObject();
}

RecordedFile recordedFileFromJson(const QJsonObject &object)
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
    file.servedFrom = object["servedFrom"].toString();
    file.title = object["title"].toString();
    file.version = object["version"].toString();
    return file;
}

bool isRecordablePath(const QString &path)
{
    const QStringList parts = path.split(u'/');
    if (parts.size() == 2) {
        const QString &name = parts[1];
        if (isTypeFolderName(parts[0]) && !name.isEmpty() && name != u"." && name != u".." &&
            !name.contains(u'\\') && !name.contains(QChar(u'\0')))
            return true;
    }
    // A file an entry's path placed: one the path rule lets through as it stands.
    const packs::CheckedPath checked = packs::checkPackPath(path);
    return checked.ok() && checked.path == path;
}

bool isBackupPath(const QString &path, int depth)
{
    const QStringList parts = path.split(u'/');
    if (parts.size() != 3 + depth || parts[0] != InstanceFolder::ownName() ||
        parts[1] != InstanceFolder::removedName())
        return false;
    return std::none_of(parts.begin() + 2, parts.end(), [](const QString &part) {
        return part.isEmpty() || part == u"." || part == u".." || part.contains(u'\\');
    });
}

bool isBackupOfFile(const QString &path)
{
    const QStringList parts = path.split(u'/');
    return parts.size() >= 4 && isBackupPath(parts.mid(0, 3).join(u'/'), 0) &&
           isRecordablePath(parts.mid(3).join(u'/'));
}

QStringList linkedTypeFolders(const QString &instanceFolder)
{
    const QString root = QFileInfo(instanceFolder).canonicalFilePath();
    QStringList linked;
    const InstanceFolders folders(instanceFolder);
    for (const QString &name : folders.all()) {
        const QString folder = QFileInfo(QDir(instanceFolder).filePath(name)).canonicalFilePath();
        if (!folder.isEmpty() && !root.isEmpty() && !folder.startsWith(root + u'/'))
            linked.append(name + QStringLiteral(" -> ") + QDir::toNativeSeparators(folder));
    }
    return linked;
}

QString InstanceRecord::filePath(const QString &instanceFolder)
{
    return InstanceFolder(instanceFolder).recordFile();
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
    for (const QJsonValue &value : root["files"].toArray()) {
        const RecordedFile entry = recordedFileFromJson(value.toObject());
        if (isRecordablePath(entry.path))
            record.m_files.insert(entry.path, entry);
    }
    const QJsonObject backups = root["backups"].toObject();
    for (auto it = backups.begin(); it != backups.end(); ++it)
        if (!it.value().toString().isEmpty())
            record.m_backups.insert(it.key(), it.value().toString());
    record.m_choices = choicesFromJson(root);
    record.m_generations = generationsFromJson(root["generations"].toArray());
    record.m_catalogues = AcceptedCatalogues::fromJson(root["catalogues"].toArray());
    return record;
}

QString InstanceRecord::save(const QString &instanceFolder) const
{
    // Never written through a link: a record that is one is refused, not followed.
    const InstanceFolder own(instanceFolder);
    if (const QString problem = own.problem(); !problem.isEmpty())
        return problem;
    if (const QString why = own.make(); !why.isEmpty())
        return QCoreApplication::translate("qs::InstanceRecord", "Cannot create the folder %1")
            .arg(QDir::toNativeSeparators(own.own()));
    // Written straight as text: a record of thousands of files as QJsonObjects first would
    // cost more than the rest of saving it.
    JsonText text;
    text.beginObject();
    QJsonObject small;
    if (!m_backups.isEmpty()) {
        QJsonObject backups;
        for (auto it = m_backups.begin(); it != m_backups.end(); ++it)
            backups[it.key()] = it.value();
        small["backups"] = backups;
    }
    // Only once a signed catalogue was installed, so that other records stay as they were.
    if (!m_catalogues.isEmpty())
        small["catalogues"] = m_catalogues.toJson();
    choicesToJson(m_choices, small);
    // The members in the order QJsonObject keeps them: backups, catalogues, choices, files,
    // format, generations, side.
    const auto writeSmall = [&](const char *name) {
        if (const QJsonValue value = small.value(QLatin1String(name)); !value.isUndefined()) {
            text.key(name);
            text.value(value);
        }
    };
    writeSmall("backups");
    writeSmall("catalogues");
    writeSmall("choices");
    text.key("files");
    text.beginArray();
    for (const RecordedFile &file : m_files)
        writeJson(text, file);
    text.endArray();
    text.key("format");
    text.value(kFormat);
    if (!m_generations.isEmpty()) {
        text.key("generations");
        text.beginArray();
        for (const Generation &generation : m_generations)
            writeJson(text, generation);
        text.endArray();
    }
    writeSmall("side");
    text.endObject();
    return fs::writeFileAtomically(filePath(instanceFolder), text.take());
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

void InstanceRecord::noteBackup(const QString &key, const QString &sha256)
{
    if (!sha256.isEmpty())
        m_backups.insert(key, sha256);
}

void InstanceRecord::forgetBackups(const QString &folderName)
{
    const QString prefix = folderName + u'/';
    for (auto it = m_backups.begin(); it != m_backups.end();)
        it = it.key().startsWith(prefix) ? m_backups.erase(it) : std::next(it);
    m_generations.removeIf([&folderName](const Generation &generation) {
        return !generation.backupFolder.isEmpty() &&
               generation.backupFolder.section(u'/', -1) == folderName;
    });
}

void InstanceRecord::addGeneration(const Generation &generation)
{
    m_generations.append(generation);
    if (m_generations.size() > kGenerationsKept)
        m_generations.remove(0, m_generations.size() - kGenerationsKept);
}

} // namespace qs
