#pragma once

#include <QString>

namespace qs::cli {

// The help of a topic: "" for the program's, else a command's: "list", "install", "catalogue",
// "undo", "history", "cache" or "instances". The list and install help end with where the
// catalogue and the settings come from and the exit codes (install's then with three
// examples); the program's with where the settings come from and the exit codes.
QString helpText(const QString &topic);

} // namespace qs::cli
