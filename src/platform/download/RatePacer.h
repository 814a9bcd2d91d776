#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <mutex>

namespace qs::download {

// Holds a whole batch to its rate limit. curl's own limit (CURLOPT_MAX_RECV_SPEED_LARGE) steers
// by the speed of the last seconds of one transfer, so a file that arrives in a few reads (any
// file of a few MiB on a fast link) is never held back; this counts every body byte of the
// batch instead and, once the batch is ahead of `bytesPerSecond` since its first byte, waits
// until it is not. The wait blocks the thread that runs the batch's transfers, which is what a
// limit for the batch as a whole asks.
class RatePacer
{
public:
    using Clock = std::chrono::steady_clock;

    // 0 or less: no limit, took() never waits. One wait lasts at most `maxHold`: the other
    // transfers of the batch, held with it, must get their turn before their read time-out
    // (curl's own per-transfer limit holds a very low cap between the waits).
    explicit RatePacer(qint64 bytesPerSecond, Clock::duration maxHold = std::chrono::seconds(1))
        : m_cap(bytesPerSecond), m_maxHold(maxHold)
    {
    }

    // `bytes` more arrived: waits, in slices, until the batch is within its limit again, the
    // wait reaches maxHold or `deadline` (the transfer's own time limit, which a wait must
    // never push past), or `cancel` turns true.
    void took(qint64 bytes, const std::atomic<bool> &cancel,
              Clock::time_point deadline = Clock::time_point::max());

    // How long one wait of took() lasts: what is owed, cut at `maxHold` and at `deadline`.
    static Clock::duration heldFor(Clock::duration owed, Clock::time_point now,
                                   Clock::time_point deadline, Clock::duration maxHold);

    // How long the batch must wait after `received` bytes, `elapsed` after its first byte, to be
    // within a limit of `bytesPerSecond`; zero when it is within.
    static std::chrono::microseconds owed(qint64 received, Clock::duration elapsed,
                                          qint64 bytesPerSecond);

private:
    const qint64 m_cap;
    const Clock::duration m_maxHold;
    std::mutex m_mutex;
    qint64 m_received = 0;
    Clock::time_point m_start;
    bool m_started = false;
};

} // namespace qs::download
