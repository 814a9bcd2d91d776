#include "install/ModTypes.h"

#include <QDir>

#include <algorithm>

namespace qs {

int modTypeIndex(const QString &modType)
{
    for (size_t i = 0; i < std::size(kModTypes); ++i) {
        if (modType == QLatin1String(kModTypes[i].name))
            return int(i);
    }
    return -1;
}

std::optional<QString> installSubfolder(const QString &modType)
{
    const int index = modTypeIndex(modType);
    if (index < 0)
        return std::nullopt;
    return QLatin1String(kModTypes[index].folder) + u'/';
}

bool isTypeFolderName(const QString &name)
{
    return std::any_of(std::begin(kModTypes), std::end(kModTypes), [&](const ModType &type) {
        return name.compare(QLatin1String(type.folder), Qt::CaseInsensitive) == 0;
    });
}

InstanceFolders::InstanceFolders(const QString &instanceFolder)
{
    const QStringList present =
        QDir(instanceFolder)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (size_t i = 0; i < std::size(kModTypes); ++i) {
        const QString lower = QString::fromLatin1(kModTypes[i].folder).toLower();
        QString chosen;
        for (const QString &name : present) {
            if (name.compare(lower, Qt::CaseInsensitive) != 0)
                continue;
            m_all.append(name);
            if (chosen.isEmpty() || name == lower)
                chosen = name;
        }
        m_folders[i] = chosen.isEmpty() ? lower : chosen;
        if (!m_all.contains(m_folders[i]))
            m_all.append(m_folders[i]);
    }
}

QString InstanceFolders::forType(const QString &modType) const
{
    const int index = modTypeIndex(modType);
    return index < 0 ? QString() : m_folders[index];
}

QString InstanceFolders::forFolderName(const QString &name) const
{
    for (size_t i = 0; i < std::size(kModTypes); ++i) {
        if (name.compare(QLatin1String(kModTypes[i].folder), Qt::CaseInsensitive) == 0)
            return m_folders[i];
    }
    return name;
}

} // namespace qs
