#include "packs/Modrinth.h"

#include "packs/PackError.h"
#include "platform/zip/ZipArchive.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace qs::packs {

namespace {

const QString kIndex = QString::fromLatin1(kModrinthIndexName);

[[noreturn]] void fail(Fault fault, const QString &field, const QString &value = {})
{
    throw PackError(Problem{fault, kIndex, field, value});
}

QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull())
        return QStringLiteral("null");
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString requiredString(const QJsonObject &object, const QString &key, const QString &field)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail(value.isUndefined() ? Fault::MissingField : Fault::BadValue, field, valueText(value));
    return value.toString();
}

bool isHex(const QString &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (QChar c : text) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// A digest of `length` hex digits, lower-cased; "" when absent.
QString digest(const QJsonObject &hashes, const QString &key, qsizetype length,
               const QString &field)
{
    const QJsonValue value = hashes.value(key);
    if (value.isUndefined())
        return {};
    const QString hex = value.toString().toLower();
    if (!value.isString() || !isHex(hex, length))
        fail(Fault::BadValue, field, valueText(value));
    return hex;
}

EnvSupport envSupport(const QJsonObject &env, const QString &key, const QString &field)
{
    const QJsonValue value = env.value(key);
    if (value.isUndefined())
        return EnvSupport::Required;
    const QString text = value.toString();
    if (text == u"required")
        return EnvSupport::Required;
    if (text == u"optional")
        return EnvSupport::Optional;
    if (text == u"unsupported")
        return EnvSupport::Unsupported;
    fail(Fault::BadValue, field, valueText(value));
}

qsizetype firstSeparator(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) == u'/' || name.at(i) == u'\\')
            return i;
    }
    return -1;
}

ModrinthFile fileAt(const QJsonValue &value, const QString &field)
{
    if (!value.isObject())
        fail(Fault::BadValue, field, valueText(value));
    const QJsonObject object = value.toObject();
    ModrinthFile file;
    file.path = checkPackPath(
        requiredString(object, QStringLiteral("path"), field + QStringLiteral(".path")));

    const QJsonValue hashes = object.value(u"hashes");
    if (!hashes.isObject())
        fail(hashes.isUndefined() ? Fault::MissingField : Fault::BadValue,
             field + QStringLiteral(".hashes"), valueText(hashes));
    file.sha1 = digest(hashes.toObject(), QStringLiteral("sha1"), 40,
                       field + QStringLiteral(".hashes.sha1"));
    file.sha512 = digest(hashes.toObject(), QStringLiteral("sha512"), 128,
                         field + QStringLiteral(".hashes.sha512"));
    if (file.sha1.isEmpty() && file.sha512.isEmpty())
        fail(Fault::MissingField, field + QStringLiteral(".hashes.sha512"));

    const QJsonValue downloads = object.value(u"downloads");
    if (!downloads.isArray() || downloads.toArray().isEmpty())
        fail(downloads.isUndefined() ? Fault::MissingField : Fault::BadValue,
             field + QStringLiteral(".downloads"), valueText(downloads));
    const QJsonArray addresses = downloads.toArray();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString at = field + QStringLiteral(".downloads[%1]").arg(i);
        if (!addresses.at(i).isString() || !isWebAddress(addresses.at(i).toString()))
            fail(Fault::BadValue, at, valueText(addresses.at(i)));
        file.downloads.append(addresses.at(i).toString());
    }

    const QJsonValue size = object.value(u"fileSize");
    const double bytes = size.toDouble(-1);
    // Exact in a double up to 2^53.
    if (!size.isDouble() || bytes < 0 || bytes > 9007199254740992.0 || std::floor(bytes) != bytes)
        fail(size.isUndefined() ? Fault::MissingField : Fault::BadValue,
             field + QStringLiteral(".fileSize"), valueText(size));
    file.fileSize = qint64(bytes);

    const QJsonValue env = object.value(u"env");
    if (!env.isUndefined()) {
        if (!env.isObject())
            fail(Fault::BadValue, field + QStringLiteral(".env"), valueText(env));
        file.client = envSupport(env.toObject(), QStringLiteral("client"),
                                 field + QStringLiteral(".env.client"));
        file.server = envSupport(env.toObject(), QStringLiteral("server"),
                                 field + QStringLiteral(".env.server"));
    }
    return file;
}

} // namespace

