#include "install/Generation.h"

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
