#include "cli/Interrupt.h"

#include <csignal>

namespace qs::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void (*g_previous)(int) = SIG_DFL;

// Only async-signal-safe work here: raise the flag and let the next Ctrl+C take the default
// path, so a batch stuck somewhere can still be stopped at once.
extern "C" void onInterrupt(int)
{
    g_interrupted = 1;
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

InterruptGuard::InterruptGuard()
{
    g_interrupted = 0;
    g_previous = std::signal(SIGINT, onInterrupt);
    if (g_previous == SIG_ERR)
        g_previous = SIG_DFL;
}

InterruptGuard::~InterruptGuard()
{
    std::signal(SIGINT, g_previous);
}

bool InterruptGuard::interrupted() const
{
    return g_interrupted != 0;
}

} // namespace qs::cli
