#include "platform/http/ContentCoding.h"

#include "platform/Error.h"

#include <QList>

#include <zlib.h>

namespace qs::http {

namespace {

constexpr qsizetype kShownCodingLength = 40;

QString codingName(const QByteArray &coding)
{
    return QString::fromLatin1(coding.left(kShownCodingLength));
}

[[noreturn]] void throwDamaged(const QByteArray &coding)
{
    throw Error(QStringLiteral("The catalogue came compressed (%1) and could not be unpacked")
                    .arg(codingName(coding)));
}

enum class Inflated
{
    Done,
    Damaged,
    TooLarge
};

// windowBits as zlib takes them: 15 + 16 for gzip, 15 for zlib, -15 for bare deflate data.
Inflated inflateAll(const QByteArray &in, int windowBits, qint64 maxSize, QByteArray &out)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return Inflated::Damaged;
    out.clear();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = static_cast<uInt>(in.size());
    char buffer[64 * 1024];
    Inflated result = Inflated::Damaged;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer) - stream.avail_out;
        if (out.size() + produced > maxSize) {
            result = Inflated::TooLarge;
            break;
        }
        out.append(buffer, produced);
        if (status == Z_STREAM_END) {
            // gzip allows several members one after another.
            if (windowBits > 15 && stream.avail_in > 0) {
                if (inflateReset(&stream) != Z_OK)
                    break;
                continue;
            }
            result = Inflated::Done;
            break;
        }
        if (status != Z_OK || (produced == 0 && stream.avail_in == 0))
            break; // damaged data, or input that ends inside the stream
    }
    inflateEnd(&stream);
    return result;
}

QByteArray undo(const QByteArray &body, const QByteArray &coding, qint64 maxSize)
{
    const QByteArray name = coding.toLower();
    QByteArray out;
    Inflated result = Inflated::Damaged;
    if (name == "gzip" || name == "x-gzip") {
        result = inflateAll(body, 15 + 16, maxSize, out);
    } else if (name == "deflate") {
        result = inflateAll(body, 15, maxSize, out);
        if (result == Inflated::Damaged)
            result = inflateAll(body, -15, maxSize, out);
    } else {
        throw Error(QStringLiteral("The catalogue came compressed (%1)").arg(codingName(coding)));
    }
    if (result == Inflated::TooLarge)
        throw Error(QStringLiteral("Response too large"));
    if (result == Inflated::Damaged)
        throwDamaged(coding);
    return out;
}

} // namespace

QByteArray decodeContent(const QByteArray &body, const QByteArray &contentEncoding, qint64 maxSize)
{
    QList<QByteArray> codings;
    for (const QByteArray &part : contentEncoding.split(',')) {
        const QByteArray coding = part.trimmed();
        if (!coding.isEmpty() && coding.toLower() != "identity")
            codings.append(coding);
    }
    if (codings.isEmpty() || body.isEmpty())
        return body;
    // Every coding is checked before any work, so an unknown one is named even when it is
    // not the outermost.
    for (const QByteArray &coding : codings) {
        const QByteArray name = coding.toLower();
        if (name != "gzip" && name != "x-gzip" && name != "deflate")
            throw Error(
                QStringLiteral("The catalogue came compressed (%1)").arg(codingName(coding)));
    }
    QByteArray data = body;
    for (qsizetype i = codings.size() - 1; i >= 0; --i)
        data = undo(data, codings[i], maxSize);
    return data;
}

} // namespace qs::http
