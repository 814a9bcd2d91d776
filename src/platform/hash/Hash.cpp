#include "platform/hash/Hash.h"

#include <QFile>

#include <openssl/evp.h>

namespace qs::hash {

namespace {

const EVP_MD *digestOf(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Sha1:
        return EVP_sha1();
    case Algorithm::Sha256:
        return EVP_sha256();
    case Algorithm::Sha512:
        return EVP_sha512();
    case Algorithm::Md5:
        return EVP_md5();
    }
    return EVP_sha256();
}

} // namespace

struct StreamHash::Impl
{
    const EVP_MD *md = nullptr;
    EVP_MD_CTX *context = nullptr;

    ~Impl() { EVP_MD_CTX_free(context); }
    void restart() { EVP_DigestInit_ex(context, md, nullptr); }
};

StreamHash::StreamHash(Algorithm algorithm) : m_impl(std::make_unique<Impl>())
{
    m_impl->md = digestOf(algorithm);
    m_impl->context = EVP_MD_CTX_new();
    if (!m_impl->context)
        throw std::bad_alloc();
    m_impl->restart();
}

StreamHash::~StreamHash() = default;
StreamHash::StreamHash(StreamHash &&) noexcept = default;
StreamHash &StreamHash::operator=(StreamHash &&) noexcept = default;

void StreamHash::add(const char *data, qint64 size)
{
    if (size > 0)
        EVP_DigestUpdate(m_impl->context, data, size_t(size));
}

QString StreamHash::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_impl->context, digest, &length);
    m_impl->restart();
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
