// Compressed body -> unpacked body. Property: unpacking fails only with the program's Error and
// never gives more than the limit; what was packed unpacks to itself.
#include "fuzz/FuzzCheck.h"
#include "platform/Error.h"
#include "platform/http/ContentCoding.h"
#include "support/Compressed.h"

#include <zlib.h>

namespace {

constexpr qint64 kLimit = 1 << 20;

const char *const kCodings[] = {"gzip", "deflate", "x-gzip, deflate", "identity", "br"};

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
    QS_FUZZ_CHECK(
        qs::http::decodeContent(qs::test::compressed(body, 15 + 16, Z_DEFAULT_COMPRESSION), "gzip",
                                kLimit) == body);
    QS_FUZZ_CHECK(qs::http::decodeContent(qs::test::compressed(body, 15, Z_DEFAULT_COMPRESSION),
                                          "deflate", kLimit) == body);
    QS_FUZZ_CHECK(qs::http::decodeContent(qs::test::compressed(body, -15, Z_DEFAULT_COMPRESSION),
                                          "deflate", kLimit) == body);
    return 0;
}
