#include "install/InstallBatch.h"

namespace qs {

// Placeholder implementation; the download work replaces it.
std::optional<QString> installSubfolder(const QString &) { return std::nullopt; }

QList<download::ItemResult> buildBatch(IXMLModsType &, const QString &, download::WebCopy &)
{
    return {};
}

QString failureSummary(const QList<download::ItemResult> &) { return {}; }

} // namespace qs
