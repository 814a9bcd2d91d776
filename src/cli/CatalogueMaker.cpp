#include "cli/CatalogueMaker.h"

#include "install/LocalFiles.h"
#include "install/ModTypes.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <pugixml.hpp>

#include <algorithm>

namespace qs::cli {

namespace {

// Entries of the known types in the types' order; any other type after them.
int typeRank(const QString &modType)
{
    const int index = modTypeIndex(modType);
    return index < 0 ? int(std::size(kModTypes)) : index;
}

bool isLeftOut(const QString &name)
{
    return name.startsWith(u'.') || name.endsWith(QLatin1String(".part"));
}

// The name an old entry is known by: its FileName, else the last segment of its URL.
QString oldName(const ModEntry &entry)
{
    if (!entry.fileName.isEmpty())
        return entry.fileName;
    const QString path = QUrl(entry.url).path();
    return path.mid(path.lastIndexOf(u'/') + 1);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

void addElement(pugi::xml_node mod, const char *name, const QString &value)
{
    mod.append_child(name).text().set(utf8(value).c_str());
}

struct StringWriter : pugi::xml_writer
{
    QByteArray bytes;
    void write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
};

} // namespace

QList<PackFile> packFiles(const QString &packFolder)
{
    QList<PackFile> files;
    for (const ModType &type : kModTypes) {
        const QString modType = QLatin1String(type.name);
        const QString folder = QLatin1String(type.folder);
        const QDir dir(QDir(packFolder).filePath(folder));
        QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
        names.removeIf(isLeftOut);
        std::sort(names.begin(), names.end());
        for (const QString &name : names)
            files.append(PackFile{modType, folder, name, dir.filePath(name)});
    }
    return files;
}

QString packFileUrl(const QString &baseUrl, const PackFile &file)
{
    QString url = baseUrl;
    if (!url.endsWith(u'/'))
        url += u'/';
    return url + file.folder + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(file.name));
}

ModEntry freshEntry(const PackFile &file, const QString &baseUrl, const QStringList &mirrorBases)
{
    ModEntry entry;
    entry.modType = file.modType;
    entry.fileName = file.name;
    const qsizetype dot = file.name.lastIndexOf(u'.');
    entry.title = dot > 0 ? file.name.left(dot) : file.name;
    entry.url = packFileUrl(baseUrl, file);
    for (const QString &base : mirrorBases)
        entry.mirrors.append(packFileUrl(base, file));
    return entry;
}

QList<ModEntry> arrangeEntries(const QList<ModEntry> &fresh, const QList<ModEntry> &old)
{
    // Which old entry each fresh one takes its texts and place from: the same type first.
    QList<qsizetype> source(fresh.size(), -1);
    QList<bool> taken(old.size(), false);
    auto match = [&](bool sameType) {
        for (qsizetype f = 0; f < fresh.size(); ++f) {
            for (qsizetype o = 0; source[f] < 0 && o < old.size(); ++o) {
                if (taken[o] || oldName(old[o]) != fresh[f].fileName ||
                    (sameType && old[o].modType != fresh[f].modType))
                    continue;
                source[f] = o;
                taken[o] = true;
            }
        }
    };
    match(true);
    match(false);

    // Old places first, in old order.
    QList<std::pair<qsizetype, ModEntry>> placed;
    for (qsizetype f = 0; f < fresh.size(); ++f) {
        if (source[f] < 0)
            continue;
        ModEntry entry = fresh[f];
        const ModEntry &before = old[source[f]];
        entry.title = before.title;
        entry.version = before.version;
        entry.description = before.description;
        entry.side = before.side;
        entry.optional = before.optional;
        entry.needs = before.needs;
        placed.append({source[f], entry});
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ModEntry> result;
    for (const auto &p : placed)
        result.append(p.second);

    // New files after the last entry of their type, or of the types before it.
    for (qsizetype f = 0; f < fresh.size(); ++f) {
        if (source[f] >= 0)
            continue;
        const int rank = typeRank(fresh[f].modType);
        qsizetype at = 0;
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (typeRank(result[i].modType) <= rank)
                at = i + 1;
        }
        result.insert(at, fresh[f]);
    }
    return result;
}

QByteArray catalogueXml(const QList<ModEntry> &entries)
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node list = document.append_child("Mods").append_child("ModList");
    for (const ModEntry &entry : entries) {
        pugi::xml_node mod = list.append_child("Mod");
        mod.append_attribute("Title").set_value(utf8(entry.title).c_str());
        addElement(mod, "ModType", entry.modType);
        if (!entry.version.isEmpty())
            addElement(mod, "Version", entry.version);
        if (!entry.description.isEmpty())
            addElement(mod, "Description", entry.description);
        addElement(mod, "FileName", entry.fileName);
        addElement(mod, "URL", entry.url);
        for (const QString &mirror : entry.mirrors)
            addElement(mod, "Mirror", mirror);
        if (!entry.sha256.isEmpty())
            addElement(mod, "SHA256", entry.sha256);
        if (!entry.sha512.isEmpty())
            addElement(mod, "SHA512", entry.sha512);
        if (!entry.sha1.isEmpty())
            addElement(mod, "SHA1", entry.sha1);
        if (!entry.md5.isEmpty())
            addElement(mod, "MD5", entry.md5);
        if (entry.size >= 0)
            addElement(mod, "Size", QString::number(entry.size));
        if (!entry.path.isEmpty())
            addElement(mod, "Path", entry.path);
        if (entry.side != Side::Both)
            addElement(mod, "Side", sideName(entry.side));
        if (entry.isOptional())
            addElement(mod, "Optional", optionalityName(entry.optional));
        if (entry.preserve)
            addElement(mod, "Preserve", QStringLiteral("yes"));
        for (const QString &title : entry.needs)
            addElement(mod, "Requires", title);
    }
    StringWriter writer;
    document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    return writer.bytes;
}

QList<QString> packDigests(const QList<PackFile> &files, QString &error)
{
    QList<QString> digests;
    error.clear();
    for (const PackFile &file : files) {
        QString reason;
        digests.append(readDigests(file.path, false, false, &reason).sha256);
        if (!reason.isEmpty()) {
            error = QStringLiteral("%1: %2").arg(file.path, reason);
            break;
        }
    }
    return digests;
}

} // namespace qs::cli
