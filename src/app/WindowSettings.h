#pragma once

#include "app/WindowPlacement.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qs {

// What the window reads from its settings file at start.
struct WindowSettings
{
    QString instanceFolder;       // MCFolder as written ("" when none is remembered)
    QString catalogueUrl;         // CatalogueURL, else the built-in address
    QStringList recentCatalogues; // newest first
    QString catalogueKey;         // "" when no key is pinned
    int retries = 0;
    int jobs = 1;
    QString cacheFolder;      // the shared file cache
    qint64 cacheMaxBytes = 0; // 0: the cache is off
    qint64 rateLimit = 0;     // bytes per second for a batch; 0: no limit
    std::optional<std::chrono::seconds> timeout; // none: each request keeps its own limit
    bool confirmUpdates = true;                  // show an update's plan and ask before it runs
};

// Reads the window's settings from `file`, which exists.
WindowSettings readWindowSettings(const QString &file, const QString &builtInCatalogueUrl);

// The window's place when it was last closed; none when the file keeps none (or has none).
std::optional<placement::Placement> savedPlacement(const QString &file);

// The user's configuration folder may not have the program's folder yet; the folder of a
// settings file beside the executable is never made.
void prepareSettingsFolder(const QString &file, const QString &configHome);

// Keeps the instance folder (MCFolder), making the settings folder first where it may be made.
// Throws Error when the file cannot be written.
void saveInstanceFolder(const QString &file, const QString &configHome, const QString &folder);

// Keeps the window's place. Throws Error when the file cannot be written.
void saveWindowPlacement(const QString &file, const placement::Placement &place);

} // namespace qs
