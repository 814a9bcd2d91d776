#pragma once

namespace qs::cli {

// While a guard lives, the first Ctrl+C (SIGINT) only raises a flag that normal code polls
// with interrupted(); a second Ctrl+C ends the process the default way. The previous handler
// comes back when the guard ends. One guard at a time.
class InterruptGuard
{
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    bool interrupted() const;
};

} // namespace qs::cli
