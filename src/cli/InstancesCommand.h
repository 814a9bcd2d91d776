#pragma once

#include "cli/Arguments.h"

#include <QString>

namespace qs::cli {

// Runs "instances": the instances found on this machine, as a table after a header line or one
// JSON object a line, and returns the exit code.
int runInstances(const InstancesArguments &args);

// Turns --instance as given into the folder to use, before anything else reads it: an existing
// folder is made absolute; else the name of one instance the launchers keep is replaced by its
// game folder. Anything else stays as given, for the command to report. False (a usage error of
// `command` told, listing the candidates) when several instances answer to the name.
bool resolveInstanceArgument(QString &instance, const QString &command);

} // namespace qs::cli
