// The dialog that shows an update's plan before it runs.
#include "app/Dialogs.h"
#include "install/UpdatePlan.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qs {

bool QtDialogs::confirmUpdate(QWidget *owner, const QString &title, const UpdatePlan &plan)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QCoreApplication::translate("qs::QtDialogs", "This update changes the instance:"),
        &dialog));
    // However long the plan, the dialog stays small: the list scrolls.
    auto *list = new QPlainTextEdit(updatePlanText(plan), &dialog);
    list->setObjectName(QStringLiteral("updatePlan"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setMinimumSize(480, 240);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    buttons
        ->addButton(QCoreApplication::translate("qs::QtDialogs", "&Update"),
                    QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace qs
