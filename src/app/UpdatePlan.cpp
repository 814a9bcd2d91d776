#include "app/UpdatePlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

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

// Without a hash to compare, the recorded copy is only replaced when the server says so.
bool onlyTheServerCanTell(const ModEntry &entry, const RecordedFile &recorded)
{
    return !entry.declaresHash() && recorded.url == entry.url;
}

// What changes for an entry whose recorded file is replaced.
QString changeText(const ModEntry &entry, const RecordedFile &recorded)
{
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

} // namespace

UpdatePlan makeUpdatePlan(const InstallResult &result, const QList<ModEntry> &entries,
                          const QString &instance, const InstanceRecord &record)
{
    using Status = EntryResult::Status;
    const QDir folder(instance);
    UpdatePlan plan;
    qint64 size = 0;
    bool sizesKnown = true;
    for (qsizetype i = 0; i < result.items.size(); ++i) {
        const EntryResult &item = result.items[i];
        const QString relative = folder.relativeFilePath(item.path);
        const bool isEntry = i < result.entryIndexes.size();
        if (!isEntry || item.status == Status::Kept) {
            if (item.status == Status::Removed)
                plan.removed.append({relative, {}});
            else if (item.status == Status::Kept)
                plan.kept.append({relative, {}});
            continue;
        }
        if (item.status != Status::Installed)
            continue;
        const ModEntry &entry = entries.at(result.entryIndexes[i]);
        const QString name = entry.title.isEmpty() ? entry.fileName : entry.title;
        const RecordedFile *recorded = record.find(relative);
        if (recorded && onlyTheServerCanTell(entry, *recorded)) {
            plan.checked.append({name, {}});
            continue;
        }
        if (recorded)
            plan.updated.append({name, changeText(entry, *recorded)});
        else
            plan.added.append({name, {}});
        sizesKnown = sizesKnown && entry.size >= 0;
        size += std::max<qint64>(entry.size, 0);
    }
    plan.downloadSize = sizesKnown ? size : -1;
    return plan;
}

QString updatePlanText(const UpdatePlan &plan)
{
    QString text = groupText(tr("To add (%1):"), plan.added) +
                   groupText(tr("To update (%1):"), plan.updated) +
                   groupText(tr("To remove to the backup folder (%1):"), plan.removed) +
                   groupText(tr("Kept, as you changed them (%1):"), plan.kept) +
                   groupText(tr("To check with the server (%1):"), plan.checked);
    if (plan.downloadSize >= 0 && (!plan.added.isEmpty() || !plan.updated.isEmpty()))
        text += tr("To download: %1").arg(sizeText(plan.downloadSize)) + u'\n';
    text.chop(1);
    return text;
}

} // namespace qs
