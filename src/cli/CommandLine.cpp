#include "cli/CommandLine.h"

#include <cstdio>

namespace qs::cli {

// Placeholder implementation; the command-line work replaces it.
bool wantsCommandLine(int argc, char **)
{
    return argc > 1;
}

int run(int, char **)
{
    std::fputs("quarrystone: the command line is not built yet\n", stderr);
    return 2;
}

} // namespace qs::cli
