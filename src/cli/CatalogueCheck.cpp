#include "cli/CatalogueCheck.h"

#include "cli/Arguments.h"
#include "cli/Output.h"
#include "install/FilePlace.h"
#include "install/ModTypes.h"
#include "install/PackChoices.h"
#include "platform/download/Addresses.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QSet>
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

// Each entry's requirements as the entries they name (the first of a title, as an install
// takes it); -1 for a title that no entry has.
using Requirements = QList<QList<qsizetype>>;

Requirements requirementsOf(const QList<ModEntry> &entries)
{
    const QHash<QString, qsizetype> byTitle = entriesByTitle(entries);
    Requirements needs(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (const QString &title : entries[i].needs)
            needs[i].append(byTitle.value(titleKey(title), -1));
    }
    return needs;
}

// For every entry reachable from `from` by following `edges`, the one before it on a shortest
// way there; -1 for the others. `from` itself is reached only when it lies on a cycle.
QList<qsizetype> shortestWays(const Requirements &edges, qsizetype from)
{
    QList<qsizetype> before(edges.size(), -1);
    QList<qsizetype> queue{from};
    for (qsizetype at = 0; at < queue.size(); ++at) {
        for (const qsizetype next : edges[queue[at]]) {
            if (next >= 0 && before[next] < 0) {
                before[next] = queue[at];
                queue.append(next);
            }
        }
    }
    return before;
}

// One finding per group of entries that require one another, at the group's first entry,
// naming the titles round its shortest cycle: "A -> B -> A".
QList<Finding> cycleFindings(const QList<ModEntry> &entries, const Requirements &needs)
{
    Requirements neededBy(needs.size());
    for (qsizetype i = 0; i < needs.size(); ++i) {
        for (const qsizetype needed : needs[i])
            if (needed >= 0)
                neededBy[needed].append(i);
    }
    QList<Finding> findings;
    QSet<qsizetype> told;
    for (qsizetype i = 0; i < needs.size(); ++i) {
        if (told.contains(i))
            continue;
        const QList<qsizetype> forward = shortestWays(needs, i);
        if (forward[i] < 0)
            continue;
        QStringList round{entries[i].title};
        for (qsizetype at = forward[i]; at != i; at = forward[at])
            round.prepend(entries[at].title);
        round.prepend(entries[i].title);
        // The rest of the group lies on cycles through this entry: told with it.
        const QList<qsizetype> backward = shortestWays(neededBy, i);
        for (qsizetype j = 0; j < needs.size(); ++j) {
            if (forward[j] >= 0 && backward[j] >= 0)
                told.insert(j);
        }
        findings.append(finding(Finding::Severity::Warning, int(i), entries[i],
                                QStringLiteral("Requires form a cycle: %1 (choosing one chooses "
                                               "them all)")
                                    .arg(round.join(QLatin1String(" -> ")))));
    }
    return findings;
}

// Requirements that name no entry, and cycles of requirements: both installs live with (the
// one is told and left out, the other taken whole), so they are warnings.
QList<Finding> requirementFindings(const QList<ModEntry> &entries)
{
    const Requirements needs = requirementsOf(entries);
    QStringList titles;
    for (const ModEntry &entry : entries)
        titles.append(entry.title);
    QList<Finding> findings;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (qsizetype n = 0; n < needs[i].size(); ++n) {
            if (needs[i][n] >= 0)
                continue;
            const QString &title = entries[i].needs[n];
            QString text = QStringLiteral("Requires '%1' names no entry").arg(title);
            if (const QString meant = closestMatch(title, titles); !meant.isEmpty())
                text += QStringLiteral("; did you mean '%1'?").arg(meant);
            findings.append(finding(Finding::Severity::Warning, int(i), entries[i], text));
        }
    }
    return findings + cycleFindings(entries, needs);
}

} // namespace

