#include "run/InstanceFinder.h"

#include "install/Generation.h"
#include "install/InstanceRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qs {

namespace {

using Layout = InstanceLocation::Layout;
using System = FinderPlaces::System;

// This program's record in a game folder larger than this is not read: the listing never
// follows a file of many megabytes, whatever a folder holds.
constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;

QString joined(const QString &folder, const QString &relative)
{
    return QDir::cleanPath(folder + u'/' + relative);
}

QString orDefault(const QString &value, const QString &home, const QString &relative)
{
    return value.isEmpty() ? joined(home, relative) : QDir::cleanPath(value);
}

// An XDG variable counts only when it holds an absolute path.
QString xdgVariable(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : QString();
}

// A folder that can be listed: a folder (through links), readable and searchable by this
// process. (On Unix the effective user decides, as for an open; QFileInfo asks for the real one.)
bool isUsableFolder(const QFileInfo &info)
{
    if (!info.isDir())
        return false;
#ifdef Q_OS_UNIX
    return ::faccessat(AT_FDCWD, QFile::encodeName(info.filePath()).constData(), R_OK | X_OK,
                       AT_EACCESS) == 0;
#else
    return info.isReadable() && info.isExecutable();
#endif
}

// The subfolders of `folder`, by name, links to folders included, hidden ones (the launchers'
// own temporary folders) left out. A folder that cannot be listed has none.
QFileInfoList subfolders(const QString &folder)
{
    const QFileInfo info(folder);
    if (!isUsableFolder(info))
        return {};
    QDir dir(folder);
    dir.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name);
    return dir.entryInfoList();
}

// The name instance.cfg gives, read only when it is a plain file of a small size (a pipe or a
// device never is); "" when it gives none.
QString readInstanceConfigName(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxInstanceConfigBytes)
        return {};
    QFile config(file);
    if (!config.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = config.read(kMaxInstanceConfigBytes + 1);
    if (bytes.size() > kMaxInstanceConfigBytes)
        return {};
    return instanceConfigName(bytes);
}

// ".minecraft/" when there is one, else "minecraft/"; "" when the instance has neither yet.
QString configGameFolder(const QString &instanceFolder)
{
    for (const QString &name : {QStringLiteral(".minecraft"), QStringLiteral("minecraft")}) {
        const QString candidate = joined(instanceFolder, name);
        if (isUsableFolder(QFileInfo(candidate)))
            return candidate;
    }
    return {};
}

struct Candidate
{
    QString name;
    QString gameFolder;
};

QList<Candidate> candidatesIn(const InstanceLocation &location)
{
    QList<Candidate> found;
    switch (location.layout) {
    case Layout::GameFolder:
        if (isUsableFolder(QFileInfo(location.folder)))
            found.append({QFileInfo(location.folder).fileName(), location.folder});
        break;
    case Layout::ConfigFolders:
        for (const QFileInfo &instance : subfolders(location.folder)) {
            const QString config = joined(instance.filePath(), QStringLiteral("instance.cfg"));
            if (!QFileInfo(config).isFile())
                continue;
            const QString gameFolder = configGameFolder(instance.filePath());
            if (gameFolder.isEmpty())
                continue;
            const QString name = readInstanceConfigName(config);
            found.append({name.isEmpty() ? instance.fileName() : name, gameFolder});
        }
        break;
    case Layout::GameFolders:
        for (const QFileInfo &instance : subfolders(location.folder))
            if (isUsableFolder(instance))
                found.append({instance.fileName(), QDir::cleanPath(instance.filePath())});
        break;
    }
    return found;
}

// A value as Qt's INI files write it: in double quotes when it has blanks at an end or special
// characters, with backslash escapes ("\\", "\"", "\n", "\t", "\xHHHH").
QString unquotedValue(const QString &raw)
{
    const QString value = raw.trimmed();
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == u'n') {
            out += u'\n';
        } else if (next == u't') {
            out += u'\t';
        } else if (next == u'r') {
            out += u'\r';
        } else if (next == u'x') {
            qsizetype end = i + 1;
            const auto isHex = [](QChar h) {
                return (h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') ||
                       (h >= u'A' && h <= u'F');
            };
            while (end < value.size() && end < i + 5 && isHex(value[end]))
                ++end;
            bool ok = false;
            const ushort code = value.mid(i + 1, end - i - 1).toUShort(&ok, 16);
            if (ok)
                out += QChar(code);
            i = end - 1;
        } else {
            out += next;
        }
    }
    return out;
}

} // namespace

