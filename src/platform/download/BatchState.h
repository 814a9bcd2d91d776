#pragma once

#include "platform/download/DownloadTypes.h"
#include "platform/download/PartFile.h"
#include "platform/download/RatePacer.h"
#include "platform/download/Transfer.h"
#include "platform/fs/FileSystem.h"

#include <QList>
#include <QSet>

#include <atomic>
#include <chrono>
#include <functional>

namespace qs::download {

// How long the rate limit may hold the batch's thread at once. With several files at once, a
// second at most, and short enough that every transfer held with it is still read within its
// read time-out (what one wait leaves owed is paid by the next); one file at a time, no bound
// but the transfer's own time limit.
RatePacer::Clock::duration pacerHold(const BatchOptions &options);

// What both ways of running a batch share: the options, the state the transfers are lent,
// the handles' set-up and the progress told to the caller.
class BatchState : public TransferListener
{
public:
    using Clock = std::chrono::steady_clock;
    using Report = std::function<void(const Progress &)>;

    // Lists the requests' folders for temporary files left from earlier runs.
    BatchState(const std::atomic<bool> &cancel, const BatchOptions &options, const Report &report,
               const QList<Request> &requests);

    bool cancelled() const { return m_cancel; }
    const BatchOptions &options() const { return m_options; }
    TransferContext context()
    {
        return {m_cancel, m_options, m_leftovers, m_unreachable, *this, m_nameLimits};
    }

    // A new easy handle set up for downloads; null when curl cannot make one.
    CURL *newHandle() const;
    // A retry wait as the options scale it.
    Clock::duration scaled(std::chrono::milliseconds wait) const;
    // Tells the caller that an item's result is final.
    void itemEnded(qsizetype index, const ItemResult &result) const;

    // The progress told: files in flight (in list order), files ended, the passing note.
    void startedFile(const Transfer &transfer) { m_inFlight.append(&transfer); }
    void leftFlight(const Transfer &transfer) { m_inFlight.removeOne(&transfer); }
    const QList<const Transfer *> &inFlight() const { return m_inFlight; }
    void endedFile(const Transfer &transfer);
    void setNote(const QString &note) { m_note = note; }
    void clearNote() { m_note.clear(); }
    // Tells where the batch stands; without `force`, at most every 50 ms.
    void report(bool force);
    // After a file started with several at once: tells at once while more files are in
    // flight than were last told (the batch filling up), else with the next report. A report
    // for each of a thousand small files would cost more than the files.
    void reportStart() { report(m_inFlight.size() > m_toldInFlight); }

    // Called with every report a transfer's progress allows, before it is made.
    void setOnProgress(std::function<void()> onProgress) { m_onProgress = std::move(onProgress); }
    void progressed() override;
    void totalAnnounced(qint64 bytes) override { m_knownTotal += bytes; }
    // The batch's rate limit, over every body byte of it (see RatePacer).
    void bodyTaken(qint64 bytes, Clock::time_point deadline) override
    {
        m_pacer.took(bytes, m_cancel, deadline);
    }

    // Flushes each folder once: each file was flushed before it went live, its folder's new
    // entry is flushed here.
    static void flushFolders(const QSet<QString> &folders);

private:
    const std::atomic<bool> &m_cancel;
    BatchOptions m_options;
    const Report &m_report;
    LeftoverParts m_leftovers;
    UnreachableHosts m_unreachable;
    fs::NameLengthLimits m_nameLimits;
    std::function<void()> m_onProgress;
    QList<const Transfer *> m_inFlight; // in list order
    QString m_note;
    int m_fileCount = 0;
    int m_filesDone = 0;
    qint64 m_receivedDone = 0; // by the files that have ended
    qint64 m_knownTotal = 0;
    Clock::time_point m_batchStarted;
    Clock::time_point m_lastReport;
    qsizetype m_toldInFlight = 0; // files in flight in the last report
    RatePacer m_pacer{m_options.maxBytesPerSecond, pacerHold(m_options)};
};

} // namespace qs::download
