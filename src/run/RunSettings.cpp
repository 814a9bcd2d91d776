#include "run/RunSettings.h"

#include "catalogue/CatalogueAddress.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/Freshness.h"
#include "catalogue/SignedCatalogue.h"
#include "platform/ini/IniFile.h"
#include "settings/Settings.h"

namespace qs {

RunSettings readRunSettings(const QString &file, const QString &builtInCatalogueUrl)
{
    const ini::IniFile settings(file);
    RunSettings read;
    read.instanceFolder = settings::instanceFolder(settings);
    read.catalogueUrl = catalogueUrl(settings, builtInCatalogueUrl);
    read.recentCatalogues = recentCatalogues(settings);
    read.catalogueKey = catalogueKey(settings);
    read.retries = retriesSetting(settings);
    read.jobs = jobsSetting(settings);
    read.timeout = timeoutSetting(settings);
    read.confirmUpdates = confirmUpdatesSetting(settings);
    read.cacheFolder = fileCacheFolder(settings);
    read.cacheMaxBytes = cacheSizeSetting(settings);
    read.rateLimit = rateLimitSetting(settings);
    read.freshnessState = freshnessStateFile(file);
    return read;
}

InstallOptions installOptions(const RunSettings &settings, const InstallOverrides &overrides)
{
    InstallOptions options;
    options.retries = overrides.retries.value_or(settings.retries);
    options.jobs = overrides.jobs.value_or(settings.jobs);
    options.rateLimit = overrides.rateLimit.value_or(settings.rateLimit);
    // One limit for every request when the settings name one; else a file keeps its own.
    if (const auto timeout = overrides.timeout ? overrides.timeout : settings.timeout)
        options.timeout = *timeout;
    if (overrides.checks)
        options.checks = *overrides.checks;
    options.cacheFolder = settings.cacheFolder;
    options.cacheMaxBytes = settings.cacheMaxBytes;
    options.catalogueUrl = overrides.catalogueUrl.value_or(settings.catalogueUrl);
    options.force = overrides.force;
    options.noRemove = overrides.noRemove;
    options.waitForLock = overrides.waitForLock;
    options.allowEmpty = overrides.allowEmpty;
    options.confirmedRemoval = overrides.confirmedRemoval;
    options.offline = overrides.offline;
    options.offlineCopy = overrides.offlineCopy;
    options.signedCatalogue = overrides.accepted.has_value();
    options.accepted = overrides.accepted;
    options.freshnessState = settings.freshnessState;
    return options;
}

} // namespace qs
