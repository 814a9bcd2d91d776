#include "install/Undo.h"

#include "platform/cache/FileCache.h"

#include "install/FilePlace.h"
#include "install/InstanceFolder.h"
#include "install/InstanceRecord.h"
#include "install/LocalFiles.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace qs {

namespace {

using Status = UndoItem::Status;

QString tr(const char *text)
{
    return QCoreApplication::translate("qs::Undo", text);
}

// One file of the generation undone, as the undo finds it before it moves anything. Paths
// are relative to the instance, as the journal keeps them.
struct Step
{
    QString path;          // the file in the instance
    QString backup = {};   // what comes back; "" when nothing does
    QString restored = {}; // the SHA-256 of what comes back
    bool present = false;  // a file stands at the target
    bool changed = false;  // ... and it is not what the generation left there
    QString movedTo = {};  // where the file at the target goes; "" when none stands there
};

// What the undo will do, written before it moves anything: a killed undo is finished from it
// by the next undo or install, and a finished one is removed once the record is saved.
struct Journal
{
    QString undoes;       // the time of the generation undone
    QString time;         // the undo's own generation time
    QString backupFolder; // the undo's backup folder, relative to the instance
    QList<Step> steps;
};

constexpr int kJournalFormat = 1;

// A path relative to the instance that stays inside it: no "..", no root, no drive.
bool isSafeRelative(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.contains(u'\\') || path.contains(u':'))
        return false;
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.isEmpty() || part == u"." || part == u"..";
    });
}

QJsonObject toJson(const Journal &journal)
{
    QJsonArray steps;
    for (const Step &step : journal.steps)
        steps.append(QJsonObject{{"path", step.path},
                                 {"backup", step.backup},
                                 {"restored", step.restored},
                                 {"present", step.present},
                                 {"changed", step.changed},
                                 {"movedTo", step.movedTo}});
    return {{"format", kJournalFormat},
            {"undoes", journal.undoes},
            {"time", journal.time},
            {"backupFolder", journal.backupFolder},
            {"steps", steps}};
}

// The journal; nothing when there is none, or it cannot be read (a journal cut short was
// never complete, so nothing had moved yet).
std::optional<Journal> readJournal(const InstanceFolder &folder)
{
    QFile file(folder.undoJournal());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value("format").toInt() != kJournalFormat)
        return std::nullopt;
    Journal journal{root.value("undoes").toString(),
                    root.value("time").toString(),
                    root.value("backupFolder").toString(),
                    {}};
    for (const QJsonValue &value : root.value("steps").toArray()) {
        const QJsonObject step = value.toObject();
        const QString path = step.value("path").toString();
        const QString movedTo = step.value("movedTo").toString();
        // Only names inside the instance are ever moved.
        const QString backup = step.value("backup").toString();
        if (!isSafeRelative(path) || (!movedTo.isEmpty() && !isSafeRelative(movedTo)) ||
            (!backup.isEmpty() && !isSafeRelative(backup)))
            return std::nullopt;
        journal.steps.append({path, backup, step.value("restored").toString(),
                              step.value("present").toBool(), step.value("changed").toBool(),
                              movedTo});
    }
    if (journal.undoes.isEmpty() || journal.time.isEmpty() || !isSafeRelative(journal.backupFolder))
        return std::nullopt;
    return journal;
}

// True when anything, a link included, stands at `path`.
bool standsAt(const QString &path)
{
    return lookAt(path).exists || QFileInfo(path).isSymLink();
}

class Undoer
{
public:
    Undoer(const QString &instance, bool dryRun, bool finishOnly = false,
           const cache::FileCache *cache = nullptr)
        : m_instance(instance), m_folder(instance), m_finishOnly(finishOnly), m_cache(cache)
    {
        m_result.dryRun = dryRun;
    }

    UndoResult run()
    {
        InstanceLock lock(m_instance);
        if (!m_result.dryRun) {
            const InstanceLock::Outcome outcome = lock.take();
            if (outcome == InstanceLock::Outcome::Held)
                return refuse(UndoResult::Refused::Locked, lock.refusal());
            if (outcome != InstanceLock::Outcome::Taken)
                return refuse(UndoResult::Refused::Unusable, lock.refusal());
        }
        return runLocked();
    }

