#pragma once

#include "platform/download/FileSink.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qs::download {

// Completed, checked downloads waiting to go live together. Flushing each small file to the
// disk on its own costs more than fetching it; a group costs one flush of the file system,
// after which each file is renamed over its target in the order it was added. Nothing goes
// live before its data is on the disk.
class CommitQueue
{
public:
    // Called once a file went live (error "") or could not (its target untouched).
    using Done = std::function<void(const QString &error, bool backedUp)>;

    ~CommitQueue(); // goes live with what is still waiting

    // Takes a finished sink; goes live with the whole group once it is large enough.
    void add(std::unique_ptr<FileSink> sink, const QString &target, const QString &backup,
             Done done);
    // Goes live now with everything waiting.
    void flush();
    // The folders that received a file or a backup, to flush their entries once at the end.
    const QSet<QString> &touchedFolders() const { return m_touched; }

private:
    struct Waiting
    {
        std::unique_ptr<FileSink> sink;
        QString target;
        QString backup;
        Done done;
    };
    std::vector<Waiting> m_waiting;
    qint64 m_waitingBytes = 0;
    QSet<QString> m_touched;
};

} // namespace qs::download
