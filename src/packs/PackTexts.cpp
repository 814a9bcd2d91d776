#include "packs/PackError.h"

#include "platform/PrintableText.h"
#include "platform/UrlText.h"

#include <QCoreApplication>

#include <utility>

namespace qs::packs {

namespace {

// A value from the pack, as a message may show it: controls escaped, a long one shortened.
QString shown(const QString &value)
{
    return shortenUrl(escapeControls(value), 120);
}

} // namespace

QString problemText(const Problem &p)
{
    const QString document = shown(p.document);
    const QString field = shown(p.field);
    const QString value = shown(p.value);
    switch (p.fault) {
    case Fault::Malformed:
        return QCoreApplication::translate("qs::packs", "%1 cannot be read").arg(document);
    case Fault::MissingDocument:
        return QCoreApplication::translate("qs::packs", "The pack holds no %1").arg(document);
    case Fault::MissingField:
        return QCoreApplication::translate("qs::packs", "%1 gives no %2").arg(document, field);
    case Fault::BadValue:
        return QCoreApplication::translate("qs::packs", "In %1, %2 cannot be \"%3\"")
            .arg(document, field, value);
    case Fault::FormatVersion:
        return QCoreApplication::translate(
                   "qs::packs",
                   "This Modrinth pack is of format version %1; only version 1 can be read")
            .arg(value);
    case Fault::NotMinecraft:
        return QCoreApplication::translate(
                   "qs::packs", "This Modrinth pack is for the game \"%1\", not Minecraft")
            .arg(value);
    case Fault::PackFormat:
        return QCoreApplication::translate(
                   "qs::packs", "%1 names the pack format \"%2\", which is not a packwiz format")
            .arg(document, value);
    case Fault::NewerPackFormat:
        return QCoreApplication::translate(
                   "qs::packs",
                   "This packwiz pack is of format %1, newer than the 1.x this program reads")
            .arg(value);
    case Fault::HashFormat:
        return QCoreApplication::translate(
                   "qs::packs", "In %1, %2 names the hash format \"%3\", which is not known here")
            .arg(document, field, value);
    case Fault::DuplicateOverride:
        return QCoreApplication::translate("qs::packs",
                                           "The pack holds two files for %1 in one override folder")
            .arg(value);
    case Fault::TooLarge:
        return QCoreApplication::translate("qs::packs",
                                           "%1 is %2 bytes, more than the %3 it may be")
            .arg(document)
            .arg(p.size)
            .arg(p.limit);
    case Fault::CurseForgeModpack:
        return QCoreApplication::translate(
            "qs::packs",
            "This is a CurseForge modpack, which cannot be installed here: it holds no "
            "download addresses, only CurseForge's numbers for its files, which only "
            "CurseForge's API (with a key) turns into downloads");
    case Fault::HashMismatch:
        return QCoreApplication::translate(
                   "qs::packs",
                   "%1 is not the file the pack names: its %2 is %3, not the one stated")
            .arg(document, field, value);
    case Fault::TooManyFiles:
        return QCoreApplication::translate("qs::packs",
                                           "%1 lists %2 files to fetch, more than the %3 allowed")
            .arg(document)
            .arg(p.size)
            .arg(p.limit);
    }
    return {};
}

QString pathFaultText(const CheckedPath &path)
{
    const QString name = shown(path.raw);
    switch (path.fault) {
    case PathFault::None:
        return {};
    case PathFault::Empty:
        return name.isEmpty()
                   ? QCoreApplication::translate("qs::packs",
                                                 "The pack names a file by an empty path")
                   : QCoreApplication::translate("qs::packs", "The path %1 names no file")
                         .arg(name);
    case PathFault::Absolute:
        return QCoreApplication::translate(
                   "qs::packs",
                   "The path %1 is absolute; a pack's paths are relative to the instance")
            .arg(name);
    case PathFault::DriveLetter:
        return QCoreApplication::translate(
                   "qs::packs", "The path %1 holds a \":\", which names a drive or a stream on "
                                "Windows")
            .arg(name);
    case PathFault::LeavesInstance:
        return QCoreApplication::translate("qs::packs", "The path %1 leaves the instance folder")
            .arg(name);
    case PathFault::ControlCharacter:
        return QCoreApplication::translate("qs::packs", "The path %1 holds a control character")
            .arg(name);
    case PathFault::OwnFolder:
        return QCoreApplication::translate("qs::packs",
                                           "The path %1 is in %2, the program's own folder")
            .arg(name, QString::fromUtf16(kOwnFolderName));
    case PathFault::Folder:
        return QCoreApplication::translate("qs::packs", "The path %1 names a folder, not a file")
            .arg(name);
    }
    return {};
}

QString curseForgeFileText()
{
    return QCoreApplication::translate(
        "qs::packs",
        "This file is on CurseForge, whose files cannot be downloaded without its API.");
}

PackError::PackError(Problem problem)
    : Error(displayText(problemText(problem)), problem.detail), m_problem(std::move(problem))
{
}

} // namespace qs::packs
