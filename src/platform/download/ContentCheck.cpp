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

} // namespace

ContentCheck::ContentCheck(ExpectedContent expected) : m_expected(std::move(expected))
{
    if (!m_expected.sha1.isEmpty())
        m_sha1Hash.emplace(hash::Algorithm::Sha1);
    if (!m_expected.sha512.isEmpty())
        m_sha512Hash.emplace(hash::Algorithm::Sha512);
}

void ContentCheck::add(const char *data, qint64 size)
{
    m_received += size;
    m_sha256Hash.add(data, size);
    if (m_sha1Hash)
        m_sha1Hash->add(data, size);
    if (m_sha512Hash)
        m_sha512Hash->add(data, size);
}

void ContentCheck::reset()
{
    *this = ContentCheck(std::move(m_expected));
}

QString ContentCheck::tooLongText() const
{
    return QStringLiteral("Size mismatch: expected %1 bytes, got more").arg(m_expected.size);
}

QString ContentCheck::verdict()
{
    m_sha256 = m_sha256Hash.hex();
    if (tooLong())
        return tooLongText();
    if (m_expected.size >= 0 && m_received != m_expected.size)
        return QStringLiteral("Size mismatch: expected %1 bytes, got %2")
            .arg(m_expected.size)
            .arg(m_received);
    if (!m_expected.sha256.isEmpty() && m_sha256 != m_expected.sha256)
        return mismatch(hash::Algorithm::Sha256, m_expected.sha256, m_sha256);
    if (m_sha512Hash) {
        const QString got = m_sha512Hash->hex();
        if (got != m_expected.sha512)
            return mismatch(hash::Algorithm::Sha512, m_expected.sha512, got);
    }
    if (m_sha1Hash) {
        const QString got = m_sha1Hash->hex();
        if (got != m_expected.sha1)
            return mismatch(hash::Algorithm::Sha1, m_expected.sha1, got);
    }
    return {};
}

} // namespace qs::download
