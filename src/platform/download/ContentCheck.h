#pragma once

#include "platform/hash/StreamDigests.h"

#include <QString>

#include <functional>

namespace qs::download {

// What a file's bytes must be, as its catalogue declares it. Hashes are lower-case hex, ""
// when not declared; size is -1 when not declared.
struct ExpectedContent
{
    qint64 size = -1;
    QString sha1;
    QString sha256;
    QString sha512;
    QString md5 = {};
};

// Checks a body as it streams past: every declared hash over every chunk, the declared size,
// and always the SHA-256 of what was received (for the instance record). The size is counted
// as the bytes come; the hashing of a large body runs beside (hash::StreamDigests), and
// verdict() waits for it.
class ContentCheck
{
public:
    explicit ContentCheck(ExpectedContent expected);
    ContentCheck(const ContentCheck &) = delete;
    ContentCheck &operator=(const ContentCheck &) = delete;

    void add(const char *data, qint64 size);
    // From here on add() only counts the bytes: the caller hands each of them, in order, to the
    // function returned, from one thread at a time (the one that writes the body), which hashes
    // them there. verdict() must wait until it has had the last byte. A large body is then
    // copied once between its receiving and its hashing and writing, not once for each.
    std::function<void(const char *, qint64)> handOverHashing();
    bool handedOver() const { return m_handedOver; }
    // Forgets every byte added, and any handing over: the body starts over.
    void reset();
    qint64 received() const { return m_received; }
    // True as soon as more bytes arrived than the declared size: the rest need not be read.
    bool tooLong() const { return m_expected.size >= 0 && m_received > m_expected.size; }
    // True when a body that ends at byte `end` of the file would be longer than declared:
    // a response that announces so need not be read at all.
    bool wouldBeTooLong(qint64 end) const { return m_expected.size >= 0 && end > m_expected.size; }
    // Why a body longer than declared is refused: "Size mismatch: expected 2 bytes, got more".
    QString tooLongText() const;
    // Ends the check: "" when everything declared matches, else why not, for example
    // "SHA-256 mismatch: expected 3f2a…, got 9a4c…".
    QString verdict();
    // The SHA-256 of the bytes received, once verdict() has been asked.
    const QString &sha256() const { return m_sha256; }

private:
    ExpectedContent m_expected;
    qint64 m_received = 0;
    // SHA-256 first, then SHA-512, SHA-1 and MD5 where declared.
    hash::StreamDigests m_digests;
    bool m_handedOver = false;
    QString m_sha256;
};

} // namespace qs::download
