#pragma once

#include "catalogue/Freshness.h"
#include "install/InstallOptions.h"
#include "platform/net/Net.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qs {

// The settings file ("Settings.ini") as a run needs it, read once. A missing file, or a key it
// lacks, gives the same defaults to the window and the command line alike.
struct RunSettings
{
    QString instanceFolder;       // MCFolder as written ("" when none is remembered)
    QString catalogueUrl;         // CatalogueURL, else the built-in address
    QStringList recentCatalogues; // newest first
    QString catalogueKey;         // "" when no key is pinned
    int retries = net::kDefaultRetries;
    int jobs = 1;
    std::optional<std::chrono::seconds> timeout; // none: each request keeps its own limit
    bool confirmUpdates = true;                  // show an update's plan and ask before it runs
    QString cacheFolder;                         // the shared file cache
    qint64 cacheMaxBytes = 0;                    // 0: the cache is off
    qint64 rateLimit = 0;                        // bytes per second for a batch; 0: no limit
    QString freshnessState; // the user's file of accepted signed catalogues, beside the settings
};

// Reads `file`; one that does not exist reads as empty, every key at its default.
RunSettings readRunSettings(const QString &file, const QString &builtInCatalogueUrl);

// What a front end sets over the settings file for an install: the command line's options,
// the window's offline mode, and the catalogue it fetched. Nothing: the settings file's value
// (or its default); false: as InstallOptions is by default.
struct InstallOverrides
{
    std::optional<int> retries;
    std::optional<int> jobs;
    std::optional<int> checks;
    std::optional<qint64> rateLimit;
    std::optional<std::chrono::seconds> timeout;
    // The address the catalogue came from, kept with the generation; nothing: CatalogueURL
    std::optional<QString> catalogueUrl;
    bool force = false;
    bool noRemove = false;
    bool waitForLock = false;
    bool allowEmpty = false;
    bool confirmedRemoval = false;
    bool offline = false;
    bool offlineCopy = false;
    // What a pinned key's catalogue is to be remembered as (its entries then must declare
    // their hashes and sizes); nothing for a catalogue no key vouched for.
    std::optional<AcceptedCatalogue> accepted;
};

// The options of an install, built in one place for both front ends: the settings, then the
// overrides. What a single install asks besides (a dry run, the side, the choices) is its
// caller's to set.
InstallOptions installOptions(const RunSettings &settings, const InstallOverrides &overrides = {});

} // namespace qs
