#pragma once

#include "install/ModEntry.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace qs {

// What one instance is and which optional entries its player wants, kept in its record so
// that every run and the window see the same.
struct PackChoices
{
    // Client for a player's game, Server for a dedicated server; never Both.
    Side side = Side::Client;
    // Per optional entry, by title as it was chosen: in (true) or out (false). A choice for an
    // entry the catalogue no longer lists stays: the entry may come back.
    QMap<QString, bool> chosen;

    // The choice made for `title`, titles compared ignoring case and blanks around them.
    std::optional<bool> choiceFor(const QString &title) const;
    // Makes the choice for `title`, replacing one made under another spelling of it.
    void choose(const QString &title, bool in);
    // Makes several choices as choose() would one after another (the last for a title
    // counts), in one pass over the choices made before.
    void chooseAll(const QList<std::pair<QString, bool>> &made);

    bool operator==(const PackChoices &) const = default;
};

// What the choices make of one entry.
struct EntryChoice
{
    bool included = true;
    // Why it is left out ("client only", "server only", "not chosen"); "" when included.
    QString reason;
};

struct ChoiceOutcome
{
    QList<EntryChoice> entries; // one per entry, in catalogue order
    // Worth telling once: an entry kept in because a chosen one needs it, a requirement that
    // names no entry.
    QStringList notes;
};

// Decides which entries an install takes: those for the instance's side that are not
// optional, or are chosen (by the player, else by the catalogue's default), and, transitively,
// every entry of the instance's side that one of those requires. Titles are matched ignoring
// case and blanks around them; a cycle of requirements is harmless.
ChoiceOutcome applyChoices(const QList<ModEntry> &entries, const PackChoices &choices);

// The key titles are compared by: blanks around them taken off, case folded.
QString titleKey(const QString &title);

// Each entry's index by the key of its title; of entries with one title, the first.
QHash<QString, qsizetype> entriesByTitle(const QList<ModEntry> &entries);

} // namespace qs
