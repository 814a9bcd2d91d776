#pragma once

#include "platform/BlockPipe.h"
#include "platform/hash/Hash.h"

#include <QString>

#include <memory>
#include <vector>

namespace qs::hash {

// Several digests over one stream of bytes, computed beside the code that feeds them. The first
// bytes of a stream are hashed on the caller's thread as they come: a small file is done before
// a block would be full. Past them, the bytes go through a BlockPipe to a thread that hashes
// them while the caller receives the next ones, so that a large download takes the longer of
// its receiving and its hashing rather than their sum. Where no thread can be started,
// everything is hashed on the caller's thread.
class StreamDigests
{
public:
    // Handing blocks to the thread costs more than hashing a small file here. The thread is
    // started once and kept between streams: a batch of files pays for one start.
    static constexpr qint64 kInlineBytes = 256 * 1024;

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
    // Hashes the next bytes on the calling thread, whichever it is: the bytes added before are
    // hashed first (drain() waits for them). For a caller that hands the stream to a thread of
    // its own; calls must not overlap, nor overlap add() or hex().
    void addHere(const char *data, qint64 size);
    // Waits for the thread to hash every byte added so far, and lets it go.
    void drain();
    // True while a thread hashes this stream (for tests).
    bool threaded() const { return m_worker != nullptr; }

private:
    bool startWorker();
    void stopWorker();

    std::vector<Algorithm> m_algorithms;
    std::vector<StreamHash> m_hashes;
    qint64 m_expectedSize;
    qint64 m_added = 0;
    bool m_noThread = false; // a thread could not be started: stay on the caller's
    std::unique_ptr<BlockPipe> m_worker;
};

} // namespace qs::hash
