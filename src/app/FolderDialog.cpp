#include "app/FolderDialog.h"

#include "app/Dialogs.h"
#include "platform/fs/FileSystem.h"

#include <QDir>

namespace qs {

FolderDialog::FolderDialog(IDialogs &dialogs, QWidget *owner)
    : m_dialogs(dialogs), m_owner(owner), m_directory(QDir::currentPath())
{
}

bool FolderDialog::execute()
{
    const QString start = fs::directoryExists(m_directory) ? m_directory : QDir::currentPath();
    const std::optional<QString> chosen = m_dialogs.chooseFolder(m_owner, start);
    if (!chosen || !fs::directoryExists(*chosen))
        return false;
    m_directory = *chosen;
    return true;
}

} // namespace qs