QString launcherName(LauncherKind launcher)
{
    switch (launcher) {
    case LauncherKind::Official:
        return QStringLiteral("Minecraft Launcher");
    case LauncherKind::Prism:
        return QStringLiteral("Prism Launcher");
    case LauncherKind::MultiMC:
        return QStringLiteral("MultiMC");
    case LauncherKind::Modrinth:
        return QStringLiteral("Modrinth App");
    case LauncherKind::ATLauncher:
        return QStringLiteral("ATLauncher");
    }
    return {};
}

FinderPlaces::System FinderPlaces::currentSystem()
{
#if defined(Q_OS_WIN)
    return System::Windows;
#elif defined(Q_OS_MACOS)
    return System::MacOS;
#else
    return System::Linux;
#endif
}

FinderPlaces FinderPlaces::fromEnvironment()
{
    FinderPlaces places;
    places.home = QDir::homePath();
    places.dataHome = xdgVariable("XDG_DATA_HOME");
    places.configHome = xdgVariable("XDG_CONFIG_HOME");
    places.appData = qEnvironmentVariable("APPDATA");
    return places;
}

QList<InstanceLocation> instanceLocations(const FinderPlaces &places)
{
    const QString home = QDir::cleanPath(places.home);
    const auto at = [](LauncherKind launcher, const QString &folder, Layout layout) {
        return InstanceLocation{launcher, QDir::cleanPath(folder), layout};
    };
    using enum LauncherKind;
    switch (places.system) {
    case System::Linux: {
        const QString data = orDefault(places.dataHome, home, QStringLiteral(".local/share"));
        const QString config = orDefault(places.configHome, home, QStringLiteral(".config"));
        const QString flatpak = joined(home, QStringLiteral(".var/app"));
        return {
            // The official launcher's default game folder on Linux, as its help pages name it.
            at(Official, home + "/.minecraft", Layout::GameFolder),
            // Prism Launcher's data folder on Linux, the root its instance importers ask for.
            at(Prism, data + "/PrismLauncher/instances", Layout::ConfigFolders),
            // Prism Launcher's Flatpak (org.prismlauncher.PrismLauncher): Flatpak's app data.
            at(Prism, flatpak + "/org.prismlauncher.PrismLauncher/data/PrismLauncher/instances",
               Layout::ConfigFolders),
            // MultiMC's Linux package keeps its root here, as its maintainers describe it.
            at(MultiMC, data + "/multimc/instances", Layout::ConfigFolders),
            // MultiMC's wiki ("Folder Structure") names this default root on Linux.
            at(MultiMC, home + "/.config/local/multimc/instances", Layout::ConfigFolders),
            // The Modrinth App's app directory (its settings show it), instances in "profiles".
            at(Modrinth, data + "/ModrinthApp/profiles", Layout::GameFolders),
            // The Modrinth App's Flatpak (com.modrinth.ModrinthApp): Flatpak's app data.
            at(Modrinth, flatpak + "/com.modrinth.ModrinthApp/data/ModrinthApp/profiles",
               Layout::GameFolders),
            // Its releases before the move to the data folder used the config folder's.
            at(Modrinth, config + "/com.modrinth.theseus/profiles", Layout::GameFolders),
            // ATLauncher's Linux packages start it with a working folder in the data folder.
            at(ATLauncher, data + "/atlauncher/instances", Layout::GameFolders),
            at(ATLauncher, data + "/ATLauncher/instances", Layout::GameFolders),
            // ATLauncher's Flatpak (com.atlauncher.ATLauncher) works in Flatpak's app data.
            at(ATLauncher, flatpak + "/com.atlauncher.ATLauncher/data/instances",
               Layout::GameFolders),
        };
    }
    case System::Windows: {
        const QString roaming = orDefault(places.appData, home, QStringLiteral("AppData/Roaming"));
        return {
            // The official launcher's default game folder on Windows: %APPDATA%\.minecraft.
            at(Official, roaming + "/.minecraft", Layout::GameFolder),
            // Prism Launcher's data folder on Windows: %APPDATA%\PrismLauncher.
            at(Prism, roaming + "/PrismLauncher/instances", Layout::ConfigFolders),
            // The Modrinth App's app directory on Windows: %APPDATA%\ModrinthApp.
            at(Modrinth, roaming + "/ModrinthApp/profiles", Layout::GameFolders),
            // Its older releases' app directory (com.modrinth.theseus), as their logs name it.
            at(Modrinth, roaming + "/com.modrinth.theseus/profiles", Layout::GameFolders),
            // MultiMC and ATLauncher keep their data beside their program, wherever it was put.
        };
    }
    case System::MacOS: {
        const QString support = joined(home, QStringLiteral("Library/Application Support"));
        const QString apps = QDir::cleanPath(places.applications);
        return {
            // The official launcher's default game folder on macOS (named without a dot).
            at(Official, support + "/minecraft", Layout::GameFolder),
            // Prism Launcher's data folder on macOS, as its Homebrew cask lists it.
            at(Prism, support + "/PrismLauncher/instances", Layout::ConfigFolders),
            // MultiMC keeps its data inside its application bundle on macOS.
            at(MultiMC, apps + "/MultiMC.app/Contents/MacOS/instances", Layout::ConfigFolders),
            // The Modrinth App's folders on macOS, as its Homebrew cask lists them.
            at(Modrinth, support + "/ModrinthApp/profiles", Layout::GameFolders),
            at(Modrinth, support + "/com.modrinth.theseus/profiles", Layout::GameFolders),
            // ATLauncher keeps its data beside its program, wherever it was put.
        };
    }
    }
    return {};
}

