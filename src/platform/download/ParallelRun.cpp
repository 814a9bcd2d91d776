#include "platform/download/BatchState.h"
#include "platform/download/GoLiveGroup.h"
#include "platform/download/GoLiveWriter.h"
#include "platform/download/Schedules.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace qs::download {

namespace {

using Clock = BatchState::Clock;

// The longest wait for curl while nothing is due: progress is told at least this often.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

class ParallelRun
{
public:
    ParallelRun(BatchState &state, const QList<Request> &requests, CURLM *multi)
        : m_state(state), m_requests(requests), m_multi(multi),
          m_atOnce(std::max(state.options().jobs, state.options().checks)),
          m_writer([multi] { curl_multi_wakeup(multi); })
    {
        // Over HTTP/1.1 each request at once has a connection of its own; over HTTP/2 they
        // are streams of one.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(m_atOnce));
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    }

    BatchResult run()
    {
        while (!m_state.cancelled()) {
            startMore();
            launchDue();
            if (m_active == 0 && allStarted())
                break;
            int stillRunning = 0;
            curl_multi_perform(m_multi, &stillRunning);
            bool ended = collectEnded();
            ended = endLive() || ended;
            // The next files start before the group is looked at: files that end at about the
            // same time do not each make a group of their own. Their requests leave before
            // the group is flushed, so that the flush does not hold them back.
            if (ended) {
                startMore();
                curl_multi_perform(m_multi, &stillRunning);
            }
            // Go live when nothing else runs or can start, or the group is large or has
            // waited long.
            if (!m_group.empty() && (m_active == 0 || m_group.full() || m_group.waitedTooLong())) {
                goLive();
                ended = true;
            }
            if (m_waiting.empty())
                m_state.clearNote();
            if (ended)
                continue; // the next files start at once
            poll();
            m_state.report(false);
        }
        // Files that arrived whole go live, also after a cancel; whatever runs or waits ends.
        goLive();
        m_writer.finish();
        endLive();
        stopAll();
        BatchState::flushFolders(m_writer.touchedFolders());
        m_state.report(true);
        return results();
    }

private:
    bool allStarted() const { return m_transfers.size() == size_t(m_requests.size()); }

    // Starts files in list order while there is room: up to `checks` requests at once (or
    // `jobs`, when more), at most `jobs` of them downloads.
    void startMore()
    {
        while (m_active < m_atOnce && !allStarted()) {
            const int index = int(m_transfers.size());
            const bool check = isCheck(m_requests[index]);
            if (!check && m_downloads >= m_state.options().jobs)
                break;
            if (targetBusy(m_requests[index].path))
                break;
            m_transfers.push_back(
                std::make_unique<Transfer>(m_state.context(), m_requests[index], index));
            Transfer &transfer = *m_transfers.back();
            m_checks.push_back(check);
            ++m_active;
            m_downloads += check ? 0 : 1;
            m_state.startedFile(transfer);
            m_state.reportStart();
            if (!transfer.begin()) {
                end(transfer);
            } else if (!launch(transfer)) {
                transfer.cancelNow();
                end(transfer);
            }
        }
    }

    // A file whose target another file in flight (or waiting to go live) has too waits for
    // that one: both would write the same part file.
    bool targetBusy(const QString &target) const
    {
        const auto sameTarget = [&](const Transfer *other) {
            return !other->result().path.isEmpty() && other->result().path == target;
        };
        const QList<const Transfer *> &inFlight = m_state.inFlight();
        return std::any_of(inFlight.begin(), inFlight.end(), sameTarget) ||
               std::any_of(m_ready.begin(), m_ready.end(), sameTarget);
    }

