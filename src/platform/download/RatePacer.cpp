#include "platform/download/RatePacer.h"

#include <algorithm>
#include <thread>

namespace qs::download {

namespace {

// A cancel is noticed within this long while the batch waits.
constexpr auto kSlice = std::chrono::milliseconds(20);

} // namespace

std::chrono::microseconds RatePacer::owed(qint64 received, Clock::duration elapsed,
                                          qint64 bytesPerSecond)
{
    if (bytesPerSecond <= 0 || received <= 0)
        return std::chrono::microseconds(0);
    const auto due =
        std::chrono::microseconds(qint64(double(received) * 1e6 / double(bytesPerSecond)));
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
    return std::max(due - spent, std::chrono::microseconds(0));
}

RatePacer::Clock::duration RatePacer::heldFor(Clock::duration owed, Clock::time_point now,
                                              Clock::time_point deadline, Clock::duration maxHold)
{
    Clock::duration held = std::min(owed, maxHold);
    if (deadline <= now)
        return Clock::duration::zero();
    if (deadline - now < held)
        held = deadline - now;
    return std::max(held, Clock::duration::zero());
}

void RatePacer::took(qint64 bytes, const std::atomic<bool> &cancel, Clock::time_point deadline)
{
    if (m_cap <= 0 || bytes <= 0)
        return;
    Clock::time_point until;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = Clock::now();
        if (!m_started) {
            m_started = true;
            m_start = now;
        }
        m_received += bytes;
        until = now + heldFor(owed(m_received, now - m_start, m_cap), now, deadline, m_maxHold);
    }
    for (Clock::time_point now = Clock::now(); now < until && !cancel; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kSlice));
}

} // namespace qs::download
