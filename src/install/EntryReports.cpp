#include "install/EntryReports.h"

#include <QCoreApplication>

#include <utility>

namespace qs {

EntryResult toldResult(const PlannedEntry &planned, EntryResult result)
{
    using Status = EntryResult::Status;
    if (planned.decision.repair && result.status == Status::Installed)
        result.reason = QCoreApplication::translate("qs::InstallJob", "repaired");
    else if (!planned.beside.isEmpty() &&
             (result.status == Status::Installed || result.status == Status::UpToDate))
        result = EntryResult{Status::Kept, result.url, planned.path,
                             besideReason(planned.beside.section(u'/', -1))};
    return result;
}

EntryReports::EntryReports(const InstallPlan &plan, Tell tell)
    : m_plan(plan), m_tell(std::move(tell))
{
}

void EntryReports::downloadEnded(qsizetype d, const DownloadedEntry &outcome)
{
    m_downloads.insert(d, outcome);
    tellKnown();
}

void EntryReports::tellKnown()
{
    for (; m_told < m_plan.entries.size(); ++m_told) {
        const PlannedEntry &planned = m_plan.entries[m_told];
        if (!planned.included)
            continue;
        if (planned.result) {
            m_tell(m_told, *planned.result);
            continue;
        }
        const auto downloaded = m_downloads.constFind(planned.download);
        if (downloaded == m_downloads.constEnd())
            return;
        m_tell(m_told, toldResult(planned, downloaded->result));
    }
}

const DownloadedEntry *EntryReports::outcome(qsizetype d) const
{
    const auto downloaded = m_downloads.constFind(d);
    return downloaded == m_downloads.constEnd() ? nullptr : &*downloaded;
}

void EntryReports::add(InstallResult &result, qsizetype index, const EntryResult &entryResult)
{
    result.items.append(entryResult);
    result.entryIndexes.append(index);
    if (index >= m_told) {
        m_tell(index, entryResult);
        m_told = index + 1;
    }
}

} // namespace qs
