#include "install/InstallPlan.h"

#include "platform/download/WebCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSet>

namespace qs {

namespace {

// Reads the disk's digests at most once, on first need.
class LazyDigests
{
public:
    LazyDigests(const ModEntry &entry, const DigestReader &read) : m_entry(entry), m_read(read) {}

    const FileDigests &get()
    {
        if (!m_digests)
            m_digests = m_read(!m_entry.sha512.isEmpty(), !m_entry.sha1.isEmpty());
        return *m_digests;
    }
    const std::optional<FileDigests> &taken() const { return m_digests; }

private:
    const ModEntry &m_entry;
    const DigestReader &m_read;
    std::optional<FileDigests> m_digests;
};

bool sameStat(const RecordedFile &recorded, const FileOnDisk &disk)
{
    return recorded.size == disk.size && recorded.modified == disk.modified;
}

// The catalogue's entry is the one the recorded file was installed from.
bool entryUnchanged(const ModEntry &entry, const RecordedFile &recorded)
{
    return recorded.url == entry.url && recorded.declaredSha256 == entry.sha256 &&
           recorded.declaredSha512 == entry.sha512 && recorded.declaredSha1 == entry.sha1 &&
           recorded.declaredSize == entry.size;
}

// Whether our own unchanged copy is known to have every declared hash and size, without
// reading it.
bool recordShowsDeclared(const ModEntry &entry, const RecordedFile &recorded)
{
    auto matches = [](const QString &declared, const QString &known) {
        return declared.isEmpty() || declared == known;
    };
    return matches(entry.sha256, recorded.sha256) &&
           matches(entry.sha512, recorded.declaredSha512) &&
           matches(entry.sha1, recorded.declaredSha1) &&
           (entry.size < 0 || entry.size == recorded.size);
}

bool diskShowsDeclared(const ModEntry &entry, const FileOnDisk &disk, LazyDigests &digests)
{
    if (entry.size >= 0 && entry.size != disk.size)
        return false;
    const FileDigests &read = digests.get();
    return (entry.sha256.isEmpty() || entry.sha256 == read.sha256) &&
           (entry.sha512.isEmpty() || entry.sha512 == read.sha512) &&
           (entry.sha1.isEmpty() || entry.sha1 == read.sha1);
}

} // namespace

Decision decide(const ModEntry &entry, const RecordedFile *recorded, const FileOnDisk &disk,
                const DigestReader &readDigests, bool force)
{
    if (!disk.exists)
        return {};
    LazyDigests digests(entry, readDigests);
    // Ours as we left it: same size and time, or (touched only) the same bytes.
    const bool ours =
        recorded && (sameStat(*recorded, disk) || digests.get().sha256 == recorded->sha256);
    auto decision = [&](PlannedAction action, bool backupFirst = false) {
        return Decision{action, backupFirst, digests.taken()};
    };

    if (force)
        return decision(PlannedAction::Download, !ours);
    if (entry.declaresHash()) {
        if (ours && recordShowsDeclared(entry, *recorded))
            return decision(PlannedAction::UpToDate);
        // Our copy's SHA-256 is known: when it is not the declared one, reading changes nothing.
        const bool notDeclared =
            ours && !entry.sha256.isEmpty() && entry.sha256 != recorded->sha256;
        if (!notDeclared && diskShowsDeclared(entry, disk, digests))
            return decision(PlannedAction::UpToDate);
    }
    if (!recorded)
        return decision(PlannedAction::Download, true);
    if (!ours && entryUnchanged(entry, *recorded)) {
        // Our file changed under an unchanged entry. A config file is the person's to edit; a
        // mod, core mod or jar mod without its declared bytes is damaged (cut short, say), and
        // the game would load it so: it is downloaded again, the damaged copy backed up.
        if (entry.declaresHash() && entry.modType != QLatin1String("Config")) {
            Decision repair = decision(PlannedAction::Download, true);
            repair.repair = true;
            return repair;
        }
        return decision(PlannedAction::Kept);
    }
    if (!ours)
        return decision(PlannedAction::Download, true);
    if (entryUnchanged(entry, *recorded) && !entry.declaresHash() &&
        (!recorded->etag.isEmpty() || !recorded->lastModified.isEmpty()))
        return decision(PlannedAction::ConditionalDownload);
    return decision(PlannedAction::Download);
}

namespace {

using Status = EntryResult::Status;

class Planner
{
public:
    Planner(const QList<ModEntry> &entries, const PlanInputs &inputs)
        : m_entries(entries), m_in(inputs)
    {
    }

    InstallPlan run()
    {
        const QSet<qsizetype> only(m_in.only.begin(), m_in.only.end());
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            PlannedEntry planned;
            if (const EntryChoice choice = m_in.choices.value(i); !choice.included) {
                planned.result = EntryResult{Status::Skipped, m_entries[i].url, {}, choice.reason};
                planned.result->leftOut = true;
                m_plan.entries.append(planned);
                continue;
            }
            planned.relative = target(m_entries[i]);
            if (!planned.relative.isEmpty())
                planned.path = QDir(m_in.instance).filePath(planned.relative);
            if (!only.isEmpty() && !only.contains(i))
                planned.included = false;
            else if (m_in.cancel) // not tried, but it still lists its file: not a dropped one
                planned.result = EntryResult::notStarted(m_entries[i].url);
            else
                planEntry(i, planned);
            m_plan.entries.append(planned);
        }
        return std::move(m_plan);
    }

private:
    // The file an entry installs, relative to the instance; "" when none can be named.
    QString target(const ModEntry &entry) const
    {
        const QString folder = m_in.folders.forType(entry.modType);
        const QString name = download::localFileName(entry.url);
        return folder.isEmpty() || name.isEmpty() ? QString() : folder + u'/' + name;
    }

