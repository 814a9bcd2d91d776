#include "platform/hash/StreamDigests.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace qs::hash {

// The thread and its ring of blocks. The caller fills one block at a time and hands it over
// whole; the thread hashes the blocks in the order they were handed over and gives each back
// once hashed. A block counts as queued until it is hashed, so the caller never writes into
// one the thread still reads. Between streams the thread waits, parked, for the next one
// (WorkerPool): a batch of files starts a thread once, not once per file.
class StreamDigests::Worker
{
public:
    // Throws std::system_error when no thread can be started.
    Worker() : m_storage(new char[size_t(kBlocks * kBlockBytes)])
    {
        m_thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The next blocks are added to `hashes`. Only between streams: nothing is queued then.
    void attach(std::vector<StreamHash> *hashes)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hashes = hashes;
    }

    void add(const char *data, qint64 size)
    {
        while (size > 0) {
            if (m_filling < 0)
                takeFreeBlock();
            const qint64 part = std::min(size, kBlockBytes - m_filled);
            std::memcpy(block(m_filling) + m_filled, data, size_t(part));
            m_filled += part;
            data += part;
            size -= part;
            if (m_filled == kBlockBytes)
                handOver();
        }
    }

    // Returns once every byte added is hashed; the thread then waits for the next stream.
    void finish()
    {
        if (m_filled > 0)
            handOver();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queued == 0; });
        m_hashes = nullptr;
    }

private:
    char *block(int index) { return m_storage.get() + index * kBlockBytes; }

    void takeFreeBlock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queued < kBlocks; });
        m_filling = (m_head + m_queued) % kBlocks;
    }

    void handOver()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_sizes[m_filling] = m_filled;
            ++m_queued;
        }
        m_changed.notify_all();
        m_filling = -1;
        m_filled = 0;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || m_queued > 0; });
            if (m_stop)
                return;
            const int index = m_head;
            const qint64 size = m_sizes[index];
            std::vector<StreamHash> *hashes = m_hashes;
            lock.unlock();
            for (StreamHash &hash : *hashes)
                hash.add(block(index), size);
            lock.lock();
            m_head = (m_head + 1) % kBlocks;
            --m_queued;
            m_changed.notify_all();
        }
    }

    std::unique_ptr<char[]> m_storage;
    // The caller's side: the block being filled (-1: none yet) and the bytes in it.
    int m_filling = -1;
    qint64 m_filled = 0;
    // Shared, under m_mutex: the stream's hashes, the blocks handed over, from m_head on, and
    // their sizes.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<StreamHash> *m_hashes = nullptr;
    qint64 m_sizes[kBlocks] = {};
    int m_head = 0;
    int m_queued = 0;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once everything above is set up
};

namespace {

// Threads whose stream ended, waiting for the next one. A few are kept: as many as streams
// are hashed at once in a parallel batch; more would only hold memory. They end with the
// process (the pool's destructor joins them).
class WorkerPool
{
public:
    static constexpr size_t kKept = 8;

    ~WorkerPool()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_parked.clear();
    }

    std::unique_ptr<StreamDigests::Worker> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_parked.empty())
            return nullptr;
        std::unique_ptr<StreamDigests::Worker> worker = std::move(m_parked.back());
        m_parked.pop_back();
        return worker;
    }

    void park(std::unique_ptr<StreamDigests::Worker> worker)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_parked.size() < kKept)
            m_parked.push_back(std::move(worker));
        // else it ends here, as the lock is let go
    }

    size_t parked()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_parked.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<StreamDigests::Worker>> m_parked;
};

WorkerPool &pool()
{
    static WorkerPool workers;
    return workers;
}

} // namespace

StreamDigests::StreamDigests(std::vector<Algorithm> algorithms, qint64 expectedSize)
    : m_algorithms(std::move(algorithms)), m_expectedSize(expectedSize)
{
    m_hashes.reserve(m_algorithms.size());
    for (const Algorithm algorithm : m_algorithms)
        m_hashes.emplace_back(algorithm);
}

StreamDigests::~StreamDigests() = default;

void StreamDigests::add(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    m_added += size;
    if (!m_worker && !m_noThread) {
        // A stream not announced as large starts on this thread.
        if (m_expectedSize <= kInlineBytes) {
            const qint64 before = m_added - size;
            const qint64 here = std::clamp<qint64>(kInlineBytes - before, 0, size);
            for (StreamHash &hash : m_hashes)
                hash.add(data, here);
            data += here;
            size -= here;
        }
        if (size > 0)
            startWorker();
    }
    if (size <= 0)
        return;
    if (m_worker) {
        m_worker->add(data, size);
        return;
    }
    for (StreamHash &hash : m_hashes)
        hash.add(data, size);
}

std::vector<QString> StreamDigests::hex()
{
    if (m_worker) {
        m_worker->finish();
        pool().park(std::move(m_worker));
    }
    std::vector<QString> digests;
    digests.reserve(m_hashes.size());
    for (StreamHash &hash : m_hashes)
        digests.push_back(hash.hex());
    m_added = 0;
    return digests;
}

void StreamDigests::restart()
{
    stopWorker();
    for (size_t i = 0; i < m_hashes.size(); ++i)
        m_hashes[i] = StreamHash(m_algorithms[i]);
    m_added = 0;
}

bool StreamDigests::startWorker()
{
    try {
        m_worker = pool().take();
        if (!m_worker)
            m_worker = std::make_unique<Worker>();
        m_worker->attach(&m_hashes);
        return true;
    } catch (const std::exception &) { // no thread, or no memory for its blocks
        m_noThread = true;
        return false;
    }
}

void StreamDigests::stopWorker()
{
    // Mid-stream: the thread may still be hashing blocks of this stream, which it would add to
    // the next one's digests. It ends instead of going back to the pool.
    m_worker.reset();
}

size_t StreamDigests::parkedThreads()
{
    return pool().parked();
}

} // namespace qs::hash
