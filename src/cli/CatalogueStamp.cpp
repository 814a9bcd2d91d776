#include "cli/CatalogueStamp.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/Freshness.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "platform/Error.h"
#include "platform/http/Charset.h"
#include "platform/xml/XMLDocument.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace qs::cli {

namespace {

constexpr int kMaxDays = 3650;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One attribute of the root start tag: where its value's bytes are.
struct WrittenAttribute
{
    QByteArray name;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    char quote = '"';
};

// The root start tag: its attributes, and where a new attribute goes (after the last one, or
// after the element's name).
struct RootTag
{
    QList<WrittenAttribute> attributes;
    qsizetype insertAt = 0;
};

Error unreadable(const QString &why)
{
    return Error(QStringLiteral("The catalogue's root element cannot be read: %1.").arg(why));
}

// Skips the prolog (declaration, processing instructions, comments, a document type) and reads
// the root element's start tag.
RootTag rootTag(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
        bytes.left(4).contains('\0'))
        throw Error(QStringLiteral("The catalogue is not in UTF-8 or another ASCII-compatible "
                                   "encoding; stamp it before converting it."));
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto skipTo = [&](const char *end) {
        const qsizetype found = bytes.indexOf(end, at);
        if (found < 0)
            throw unreadable(QStringLiteral("the document ends inside its prolog"));
        at = found + qsizetype(qstrlen(end));
    };
    for (;;) {
        while (at < bytes.size() && isBlank(bytes[at]))
            ++at;
        if (bytes.mid(at, 2) == "<?") {
            skipTo("?>");
        } else if (bytes.mid(at, 4) == "<!--") {
            skipTo("-->");
        } else if (bytes.mid(at, 2) == "<!") {
            // A document type, with an internal subset in brackets when it has one.
            const qsizetype bracket = bytes.indexOf('[', at);
            const qsizetype close = bytes.indexOf('>', at);
            if (bracket >= 0 && bracket < close) {
                at = bracket;
                skipTo("]");
            }
            skipTo(">");
        } else {
            break;
        }
    }
    if (at >= bytes.size() || bytes[at] != '<')
        throw unreadable(QStringLiteral("no root element"));
    qsizetype end = ++at;
    while (end < bytes.size() && !isBlank(bytes[end]) && bytes[end] != '>' && bytes[end] != '/')
        ++end;
    const QByteArray name = bytes.mid(at, end - at);
    if (name != "Mods" && !name.endsWith(":Mods"))
        throw unreadable(QStringLiteral("it is <%1>, not <Mods>").arg(QString::fromUtf8(name)));

    RootTag tag;
    tag.insertAt = end;
    at = end;
    for (;;) {
        while (at < bytes.size() && isBlank(bytes[at]))
            ++at;
        if (at >= bytes.size())
            throw unreadable(QStringLiteral("its start tag does not end"));
        if (bytes[at] == '>' || bytes[at] == '/')
            return tag;
        WrittenAttribute attribute;
        const qsizetype nameStart = at;
        while (at < bytes.size() && !isBlank(bytes[at]) && bytes[at] != '=' && bytes[at] != '>')
            ++at;
        attribute.name = bytes.mid(nameStart, at - nameStart);
        while (at < bytes.size() && isBlank(bytes[at]))
            ++at;
        if (at >= bytes.size() || bytes[at] != '=')
            throw unreadable(QStringLiteral("an attribute without a value"));
        ++at;
        while (at < bytes.size() && isBlank(bytes[at]))
            ++at;
        if (at >= bytes.size() || (bytes[at] != '"' && bytes[at] != '\''))
            throw unreadable(QStringLiteral("an attribute value without quotes"));
        attribute.quote = bytes[at];
        attribute.valueStart = ++at;
        attribute.valueEnd = bytes.indexOf(attribute.quote, at);
        if (attribute.valueEnd < 0)
            throw unreadable(QStringLiteral("its start tag does not end"));
        at = attribute.valueEnd + 1;
        tag.insertAt = at;
        tag.attributes.append(attribute);
    }
}

// An attribute value in `quote`s: markup escaped, and anything but ASCII as a character
// reference.
QByteArray attributeValue(const QString &value, char quote)
{
    QByteArray out;
    for (const char32_t c : value.toUcs4()) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"' && quote == '"')
            out += "&quot;";
        else if (c == '\'' && quote == '\'')
            out += "&apos;";
        else if (c >= 0x80)
            out += "&#x" + QByteArray::number(uint(c), 16).toUpper() + ';';
        else
            out += char(c);
    }
    return out;
}

} // namespace

std::optional<QString> expiresValue(const QString &option, const QDateTime &now)
{
    static const QRegularExpression days(QStringLiteral("^([0-9]{1,4})d$"));
    if (const QRegularExpressionMatch match = days.match(option.trimmed()); match.hasMatch()) {
        const int count = match.captured(1).toInt();
        if (count < 1 || count > kMaxDays)
            return std::nullopt;
        return expiresText(now.toUTC().addDays(count));
    }
    const std::optional<QDateTime> time = parseExpires(option.trimmed());
    return time ? std::optional<QString>(expiresText(*time)) : std::nullopt;
}

