#include "packs/Packwiz.h"

#include "packs/PackError.h"

#include <QRegularExpression>

#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

namespace qs::packs {

namespace {

// Reads one TOML document, every error naming it.
class Reader
{
public:
    Reader(const QByteArray &content, QString document) : m_document(std::move(document))
    {
        try {
            m_root = toml::parse(std::string_view(content.constData(), size_t(content.size())));
        } catch (const toml::parse_error &error) {
            const std::string_view words = error.description();
            const QString detail =
                QStringLiteral("%1 (line %2, column %3)")
                    .arg(QString::fromUtf8(words.data(), qsizetype(words.size())))
                    .arg(error.source().begin.line)
                    .arg(error.source().begin.column);
            throw PackError(Problem{Fault::Malformed, m_document, {}, {}, detail});
        }
    }

    const toml::table &root() const { return m_root; }

    [[noreturn]] void fail(Fault fault, const QString &field, const QString &value = {}) const
    {
        throw PackError(Problem{fault, m_document, field, value});
    }

    static QString text(const toml::node *node)
    {
        if (!node)
            return {};
        if (const std::optional<std::string_view> value = node->value<std::string_view>())
            return QString::fromUtf8(value->data(), qsizetype(value->size()));
        std::ostringstream out;
        node->visit([&out](const auto &value) { out << value; });
        return QString::fromStdString(out.str());
    }

    // A string at `key` of `table`; nothing when absent, BadValue when of another type.
    std::optional<QString> string(const toml::table &table, const char *key,
                                  const QString &field) const
    {
        const toml::node *node = table.get(key);
        if (!node)
            return std::nullopt;
        if (!node->is_string())
            fail(Fault::BadValue, field, text(node));
        return text(node);
    }

    QString required(const toml::table &table, const char *key, const QString &field) const
    {
        const std::optional<QString> value = string(table, key, field);
        if (!value)
            fail(Fault::MissingField, field);
        return *value;
    }

    bool boolean(const toml::table &table, const char *key, const QString &field) const
    {
        const toml::node *node = table.get(key);
        if (!node)
            return false;
        if (!node->is_boolean())
            fail(Fault::BadValue, field, text(node));
        return *node->value<bool>();
    }

    // The sub-table at `key`; null when absent, BadValue when of another type.
    const toml::table *table(const toml::table &parent, const char *key, const QString &field) const
    {
        const toml::node *node = parent.get(key);
        if (node && !node->is_table())
            fail(Fault::BadValue, field, text(node));
        return node ? node->as_table() : nullptr;
    }

    HashFormat hashFormat(const QString &name, const QString &field) const
    {
        static const std::pair<const char16_t *, HashFormat> known[] = {
            {u"sha1", HashFormat::Sha1},       {u"sha256", HashFormat::Sha256},
            {u"sha512", HashFormat::Sha512},   {u"md5", HashFormat::Md5},
            {u"murmur2", HashFormat::Murmur2},
        };
        for (const auto &[text, format] : known) {
            if (name.compare(QStringView(text), Qt::CaseInsensitive) == 0)
                return format;
        }
        fail(Fault::HashFormat, field, name);
    }

    // A hash as the format writes it: hex of the digest's length, in any case (given back in
    // lower case), or a decimal 32-bit number for murmur2.
    QString hash(const QString &value, HashFormat format, const QString &field) const
    {
        if (format == HashFormat::Murmur2) {
            bool number = false;
            value.toUInt(&number);
            if (!number || value.isEmpty() || !value.front().isDigit())
                fail(Fault::BadValue, field, value);
            return value;
        }
        const qsizetype length = format == HashFormat::Sha1     ? 40
                                 : format == HashFormat::Sha256 ? 64
                                 : format == HashFormat::Sha512 ? 128
                                                                : 32;
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]*$"));
        if (value.size() != length || !hex.match(value).hasMatch())
            fail(Fault::BadValue, field, value);
        return value.toLower();
    }

private:
    QString m_document;
    toml::table m_root;
};

// "packwiz:" and a semantic version; the major version, or -1 when it is not one.
int packFormatMajor(const QString &format)
{
    static const QRegularExpression pattern(
        QStringLiteral("^packwiz:(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)"
                       "(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$"));
    const QRegularExpressionMatch match = pattern.match(format);
    if (!match.hasMatch())
        return -1;
    bool number = false;
    const int major = match.captured(1).toInt(&number);
    return number ? major : 1000; // a number too long for an int is newer than any
}

} // namespace

PackwizPack parsePackToml(const QByteArray &content)
{
    const Reader reader(content, QStringLiteral("pack.toml"));
    const toml::table &root = reader.root();
    PackwizPack pack;
    pack.packFormat = reader.required(root, "pack-format", QStringLiteral("pack-format"));
    const int major = packFormatMajor(pack.packFormat);
    if (major < 0)
        reader.fail(Fault::PackFormat, QStringLiteral("pack-format"), pack.packFormat);
    if (major > 1)
        reader.fail(Fault::NewerPackFormat, QStringLiteral("pack-format"), pack.packFormat);
    pack.name = reader.required(root, "name", QStringLiteral("name"));
    pack.author = reader.string(root, "author", QStringLiteral("author")).value_or(QString());
    pack.version = reader.string(root, "version", QStringLiteral("version")).value_or(QString());
    pack.description =
        reader.string(root, "description", QStringLiteral("description")).value_or(QString());

    const toml::table *index = reader.table(root, "index", QStringLiteral("index"));
    if (!index)
        reader.fail(Fault::MissingField, QStringLiteral("index"));
    pack.indexFile = checkPackPath(reader.required(*index, "file", QStringLiteral("index.file")));
    pack.indexHashFormat = reader.hashFormat(
        reader.required(*index, "hash-format", QStringLiteral("index.hash-format")),
        QStringLiteral("index.hash-format"));
    pack.indexHash = reader.hash(reader.required(*index, "hash", QStringLiteral("index.hash")),
                                 pack.indexHashFormat, QStringLiteral("index.hash"));

    if (const toml::table *versions = reader.table(root, "versions", QStringLiteral("versions"))) {
        for (const auto &[key, node] : *versions) {
            const QString name = QString::fromUtf8(key.data(), qsizetype(key.length()));
            if (!node.is_string())
                reader.fail(Fault::BadValue, QStringLiteral("versions.") + name,
                            Reader::text(&node));
            pack.versions.append({name, Reader::text(&node)});
        }
    }
    return pack;
}

