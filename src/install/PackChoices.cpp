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
    const QString key = titleKey(title);
    for (auto it = chosen.begin(); it != chosen.end();)
        it = titleKey(it.key()) == key ? chosen.erase(it) : std::next(it);
    chosen.insert(title.trimmed(), in);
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
        : m_entries(entries), m_choices(choices)
    {
        // Backwards, so that of entries with one title the first is the one found.
        for (qsizetype i = entries.size() - 1; i >= 0; --i)
            m_byTitle.insert(titleKey(entries[i].title), i);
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
        return m_choices.choiceFor(entry.title)
            .value_or(entry.optional == Optionality::ChosenByDefault);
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
            if (m_choices.choiceFor(m_entries[needed].title) == false)
                m_outcome.notes.append(tr("\"%1\" stays in: \"%2\" requires it.")
                                           .arg(m_entries[needed].title, entry.title));
            choice = {};
            queue.append(needed);
        }
    }

    const QList<ModEntry> &m_entries;
    const PackChoices &m_choices;
    QHash<QString, qsizetype> m_byTitle;
    ChoiceOutcome m_outcome;
};

} // namespace

ChoiceOutcome applyChoices(const QList<ModEntry> &entries, const PackChoices &choices)
{
    return Chooser(entries, choices).run();
}

} // namespace qs
