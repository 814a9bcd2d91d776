#include "platform/download/GoLiveGroup.h"

#include "platform/download/Transfer.h"
#include "platform/fs/FileSystem.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace qs::download {

void GoLiveGroup::add(Transfer &transfer)
{
    m_bytes += transfer.received();
    if (m_files.empty())
        m_since = std::chrono::steady_clock::now();
    m_files.push_back(&transfer);
}

bool GoLiveGroup::full() const
{
    return m_files.size() >= m_mostFiles || m_bytes >= kMaxBytes;
}

bool GoLiveGroup::waitedTooLong() const
{
    return !m_files.empty() && std::chrono::steady_clock::now() - m_since >= kMaxWait;
}

std::vector<Transfer *> GoLiveGroup::take()
{
    m_bytes = 0;
    return std::exchange(m_files, {});
}

void GoLiveGroup::goLive(const std::function<void(Transfer &)> &ended)
{
    if (m_files.empty())
        return;
    // Small files exist only in memory until here: each is written before the flush.
    std::vector<bool> written;
    written.reserve(m_files.size());
    for (Transfer *transfer : m_files)
        written.push_back(transfer->writeOut());
    const auto flushStarted = std::chrono::steady_clock::now();
    const bool flushed = fs::syncFileSystem(m_files.front()->folder()).isEmpty();
    if (std::chrono::steady_clock::now() - flushStarted >= kSlowFlush)
        m_mostFiles = std::min(m_mostFiles * 2, kMaxFiles);
    if (flushed) {
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            if (written[i])
                m_files[i]->markSynced();
        }
    }
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        Transfer *transfer = m_files[i];
        if (written[i])
            transfer->commit();
        if (transfer->result().status == ItemResult::Status::Downloaded) {
            if (!transfer->result().backup.isEmpty())
                m_touchedFolders.insert(QFileInfo(transfer->result().backup).path());
            m_touchedFolders.insert(transfer->folder());
        }
        ended(*transfer);
    }
    m_files.clear();
    m_bytes = 0;
}

} // namespace qs::download
