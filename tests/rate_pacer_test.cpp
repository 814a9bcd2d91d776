// The batch's rate limit: how long a batch ahead of its cap waits.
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
        {kMiB, 0ms, 0, 0us},                  // no limit
        {kMiB, 0ms, 2 * kMiB, 500000us},      // a file that came at once waits out its share
        {kMiB, 600ms, 2 * kMiB, 0us},         // a batch slower than the cap never waits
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
