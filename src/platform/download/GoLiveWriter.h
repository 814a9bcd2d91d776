#pragma once

#include "platform/download/GoLiveGroup.h"

#include <QSet>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qs::download {

class Transfer;

// Makes groups of complete, checked files live on a thread of its own, so that the thread that
// drives the transfers goes on receiving while files are written, flushed and renamed. The
// groups go live one after another in the order they were handed over, each as GoLiveGroup
// makes it live. A transfer handed over belongs to the writer until takeLive() returns it:
// its result is told by the thread that handed it over, never by the writer.
class GoLiveWriter
{
public:
    // Groups handed over and not yet live at most; a further one waits for the oldest. Files
    // waiting in memory stay bounded so, and a slow disk slows the transfers as it would
    // without a thread of its own.
    static constexpr std::size_t kMostWaiting = 2;

    // `wake` is called on the writer's thread after each group went live, so that the thread
    // that handed it over, waiting for the network, takes the files at once.
    explicit GoLiveWriter(std::function<void()> wake);
    // Waits until every group handed over is live.
    ~GoLiveWriter();
    GoLiveWriter(const GoLiveWriter &) = delete;
    GoLiveWriter &operator=(const GoLiveWriter &) = delete;

    // Takes the group's files; the group is left empty.
    void handOver(GoLiveGroup &group);
    // The files whose result became final since the last call, in the order they were handed
    // over.
    std::vector<Transfer *> takeLive();
    // Waits until every group handed over is live; takeLive() then returns the rest.
    void finish();
    // Whether any file handed over is not yet returned by takeLive().
    bool holdsFiles() const { return m_held > 0; }

    // The folders that files went live in (or moved older files to); complete after finish().
    const QSet<QString> &touchedFolders() const { return m_group.touchedFolders(); }

private:
    void run();

    const std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<Transfer *>> m_waiting; // handed over, not yet being made live
    bool m_writing = false;                        // a group is being made live
    bool m_stop = false;
    std::vector<Transfer *> m_live; // final, not yet taken
    GoLiveGroup m_group;            // the writer's own
    std::size_t m_held = 0;         // on the handing thread only
    std::thread m_thread;           // started with the first group
};

} // namespace qs::download
