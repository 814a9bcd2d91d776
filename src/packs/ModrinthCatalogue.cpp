#include "packs/ModrinthCatalogue.h"

#include "packs/PackError.h"
#include "platform/PrintableText.h"

#include <QSet>
#include <QXmlStreamWriter>

#include <optional>

namespace qs::packs {

namespace {

// The pack's words for a side and an optionality, as the catalogue reads them.
enum class EntrySide
{
    Both,
    Client,
    Server,
};

struct Placement
{
    EntrySide side = EntrySide::Both;
    bool optional = false; // off unless chosen
};

// How env becomes the catalogue's Side and Optional. Our catalogue has one Optional per entry
// and one Side, which PackChoices applies for the instance's side: an entry of the other side
// is left out ("client only"), an optional one is in only when chosen (off by default).
// - the same on both sides: one entry for both, optional when env says optional; unsupported on
//   both: no entry at all;
// - else one entry per side the file is supported on, each with that side's optionality (for
//   client required and server optional: a client entry always in, and a server entry off
//   unless chosen). Both carry the same title, so one choice stands for the file.
// So unsupported on the instance's side always leaves the file out, and optional on it always
// makes it a choice, off unless chosen, whatever the other side says.
QList<Placement> placementsOf(const ModrinthFile &file)
{
    if (file.client == file.server) {
        if (file.client == EnvSupport::Unsupported)
            return {};
        return {{EntrySide::Both, file.client == EnvSupport::Optional}};
    }
    QList<Placement> placements;
    if (file.client != EnvSupport::Unsupported)
        placements.append({EntrySide::Client, file.client == EnvSupport::Optional});
    if (file.server != EnvSupport::Unsupported)
        placements.append({EntrySide::Server, file.server == EnvSupport::Optional});
    return placements;
}

QString sideWord(EntrySide side)
{
    switch (side) {
    case EntrySide::Both:
        break;
    case EntrySide::Client:
        return QStringLiteral("client");
    case EntrySide::Server:
        return QStringLiteral("server");
    }
    return QStringLiteral("both");
}

// The name a path ends with.
QString lastName(const QString &path)
{
    QString name = path;
    name.replace(u'\\', u'/');
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// A value as the document may hold it: XML 1.0 holds no control characters.
QString xmlText(const QString &value)
{
    return escapeControls(value);
}

// What one entry of the catalogue says.
struct EntryText
{
    QString path; // as the pack gives it, or normalised when it is valid
    QString fileName;
    QStringList addresses;
    QString sha512;
    QString sha1;
    QString sha256;
    qint64 size = -1;
    Placement placement;
};

void writeEntry(QXmlStreamWriter &xml, const EntryText &entry)
{
    const FileTitle title = fileTitle(entry.fileName);
    xml.writeStartElement(QStringLiteral("Mod"));
    xml.writeAttribute(QStringLiteral("Title"), xmlText(title.title));
    xml.writeTextElement(QStringLiteral("ModType"), packFileType(entry.path));
    if (!title.version.isEmpty())
        xml.writeTextElement(QStringLiteral("Version"), xmlText(title.version));
    xml.writeTextElement(QStringLiteral("FileName"), xmlText(entry.fileName));
    if (!entry.addresses.isEmpty()) {
        xml.writeTextElement(QStringLiteral("URL"), xmlText(entry.addresses.first()));
        for (qsizetype i = 1; i < entry.addresses.size(); ++i)
            xml.writeTextElement(QStringLiteral("Mirror"), xmlText(entry.addresses.at(i)));
    }
    if (!entry.sha256.isEmpty())
        xml.writeTextElement(QStringLiteral("SHA256"), entry.sha256);
    if (!entry.sha512.isEmpty())
        xml.writeTextElement(QStringLiteral("SHA512"), entry.sha512);
    else if (!entry.sha1.isEmpty())
        xml.writeTextElement(QStringLiteral("SHA1"), entry.sha1);
    if (entry.size >= 0)
        xml.writeTextElement(QStringLiteral("Size"), QString::number(entry.size));
    xml.writeTextElement(QStringLiteral("Path"), xmlText(entry.path));
    if (entry.placement.side != EntrySide::Both)
        xml.writeTextElement(QStringLiteral("Side"), sideWord(entry.placement.side));
    if (entry.placement.optional)
        xml.writeTextElement(QStringLiteral("Optional"), QStringLiteral("off"));
    xml.writeEndElement();
}

bool isVersionStart(const QString &name, qsizetype i)
{
    return (name.at(i) == u'-' || name.at(i) == u'_') && i + 1 < name.size() &&
           name.at(i + 1).isDigit();
}

} // namespace

FileTitle fileTitle(const QString &fileName)
{
    for (qsizetype i = 1; i < fileName.size(); ++i) {
        if (!isVersionStart(fileName, i))
            continue;
        QString version = fileName.mid(i + 1);
        const qsizetype dot = version.lastIndexOf(u'.');
        // "1.2.jar" -> "1.2": an extension starts with a letter; "1.2" stays whole.
        if (dot > 0 && dot + 1 < version.size() && version.at(dot + 1).isLetter())
            version.truncate(dot);
        return {fileName.left(i), version};
    }
    return {fileName, {}};
}

QString packFileType(const QString &path)
{
    QString normal = path;
    normal.replace(u'\\', u'/');
    const qsizetype cut = normal.indexOf(u'/');
    if (cut < 0)
        return QStringLiteral("Config");
    const QString folder = normal.left(cut).toLower();
    if (folder == u"mods")
        return QStringLiteral("Mod");
    if (folder == u"coremods" || folder == u"coremod")
        return QStringLiteral("CoreMod");
    if (folder == u"jarmods")
        return QStringLiteral("JarMod");
    if (folder == u"resourcepacks")
        return QStringLiteral("ResourcePack");
    if (folder == u"shaderpacks")
        return QStringLiteral("ShaderPack");
    return QStringLiteral("Config");
}

PackCatalogue modrinthCatalogue(const ModrinthIndex &index,
                                const QList<OverrideFile> &clientOverrides,
                                const QList<OverrideFile> &serverOverrides,
                                const QHash<QString, QString> &overrideSha256)
{
    PackCatalogue pack;
    pack.name = index.name;
    pack.version = index.versionId;
    QXmlStreamWriter xml(&pack.xml);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Mods"));
    xml.writeStartElement(QStringLiteral("ModList"));

    for (const ModrinthFile &file : index.files) {
        const QString path = file.path.ok() ? file.path.path : file.path.raw;
        for (const Placement &placement : placementsOf(file)) {
            writeEntry(xml, {path,
                             lastName(path),
                             file.downloads,
                             file.sha512,
                             file.sha1,
                             {},
                             file.fileSize,
                             placement});
            pack.extras.append({{}, pathFaultText(file.path)});
        }
    }

    // An override the two sides take from one archive entry is for both; the rest, the side
    // folders' files and the general ones a side folder replaces, for their side alone.
    const auto key = [](const OverrideFile &file) { return file.entry + u'\n' + file.path.raw; };
    QSet<QString> inClient;
    QSet<QString> inServer;
    for (const OverrideFile &file : clientOverrides)
        inClient.insert(key(file));
    for (const OverrideFile &file : serverOverrides)
        inServer.insert(key(file));
    const auto writeOverride = [&](const OverrideFile &file, EntrySide side) {
        const QString path = file.path.ok() ? file.path.path : file.path.raw;
        writeEntry(xml, {path,
                         lastName(path),
                         {},
                         {},
                         {},
                         overrideSha256.value(file.entry),
                         file.size,
                         {side, false}});
        pack.extras.append({file.entry, pathFaultText(file.path)});
    };
    for (const OverrideFile &file : clientOverrides)
        writeOverride(file, inServer.contains(key(file)) ? EntrySide::Both : EntrySide::Client);
    for (const OverrideFile &file : serverOverrides)
        if (!inClient.contains(key(file)))
            writeOverride(file, EntrySide::Server);

    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return pack;
}

} // namespace qs::packs
