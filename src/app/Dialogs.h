#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace qs {

// The caption of every message box: the executable's file name without its folder, cut at its
// first ".", first character kept as it is and the rest in lower case ("QUARRY.EXE" ->
// "Quarry"). "" for an empty path.
QString applicationTitle(const QString &executablePath);

// Everything the window asks a person through a modal dialog. The window only talks to this
// interface, so tests answer the boxes and the folder picker without a modal loop.
class IDialogs
{
public:
    virtual ~IDialogs() = default;

    // The plain message box: the text, no icon, one "OK" button, modal to owner.
    virtual void showMessage(QWidget *owner, const QString &title, const QString &text) = 0;
    // The standard error display: the error icon, the text as given, one "OK" button.
    virtual void showError(QWidget *owner, const QString &title, const QString &text) = 0;
    // The About box: the program's icon, the text as given, one "OK" button.
    virtual void showAbout(QWidget *owner, const QString &title, const QString &text) = 0;
    // A modal choice of one existing folder, opening on startFolder; nothing on cancel.
    virtual std::optional<QString> chooseFolder(QWidget *owner, const QString &startFolder) = 0;
};

// The real dialogs: QMessageBox and QFileDialog.
class QtDialogs : public IDialogs
{
public:
    void showMessage(QWidget *owner, const QString &title, const QString &text) override;
    void showError(QWidget *owner, const QString &title, const QString &text) override;
    void showAbout(QWidget *owner, const QString &title, const QString &text) override;
    std::optional<QString> chooseFolder(QWidget *owner, const QString &startFolder) override;
};

} // namespace qs
