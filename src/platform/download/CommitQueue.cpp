#include "platform/download/CommitQueue.h"

#include "platform/fs/FileSystem.h"

#include <QFileInfo>

namespace qs::download {

namespace {

// A group this large goes live without waiting for more: a cancel or a crash loses little
// work, and a file does not wait long before it is in place.
constexpr qsizetype kMaxFiles = 64;
constexpr qint64 kMaxBytes = 64LL << 20;

} // namespace

CommitQueue::~CommitQueue()
{
    flush();
}

void CommitQueue::add(std::unique_ptr<FileSink> sink, const QString &target, const QString &backup,
                      Done done)
{
    if (!sink->prepare()) {
        done(sink->error(), false);
        return;
    }
    m_waitingBytes += sink->written();
    m_waiting.push_back({std::move(sink), target, backup, std::move(done)});
    if (m_waiting.size() >= kMaxFiles || m_waitingBytes >= kMaxBytes)
        flush();
}

void CommitQueue::flush()
{
    if (m_waiting.empty())
        return;
    // One flush of the file system puts every waiting file on the disk; where the system
    // cannot do that, each file is flushed by its own commit.
    if (fs::syncFileSystem(QFileInfo(m_waiting.front().sink->temporaryPath()).path()).isEmpty()) {
        for (Waiting &waiting : m_waiting)
            waiting.sink->markSynced();
    }
    for (Waiting &waiting : m_waiting) {
        const bool live = waiting.sink->commit(waiting.backup);
        if (live) {
            m_touched.insert(QFileInfo(waiting.target).path());
            if (waiting.sink->backedUp())
                m_touched.insert(QFileInfo(waiting.backup).path());
        }
        waiting.done(live ? QString() : waiting.sink->error(), waiting.sink->backedUp());
    }
    m_waiting.clear();
    m_waitingBytes = 0;
}

} // namespace qs::download
