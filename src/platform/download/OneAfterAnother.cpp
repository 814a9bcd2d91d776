#include "platform/download/BatchState.h"
#include "platform/download/GoLiveGroup.h"
#include "platform/download/Schedules.h"

#include <memory>
#include <thread>
#include <vector>

namespace qs::download {

namespace {

QString cannotStart()
{
    return QStringLiteral("Cannot start the network library");
}

class OneAfterAnother
{
public:
    OneAfterAnother(BatchState &state, const QList<Request> &requests)
        : m_state(state), m_requests(requests)
    {
    }

    BatchResult run()
    {
        CURL *curl = m_state.newHandle();
        // A file waiting to go live does not wait for a long download after it.
        m_state.setOnProgress([this] {
            if (m_group.waitedTooLong())
                goLive();
        });
        for (int i = 0; i < m_requests.size(); ++i) {
            if (m_state.cancelled()) {
                m_result.cancelled = true;
                break;
            }
            if (!runOne(curl, i)) {
                m_result.cancelled = true;
                break;
            }
        }
        goLive();
        m_state.setOnProgress({});
        if (curl)
            curl_easy_cleanup(curl);
        BatchState::flushFolders(m_group.touchedFolders());
        return std::move(m_result);
    }

private:
    // Runs file `index` to its end; false when a cancel stopped it.
    bool runOne(CURL *curl, int index)
    {
        auto transfer = std::make_unique<Transfer>(m_state.context(), m_requests[index], index);
        m_state.startedFile(*transfer);
        m_state.report(true);
        bool checked = false;
        if (!curl) {
            m_result.items.append(
                {ItemResult::Status::Failed, m_requests[index].url, {}, cannotStart()});
        } else if (transfer->begin()) {
            transfer->allowLateVerdict();
            checked = tryUntilDone(curl, *transfer);
        }
        // The file before this one had its body written and hashed beside this one's request;
        // its threads are done by now, and are let go before they pile up.
        if (m_unsettled) {
            m_unsettled->settle();
            m_unsettled = nullptr;
        }
        m_state.leftFlight(*transfer);
        if (curl)
            m_result.items.append(transfer->result());
        m_state.endedFile(*transfer);
        if (checked) {
            m_group.add(*transfer);
            m_unsettled = transfer.get();
            m_waiting.push_back(std::move(transfer));
            if (m_group.full() || m_group.waitedTooLong())
                goLive();
        } else {
            m_state.itemEnded(m_result.items.size() - 1, m_result.items.last());
        }
        return m_result.items.last().status != ItemResult::Status::Cancelled;
    }

    // The file's tries; true when it arrived whole and checked.
    bool tryUntilDone(CURL *curl, Transfer &transfer)
    {
        for (;;) {
            transfer.prepare(curl);
            const Transfer::Next next = transfer.finish(curl_easy_perform(curl));
            if (next != Transfer::Next::Again)
                return next == Transfer::Next::Commit;
            if (!waitFor(transfer)) {
                transfer.cancelNow();
                return false;
            }
        }
    }

    // The wait before a file's next try, telling why; false when a cancel came meanwhile.
    bool waitFor(const Transfer &transfer)
    {
        if (transfer.retryWait().count() <= 0)
            return !m_state.cancelled();
        m_state.setNote(transfer.note());
        m_state.report(true);
        using Clock = BatchState::Clock;
        const auto until = Clock::now() + m_state.scaled(transfer.retryWait());
        while (!m_state.cancelled() && Clock::now() < until)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
        m_state.clearNote();
        m_state.report(true);
        return !m_state.cancelled();
    }

    // Makes the waiting files live and puts their final results in place.
    void goLive()
    {
        m_unsettled = nullptr; // going live settles every file
        m_group.goLive([this](Transfer &transfer) {
            m_result.items[transfer.index()] = transfer.result();
            m_state.itemEnded(transfer.index(), m_result.items[transfer.index()]);
        });
        m_waiting.clear();
    }

    BatchState &m_state;
    const QList<Request> &m_requests;
    BatchResult m_result;
    GoLiveGroup m_group;
    std::vector<std::unique_ptr<Transfer>> m_waiting; // the transfers in m_group
    Transfer *m_unsettled = nullptr; // the last of them, whose verdict may be left to later
};

} // namespace

BatchResult runOneAfterAnother(BatchState &state, const QList<Request> &requests)
{
    return OneAfterAnother(state, requests).run();
}

} // namespace qs::download
