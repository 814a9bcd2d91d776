#pragma once

#include "app/WindowPlacement.h"

#include <QString>

#include <optional>

namespace qs {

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
