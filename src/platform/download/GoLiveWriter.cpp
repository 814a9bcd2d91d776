#include "platform/download/GoLiveWriter.h"

#include "platform/download/Transfer.h"

#include <system_error>
#include <utility>

namespace qs::download {

GoLiveWriter::GoLiveWriter(std::function<void()> wake) : m_wake(std::move(wake)) {}

GoLiveWriter::~GoLiveWriter()
{
    finish();
}

void GoLiveWriter::handOver(GoLiveGroup &group)
{
    std::vector<Transfer *> files = group.take();
    if (files.empty())
        return;
    m_held += files.size();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() + (m_writing ? 1 : 0) < kMostWaiting; });
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // No thread to be had: the group goes live here, as it would without a writer.
            lock.unlock();
            for (Transfer *transfer : files)
                m_group.add(*transfer);
            m_group.goLive([this](Transfer &transfer) { m_live.push_back(&transfer); });
            return;
        }
    }
    m_waiting.push_back(std::move(files));
    m_changed.notify_all();
}

std::vector<Transfer *> GoLiveWriter::takeLive()
{
    std::vector<Transfer *> live;
    {
        const std::lock_guard lock(m_mutex);
        live.swap(m_live);
    }
    m_held -= live.size();
    return live;
}

void GoLiveWriter::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    // A writer without a thread of its own starts one again for the next group.
    const std::lock_guard lock(m_mutex);
    m_stop = false;
}

void GoLiveWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
        if (m_waiting.empty())
            return; // stopped, and nothing is left
        const std::vector<Transfer *> files = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_writing = true;
        lock.unlock();
        for (Transfer *transfer : files)
            m_group.add(*transfer);
        std::vector<Transfer *> ended;
        ended.reserve(files.size());
        m_group.goLive([&ended](Transfer &transfer) { ended.push_back(&transfer); });
        lock.lock();
        m_writing = false;
        m_live.insert(m_live.end(), ended.begin(), ended.end());
        m_changed.notify_all();
        m_wake();
    }
}

} // namespace qs::download