QList<Finding> checkEntries(const QList<ModEntry> &entries, bool signedCatalogue)
{
    using enum Finding::Severity;
    QList<Finding> findings;
    // Lower-cased "Mods/name" -> the entries that install it. Entries for one side each (a
    // pack's file or override in a client and a server version) never meet in one instance.
    QHash<QString, QList<int>> installedBy;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ModEntry &entry = entries[i];
        const int index = int(i);
        auto add = [&](Finding::Severity severity, const QString &text) {
            findings.append(finding(severity, index, entry, text));
        };
        const std::optional<QString> folder = installSubfolder(entry.modType);
        if (!folder)
            add(Error, QStringLiteral("unknown ModType '%1' (Mod, CoreMod, JarMod, Config, "
                                      "ResourcePack or ShaderPack): the entry is skipped")
                           .arg(entry.modType));
        // A Path names the file itself: the URL's last segment is then only an address. A file
        // of a pack's own archive, or beside a pack in a local file, has no address.
        const FilePlace place = placeOf(entry, nullptr);
        const QString name = entry.path.isEmpty() ? download::localFileName(entry.url)
                                                  : place.relative.section(u'/', -1);
        if (!place.reason.isEmpty())
            add(Error, place.reason);
        if (!entry.packFile.isEmpty() || !entry.localFile.isEmpty())
            ;
        else if (!isWebAddress(entry.url))
            add(Error, QStringLiteral("URL '%1' is not an http or https address").arg(entry.url));
        else if (name.isEmpty() && entry.path.isEmpty())
            add(Error, QStringLiteral("URL '%1' names no usable file").arg(entry.url));
        for (const QString &mirror : entry.mirrors) {
            if (!isWebAddress(mirror))
                add(Error,
                    QStringLiteral("Mirror '%1' is not an http or https address").arg(mirror));
        }
        if (!name.isEmpty() && entry.fileName != name)
            add(Warning, QStringLiteral("FileName '%1' is not the installed name '%2'")
                             .arg(entry.fileName, name));
        if (folder && !place.relative.isEmpty()) {
            const QString target = entry.path.isEmpty() ? *folder + name : place.relative;
            QList<int> &earlier = installedBy[place.relative.toLower()];
            const auto met = std::find_if(earlier.cbegin(), earlier.cend(), [&](int other) {
                const Side side = entries[other].side;
                return side == Side::Both || entry.side == Side::Both || side == entry.side;
            });
            if (met != earlier.cend())
                add(Error, QStringLiteral("installs %1 as entry #%2 does: it replaces that file")
                               .arg(target)
                               .arg(*met));
            else
                earlier.append(index);
        }
        if (!entry.invalidReason.isEmpty()) {
            add(Error, entry.invalidReason);
        } else if (signedCatalogue && !entry.declaresBounds()) {
            add(Error, signedBoundsReason());
        } else if (!entry.declaresHash() && entry.md5.isEmpty()) { // an install checks MD5 too
            add(Warning, QStringLiteral("no SHA256: the download cannot be checked"));
            if (!entry.mirrors.isEmpty())
                add(Warning, QStringLiteral("Mirror without a hash: a mirror's bytes cannot be "
                                            "checked against the URL's"));
        }
    }
    findings += requirementFindings(entries);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.index < b.index; });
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

QList<Finding> checkStamp(const CatalogueStamp &stamp, const QDateTime &now)
{
    const auto finding = [](Finding::Severity severity, const QString &text) {
        return Finding{severity, -1, {}, text};
    };
    QList<Finding> findings;
    if (!stamp.hasSerial)
        findings.append(finding(Finding::Severity::Warning,
                                QStringLiteral("no Serial: players cannot tell a replay of an "
                                               "older copy (catalogue stamp sets one)")));
    else if (!parseSerial(stamp.serial))
        findings.append(finding(
            Finding::Severity::Error,
            QStringLiteral("Serial '%1' is not a whole number: players refuse the catalogue")
                .arg(stamp.serial)));
    const std::optional<QDateTime> expires = parseExpires(stamp.expires);
    if (stamp.expires.isEmpty())
        findings.append(finding(Finding::Severity::Warning,
                                QStringLiteral("no Expires: players cannot tell a copy that is "
                                               "no longer updated (catalogue stamp sets one)")));
    else if (!expires)
        findings.append(finding(
            Finding::Severity::Error,
            QStringLiteral("Expires '%1' is not an ISO 8601 time: players refuse the catalogue")
                .arg(stamp.expires)));
    else if (*expires <= now)
        findings.append(
            finding(Finding::Severity::Error,
                    QStringLiteral("Expires %1 has passed: players refuse the catalogue until it "
                                   "is stamped and signed again")
                        .arg(expiresText(*expires))));
    return findings;
}

} // namespace qs::cli
