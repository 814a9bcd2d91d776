#pragma once

#include "catalogue/Freshness.h"
#include "cli/Arguments.h"
#include "install/InstallOptions.h"
#include "run/RunSettings.h"

#include <QString>

#include <optional>

namespace qs::cli {

// Fills in the instance folder the window remembers, saying so on stderr unless `quiet`. False,
// with the usage error told, when none is remembered or it has gone.
bool useRememberedInstance(QString &instance, bool quiet);

// Fills in the catalogue or pack address the last install into `instance` used, as its record
// keeps it, saying so on stderr unless `quiet`; leaves `catalogue` empty (CatalogueURL, else the
// built-in address, then) when the record names none.
void useRememberedCatalogue(QString &catalogue, const QString &instance, bool quiet);

// The install's options: the arguments, and where they say nothing, those of `settingsFile`
// (which may not exist), built as the window builds them (qs::installOptions); or over `settings`
// read already. `accepted`: what a pinned key's catalogue is to be remembered as. The choices by
// title are the caller's.
InstallOptions installOptions(const InstallArguments &args, const QString &settingsFile,
                              const std::optional<AcceptedCatalogue> &accepted = std::nullopt);
InstallOptions installOptions(const InstallArguments &args, const RunSettings &settings,
                              const std::optional<AcceptedCatalogue> &accepted = std::nullopt);

// Runs "install" into args.instance and returns the exit code.
int runInstall(const InstallArguments &args);

} // namespace qs::cli