StampValues stampValues(const FreshnessArguments &args, const QDateTime &now)
{
    const QString command = QStringLiteral("catalogue");
    StampValues values;
    if (!args.serial.isEmpty()) {
        if (!parseSerial(args.serial.trimmed()))
            throw UsageError{
                QStringLiteral("option '--serial' takes a whole number, not '%1'").arg(args.serial),
                command};
        values.serial = QString::number(*parseSerial(args.serial.trimmed()));
    }
    if (!args.expires.isEmpty()) {
        const std::optional<QString> expires = expiresValue(args.expires, now);
        if (!expires)
            throw UsageError{QStringLiteral("option '--expires' takes days (14d, 1 to %1) or an "
                                            "ISO 8601 time (2027-01-05T10:00:00Z), not '%2'")
                                 .arg(kMaxDays)
                                 .arg(args.expires),
                             command};
        values.expires = *expires;
    }
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1F\\x7F-\\x9F]"));
    const QString packId = args.packId.trimmed();
    if (args.packId.size() && (packId.isEmpty() || packId.contains(control)))
        throw UsageError{
            QStringLiteral("option '--pack-id' takes a name without control characters"), command};
    values.packId = packId;
    return values;
}

QString writtenSerial(const QByteArray &bytes)
{
    const RootTag tag = rootTag(bytes);
    for (const WrittenAttribute &attribute : tag.attributes)
        if (attribute.name == "Serial")
            return QString::fromUtf8(
                       bytes.mid(attribute.valueStart, attribute.valueEnd - attribute.valueStart))
                .trimmed();
    return {};
}

QByteArray stampCatalogue(const QByteArray &bytes, const StampValues &values)
{
    const RootTag tag = rootTag(bytes);
    const struct
    {
        QByteArray name;
        QString value;
    } wanted[] = {
        {"Serial", values.serial}, {"Expires", values.expires}, {"PackId", values.packId}};
    // Replacements from the end backwards, so that earlier offsets stay true.
    struct Edit
    {
        qsizetype at, length;
        QByteArray text;
    };
    QList<Edit> edits;
    QByteArray added;
    for (const auto &attribute : wanted) {
        if (attribute.value.isEmpty())
            continue;
        const auto written = std::find_if(
            tag.attributes.begin(), tag.attributes.end(),
            [&](const WrittenAttribute &known) { return known.name == attribute.name; });
        if (written == tag.attributes.end())
            added += ' ' + attribute.name + "=\"" + attributeValue(attribute.value, '"') + '"';
        else
            edits.append({written->valueStart, written->valueEnd - written->valueStart,
                          attributeValue(attribute.value, written->quote)});
    }
    if (!added.isEmpty())
        edits.append({tag.insertAt, 0, added});
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.at > b.at; });
    QByteArray stamped = bytes;
    for (const Edit &edit : edits)
        stamped.replace(edit.at, edit.length, edit.text);
    return stamped;
}

int runCatalogueStamp(const CatalogueStampArguments &args)
{
    StampValues values;
    try {
        values = stampValues(args.freshness, QDateTime::currentDateTimeUtc());
    } catch (const UsageError &usage) {
        printUsageError(usage);
        return ExitUsage;
    }
    QFile file(args.file);
    QByteArray stamped;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Cannot read %1: %2").arg(args.file, file.errorString()));
        const QByteArray bytes = file.readAll();
        file.close();
        if (values.serial.isEmpty()) {
            const QString serial = writtenSerial(bytes);
            if (!serial.isEmpty() && !parseSerial(serial))
                throw Error(QStringLiteral("The catalogue's Serial '%1' is not a whole number; "
                                           "give one with --serial N.")
                                .arg(serial));
            values.serial = QString::number(serial.isEmpty() ? 1 : *parseSerial(serial) + 1);
        }
        stamped = stampCatalogue(bytes, values);
        // What players will read must be what was meant: the stamped file loads, binds and
        // carries the values.
        xml::XMLDocument document;
        const CatalogueStamp read =
            readStamp(*loadCatalogue(document, http::decodeBody(stamped, "application/xml")));
        if (read.serial != values.serial ||
            (!values.expires.isEmpty() && read.expires != values.expires) ||
            (!values.packId.isEmpty() && read.packId != values.packId))
            throw Error(QStringLiteral("The stamped catalogue does not read back as stamped."));
    } catch (const Error &error) {
        printError(consoleText(error.message()));
        return ExitCatalogue;
    }
    QSaveFile out(args.file);
    if (!out.open(QIODevice::WriteOnly) || out.write(stamped) != stamped.size() || !out.commit()) {
        printError(
            consoleText(QStringLiteral("cannot write %1: %2").arg(args.file, out.errorString())));
        return ExitOutputFailed;
    }
    QStringList set{QStringLiteral("Serial %1").arg(values.serial)};
    if (!values.expires.isEmpty())
        set.append(QStringLiteral("Expires %1").arg(values.expires));
    if (!values.packId.isEmpty())
        set.append(QStringLiteral("PackId %1").arg(values.packId));
    printNote(QStringLiteral("%1: set %2; its signature no longer matches: sign it again "
                             "(minisign -S -m %1)")
                  .arg(args.file, set.join(QStringLiteral(", "))));
    return ExitOk;
}

} // namespace qs::cli
