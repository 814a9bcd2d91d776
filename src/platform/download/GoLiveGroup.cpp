#include "platform/download/GoLiveGroup.h"

#include "platform/download/Transfer.h"
#include "platform/fs/FileSystem.h"

#include <QFileInfo>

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
    return m_files.size() >= kMaxFiles || m_bytes >= kMaxBytes;
}

bool GoLiveGroup::waitedTooLong() const
{
    return !m_files.empty() && std::chrono::steady_clock::now() - m_since >= kMaxWait;
}

void GoLiveGroup::goLive(const std::function<void(Transfer &)> &ended)
{
    if (m_files.empty())
        return;
    if (fs::syncFileSystem(m_files.front()->folder()).isEmpty()) {
        for (Transfer *transfer : m_files)
            transfer->markSynced();
    }
    for (Transfer *transfer : m_files) {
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
