#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace qs::hash {

enum class Algorithm
{
    Sha1,
    Sha256,
    Sha512,
    Md5, // what some packs give alone; weak, never enough alone where a file must be vouched for
};

// A digest computed over data given in pieces, as it streams past. OpenSSL's implementation:
// it uses the processor's SHA instructions where there are some, several times faster than
// a portable one on large files.
class StreamHash
{
public:
    explicit StreamHash(Algorithm algorithm);
    ~StreamHash();
    StreamHash(StreamHash &&) noexcept;
    StreamHash &operator=(StreamHash &&) noexcept;

    void add(const char *data, qint64 size);
    void add(const QByteArray &data) { add(data.constData(), data.size()); }
    // The digest as lower-case hex. Ends the computation: add() after it starts over.
    QString hex();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The digest of a whole file as lower-case hex, read in large pieces; "" with `error` set
// when the file cannot be read.
QString fileDigest(const QString &path, Algorithm algorithm, QString *error = nullptr);

// "SHA-256" and so on, as messages name them.
QString algorithmName(Algorithm algorithm);

} // namespace qs::hash
