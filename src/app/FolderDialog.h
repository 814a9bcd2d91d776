#pragma once

#include <QString>

class QWidget;

namespace qs {

class IDialogs;

// The instance folder picker. It keeps its own current folder: the working directory when it is
// made, then each folder confirmed. A saved instance folder is never its starting point.
class FolderDialog
{
public:
    FolderDialog(IDialogs &dialogs, QWidget *owner);

    // Shows the picker on the current folder (the working directory when that folder is gone).
    // True when a folder was confirmed; it is then directory(). A cancel changes nothing.
    bool execute();

    const QString &directory() const { return m_directory; }

private:
    IDialogs &m_dialogs;
    QWidget *m_owner;
    QString m_directory;
};

} // namespace qs
