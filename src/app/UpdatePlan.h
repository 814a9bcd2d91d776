#pragma once

#include "install/InstallResult.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"

#include <QList>
#include <QString>

namespace qs {

// What an update of an instance that already holds files of this program will do, as the
// window shows it before the update runs. Built from a dry run; it has no widgets.
struct UpdatePlan
{
    struct Line
    {
        QString name;   // an entry's title (added, updated), a file relative to the instance
                        // (removed, kept)
        QString change; // updated: "4 bytes -> 5 bytes" when the catalogue declares the size;
                        // else ""
        bool operator==(const Line &) const = default;
    };
    QList<Line> added;
    QList<Line> updated;
    QList<Line> removed;
    QList<Line> kept; // files the player changed, left as they are
    // Entries whose recorded file only the server can tell about (no hash to compare): it is
    // replaced when the server has a newer copy. Not a change the plan can promise.
    QList<Line> checked;
    // The bytes the added and updated entries declare; -1 when one of them declares none.
    qint64 downloadSize = -1;

    // Nothing to add, update or remove.
    bool changesNothing() const
    {
        return added.isEmpty() && updated.isEmpty() && removed.isEmpty();
    }
};

// The plan of a dry run's `result` over `entries` (the catalogue's, in order), installing into
// `instance` whose record is `record` (as it was before the run). An entry that would download
// is updated when its file is recorded (checked when only the server can tell whether it
// changed), added otherwise.
UpdatePlan makeUpdatePlan(const InstallResult &result, const QList<ModEntry> &entries,
                          const QString &instance, const InstanceRecord &record);

// The plan as the window's dialog lists it: a heading per group that is not empty ("To add
// (2):"), its lines indented, then "To download: 1.2 MB" when the size is known.
QString updatePlanText(const UpdatePlan &plan);

} // namespace qs
