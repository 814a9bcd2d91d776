#include "packs/PackFormat.h"

#include "packs/Modrinth.h"
#include "packs/Toml.h"
#include "platform/zip/ZipArchive.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace qs::packs {

namespace {

// A pack.toml is a few hundred bytes; a CurseForge manifest lists one line per file.
constexpr qint64 kMaxPackTomlSize = 1 << 20;
constexpr qint64 kMaxManifestSize = 16 << 20;

bool looksLikeMarkup(const QByteArray &content)
{
    QByteArrayView rest(content);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    while (!rest.isEmpty() && (rest.front() == ' ' || rest.front() == '\t' ||
                               rest.front() == '\r' || rest.front() == '\n'))
        rest = rest.sliced(1);
    return rest.startsWith('<');
}

bool isPackwizToml(const QByteArray &content)
{
    if (content.size() > kMaxPackTomlSize)
        return false;
    const std::optional<QString> format = tomlStringAt(content, "pack-format");
    return format && format->startsWith(u"packwiz:");
}

} // namespace

bool looksLikeZip(const QByteArray &content)
{
    return content.startsWith("PK\x03\x04") || content.startsWith("PK\x05\x06");
}

PackFormat formatOfArchive(const zip::ZipArchive &archive)
{
    if (archive.find(QString::fromLatin1(kModrinthIndexName)))
        return PackFormat::Modrinth;
    const zip::Entry *manifest = archive.find(QString::fromLatin1(kCurseForgeManifestName));
    if (!manifest || manifest->size > kMaxManifestSize)
        return PackFormat::Unknown;
    const QJsonDocument document = QJsonDocument::fromJson(archive.read(*manifest));
    if (document.object().value(u"manifestType").toString() == u"minecraftModpack")
        return PackFormat::CurseForge;
    return PackFormat::Unknown;
}

PackFormat formatOf(const QByteArray &content)
{
    if (looksLikeZip(content))
        return formatOfArchive(zip::ZipArchive::fromBytes(content));
    if (looksLikeMarkup(content))
        return PackFormat::Catalogue;
    if (isPackwizToml(content))
        return PackFormat::Packwiz;
    return PackFormat::Unknown;
}

} // namespace qs::packs
