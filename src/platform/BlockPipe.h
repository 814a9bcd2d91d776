#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>

namespace qs {

// Bytes handed to a thread of their own (or two) in large blocks, and consumed there in the order
// they came while the caller fills the next block: a download hashes and writes its body so beside
// the thread that receives it, and takes the longest of the three rather than their sum. The
// caller waits only when every block is full (the consumer is slower than the bytes come);
// memory stays kBlocks blocks. Between streams the thread waits, parked, for the next one, so
// that a batch of files starts a thread once, not once per file.
class BlockPipe
{
public:
    static constexpr qint64 kBlockBytes = 128 * 1024;
    static constexpr int kBlocks = 8;
    // Pipes kept parked at most: as many as a parallel batch has streams at once.
    static constexpr std::size_t kMostParked = 16;

    // Called on the pipe's thread with each block, in order; false stops the stream: the
    // blocks after it are dropped.
    using Consume = std::function<bool(const char *data, qint64 size)>;

    // A parked pipe, or a new one; nullptr when no thread (or no memory for its blocks) can be
    // had: the caller then consumes on its own thread. With `alsoConsume` every block goes to it
    // too, on a second thread beside the first: the bytes are copied once for both. Each
    // consumer's refusal drops only the blocks after it that it would have consumed.
    static std::unique_ptr<BlockPipe> open(Consume consume, Consume alsoConsume = nullptr);
    // Gives a pipe whose stream ended (finish()) back for the next stream. A pipe that holds
    // blocks not yet consumed ends instead: its thread may still be consuming.
    static void park(std::unique_ptr<BlockPipe> pipe);
    // How many threads wait for a stream (for tests).
    static std::size_t parkedThreads();
    // How many threads this pipe has: one, or two once a stream had a second consumer.
    std::size_t threads() const;

    // Stops the thread without consuming what it has not consumed yet; waits for the block it
    // is at.
    ~BlockPipe();
    BlockPipe(const BlockPipe &) = delete;
    BlockPipe &operator=(const BlockPipe &) = delete;

    void add(const char *data, qint64 size);
    // Waits until every byte added is consumed (or dropped after a refusal); false when a
    // consumer refused a block. The stream has ended then.
    bool finish();
    // True once a consumer refused a block; the bytes added since are dropped for it.
    bool refused() const;

private:
    class Thread;
    explicit BlockPipe(std::unique_ptr<Thread> thread);

    std::unique_ptr<Thread> m_thread;
};

} // namespace qs
