// The batch's rate limit: how long a batch ahead of its cap waits.
#include "platform/download/BatchState.h"
#include "platform/download/RatePacer.h"

#include <gtest/gtest.h>

using qs::download::RatePacer;
using namespace std::chrono;

TEST(RatePacer, WaitsUntilTheBatchIsBackWithinItsCap)
{
    constexpr qint64 kMiB = 1 << 20;
    const struct
    {
        qint64 received;
        milliseconds elapsed;
        qint64 cap;
        microseconds owed;
    } cases[] = {
        {kMiB, 0ms, 0, 0us},                   // no limit
        {kMiB, 0ms, 2 * kMiB, 500000us},       // a file that came at once waits out its share
        {kMiB, 600ms, 2 * kMiB, 0us},          // a batch slower than the cap never waits
        {2 * kMiB, 250ms, 2 * kMiB, 750000us}, // counted from the batch's first byte
        {20 * kMiB, 9000ms, 2 * kMiB, 1000000us},
        {0, 0ms, 2 * kMiB, 0us},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RatePacer::owed(c.received, c.elapsed, c.cap), c.owed)
            << c.received << " bytes after " << c.elapsed.count() << " ms";
}

TEST(RatePacer, ACancelEndsTheWaitAndNoLimitNeverWaits)
{
    const std::atomic<bool> cancelled{true};
    RatePacer capped(1); // a byte a second: 10 MiB would be owed for months
    capped.took(10 << 20, cancelled);
    RatePacer free(0);
    const std::atomic<bool> running{false};
    free.took(10 << 20, running);
    SUCCEED(); // both returned
}

// One wait is cut at the longest hold (so the other transfers of the batch get their turn
// before their read time-out) and never runs past the transfer's deadline.
TEST(RatePacer, AWaitStopsAtTheHoldAndAtTheDeadline)
{
    using Clock = RatePacer::Clock;
    const Clock::time_point now{seconds(100)};
    const struct
    {
        seconds owed;
        Clock::time_point deadline;
        milliseconds hold;
        milliseconds held;
    } cases[] = {
        {3s, Clock::time_point::max(), 1000ms, 1000ms}, // the hold cuts a long wait
        {0s, Clock::time_point::max(), 1000ms, 0ms},
        {3s, now + 250ms, 1000ms, 250ms}, // the deadline comes first
        {3s, now, 1000ms, 0ms},           // due already
        {3s, now - 1s, 1000ms, 0ms},
        {1s, now + 5s, 2000ms, 1000ms}, // what is owed, when it is the least
    };
    for (const auto &c : cases)
        EXPECT_EQ(duration_cast<milliseconds>(RatePacer::heldFor(c.owed, now, c.deadline, c.hold)),
                  c.held)
            << c.owed.count() << " s owed";
    // A byte a second, 10 MiB owed: the deadline ends the wait, not months later.
    const std::atomic<bool> running{false};
    RatePacer capped(1, hours(24));
    capped.took(10 << 20, running, Clock::now() + milliseconds(50));
    SUCCEED();
}

// One file at a time, a wait holds no other transfer; several at once, it stays well within
// the read time-out they all share.
TEST(RatePacer, TheLongestHoldLeavesEveryTransferItsTurn)
{
    const struct
    {
        int jobs;
        seconds readTimeout;
        RatePacer::Clock::duration hold;
    } cases[] = {
        {1, 30s, RatePacer::Clock::duration::max()},
        {6, 30s, 1s},
        {16, 30s, 937ms},
        {16, 1s, 31ms},
        {16, 0s, 20ms},
    };
    for (const auto &c : cases) {
        qs::download::BatchOptions options;
        options.jobs = c.jobs;
        options.readTimeout = c.readTimeout;
        EXPECT_EQ(qs::download::pacerHold(options), c.hold) << c.jobs << " jobs";
    }
}
