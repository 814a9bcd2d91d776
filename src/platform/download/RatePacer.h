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

    // 0 or less: no limit, took() never waits.
    explicit RatePacer(qint64 bytesPerSecond) : m_cap(bytesPerSecond) {}

    // `bytes` more arrived: waits, in slices, until the batch is within its limit again, or
    // `cancel` turns true.
    void took(qint64 bytes, const std::atomic<bool> &cancel);

    // How long the batch must wait after `received` bytes, `elapsed` after its first byte, to be
    // within a limit of `bytesPerSecond`; zero when it is within.
    static std::chrono::microseconds owed(qint64 received, Clock::duration elapsed,
                                          qint64 bytesPerSecond);

private:
    const qint64 m_cap;
    std::mutex m_mutex;
    qint64 m_received = 0;
    Clock::time_point m_start;
    bool m_started = false;
};

} // namespace qs::download