    // Launches the files whose wait for their next try is over.
    void launchDue()
    {
        const Clock::time_point now = Clock::now();
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->first > now) {
                ++it;
                continue;
            }
            Transfer &transfer = *it->second;
            it = m_waiting.erase(it);
            if (!launch(transfer)) {
                transfer.cancelNow();
                end(transfer);
            }
        }
    }

    bool launch(Transfer &transfer)
    {
        CURL *curl = nullptr;
        if (!m_idle.empty()) {
            curl = m_idle.back();
            m_idle.pop_back();
        } else {
            curl = m_state.newHandle();
        }
        if (!curl)
            return false;
        transfer.prepare(curl);
        // Where the server may speak HTTP/2 the requests wait for its answer rather than
        // open connections of their own, and then share one.
        curl_easy_setopt(curl, CURLOPT_PIPEWAIT,
                         long(m_requests[transfer.index()].url.startsWith(QLatin1String("https:"),
                                                                          Qt::CaseInsensitive)));
        m_running[curl] = &transfer;
        curl_multi_add_handle(m_multi, curl);
        return true;
    }

    // Takes in the requests curl has finished; true when any message came.
    bool collectEnded()
    {
        int queued = 0;
        bool ended = false;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
            ended = true;
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL *curl = message->easy_handle;
            const CURLcode code = message->data.result;
            Transfer &transfer = *m_running.at(curl);
            m_running.erase(curl);
            curl_multi_remove_handle(m_multi, curl);
            m_idle.push_back(curl);
            afterRequest(transfer, transfer.finish(code));
        }
        return ended;
    }

    void afterRequest(Transfer &transfer, Transfer::Next next)
    {
        if (next == Transfer::Next::Done) {
            end(transfer);
        } else if (next == Transfer::Next::Commit) {
            leave(transfer); // the next file may start while this one waits to go live
            m_state.leftFlight(transfer);
            m_ready.push_back(&transfer);
            m_group.add(transfer);
        } else {
            m_waiting.emplace_back(Clock::now() + m_state.scaled(transfer.retryWait()), &transfer);
            if (transfer.retryWait().count() > 0) {
                m_state.setNote(transfer.note());
                m_state.report(true);
            }
        }
    }

    void end(Transfer &transfer)
    {
        leave(transfer);
        ended(transfer);
    }

    // Frees the place the file took among those at once.
    void leave(const Transfer &transfer)
    {
        --m_active;
        m_downloads -= m_checks[size_t(transfer.index())] ? 0 : 1;
    }

    void ended(Transfer &transfer)
    {
        m_state.itemEnded(transfer.index(), transfer.result());
        m_state.leftFlight(transfer); // a file that waited to go live left it before
        m_state.endedFile(transfer);
        m_state.report(false);
    }

    // The writer's thread writes, flushes and renames the group's files while this one goes
    // on with the network; their results are told here, as they come back (endLive()).
    void goLive() { m_writer.handOver(m_group); }

    // Tells the results of the files the writer made live (or failed to); true when any came.
    bool endLive()
    {
        const std::vector<Transfer *> live = m_writer.takeLive();
        for (Transfer *transfer : live) {
            m_ready.erase(std::find(m_ready.begin(), m_ready.end(), transfer));
            ended(*transfer);
        }
        return !live.empty();
    }

    // Waits for curl until data comes, a wait for a next try is over, or the poll interval
    // has passed.
    void poll()
    {
        auto timeout = kPollInterval;
        for (const auto &entry : m_waiting)
            timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(std::max(
                                            entry.first - Clock::now(), Clock::duration::zero())));
        if (!m_running.empty() || !m_group.empty() || m_writer.holdsFiles() || timeout.count() > 0)
            curl_multi_poll(m_multi, nullptr, 0, int(timeout.count()), nullptr);
    }

    void stopAll()
    {
        for (auto &[curl, transfer] : m_running) {
            curl_multi_remove_handle(m_multi, curl);
            m_idle.push_back(curl);
            transfer->cancelNow();
        }
        for (auto &entry : m_waiting)
            entry.second->cancelNow();
        for (CURL *curl : m_idle)
            curl_easy_cleanup(curl);
    }

    BatchResult results() const
    {
        BatchResult result;
        for (const auto &transfer : m_transfers)
            result.items.append(transfer->result());
        result.cancelled =
            m_state.cancelled() &&
            (!allStarted() ||
             std::any_of(result.items.begin(), result.items.end(), [](const ItemResult &item) {
                 return item.status == ItemResult::Status::Cancelled;
             }));
        return result;
    }

    BatchState &m_state;
    const QList<Request> &m_requests;
    CURLM *m_multi;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    std::vector<CURL *> m_idle;
    std::map<CURL *, Transfer *> m_running;
    std::vector<std::pair<Clock::time_point, Transfer *>> m_waiting;
    // In m_group or with the writer; their places in m_active are free. Only their target
    // paths are read here (set before the request, never changed after) until the writer
    // returns them.
    std::vector<const Transfer *> m_ready;
    GoLiveGroup m_group;
    const int m_atOnce;         // requests at once, checks and downloads
    std::vector<bool> m_checks; // of each file started: whether it is a check
    int m_active = 0;           // running or waiting for its next try
    int m_downloads = 0;        // of those, the ones that are no check
    GoLiveWriter m_writer;      // last: it is finished before anything it may touch goes
};

} // namespace

BatchResult runParallel(BatchState &state, const QList<Request> &requests)
{
    CURLM *multi = curl_multi_init();
    if (!multi) {
        BatchResult result;
        for (const Request &request : requests)
            result.items.append({ItemResult::Status::Failed,
                                 request.url,
                                 {},
                                 QStringLiteral("Cannot start the network library")});
        return result;
    }
    BatchResult result = ParallelRun(state, requests, multi).run();
    curl_multi_cleanup(multi);
    return result;
}

} // namespace qs::download
