#include "app/PackChoicesView.h"

#include "app/ModGrid.h"

#include <QScopedValueRollback>
#include <QTableWidget>

namespace qs {

PackChoicesView::PackChoicesView(QTableWidget &grid, std::function<void(const QString &)> tell,
                                 QObject *parent)
    : QObject(parent), m_grid(grid), m_tell(std::move(tell))
{
    connect(&m_grid, &QTableWidget::itemChanged, this, &PackChoicesView::itemChanged);
}

void PackChoicesView::show(const QList<ModEntry> &entries, const PackChoices &choices)
{
    const QScopedValueRollback updating(m_updating, true);
    m_entries = entries;
    m_choices = choices;
    m_changed.clear();
    m_checked = QList<bool>(entries.size(), false);
    const ChoiceOutcome outcome = applyChoices(entries, choices);
    for (int row = 0; row < m_grid.rowCount(); ++row) {
        const QTableWidgetItem *title = m_grid.item(row, 0);
        const QVariant index = title ? title->data(grid::kEntryIndexRole) : QVariant();
        if (index.isValid() && index.toLongLong() < entries.size())
            showRow(row, index.toLongLong(), outcome.entries[index.toLongLong()]);
    }
}

// A row for the other side is greyed and tells why; an optional entry's box shows whether an
// install takes it.
void PackChoicesView::showRow(int row, qsizetype index, const EntryChoice &choice)
{
    const ModEntry &entry = m_entries[index];
    const bool otherSide = entry.side != Side::Both && entry.side != m_choices.side;
    const QString why = otherSide ? choice.reason : QString();
    for (int column = 0; column < m_grid.columnCount(); ++column) {
        QTableWidgetItem *cell = m_grid.item(row, column);
        if (!cell)
            continue;
        cell->setFlags(otherSide ? cell->flags() & ~Qt::ItemIsEnabled
                                 : cell->flags() | Qt::ItemIsEnabled);
        cell->setData(grid::kLeftOutRole, why);
        cell->setToolTip(why);
    }
    if (QTableWidgetItem *first = m_grid.item(row, 0))
        grid::showRowMark(m_grid, *first);
    if (QTableWidgetItem *box = m_grid.item(row, 0); box && entry.isOptional()) {
        m_checked[index] = choice.included;
        box->setCheckState(choice.included ? Qt::Checked : Qt::Unchecked);
    }
}

void PackChoicesView::moveTo(const PackChoices &choices)
{
    const QSet<qsizetype> changed = m_changed;
    PackChoices kept = choices;
    kept.chooseAll(changes());
    show(m_entries, kept);
    m_changed = changed;
}

QList<std::pair<QString, bool>> PackChoicesView::changes() const
{
    QList<std::pair<QString, bool>> changed;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_changed.contains(i))
            changed.append({m_entries[i].title, m_checked[i]});
    }
    return changed;
}

void PackChoicesView::itemChanged(QTableWidgetItem *item)
{
    if (m_updating || item->column() != 0)
        return;
    const QVariant index = item->data(grid::kEntryIndexRole);
    if (!index.isValid() || index.toLongLong() >= m_entries.size() ||
        !m_entries[index.toLongLong()].isOptional())
        return;
    // Any other change of the cell (a result's icon, a sort moving it) leaves the box as it was.
    const bool checked = item->checkState() == Qt::Checked;
    if (checked != m_checked[index.toLongLong()])
        boxToggled(index.toLongLong(), checked);
}

void PackChoicesView::boxToggled(qsizetype index, bool checked)
{
    const QScopedValueRollback updating(m_updating, true);
    m_checked[index] = checked;
    const ChoiceOutcome outcome = applyChoices(m_entries, shownChoices());
    const QString &title = m_entries[index].title;
    if (!checked && outcome.entries[index].included) {
        setChecked(index, true);
        m_tell(tr("%1 stays: %2 requires it.").arg(title, requirerOf(index, outcome)));
        return;
    }
    m_changed.insert(index);
    QStringList also;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].isOptional() && !m_checked[i] && outcome.entries[i].included) {
            setChecked(i, true);
            m_changed.insert(i);
            also.append(m_entries[i].title);
        }
    }
    if (!also.isEmpty())
        m_tell(tr("Also chosen: %1 (required by %2).").arg(also.join(QStringLiteral(", ")), title));
}

// The instance's choices with every box as it is now.
PackChoices PackChoicesView::shownChoices() const
{
    PackChoices choices = m_choices;
    QList<std::pair<QString, bool>> made;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].isOptional())
            made.append({m_entries[i].title, m_checked[i]});
    }
    choices.chooseAll(made);
    return choices;
}

// The title of an entry the install takes that requires the entry `index`.
QString PackChoicesView::requirerOf(qsizetype index, const ChoiceOutcome &outcome) const
{
    const QString key = titleKey(m_entries[index].title);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i == index || !outcome.entries[i].included)
            continue;
        for (const QString &needed : m_entries[i].needs) {
            if (titleKey(needed) == key)
                return m_entries[i].title;
        }
    }
    return {};
}

void PackChoicesView::setChecked(qsizetype index, bool checked)
{
    m_checked[index] = checked;
    if (QTableWidgetItem *box = m_grid.item(grid::rowOfEntry(m_grid, index), 0))
        box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace qs
