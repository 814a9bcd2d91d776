#include "install/InstallPlan.h"

#include "install/FilePlace.h"
#include "install/ModTypes.h"
#include "platform/download/PartFile.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

// The file beside `relative` that holds a new version the person has not taken up yet.
QString besideOf(const QString &relative)
{
    return relative + QStringLiteral(".new");
}

} // namespace

QString noUsableFileReason()
{
    return QCoreApplication::translate("qs::InstallJob", "The address names no usable file");
}

QString unknownTypeReason(const QString &modType)
{
    return QCoreApplication::translate("qs::InstallJob", "unknown type '%1'").arg(modType);
}

// In the order planning tries them, so that the reason is the one the install gives.
QString cannotInstallReason(const ModEntry &entry, bool signedCatalogue)
{
    if (!installSubfolder(entry.modType))
        return unknownTypeReason(entry.modType);
    if (!entry.invalidReason.isEmpty())
        return entry.invalidReason;
    if (signedCatalogue && !entry.declaresBounds())
        return signedBoundsReason();
    const FilePlace place = placeOf(entry, nullptr);
    if (!place.reason.isEmpty())
        return place.reason;
    if (place.relative.isEmpty())
        return noUsableFileReason();
    return {};
}

QString preservedReason()
{
    return QCoreApplication::translate("qs::InstallJob", "an existing file is never replaced");
}

QString besideReason(const QString &besideName)
{
    return QCoreApplication::translate("qs::InstallJob", "a new version is in %1").arg(besideName);
}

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
    if (!ours) {
        // The person's config stays; the new version may go beside it.
        Decision replace = decision(PlannedAction::Download, true);
        replace.beside = entry.modType == QLatin1String("Config");
        return replace;
    }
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
        : m_entries(entries), m_in(inputs), m_instance(inputs.instance)
    {
    }

    InstallPlan run()
    {
        const QSet<qsizetype> only(m_in.only.begin(), m_in.only.end());
        // One plan entry per catalogue entry, most of them downloads on a first install:
        // the lists grow once, not a thousand times.
        m_plan.entries.reserve(m_entries.size());
        m_plan.downloads.reserve(m_entries.size());
        m_places.reserve(m_entries.size());
        for (const ModEntry &entry : m_entries) {
            m_places.append(placeOf(entry, &m_in.folders));
            m_allTargets.insert(m_places.last().relative.toCaseFolded());
        }
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            PlannedEntry planned;
            if (const EntryChoice choice = m_in.choices.value(i); !choice.included) {
                planned.result = EntryResult{Status::Skipped, m_entries[i].url, {}, choice.reason};
                planned.result->leftOut = true;
                m_plan.entries.append(std::move(planned));
                continue;
            }
            planned.relative = m_places[i].relative;
            if (!planned.relative.isEmpty())
                planned.path = m_instance.filePath(planned.relative);
            if (!only.isEmpty() && !only.contains(i))
                planned.included = false;
            else if (m_in.cancel) // not tried, but it still lists its file: not a dropped one
                planned.result = EntryResult::notStarted(m_entries[i].url);
            else
                planEntry(i, planned);
            // An entry not decided now still lists the new version it has beside its file.
            if ((!planned.included || m_in.cancel) && !planned.relative.isEmpty() &&
                m_in.record.find(besideOf(planned.relative)))
                planned.beside = besideOf(planned.relative);
            m_plan.entries.append(std::move(planned));
        }
        return std::move(m_plan);
    }

