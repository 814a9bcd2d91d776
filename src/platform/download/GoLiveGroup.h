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
    // work, and a file does not wait long before it is in place.
    static constexpr std::size_t kMaxFiles = 64;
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
    qint64 m_bytes = 0;
    std::chrono::steady_clock::time_point m_since;
    QSet<QString> m_touchedFolders;
};

} // namespace qs::download