QList<FoundInstance> findInstances(const FinderPlaces &places)
{
    QList<FoundInstance> found;
    QSet<QString> seen; // the real paths listed, so that links to one folder list it once
    for (const InstanceLocation &location : instanceLocations(places)) {
        for (const Candidate &candidate : candidatesIn(location)) {
            const QString real = QFileInfo(candidate.gameFolder).canonicalFilePath();
            if (real.isEmpty() || seen.contains(real))
                continue;
            seen.insert(real);
            found.append({candidate.name, location.launcher, candidate.gameFolder,
                          rememberedPackAddress(candidate.gameFolder)});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundInstance &a, const FoundInstance &b) {
                         if (a.launcher != b.launcher)
                             return a.launcher < b.launcher;
                         return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                     });
    return found;
}

QString rememberedPackAddress(const QString &gameFolder)
{
    const QFileInfo record(InstanceRecord::filePath(gameFolder));
    if (!record.isFile() || record.size() > kMaxRecordBytes)
        return {};
    const QList<Generation> generations = InstanceRecord::load(gameFolder).generations();
    for (auto it = generations.crbegin(); it != generations.crend(); ++it)
        if (!it->catalogueUrl.isEmpty())
            return it->catalogueUrl;
    return {};
}

QString instanceConfigName(const QByteArray &bytes)
{
    QString content = QString::fromUtf8(bytes);
    if (content.startsWith(QChar(0xFEFF))) // a byte-order mark
        content.remove(0, 1);
    QString section;
    for (const QString &untrimmed : content.split(u'\n')) {
        const QString line = untrimmed.trimmed();
        if (line.startsWith(u'[') && line.contains(u']')) {
            section = line.mid(1, line.lastIndexOf(u']') - 1).trimmed();
            continue;
        }
        if (!section.isEmpty() &&
            section.compare(QLatin1String("General"), Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || line.left(equals).trimmed() != QLatin1String("name"))
            continue;
        return unquotedValue(line.mid(equals + 1)).trimmed();
    }
    return {};
}

InstanceMatch resolveInstanceName(const QList<FoundInstance> &instances, const QString &text)
{
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QList<const FoundInstance *> matches;
        for (const FoundInstance &instance : instances)
            if (instance.name.compare(text, sensitivity) == 0)
                matches.append(&instance);
        if (matches.size() == 1)
            return {matches.front(), {}};
        if (matches.isEmpty())
            continue;
        QStringList which;
        for (const FoundInstance *match : matches)
            which.append(QStringLiteral("%1 (%2): %3")
                             .arg(match->name, match->launcherName(),
                                  QDir::toNativeSeparators(match->path)));
        return {nullptr,
                QCoreApplication::translate("qs::InstanceFinder",
                                            "%1 instances are named \"%2\"; give the folder of "
                                            "the one to use:\n%3")
                    .arg(matches.size())
                    .arg(text, which.join(u'\n'))};
    }
    return {};
}

QString instanceJsonLine(const FoundInstance &instance)
{
    const QJsonObject object{
        {QStringLiteral("type"), QStringLiteral("instance")},
        {QStringLiteral("name"), instance.name},
        {QStringLiteral("launcher"), instance.launcherName()},
        {QStringLiteral("path"), QDir::toNativeSeparators(instance.path)},
        {QStringLiteral("source"), instance.source},
        // The version every JSON record of the command line carries.
        {QStringLiteral("format"), 1},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
}

} // namespace qs