    // The rest of run(), under the lock the caller holds.
    UndoResult runLocked()
    {
        m_record = InstanceRecord::load(m_instance, &m_result.recordWarning);
        if (std::optional<Journal> journal = readJournal(m_folder))
            return resume(*journal);
        if (m_record.generations().isEmpty())
            return refuse(UndoResult::Refused::Nothing,
                          tr("Nothing to undo: no update of this instance is recorded."));
        m_generation = m_record.generations().last();
        m_result.undone = m_generation.time;
        if (!check())
            return m_result;
        if (m_result.dryRun) {
            tell();
            return m_result;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_journal = {m_generation.time, generationTime(now),
                     pathWithin(m_instance, newBackupFolder(m_instance, now)), m_steps};
        for (Step &step : m_journal.steps) {
            if (step.present)
                step.movedTo = QDir(m_journal.backupFolder).filePath(step.path);
        }
        m_steps = m_journal.steps;
        keepLeavingFiles();
        if (const QString error = writeJournal(); !error.isEmpty())
            return refuse(UndoResult::Refused::Unusable,
                          tr("Cannot write %1: %2; nothing was changed.")
                              .arg(QDir::toNativeSeparators(m_folder.undoJournal()), error));
        apply();
        return m_result;
    }

    // The files the undo moves away that are still as recorded keep their bytes in the cache.
    void keepLeavingFiles() const
    {
        if (!m_cache)
            return;
        for (const Step &step : m_steps) {
            const RecordedFile *recorded = step.present ? m_record.find(step.path) : nullptr;
            if (recorded && !recorded->sha256.isEmpty())
                m_cache->keepBeforeLeaving(QDir(m_instance).filePath(step.path), recorded->sha256);
        }
    }

    // Finishes the undo a journal tells of, which was stopped before it was done.
    UndoResult resume(const Journal &journal)
    {
        m_result.resumed = true;
        m_result.undone = journal.undoes;
        const QList<Generation> &generations = m_record.generations();
        if (!generations.isEmpty() && generations.last().time == journal.time &&
            generations.last().undoes == journal.undoes) {
            // Stopped after the record was saved: only the journal is left to remove.
            if (!m_result.dryRun)
                QFile::remove(m_folder.undoJournal());
            return m_result;
        }
        const auto undone =
            std::find_if(generations.rbegin(), generations.rend(),
                         [&journal](const Generation &g) { return g.time == journal.undoes; });
        if (undone == generations.rend()) { // not ours to finish: the record moved on
            if (!m_result.dryRun)
                QFile::remove(m_folder.undoJournal());
            m_result.resumed = false;
            return m_finishOnly ? m_result : runLocked();
        }
        m_generation = *undone;
        m_journal = journal;
        m_steps = journal.steps;
        if (m_result.dryRun)
            tell();
        else
            apply();
        return m_result;
    }

private:
    QString absolute(const QString &relative) const { return QDir(m_instance).filePath(relative); }

    UndoResult refuse(UndoResult::Refused why, const QString &text)
    {
        m_result.refused = why;
        m_result.refusal = text;
        return m_result;
    }

    bool gone(const QString &path)
    {
        refuse(UndoResult::Refused::BackupGone,
               tr("The backup of the last update is gone (%1); nothing was changed.")
                   .arg(QDir::toNativeSeparators(path)));
        return false;
    }

    // Looks at every file before anything moves: each backup must be there and readable.
    bool check()
    {
        const QString folder = m_generation.backupFolder;
        if (!folder.isEmpty() && !QFileInfo(absolute(folder)).isDir())
            return gone(absolute(folder));
        for (const GenerationFile &file : m_generation.files) {
            Step step{file.path};
            const QString target = absolute(file.path);
            if (!file.before.isEmpty()) {
                step.backup = file.before;
                const QString backup = absolute(file.before);
                step.restored =
                    lookAt(backup).exists ? readDigests(backup, false, false).sha256 : QString();
                if (step.restored.isEmpty())
                    return gone(backup);
            }
            const bool link = QFileInfo(target).isSymLink();
            step.present = lookAt(target).exists || link;
            step.changed = step.present && (file.now.isEmpty() || link ||
                                            readDigests(target, false, false).sha256 != file.now);
            m_steps.append(step);
        }
        return true;
    }

    void tell()
    {
        for (const Step &step : m_steps) {
            const QString target = absolute(step.path);
            if (step.changed)
                m_result.items.append({Status::Kept, target, {}, tr("changed since the update")});
            else if (step.present && step.backup.isEmpty())
                m_result.items.append({Status::Removed, target});
            if (!step.backup.isEmpty())
                m_result.items.append({Status::Restored, target, absolute(step.backup)});
        }
    }

    QString writeJournal() const
    {
        if (const QString problem = m_folder.problem(); !problem.isEmpty())
            return problem;
        return fs::writeFileAtomically(m_folder.undoJournal(),
                                       QJsonDocument(toJson(m_journal)).toJson());
    }

    const GenerationFile *generationFile(const QString &path) const
    {
        for (const GenerationFile &file : m_generation.files) {
            if (file.path == path)
                return &file;
        }
        return nullptr;
    }

    // Moves the file at the target into the undo's backup folder, or finds it moved there by
    // the run this one finishes; false when it could not.
    bool moveAway(const Step &step, const QString &now, GenerationFile &undo)
    {
        const QString target = absolute(step.path);
        const QString moved = absolute(step.movedTo);
        if (!m_result.resumed || !standsAt(moved)) {
            if (const QString reason = fs::moveToName(target, moved, m_instance);
                !reason.isEmpty()) {
                m_result.items.append(
                    {Status::Failed,
                     target,
                     {},
                     tr("Cannot move the file to the backup folder: %1").arg(reason)});
                return false;
            }
        }
        undo.before = step.movedTo;
        if (step.changed) {
            m_result.items.append({Status::Kept, target, moved, tr("changed since the update")});
        } else {
            m_record.noteBackup(backupKey(absolute(m_journal.backupFolder), moved), now);
            if (step.backup.isEmpty())
                m_result.items.append({Status::Removed, target, moved});
        }
        return true;
    }

    // Puts the backup back at the target, or finds it put back by the run this one finishes;
    // the reason when it could not.
    QString restore(const Step &step)
    {
        const QString target = absolute(step.path);
        const QString backup = absolute(step.backup);
        if (m_result.resumed && !standsAt(backup) && standsAt(target))
            return {};
        return fs::moveToName(backup, target);
    }

    // Undoes one file; what it did goes into the undo's own generation.
    void undo(const Step &step, Generation &generation)
    {
        // A folder on the way that became a link leads where the instance does not reach:
        // nothing is moved there or from there.
        if (const QString link = linkedFolderOn(m_instance, step.path); !link.isEmpty()) {
            m_result.items.append(
                {Status::Failed, absolute(step.path), {}, linkedPathReason(step.path, link)});
            return;
        }
        const GenerationFile *file = generationFile(step.path);
        const QString now = file ? file->now : QString();
        GenerationFile undone{step.path};
        if (const RecordedFile *recorded = m_record.find(step.path))
            undone.recorded = *recorded;
        // A file the run being finished found gone is not there to move.
        const bool present = step.present && (!m_result.resumed || standsAt(absolute(step.path)) ||
                                              standsAt(absolute(step.movedTo)));
        if (present && !moveAway(step, now, undone))
            return; // left as it is, and recorded as it is
        QString reason;
        if (!step.backup.isEmpty()) {
            const QString target = absolute(step.path), backup = absolute(step.backup);
            reason = restore(step);
            if (!reason.isEmpty())
                m_result.items.append({Status::Failed, target, backup,
                                       tr("Cannot restore the file: %1").arg(reason)});
            else
                m_result.items.append({Status::Restored, target, backup});
        }
        if (!reason.isEmpty()) {
            m_record.remove(step.path); // nothing stands there now
        } else {
            undone.now = step.restored;
            if (file && file->recorded)
                m_record.put(*file->recorded);
            else
                m_record.remove(step.path);
        }
        if (!undone.before.isEmpty() || !undone.now.isEmpty())
            generation.files.append(undone);
    }

    void apply()
    {
        const QString backupFolder = absolute(m_journal.backupFolder);
        Generation generation{m_journal.time, m_generation.catalogueUrl, {}, m_generation.time};
        for (const Step &step : m_steps)
            undo(step, generation);
        if (QFileInfo::exists(backupFolder)) {
            generation.backupFolder = m_journal.backupFolder;
            m_result.backupFolder = backupFolder;
            m_result.keptFiles = pruneBackups(m_instance, backupFolder, m_record);
        }
        if (!generation.files.isEmpty())
            m_record.addGeneration(generation);
        if (const QString error = m_record.save(m_instance); !error.isEmpty()) {
            // The journal stays: the next undo finishes this one, and saves the record then.
            m_result.recordSaveFailed = true;
            m_result.recordWarning =
                QCoreApplication::translate("qs::InstallJob",
                                            "The instance record %1 could not be saved: %2")
                    .arg(QDir::toNativeSeparators(m_folder.recordFile()), error);
            return;
        }
        QFile::remove(m_folder.undoJournal());
    }

    const QString m_instance;
    const InstanceFolder m_folder;
    const bool m_finishOnly;         // finish an interrupted undo, start none
    const cache::FileCache *m_cache; // null: the undo leaves the cache alone
    InstanceRecord m_record;
    Generation m_generation;
    QList<Step> m_steps;
    Journal m_journal;
    UndoResult m_result;
};

} // namespace

UndoResult undoLastGeneration(const QString &instance, bool dryRun, const cache::FileCache *cache)
{
    return Undoer(instance, dryRun, false, cache).run();
}

bool hasInterruptedUndo(const QString &instance)
{
    return QFileInfo::exists(InstanceFolder(instance).undoJournal());
}

UndoResult finishInterruptedUndo(const QString &instance)
{
    const InstanceFolder folder(instance);
    if (!readJournal(folder)) {
        QFile::remove(folder.undoJournal()); // cut short before anything moved
        return {};
    }
    return Undoer(instance, false, true).runLocked();
}

} // namespace qs
