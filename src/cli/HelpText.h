#pragma once

#include <QString>

namespace qs::cli {

// The help of a topic: "" for the program's, "list", "install" or "catalogue". The list and
// install help end with where the catalogue and the settings come from and the exit codes.
QString helpText(const QString &topic);

} // namespace qs::cli
