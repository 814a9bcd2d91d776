#pragma once

#include "install/DownloadStep.h"
#include "install/InstallPlan.h"
#include "install/InstallResult.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace qs {

// A download's result as the entry tells it: a damaged file put right says so; a config whose
// new version went beside it is kept (the backup of an older new version is the generation's
// to tell, not the kept file's).
EntryResult toldResult(const PlannedEntry &planned, EntryResult result);

// Each entry's result of a run, told once and in catalogue order, as soon as it is known: the
// entries that need no download right after planning, the others as their files arrive, up to
// the first entry that still waits for its file.
class EntryReports
{
public:
    using Tell = std::function<void(qsizetype index, const EntryResult &result)>;

    EntryReports(const InstallPlan &plan, Tell tell);

    // Download `d` ended with `outcome` (as the record is to have it); tells what is known now.
    void downloadEnded(qsizetype d, const DownloadedEntry &outcome);

    // Tells the results known so far that were not told yet.
    void tellKnown();

    // The outcome of download `d`; nothing when it did not end (a cancel kept it from starting).
    const DownloadedEntry *outcome(qsizetype d) const;

    // Adds an entry's final result to `result`, telling it unless it was told already.
    void add(InstallResult &result, qsizetype index, const EntryResult &entryResult);

private:
    const InstallPlan &m_plan;
    const Tell m_tell;
    qsizetype m_told = 0;                          // entries before this index have been told
    QHash<qsizetype, DownloadedEntry> m_downloads; // the downloads that ended, by download index
};

} // namespace qs
