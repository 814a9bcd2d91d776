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

QString cancelledReason()
{
    return QStringLiteral("Cancelled");
}

} // namespace qs::download
