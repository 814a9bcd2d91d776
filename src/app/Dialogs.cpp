#include "app/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace qs {

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

namespace {

void showBox(QWidget *owner, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void QtDialogs::showMessage(QWidget *owner, const QString &title, const QString &text)
{
    showBox(owner, QMessageBox::NoIcon, title, text);
}

void QtDialogs::showError(QWidget *owner, const QString &title, const QString &text)
{
    // Owned by whatever window is active, as a system error box is; the main window otherwise.
    QWidget *active = QApplication::activeWindow();
    showBox(active ? active : owner, QMessageBox::Critical, title, text);
}

void QtDialogs::showAbout(QWidget *owner, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.exec();
}

std::optional<QString> QtDialogs::chooseFolder(QWidget *owner, const QString &startFolder)
{
    const QString folder =
        QFileDialog::getExistingDirectory(owner, {}, startFolder, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace qs
