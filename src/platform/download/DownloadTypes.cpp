#include "platform/download/DownloadTypes.h"

#include <algorithm>

namespace qs::download {

QString targetName(const Request &request)
{
    const QString &path = request.path;
    return path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
}

QString targetFolder(const Request &request)
{
    if (!request.folder.isEmpty() || request.path.isEmpty())
        return request.folder;
    QString folder = request.path.chopped(targetName(request).size());
    if (folder.size() > 1)
        folder.chop(1);
    return folder;
}

bool isCheck(const Request &request)
{
    return !request.ifNoneMatch.isEmpty() || !request.ifModifiedSince.isEmpty();
}

bool isFileInFolder(const QString &file, const QString &folder)
{
    if (folder.isEmpty() || !file.startsWith(folder))
        return false;
    QStringView name = QStringView(file).mid(folder.size());
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) {
        if (!name.startsWith(u'/'))
            return false;
        name = name.mid(1);
    }
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/');
}

Request requestInto(const QString &url, const QString &folder, const QString &file)
{
    Request request{url, file, folder};
    if (!isFileInFolder(file, folder))
        request.refusal = QStringLiteral("The URL names no usable file");
    return request;
}

QString cancelledReason()
{
    return QStringLiteral("Cancelled");
}

QString everyAddressFailedReason(const QList<std::pair<QString, QString>> &failures)
{
    if (failures.size() == 1)
        return failures.first().second;
    QStringList told;
    for (const auto &failure : failures)
        told.append(failure.first + QStringLiteral(": ") + failure.second);
    return QStringLiteral("Every address failed: ") + told.join(QStringLiteral("; "));
}

} // namespace qs::download
