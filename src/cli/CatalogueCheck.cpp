#include "cli/CatalogueCheck.h"

#include "cli/Output.h"
#include "install/ModTypes.h"
#include "platform/download/WebCopy.h"

#include <QHash>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>

namespace qs::cli {

namespace {

Finding finding(Finding::Severity severity, int index, const ModEntry &entry, const QString &text)
{
    return Finding{severity, index, entry.title, text};
}

QString counted(qsizetype count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QString severityWord(Finding::Severity severity)
{
    return severity == Finding::Severity::Error ? QStringLiteral("error")
                                                : QStringLiteral("warning");
}

qsizetype errorCount(const QList<Finding> &findings)
{
    return std::count_if(findings.begin(), findings.end(),
                         [](const Finding &f) { return f.severity == Finding::Severity::Error; });
}

} // namespace

QList<Finding> checkEntries(const QList<ModEntry> &entries)
{
    using enum Finding::Severity;
    QList<Finding> findings;
    QHash<QString, int> installedBy; // lower-cased "Mods/name" -> entry index
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ModEntry &entry = entries[i];
        const int index = int(i);
        auto add = [&](Finding::Severity severity, const QString &text) {
            findings.append(finding(severity, index, entry, text));
        };
        const std::optional<QString> folder = installSubfolder(entry.modType);
        if (!folder)
            add(Error, QStringLiteral("unknown ModType '%1' (Mod, CoreMod, JarMod or Config): the "
                                      "entry is skipped")
                           .arg(entry.modType));
        const QString name = download::localFileName(entry.url);
        if (!isWebAddress(entry.url))
            add(Error, QStringLiteral("URL '%1' is not an http or https address").arg(entry.url));
        else if (name.isEmpty())
            add(Error, QStringLiteral("URL '%1' names no usable file").arg(entry.url));
        if (!name.isEmpty() && entry.fileName != name)
            add(Warning, QStringLiteral("FileName '%1' is not the installed name '%2'")
                             .arg(entry.fileName, name));
        if (folder && !name.isEmpty()) {
            const QString target = *folder + name;
            const auto earlier = installedBy.constFind(target.toLower());
            if (earlier != installedBy.cend())
                add(Error, QStringLiteral("installs %1 as entry #%2 does: it replaces that file")
                               .arg(target)
                               .arg(*earlier));
            else
                installedBy.insert(target.toLower(), index);
        }
        if (!entry.invalidReason.isEmpty())
            add(Error, entry.invalidReason);
        else if (!entry.declaresHash())
            add(Warning, QStringLiteral("no SHA256: the download cannot be checked"));
    }
    return findings;
}

QList<Finding> checkDownload(int index, const ModEntry &entry, qint64 size, const QString &sha256,
                             const QString &sha512, const QString &sha1)
{
    QList<Finding> findings;
    auto add = [&](const QString &text) {
        findings.append(finding(Finding::Severity::Error, index, entry, text));
    };
    if (entry.size >= 0 && entry.size != size)
        add(QStringLiteral("the file has %1 bytes, Size says %2").arg(size).arg(entry.size));
    const struct
    {
        const char *element;
        const QString &declared, &actual;
    } hashes[] = {{"SHA256", entry.sha256, sha256},
                  {"SHA512", entry.sha512, sha512},
                  {"SHA1", entry.sha1, sha1}};
    for (const auto &h : hashes) {
        if (!h.declared.isEmpty() && h.declared != h.actual)
            add(QStringLiteral("the file's %1 is %2, not the catalogue's")
                    .arg(QLatin1String(h.element), h.actual));
    }
    return findings;
}

QString findingLine(const Finding &finding)
{
    const QString told = QStringLiteral("%1: %2").arg(severityWord(finding.severity), finding.text);
    if (finding.index < 0)
        return told;
    return QStringLiteral("entry #%1 (%2): %3").arg(finding.index).arg(finding.title, told);
}

QString jsonFindingLine(const Finding &finding)
{
    const bool entry = finding.index >= 0;
    return jsonLine({
        {QStringLiteral("type"), QStringLiteral("finding")},
        {QStringLiteral("index"), entry ? QJsonValue(finding.index) : QJsonValue()},
        {QStringLiteral("title"), entry ? QJsonValue(finding.title) : QJsonValue()},
        {QStringLiteral("severity"), severityWord(finding.severity)},
        {QStringLiteral("text"), finding.text},
    });
}

QString jsonCheckSummaryLine(const QList<Finding> &findings, qsizetype entryCount)
{
    const qsizetype errors = errorCount(findings);
    return jsonLine({
        {QStringLiteral("type"), QStringLiteral("summary")},
        {QStringLiteral("errors"), double(errors)},
        {QStringLiteral("warnings"), double(findings.size() - errors)},
        {QStringLiteral("entries"), double(entryCount)},
    });
}

QString checkSummary(const QList<Finding> &findings, qsizetype entryCount)
{
    const qsizetype errors = errorCount(findings);
    return QStringLiteral("%1, %2 in %3")
        .arg(counted(errors, "error", "errors"),
             counted(findings.size() - errors, "warning", "warnings"),
             counted(entryCount, "entry", "entries"));
}

bool hasErrors(const QList<Finding> &findings)
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding &f) { return f.severity == Finding::Severity::Error; });
}

bool isWebAddress(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") &&
           !parsed.host().isEmpty();
}

} // namespace qs::cli