private:
    void planEntry(qsizetype index, PlannedEntry &planned)
    {
        const ModEntry &entry = m_entries[index];
        const QString folder = m_in.folders.forType(entry.modType);
        if (folder.isEmpty()) {
            planned.result =
                EntryResult{Status::Skipped, entry.url, {}, unknownTypeReason(entry.modType)};
            return;
        }
        if (!entry.invalidReason.isEmpty()) {
            planned.result = EntryResult{Status::Failed, entry.url, {}, entry.invalidReason};
            return;
        }
        if (m_in.signedCatalogue && !entry.declaresBounds()) {
            planned.result = EntryResult{Status::Failed, entry.url, {}, signedBoundsReason()};
            return;
        }
        // Nothing is made anywhere for an entry whose path breaks the rule.
        if (const QString &why = m_places[index].reason; !why.isEmpty()) {
            planned.result = EntryResult{Status::Failed, entry.url, {}, why};
            return;
        }
        // Nothing is made anywhere for an entry whose address names no file: a download
        // aimed at an empty name would land on the type folder or the instance itself.
        if (planned.relative.isEmpty()) {
            planned.result = EntryResult{Status::Failed, entry.url, {}, noUsableFileReason()};
            return;
        }
        if (const QString clash = clashOf(entry, planned.relative); !clash.isEmpty()) {
            planned.result = EntryResult{Status::Failed, entry.url, {}, clash};
            return;
        }
        if (const QString link = linkedFolderOn(m_in.instance, planned.relative); !link.isEmpty()) {
            planned.result = EntryResult{
                Status::Failed, entry.url, {}, linkedPathReason(planned.relative, link)};
            return;
        }
        if (entry.preserve && preserved(entry, planned))
            return;
        decideEntry(index, planned);
    }

    // The decision for the entry's file at `relative`, which may be the one beside its target.
    Decision decideAt(const ModEntry &entry, const QString &relative) const
    {
        // An earlier entry downloads this file already: this one, later in the catalogue, is
        // the one that stays, so it downloads too, after it.
        if (m_downloadTargets.contains(relative))
            return {};
        const QString path = m_instance.filePath(relative);
        return decide(
            entry, m_in.record.find(relative), look(relative, path),
            [&path](bool sha512, bool sha1) { return readDigests(path, sha512, sha1); },
            m_in.force);
    }

    // The file at `path` (`relative` below the instance). A folder that is not there holds no
    // file: on a first install a thousand entries cost one look at their folder, not a
    // thousand failed ones. Nothing is written while the plan is made.
    FileOnDisk look(const QString &relative, const QString &path) const
    {
        const qsizetype slash = relative.lastIndexOf(u'/');
        if (slash > 0) {
            const QString folder = relative.left(slash);
            auto known = m_folderThere.constFind(folder);
            if (known == m_folderThere.constEnd()) {
                const fs::PathStatus status = fs::pathStatus(m_instance.filePath(folder));
                known = m_folderThere.insert(folder, status.exists && status.isFolder);
            }
            if (!*known)
                return {};
        }
        return lookAt(path);
    }

    // An entry that never replaces an existing file finds one at its target: it stays as it
    // is, up to date when it is what the entry lists. False when there is none to keep.
    bool preserved(const ModEntry &entry, PlannedEntry &planned)
    {
        if (m_downloadTargets.contains(planned.relative) ||
            (!look(planned.relative, planned.path).exists && !QFileInfo(planned.path).isSymLink()))
            return false;
        planned.decision = decideAt(entry, planned.relative);
        if (planned.decision.action == PlannedAction::UpToDate && !m_in.force)
            planned.result = EntryResult{Status::UpToDate, entry.url, planned.path};
        else
            planned.result = EntryResult{Status::Kept, entry.url, planned.path, preservedReason()};
        return true;
    }

    void decideEntry(qsizetype index, PlannedEntry &planned)
    {
        const ModEntry &entry = m_entries[index];
        planned.decision = decideAt(entry, planned.relative);
        if (planned.decision.beside && mayGoBeside(planned.relative)) {
            if (adoptedNewVersion(entry, planned))
                return;
            planned.beside = besideOf(planned.relative);
            planned.decision = decideAt(entry, planned.beside);
        }
        act(index, planned);
    }

    // Whether "<name>.new" may hold a new version: no entry installs a file of that name, and
    // it is not one of our temporary names.
    bool mayGoBeside(const QString &relative) const
    {
        const QString beside = besideOf(relative);
        return !m_allTargets.contains(beside.toCaseFolded()) &&
               !download::isTemporaryName(beside.section(u'/', -1));
    }

    // The person put the new version we wrote beside their file in its place: the file is the
    // entry's, as we wrote it.
    bool adoptedNewVersion(const ModEntry &entry, PlannedEntry &planned) const
    {
        const RecordedFile *wrote = m_in.record.find(besideOf(planned.relative));
        if (!wrote || !entryUnchanged(entry, *wrote) || !planned.decision.digests ||
            planned.decision.digests->sha256 != wrote->sha256)
            return false;
        planned.decision = Decision{PlannedAction::UpToDate, false, planned.decision.digests};
        planned.adopted = {wrote->size, wrote->sha256, wrote->etag, wrote->lastModified,
                           wrote->servedFrom};
        planned.result = EntryResult{Status::UpToDate, entry.url, planned.path};
        return true;
    }

    // Plans the decided entry: its result, or its download.
    void act(qsizetype index, PlannedEntry &planned)
    {
        const ModEntry &entry = m_entries[index];
        const QString &relative = planned.written();
        const QString path = m_instance.filePath(relative);
        const RecordedFile *recorded = m_in.record.find(relative);
        const bool sameEntry = recorded && entryUnchanged(entry, *recorded);
        if (!m_in.asksServers && sameEntry && !m_in.force && oursUnchanged(planned.decision, path))
            planned.decision.action = PlannedAction::UpToDate;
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
            download.validatorsFrom = recorded->servedFrom;
            // Our file too goes to the backup folder when a new one replaces it, so that the
            // update can be undone; the job drops that copy when the bytes did not change.
            download.backupPath = QDir(m_in.backupFolder).filePath(relative);
            download.backupBelow = m_in.instance;
            break;
        }
        case PlannedAction::Download: {
            PlannedDownload &download = addDownload(index, planned);
            // A second entry for the same file replaces the first one's download, which
            // needs no backup; the file that was there before is in it already.
            if ((planned.decision.backupFirst || recorded) &&
                !m_downloadTargets.contains(relative)) {
                download.backupPath = QDir(m_in.backupFolder).filePath(relative);
                download.backupBelow = m_in.instance;
            }
            m_downloadTargets.insert(relative);
            break;
        }
        }
        if (planned.download >= 0 && sameEntry)
            m_plan.downloads[planned.download].recordedSha256 = recorded->sha256;
        // The person's file stays as they left it, the new version beside it.
        if (planned.result && !planned.beside.isEmpty())
            planned.result = EntryResult{Status::Kept, entry.url, planned.path,
                                         besideReason(planned.beside.section(u'/', -1))};
    }

    // Why an entry cannot install the file `relative`: its name is one this program uses for
    // its temporary files, or differs only in case from an earlier entry's (one file where
    // case is ignored), or it is an earlier entry's file and one of the two names it by its
    // path; "" when it can. Two entries without a path that name one file both download, the
    // later one's staying, as they always did.
    QString clashOf(const ModEntry &entry, const QString &relative)
    {
        if (download::isTemporaryName(relative.section(u'/', -1)))
            return QCoreApplication::translate(
                "qs::InstallJob", "The file name is one this program uses for its temporary files");
        const QString folded = relative.toCaseFolded();
        const QString earlier = m_targetsByCase.value(folded);
        if (!earlier.isEmpty() && earlier != relative)
            return QCoreApplication::translate("qs::InstallJob",
                                               "The file name differs from %1 of an earlier entry "
                                               "only in case")
                .arg(earlier);
        if (!earlier.isEmpty() && (!entry.path.isEmpty() || m_placedByPath.contains(folded)))
            return QCoreApplication::translate("qs::InstallJob",
                                               "An earlier entry installs the same file, %1")
                .arg(relative);
        m_targetsByCase.insert(folded, relative);
        if (!entry.path.isEmpty())
            m_placedByPath.insert(folded);
        return {};
    }

    // Whether a decision to ask the server again, or to download a file that is there, stands
    // on our own copy as we left it (decide() backs up every other copy first).
    static bool oursUnchanged(const Decision &decision, const QString &path)
    {
        if (decision.action == PlannedAction::ConditionalDownload)
            return true;
        return decision.action == PlannedAction::Download && !decision.backupFirst &&
               !decision.repair && lookAt(path).exists;
    }

    PlannedDownload &addDownload(qsizetype index, PlannedEntry &planned)
    {
        // The folder that holds the file: the type folder, a folder below the instance that
        // the entry's path names, or the instance itself.
        const qsizetype slash = planned.written().lastIndexOf(u'/');
        const QString folder =
            slash < 0 ? m_in.instance : m_instance.filePath(planned.written().left(slash));
        planned.download = m_plan.downloads.size();
        m_plan.downloads.append({index, folder, m_instance.filePath(planned.written())});
        return m_plan.downloads.last();
    }

    const QList<ModEntry> &m_entries;
    const PlanInputs &m_in;
    const QDir m_instance;
    InstallPlan m_plan;
    QSet<QString> m_downloadTargets;
    QList<FilePlace> m_places;                  // each entry's file, by catalogue index
    QSet<QString> m_allTargets;                 // every entry's target, case-folded
    QHash<QString, QString> m_targetsByCase;    // each target by its case-folded form
    QSet<QString> m_placedByPath;               // the case-folded targets named by a path
    mutable QHash<QString, bool> m_folderThere; // whether each folder below the instance is one
};

} // namespace

InstallPlan planInstall(const QList<ModEntry> &entries, const PlanInputs &inputs)
{
    return Planner(entries, inputs).run();
}

QStringList droppedFiles(const InstallPlan &plan, const InstanceRecord &record)
{
    QSet<QString> targets;
    for (const PlannedEntry &planned : plan.entries) {
        targets.insert(planned.relative);
        targets.insert(planned.beside);
    }
    QStringList paths;
    for (const RecordedFile &file : record.files()) {
        if (!targets.contains(file.path))
            paths.append(file.path);
    }
    return paths;
}

} // namespace qs
