#pragma once

#include <QString>

class QWidget;

namespace qs {

class IDialogs;

// The folder the instance picker opens on: the instance folder when it exists, else the game's
// own folder `home`/.minecraft when it exists, else the folder confirmed last when it exists,
// else the working directory.
QString pickerStart(const QString &instanceFolder, const QString &home,
                    const QString &lastConfirmed);

// The instance folder picker. It keeps the folder confirmed last (at first the working
// directory) for when there is no instance folder to start from.
class FolderDialog
{
public:
    // home: the user's home folder, where the game keeps its own instance.
    FolderDialog(IDialogs &dialogs, QWidget *owner, const QString &home);

    // Shows the picker on pickerStart(instanceFolder, ...). True when a folder was confirmed;
    // it is then directory(). A cancel changes nothing.
    bool execute(const QString &instanceFolder);

    const QString &directory() const { return m_directory; }

private:
    IDialogs &m_dialogs;
    QWidget *m_owner;
    QString m_home;
    QString m_directory;
};

} // namespace qs
