#include "app/Dialogs.h"
#include "run/InstanceFinder.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qs {

namespace {

QString dialogText(const char *text)
{
    return QCoreApplication::translate("qs::QtDialogs", text);
}

} // namespace

std::optional<QString> QtDialogs::chooseInstance(QWidget *owner, const QString &title,
                                                 const QList<FoundInstance> &instances)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(title);
    auto *label = new QLabel(dialogText("&Instances found on this computer:"), &dialog);
    auto *list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("instances"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({dialogText("Name"), dialogText("Launcher"), dialogText("Folder")});
    for (const FoundInstance &instance : instances) {
        auto *row = new QTreeWidgetItem(list, {instance.name, instance.launcherName(),
                                               QDir::toNativeSeparators(instance.path)});
        row->setToolTip(2, QDir::toNativeSeparators(instance.path));
    }
    list->setCurrentItem(list->topLevelItem(0));
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setMinimumWidth(680);
    label->setBuddy(list);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton *other =
        buttons->addButton(dialogText("&Other folder..."), QDialogButtonBox::ActionRole);
    other->setObjectName(QStringLiteral("otherFolder"));
    bool otherChosen = false;
    QObject::connect(other, &QPushButton::clicked, &dialog, [&] {
        otherChosen = true;
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QTreeWidget::itemActivated, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const int chosen = list->indexOfTopLevelItem(list->currentItem());
    if (otherChosen || chosen < 0 || chosen >= instances.size())
        return QString();
    return instances[chosen].path;
}

} // namespace qs
