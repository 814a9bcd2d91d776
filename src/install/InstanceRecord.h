#pragma once

#include "catalogue/Freshness.h"
#include "install/Generation.h"
#include "install/PackChoices.h"
#include "install/RecordedFile.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace qs {

// What this program installed into one instance, kept in
// "<instance>/.quarrystone/installed.json". It is the only basis on which a file is ever
// moved away: a file that is not recorded here is never touched.
class InstanceRecord
{
public:
    static constexpr int kFormat = 1;

    // Reads the instance's record. A missing record is empty. One that cannot be read, is not
    // a record of a known format is empty too, and `warning` says so. Entries whose path is not a
    // file directly in one of the type folders are left out. A type folder that is a link out
    // of the instance is the person's choice: its entries are read like the others.
    static InstanceRecord load(const QString &instanceFolder, QString *warning = nullptr);

    // Writes the record whole (fs::writeFileAtomically): "" when done, else the system's
    // reason ("No space left on device"), and the older record is as it was.
    QString save(const QString &instanceFolder) const;

    // The record's file, folders included.
    static QString filePath(const QString &instanceFolder);

    const RecordedFile *find(const QString &path) const;
    void put(const RecordedFile &file);
    void remove(const QString &path);
    QList<RecordedFile> files() const { return m_files.values(); }

    // Files moved into a backup folder as this program had installed them, by
    // "<backup folder name>/<path>", with the SHA-256 they had then. When their folder is
    // pruned, only such a file that still has those bytes is deleted; any other file there is
    // the person's and is kept.
    void noteBackup(const QString &key, const QString &sha256);
    QString backupSha256(const QString &key) const { return m_backups.value(key); }
    // Forgets the backups noted under one backup folder, and the generations that used it.
    void forgetBackups(const QString &folderName);
    bool isEmpty() const { return m_files.isEmpty(); }

    // The instance's side and the player's choices of optional entries.
    const PackChoices &choices() const { return m_choices; }
    void setChoices(const PackChoices &choices) { m_choices = choices; }

    // The signed catalogues installed here, one per pinned key and pack: what a later
    // catalogue under the same key must not go back from.
    const AcceptedCatalogues &catalogues() const { return m_catalogues; }
    void rememberCatalogue(const AcceptedCatalogue &accepted) { m_catalogues.remember(accepted); }

    // The batches that changed the instance, oldest first; the newest kGenerationsKept.
    static constexpr int kGenerationsKept = 3;
    const QList<Generation> &generations() const { return m_generations; }
    // Appends a generation, forgetting the oldest beyond kGenerationsKept.
    void addGeneration(const Generation &generation);
    bool operator==(const InstanceRecord &) const = default;

private:
    QMap<QString, RecordedFile> m_files;
    QMap<QString, QString> m_backups;
    PackChoices m_choices;
    QList<Generation> m_generations;
    AcceptedCatalogues m_catalogues;
};

// The type folders of the instance that lead out of it through a link, each as
// "Mods -> <where it leads>".
QStringList linkedTypeFolders(const QString &instanceFolder);

// True for a path the record may hold: "<type folder>/<name>" with one of the type folders, in
// any case, and a name without separators, "." or ".."; or a path an entry may name, as the
// path rule (checkPackPath) leaves it: "config/mod/x.toml", "options.txt".
bool isRecordablePath(const QString &path);

// True for a backup path a generation may name: ".quarrystone/removed/<folder>" followed by
// `depth` more parts, none of them "", "." or "..".
bool isBackupPath(const QString &path, int depth);

// True for the backup of a file a generation may name: ".quarrystone/removed/<folder>/" and
// the file's recordable path.
bool isBackupOfFile(const QString &path);

} // namespace qs
