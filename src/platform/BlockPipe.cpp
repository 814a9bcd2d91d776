#include "platform/BlockPipe.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qs {

// The thread and its ring of blocks. The caller fills one block at a time and hands it over
// whole; the thread consumes the blocks in the order they were handed over and gives each back
// once consumed. A block counts as queued until it is consumed, so the caller never writes into
// one the thread still reads.
class BlockPipe::Thread
{
public:
    // Throws std::system_error when no thread can be started, std::bad_alloc without memory.
    Thread() : m_storage(new char[size_t(kBlocks * kBlockBytes)])
    {
        m_thread = std::thread([this] { run(); });
    }

    ~Thread()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Only between streams: nothing is queued then.
    void attach(Consume consume)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_consume = std::move(consume);
        m_refused.store(false, std::memory_order_relaxed);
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
        m_consume = nullptr;
        return !m_refused.load(std::memory_order_relaxed);
    }

    bool refused() const { return m_refused.load(std::memory_order_relaxed); }

    bool idle()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued == 0 && m_filling < 0 && !m_consume;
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
            const Consume &consume = m_consume; // set by attach() before any block came
            lock.unlock();
            if (!m_refused.load(std::memory_order_relaxed) && !consume(block(index), size))
                m_refused.store(true, std::memory_order_relaxed);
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
    // Shared, under m_mutex: the stream's consumer, the blocks handed over, from m_head on,
    // and their sizes.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Consume m_consume;
    std::atomic<bool> m_refused{false};
    qint64 m_sizes[kBlocks] = {};
    int m_head = 0;
    int m_queued = 0;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once everything above is set up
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

    std::size_t size()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_pipes.size();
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

std::unique_ptr<BlockPipe> BlockPipe::open(Consume consume)
{
    std::unique_ptr<BlockPipe> pipe = parked().take();
    if (!pipe) {
        try {
            pipe.reset(new BlockPipe(std::make_unique<Thread>()));
        } catch (const std::exception &) { // no thread, or no memory for its blocks
            return nullptr;
        }
    }
    pipe->m_thread->attach(std::move(consume));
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
    return parked().size();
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
