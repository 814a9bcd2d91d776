#include "platform/hash/Hash.h"

#include <QFile>

#include <openssl/evp.h>

namespace qs::hash {

namespace {

// The digest fetched once for the process: a digest named by EVP_sha256() and the like is
// looked up again in the providers at every start of a hash, which costs more than hashing
// a small file. The one fetched lives as long as the process.
const EVP_MD *fetchedOnce(const char *name, const EVP_MD *named)
{
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    EVP_MD *fetched = EVP_MD_fetch(nullptr, name, nullptr);
    return fetched ? fetched : named;
#else
    (void)name;
    return named;
#endif
}

const EVP_MD *digestOf(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Sha1: {
        static const EVP_MD *const md = fetchedOnce("SHA1", EVP_sha1());
        return md;
    }
    case Algorithm::Sha512: {
        static const EVP_MD *const md = fetchedOnce("SHA512", EVP_sha512());
        return md;
    }
    case Algorithm::Md5: {
        static const EVP_MD *const md = fetchedOnce("MD5", EVP_md5());
        return md;
    }
    case Algorithm::Sha256:
        break;
    }
    static const EVP_MD *const md = fetchedOnce("SHA256", EVP_sha256());
    return md;
}

} // namespace

struct StreamHash::Impl
{
    const EVP_MD *md = nullptr;
    EVP_MD_CTX *context = nullptr;
    // Whether the context is set up for a hash: the first add() or hex() does it, and hex()
    // ends the hash, so that a hash made and never used costs no set-up.
    bool started = false;

    ~Impl() { EVP_MD_CTX_free(context); }
    void start()
    {
        if (!started)
            EVP_DigestInit_ex(context, md, nullptr);
        started = true;
    }
};

StreamHash::StreamHash(Algorithm algorithm) : m_impl(std::make_unique<Impl>())
{
    m_impl->md = digestOf(algorithm);
    m_impl->context = EVP_MD_CTX_new();
    if (!m_impl->context)
        throw std::bad_alloc();
}

StreamHash::~StreamHash() = default;
StreamHash::StreamHash(StreamHash &&) noexcept = default;
StreamHash &StreamHash::operator=(StreamHash &&) noexcept = default;

void StreamHash::add(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    m_impl->start();
    EVP_DigestUpdate(m_impl->context, data, size_t(size));
}

QString StreamHash::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    m_impl->start();
    EVP_DigestFinal_ex(m_impl->context, digest, &length);
    m_impl->started = false;
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString fileDigest(const QString &path, Algorithm algorithm, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    StreamHash hash(algorithm);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            if (error)
                *error = file.errorString();
            return {};
        }
        if (got == 0)
            break;
        hash.add(buffer.constData(), got);
    }
    return hash.hex();
}

QString algorithmName(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Sha1:
        return QStringLiteral("SHA-1");
    case Algorithm::Sha256:
        return QStringLiteral("SHA-256");
    case Algorithm::Sha512:
        return QStringLiteral("SHA-512");
    case Algorithm::Md5:
        return QStringLiteral("MD5");
    }
    return {};
}

} // namespace qs::hash
