#pragma once

#include <QSet>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace qs::download {

class Transfer;

// Complete, checked files waiting to go live together. Flushing each small file to the disk on
// its own costs more than fetching it; a group costs one flush of the file system, after which
// each file is renamed over its target in the order it joined. Nothing goes live before its
// data is on the disk: where the file system cannot be flushed whole, each file's commit
// flushes it.
class GoLiveGroup
{
public:
    // A group this large goes live without waiting for more: a cancel or a crash loses little
    // work, and a file does not wait long before it is in place. A group holds kFirstFiles at
    // most, until a flush of the file system takes kSlowFlush or longer (a disk, not memory):
    // from then on each group may hold twice as many as the one before, up to kMaxFiles, so
    // that a batch of many small files waits for the disk a few times, not once for every
    // kFirstFiles. Where a flush costs nothing, small groups are told done sooner, and the work
    // on their results goes on beside the downloads instead of after them.
    static constexpr std::size_t kFirstFiles = 64;
    static constexpr std::size_t kMaxFiles = 1024;
    static constexpr std::chrono::milliseconds kSlowFlush{2};
    static constexpr qint64 kMaxBytes = 64LL << 20;
    static constexpr std::chrono::milliseconds kMaxWait{500};

    void add(Transfer &transfer);
    bool empty() const { return m_files.empty(); }
    // True once the group is as large as a group gets.
    bool full() const;
    // True once the first waiting file has waited long enough to be told as done.
    bool waitedTooLong() const;

    // Makes every waiting file live, in order, and tells `ended` of each once its result is
    // final.
    void goLive(const std::function<void(Transfer &)> &ended);
    // Takes the waiting files out of the group, in order, for making them live elsewhere
    // (GoLiveWriter); the group is left empty.
    std::vector<Transfer *> take();

    // The folders that files went live in (or moved older files to), each to be flushed once
    // at the batch's end.
    const QSet<QString> &touchedFolders() const { return m_touchedFolders; }

private:
    std::vector<Transfer *> m_files;
    std::size_t m_mostFiles = kFirstFiles; // this group's
    qint64 m_bytes = 0;
    std::chrono::steady_clock::time_point m_since;
    QSet<QString> m_touchedFolders;
};

} // namespace qs::download
