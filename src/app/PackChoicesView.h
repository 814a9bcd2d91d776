#pragma once

#include "install/ModEntry.h"
#include "install/PackChoices.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

class QTableWidget;
class QTableWidgetItem;

namespace qs {

// The player's pack choices in the mod grid. Each optional entry's row has a check box in its
// first cell (checked: installed); the rows of entries for the other side are greyed, with why
// as their tooltip. Checking a box checks what its entry requires, and a box whose entry a
// checked one requires stays checked, as an install would take it anyway; each says so in a
// short note.
class PackChoicesView : public QObject
{
    Q_OBJECT
public:
    PackChoicesView(QTableWidget &grid, std::function<void(const QString &)> tell,
                    QObject *parent = nullptr);

    // Shows `choices` on the grid's rows of `entries` (in catalogue order): each box as an
    // install would take its entry. Changes made before are forgotten.
    void show(const QList<ModEntry> &entries, const PackChoices &choices);
    // The same entries on another instance, with its choices.
    void showChoices(const PackChoices &choices) { show(m_entries, choices); }
    // The same entries on another instance: its choices, with the boxes changed here kept as
    // they are (and still changes, for the install to remember).
    void moveTo(const PackChoices &choices);
    // No entries: the grid was emptied.
    void clear() { show({}, {}); }

    // The boxes changed since show(), title -> checked, in catalogue order: what an install is
    // to remember. Empty when nothing was changed.
    QList<std::pair<QString, bool>> changes() const;

private:
    void itemChanged(QTableWidgetItem *item);
    void showRow(int row, qsizetype index, const EntryChoice &choice);
    void boxToggled(qsizetype index, bool checked);
    PackChoices shownChoices() const;
    QString requirerOf(qsizetype index, const ChoiceOutcome &outcome) const;
    void setChecked(qsizetype index, bool checked);

    QTableWidget &m_grid;
    std::function<void(const QString &)> m_tell;
    QList<ModEntry> m_entries;
    PackChoices m_choices; // the instance's, as show() had them
    QList<bool> m_checked; // per entry: its box as last seen, false for one without
    QSet<qsizetype> m_changed;
    bool m_updating = false; // the boxes are being set: not the player's doing
};

} // namespace qs
