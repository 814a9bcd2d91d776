#include "install/CatalogueTrust.h"

#include "install/InstanceRecord.h"
#include "platform/Error.h"
#include "platform/http/RequestError.h"
#include "platform/sign/Minisign.h"

namespace qs {

namespace {

AcceptedCatalogues instanceCatalogues(const QString &instanceFolder)
{
    return instanceFolder.isEmpty() ? AcceptedCatalogues()
                                    : InstanceRecord::load(instanceFolder).catalogues();
}

} // namespace

FreshnessVerdict checkFreshness(const FetchedCatalogue &fetched, const IXMLModsType &mods,
                                const QString &stateFile, const QString &instanceFolder,
                                bool allowOlder, const QDateTime &now)
{
    if (!fetched.verified)
        return {};
    QString warning;
    FreshnessInput input{fetched.keyId,
                         fetched.sha256,
                         readStamp(mods),
                         loadFreshnessState(stateFile, &warning),
                         instanceCatalogues(instanceFolder),
                         now,
                         allowOlder};
    FreshnessVerdict verdict = judgeFreshness(input);
    if (!warning.isEmpty())
        verdict.warnings.prepend(warning);
    return verdict;
}

QString notModifiedRefusal(const Error &error, const QString &pinnedKey, const QString &stateFile,
                           const QString &instanceFolder, const QDateTime &now)
{
    if (error.code() != ErrorCode::Request || error.detail().value<http::Problem>().status != 304)
        return {};
    const std::optional<sign::PublicKey> key = sign::parsePublicKey(pinnedKey);
    if (!key)
        return {};
    return notModifiedRefusal(key->keyIdText(), loadFreshnessState(stateFile),
                              instanceCatalogues(instanceFolder), now);
}

} // namespace qs
