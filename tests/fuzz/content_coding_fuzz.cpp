// Compressed body -> unpacked body. Property: unpacking fails only with the program's Error and
// never gives more than the limit; what was packed unpacks to itself.
#include "fuzz/FuzzCheck.h"
#include "platform/Error.h"
#include "platform/http/ContentCoding.h"

#include <zlib.h>

namespace {

constexpr qint64 kLimit = 1 << 20;

const char *const kCodings[] = {"gzip", "deflate", "x-gzip, deflate", "identity", "br"};

// windowBits as zlib takes them: 15 + 16 gzip, 15 zlib, -15 bare deflate.
QByteArray compressed(const QByteArray &data, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray coding = kCodings[data[0] % std::size(kCodings)];
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    try {
        const QByteArray unpacked = qs::http::decodeContent(body, coding, kLimit);
        QS_FUZZ_CHECK(unpacked.size() <= kLimit || unpacked == body);
    } catch (const qs::Error &error) {
        QS_FUZZ_CHECK(!error.message().isEmpty());
    }
    if (body.isEmpty() || body.size() > kLimit)
        return 0;
    QS_FUZZ_CHECK(qs::http::decodeContent(compressed(body, 15 + 16), "gzip", kLimit) == body);
    QS_FUZZ_CHECK(qs::http::decodeContent(compressed(body, 15), "deflate", kLimit) == body);
    QS_FUZZ_CHECK(qs::http::decodeContent(compressed(body, -15), "deflate", kLimit) == body);
    return 0;
}
