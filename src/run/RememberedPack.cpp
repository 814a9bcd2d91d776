#include "run/RememberedPack.h"

#include "install/Generation.h"
#include "install/InstanceRecord.h"

#include <QList>

namespace qs {

QString rememberedPackAddress(const QString &instanceFolder)
{
    if (instanceFolder.isEmpty())
        return {};
    const QList<Generation> generations = InstanceRecord::load(instanceFolder).generations();
    for (auto it = generations.crbegin(); it != generations.crend(); ++it) {
        if (!it->catalogueUrl.isEmpty())
            return it->catalogueUrl;
    }
    return {};
}

} // namespace qs
