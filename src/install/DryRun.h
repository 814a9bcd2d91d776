#pragma once

#include "install/EntryReports.h"
#include "install/FileSources.h"
#include "install/InstallResult.h"

#include <QString>

namespace qs {

// The report of a dry run into `result`, from the run's own plan and sources: each included
// entry's result as the run would end with it (Installed: would download; Failed: a file the
// sources could not bring without trying), then the dropped files as the run would retire
// them (Removed: would remove), by the run's own rule (retireDropped). Nothing on disk changes.
void reportDryRun(const SourceInputs &in, const FileSources &sources, const QString &instance,
                  bool noRemove, EntryReports &reports, InstallResult &result);

} // namespace qs
