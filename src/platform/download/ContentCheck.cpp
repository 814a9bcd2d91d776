#include "platform/download/ContentCheck.h"

namespace qs::download {

namespace {

// Enough digits to tell two hashes apart in a message that stays on one line.
QString shortHex(const QString &hex)
{
    constexpr qsizetype kShown = 12;
    return hex.size() <= kShown ? hex : hex.left(kShown) + QChar(0x2026);
}

QString mismatch(hash::Algorithm algorithm, const QString &expected, const QString &got)
{
    return QStringLiteral("%1 mismatch: expected %2, got %3")
        .arg(hash::algorithmName(algorithm), shortHex(expected), shortHex(got));
}

std::vector<hash::Algorithm> algorithmsFor(const ExpectedContent &expected)
{
    std::vector<hash::Algorithm> algorithms{hash::Algorithm::Sha256};
    if (!expected.sha512.isEmpty())
        algorithms.push_back(hash::Algorithm::Sha512);
    if (!expected.sha1.isEmpty())
        algorithms.push_back(hash::Algorithm::Sha1);
    if (!expected.md5.isEmpty())
        algorithms.push_back(hash::Algorithm::Md5);
    return algorithms;
}

} // namespace

ContentCheck::ContentCheck(ExpectedContent expected)
    : m_expected(std::move(expected)), m_digests(algorithmsFor(m_expected), m_expected.size)
{
}

void ContentCheck::add(const char *data, qint64 size)
{
    m_received += size;
    if (!m_handedOver)
        m_digests.add(data, size);
}

std::function<void(const char *, qint64)> ContentCheck::handOverHashing()
{
    m_digests.drain();
    m_handedOver = true;
    return [digests = &m_digests](const char *data, qint64 size) { digests->addHere(data, size); };
}

void ContentCheck::reset()
{
    m_handedOver = false;
    m_digests.restart();
    m_received = 0;
    m_sha256.clear();
}

QString ContentCheck::tooLongText() const
{
    return QStringLiteral("Size mismatch: expected %1 bytes, got more").arg(m_expected.size);
}

QString ContentCheck::verdict()
{
    const std::vector<QString> digests = m_digests.hex();
    m_sha256 = digests[0];
    if (tooLong())
        return tooLongText();
    if (m_expected.size >= 0 && m_received != m_expected.size)
        return QStringLiteral("Size mismatch: expected %1 bytes, got %2")
            .arg(m_expected.size)
            .arg(m_received);
    if (!m_expected.sha256.isEmpty() && m_sha256 != m_expected.sha256)
        return mismatch(hash::Algorithm::Sha256, m_expected.sha256, m_sha256);
    size_t next = 1;
    if (!m_expected.sha512.isEmpty()) {
        const QString &got = digests[next++];
        if (got != m_expected.sha512)
            return mismatch(hash::Algorithm::Sha512, m_expected.sha512, got);
    }
    if (!m_expected.sha1.isEmpty()) {
        const QString &got = digests[next++];
        if (got != m_expected.sha1)
            return mismatch(hash::Algorithm::Sha1, m_expected.sha1, got);
    }
    if (!m_expected.md5.isEmpty()) {
        const QString &got = digests[next++];
        if (got != m_expected.md5)
            return mismatch(hash::Algorithm::Md5, m_expected.md5, got);
    }
    return {};
}

} // namespace qs::download
