#include "install/FilePlace.h"

#include "packs/PackError.h"
#include "packs/PackPath.h"
#include "platform/PrintableText.h"
#include "platform/download/Addresses.h"
#include "platform/download/PartFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qs {

namespace {

QString typeFolderOf(const InstanceFolders *folders, const QString &modType)
{
    if (folders)
        return folders->forType(modType);
    const int index = modTypeIndex(modType);
    return index < 0 ? QString() : QString::fromLatin1(kModTypes[index].folder).toLower();
}

QString placeTr(const char *text)
{
    return QCoreApplication::translate("qs::InstallJob", text);
}

FilePlace faultyPlace(const packs::CheckedPath &checked)
{
    return FilePlace{{}, packs::pathFaultText(checked)};
}

} // namespace

FilePlace placeOf(const ModEntry &entry, const InstanceFolders *folders)
{
    // An entry of an unknown type is skipped, wherever it would go.
    const QString folder = typeFolderOf(folders, entry.modType);
    if (folder.isEmpty())
        return {};
    if (entry.path.isEmpty()) {
        const QString name = download::localFileName(entry.url);
        return {name.isEmpty() ? QString() : folder + u'/' + name, {}};
    }
    const packs::CheckedPath checked = packs::checkPackPath(entry.path);
    if (!checked.ok())
        return faultyPlace(checked);
    QStringList steps = checked.path.split(u'/');
    // A type folder is no file: a download aimed at it would fail over the folder, or put a
    // file where the game looks for one.
    if (steps.size() == 1 && isTypeFolderName(steps.first()))
        return faultyPlace({checked.raw, {}, packs::PathFault::Folder});
    if (download::isTemporaryName(steps.last()))
        return {{},
                placeTr("The path %1 names a file of the kind this program uses for its "
                        "temporary files")
                    .arg(escapeControls(entry.path))};
    if (steps.size() > 1 && isTypeFolderName(steps.first()))
        steps.first() = folders ? folders->forFolderName(steps.first()) : steps.first().toLower();
    return {steps.join(u'/'), {}};
}

QString linkedFolderOn(const QString &instance, const QString &relative)
{
    const QStringList steps = relative.split(u'/');
    QString reached;
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        reached += (i == 0 ? QString() : QStringLiteral("/")) + steps[i];
        if (i == 0 && isTypeFolderName(steps[i]))
            continue;
        const QFileInfo info(QDir(instance).filePath(reached));
        if (info.isSymLink() || info.isJunction())
            return reached;
    }
    return {};
}

QString linkedPathReason(const QString &path, const QString &link)
{
    return placeTr("The path %1 goes through %2, a link").arg(escapeControls(path), link);
}

} // namespace qs
