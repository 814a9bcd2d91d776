#include "install/UpdatePlan.h"

#include "install/LocalFiles.h"
#include "install/PackChoices.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace qs {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("qs::UpdatePlan", text);
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes);
}

// What changes for an entry whose recorded file is replaced: its version when the catalogue
// named both, else its size when the catalogue declares the new one.
QString changeText(const ModEntry &entry, const RecordedFile &recorded)
{
    const QString before = recorded.version.trimmed();
    const QString after = entry.version.trimmed();
    if (!before.isEmpty() && !after.isEmpty() && before != after)
        return QStringLiteral("%1 -> %2").arg(before, after);
    if (entry.size < 0)
        return {};
    return QStringLiteral("%1 -> %2").arg(sizeText(recorded.size), sizeText(entry.size));
}

QString groupText(const QString &heading, const QList<UpdatePlan::Line> &lines)
{
    if (lines.isEmpty())
        return {};
    QString text = heading.arg(lines.size()) + u'\n';
    for (const UpdatePlan::Line &line : lines) {
        text += QStringLiteral("    ") + line.name;
        if (!line.change.isEmpty())
            text += QStringLiteral(": ") + line.change;
        text += u'\n';
    }
    return text;
}

// Where one item goes, on its own.
PlannedItem planItem(const InstallResult &result, qsizetype index, const QList<ModEntry> &entries,
                     const QString &instance, const InstanceRecord &record)
{
    using Status = EntryResult::Status;
    using Group = UpdatePlan::Group;
    const EntryResult &item = result.items.at(index);
    const QString relative = item.path.isEmpty() ? QString() : pathWithin(instance, item.path);
    // A file the catalogue dropped: it goes, or stays as the player changed it.
    if (index >= result.entryIndexes.size()) {
        if (item.status == Status::Removed)
            return {Group::Removed, {relative, {}}};
        if (item.status == Status::Kept)
            return {Group::Kept, {relative, {}}};
        return {Group::None, {}};
    }
    const ModEntry &entry = entries.at(result.entryIndexes[index]);
    const QString name = entry.title.isEmpty() ? entry.fileName : entry.title;
    switch (item.status) {
    case Status::Kept:
        return {Group::Kept, {relative, {}}};
    case Status::UpToDate:
        return {Group::None, {}};
    case Status::Skipped:
        if (item.leftOut)
            return {Group::LeftOut, {name, item.reason}};
        [[fallthrough]];
    case Status::Failed:
    case Status::Cancelled:
    case Status::NotStarted:
    case Status::Removed:
        return {Group::NotInstalled, {name.isEmpty() ? item.url : name, item.reason}};
    case Status::Installed:
        break;
    }
    const RecordedFile *recorded = record.find(relative);
    if (!recorded)
        return {Group::Added, {name, {}}};
    // The run's own decision: without a hash to compare, only the server can tell.
    if (item.onlyIfChanged)
        return {Group::Checked, {name, {}}};
    return {Group::Updated, {name, changeText(entry, *recorded)}};
}

// A new version of a mod usually comes under a new file name: the entry's new file is added and
// its old one retired. When the record names the retired file's entry by the same title, the
// two are one update of that entry.
void joinRenamedFiles(QList<PlannedItem> &items, const InstallResult &result,
                      const QList<ModEntry> &entries, const QString &instance,
                      const InstanceRecord &record)
{
    using Group = UpdatePlan::Group;
    QHash<QString, qsizetype> retiredByTitle; // the retired file's item, by its entry's title
    for (qsizetype i = result.entryIndexes.size(); i < items.size(); ++i) {
        if (items[i].group != Group::Removed)
            continue;
        const RecordedFile *recorded = record.find(pathWithin(instance, result.items[i].path));
        if (recorded && !recorded->title.trimmed().isEmpty())
            retiredByTitle.insert(titleKey(recorded->title), i);
    }
    if (retiredByTitle.isEmpty())
        return;
    for (qsizetype i = 0; i < result.entryIndexes.size(); ++i) {
        if (items[i].group != Group::Added)
            continue;
        const ModEntry &entry = entries.at(result.entryIndexes[i]);
        const auto retired = retiredByTitle.constFind(titleKey(entry.title));
        if (entry.title.trimmed().isEmpty() || retired == retiredByTitle.constEnd())
            continue;
        const RecordedFile *recorded =
            record.find(pathWithin(instance, result.items[*retired].path));
        items[i] = {Group::Updated, {items[i].line.name, changeText(entry, *recorded)}};
        items[*retired] = {Group::None, {}};
        retiredByTitle.erase(retired);
    }
}

} // namespace

QList<PlannedItem> planItems(const InstallResult &result, const QList<ModEntry> &entries,
                             const QString &instance, const InstanceRecord &record)
{
    QList<PlannedItem> items;
    items.reserve(result.items.size());
    for (qsizetype i = 0; i < result.items.size(); ++i)
        items.append(planItem(result, i, entries, instance, record));
    joinRenamedFiles(items, result, entries, instance, record);
    return items;
}

UpdatePlan makeUpdatePlan(const InstallResult &result, const QList<ModEntry> &entries,
                          const QString &instance, const InstanceRecord &record)
{
    using Group = UpdatePlan::Group;
    UpdatePlan plan;
    qint64 size = 0;
    bool sizesKnown = true;
    const QList<PlannedItem> items = planItems(result, entries, instance, record);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto [group, line] = items[i];
        switch (group) {
        case Group::None:
            continue;
        case Group::Added:
        case Group::Updated: {
            const qint64 declared = entries.at(result.entryIndexes[i]).size;
            sizesKnown = sizesKnown && declared >= 0;
            size += std::max<qint64>(declared, 0);
            (group == Group::Added ? plan.added : plan.updated).append(std::move(line));
            continue;
        }
        case Group::Removed:
            plan.removed.append(std::move(line));
            continue;
        case Group::Kept:
            plan.kept.append(std::move(line));
            continue;
        case Group::Checked:
            plan.checked.append(std::move(line));
            continue;
        case Group::LeftOut:
            plan.leftOut.append(std::move(line));
            continue;
        case Group::NotInstalled:
            plan.notInstalled.append(std::move(line));
            continue;
        }
    }
    for (const QString &path : result.keptDropped)
        plan.keptDropped.append({pathWithin(instance, path), {}});
    plan.downloadSize = sizesKnown ? size : -1;
    return plan;
}

QString updatePlanText(const UpdatePlan &plan)
{
    QString text =
        groupText(tr("To add (%1):"), plan.added) + groupText(tr("To update (%1):"), plan.updated) +
        groupText(tr("To remove to the backup folder (%1):"), plan.removed) +
        groupText(tr("Kept, as you changed them (%1):"), plan.kept) +
        groupText(tr("To check with the server (%1):"), plan.checked) +
        groupText(tr("Left out (%1):"), plan.leftOut) +
        groupText(tr("Cannot be installed (%1):"), plan.notInstalled) +
        groupText(tr("Left in place, though the catalogue dropped them (%1):"), plan.keptDropped);
    if (plan.downloadSize >= 0 && (!plan.added.isEmpty() || !plan.updated.isEmpty()))
        text += tr("To download: %1").arg(sizeText(plan.downloadSize)) + u'\n';
    text.chop(1);
    return text;
}

} // namespace qs
