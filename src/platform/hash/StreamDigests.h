#pragma once

#include "platform/hash/Hash.h"

#include <QString>

#include <memory>
#include <vector>

namespace qs::hash {

// Several digests over one stream of bytes, computed beside the code that feeds them. The first
// bytes of a stream are hashed on the caller's thread as they come: a small file is done before
// a block would be full. Past them, bytes are copied into large blocks that a thread hashes
// while the caller fills the next one (each stream has a thread to itself while it lasts, kept
// for the next stream once it ends), so that a large download takes
// the longer of its receiving and its hashing rather than their sum. The caller waits only when
// every block is full (hashing is slower than the bytes come); memory stays kBlocks blocks.
// Where no thread can be started, everything is hashed on the caller's thread.
class StreamDigests
{
public:
    // Handing blocks to the thread costs more than hashing a small file here. The thread is
    // started once and kept between streams: a batch of files pays for one start.
    static constexpr qint64 kInlineBytes = 256 * 1024;
    static constexpr qint64 kBlockBytes = 128 * 1024;
    static constexpr int kBlocks = 8;

    // Digests of each of `algorithms`, in that order. A stream announced larger than
    // kInlineBytes (`expectedSize`; -1 when unknown) goes to the thread from its first byte.
    explicit StreamDigests(std::vector<Algorithm> algorithms, qint64 expectedSize = -1);
    // Stops the thread without waiting for what it has not hashed yet.
    ~StreamDigests();
    StreamDigests(const StreamDigests &) = delete;
    StreamDigests &operator=(const StreamDigests &) = delete;

    void add(const char *data, qint64 size);
    // Waits for every byte added to be hashed and gives the digests as lower-case hex, in the
    // order of the algorithms. Ends the stream: add() after it starts a new one.
    std::vector<QString> hex();
    // Forgets every byte added: the stream starts over.
    void restart();
    // True while a thread hashes this stream (for tests).
    bool threaded() const { return m_worker != nullptr; }
    // How many threads wait for a stream (for tests).
    static size_t parkedThreads();

    // The thread that hashes a stream's blocks; kept between streams.
    class Worker;

private:
    bool startWorker();
    void stopWorker();

    std::vector<Algorithm> m_algorithms;
    std::vector<StreamHash> m_hashes;
    qint64 m_expectedSize;
    qint64 m_added = 0;
    bool m_noThread = false; // a thread could not be started: stay on the caller's
    std::unique_ptr<Worker> m_worker;
};

} // namespace qs::hash
