#pragma once

#include <QString>
#include <QStringList>
#include <iterator>
#include <optional>

namespace qs {

// A catalogue's mod type and the instance subfolder that its files go into.
struct ModType
{
    const char *name;   // as the catalogue's ModType gives it: "Mod"
    const char *folder; // the instance subfolder as the types describe it: "Mods"
};

// Every mod type, in the order they are listed.
inline constexpr ModType kModTypes[] = {
    {"Mod", "Mods"},
    {"CoreMod", "CoreMod"},
    {"JarMod", "JarMods"},
    {"Config", "Config"},
    {"ResourcePack", "ResourcePacks"},
    {"ShaderPack", "ShaderPacks"},
};

// The position of `modType` in kModTypes, exact and case-sensitive; -1 for any other type.
int modTypeIndex(const QString &modType);

// The instance subfolder for a mod type ("Mod" -> "Mods/", ...), exact and case-sensitive;
// nothing for any other type.
std::optional<QString> installSubfolder(const QString &modType);

// True when `name` is one of the type folder names in any case.
bool isTypeFolderName(const QString &name);

// The type folders of one instance as its disk has them. A type's folder is the instance's
// subfolder with the type's folder name in any case ("mods" serves "Mod"; the lower-case one
// when several differ only in case), else that name in lower case, the form the game reads
// where the file system tells case apart.
class InstanceFolders
{
public:
    explicit InstanceFolders(const QString &instanceFolder); // lists the instance once

    // The folder of `modType` relative to the instance, without a delimiter ("mods"); "" for
    // an unknown type.
    QString forType(const QString &modType) const;
    // The folder of the type whose folder is `name` in any case ("Mods" -> "mods"); `name`
    // itself when it is no type's folder.
    QString forFolderName(const QString &name) const;
    // Every subfolder that is a type folder in some case ("Mods" and "mods" both, where both
    // exist), and the chosen folders of all types.
    const QStringList &all() const { return m_all; }

private:
    QString m_folders[std::size(kModTypes)];
    QStringList m_all;
};

} // namespace qs
