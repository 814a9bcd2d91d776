#include "install/ModEntry.h"

#include <QCoreApplication>

namespace qs {

namespace {

int hexDigitsOf(const QString &element)
{
    if (element == u"SHA256")
        return 64;
    if (element == u"SHA512")
        return 128;
    if (element == u"SHA1")
        return 40;
    if (element == u"MD5")
        return 32;
    return 0;
}

bool allOf(const QString &text, bool (*accept)(char16_t))
{
    for (QChar c : text) {
        if (!accept(c.unicode()))
            return false;
    }
    return true;
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString signedBoundsReason()
{
    return QCoreApplication::translate("qs::ModEntry",
                                       "A signed catalogue must give this file's hash and size");
}

QString normaliseIntegrityValue(const QString &element, const QString &value, QString &reason)
{
    reason.clear();
    const QString text = value.trimmed();
    if (text.isEmpty())
        return {};
    if (const int digits = hexDigitsOf(element)) {
        if (text.size() == digits && allOf(text, isHexDigit))
            return text.toLower();
        reason = QCoreApplication::translate("qs::ModEntry", "%1 is not %2 hexadecimal digits")
                     .arg(element)
                     .arg(digits);
        return {};
    }
    bool ok = false;
    const qint64 size = text.toLongLong(&ok);
    if (ok && size >= 0 && allOf(text, isDecimalDigit))
        return QString::number(size);
    reason = QCoreApplication::translate("qs::ModEntry", "%1 is not a whole number of bytes")
                 .arg(element);
    return {};
}

QString sideName(Side side)
{
    switch (side) {
    case Side::Both:
        return QStringLiteral("both");
    case Side::Client:
        return QStringLiteral("client");
    case Side::Server:
        return QStringLiteral("server");
    }
    return {};
}

std::optional<Side> sideFromName(const QString &name)
{
    const QString word = name.trimmed().toLower();
    if (word.isEmpty())
        return Side::Both;
    for (Side side : {Side::Both, Side::Client, Side::Server}) {
        if (word == sideName(side))
            return side;
    }
    return std::nullopt;
}

QString optionalityName(Optionality optional)
{
    switch (optional) {
    case Optionality::Always:
        return QStringLiteral("no");
    case Optionality::ChosenByDefault:
        return QStringLiteral("on");
    case Optionality::LeftOutByDefault:
        return QStringLiteral("off");
    }
    return {};
}

std::optional<Optionality> optionalityFromName(const QString &name)
{
    const QString word = name.trimmed().toLower();
    if (word.isEmpty())
        return Optionality::Always;
    for (Optionality optional :
         {Optionality::Always, Optionality::ChosenByDefault, Optionality::LeftOutByDefault}) {
        if (word == optionalityName(optional))
            return optional;
    }
    return std::nullopt;
}

std::optional<bool> preserveFromName(const QString &name)
{
    const QString word = name.trimmed().toLower();
    if (word.isEmpty() || word == u"no")
        return false;
    if (word == u"yes")
        return true;
    return std::nullopt;
}

namespace {

// The entry's choices as the catalogue gives them; an unknown word names the reason, when
// none was found before.
void readChoices(const ModValues &mod, ModEntry &entry)
{
    QString reason;
    if (const std::optional<Side> side = sideFromName(mod.side))
        entry.side = *side;
    else
        reason = QCoreApplication::translate("qs::ModEntry",
                                             "Side is not one of both, client or server");
    if (const std::optional<Optionality> optional = optionalityFromName(mod.optional))
        entry.optional = *optional;
    else if (reason.isEmpty())
        reason =
            QCoreApplication::translate("qs::ModEntry", "Optional is not one of no, on or off");
    if (const std::optional<bool> preserve = preserveFromName(mod.preserve))
        entry.preserve = *preserve;
    else if (reason.isEmpty())
        reason = QCoreApplication::translate("qs::ModEntry", "Preserve is not one of yes or no");
    if (entry.invalidReason.isEmpty())
        entry.invalidReason = reason;
    for (const QString &title : mod.needs) {
        if (!title.trimmed().isEmpty())
            entry.needs.append(title.trimmed());
    }
}

} // namespace

// Asking an address twice for the same file tells nothing new.
QStringList mirrorsOf(const QStringList &listed, const QString &url)
{
    QStringList mirrors;
    for (const QString &mirror : listed) {
        const QString address = mirror.trimmed();
        if (!address.isEmpty() && address != url && !mirrors.contains(address))
            mirrors.append(address);
    }
    return mirrors;
}

QList<ModEntry> readModEntries(IXMLModsType &mods)
{
    QList<ModEntry> entries;
    const IXMLModListTypePtr list = mods.ModList();
    const int count = list->count();
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ModValues mod = list->Mod(i)->Values();
        ModEntry entry;
        entry.title = mod.title;
        entry.modType = mod.modType;
        entry.version = mod.version;
        entry.description = mod.description;
        entry.fileName = mod.fileName;
        entry.url = mod.url;
        entry.mirrors = mirrorsOf(mod.mirrors, entry.url);
        // The first invalid value names the reason; the others still read as "not given".
        auto take = [&entry](const char *element, const QString &raw) {
            QString reason;
            const QString value = normaliseIntegrityValue(QLatin1String(element), raw, reason);
            if (entry.invalidReason.isEmpty())
                entry.invalidReason = reason;
            return value;
        };
        entry.sha256 = take("SHA256", mod.sha256);
        entry.sha512 = take("SHA512", mod.sha512);
        entry.sha1 = take("SHA1", mod.sha1);
        entry.md5 = take("MD5", mod.md5);
        const QString size = take("Size", mod.size);
        entry.size = size.isEmpty() ? -1 : size.toLongLong();
        // Checked where it is used: planning fails an entry whose path breaks the path rule.
        entry.path = mod.path.trimmed();
        readChoices(mod, entry);
        entries.append(entry);
    }
    return entries;
}

} // namespace qs
