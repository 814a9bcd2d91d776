#pragma once

#include "catalogue/Freshness.h"
#include "install/ModEntry.h"
#include "platform/net/Net.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <utility>

namespace qs {

// How one install runs (InstallJob::start): what the front ends decide, from the settings file
// and from the person's choices.
struct InstallOptions
{
    bool dryRun = false;                // decide and report, change nothing, download nothing
    bool force = false;                 // download every entry again
    bool noRemove = false;              // never retire the files the catalogue dropped
    int retries = net::kDefaultRetries; // tries after a transient failure, 0 to 10
    int jobs = 1;                       // files downloading at once, 1 to 16
    // Files on disk asked about with their validators at once, 1 to 16; 0: as many as `jobs`,
    // and at least download::kDefaultChecks (download::BatchOptions::checks).
    int checks = 0;
    // How long one request for a file may take as a whole; 0 for no limit.
    std::chrono::milliseconds timeout = net::kFileTimeout;
    // When not empty, only the entries at these catalogue indexes are installed (a retry of
    // the failed ones). The others are left as they are; their files still count as listed,
    // so they are never retired.
    QList<qsizetype> only = {};
    // When another run installs into the instance: wait for it to end, instead of refusing.
    bool waitForLock = false;
    // Install from a catalogue without entries (it retires every recorded file).
    bool allowEmpty = false;
    // Retire more than half of the recorded files without asking first.
    bool confirmedRemoval = false;
    // Changes to the instance's pack choices, remembered in its record (not by a dry run):
    // its side; every optional entry of the catalogue in (true) or out (false); then single
    // entries by title, in (true) or out (false), in order.
    std::optional<Side> side = std::nullopt;
    std::optional<bool> allOptional = std::nullopt;
    QList<std::pair<QString, bool>> choose = {};
    // The catalogue's address, kept with the generation a batch adds to the instance's record;
    // "" when the caller does not know it.
    QString catalogueUrl = {};
    // The most bytes per second the batch's downloads take together; 0 for no limit.
    qint64 rateLimit = 0;
    // The shared cache of downloaded files: an entry whose declared SHA-256 is there is copied
    // from it without a request, and every file installed is noted there as a place of its
    // bytes (a file about to be replaced or retired gets a copy of the cache's own first);
    // after the batch the least recently used copies go until they take at most cacheMaxBytes.
    // 0 (or no folder) leaves the cache alone.
    QString cacheFolder = {};
    qint64 cacheMaxBytes = 0;
    // The catalogue's signature was checked against a pinned key: every entry must declare
    // its hash and size (PlanInputs::signedCatalogue).
    bool signedCatalogue = false;
    // The signed catalogue being installed, remembered in the instance's record (saved with
    // it) and, once that is saved, in the user's state file `freshnessState` (when not "");
    // neither by a dry run nor by an install refused before it began.
    std::optional<AcceptedCatalogue> accepted = std::nullopt;
    QString freshnessState = {};
    // No request at all: an entry whose file the cache holds (by its declared SHA-256, or by
    // the one the record names for it) is installed from there, one installed and unchanged is
    // up to date, and any other fails with notInCacheReason(). The cache is not trimmed.
    bool offline = false;
    // The cache keeps a copy of its own of every file the entries installed (those up to date
    // too), checked against its recorded SHA-256, so that the pack installs offline even after
    // its files are gone from every instance. Else it notes where they are only.
    bool offlineCopy = false;
    // The archive of the pack being installed (a Modrinth pack's), whose entries the entries'
    // packFile name; empty for none.
    QByteArray packArchive = {};
};

} // namespace qs
