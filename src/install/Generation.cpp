#include "install/Generation.h"

#include "platform/JsonText.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace qs {

namespace {

template <typename Predicate>
qsizetype countFiles(const QList<GenerationFile> &files, Predicate predicate)
{
    return std::count_if(files.begin(), files.end(), predicate);
}

QJsonObject toJson(const GenerationFile &file)
{
    QJsonObject object{{"path", file.path}};
    if (!file.before.isEmpty())
        object["before"] = file.before;
    if (file.recorded)
        object["recorded"] = toJson(*file.recorded);
    if (!file.now.isEmpty())
        object["now"] = file.now;
    return object;
}

// toJson()'s members in QJsonObject's order.
void writeJson(JsonText &text, const GenerationFile &file)
{
    text.beginObject();
    if (!file.before.isEmpty()) {
        text.key("before");
        text.value(file.before);
    }
    if (!file.now.isEmpty()) {
        text.key("now");
        text.value(file.now);
    }
    text.key("path");
    text.value(file.path);
    if (file.recorded) {
        text.key("recorded");
        writeJson(text, *file.recorded);
    }
    text.endObject();
}

GenerationFile fileFromJson(const QJsonObject &object)
{
    GenerationFile file{object["path"].toString(), object["before"].toString()};
    if (object["recorded"].isObject())
        file.recorded = recordedFileFromJson(object["recorded"].toObject());
    file.now = object["now"].toString();
    return file;
}

} // namespace

qsizetype Generation::added() const
{
    return countFiles(files, [](const GenerationFile &file) {
        return file.before.isEmpty() && !file.now.isEmpty();
    });
}

qsizetype Generation::replaced() const
{
    return countFiles(files, [](const GenerationFile &file) {
        return !file.before.isEmpty() && !file.now.isEmpty();
    });
}

qsizetype Generation::removed() const
{
    return countFiles(files, [](const GenerationFile &file) { return file.now.isEmpty(); });
}

QString generationTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

QJsonObject toJson(const Generation &generation)
{
    QJsonArray files;
    for (const GenerationFile &file : generation.files)
        files.append(toJson(file));
    QJsonObject object{{"time", generation.time},
                       {"catalogue", generation.catalogueUrl},
                       {"backupFolder", generation.backupFolder},
                       {"files", files}};
    if (!generation.undoes.isEmpty())
        object["undoes"] = generation.undoes;
    return object;
}

void writeJson(JsonText &text, const Generation &generation)
{
    // toJson()'s members in QJsonObject's order.
    text.beginObject();
    text.key("backupFolder");
    text.value(generation.backupFolder);
    text.key("catalogue");
    text.value(generation.catalogueUrl);
    text.key("files");
    text.beginArray();
    for (const GenerationFile &file : generation.files)
        writeJson(text, file);
    text.endArray();
    text.key("time");
    text.value(generation.time);
    if (!generation.undoes.isEmpty()) {
        text.key("undoes");
        text.value(generation.undoes);
    }
    text.endObject();
}

Generation generationFromJson(const QJsonObject &object)
{
    Generation generation{object["time"].toString(), object["catalogue"].toString(),
                          object["backupFolder"].toString(), object["undoes"].toString()};
    for (const QJsonValue &value : object["files"].toArray()) {
        const GenerationFile file = fileFromJson(value.toObject());
        if (!file.path.isEmpty())
            generation.files.append(file);
    }
    return generation;
}

} // namespace qs
