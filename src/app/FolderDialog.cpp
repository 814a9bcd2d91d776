#include "app/FolderDialog.h"

#include "app/Dialogs.h"
#include "platform/fs/FileSystem.h"

#include <QDir>

namespace qs {

QString pickerStart(const QString &instanceFolder, const QString &home,
                    const QString &lastConfirmed)
{
    if (!instanceFolder.isEmpty() && fs::directoryExists(instanceFolder))
        return instanceFolder;
    if (!home.isEmpty()) {
        const QString game = QDir(home).filePath(QStringLiteral(".minecraft"));
        if (fs::directoryExists(game))
            return game;
    }
    if (!lastConfirmed.isEmpty() && fs::directoryExists(lastConfirmed))
        return lastConfirmed;
    return QDir::currentPath();
}

FolderDialog::FolderDialog(IDialogs &dialogs, QWidget *owner, const QString &home)
    : m_dialogs(dialogs), m_owner(owner), m_home(home), m_directory(QDir::currentPath())
{
}

bool FolderDialog::execute(const QString &instanceFolder)
{
    const std::optional<QString> chosen =
        m_dialogs.chooseFolder(m_owner, pickerStart(instanceFolder, m_home, m_directory));
    if (!chosen || !fs::directoryExists(*chosen))
        return false;
    m_directory = *chosen;
    return true;
}

} // namespace qs
