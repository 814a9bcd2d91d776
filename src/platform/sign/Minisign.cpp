#include "platform/sign/Minisign.h"

#include <QList>

#include <sodium.h>

#include <algorithm>
#include <mutex>

namespace qs::sign {

namespace {

constexpr qsizetype kKeyIdSize = 8;
constexpr qsizetype kSignatureSize = crypto_sign_BYTES;
const QByteArray kUntrustedPrefix = "untrusted comment: ";
const QByteArray kTrustedPrefix = "trusted comment: ";

bool sodiumReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

std::optional<QByteArray> fromBase64(const QByteArray &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// The file's lines without their line ends; a last line without one counts.
QList<QByteArray> linesOf(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

Verification problem(const QString &text)
{
    return Verification{false, {}, text};
}

} // namespace

QString PublicKey::keyIdText() const
{
    // minisign prints the id as a little-endian 64-bit number.
    QByteArray reversed(reinterpret_cast<const char *>(keyId.data()), kKeyIdSize);
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

std::optional<PublicKey> parsePublicKey(const QString &base64)
{
    const std::optional<QByteArray> decoded = fromBase64(base64.trimmed().toLatin1());
    if (!decoded || decoded->size() != 2 + kKeyIdSize + 32 || !decoded->startsWith("Ed"))
        return std::nullopt;
    PublicKey key;
    std::copy_n(bytes(*decoded) + 2, kKeyIdSize, key.keyId.begin());
    std::copy_n(bytes(*decoded) + 2 + kKeyIdSize, 32, key.key.begin());
    return key;
}

Verification verify(const PublicKey &key, const QByteArray &message,
                    const QByteArray &signatureFile)
{
    if (!sodiumReady())
        return problem(QStringLiteral("the signature library could not start"));
    const QList<QByteArray> lines = linesOf(signatureFile);
    if (lines.size() < 4 || !lines[0].startsWith(kUntrustedPrefix) ||
        !lines[2].startsWith(kTrustedPrefix))
        return problem(QStringLiteral("the signature file is not in minisign's format"));

    const std::optional<QByteArray> signature = fromBase64(lines[1]);
    if (!signature || signature->size() != 2 + kKeyIdSize + kSignatureSize)
        return problem(QStringLiteral("the signature line is not a minisign signature"));
    const QByteArray algorithm = signature->left(2);
    if (algorithm != "Ed" && algorithm != "ED")
        return problem(QStringLiteral("unknown signature algorithm"));
    if (!std::equal(key.keyId.begin(), key.keyId.end(), bytes(*signature) + 2)) {
        QByteArray id = signature->mid(2, kKeyIdSize);
        std::reverse(id.begin(), id.end());
        return problem(QStringLiteral("the signature was made by key %1, not by the pinned key %2")
                           .arg(QString::fromLatin1(id.toHex().toUpper()), key.keyIdText()));
    }
    const unsigned char *sig = bytes(*signature) + 2 + kKeyIdSize;

    bool messageValid = false;
    if (algorithm == "ED") {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, bytes(message), size_t(message.size()), nullptr,
                           0);
        messageValid = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data()) == 0;
    } else {
        messageValid = crypto_sign_verify_detached(sig, bytes(message), size_t(message.size()),
                                                   key.key.data()) == 0;
    }
    if (!messageValid)
        return problem(QStringLiteral("the signature does not match the file"));

    const std::optional<QByteArray> globalSignature = fromBase64(lines[3]);
    if (!globalSignature || globalSignature->size() != kSignatureSize)
        return problem(QStringLiteral("the trusted comment's signature is not valid base64"));
    const QByteArray comment = lines[2].mid(kTrustedPrefix.size());
    const QByteArray signedComment =
        QByteArray(reinterpret_cast<const char *>(sig), kSignatureSize) + comment;
    if (crypto_sign_verify_detached(bytes(*globalSignature), bytes(signedComment),
                                    size_t(signedComment.size()), key.key.data()) != 0)
        return problem(QStringLiteral("the trusted comment's signature does not match"));
    return Verification{true, QString::fromUtf8(comment), {}};
}

} // namespace qs::sign
