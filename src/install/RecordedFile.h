#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace qs {

class JsonText;

// One file this program installed, as it left it.
struct RecordedFile
{
    QString path; // relative to the instance, "/"-separated: "Mods/lantern-1.3.jar"
    QString url;
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch, UTC
    QString sha256 = {}; // of what was written
    // What the catalogue declared when it was installed: lower-case hex, "" / -1 when not given.
    QString declaredSha256 = {};
    QString declaredSha512 = {};
    QString declaredSha1 = {};
    qint64 declaredSize = -1;
    // The server's validators for it, "" when it sent none.
    QByteArray etag = {};
    QByteArray lastModified = {};
    // The address that served it: the URL or one of its mirrors ("servedFrom" in the JSON);
    // "" when not known (a record of an older version), which counts as the URL.
    QString servedFrom = {};
    // The entry's Title and Version in the catalogue it came from; "" when it gave none.
    QString title = {};
    QString version = {};

    bool operator==(const RecordedFile &) const = default;
};

// A recorded file as installed.json keeps it, and back.
QJsonObject toJson(const RecordedFile &file);
// The same object written into `text` (see JsonText), without a QJsonObject.
void writeJson(JsonText &text, const RecordedFile &file);
RecordedFile recordedFileFromJson(const QJsonObject &object);

} // namespace qs
