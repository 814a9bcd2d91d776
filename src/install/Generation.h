#pragma once

#include "install/RecordedFile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace qs {

// One file a generation touched.
struct GenerationFile
{
    QString path; // relative to the instance, as the record names it: "mods/lantern-1.3.jar"
    // What was there before: its backup, relative to the instance
    // (".quarrystone/removed/<time>/mods/lantern-1.3.jar"); "" when there was no file.
    QString before = {};
    // The record's entry for the path before; none when the path was not recorded.
    std::optional<RecordedFile> recorded = std::nullopt;
    // The SHA-256 of what is there now; "" when the file was removed.
    QString now = {};

    bool operator==(const GenerationFile &) const = default;
};

// One batch that changed an instance: an update, or the undo of the generation before it.
struct Generation
{
    QString time;         // UTC, ISO 8601: "2026-12-15T10:20:30Z"
    QString catalogueUrl; // the catalogue it installed from; "" when not known
    // The backup folder it moved files into, relative to the instance; "" when none.
    QString backupFolder = {};
    // An undo: the time of the generation it undid; "" for an update.
    QString undoes = {};
    QList<GenerationFile> files = {};

    qsizetype added() const;    // files where there was none
    qsizetype replaced() const; // files put in place of an older one, which went to the backup
    qsizetype removed() const;  // files that went to the backup and left nothing in their place

    bool operator==(const Generation &) const = default;
};

// `time` as a generation's: UTC, ISO 8601, to the second. A generation's time and its backup
// folder's name (newBackupFolder) are made from one reading of the clock, so that history
// and the backup folders tell the same second.
QString generationTime(const QDateTime &time);

// A generation as installed.json keeps it ("before", "recorded" and "now" only when there is
// one), and back.
QJsonObject toJson(const Generation &generation);
// The same object written into `text` (see JsonText), without a QJsonObject.
void writeJson(JsonText &text, const Generation &generation);
Generation generationFromJson(const QJsonObject &object);

} // namespace qs