PackwizIndex parsePackwizIndex(const QByteArray &content, const QString &document)
{
    const Reader reader(content, document);
    const toml::table &root = reader.root();
    PackwizIndex index;
    if (const std::optional<QString> format =
            reader.string(root, "hash-format", QStringLiteral("hash-format")))
        index.hashFormat = reader.hashFormat(*format, QStringLiteral("hash-format"));

    const toml::node *files = root.get("files");
    if (!files)
        return index; // an index of nothing
    if (!files->is_array_of_tables())
        reader.fail(Fault::BadValue, QStringLiteral("files"), Reader::text(files));
    const toml::array &list = *files->as_array();
    index.files.reserve(qsizetype(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const toml::table &table = *list.get(i)->as_table();
        const QString field = QStringLiteral("files[%1]").arg(i);
        PackwizIndexEntry entry;
        entry.file = checkPackPath(reader.required(table, "file", field + QStringLiteral(".file")));
        entry.hashFormat = index.hashFormat;
        if (const std::optional<QString> format =
                reader.string(table, "hash-format", field + QStringLiteral(".hash-format")))
            entry.hashFormat = reader.hashFormat(*format, field + QStringLiteral(".hash-format"));
        entry.hash = reader.hash(reader.required(table, "hash", field + QStringLiteral(".hash")),
                                 entry.hashFormat, field + QStringLiteral(".hash"));
        entry.alias =
            reader.string(table, "alias", field + QStringLiteral(".alias")).value_or(QString());
        entry.metafile = reader.boolean(table, "metafile", field + QStringLiteral(".metafile"));
        entry.preserve = reader.boolean(table, "preserve", field + QStringLiteral(".preserve"));
        index.files.append(std::move(entry));
    }
    return index;
}

PackwizMetafile parsePackwizMetafile(const QByteArray &content, const QString &metafilePath)
{
    const Reader reader(content, metafilePath);
    const toml::table &root = reader.root();
    PackwizMetafile file;
    file.name = reader.required(root, "name", QStringLiteral("name"));
    file.filename = reader.required(root, "filename", QStringLiteral("filename"));
    // The file lands in the metafile's own folder; a filename that climbs out of it is judged
    // by the path rule like any other path.
    QString folder = metafilePath;
    folder.replace(u'\\', u'/');
    folder.truncate(std::max<qsizetype>(folder.lastIndexOf(u'/'), 0));
    file.path = checkPackPath(folder.isEmpty() ? file.filename : folder + u'/' + file.filename);
    // Joined to the folder, "/etc/x" would pass for "mods/etc/x": the name's own form counts.
    const CheckedPath alone = checkPackPath(file.filename);
    for (PathFault fault : {PathFault::Empty, PathFault::Absolute, PathFault::DriveLetter,
                            PathFault::ControlCharacter, PathFault::Folder}) {
        if (alone.fault == fault)
            file.path = alone;
    }

    const QString side = reader.string(root, "side", QStringLiteral("side")).value_or("both");
    if (side == u"both")
        file.side = PackwizSide::Both;
    else if (side == u"client")
        file.side = PackwizSide::Client;
    else if (side == u"server")
        file.side = PackwizSide::Server;
    else
        reader.fail(Fault::BadValue, QStringLiteral("side"), side);

    const toml::table *download = reader.table(root, "download", QStringLiteral("download"));
    if (!download)
        reader.fail(Fault::MissingField, QStringLiteral("download"));
    const QString mode =
        reader.string(*download, "mode", QStringLiteral("download.mode")).value_or("url");
    if (mode == u"metadata:curseforge")
        file.curseForge = true;
    else if (mode != u"url")
        reader.fail(Fault::BadValue, QStringLiteral("download.mode"), mode);
    file.hashFormat = reader.hashFormat(
        reader.required(*download, "hash-format", QStringLiteral("download.hash-format")),
        QStringLiteral("download.hash-format"));
    file.hash = reader.hash(reader.required(*download, "hash", QStringLiteral("download.hash")),
                            file.hashFormat, QStringLiteral("download.hash"));
    if (file.hashFormat == HashFormat::Murmur2)
        file.curseForge = true;
    const std::optional<QString> url =
        reader.string(*download, "url", QStringLiteral("download.url"));
    if (url && !isWebAddress(*url))
        reader.fail(Fault::BadValue, QStringLiteral("download.url"), *url);
    if (!url && !file.curseForge)
        reader.fail(Fault::MissingField, QStringLiteral("download.url"));
    file.url = url.value_or(QString());

    if (const toml::table *option = reader.table(root, "option", QStringLiteral("option"))) {
        file.optional = reader.boolean(*option, "optional", QStringLiteral("option.optional"));
        file.optionalDefault = reader.boolean(*option, "default", QStringLiteral("option.default"));
        file.description =
            reader.string(*option, "description", QStringLiteral("option.description"))
                .value_or(QString());
    }
    return file;
}

} // namespace qs::packs
