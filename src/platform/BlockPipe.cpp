#include "platform/BlockPipe.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace qs {

// The threads and their ring of blocks. The caller fills one block at a time and hands it over
// whole; each consumer's thread consumes the blocks in the order they were handed over, and a
// block is given back once every consumer of the stream has consumed it. A block counts as
// queued until then, so the caller never writes into one a thread still reads.
class BlockPipe::Thread
{
public:
    // Throws std::system_error when no thread can be started, std::bad_alloc without memory.
    Thread() : m_storage(new char[size_t(kBlocks * kBlockBytes)]) { start(0); }

    ~Thread()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread &worker : m_workers)
            if (worker.joinable())
                worker.join();
    }

    // Only between streams: nothing is queued then. False when `second` needs a thread that
    // cannot be started.
    bool attach(Consume first, Consume second)
    {
        if (second && !m_workers[1].joinable()) {
            try {
                start(1);
            } catch (const std::exception &) {
                return false;
            }
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_consume[0] = std::move(first);
        m_consume[1] = std::move(second);
        m_consumers = m_consume[1] ? 2 : 1;
        for (int i = 0; i < kMostConsumers; ++i) {
            m_consumed[i] = m_handed;
            m_refusedBy[i] = false;
        }
        m_refused.store(false, std::memory_order_relaxed);
        return true;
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

    bool finish()
    {
        if (m_filled > 0)
            handOver();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queued == 0; });
        m_consume[0] = nullptr;
        m_consume[1] = nullptr;
        return !m_refused.load(std::memory_order_relaxed);
    }

    bool refused() const { return m_refused.load(std::memory_order_relaxed); }

    std::size_t threads() const
    {
        return std::size_t(
            std::count_if(std::begin(m_workers), std::end(m_workers),
                          [](const std::thread &worker) { return worker.joinable(); }));
    }

    bool idle()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued == 0 && m_filling < 0 && !m_consume[0];
    }

private:
    static constexpr int kMostConsumers = 2;

    char *block(int index) { return m_storage.get() + index * kBlockBytes; }

    void start(int consumer)
    {
        m_workers[consumer] = std::thread([this, consumer] { run(consumer); });
    }

    // The blocks in use are the m_queued ones handed over last, in ring order: every consumer
    // takes them in order, so they come back in order too.
    void takeFreeBlock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queued < kBlocks; });
        m_filling = int(m_handed % kBlocks);
    }

    void handOver()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_sizes[m_filling] = m_filled;
            m_left[m_filling] = m_consumers;
            ++m_handed;
            ++m_queued;
        }
        m_changed.notify_all();
        m_filling = -1;
        m_filled = 0;
    }

    void run(int consumer)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this, consumer] {
                return m_stop || (m_consume[consumer] && m_consumed[consumer] < m_handed);
            });
            if (m_stop)
                return;
            const int index = int(m_consumed[consumer] % kBlocks);
            const qint64 size = m_sizes[index];
            const Consume &consume = m_consume[consumer]; // set by attach() before any block
            const bool dropping = m_refusedBy[consumer];
            lock.unlock();
            const bool taken = dropping || consume(block(index), size);
            lock.lock();
            if (!taken) {
                m_refusedBy[consumer] = true;
                m_refused.store(true, std::memory_order_relaxed);
            }
            ++m_consumed[consumer];
            if (--m_left[index] == 0) {
                --m_queued;
                m_changed.notify_all();
            }
        }
    }

    std::unique_ptr<char[]> m_storage;
    // The caller's side: the block being filled (-1: none yet) and the bytes in it.
    int m_filling = -1;
    qint64 m_filled = 0;
    // Shared, under m_mutex: the stream's consumers, the blocks handed over (counted since the
    // threads started), those each consumer has consumed, the blocks not yet given back, and
    // for each block its size and how many consumers have still to consume it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Consume m_consume[kMostConsumers];
    int m_consumers = 1;
    quint64 m_handed = 0;
    quint64 m_consumed[kMostConsumers] = {};
    bool m_refusedBy[kMostConsumers] = {};
    std::atomic<bool> m_refused{false};
    qint64 m_sizes[kBlocks] = {};
    int m_left[kBlocks] = {};
    int m_queued = 0;
    bool m_stop = false;
    std::thread m_workers[kMostConsumers]; // last: they start once everything above is set up
};

namespace {

// Pipes whose stream ended, waiting for the next one.
class Parked
{
public:
    std::unique_ptr<BlockPipe> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pipes.empty())
            return nullptr;
        std::unique_ptr<BlockPipe> pipe = std::move(m_pipes.back());
        m_pipes.pop_back();
        return pipe;
    }

    // False when enough are parked already.
    bool put(std::unique_ptr<BlockPipe> &pipe)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pipes.size() >= BlockPipe::kMostParked)
            return false;
        m_pipes.push_back(std::move(pipe));
        return true;
    }

    std::size_t threads()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t threads = 0;
        for (const std::unique_ptr<BlockPipe> &pipe : m_pipes)
            threads += pipe->threads();
        return threads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<BlockPipe>> m_pipes;
};

// It lasts as long as the process, its threads waiting to the end: a stream that ends on
// another thread while the process exits still finds it.
Parked &parked()
{
    static Parked *const pipes = new Parked;
    return *pipes;
}

} // namespace

BlockPipe::BlockPipe(std::unique_ptr<Thread> thread) : m_thread(std::move(thread)) {}

BlockPipe::~BlockPipe() = default;

std::unique_ptr<BlockPipe> BlockPipe::open(Consume consume, Consume alsoConsume)
{
    std::unique_ptr<BlockPipe> pipe = parked().take();
    if (!pipe) {
        try {
            pipe.reset(new BlockPipe(std::make_unique<Thread>()));
        } catch (const std::exception &) { // no thread, or no memory for its blocks
            return nullptr;
        }
    }
    if (!pipe->m_thread->attach(std::move(consume), std::move(alsoConsume))) {
        park(std::move(pipe));
        return nullptr;
    }
    return pipe;
}

void BlockPipe::park(std::unique_ptr<BlockPipe> pipe)
{
    if (pipe && pipe->m_thread->idle() && parked().put(pipe))
        return;
    pipe.reset(); // here, once the lock is let go
}

std::size_t BlockPipe::parkedThreads()
{
    return parked().threads();
}

std::size_t BlockPipe::threads() const
{
    return m_thread->threads();
}

void BlockPipe::add(const char *data, qint64 size)
{
    if (size > 0)
        m_thread->add(data, size);
}

bool BlockPipe::finish()
{
    return m_thread->finish();
}

bool BlockPipe::refused() const
{
    return m_thread->refused();
}

} // namespace qs
