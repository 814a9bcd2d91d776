#pragma once

#include "install/InstallResult.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"

#include <QList>
#include <QString>

#include <utility>

namespace qs {

// What an update of an instance will do, as the window shows it before the update runs and
// `install --dry-run` prints it. Built from a dry run; it has no widgets.
struct UpdatePlan
{
    struct Line
    {
        QString name;   // an entry's title (added, updated, checked, left out, not installed),
                        // a file relative to the instance (removed, kept, kept dropped)
        QString change; // updated: "1.2 -> 1.3", or "4 bytes -> 5 bytes" when the catalogue
                        // declares the size; left out, not installed: why; else ""
        bool operator==(const Line &) const = default;
    };
    // Which list a dry run's item goes to; None for a file that is up to date.
    enum class Group
    {
        None,
        Added,
        Updated,
        Removed,
        Kept,
        Checked,
        LeftOut,
        NotInstalled,
    };
    QList<Line> added;
    QList<Line> updated;
    QList<Line> removed;
    QList<Line> kept; // files the player changed, left as they are
    // Entries whose recorded file only the server can tell about (no hash to compare): it is
    // replaced when the server has a newer copy. Not a change the plan can promise.
    QList<Line> checked;
    QList<Line> leftOut;      // entries the pack choices leave out, and why
    QList<Line> notInstalled; // entries that cannot be installed (an unknown type, a bad
                              // address), and why
    QList<Line> keptDropped;  // files the catalogue dropped that stay (install --no-remove)
    // The bytes the added and updated entries declare; -1 when one of them declares none.
    qint64 downloadSize = -1;

    // Nothing to add, update or remove.
    bool changesNothing() const
    {
        return added.isEmpty() && updated.isEmpty() && removed.isEmpty();
    }
};

// Where one item of a dry run goes in the plan, and its line there.
struct PlannedItem
{
    UpdatePlan::Group group = UpdatePlan::Group::None;
    UpdatePlan::Line line;
};

// Each item of the dry run `result` in the plan, in the order of result.items; the arguments
// are those of makeUpdatePlan. An entry whose new file replaces an older one of a different
// name (the record names that file's entry by the same title) is Updated, and the older file,
// retired, is Group::None.
QList<PlannedItem> planItems(const InstallResult &result, const QList<ModEntry> &entries,
                             const QString &instance, const InstanceRecord &record);

// The plan of a dry run's `result` over `entries` (the catalogue's, in order), installing into
// `instance` whose record is `record` (as it was before the run). An entry that would download
// is updated when its file is recorded (checked when only the server can tell whether it
// changed) or replaces a recorded file of the entry's title, added otherwise. An update's
// change is "1.2 -> 1.3" when the catalogue named both versions, else the sizes when it
// declares the new one.
UpdatePlan makeUpdatePlan(const InstallResult &result, const QList<ModEntry> &entries,
                          const QString &instance, const InstanceRecord &record);

// The plan as the window's dialog lists it: a heading per group that is not empty ("To add
// (2):"), its lines indented, then "To download: 1.2 MB" when the size is known. No line break
// ends it; "" for a plan with nothing in it.
QString updatePlanText(const UpdatePlan &plan);

} // namespace qs
