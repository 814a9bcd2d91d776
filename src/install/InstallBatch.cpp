#include "install/InstallBatch.h"

#include "platform/fs/FileSystem.h"

#include <algorithm>

namespace qs {

using download::ItemResult;

std::optional<QString> installSubfolder(const QString &modType)
{
    if (modType == u"CoreMod")
        return QStringLiteral("CoreMod/");
    if (modType == u"JarMod")
        return QStringLiteral("JarMods/");
    if (modType == u"Mod")
        return QStringLiteral("Mods/");
    if (modType == u"Config")
        return QStringLiteral("Config/");
    return std::nullopt;
}

std::optional<QString> downloadPrecondition(const QString &instanceFolder,
                                            const IXMLModsType *modList)
{
    if (!fs::directoryExists(instanceFolder))
        return QStringLiteral(
            "You need to configure a Minecraft instance before you can download any mods.");
    if (!modList)
        return QStringLiteral("You need to get the mod info before trying to download the mods.");
    return std::nullopt;
}

BatchPlan buildBatch(IXMLModsType &mods, const QString &instanceFolder, download::WebCopy &webCopy)
{
    webCopy.clearItems();
    BatchPlan plan;
    qsizetype itemCount = 0;
    const QString base = fs::includeTrailingPathDelimiter(instanceFolder);
    const IXMLModListTypePtr list = mods.ModList();
    const int count = list->count();
    for (int i = 0; i < count; ++i) {
        const IXMLModTypePtr mod = list->Mod(i);
        const QString url = mod->URL();
        const QString modType = mod->ModType();
        const std::optional<QString> subfolder = installSubfolder(modType);
        if (!subfolder) {
            plan.entries.append(ItemResult{ItemResult::Status::Skipped,
                                           url,
                                           {},
                                           QStringLiteral("unknown type '%1'").arg(modType)});
            continue;
        }
        const QString folder = base + *subfolder;
        webCopy.addItem({url, folder});
        plan.entries.append(itemCount++);
        // A folder that cannot be made is not told here: its download fails and says so.
        fs::forceDirectories(folder);
    }
    return plan;
}

QList<ItemResult> resultsInCatalogueOrder(const BatchPlan &plan, const download::BatchResult &batch,
                                          const QList<download::WebCopyItem> &items)
{
    QList<ItemResult> results;
    results.reserve(plan.entries.size());
    for (const BatchPlan::Entry &entry : plan.entries) {
        if (const auto *skipped = std::get_if<ItemResult>(&entry)) {
            results.append(*skipped);
            continue;
        }
        const qsizetype index = std::get<qsizetype>(entry);
        if (index >= 0 && index < batch.items.size()) {
            results.append(batch.items[index]);
            continue;
        }
        const QString url = index >= 0 && index < items.size() ? items[index].URL : QString();
        results.append(ItemResult{
            ItemResult::Status::Skipped, url, {}, QStringLiteral("Cancelled before it started")});
    }
    return results;
}

namespace {

QString itemName(const ItemResult &item)
{
    const QString name = download::localFileName(item.url);
    return name.isEmpty() ? item.url : QStringLiteral("%1 (%2)").arg(name, item.url);
}

} // namespace

QString failureSummary(const QList<ItemResult> &results)
{
    QStringList lines;
    for (const ItemResult &item : results) {
        if (item.status != ItemResult::Status::Installed)
            lines << QStringLiteral("%1: %2").arg(itemName(item), item.reason);
    }
    if (lines.isEmpty())
        return {};
    const QString heading = lines.size() == 1
                                ? QStringLiteral("1 file was not installed:")
                                : QStringLiteral("%1 files were not installed:").arg(lines.size());
    return heading + QStringLiteral("\n\n") + lines.join(u'\n');
}

qsizetype installedCount(const QList<ItemResult> &results)
{
    return std::count_if(results.begin(), results.end(), [](const ItemResult &item) {
        return item.status == ItemResult::Status::Installed;
    });
}

QString installedSummary(const QList<ItemResult> &results)
{
    const qsizetype installed = installedCount(results);
    return installed == 1 ? QStringLiteral("1 file installed")
                          : QStringLiteral("%1 files installed").arg(installed);
}

} // namespace qs