ModrinthIndex parseModrinthIndex(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString detail =
            error.error != QJsonParseError::NoError
                ? QStringLiteral("%1 (at byte %2)").arg(error.errorString()).arg(error.offset)
                : QString();
        throw PackError(Problem{Fault::Malformed, kIndex, {}, {}, detail});
    }
    const QJsonObject root = document.object();
    ModrinthIndex index;

    const QJsonValue version = root.value(u"formatVersion");
    if (version.isUndefined())
        fail(Fault::MissingField, QStringLiteral("formatVersion"));
    if (!version.isDouble() || version.toDouble() != 1)
        fail(Fault::FormatVersion, QStringLiteral("formatVersion"), valueText(version));
    index.game = requiredString(root, QStringLiteral("game"), QStringLiteral("game"));
    if (index.game != u"minecraft")
        fail(Fault::NotMinecraft, QStringLiteral("game"), index.game);
    index.name = requiredString(root, QStringLiteral("name"), QStringLiteral("name"));
    index.versionId =
        requiredString(root, QStringLiteral("versionId"), QStringLiteral("versionId"));
    const QJsonValue summary = root.value(u"summary");
    if (!summary.isUndefined() && !summary.isString())
        fail(Fault::BadValue, QStringLiteral("summary"), valueText(summary));
    index.summary = summary.toString();

    const QJsonValue files = root.value(u"files");
    if (!files.isArray())
        fail(files.isUndefined() ? Fault::MissingField : Fault::BadValue, QStringLiteral("files"),
             valueText(files));
    const QJsonArray list = files.toArray();
    index.files.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        index.files.append(fileAt(list.at(i), QStringLiteral("files[%1]").arg(i)));

    const QJsonValue dependencies = root.value(u"dependencies");
    if (!dependencies.isUndefined()) {
        if (!dependencies.isObject())
            fail(Fault::BadValue, QStringLiteral("dependencies"), valueText(dependencies));
        const QJsonObject object = dependencies.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                fail(Fault::BadValue, QStringLiteral("dependencies.") + it.key(),
                     valueText(it.value()));
            index.dependencies.append({it.key(), it.value().toString()});
        }
    }
    return index;
}

ModrinthIndex readModrinthIndex(const zip::ZipArchive &archive)
{
    const zip::Entry *entry = archive.find(kIndex);
    if (!entry)
        throw PackError(Problem{Fault::MissingDocument, kIndex});
    if (entry->size > kMaxModrinthIndexSize)
        throw PackError(
            Problem{Fault::TooLarge, kIndex, {}, {}, {}, entry->size, kMaxModrinthIndexSize});
    return parseModrinthIndex(archive.read(*entry));
}

QList<OverrideFile> modrinthOverrides(const QList<zip::Entry> &entries, InstanceSide side)
{
    const QString sideFolder = side == InstanceSide::Client ? QStringLiteral("client-overrides")
                                                            : QStringLiteral("server-overrides");
    QList<OverrideFile> files;
    // Where each path's file is in `files`, for the general folder's and the side's.
    QHash<QString, qsizetype> general;
    QHash<QString, qsizetype> own;
    for (bool sideFiles : {false, true}) {
        const QString folder = sideFiles ? sideFolder : QStringLiteral("overrides");
        QHash<QString, qsizetype> &seen = sideFiles ? own : general;
        for (const zip::Entry &entry : entries) {
            if (entry.isFolder || entry.name.endsWith(u'\\'))
                continue;
            const qsizetype cut = firstSeparator(entry.name);
            if (cut < 0 || QStringView(entry.name).left(cut) != folder)
                continue;
            OverrideFile file{entry.name, checkPackPath(entry.name.mid(cut + 1)), entry.size,
                              sideFiles};
            // A faulty path stays a file of its own, failed by its fault.
            const QString key = file.path.ok() ? file.path.path : QString();
            if (!key.isEmpty() && seen.contains(key))
                throw PackError(Problem{Fault::DuplicateOverride, {}, {}, key});
            if (sideFiles && !key.isEmpty() && general.contains(key)) {
                files[general.value(key)] = file;
                own.insert(key, general.value(key));
                continue;
            }
            if (!key.isEmpty())
                seen.insert(key, files.size());
            files.append(file);
        }
    }
    return files;
}

} // namespace qs::packs
