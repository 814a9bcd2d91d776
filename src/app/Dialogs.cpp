#include "app/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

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

void widenBox(QMessageBox &box)
{
    // A message box sizes itself from its text; a spacer across its grid holds it open.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(kMinimumBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {

void showBox(QWidget *owner, QMessageBox::Icon icon, const QString &title, const QString &text,
             const QString &explanation = {})
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(explanation);
    widenBox(box);
    box.exec();
}

} // namespace

void QtDialogs::showMessage(QWidget *owner, const QString &title, const QString &text)
{
    showBox(owner, QMessageBox::NoIcon, title, text);
}

void QtDialogs::showError(QWidget *owner, const QString &title, const QString &text,
                          const QString &explanation)
{
    // Owned by whatever window is active, as a system error box is; the main window otherwise.
    QWidget *active = QApplication::activeWindow();
    showBox(active ? active : owner, QMessageBox::Critical, title, text, explanation);
}

void QtDialogs::showAbout(QWidget *owner, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.exec();
}

std::unique_ptr<QMessageBox> makeOutcomeBox(QWidget *owner, const QString &title,
                                            const QString &summary, const QString &details,
                                            bool offerRetry, bool offerOpenFolder)
{
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, summary, QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    // The detail area is a scrolling text field of its own height: the box stays small.
    if (!details.isEmpty())
        box->setDetailedText(details);
    if (offerRetry) {
        QPushButton *retry = box->addButton(
            QCoreApplication::translate("qs::QtDialogs", "&Retry failed"), QMessageBox::AcceptRole);
        retry->setObjectName(QStringLiteral("retryFailed"));
    }
    if (offerOpenFolder) {
        QPushButton *open = box->addButton(
            QCoreApplication::translate("qs::QtDialogs", "&Open Folder"), QMessageBox::ActionRole);
        open->setObjectName(QStringLiteral("openFolder"));
    }
    box->setDefaultButton(QMessageBox::Ok);
    widenBox(*box);
    return box;
}

OutcomeAnswer QtDialogs::showOutcome(QWidget *owner, const QString &title, const QString &summary,
                                     const QString &details, bool offerRetry, bool offerOpenFolder)
{
    const std::unique_ptr<QMessageBox> box =
        makeOutcomeBox(owner, title, summary, details, offerRetry, offerOpenFolder);
    box->exec();
    const QAbstractButton *clicked = box->clickedButton();
    if (clicked && clicked->objectName() == QLatin1String("openFolder"))
        return OutcomeAnswer::OpenFolder;
    return clicked && clicked->objectName() == QLatin1String("retryFailed")
               ? OutcomeAnswer::RetryFailed
               : OutcomeAnswer::Close;
}

void QtDialogs::openFolder(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool QtDialogs::confirm(QWidget *owner, const QString &title, const QString &question)
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                    owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    widenBox(box);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::editCatalogueAddress(QWidget *owner, const QString &title,
                                                       const QString &current,
                                                       const QStringList &recent)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(title);
    auto *label =
        new QLabel(QCoreApplication::translate(
                       "qs::QtDialogs", "&Address of the mod catalogue (http:// or https://):"),
                   &dialog);
    auto *address = new QComboBox(&dialog);
    address->setObjectName(QStringLiteral("catalogueAddress"));
    address->setEditable(true);
    address->setInsertPolicy(QComboBox::NoInsert);
    address->addItems(recent);
    address->setCurrentText(current);
    address->setMinimumContentsLength(48);
    label->setBuddy(address);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(address);
    layout->addWidget(buttons);
    address->lineEdit()->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return address->currentText();
}

std::optional<QString> QtDialogs::chooseFolder(QWidget *owner, const QString &startFolder)
{
    const QString folder =
        QFileDialog::getExistingDirectory(owner, {}, startFolder, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtDialogs::choosePackFile(QWidget *owner, const QString &title,
                                                 const QString &startFolder)
{
    const QString file = QFileDialog::getOpenFileName(
        owner, title, startFolder,
        QCoreApplication::translate("qs::QtDialogs",
                                    "Packs and catalogues (*.mrpack *.zip *.toml *.xml);;"
                                    "All files (*)"));
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

} // namespace qs
