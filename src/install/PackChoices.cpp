#include "install/PackChoices.h"

#include <QCoreApplication>
#include <QHash>

namespace qs {

QString titleKey(const QString &title)
{
    return title.trimmed().toCaseFolded();
}

std::optional<bool> PackChoices::choiceFor(const QString &title) const
{
    const QString key = titleKey(title);
    for (auto it = chosen.begin(); it != chosen.end(); ++it) {
        if (titleKey(it.key()) == key)
            return it.value();
    }
    return std::nullopt;
}

void PackChoices::choose(const QString &title, bool in)
{
    chooseAll({{title, in}});
}

void PackChoices::chooseAll(const QList<std::pair<QString, bool>> &made)
{
    // The last choice for each key, with the spelling it was made in.
    QHash<QString, std::pair<QString, bool>> latest;
    for (const auto &[title, in] : made)
        latest.insert(titleKey(title), {title.trimmed(), in});
    for (auto it = chosen.begin(); it != chosen.end();)
        it = latest.contains(titleKey(it.key())) ? chosen.erase(it) : std::next(it);
    for (const auto &[title, in] : std::as_const(latest))
        chosen.insert(title, in);
}

QHash<QString, qsizetype> entriesByTitle(const QList<ModEntry> &entries)
{
    QHash<QString, qsizetype> byTitle;
    // Backwards, so that of entries with one title the first is the one kept.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        byTitle.insert(titleKey(entries[i].title), i);
    return byTitle;
}

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("qs::PackChoices", text);
}

class Chooser
{
public:
    Chooser(const QList<ModEntry> &entries, const PackChoices &choices)
        : m_entries(entries), m_choices(choices), m_byTitle(entriesByTitle(entries))
    {
        for (auto it = choices.chosen.begin(); it != choices.chosen.end(); ++it)
            m_chosen.insert(titleKey(it.key()), it.value());
        m_outcome.entries.resize(entries.size());
    }

    ChoiceOutcome run()
    {
        QList<qsizetype> wanted;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            EntryChoice &choice = m_outcome.entries[i];
            if (!forThisSide(i)) {
                choice = {false, m_entries[i].side == Side::Client ? tr("client only")
                                                                   : tr("server only")};
            } else if (!wantedByItself(i)) {
                choice = {false, tr("not chosen")};
            } else {
                wanted.append(i);
            }
        }
        // Whatever a taken entry needs is taken too, and what that needs, in turn.
        while (!wanted.isEmpty())
            takeNeeds(wanted.takeFirst(), wanted);
        return m_outcome;
    }

private:
    bool forThisSide(qsizetype i) const
    {
        return m_entries[i].side == Side::Both || m_entries[i].side == m_choices.side;
    }

    bool wantedByItself(qsizetype i) const
    {
        const ModEntry &entry = m_entries[i];
        if (!entry.isOptional())
            return true;
        return m_chosen.value(titleKey(entry.title),
                              entry.optional == Optionality::ChosenByDefault);
    }

    void takeNeeds(qsizetype i, QList<qsizetype> &queue)
    {
        const ModEntry &entry = m_entries[i];
        for (const QString &title : entry.needs) {
            const auto found = m_byTitle.constFind(titleKey(title));
            if (found == m_byTitle.constEnd()) {
                m_outcome.notes.append(tr("\"%1\" requires \"%2\", which the catalogue does not "
                                          "list.")
                                           .arg(entry.title, title));
                continue;
            }
            const qsizetype needed = *found;
            EntryChoice &choice = m_outcome.entries[needed];
            if (choice.included || !forThisSide(needed))
                continue;
            if (!m_chosen.value(titleKey(m_entries[needed].title), true))
                m_outcome.notes.append(tr("\"%1\" stays in: \"%2\" requires it.")
                                           .arg(m_entries[needed].title, entry.title));
            choice = {};
            queue.append(needed);
        }
    }

    const QList<ModEntry> &m_entries;
    const PackChoices &m_choices;
    const QHash<QString, qsizetype> m_byTitle;
    QHash<QString, bool> m_chosen; // the player's choices by title key
    ChoiceOutcome m_outcome;
};

} // namespace

ChoiceOutcome applyChoices(const QList<ModEntry> &entries, const PackChoices &choices)
{
    return Chooser(entries, choices).run();
}

} // namespace qs
