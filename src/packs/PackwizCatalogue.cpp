#include "packs/PackwizCatalogue.h"

#include "packs/PackError.h"
#include "platform/hash/Hash.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamWriter>

#include <optional>

namespace qs::packs {

namespace {

// The folder part of a path relative to pack.toml: "" for none, else ending with "/".
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The type a file's folder gives it; files elsewhere follow the Config rule (a player's change
// is kept).
QString modTypeOf(const QString &path)
{
    static const std::pair<const char16_t *, const char16_t *> folders[] = {
        {u"mods", u"Mod"},
        {u"coremods", u"CoreMod"},
        {u"coremod", u"CoreMod"},
        {u"jarmods", u"JarMod"},
        {u"resourcepacks", u"ResourcePack"},
        {u"shaderpacks", u"ShaderPack"},
        {u"config", u"Config"},
    };
    const qsizetype slash = path.indexOf(u'/');
    if (slash > 0) {
        const QStringView first = QStringView(path).left(slash);
        for (const auto &[folder, type] : folders) {
            if (first.compare(QStringView(folder), Qt::CaseInsensitive) == 0)
                return QString::fromUtf16(type);
        }
    }
    return QStringLiteral("Config");
}

std::optional<hash::Algorithm> algorithmOf(HashFormat format)
{
    switch (format) {
    case HashFormat::Sha1:
        return hash::Algorithm::Sha1;
    case HashFormat::Sha256:
        return hash::Algorithm::Sha256;
    case HashFormat::Sha512:
        return hash::Algorithm::Sha512;
    case HashFormat::Md5:
        return hash::Algorithm::Md5;
    case HashFormat::Murmur2:
        break;
    }
    return std::nullopt;
}

// The catalogue's element for a hash format.
const char *hashElement(HashFormat format)
{
    switch (format) {
    case HashFormat::Sha1:
        return "SHA1";
    case HashFormat::Sha256:
        return "SHA256";
    case HashFormat::Sha512:
        return "SHA512";
    case HashFormat::Md5:
        return "MD5";
    case HashFormat::Murmur2:
        break;
    }
    return nullptr;
}

// One entry of the catalogue, as written.
struct Entry
{
    QString title;
    QString path; // the normalised path, or the raw one when it breaks the rule
    QString url;
    HashFormat hashFormat = HashFormat::Sha256;
    QString hash;
    PackwizSide side = PackwizSide::Both;
    bool optional = false;
    bool optionalDefault = false;
    QString description;
    bool preserve = false;
};

void writeEntry(QXmlStreamWriter &out, const Entry &entry)
{
    out.writeStartElement(QStringLiteral("Mod"));
    out.writeAttribute(QStringLiteral("Title"), entry.title);
    out.writeTextElement(QStringLiteral("ModType"), modTypeOf(entry.path));
    if (!entry.description.isEmpty())
        out.writeTextElement(QStringLiteral("Description"), entry.description);
    out.writeTextElement(QStringLiteral("FileName"), fileNameOf(entry.path));
    out.writeTextElement(QStringLiteral("Path"), entry.path);
    if (!entry.url.isEmpty())
        out.writeTextElement(QStringLiteral("URL"), entry.url);
    if (const char *element = hashElement(entry.hashFormat); element && !entry.hash.isEmpty())
        out.writeTextElement(QLatin1String(element), entry.hash);
    if (entry.side == PackwizSide::Client)
        out.writeTextElement(QStringLiteral("Side"), QStringLiteral("client"));
    else if (entry.side == PackwizSide::Server)
        out.writeTextElement(QStringLiteral("Side"), QStringLiteral("server"));
    if (entry.optional)
        out.writeTextElement(QStringLiteral("Optional"),
                             entry.optionalDefault ? QStringLiteral("on") : QStringLiteral("off"));
    if (entry.preserve)
        out.writeTextElement(QStringLiteral("Preserve"), QStringLiteral("yes"));
    out.writeEndElement();
}

} // namespace

QString packwizIndexPath(const PackwizPack &pack)
{
    return pack.indexFile.ok() ? pack.indexFile.path : pack.indexFile.raw;
}

QString packwizMetafilePath(const PackwizPack &pack, const PackwizIndexEntry &entry)
{
    return folderOf(packwizIndexPath(pack)) + entry.file.path;
}

void checkDocumentHash(const QByteArray &bytes, HashFormat format, const QString &hash,
                       const QString &document)
{
    const std::optional<hash::Algorithm> algorithm = algorithmOf(format);
    if (!algorithm)
        throw PackError(Problem{Fault::HashMismatch, document, QStringLiteral("murmur2"), hash});
    hash::StreamHash digest(*algorithm);
    digest.add(bytes);
    const QString got = digest.hex();
    if (got != hash)
        throw PackError(
            Problem{Fault::HashMismatch, document, hash::algorithmName(*algorithm), got});
}

PackwizCatalogue packwizCatalogue(const PackwizDocuments &documents, const QString &packAddress)
{
    const PackwizPack pack = parsePackToml(documents.pack);
    const QString indexPath = packwizIndexPath(pack);
    if (!pack.indexFile.ok())
        throw PackError(Problem{Fault::BadValue, QStringLiteral("pack.toml"),
                                QStringLiteral("index.file"), pack.indexFile.raw});
    const QByteArray indexBytes = documents.beside.value(indexPath);
    checkDocumentHash(indexBytes, pack.indexHashFormat, pack.indexHash, indexPath);
    const PackwizIndex index = parsePackwizIndex(indexBytes, indexPath);
    const QString indexAddress = addressBeside(packAddress, indexPath);

    PackwizCatalogue catalogue;
    catalogue.title =
        pack.version.isEmpty() ? pack.name : QStringLiteral("%1 %2").arg(pack.name, pack.version);
    QXmlStreamWriter out(&catalogue.xml);
    out.setAutoFormatting(true);
    out.writeStartDocument();
    out.writeStartElement(QStringLiteral("Mods"));
    out.writeStartElement(QStringLiteral("ModList"));
    int position = 0;
    for (const PackwizIndexEntry &file : index.files) {
        Entry entry;
        entry.preserve = file.preserve;
        QString failure;
        if (!file.file.ok()) {
            entry.title = fileNameOf(file.file.raw);
            entry.path = file.file.raw;
            failure = pathFaultText(file.file);
        } else if (file.metafile) {
            const QString metafilePath = packwizMetafilePath(pack, file);
            const QByteArray bytes = documents.beside.value(metafilePath);
            if (file.curseForge()) {
                // Its metafile cannot be checked, so it is not read at all.
                entry.title = fileNameOf(file.file.path);
                entry.path = file.file.path;
                catalogue.failures.insert(position++, curseForgeFileText());
                writeEntry(out, entry);
                continue;
            }
            checkDocumentHash(bytes, file.hashFormat, file.hash, metafilePath);
            // The metafile's own path names the folder its file lands in.
            const PackwizMetafile meta = parsePackwizMetafile(bytes, file.file.path);
            entry.title = meta.name;
            entry.path = meta.path.ok() ? meta.path.path : meta.path.raw;
            entry.url = meta.url;
            entry.hashFormat = meta.hashFormat;
            entry.hash = meta.hashFormat == HashFormat::Murmur2 ? QString() : meta.hash;
            entry.side = meta.side;
            entry.optional = meta.optional;
            entry.optionalDefault = meta.optionalDefault;
            entry.description = meta.description;
            if (meta.curseForge) {
                entry.url.clear();
                failure = curseForgeFileText();
            } else if (!meta.path.ok()) {
                failure = pathFaultText(meta.path);
            }
        } else {
            entry.title = fileNameOf(file.file.path);
            entry.path = file.file.path;
            entry.hashFormat = file.hashFormat;
            if (file.curseForge()) {
                failure = curseForgeFileText();
            } else {
                entry.url = addressBeside(indexAddress, file.file.path);
                entry.hash = file.hash;
                catalogue.ownFiles.insert(position, entry.url);
            }
        }
        if (!failure.isEmpty())
            catalogue.failures.insert(position, failure);
        writeEntry(out, entry);
        ++position;
    }
    out.writeEndElement();
    out.writeEndElement();
    out.writeEndDocument();
    return catalogue;
}

QString addressBeside(const QString &base, const QString &relative)
{
    const QUrl address(base);
    const QString scheme = address.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        QUrl step;
        step.setPath(relative); // escaped as an address needs
        return address.resolved(step).toString(QUrl::FullyEncoded);
    }
    return QDir::cleanPath(QFileInfo(base).absolutePath() + u'/' + relative);
}

} // namespace qs::packs