    void planEntry(qsizetype index, PlannedEntry &planned)
    {
        const ModEntry &entry = m_entries[index];
        const QString folder = m_in.folders.forType(entry.modType);
        if (folder.isEmpty()) {
            planned.result =
                EntryResult{Status::Skipped,
                            entry.url,
                            {},
                            QCoreApplication::translate("qs::InstallJob", "unknown type '%1'")
                                .arg(entry.modType)};
            return;
        }
        if (!entry.invalidReason.isEmpty()) {
            planned.result = EntryResult{Status::Failed, entry.url, {}, entry.invalidReason};
            return;
        }
        if (planned.relative.isEmpty()) { // the URL names no file: the download says why
            addDownload(index, planned);
            return;
        }
        if (const QString clash = clashOf(planned.relative); !clash.isEmpty()) {
            planned.result = EntryResult{Status::Failed, entry.url, {}, clash};
            return;
        }
        decideEntry(index, planned);
    }

    void decideEntry(qsizetype index, PlannedEntry &planned)
    {
        const ModEntry &entry = m_entries[index];
        const QString &path = planned.path;
        const RecordedFile *recorded = m_in.record.find(planned.relative);
        // An earlier entry downloads this file already: this one, later in the catalogue, is
        // the one that stays, so it downloads too, after it.
        planned.decision =
            m_downloadTargets.contains(planned.relative)
                ? Decision{}
                : decide(
                      entry, recorded, lookAt(path),
                      [&path](bool sha512, bool sha1) { return readDigests(path, sha512, sha1); },
                      m_in.force);
        switch (planned.decision.action) {
        case PlannedAction::UpToDate:
            planned.result = EntryResult{Status::UpToDate, entry.url, path};
            break;
        case PlannedAction::Kept:
            planned.result = EntryResult{
                Status::Kept, entry.url, path,
                QCoreApplication::translate("qs::InstallJob", "changed since it was installed")};
            break;
        case PlannedAction::ConditionalDownload: {
            PlannedDownload &download = addDownload(index, planned);
            download.ifNoneMatch = recorded->etag;
            download.ifModifiedSince = recorded->lastModified;
            // Our file too goes to the backup folder when a new one replaces it, so that the
            // update can be undone; the job drops that copy when the bytes did not change.
            download.backupPath = QDir(m_in.backupFolder).filePath(planned.relative);
            break;
        }
        case PlannedAction::Download: {
            PlannedDownload &download = addDownload(index, planned);
            // A second entry for the same file replaces the first one's download, which
            // needs no backup; the file that was there before is in it already.
            if ((planned.decision.backupFirst || recorded) &&
                !m_downloadTargets.contains(planned.relative))
                download.backupPath = QDir(m_in.backupFolder).filePath(planned.relative);
            m_downloadTargets.insert(planned.relative);
            break;
        }
        }
    }

    // Why an entry cannot install the file `relative`: its name is one this program uses for
    // its temporary files, or differs only in case from an earlier entry's (one file where
    // case is ignored); "" when it can.
    QString clashOf(const QString &relative)
    {
        if (download::isTemporaryName(relative.section(u'/', 1)))
            return QCoreApplication::translate(
                "qs::InstallJob", "The file name is one this program uses for its temporary files");
        const QString earlier = m_targetsByCase.value(relative.toCaseFolded());
        if (!earlier.isEmpty() && earlier != relative)
            return QCoreApplication::translate("qs::InstallJob",
                                               "The file name differs from %1 of an earlier entry "
                                               "only in case")
                .arg(earlier);
        m_targetsByCase.insert(relative.toCaseFolded(), relative);
        return {};
    }

    PlannedDownload &addDownload(qsizetype index, PlannedEntry &planned)
    {
        const QString folder = m_in.folders.forType(m_entries[index].modType);
        planned.download = m_plan.downloads.size();
        m_plan.downloads.append({index, QDir(m_in.instance).filePath(folder), planned.path});
        return m_plan.downloads.last();
    }

    const QList<ModEntry> &m_entries;
    const PlanInputs &m_in;
    InstallPlan m_plan;
    QSet<QString> m_downloadTargets;
    QHash<QString, QString> m_targetsByCase; // each target by its case-folded form
};

} // namespace

InstallPlan planInstall(const QList<ModEntry> &entries, const PlanInputs &inputs)
{
    return Planner(entries, inputs).run();
}

QStringList droppedFiles(const InstallPlan &plan, const InstanceRecord &record)
{
    QSet<QString> targets;
    for (const PlannedEntry &planned : plan.entries)
        targets.insert(planned.relative);
    QStringList paths;
    for (const RecordedFile &file : record.files()) {
        if (!targets.contains(file.path))
            paths.append(file.path);
    }
    return paths;
}

} // namespace qs
