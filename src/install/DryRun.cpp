#include "install/DryRun.h"

#include "install/InstallPlan.h"
#include "install/RecordedFile.h"
#include "install/Retirement.h"

#include <QDir>
#include <QFileInfo>

namespace qs {

void reportDryRun(const SourceInputs &in, const FileSources &sources, const QString &instance,
                  bool noRemove, EntryReports &reports, InstallResult &result)
{
    using Status = EntryResult::Status;
    for (qsizetype i = 0; i < in.plan.entries.size(); ++i) {
        const PlannedEntry &planned = in.plan.entries[i];
        if (!planned.included)
            continue;
        if (planned.result)
            reports.add(result, i, *planned.result);
        else if (const QString why = sources.unavailable(in, planned.download); !why.isEmpty())
            reports.add(result, i, {Status::Failed, in.entries[i].url, planned.path, why});
        else {
            EntryResult would =
                toldResult(planned, {Status::Installed, in.entries[i].url, planned.path});
            would.onlyIfChanged = planned.decision.action == PlannedAction::ConditionalDownload;
            reports.add(result, i, would);
        }
    }
    retireDropped(droppedFiles(in.plan, in.record), instance, noRemove, result,
                  [&](const QStringList &dropped) {
                      QList<EntryResult> going;
                      for (const QString &path : dropped) {
                          const QString absolute = QDir(instance).filePath(path);
                          if (QFileInfo::exists(absolute))
                              going.append({Status::Removed, in.record.find(path)->url, absolute});
                      }
                      return going;
                  });
}

} // namespace qs
