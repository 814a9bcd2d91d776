#include "platform/hash/StreamDigests.h"

#include <algorithm>

namespace qs::hash {

namespace {

void hashAll(std::vector<StreamHash> &hashes, const char *data, qint64 size)
{
    for (StreamHash &hash : hashes)
        hash.add(data, size);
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
            hashAll(m_hashes, data, here);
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
    hashAll(m_hashes, data, size);
}

void StreamDigests::addHere(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    m_added += size;
    hashAll(m_hashes, data, size);
}

void StreamDigests::drain()
{
    if (m_worker) {
        m_worker->finish();
        BlockPipe::park(std::move(m_worker));
    }
}

std::vector<QString> StreamDigests::hex()
{
    drain();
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
    m_worker = BlockPipe::open([hashes = &m_hashes](const char *data, qint64 size) {
        hashAll(*hashes, data, size);
        return true;
    });
    if (!m_worker)
        m_noThread = true;
    return m_worker != nullptr;
}

void StreamDigests::stopWorker()
{
    // Mid-stream: the thread may still be hashing blocks of this stream, which it would add to
    // the next one's digests. It ends instead of going back to the pool.
    m_worker.reset();
}

} // namespace qs::hash
